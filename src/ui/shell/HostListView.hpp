#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <boost/signals2/connection.hpp>

#include <QAbstractButton>
#include <QScrollArea>

#include "model/AppRoute.hpp"
#include "model/Host.hpp"
#include "ui/shell/HostRowView.hpp"
#include "ui/shell/SidebarState.hpp"

class QLabel;
class QMenu;
class QVBoxLayout;

namespace kestrix {

class AppState;
class HostRowColumn;

// Small glyphs of the sidebar drawn in a colour: a folder (open or closed, with or without a plus) and
// the expand chevron.
void paintFolderGlyph(QPainter& painter, const QRectF& box, const QColor& colour, bool filled, bool plus);
void paintChevron(QPainter& painter, const QRectF& box, const QColor& colour, bool expanded);

// A small plain button drawn by a function over an optional rounded fill.
class SidebarGlyphButton : public QAbstractButton {
    Q_OBJECT

public:
    using Painter = std::function<void(QPainter&, const QRectF&)>;
    SidebarGlyphButton(QSize size, std::optional<QColor> fill, Painter painter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize size_;
    std::optional<QColor> fill_;
    Painter painter_;
};

// The header of a folder group: chevron, folder, name and count pill. A click toggles the folder; it
// takes dropped text and carries the folder's menu.
class FolderHeaderView : public QAbstractButton {
    Q_OBJECT

public:
    struct Values {
        HostFolder folder;
        bool expanded = false;
        bool dropTarget = false;
        std::string summary;
        bool multiExecEnabled = false;
        friend bool operator==(const Values&, const Values&) = default;
    };
    struct Actions {
        std::function<void()> onToggle;
        std::function<void(bool)> onDropTargetChanged;
        std::function<void(const QString&)> onDropText;
        std::function<void()> onRename;
        std::function<void()> onMultiExec;
        std::function<void()> onDelete;
    };
    using Localized = std::function<std::string(std::string_view)>;

    FolderHeaderView(Values values, Actions actions, Localized localized, QWidget* parent = nullptr);

    const Values& values() const { return values_; }
    void setValues(Values values);
    void setActions(Actions actions) { actions_ = std::move(actions); }
    std::unique_ptr<QMenu> makeContextMenu();
    QLabel* nameLabel() const { return name_; }
    QLabel* countLabel() const { return count_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void apply();

    Values values_;
    Actions actions_;
    Localized localized_;
    QLabel* name_ = nullptr;
    QLabel* count_ = nullptr;
};

// The scrolling body of the sidebar: folder groups, then the hosts without folder under "Linux · SSH"
// and "Windows · RDP", narrowed by the search. Rows are kept by host, route and place and reused.
class HostListView : public QScrollArea {
    Q_OBJECT

public:
    // `prompts` is the sidebar's transient state; `promptOpened` runs after a folder menu or a row opened
    // one of its prompts.
    HostListView(AppState& state, SidebarPrompts& prompts, std::function<void()> promptOpened,
                 QWidget* parent = nullptr);
    ~HostListView() override;

    // Recomputes the listing and updates the widgets; unchanged rows stay as they are.
    void refresh();

    // The listing's rows in list order, made now where they were not yet; those far from the view wait
    // hidden in their places.
    std::vector<HostRowView*> visibleRows();
    FolderHeaderView* folderHeader(const UUID& folderID) const;
    // Grows by one for every row widget made.
    int rowsMade() const { return rowsMade_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showRowsInView();
    // Where a row stands: in a folder (its id) or in a section without folder (none).
    struct RowKey {
        UUID hostID;
        AppRoute route;
        std::optional<UUID> folderID;
        friend bool operator==(const RowKey&, const RowKey&) = default;
    };
    struct RowKeyHash {
        std::size_t operator()(const RowKey& key) const noexcept;
    };
    struct RowEntry {
        HostRowView* view = nullptr;
        // The state generation whose values the row shows.
        std::uint64_t generation = 0;
        // The last refresh that placed the row.
        std::uint64_t placedBy = 0;
    };
    struct FolderSection;

    HostRowView* row(const Host& host, AppRoute route, const std::optional<UUID>& folderID);
    HostRowValues rowValues(const Host& host, AppRoute route) const;
    HostRowActions rowActions(const Host& host, AppRoute route);
    FolderSection& folderSection(const HostFolderGroup& group);
    // The section's "+" opens the empty form on the section's connection type.
    QWidget* kindSection(const char* title, HostRowColumn*& rows, AppRoute route);
    static void relayout(QVBoxLayout* layout, const std::vector<QWidget*>& widgets);

    AppState& state_;
    SidebarPrompts& prompts_;
    std::function<void()> promptOpened_;
    QWidget* content_ = nullptr;
    QWidget* folderBlock_ = nullptr;
    QVBoxLayout* folderBlockLayout_ = nullptr;
    HostRowColumn* sshRows_ = nullptr;
    HostRowColumn* rdpRows_ = nullptr;
    std::unordered_map<RowKey, RowEntry, RowKeyHash> rows_;
    // Rows take their values again only after the state changed since they last took them.
    std::uint64_t stateGeneration_ = 0;
    std::uint64_t refreshes_ = 0;
    // The state generation whose catalogue the rows were last pruned against.
    std::optional<std::uint64_t> prunedGeneration_;
    boost::signals2::scoped_connection stateConnection_;
    std::map<UUID, std::unique_ptr<FolderSection>> folders_;
    // The columns the last refresh gave rows, in list order.
    std::vector<HostRowColumn*> listed_;
    int rowsMade_ = 0;
    int accentIndex_ = -1;
};

}  // namespace kestrix
