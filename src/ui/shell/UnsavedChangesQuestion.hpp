#pragma once

class QWidget;

namespace kestrix {

class AppState;

// Asked before the window closes while changes are held in memory only, their write having failed: it names
// them and offers to save again, to quit anyway or to stay. True when the window may close.
bool mayCloseWithUnsavedChanges(AppState& state, QWidget* parent);

}  // namespace kestrix
