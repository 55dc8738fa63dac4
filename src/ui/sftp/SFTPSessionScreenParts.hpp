#pragma once

#include <functional>

class QWidget;

namespace kestrix {

class AppState;
class SFTPSessionScreen;

// The views other parts of the browser put into the session screen's places. Each is made once per screen
// (the preview sheet's content once per opening) with the screen as its way to the session and the screen's
// own operations; an empty factory leaves a plain placeholder in its place.
struct SFTPSessionScreenParts {
    using Factory = std::function<QWidget*(AppState& state, SFTPSessionScreen& screen, QWidget* parent)>;

    // The list area's list of entries, with its drop target and highlight.
    Factory fileList;
    // Inside the toolbar's path capsule.
    Factory pathBar;
    // Inside the search bar's selection capsule, after the counts.
    Factory clearSelectionButton;
    // The search bar's select-all and delete buttons; the screen shows them only when they apply.
    Factory selectAllButton;
    Factory deleteSelectionButton;
    Factory sortMenu;
    // Below the list area while the session has transfers.
    Factory transferQueuePanel;
    // The content of the preview sheet.
    Factory previewSheet;
};

}  // namespace kestrix
