#pragma once

#include "ui/terminal/TerminalScreen.hpp"

namespace kestrix {

// The application's own views for every place of the terminal screen.
TerminalScreenParts standardTerminalScreenParts();

}  // namespace kestrix
