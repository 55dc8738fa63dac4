#pragma once

#include <string>

namespace kestrix {

// The desktop clipboard, as the state writes to it.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's contents with the plain text.
    virtual void setText(const std::string& text) = 0;
};

}  // namespace kestrix
