#pragma once

#include "ui/shell/AppShellView.hpp"

namespace kestrix {

// The shell's parts as the application shows them: rail, sidebar, tab bar, status bar, palette and
// notification drop-down. Forms and route screens come with their own screens.
AppShellParts standardShellParts();

}  // namespace kestrix
