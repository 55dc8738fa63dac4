/*
 * Builds the table of factories from which the session screen gets its views. Nothing is
 * constructed here: a view comes into being when its factory is called with the state, the screen
 * and a parent. Most views need just the state and the session and share one template, while the
 * file list also reports back to the screen.
 */
#include "ui/sftp/StandardSFTPSessionScreenParts.hpp"

#include "ui/sftp/SFTPFileList.hpp"
#include "ui/sftp/SFTPPathBar.hpp"
#include "ui/sftp/SFTPPreviewSheet.hpp"
#include "ui/sftp/SFTPSelectionButtons.hpp"
#include "ui/sftp/SFTPSessionScreen.hpp"
#include "ui/sftp/SFTPSortMenu.hpp"
#include "ui/sftp/SFTPTransferQueuePanel.hpp"

namespace kestrix {

namespace {

// A part that needs only the state and the screen's session.
template <typename View>
SFTPSessionScreenParts::Factory sessionView() {
    // The lambda captures nothing, so View must be constructible from exactly these three
    // arguments.
    return [](AppState& state, SFTPSessionScreen& screen, QWidget* parent) -> QWidget* {
        return new View(state, screen.session(), parent);
    };
}

}  // namespace

SFTPSessionScreenParts standardSFTPSessionScreenParts() {
    SFTPSessionScreenParts parts;
    parts.fileList = [](AppState& state, SFTPSessionScreen& screen, QWidget* parent) -> QWidget* {
        // The list lives inside the screen, so the screen outlasts its calls.
        auto* owner = &screen;
        // Renaming and drop highlighting belong to the screen, not the session, so this part needs
        // callbacks and cannot use sessionView.
        return new SFTPFileList(
            state, screen.session(), [owner](const SFTPDirectoryEntry& entry) { owner->beginRename(entry); },
            [owner](bool targeted) { owner->setDropTargeted(targeted); }, parent);
    };
    parts.pathBar = sessionView<SFTPPathBar>();
    parts.clearSelectionButton = sessionView<SFTPClearSelectionButton>();
    parts.selectAllButton = sessionView<SFTPSelectAllButton>();
    parts.deleteSelectionButton = sessionView<SFTPDeleteSelectionButton>();
    parts.sortMenu = sessionView<SFTPSortMenu>();
    parts.transferQueuePanel = sessionView<SFTPTransferQueuePanel>();
    parts.previewSheet = sessionView<SFTPPreviewSheet>();
    return parts;
}

}  // namespace kestrix
