#pragma once

#include "state/AppState.hpp"

class QWidget;

namespace kestrix {

// The export's save panel: a modal file dialog over `parent`'s window that may create folders.
AppState::RecordingExportSavePanel recordingExportSaveDialog(QWidget* parent);

}  // namespace kestrix
