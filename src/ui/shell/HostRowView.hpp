#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPoint>
#include <QWidget>

#include "model/AppRoute.hpp"
#include "model/Host.hpp"
#include "ui/shell/SidebarState.hpp"

class QLabel;
class QMenu;

namespace kestrix {

class KestrixFade;

// What one host row shows.
struct HostRowValues {
    Host host;
    std::vector<HostFolder> hostFolders;
    AppRoute route = AppRoute::terminal;
    bool isActive = false;
    HostRowStatus status;

    friend bool operator==(const HostRowValues&, const HostRowValues&) = default;
};

// What the row's click and menu do; each callback carries the row's host and route.
struct HostRowActions {
    std::function<void()> onOpen;
    std::function<void()> onEdit;
    std::function<void()> onOpenNewTab;
    std::function<void(std::optional<UUID>)> onMoveToFolder;
    std::function<void()> onCreateFolderForHost;
    std::function<void()> onRemove;
};

// The mime text a dragged host row carries: its id in upper-case UUID form.
QString hostDragText(const Host& host);

// One line of the host list: status dot, name, address and port, at most one badge. A click opens the
// host, a drag carries its id, the context menu edits, opens, moves or deletes it.
class HostRowView : public QWidget {
    Q_OBJECT

public:
    using Localized = std::function<std::string(std::string_view)>;

    HostRowView(HostRowValues values, HostRowActions actions, Localized localized, QWidget* parent = nullptr);
    ~HostRowView() override;

    const HostRowValues& values() const { return values_; }
    // Redraws only when something shown changed.
    void setValues(HostRowValues values);
    void setActions(HostRowActions actions) { actions_ = std::move(actions); }
    // Re-reads the theme's accent colours.
    void restyle() { apply(); }
    // The height the row asks for, kept until its texts or fonts change.
    int heightHint() const;

    // The row's context menu; the caller shows it.
    std::unique_ptr<QMenu> makeContextMenu();

    bool isHovering() const;
    // 0 without hover, 1 with it; in between while the change animates.
    double hoverLevel() const;
    QColor dotColor() const;
    const std::optional<HostBadge>& badge() const { return badge_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* addressLabel() const { return address_; }
    QLabel* badgeLabel() const { return badgeLabel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();
    void fitTexts();
    void setHovering(bool hovering);

    HostRowValues values_;
    HostRowActions actions_;
    Localized localized_;
    std::optional<HostBadge> badge_;
    QWidget* dot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* badgeLabel_ = nullptr;
    KestrixFade* hover_ = nullptr;
    std::optional<QPoint> pressPosition_;
    bool dragging_ = false;
    // What the labels were last fitted to: shaping the texts again for every move of a long list is slow.
    struct Fitted {
        QString name;
        QString address;
        int width = 0;
        bool operator==(const Fitted&) const = default;
    };
    std::optional<Fitted> fitted_;
    // Set once the row has been given a size, and once it has painted.
    bool sized_ = false;
    bool painted_ = false;
    mutable int heightHint_ = -1;
};

}  // namespace kestrix
