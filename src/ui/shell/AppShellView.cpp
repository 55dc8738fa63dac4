/*
 * Assembles the window's root widget and keeps it in step with the application state. User actions
 * change the state; its changed signal schedules a refresh, which compares the state with what is
 * shown and rebuilds, resizes, adds or removes only what differs. Bars and columns sit in layouts,
 * while the overlays and the expand handle float above them and are positioned by hand after
 * refreshes and resizes. A language change replaces most parts, because they read their texts
 * while being built.
 */
#include "ui/shell/AppShellView.hpp"

#include <cmath>
#include <cstring>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/settings/SettingsScreen.hpp"
#include "ui/shell/ModalOverlay.hpp"
#include "ui/shell/SidebarResizer.hpp"
#include "ui/shell/TitleBarView.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixUIText.hpp"

namespace kestrix {

namespace {

// Holds the sidebar and lays the resizer over its trailing edge; children are clipped to the column.
class SidebarColumn final : public QWidget {
public:
    explicit SidebarColumn(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("sidebarColumn")); }

    // Either part may be null. The column keeps plain pointers, so it must be given the new
    // sidebar whenever the old one is deleted.
    void setParts(QWidget* sidebar, QWidget* resizer) {
        sidebar_ = sidebar;
        resizer_ = resizer;
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        if (sidebar_) sidebar_->setGeometry(rect());
        if (resizer_) {
            resizer_->setGeometry(width() - SidebarResizer::stripWidth, 0, SidebarResizer::stripWidth, height());
            // Raised on each placement because a sidebar rebuilt after the resizer would otherwise
            // stack above it and take its mouse presses.
            resizer_->raise();
        }
    }

    QWidget* sidebar_ = nullptr;
    QWidget* resizer_ = nullptr;
};

// Fills the window over the base; a press outside the drop-down closes it, one inside never reaches here
// as a close even when the drop-down leaves it unaccepted.
class NotificationLayer final : public QWidget {
public:
    // The drop-down is built with this layer as its parent, and without a factory the layer is
    // empty and any press closes it.
    NotificationLayer(AppState& state, const ShellWidgetFactory& dropDown, QWidget* parent)
        : QWidget(parent), state_(state), dropDown_(dropDown ? dropDown(state, this) : nullptr) {
        setObjectName(QStringLiteral("notificationLayer"));
    }

    void place() {
        if (!dropDown_) return;
        // Takes the larger of hint and minimum in each dimension. In a layer 1000 wide, a
        // drop-down 300 wide lands at x = 1000 - 8 - 300 = 692.
        const auto size = dropDown_->sizeHint().expandedTo(dropDown_->minimumSize());
        dropDown_->setGeometry(width() - AppShellView::dropDownTrailingMargin - size.width(), AppShellView::dropDownTop,
                               size.width(), size.height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting stops the press from travelling on to the parent widget.
        event->accept();
        if (dropDown_ && dropDown_->geometry().contains(event->position().toPoint())) return;
        state_.closeNotificationDropDown();
    }

private:
    AppState& state_;
    QWidget* dropDown_;
};

// Answers uiText from the state's tables in the language chosen now.
class StateTextTranslator final : public QTranslator {
public:
    explicit StateTextTranslator(const AppState& state) : state_(state) {}
    // No translation file is loaded, so the base class would report itself empty and
    // installTranslator would count the installation as failed.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        // A null string makes Qt go on to the next translator, so texts of other contexts are left
        // alone.
        if (!context || !sourceText || std::strcmp(context, uiTextContext) != 0) return {};
        // The language is looked up on each call, so this object survives a language change;
        // widgets that already copied their text do not follow, hence rebuildForLanguage.
        return QString::fromStdString(state_.localizedText(sourceText));
    }

private:
    const AppState& state_;
};

QString localeName(AppLanguage language) {
    const auto identifier = localeIdentifier(language);
    return QString::fromUtf8(identifier.data(), static_cast<qsizetype>(identifier.size()));
}

}  // namespace

SidebarExpandHandle::SidebarExpandHandle(QString text, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("sidebarExpandHandle"));
    setText(std::move(text));
    setFont(KestrixTheme::sans(9, QFont::Bold));
    setFixedSize(16, 48);
}

void SidebarExpandHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Square on the leading side, rounded 6 on the trailing corners.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The half-pixel inset puts the one-pixel outline on whole pixels: in the 16 by 48 widget it
    // runs from 0.5 to 15.5 across.
    QPainterPath shape;
    shape.moveTo(box.topLeft());
    shape.lineTo(box.right() - 6, box.top());
    // The arc's square is twice the radius, 12. Angles start at three o'clock and grow
    // anticlockwise, so from 90 a sweep of -90 runs from the top to the right side.
    shape.arcTo(QRectF(box.right() - 12, box.top(), 12, 12), 90, -90);
    shape.lineTo(box.right(), box.bottom() - 6);
    shape.arcTo(QRectF(box.right() - 12, box.bottom() - 12, 12, 12), 0, -90);
    shape.lineTo(box.bottomLeft());
    shape.closeSubpath();
    painter.fillPath(shape, KestrixTheme::surface);
    painter.setPen(QPen(KestrixTheme::border, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(shape);
    painter.setPen(KestrixTheme::textMuted);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// Builds the lasting frame once, then refreshes directly so that route, sidebar and overlays match
// the state from the start. The factories are kept because later refreshes call them again, and
// shownLanguage_ begins at the current language so the first refresh does not rebuild what was
// just made.
AppShellView::AppShellView(AppState& state, AppShellParts parts, QWidget* parent)
    : QWidget(parent), state_(state), parts_(std::move(parts)), shownLanguage_(state.preferences().appLanguage) {
    setObjectName(QStringLiteral("appShell"));
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    translator_ = std::make_unique<StateTextTranslator>(state_);
    // Installed before any part is built, so texts the parts translate during construction already
    // come from the state's tables.
    QCoreApplication::installTranslator(translator_.get());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titleBar_ = new TitleBarView(state_, this);
    column->addWidget(titleBar_);

    mainRow_ = new QWidget(this);
    mainRow_->setObjectName(QStringLiteral("mainRow"));
    auto* row = new QHBoxLayout(mainRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = makePart(parts_.rail, mainRow_);
    if (rail_) row->addWidget(rail_);

    auto* sidebarColumn = new SidebarColumn(mainRow_);
    sidebarColumn_ = sidebarColumn;
    sidebar_ = makePart(parts_.sidebar, sidebarColumn_);
    resizer_ = new SidebarResizer(state_, sidebarColumn_);
    sidebarColumn->setParts(sidebar_, resizer_);
    row->addWidget(sidebarColumn_);

    contentColumn_ = new QWidget(mainRow_);
    contentColumn_->setObjectName(QStringLiteral("contentColumn"));
    auto* content = new QVBoxLayout(contentColumn_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    tabBar_ = makePart(parts_.tabBar, contentColumn_);
    if (tabBar_) content->addWidget(tabBar_);
    routeHost_ = new QWidget(contentColumn_);
    routeHost_->setObjectName(QStringLiteral("routeContent"));
    auto* routeLayout = new QVBoxLayout(routeHost_);
    routeLayout->setContentsMargins(0, 0, 0, 0);
    routeHost_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    content->addWidget(routeHost_, 1);
    row->addWidget(contentColumn_, 1);
    column->addWidget(mainRow_, 1);

    statusBar_ = makePart(parts_.statusBar, this);
    if (statusBar_) column->addWidget(statusBar_);

    // Belongs to no layout: it floats over the main row, and placeExpandHandle moves it whenever
    // the columns shift.
    expandHandle_ = new SidebarExpandHandle(QString::fromStdString(state_.localizedText("▶")), mainRow_);
    expandHandle_->hide();
    connect(expandHandle_, &QAbstractButton::clicked, this, &AppShellView::expandSidebar);

    sidebarAnimation_ = new QVariantAnimation(this);
    sidebarAnimation_->setDuration(sidebarAnimationMilliseconds);
    sidebarAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(sidebarAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setSidebarColumnWidth(value.toInt()); });
    // The column is hidden only once it has finished shrinking, otherwise the movement would not
    // be seen. The flag is read again here because the same animation also serves expanding.
    connect(sidebarAnimation_, &QVariantAnimation::finished, this, [this] {
        if (state_.viewFlags().isSidebarCollapsed) sidebarColumn_->hide();
    });

    // These are the fields refresh reads: flags for sidebar and overlays, navigation for the
    // route, notifications for the drop-down, preferences for the language.
    changed_ = state_.changed.connect([this](AppStateField field) {
        switch (field) {
            case AppStateField::viewFlags:
            case AppStateField::navigation:
            case AppStateField::notifications:
            case AppStateField::preferences: scheduleRefresh(); break;
            default: break;
        }
    });
    refresh();
}

// The translator leaves the application while it still exists; the members are destroyed only
// after this body. It refers to the state, which must therefore outlive the shell.
AppShellView::~AppShellView() {
    QCoreApplication::removeTranslator(translator_.get());
}

QWidget* AppShellView::makePart(const ShellWidgetFactory& factory, QWidget* parent) {
    return factory ? factory(state_, parent) : nullptr;
}

// With both alert rules and replay flagged, alert rules win, and replay appears once the alert
// rules flag is cleared.
std::optional<AppShellView::ModalForm> AppShellView::modalForm(const AppStateViewFlags& flags) {
    if (flags.isNewConsoleOpen) return ModalForm::newConsole;
    if (flags.isAlertRulesOpen) return ModalForm::alertRules;
    if (flags.isReplayOpen) return ModalForm::replay;
    return std::nullopt;
}

void AppShellView::scheduleRefresh() {
    refresher_.schedule();
}

// The order matters: a language rebuild deletes the route screen and the light overlays, and the
// steps after it create them again. The locale is set first so that widgets built below inherit
// it.
void AppShellView::refresh() {
    setLocale(QLocale(localeName(state_.preferences().appLanguage)));
    if (state_.preferences().appLanguage != shownLanguage_) rebuildForLanguage();
    refreshRoute();
    refreshSidebar();
    refreshOverlays();
}

// The language is recorded first, so a refresh caused by the flag update below does not rebuild
// again. The modal overlay is left out, so an open form stays in place.
void AppShellView::rebuildForLanguage() {
    shownLanguage_ = state_.preferences().appLanguage;
    const auto replace = [this](QWidget*& part, const ShellWidgetFactory& factory, QWidget* parent) {
        if (!part) return;
        auto* fresh = makePart(factory, parent);
        // replaceWidget keeps the position and hands back the old layout item, which the caller
        // must delete. The item does not own its widget, so the widget is deleted separately.
        delete parent->layout()->replaceWidget(part, fresh);
        delete part;
        part = fresh;
    };
    auto* titleBar = new TitleBarView(state_, this);
    delete layout()->replaceWidget(titleBar_, titleBar);
    delete titleBar_;
    titleBar_ = titleBar;
    replace(rail_, parts_.rail, mainRow_);
    replace(tabBar_, parts_.tabBar, contentColumn_);
    replace(statusBar_, parts_.statusBar, this);
    if (sidebar_) {
        delete sidebar_;
        sidebar_ = makePart(parts_.sidebar, sidebarColumn_);
        static_cast<SidebarColumn*>(sidebarColumn_)->setParts(sidebar_, resizer_);
        // The sidebar is in no layout, and a child created under a visible parent stays hidden
        // until it is shown.
        if (sidebar_) sidebar_->show();
    }
    expandHandle_->setText(QString::fromStdString(state_.localizedText("▶")));
    // The settings stay on the page the language was chosen on.
    if (auto* settings = qobject_cast<SettingsScreen*>(routeScreen_.data())) {
        // The page is copied out before the settings screen is deleted below.
        const std::string page(rawValue(settings->page()));
        state_.updateViewFlags([&page](AppStateViewFlags& flags) { flags.requestedSettingsPage = page; });
    }
    // The QPointers become null on deletion, which is how refreshRoute and refreshOverlays know to
    // build these again.
    delete routeScreen_.data();
    screenRoute_.reset();
    delete notificationLayer_.data();
    delete paletteLayer_.data();
    delete toastLayer_.data();
}

void AppShellView::refreshRoute() {
    const auto route = state_.route();
    // The route alone does not decide: after a language change it is the same, but the screen is
    // gone and must be made.
    if (routeScreen_ && screenRoute_ == route) return;
    // A new screen each time the route changes: nothing of the old one's view state survives.
    delete routeScreen_.data();
    routeScreen_ = makeRouteScreen(state_, route, parts_.screens, routeHost_);
    screenRoute_ = route;
    routeHost_->layout()->addWidget(routeScreen_);
    routeScreen_->show();
}

// Both the animation and the direct path set the width here, so the expand handle follows at every
// step.
void AppShellView::setSidebarColumnWidth(int width) {
    sidebarColumn_->setFixedWidth(width);
    placeExpandHandle();
}

void AppShellView::refreshSidebar() {
    const auto& flags = state_.viewFlags();
    const bool collapsed = flags.isSidebarCollapsed;
    const int target = collapsed ? 0 : static_cast<int>(std::lround(flags.sidebarWidth));
    resizer_->setVisible(!collapsed);
    expandHandle_->setVisible(collapsed);
    // Refreshes also come from unrelated changes, and going on would restart a running animation.
    // The target starts unset, so the first call always applies a width, even 0.
    if (sidebarTargetWidth_ == target) return;
    sidebarTargetWidth_ = target;
    sidebarAnimation_->stop();
    // Shown before the animation starts, since a collapsed column was hidden.
    if (!collapsed) sidebarColumn_->show();
    // A drag follows the pointer; collapsing, expanding and resizing by other means animate when allowed.
    const bool dragging = resizer_->isDragging();
    // Before the window is visible, as during construction, the width is set at once.
    if (KestrixTheme::animationsEnabled() && !dragging && isVisible()) {
        // Starts from the present width, so expanding again when a collapse has reached 120 of 240
        // continues from 120 without a jump.
        sidebarAnimation_->setStartValue(sidebarColumn_->isVisible() ? sidebarColumn_->width() : 0);
        sidebarAnimation_->setEndValue(target);
        sidebarAnimation_->start();
    } else {
        setSidebarColumnWidth(target);
        if (collapsed) sidebarColumn_->hide();
    }
    placeExpandHandle();
}

// Activating the layout first matters: a new column width only marks it as outdated, and the
// content column would still report its old x. With that x at 300 and a row 600 high, the 48-high
// handle goes to 299, 276.
void AppShellView::placeExpandHandle() {
    // Over the content column's leading edge, centred vertically, one pixel towards the sidebar side.
    mainRow_->layout()->activate();
    expandHandle_->move(contentColumn_->x() - 1, (mainRow_->height() - expandHandle_->height()) / 2);
    expandHandle_->raise();
}

void AppShellView::expandSidebar() {
    // Changes just the flag; the column moves when the resulting state change is refreshed.
    state_.updateViewFlags([](AppStateViewFlags& flags) { flags.isSidebarCollapsed = false; });
}

void AppShellView::refreshOverlays() {
    const auto& flags = state_.viewFlags();
    auto& notifications = state_.notificationCenter();

    // Each layer is made anew when its flag turns true and goes when it turns false.
    if (notifications.notifOpen() && !notificationLayer_) {
        notificationLayer_ = new NotificationLayer(state_, parts_.notificationDropDown, this);
        notificationLayer_->show();
    } else if (!notifications.notifOpen() && notificationLayer_) {
        delete notificationLayer_.data();
    }

    if (flags.isCommandPaletteOpen && !paletteLayer_) {
        // The palette lays itself out over the whole window; without one there is nothing to show.
        paletteLayer_ = makePart(parts_.commandPalette, this);
        // Without a palette the pointer stays null, and later refreshes simply ask the factory
        // again while the flag is set.
        if (paletteLayer_) paletteLayer_->show();
    } else if (!flags.isCommandPaletteOpen && paletteLayer_) {
        delete paletteLayer_.data();
    }

    if (flags.showToast && !toastLayer_) {
        toastLayer_ = new QWidget(this);
        toastLayer_->setObjectName(QStringLiteral("alertToastLayer"));
        // The layout gives the layer a size hint that follows the toast, which placeOverlays
        // needs.
        auto* layout = new QVBoxLayout(toastLayer_);
        layout->setContentsMargins(0, 0, 0, 0);
        if (auto* toast = makePart(parts_.alertToast, toastLayer_)) layout->addWidget(toast);
        toastLayer_->show();
    } else if (!flags.showToast && toastLayer_) {
        delete toastLayer_.data();
    }

    const auto form = modalForm(flags);
    // Comparing with the form already shown keeps an open form, and what was typed into it,
    // through unrelated refreshes. The second test builds it again if the overlay has gone while
    // its flag still stands.
    if (form != shownForm_ || (form && !modalOverlay_)) {
        delete modalOverlay_.data();
        shownForm_ = form;
        if (form) {
            const ShellWidgetFactory* factory = nullptr;
            std::function<void()> dismiss;
            switch (*form) {
                case ModalForm::newConsole:
                    factory = &parts_.newConsoleForm;
                    // Dismissing goes through the state; the overlay itself is deleted above once
                    // modalForm no longer names this form.
                    dismiss = [this] { state_.showNewConsole(false); };
                    break;
                case ModalForm::alertRules:
                    factory = &parts_.alertRulesForm;
                    dismiss = [this] { state_.closeAlertRulesEditor(); };
                    break;
                case ModalForm::replay:
                    factory = &parts_.replayForm;
                    dismiss = [this] { state_.closeReplay(); };
                    break;
            }
            // The captured factory pointer refers to a member of parts_, so it stays valid for as
            // long as the shell does.
            modalOverlay_ = new KestrixModalOverlay(
                std::move(dismiss), [this, factory](QWidget* parent) { return makePart(*factory, parent); }, this);
            modalOverlay_->show();
        }
    }
    // Runs on every refresh because newly made layers have no geometry yet.
    placeOverlays();
}

// raise() puts a widget above all its siblings, so the order of these blocks is the stacking
// order.
void AppShellView::placeOverlays() {
    // Rising order: drop-down, palette, toast, modal form.
    if (notificationLayer_) {
        notificationLayer_->setGeometry(rect());
        notificationLayer_->raise();
    }
    if (paletteLayer_) {
        paletteLayer_->setGeometry(rect());
        paletteLayer_->raise();
    }
    if (toastLayer_) {
        // Unlike the other layers this one covers just the toast, so presses beside it reach the
        // shell. In a 1000 by 700 window a 320 by 80 toast lands at 660, 588.
        const auto size = toastLayer_->sizeHint().expandedTo(toastLayer_->minimumSizeHint());
        toastLayer_->setGeometry(width() - toastTrailingMargin - size.width(),
                                 height() - toastBottomMargin - size.height(), size.width(), size.height());
        toastLayer_->raise();
    }
    if (modalOverlay_) {
        modalOverlay_->setGeometry(rect());
        modalOverlay_->raise();
    }
}

void AppShellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The floating widgets are in no layout, so a resize does not move them by itself.
    placeOverlays();
    placeExpandHandle();
}

void AppShellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrixTheme::background);
}

}  // namespace kestrix
