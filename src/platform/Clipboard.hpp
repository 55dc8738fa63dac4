#pragma once

#include <optional>
#include <string>

namespace kestrix {

// The desktop clipboard's plain text; tests answer with their own.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The plain text on the clipboard; none when it holds no text.
    virtual std::optional<std::string> text() const = 0;
    // Clears the clipboard and puts the plain text on it.
    virtual void setText(const std::string& text) = 0;
    // The primary selection (what was last selected, pasted with the middle button); none where the desktop
    // has none or it holds no text.
    virtual std::optional<std::string> selectionText() const { return std::nullopt; }
    virtual void setSelectionText(const std::string&) {}
};

}  // namespace kestrix
