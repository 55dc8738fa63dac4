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
};

}  // namespace kestrix
