/*
 * Builds the session's drop-down menu from the state at the moment it opens and carries out the
 * chosen item. rebuildMenu() takes its variable parts from moreActionsMenuModel() and connects the
 * items to AppState, to the screen hooks or to the free functions for clearing and Docker
 * commands. Those functions take the session and the hooks as arguments and need no menu. The
 * model is only a snapshot, so whether the session can take input is tested again when a preset is
 * run.
 */
#include "ui/terminal/MoreActionsMenu.hpp"

#include <QMenu>
#include <QPainter>
#include <QToolTip>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/terminal/DockerPresets.hpp"
#include "ui/terminal/TranscriptSearchBar.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

// Does nothing when the search bar is closed or the isSearchOpen hook is unset. Otherwise
// resetSearchAfterClear() works on the local flag, and its final value is written back through the
// hook. Callers clear the buffer first.
void resetSearch(TerminalSessionViewModel& session, const MoreActionsScreenHooks& screen) {
    bool open = screen.isSearchOpen && screen.isSearchOpen();
    if (!open) return;
    resetSearchAfterClear(session, open);
    if (screen.setSearchOpen) screen.setSearchOpen(open);
}

// The history filter is emptied along with the history, so an old query does not go on filtering
// the entries that follow.
void clearHistoryAndQuery(TerminalSessionViewModel& session, const MoreActionsScreenHooks& screen) {
    session.clearCommandHistory();
    if (screen.clearHistoryQuery) screen.clearHistoryQuery();
}

// Qt reads a single ampersand in a menu title as the mark of a shortcut letter and hides it.
// Doubling it keeps it visible: "Logs & stats" becomes "Logs && stats" and is shown as typed.
QString menuText(const std::string& text) { return QString::fromStdString(text).replace('&', QStringLiteral("&&")); }

// A small red mark for the item with the destructive role.
QIcon destructiveMark() {
    QPixmap pixmap(12, 12);
    // A new pixmap has undefined content, so it is made transparent before the dot is drawn. The 6
    // px dot leaves a margin of 3 px on each side.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KestrixTheme::red);
    painter.drawEllipse(QRectF(3, 3, 6, 6));
    return QIcon(pixmap);
}

}  // namespace

// A null session is allowed: it yields no history clearing and disabled Docker items, while the
// two toggle titles depend on the flags alone. With the right panel open and no session, the
// result is "Ascunde informațiile", a history title by its own flag, and false twice. The titles
// are lookup keys, which rebuildMenu() translates.
MoreActionsMenuModel moreActionsMenuModel(const AppStateViewFlags& flags, const TerminalSessionViewModel* session) {
    MoreActionsMenuModel model;
    model.informationTitle = flags.isRightPanelOpen ? "Ascunde informațiile" : "Arată informațiile";
    model.historyTitle = flags.isHistoryPanelOpen ? "Ascunde istoricul" : "Arată istoricul";
    model.offersHistoryClearing = session != nullptr && !session->commandHistory().empty();
    model.dockerEnabled = session != nullptr && canSendInput(*session);
    return model;
}

void clearOutput(TerminalSessionViewModel& session, const MoreActionsScreenHooks& screen) {
    if (canSendInput(session)) {
        session.clearTerminalPreservingPrompt();
    } else {
        session.clearTerminalBuffer();
    }
    resetSearch(session, screen);
}

void clearHistory(TerminalSessionViewModel& session, const MoreActionsScreenHooks& screen) {
    clearHistoryAndQuery(session, screen);
}

// Unlike clearOutput(), this empties the whole buffer even when the session can take input, so no
// prompt line is kept.
void clearOutputAndHistory(TerminalSessionViewModel& session, const MoreActionsScreenHooks& screen) {
    session.clearTerminalBuffer();
    clearHistoryAndQuery(session, screen);
    resetSearch(session, screen);
}

bool runDockerPreset(TerminalSessionViewModel& session, const DockerCommandPreset& preset,
                     const MoreActionsScreenHooks& screen) {
    // Tested here although the menu disables its items, because the session can change between
    // opening the menu and the click. On refusal the focus stays where it is too.
    if (!canSendInput(session)) return false;
    session.sendCommand(preset.command, TerminalSessionViewModel::CommandSummary::Origin::history);
    if (screen.focusTerminal) screen.focusTerminal();
    return true;
}

MoreActionsMenu::MoreActionsMenu(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent)
    : QToolButton(parent), state_(state), session_(std::move(session)) {
    setObjectName("terminal.moreActions");
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // Reachable with the Tab key, but a mouse click does not take the keyboard focus away from the
    // terminal.
    setFocusPolicy(Qt::TabFocus);
    setPopupMode(QToolButton::InstantPopup);
    setFixedSize(sizeHint());
    setToolTip(QString::fromStdString(state_.localizedText("Mai multe acțiuni")));
    setAccessibleName(toolTip());
    menu_ = new QMenu(this);
    menu_->setObjectName("terminal.moreActions.menu");
    // Rebuilding just before the menu shows keeps titles and enabled states current without
    // listening to the session or the state.
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    setMenu(menu_);
}

void MoreActionsMenu::rebuildMenu() {
    // Clearing drops the actions the menu owns but not the submenu built last time.
    delete dockerMenu_;
    // On the first run the submenu pointer is null and the delete above has no effect. Being a
    // QPointer, it also turns null by itself if the submenu is destroyed in another way.
    menu_->clear();
    const auto model = moreActionsMenuModel(state_.viewFlags(), session_.get());
    const auto text = [this](std::string_view key) { return menuText(state_.localizedText(key)); };
    // Creates an item, names it and connects its action. The actions capture the menu button and
    // read hooks_ and session_ when triggered, so hooks set after the menu was built still apply.
    const auto add = [this](QMenu* menu, const QString& title, const char* name, std::function<void()> action) {
        auto* item = menu->addAction(title);
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, std::move(action));
        return item;
    };

    add(menu_, text(model.informationTitle), "terminal.moreActions.information", [this] {
        state_.updateViewFlags([](AppStateViewFlags& flags) { flags.isRightPanelOpen = !flags.isRightPanelOpen; });
    });
    add(menu_, text("Split terminal"), "terminal.moreActions.split", [this] { state_.navigate(AppRoute::split); });
    add(menu_, text(model.historyTitle), "terminal.moreActions.history", [this] {
        state_.updateViewFlags([](AppStateViewFlags& flags) { flags.isHistoryPanelOpen = !flags.isHistoryPanelOpen; });
    });
    add(menu_, text("Caută în terminal"), "terminal.moreActions.search", [this] {
        if (hooks_.setSearchOpen) hooks_.setSearchOpen(true);
    });

    auto* docker = menu_->addMenu(text("Comenzi Docker"));
    dockerMenu_ = docker;
    docker->setObjectName("terminal.moreActions.docker");
    docker->menuAction()->setObjectName("terminal.moreActions.dockerMenu");
    // Menus do not show the tooltips of their items by default; without this the reason for a
    // disabled preset would stay hidden.
    docker->setToolTipsVisible(true);
    const auto refusal = QString::fromStdString(state_.localizedText("Sesiunea nu poate primi comenzi acum."));
    for (const auto& preset : dockerCommandPresets()) {
        const auto name = "terminal.moreActions.docker." + preset.id;
        // The preset is captured by value, so the action carries its own copy of the command.
        auto* item = add(docker, menuText(preset.title), name.c_str(), [this, preset] { runPreset(preset); });
        item->setEnabled(model.dockerEnabled);
        if (!model.dockerEnabled) item->setToolTip(refusal);
    }

    menu_->addSeparator();
    add(menu_, text("Curăță output-ul"), "terminal.moreActions.clearOutput", [this] {
        if (session_) clearOutput(*session_, hooks_);
    });
    // Both items that touch the history depend on this: with an empty history only the plain
    // output clearing is offered.
    if (model.offersHistoryClearing) {
        add(menu_, text("Curăță istoricul"), "terminal.moreActions.clearHistory", [this] {
            if (session_) clearHistory(*session_, hooks_);
        });
        auto* all = add(menu_, text("Curăță output + istoric"), "terminal.moreActions.clearAll", [this] {
            if (session_) clearOutputAndHistory(*session_, hooks_);
        });
        all->setProperty("destructive", true);
        all->setIcon(destructiveMark());
    }

    menu_->addSeparator();
    add(menu_, text("Multi-Exec"), "terminal.moreActions.multiExec", [this] { state_.navigate(AppRoute::multiExec); });
    add(menu_, text("Consolă nouă"), "terminal.moreActions.newConsole", [this] { state_.openNewConsole(); });
}

void MoreActionsMenu::runPreset(const DockerCommandPreset& preset) {
    // A missing session and a refused command lead to the same message; after a successful send
    // nothing more is shown.
    if (session_ && runDockerPreset(*session_, preset, hooks_)) return;
    // The session went away from input while the menu was open: say so at the button.
    QToolTip::showText(mapToGlobal(rect().bottomLeft()),
                       QString::fromStdString(state_.localizedText("Sesiunea nu poate primi comenzi acum.")), this);
}

// The base class is not called, so the button has no native frame or menu arrow, and the highlight
// for hover, press and focus has to be drawn here.
void MoreActionsMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(KestrixTheme::surfaceHighlight);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    // The ellipsis in a circle, about 13 px across, centred in the frame.
    const QPointF centre = QRectF(rect()).center();
    // Inside this circle the dots sit 3 px apart with a radius of 1.1 px. The outer ones reach 4.1
    // px from the centre and stay clear of the 1.4 px ring, whose inner edge is at 5.8 px.
    const double radius = 6.5;
    QPen pen(KestrixTheme::textSecondary, 1.4);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KestrixTheme::textSecondary);
    for (const double offset : {-3.0, 0.0, 3.0}) painter.drawEllipse(centre + QPointF(offset, 0), 1.1, 1.1);
}

}  // namespace kestrix
