#include "ui/shell/MenuCommands.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "state/AppState.hpp"
#include "ui/shell/CapturedShortcutCombination.hpp"

namespace kestrix {

QString escapedMenuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool sendToFocusChain(const char* slot) {
    const QByteArray signature = QByteArray(slot) + "()";
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget()) {
        if (widget->metaObject()->indexOfMethod(signature.constData()) < 0) continue;
        return QMetaObject::invokeMethod(widget, slot);
    }
    return false;
}

MenuCommands::MenuCommands(AppState& state, QMenuBar& menuBar) : QObject(&menuBar), state_(state) {
    applicationMenu_ = menuBar.addMenu(QString());
    applicationMenu_->setObjectName(QStringLiteral("applicationMenu"));
    newItemsMenu_ = menuBar.addMenu(QString());
    newItemsMenu_->setObjectName(QStringLiteral("newItemsMenu"));
    pasteboardMenu_ = menuBar.addMenu(QString());
    pasteboardMenu_->setObjectName(QStringLiteral("pasteboardMenu"));

    checkForUpdates_ = addAction(*applicationMenu_, "checkForUpdatesAction", "menu.checkForUpdates");
    connect(checkForUpdates_, &QAction::triggered, this, [this] {
        if (auto* flow = state_.updateCheckFlow()) flow->installAppUpdate();
    });

    commandPalette_ = addAction(*newItemsMenu_, "commandPaletteAction", "menu.commandPalette");
    connect(commandPalette_, &QAction::triggered, this,
            [this] { state_.updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = true; }); });
    newConsole_ = addAction(*newItemsMenu_, "newConsoleAction", "menu.newConsole");
    connect(newConsole_, &QAction::triggered, this, [this] { state_.openNewConsole(); });
    newItemsMenu_->addSeparator();
    multiExec_ = addAction(*newItemsMenu_, "multiExecAction", "menu.multiExec");
    connect(multiExec_, &QAction::triggered, this, [this] { state_.navigate(AppRoute::multiExec); });
    splitView_ = addAction(*newItemsMenu_, "splitViewAction", "menu.splitView");
    connect(splitView_, &QAction::triggered, this, [this] { state_.navigate(AppRoute::split); });
    commandHistory_ = addAction(*newItemsMenu_, "commandHistoryAction", "menu.commandHistory");
    connect(commandHistory_, &QAction::triggered, this, [this] { state_.showCommandHistory(); });

    // The design's Command-C, -V and -A: Ctrl+Shift here, so plain Ctrl keys stay with the terminal.
    copy_ = addAction(*pasteboardMenu_, "copyAction", "menu.copy");
    copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(copy_, &QAction::triggered, this, [] { sendToFocusChain("copy"); });
    paste_ = addAction(*pasteboardMenu_, "pasteAction", "menu.paste");
    paste_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    connect(paste_, &QAction::triggered, this, [] { sendToFocusChain("paste"); });
    selectAll_ = addAction(*pasteboardMenu_, "selectAllAction", "menu.selectAll");
    selectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(selectAll_, &QAction::triggered, this, [] { sendToFocusChain("selectAll"); });

    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::shortcuts || field == AppStateField::appUpdate || field == AppStateField::preferences) {
            scheduleRefresh();
        }
    });
    refresh();
}

QAction* MenuCommands::addAction(QMenu& menu, const char* objectName, const char* key) {
    auto* action = menu.addAction(QString());
    action->setObjectName(QString::fromLatin1(objectName));
    action->setProperty("textKey", QByteArray(key));
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

QAction* MenuCommands::actionFor(AppShortcutAction action) const {
    switch (action) {
    case AppShortcutAction::commandPalette:
        return commandPalette_;
    case AppShortcutAction::newConsole:
        return newConsole_;
    case AppShortcutAction::multiExec:
        return multiExec_;
    case AppShortcutAction::splitView:
        return splitView_;
    case AppShortcutAction::commandHistory:
        return commandHistory_;
    case AppShortcutAction::toggleRecording:
        return nullptr;
    }
    return nullptr;
}

void MenuCommands::scheduleRefresh() {
    refresher_.schedule();
}

void MenuCommands::refresh() {
    retitle();
    applyShortcuts();
    applyUpdateEnabled();
}

void MenuCommands::retitle() {
    const auto text = [this](const char* key) { return escapedMenuText(QString::fromStdString(state_.localizedText(key))); };
    applicationMenu_->setTitle(text("menu.application"));
    newItemsMenu_->setTitle(text("menu.file"));
    pasteboardMenu_->setTitle(text("menu.edit"));
    for (auto* menu : {applicationMenu_, newItemsMenu_, pasteboardMenu_}) {
        for (auto* action : menu->actions()) {
            const auto key = action->property("textKey").toByteArray();
            if (!key.isEmpty()) action->setText(text(key.constData()));
        }
    }
}

void MenuCommands::applyShortcuts() {
    for (const auto action : {AppShortcutAction::commandPalette, AppShortcutAction::newConsole, AppShortcutAction::multiExec,
                              AppShortcutAction::splitView, AppShortcutAction::commandHistory}) {
        const auto& definitions = state_.shortcutDefinitions();
        const auto definition = std::find_if(definitions.begin(), definitions.end(),
                                             [&](const AppShortcutDefinition& entry) { return entry.action == action; });
        if (definition == definitions.end()) continue;
        actionFor(action)->setShortcut(menuKeySequence(definition->keyToken, definition->modifierFlagsRawValue));
    }
}

void MenuCommands::applyUpdateEnabled() {
    const auto* flow = state_.updateCheckFlow();
    const bool refused = flow != nullptr && flow->appUpdateInstaller() && !flow->appUpdateInstallerCanCheckForUpdates();
    checkForUpdates_->setEnabled(!refused);
}

}  // namespace kestrix
