#pragma once

#include <string>

namespace kestrix {

// Hands an address to the desktop (the default browser for web pages).
class URLOpener {
public:
    virtual ~URLOpener() = default;
    // False when the desktop reports that it could not open the address.
    virtual bool open(const std::string& address) = 0;
};

}  // namespace kestrix
