#pragma once

#include "platform/Clipboard.hpp"

namespace kestrix {

// The application's clipboard; used on the main thread once a QGuiApplication exists.
class QtClipboard final : public Clipboard {
public:
    std::optional<std::string> text() const override;
    void setText(const std::string& text) override;
    std::optional<std::string> selectionText() const override;
    void setSelectionText(const std::string& text) override;
};

}  // namespace kestrix
