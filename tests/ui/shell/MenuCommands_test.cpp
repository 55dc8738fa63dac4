#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ShellAppTestSupport.hpp"
#include "state/AppStateDefaults.hpp"
#include "updates/AppUpdateAPIClient.hpp"
#include "updates/AppUpdateInstalling.hpp"
#include "platform/Clipboard.hpp"
#include "terminal/TerminalEmulator.hpp"
#include "ui/shell/MenuCommands.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/support/UITestSupport.hpp"

namespace kestrix {
namespace {

namespace m = shortcut_modifier;

// A window holding the menus and a focused line edit, as the application's window holds them.
struct MenuWindow {
    // The initializer calls window.menuBar(), so it depends on window being declared before menus:
    // members are built in declaration order, whatever order the initializer list has. Swapping
    // the two fields would use a window that does not exist yet.
    explicit MenuWindow(AppState& state) : menus(new MenuCommands(state, *window.menuBar())) {
        edit = new QLineEdit(&window);
        edit->setObjectName(QStringLiteral("edit"));
        // The main window takes ownership of its central widget. A test that sets another one
        // gives up this line edit, and the edit pointer must not be used after that.
        window.setCentralWidget(edit);
        window.resize(500, 300);
        window.show();
        window.activateWindow();
        edit->setFocus();
    }
    // Waits, running events, until the window is active or the wait times out. Tests that send
    // keys assert this first, because Qt matches window shortcuts against the active window.
    bool active() { return QTest::qWaitForWindowActive(&window); }

    QMainWindow window;
    MenuCommands* menus;
    QLineEdit* edit = nullptr;
};

// Flattens a menu into its visible order, with "-" for a separator, so one list comparison covers
// texts, order and grouping together.
QStringList itemTexts(const QMenu& menu) {
    QStringList texts;
    for (const auto* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

TEST(MenuCommands, MenusHoldTheItemsInOrderWithTheDefaultKeys) {
    test::ShellAppState app;
    MenuWindow ui(*app.state);
    QList<QMenu*> menus;
    for (auto* entry : ui.window.menuBar()->actions()) menus << entry->menu();
    // Asserted rather than expected, because the lines below index menus[0] to menus[2].
    ASSERT_EQ(menus.size(), 3);
    // The test state starts in Romanian, so translated items appear in that language while others
    // keep their English text.
    EXPECT_EQ(itemTexts(*menus[0]), (QStringList{"Despre Kestrix", "Check for Updates…", "-", "Ieșire din Kestrix"}));
    EXPECT_EQ(itemTexts(*menus[1]), (QStringList{"Command Palette", "New Console", "-", "Multi-Exec", "Split View", "Command History"}));
    EXPECT_EQ(itemTexts(*menus[2]), (QStringList{"Copy", "Paste", "Select All"}));
    EXPECT_EQ(menus[1]->title(), QStringLiteral("Fișier"));

    const std::pair<AppShortcutAction, QKeySequence> keys[] = {
        {AppShortcutAction::commandPalette, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
        {AppShortcutAction::newConsole, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        {AppShortcutAction::multiExec, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
        {AppShortcutAction::splitView, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {AppShortcutAction::commandHistory, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H)},
        {AppShortcutAction::toggleRecording, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
    };
    // The action's number is printed on failure, since the loop would otherwise not tell which
    // entry was wrong.
    for (const auto& [action, key] : keys) EXPECT_EQ(ui.menus->actionFor(action)->shortcut(), key) << static_cast<int>(action);
    EXPECT_EQ(ui.menus->copyAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    EXPECT_EQ(ui.menus->checkForUpdatesAction()->shortcut(), QKeySequence());
    // The list comparison is ordered: Ctrl+Q comes first, which makes it the key that shortcut()
    // reports, and Ctrl+Shift+Q is the alternative.
    EXPECT_EQ(ui.menus->quitAction()->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q)}));
    EXPECT_EQ(ui.menus->aboutAction()->shortcut(), QKeySequence());

    // Writing std::pair{...} turns each literal into a const char*, so the three entries share one
    // type. Literals of different lengths kept as arrays would not form a single list.
    for (const auto& [menu, picture] : {std::pair{menus[0], "shell-menu-application"}, std::pair{menus[1], "shell-menu-new-items"},
                                        std::pair{menus[2], "shell-menu-pasteboard"}}) {
        // popup() returns at once, unlike exec(), so the test goes on while the menu is open. The
        // event pass after it lets the menu be laid out and painted before the picture is taken,
        // and hide() closes it before the next one opens.
        menu->popup(ui.window.mapToGlobal(QPoint(0, 0)));
        QApplication::processEvents();
        test::saveScreenshot(*menu, picture);
        menu->hide();
    }
}

TEST(MenuCommands, ChangedShortcutsAndLanguageReachTheMenus) {
    test::ShellAppState app;
    MenuWindow ui(*app.state);
    // A false result means the shortcut was accepted. The expectations below show the translation:
    // command becomes Ctrl+Shift, so command with "return" is Ctrl+Shift+Return, while control
    // with option becomes Ctrl+Alt.
    ASSERT_FALSE(app.state->appShortcuts().updateShortcut(AppShortcutAction::newConsole, "return", m::command));
    ASSERT_FALSE(app.state->appShortcuts().updateShortcut(AppShortcutAction::splitView, "x", m::control | m::option));
    app.state->setAppLanguage(AppLanguage::german);
    // Runs pending events first, so the menus may refresh either directly or through a posted
    // update.
    QApplication::processEvents();
    EXPECT_EQ(ui.menus->actionFor(AppShortcutAction::newConsole)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    EXPECT_EQ(ui.menus->actionFor(AppShortcutAction::splitView)->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
    EXPECT_EQ(ui.menus->actionFor(AppShortcutAction::newConsole)->text(), QStringLiteral("Neue Konsole"));
}

TEST(MenuCommands, EveryItemRunsItsStateOperation) {
    Host host;
    host.id = UUID::random();
    host.name = "web";
    // A loopback address, so a connection attempt for this host stays on the machine.
    host.address = "127.0.0.1";
    host.port = 1;
    host.user = "root";
    test::ShellAppState app({host});
    auto& state = *app.state;
    MenuWindow ui(state);
    // A terminal tab behind the home screen, for the command history to return to.
    state.openHost(host, AppRoute::terminal, false);
    // Leaves the terminal tab open but off screen. Without this step the route would already be
    // the terminal's, and without the tab the history command would have nothing to return to.
    state.navigate(AppRoute::home);

    // The triggers run on one state in sequence, so each expectation looks at a flag or route that
    // the step before did not set. The route goes from home to multiExec, to split, and at last
    // back to terminal.
    ui.menus->actionFor(AppShortcutAction::commandPalette)->trigger();
    EXPECT_TRUE(state.viewFlags().isCommandPaletteOpen);
    ui.menus->actionFor(AppShortcutAction::newConsole)->trigger();
    EXPECT_TRUE(state.viewFlags().isNewConsoleOpen);
    ui.menus->actionFor(AppShortcutAction::multiExec)->trigger();
    EXPECT_EQ(state.route(), AppRoute::multiExec);
    ui.menus->actionFor(AppShortcutAction::splitView)->trigger();
    EXPECT_EQ(state.route(), AppRoute::split);
    // Does two things at once: it returns to the terminal route from the split view and opens the
    // history panel there.
    ui.menus->actionFor(AppShortcutAction::commandHistory)->trigger();
    EXPECT_EQ(state.route(), AppRoute::terminal);
    EXPECT_TRUE(state.viewFlags().isHistoryPanelOpen);
}

TEST(MenuCommands, KeysFireTheItemsAndThePasteboardItemsReachTheFocusedField) {
    test::ShellAppState app;
    MenuWindow ui(*app.state);
    ASSERT_TRUE(ui.active());
    // Text with an ampersand and tags shows that copy and paste carry it unchanged, neither read
    // as a mnemonic nor as markup.
    ui.edit->setText(QStringLiteral("R&D <b>x</b>"));
    // Starts with nothing selected, so the selection checked later can come from the Select All
    // key alone.
    ui.edit->deselect();

    QTest::keyClick(ui.edit, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(app.state->viewFlags().isCommandPaletteOpen);

    // Toggle Recording, which no menu lists, switches recording on and off again.
    ASSERT_FALSE(app.state->viewFlags().isRecordingOn);
    QTest::keyClick(ui.edit, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(app.state->viewFlags().isRecordingOn);
    QTest::keyClick(ui.edit, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(app.state->viewFlags().isRecordingOn);

    QTest::keyClick(ui.edit, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ui.edit->selectedText(), QStringLiteral("R&D <b>x</b>"));
    // Empties the clipboard first, so text left by something else cannot satisfy the check after
    // the copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(ui.edit, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("R&D <b>x</b>"));
    // Moving the cursor also drops the selection. With everything still selected, the paste would
    // replace the text and leave one copy; at position 0 it is inserted in front, giving the text
    // twice.
    ui.edit->setCursorPosition(0);
    QTest::keyClick(ui.edit, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ui.edit->text(), QStringLiteral("R&D <b>x</b>R&D <b>x</b>"));
}

// A clipboard in memory, shared between the test and the terminal view. The test reads contents to
// see what was copied and writes it to stage a paste, without touching the system clipboard. An
// empty optional means nothing has been set.
class TestClipboard final : public Clipboard {
public:
    std::optional<std::string> contents;
    std::optional<std::string> text() const override { return contents; }
    void setText(const std::string& text) override { contents = text; }
};

// The Edit menu's items act on a focused terminal as its Ctrl+Shift keys do: copy the selection, paste the
// clipboard as terminal input, select everything.
TEST(MenuCommands, ThePasteboardItemsReachTheFocusedTerminal) {
    test::ShellAppState app;
    QMainWindow window;
    auto* menus = new MenuCommands(*app.state, *window.menuBar());
    auto* view = new TerminalTextView(&window);
    auto clipboard = std::make_shared<TestClipboard>();
    std::vector<TerminalInputEvent> sent;
    view->setClipboard(clipboard);
    view->setInputEnabled(true);
    // Collects the input events the view would hand to a session, so a paste can be checked by
    // kind and payload.
    view->inputHandler = [&](TerminalInputEvent event) { sent.push_back(std::move(event)); };
    window.setCentralWidget(view);
    window.resize(700, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TerminalANSIEmulator::Emulator emulator(60, 12, 100);
    // The line break ends the first row, so row 0 holds "menu copy" and the prompt lands on row 1.
    // The selection steps below rely on that layout.
    emulator.consume("menu copy\r\n$ ");
    TerminalTextView::RenderInput input;
    input.renderSnapshot = emulator.makeSnapshot(true);
    input.renderVersion = 1;
    view->update(input);
    // Focus goes to the canvas inside the view, not to the view itself. The pasteboard items act
    // on whatever holds the focus, so the assertion after the event passes guards everything below
    // it.
    view->canvas()->setFocus();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_TRUE(view->canvas()->hasFocus());

    view->selectLine(0);
    menus->copyAction()->trigger();
    // The copied line has neither the row's trailing blanks nor a line break.
    EXPECT_EQ(clipboard->contents, std::optional<std::string>("menu copy"));

    clipboard->contents = "echo pasted";
    menus->pasteAction()->trigger();
    // The count covers everything since the start, so it also shows that copying sent no input to
    // the terminal. The size and then the kind are asserted because the next lines index the
    // vector and read a payload that belongs to a paste.
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].kind(), TerminalInputEvent::Kind::paste);
    EXPECT_EQ(sent[0].pastePayload().sanitizedUTF8, "echo pasted");

    // Drops the selection left by selectLine(), so the one found afterwards must come from Select
    // All.
    view->setSelection(std::nullopt);
    menus->selectAllAction()->trigger();
    ASSERT_TRUE(view->selection().has_value());
    EXPECT_EQ(view->selection()->anchor, (TerminalTextView::GridPoint{0, 0}));
    // Looks for the text inside the selection instead of comparing it whole, since selecting
    // everything takes in the prompt row as well.
    EXPECT_NE(view->selectedText().value_or("").find("menu copy"), std::string::npos);
    test::saveScreenshot(window, "shell-menu-select-all-terminal");
}

// Takes every key as its own before any shortcut, as the terminal view does.
class KeyKeepingWidget : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<QKeyCombination> pressed;

protected:
    // Qt sends ShortcutOverride to the focused widget before it tries any shortcut. Accepting it
    // claims the key, which then arrives as an ordinary key press and the matching menu action
    // does not run.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // A simulated Ctrl+C also presses the Ctrl key itself first. Leaving that press out means
        // one click records exactly one entry, as the size check in the test expects.
        if (event->key() != Qt::Key_Control) pressed.push_back(event->keyCombination());
    }
};

TEST(MenuCommands, AShortcutOnCtrlCLeavesCtrlCToAWidgetThatKeepsIt) {
    test::ShellAppState app;
    auto& state = *app.state;
    MenuWindow ui(state);
    ASSERT_FALSE(state.appShortcuts().updateShortcut(AppShortcutAction::newConsole, "c", m::control));
    QApplication::processEvents();
    // Here control alone maps to plain Ctrl, the combination a terminal needs for itself. The
    // assertion makes sure the menu really holds that key, otherwise the widget would have no
    // rival for it.
    ASSERT_EQ(ui.menus->actionFor(AppShortcutAction::newConsole)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));

    auto* keeper = new KeyKeepingWidget(&ui.window);
    keeper->setFocusPolicy(Qt::StrongFocus);
    // Replaces the line edit, which the window then deletes, so ui.edit is not to be used from
    // here on.
    ui.window.setCentralWidget(keeper);
    keeper->setFocus();
    ASSERT_TRUE(ui.active());
    QTest::keyClick(keeper, Qt::Key_C, Qt::ControlModifier);
    // Checked while the flag is still false from the start, which lets the second half of the test
    // show the same key turning it on.
    EXPECT_FALSE(state.viewFlags().isNewConsoleOpen);
    ASSERT_EQ(keeper->pressed.size(), 1u);
    EXPECT_EQ(keeper->pressed.front(), QKeyCombination(Qt::ControlModifier, Qt::Key_C));

    // The same key fires the item where the focused widget does not keep it.
    auto* plain = new QWidget(&ui.window);
    plain->setFocusPolicy(Qt::StrongFocus);
    // This schedules the previous widget for deletion, which is why its recorded keys are read
    // before this point.
    ui.window.setCentralWidget(plain);
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(state.viewFlags().isNewConsoleOpen);
}

// An update client that fails as soon as it is asked. The method contains no co_await or
// co_return, so it is a plain function and throws at the call itself, before anyone awaits a
// result.
class NeverAskedUpdateClient final : public AppUpdateChecking {
public:
    boost::asio::awaitable<AppUpdateLatestResponse> fetchLatestRelease(AppUpdateChannel, std::string) override {
        throw AppUpdateAPIError::transport("not asked in these tests");
    }
};

// An installer whose readiness the test sets by hand and whose checks are counted. The feed
// address is stored and returned; the automatic settings are fixed at off and their setters do
// nothing.
class CountingInstaller final : public AppUpdateInstalling {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    std::optional<std::string> feedURL() const override { return feed; }
    void setFeedURL(std::optional<std::string> address) override { feed = std::move(address); }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    // The callback is dropped, so changing canCheck notifies nobody. A test has to pass the change
    // on to the update flow itself.
    void setOnCanCheckForUpdatesChanged(std::function<void(bool)>) override {}
    void startUpdaterIfNeeded() override {}
    void checkForUpdates() override { ++checks; }

    bool canCheck = false;
    int checks = 0;
    std::optional<std::string> feed;
};

TEST(MenuCommands, CheckForUpdatesFollowsTheInstaller) {
    // Declared before the states so that it outlives them, since they run on its executor.
    QtMainThreadContext mainThread;
    const auto folder = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / ".." / "share" / "kestrix" / "localization";
    // Builds a new state with its own preferences for each call, so the two cases below share
    // nothing but the executor and the localization folder. The installer is the one thing that
    // differs.
    const auto make = [&](std::shared_ptr<AppUpdateInstalling> installer) {
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        dependencies.mainExecutor = mainThread.get_executor();
        dependencies.localizationTablesFolder = folder;
        dependencies.updates.appUpdateClient = std::make_shared<NeverAskedUpdateClient>();
        dependencies.updates.appUpdateBaseURL = "https://updates.kestrix.app/";
        dependencies.updates.appUpdateInstaller = std::move(installer);
        return AppState::make(std::move(dependencies), false);
    };

    const auto withoutInstaller = make(nullptr);
    MenuWindow plain(*withoutInstaller);
    // With no installer there is no readiness to follow, so the item stays enabled.
    EXPECT_TRUE(plain.menus->checkForUpdatesAction()->isEnabled());

    const auto installer = std::make_shared<CountingInstaller>();
    const auto state = make(installer);
    MenuWindow ui(*state);
    auto* item = ui.menus->checkForUpdatesAction();
    // The installer starts with canCheck false, and the menu takes that over when it is built,
    // before any change is announced.
    EXPECT_FALSE(item->isEnabled());
    installer->canCheck = true;
    // Stands for the notification a real installer would give; setting the field above is not
    // enough, because this one keeps no callback.
    state->updateCheckFlow()->handleInstallerCanCheckChange(true);
    QApplication::processEvents();
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(installer->checks, 1);
    // The installer's own field is still true here. The item becomes disabled all the same, so it
    // follows the value passed to the flow.
    state->updateCheckFlow()->handleInstallerCanCheckChange(false);
    QApplication::processEvents();
    EXPECT_FALSE(item->isEnabled());
}

// The information box the menus opened over the window, once it shows.
QMessageBox* shownMessage(const QMainWindow& window, const char* objectName) {
    for (int turn = 0; turn < 50; ++turn) {
        if (auto* box = window.findChild<QMessageBox*>(QString::fromLatin1(objectName)); box && box->isVisible()) return box;
        QTest::qWait(10);
    }
    return nullptr;
}

TEST(MenuCommands, AboutNamesTheProgramAndItsVersion) {
    test::ShellAppState app;
    MenuWindow ui(*app.state);
    ASSERT_TRUE(ui.menus->aboutAction()->isEnabled());
    // Returns while the box is still open, so the test can go on to inspect it and must close it
    // itself at the end.
    ui.menus->aboutAction()->trigger();
    auto* box = shownMessage(ui.window, "aboutMessage");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Despre Kestrix"));
    EXPECT_EQ(box->text(), QStringLiteral("Kestrix"));
    // The build number is optional. A version of 1.2 with build 34 reads "Versiunea 1.2 (34)";
    // without a build number the parentheses disappear too.
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Versiunea ") + QString::fromStdString(bundleShortVersionText()) +
                  QString::fromStdString(bundleBuildNumberText() ? " (" + *bundleBuildNumberText() + ")" : ""));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // Window modality blocks the menus' own window and leaves other windows usable.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    test::saveScreenshot(*box, "shell-about");
    box->accept();
}

TEST(MenuCommands, CheckForUpdatesWithoutAnUpdateServerSaysSoAndAsksNothing) {
    QtMainThreadContext mainThread;
    const auto folder = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / ".." / "share" / "kestrix" / "localization";
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.mainExecutor = mainThread.get_executor();
    dependencies.localizationTablesFolder = folder;
    dependencies.updates.appUpdateClient = std::make_shared<NeverAskedUpdateClient>();
    // An empty base address is what counts as having no update server.
    dependencies.updates.appUpdateBaseURL.clear();
    const auto state = AppState::make(std::move(dependencies), false);
    MenuWindow ui(*state);

    auto* item = ui.menus->checkForUpdatesAction();
    // The item stays enabled although no check is possible, because choosing it is how the user
    // gets the explanation.
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    auto* box = shownMessage(ui.window, "updatesNotConfiguredMessage");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Update-urile nu sunt configurate"));
    EXPECT_EQ(box->text(), QStringLiteral("Update-urile nu sunt configurate"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Acest build nu are un server de update-uri; nu se face nicio verificare."));
    test::saveScreenshot(*box, "shell-updates-not-configured");
    box->accept();
    EXPECT_EQ(state->updateCheckFlow()->appUpdateStatus().statusCase(), AppUpdateCheckStatus::Case::notConfigured);
    // The generation staying at 0 shows that no check was started, not merely that one ended
    // without a result.
    EXPECT_EQ(state->updateCheckFlow()->appUpdateCheckGeneration(), 0);
}

TEST(MenuCommands, MenuTextsFromDataDoubleTheirAmpersands) {
    // Every ampersand is doubled, even one that already belongs to a pair: "&&" becomes "&&&&", so
    // that both are shown. Angle brackets pass through, as a menu text is not markup.
    const std::pair<QString, QString> cases[] = {
        {"R&D", "R&&D"}, {"&&", "&&&&"}, {"<b>x</b>", "<b>x</b>"}, {"", ""},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(escapedMenuText(text), escaped) << text.toStdString();
    QMenu menu;
    auto* action = menu.addAction(escapedMenuText(QStringLiteral("R&D")));
    // A single "&" would be taken as the mnemonic and vanish from the shown text.
    EXPECT_EQ(QAction(QStringLiteral("R&D")).iconText(), QStringLiteral("RD"));
    // With no icon text set, Qt derives it from the text by stripping mnemonics, which turns
    // "R&&D" back into "R&D". That makes it a way to read what the user would see.
    EXPECT_EQ(action->iconText(), QStringLiteral("R&D"));
}

}  // namespace
}  // namespace kestrix
