#pragma once

#include <optional>
#include <string>

namespace kestrix {

// The general pasteboard as the terminal view needs it; tests answer with their own.
class TerminalClipboard {
public:
    virtual ~TerminalClipboard() = default;
    // The plain text on the clipboard; none when it holds no text.
    virtual std::optional<std::string> text() const = 0;
    // Clears the clipboard and puts the plain text on it.
    virtual void setText(const std::string& text) = 0;
};

// The system clipboard through QGuiApplication.
class SystemTerminalClipboard final : public TerminalClipboard {
public:
    std::optional<std::string> text() const override;
    void setText(const std::string& text) override;
};

}  // namespace kestrix
