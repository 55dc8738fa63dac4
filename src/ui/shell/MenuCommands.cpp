/*
 * Builds three menus in a menu bar and connects their actions to AppState, to the message boxes
 * here or to the focused widget. Actions are created without text; refresh() fills in titles, the
 * configurable shortcuts and the enabled state of the update item, once at the end of construction
 * and again after a relevant state change. The Edit commands know no target: they search from the
 * focused widget upward for a slot of the right name.
 */
#include "ui/shell/MenuCommands.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "state/AppState.hpp"
#include "state/AppStateDefaults.hpp"
#include "ui/shell/CapturedShortcutCombination.hpp"

namespace kestrix {

QString escapedMenuText(const QString& text) {
    // A single & in a menu text marks the next letter as its mnemonic and is not shown. Doubling
    // it keeps it visible: "R&D" becomes "R&&D" and reads "R&D" in the menu.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool sendToFocusChain(const char* slot) {
    // The two Qt calls want different forms: indexOfMethod() looks up a full signature such as
    // "copy()", invokeMethod() the bare name "copy". Only a slot or invokable method callable
    // without arguments is found.
    const QByteArray signature = QByteArray(slot) + "()";
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget()) {
        if (widget->metaObject()->indexOfMethod(signature.constData()) < 0) continue;
        // The nearest widget with the method ends the search, even when the call itself fails.
        // With no focused widget, or no match up to the top, the result is false and nothing has
        // happened.
        return QMetaObject::invokeMethod(widget, slot);
    }
    return false;
}

MenuCommands::MenuCommands(AppState& state, QMenuBar& menuBar) : QObject(&menuBar), state_(state), menuBar_(menuBar) {
    applicationMenu_ = menuBar.addMenu(QString());
    applicationMenu_->setObjectName(QStringLiteral("applicationMenu"));
    newItemsMenu_ = menuBar.addMenu(QString());
    newItemsMenu_->setObjectName(QStringLiteral("newItemsMenu"));
    pasteboardMenu_ = menuBar.addMenu(QString());
    pasteboardMenu_->setObjectName(QStringLiteral("pasteboardMenu"));

    about_ = addAction(*applicationMenu_, "aboutAction", "menu.about");
    // An explicit role keeps Qt from guessing it from the text, which is translated. On macOS the
    // role decides that the item moves to the application menu.
    about_->setMenuRole(QAction::AboutRole);
    connect(about_, &QAction::triggered, this, [this] { showAbout(); });
    checkForUpdates_ = addAction(*applicationMenu_, "checkForUpdatesAction", "menu.checkForUpdates");
    connect(checkForUpdates_, &QAction::triggered, this, [this] { checkForUpdates(); });
    applicationMenu_->addSeparator();
    quit_ = addAction(*applicationMenu_, "quitAction", "menu.quit");
    quit_->setMenuRole(QAction::QuitRole);
    // Ctrl+Q where the focus does not keep it (a terminal sends it to the shell); the Command key's
    // Ctrl+Shift+Q everywhere.
    quit_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q)});
    connect(quit_, &QAction::triggered, this, [this] { quit(); });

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

    // Toggle Recording has no menu item: its key lives on the window, which every screen is part of.
    toggleRecording_ = new QAction(QStringLiteral("Toggle Recording"), this);
    toggleRecording_->setObjectName(QStringLiteral("toggleRecordingAction"));
    toggleRecording_->setShortcutContext(Qt::WindowShortcut);
    // window() is looked up now, so the menu bar must already sit in its final window. The key
    // would otherwise be tied to whatever widget is topmost at this moment.
    menuBar.window()->addAction(toggleRecording_);
    connect(toggleRecording_, &QAction::triggered, this, [this] { state_.setRecordingCaptureEnabled(); });

    // The design's Command-C, -V and -A: Ctrl+Shift here, so plain Ctrl keys stay with the terminal.
    copy_ = addAction(*pasteboardMenu_, "copyAction", "menu.copy");
    copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    // The result is dropped: when nothing in the focus chain can copy, the command does nothing.
    connect(copy_, &QAction::triggered, this, [] { sendToFocusChain("copy"); });
    paste_ = addAction(*pasteboardMenu_, "pasteAction", "menu.paste");
    paste_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    connect(paste_, &QAction::triggered, this, [] { sendToFocusChain("paste"); });
    selectAll_ = addAction(*pasteboardMenu_, "selectAllAction", "menu.selectAll");
    selectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(selectAll_, &QAction::triggered, this, [] { sendToFocusChain("selectAll"); });

    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        // Only these fields lead to a refresh. If titles, shortcuts or the enabled state come to
        // depend on another field, it has to be listed here too.
        if (field == AppStateField::shortcuts || field == AppStateField::appUpdate || field == AppStateField::preferences) {
            scheduleRefresh();
        }
    });
    // Comes last because it dereferences the menus and actions created above.
    refresh();
}

QAction* MenuCommands::addAction(QMenu& menu, const char* objectName, const char* key) {
    auto* action = menu.addAction(QString());
    action->setObjectName(QString::fromLatin1(objectName));
    // retitle() reads this key back to find the action's text, so a new menu item gets its title
    // without further code there.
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
        return toggleRecording_;
    }
    // Reached only for a value without a case. applyShortcuts() uses the result unchecked, so each
    // action in its list needs a case above.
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
            // Separators carry no key and are skipped. The recording action is in none of these
            // menus and keeps its fixed text.
            if (!key.isEmpty()) action->setText(text(key.constData()));
        }
    }
}

void MenuCommands::applyShortcuts() {
    for (const auto action : {AppShortcutAction::commandPalette, AppShortcutAction::newConsole, AppShortcutAction::multiExec,
                              AppShortcutAction::splitView, AppShortcutAction::commandHistory,
                              AppShortcutAction::toggleRecording}) {
        const auto& definitions = state_.shortcutDefinitions();
        const auto definition = std::find_if(definitions.begin(), definitions.end(),
                                             [&](const AppShortcutDefinition& entry) { return entry.action == action; });
        // An action without a definition keeps the shortcut it has. The keys of Quit, Copy, Paste
        // and Select All are not in this list and stay as the constructor set them.
        if (definition == definitions.end()) continue;
        actionFor(action)->setShortcut(menuKeySequence(definition->keyToken, definition->modifierFlagsRawValue));
    }
}

void MenuCommands::checkForUpdates() {
    auto* flow = state_.updateCheckFlow();
    if (!flow) return;
    if (flow->isConfigured()) {
        flow->installAppUpdate();
        return;
    }
    flow->checkForAppUpdates();
    // Not escaped as in retitle(): a message box would show a doubled & twice.
    const auto text = [this](const char* key) { return QString::fromStdString(state_.localizedText(key)); };
    const auto title = text("update.status.notConfigured");
    showMessage("updatesNotConfiguredMessage", title, title, text("update.subtitle.notConfigured"));
}

void MenuCommands::showAbout() {
    auto version = bundleShortVersionText();
    // Version "1.2" with build "34" gives "1.2 (34)"; without a build number it stays "1.2".
    if (const auto build = bundleBuildNumberText()) version += " (" + *build + ")";
    showMessage("aboutMessage", QString::fromStdString(state_.localizedText("about.title")), QStringLiteral("Kestrix"),
                QString::fromStdString(state_.localizedFormat("about.version", {version})));
}

void MenuCommands::quit() {
    // The window's own close comes first, then the event loop ends and the program unwinds as after the
    // window's close button; a window that refuses to close keeps the program running.
    if (auto* window = menuBar_.window(); window != nullptr && !window->close()) return;
    QCoreApplication::quit();
}

void MenuCommands::showMessage(const char* objectName, const QString& title, const QString& text, const QString& details) {
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, menuBar_.window());
    box->setObjectName(QString::fromLatin1(objectName));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and blocks only the parent window, so the box must live on the heap;
    // it deletes itself when closed.
    box->open();
}

void MenuCommands::applyUpdateEnabled() {
    const auto* flow = state_.updateCheckFlow();
    // The item is disabled only when an installer exists and says it cannot check now. Without a
    // flow it stays enabled, and checkForUpdates() then returns without doing anything.
    const bool refused = flow != nullptr && flow->appUpdateInstaller() && !flow->appUpdateInstallerCanCheckForUpdates();
    checkForUpdates_->setEnabled(!refused);
}

}  // namespace kestrix
