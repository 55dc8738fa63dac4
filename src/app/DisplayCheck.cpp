/*
 * Reads three environment variables into a plain struct and decides from that struct alone whether
 * to print a message instead of starting. One non-empty value is enough to go on; whether that
 * display really answers is not tested here.
 */
#include "app/DisplayCheck.hpp"

#include <cstdlib>

namespace kestrix::app {

namespace {
// Unset and empty variables both give an empty string, so DISPLAY set to nothing counts as no
// display.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
}  // namespace

DisplayEnvironment currentDisplayEnvironment() {
    return {variable("QT_QPA_PLATFORM"), variable("DISPLAY"), variable("WAYLAND_DISPLAY")};
}

std::optional<std::string> missingDisplayMessage(const DisplayEnvironment& environment) {
    // An explicit platform plugin (offscreen, vnc, xcb with its own display option) is the user's choice.
    if (!environment.qtPlatform.empty() || !environment.x11Display.empty() ||
        !environment.waylandDisplay.empty()) {
        return std::nullopt;
    }
    return std::string(
        "Kestrix needs a graphical display, and none was found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
        "Start it from a desktop session, or give it a display of its own:\n"
        "  xvfb-run -a kestrix                  (a virtual X server)\n"
        "  QT_QPA_PLATFORM=offscreen kestrix    (no window on screen at all)\n");
}

}  // namespace kestrix::app
