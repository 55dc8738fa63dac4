#pragma once

#include "updates/URLOpener.hpp"

namespace kestrix::app {

// Opens addresses with the desktop's default handler.
class DesktopURLOpener final : public URLOpener {
public:
    bool open(const std::string& address) override;
};

}  // namespace kestrix::app
