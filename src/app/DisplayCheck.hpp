#pragma once

#include <optional>
#include <string>

namespace kestrix::app {

struct DisplayEnvironment {
    std::string qtPlatform;      // QT_QPA_PLATFORM
    std::string x11Display;      // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
};

DisplayEnvironment currentDisplayEnvironment();

// The message to print instead of starting, when no window can be shown; nothing when one can.
std::optional<std::string> missingDisplayMessage(const DisplayEnvironment& environment);

}  // namespace kestrix::app
