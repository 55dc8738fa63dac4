#pragma once

#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/AppRoute.hpp"
#include "state/AppState.hpp"
#include "ui/shell/ModalOverlay.hpp"
#include "ui/shell/RouteScreens.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QTranslator;
class QVariantAnimation;

namespace kestrix {

class AppState;
class SidebarResizer;
class TitleBarView;

// The views of other families the shell places. An absent factory leaves its place empty; an absent modal
// form leaves the dimmed overlay, which still dismisses.
struct AppShellParts {
    ShellWidgetFactory rail;
    ShellWidgetFactory sidebar;
    ShellWidgetFactory tabBar;
    ShellWidgetFactory statusBar;
    ShellWidgetFactory commandPalette;
    ShellWidgetFactory notificationDropDown;
    ShellWidgetFactory alertToast;
    ShellWidgetFactory newConsoleForm;
    ShellWidgetFactory alertRulesForm;
    ShellWidgetFactory replayForm;
    RouteScreenFactories screens;
};

// The "▶" tab on the content column's leading edge that brings a collapsed sidebar back.
class SidebarExpandHandle final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SidebarExpandHandle(QString text, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The window's root: title bar, main row (rail, sidebar with its resizer, tab bar over the route's
// screen), status bar, and over them the notification drop-down, palette, alert toast and one modal form.
class AppShellView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWindowWidth = 760;
    static constexpr int minimumWindowHeight = 560;
    static constexpr int sidebarAnimationMilliseconds = 180;
    static constexpr int toastTrailingMargin = 20;
    static constexpr int toastBottomMargin = 32;
    static constexpr int dropDownTop = 38;
    static constexpr int dropDownTrailingMargin = 8;

    enum class ModalForm { newConsole, alertRules, replay };

    AppShellView(AppState& state, AppShellParts parts, QWidget* parent = nullptr);
    ~AppShellView() override;

    // The form the modal layer shows for the flags, in order of priority.
    static std::optional<ModalForm> modalForm(const AppStateViewFlags& flags);

    QWidget* routeScreen() const { return routeScreen_; }
    QWidget* sidebarColumn() const { return sidebarColumn_; }
    QWidget* contentColumn() const { return contentColumn_; }
    SidebarResizer* sidebarResizer() const { return resizer_; }
    SidebarExpandHandle* sidebarExpandHandle() const { return expandHandle_; }
    QWidget* commandPaletteLayer() const { return paletteLayer_; }
    QWidget* notificationLayer() const { return notificationLayer_; }
    QWidget* alertToastLayer() const { return toastLayer_; }
    KestrixModalOverlay* modalOverlay() const { return modalOverlay_; }

    // Sets the sidebar shown again, animated while animations are on.
    void expandSidebar();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    // Builds the title bar, rail, sidebar, tab bar, status bar, route screen and light overlays anew, so
    // every text they read when built comes from the language now chosen.
    void rebuildForLanguage();
    void refreshRoute();
    void refreshSidebar();
    void refreshOverlays();
    void placeOverlays();
    void placeExpandHandle();
    void setSidebarColumnWidth(int width);
    QWidget* makePart(const ShellWidgetFactory& factory, QWidget* parent);

    AppState& state_;
    AppShellParts parts_;
    std::unique_ptr<QTranslator> translator_;

    TitleBarView* titleBar_ = nullptr;
    QWidget* rail_ = nullptr;
    QWidget* tabBar_ = nullptr;
    QWidget* statusBar_ = nullptr;
    AppLanguage shownLanguage_;
    QWidget* mainRow_ = nullptr;
    QWidget* sidebarColumn_ = nullptr;
    QWidget* sidebar_ = nullptr;
    SidebarResizer* resizer_ = nullptr;
    QWidget* contentColumn_ = nullptr;
    QWidget* routeHost_ = nullptr;
    SidebarExpandHandle* expandHandle_ = nullptr;
    QVariantAnimation* sidebarAnimation_ = nullptr;
    std::optional<int> sidebarTargetWidth_;

    QPointer<QWidget> routeScreen_;
    std::optional<AppRoute> screenRoute_;

    QPointer<QWidget> notificationLayer_;
    QPointer<QWidget> paletteLayer_;
    QPointer<QWidget> toastLayer_;
    QPointer<KestrixModalOverlay> modalOverlay_;
    std::optional<ModalForm> shownForm_;

    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection changed_;
};

}  // namespace kestrix
