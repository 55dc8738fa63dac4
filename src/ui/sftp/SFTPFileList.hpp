#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include <boost/signals2/connection.hpp>

#include "session/SFTPSessionViewModel.hpp"
#include "sftp/SFTPDirectoryEntry.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QListWidget;
class QMenu;

namespace kestrix {

class AppState;
class Clipboard;
class SFTPSessionViewModel;

// The dashed outline laid over the list area while a drag of local items hovers over it; lets every click
// through.
class SFTPDropHighlight : public QWidget {
    Q_OBJECT

public:
    static constexpr int inset = 10;
    static constexpr double radius = 12;
    static constexpr double lineWidth = 1.5;

    explicit SFTPDropHighlight(QWidget* parent = nullptr);

    bool isTargeted() const { return targeted_; }
    void setTargeted(bool targeted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool targeted_ = false;
};

// The entries of the session's current folder, one row each, keyed by path. The selection is the session's;
// a double click opens a folder or previews a file; a secondary click opens the row's menu; local files and
// folders dropped on it are uploaded into the current folder.
class SFTPFileList : public QWidget {
    Q_OBJECT

public:
    // `beginRename` starts the frame's rename prompt; `dropTargetedChanged` reports the drag hover.
    SFTPFileList(AppState& state, SFTPSessionViewModel& session, std::function<void(const SFTPDirectoryEntry&)> beginRename,
                 std::function<void(bool)> dropTargetedChanged, QWidget* parent = nullptr);
    ~SFTPFileList() override;

    // The desktop clipboard unless a test gives its own.
    void setClipboard(std::shared_ptr<Clipboard> clipboard);

    QListWidget* listView() const { return list_; }
    SFTPDropHighlight* dropHighlight() const { return highlight_; }
    // The paths of the rows as shown, top to bottom; empty while the empty-folder row or nothing shows.
    std::vector<std::string> rowPaths() const;
    bool showsEmptyFolderRow() const { return showsEmptyRow_; }

    // The menu of the entry's row, owned by this list and deleted once it closes.
    QMenu* makeContextMenu(const SFTPDirectoryEntry& entry);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows(const std::vector<SFTPDirectoryEntry>& visible);
    // Rows have widgets only on and near the screen, so a folder of thousands of entries costs what a
    // screenful does to show, sort and scroll.
    void materializeVisibleRows();
    int rowHeight(const std::vector<SFTPDirectoryEntry>& visible);
    void applySelection();
    void selectionEdited();
    void setDropTargeted(bool targeted);
    void refuseDroppedItems(const std::vector<QString>& refused);
    const SFTPDirectoryEntry* entryAt(const QPoint& viewportPoint) const;
    Clipboard& clipboard();

    AppState& state_;
    SFTPSessionViewModel& session_;
    std::function<void(const SFTPDirectoryEntry&)> beginRename_;
    std::function<void(bool)> dropTargetedChanged_;
    std::shared_ptr<Clipboard> clipboard_;
    QListWidget* list_;
    SFTPDropHighlight* highlight_;
    std::vector<SFTPDirectoryEntry> shownEntries_;
    bool showsEmptyRow_ = false;
    bool applyingSelection_ = false;
    Qt::KeyboardModifiers selectionModifiers_;
    bool rebuildAll_ = true;
    // Row height per kind (folder, other), measured once per rebuild of everything.
    std::optional<int> folderRowHeight_;
    std::optional<int> fileRowHeight_;
    int shownRowHeight_ = 0;
    // The items that have their row widget now.
    std::vector<int> materializedRows_;
    // What the shown order came from; another folder or sort mode starts at the top.
    std::string shownPath_;
    std::optional<SFTPSessionViewModel::SortMode> shownSortMode_;
    CoalescedRefresh refresher_;
    boost::signals2::scoped_connection stateConnection_;
    boost::signals2::scoped_connection sessionConnection_;
};

}  // namespace kestrix
