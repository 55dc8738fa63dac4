#pragma once

#include <memory>

#include "ui/shell/AppShellView.hpp"

namespace kestrix {

class MacroRunEngine;

// The shell's parts as the application shows them: rail, sidebar, tab bar, status bar, palette and
// notification drop-down. Forms and route screens come with their own screens. The macros screen runs
// its macros on `macroRuns` when one is given.
AppShellParts standardShellParts(std::shared_ptr<MacroRunEngine> macroRuns = nullptr);

}  // namespace kestrix
