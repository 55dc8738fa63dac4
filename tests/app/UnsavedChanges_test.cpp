/*
 * Puts nine screens through a save that the configuration folder refuses, once per language, and
 * then lets the notification bell write everything. A table describes each screen as a set of
 * callbacks: one performs the save through the interface, one reads back the message shown, one
 * checks the in-memory state and one closes what was left open. Each round builds a fresh window
 * while the folder still takes files, makes the folder immutable, runs the table, then lifts the
 * flag and clicks the bell's row. The same table is walked again at the end to look for each tag
 * in the settings file, so tags have to be computed the same way both times.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/AppWindowTestSupport.hpp"
#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/alerts/AlertRulesModal.hpp"
#include "ui/automation/MacrosScreen.hpp"
#include "ui/automation/SnippetsScreen.hpp"
#include "ui/forwarding/PortForwardRuleEditor.hpp"
#include "ui/forwarding/PortForwardScreen.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/FolderPrompt.hpp"
#include "ui/shell/NotificationDropDownView.hpp"
#include "ui/shell/SidebarView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::app {
namespace unsaved_changes_test {

using window_test::endSessions;
using window_test::localOptions;
using window_test::runUntil;
using window_test::settle;

// The application's window over its own settings file, with one saved SSH host to forward and watch.
struct Window {
    // The language is set and both hosts are saved before the shell view exists. The test makes
    // the folder immutable only after this constructor returns, so these saves are not among the
    // refused ones.
    explicit Window(AppLanguage language) : state(app.state()), window(state) {
        // Editors on view at once, for their pictures.
        KestrixTheme::setAnimationsEnabled(false);
        state.setAppLanguage(language);
        Host host;
        host.id = UUID::random();
        host.name = "gateway";
        host.address = "127.0.7.1";
        host.port = 1;
        host.user = "ops";
        // Kept as a member because the RDP entry opens this host by value and later compares the
        // state's copy with it.
        desktop.id = UUID::random();
        desktop.name = "desktop";
        desktop.address = "127.0.7.2";
        desktop.port = 3389;
        desktop.user = "ops";
        desktop.kind = Host::Kind::rdp;
        // The configuration has to be engaged: the RDP entry's check reads `clipboardEnabled`
        // through it.
        desktop.rdpConfiguration = RDPConfiguration{};
        state.upsertHosts({host, desktop});
        state.saveHosts();
        window.setShellView(new AppShellView(state, standardShellParts()));
        window.resize(1180, 760);
        window.show();
        // A constructor cannot use the ASSERT macros, which return from the function, so a window
        // that is not exposed is recorded and construction goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The body runs before any member is destroyed, so sessions end while the window, the state
    // and the application still exist.
    ~Window() {
        endSessions(state);
        // The rows a settings page replaced wait for a loop that is never entered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Callers take null to mean that nothing of that name is on view; the alert rules entry polls
    // for both the appearance and the disappearance of a widget this way.
    template <typename W = QWidget>
    W* find(const char* name) const {
        return window_test::visibleChild<W>(window, name);
    }
    // A missing label gives an empty string, so the comparison with the expected sentence fails
    // with a readable difference instead of dereferencing null.
    QString text(const char* name) const {
        const auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    // The order of these members is the order of construction: the Qt application first, then the
    // application, the reference into its state, and the window built on that state. Destruction
    // runs backwards, so the window goes before the state it refers to.
    window_test::TestApplication qt;
    Application app{localOptions()};
    AppState& state;
    MainWindow window;
    Host desktop;
};

// Keys are added to whatever the field already holds; a caller that wants to replace text has to
// clear it first. A null field ends only this helper, and the caller carries on until the test
// looks at HasFatalFailure.
void typeInto(QWidget* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, text);
    settle();
}

// One screen that confirms a save: what it saves (named `tag` so each language's round saves its own), and
// what it says afterwards. `close` leaves the screen as a user would after reading it.
struct SavingScreen {
    // Appears in failure traces and in screenshot names, such as "app-not-saved-en-macros".
    const char* name;
    std::function<void(Window&, const std::string& tag)> save;
    // Has to return the refusal sentence and nothing else, because the test compares the whole
    // text for equality.
    std::function<QString(Window&)> said;
    // Looks at the state in memory, not at the file: a refused save must still leave the change
    // there.
    std::function<bool(Window&, const std::string& tag)> kept;
    std::function<void(Window&)> close;
    // What is not saved, in ro, en and de.
    std::vector<std::string> data;
    // The file shows the tag once written (a rule, a setting or a host option carries no name of the test's).
    bool tagInFile = true;
    // An editor that stayed open: its save button, and how many items the list holds; a second save while the
    // folder still refuses saves the same item again, adding none.
    const char* saveButton = nullptr;
    // Called only when `saveButton` is set, so entries without a button may leave it empty.
    std::function<std::size_t(Window&)> count;
};

// Whether an item of the list has `tag` in that field.
template <typename List, typename Field>
bool holds(const List& all, Field field, const std::string& tag) {
    // `field` is a pointer to member, so one template serves snippets, macros, rules, hosts and
    // folders, for example with `&Snippet::title`.
    return std::any_of(all.begin(), all.end(), [&](const auto& each) { return each.*field == tag; });
}

// A combination no other shortcut takes, another in each language's round.
char shortcutKey(const std::string& tag) {
    // The hyphens on both sides match the language part of a tag: "unsaved-ro-7" gives 'j' and
    // "unsaved-en-7" gives 'u'. A tag with neither part, as in the German round, falls through to
    // 'y'.
    if (tag.find("-ro-") != std::string::npos) return 'j';
    return tag.find("-en-") != std::string::npos ? 'u' : 'y';
}

// An accent other than the one before, in each language's round.
int accentChoice(const std::string& tag) {
    // The result picks the swatch to click and is also the value expected in the preferences, so
    // the save and its check agree: "unsaved-en-4" gives 2 in both places.
    if (tag.find("-ro-") != std::string::npos) return 1;
    return tag.find("-en-") != std::string::npos ? 2 : 3;
}

const std::vector<SavingScreen>& savingScreens() {
    // Built once and then shared, so the elements keep their addresses. The test relies on this
    // when it derives a screen's number from its position in the vector.
    static const std::vector<SavingScreen> screens{
        {"snippets",
         [](Window& w, const std::string& tag) {
             w.state.navigate(AppRoute::snippets);
             settle();
             auto* screen = w.window.findChild<SnippetsScreen*>();
             // Inside these callbacks an ASSERT leaves only the callback. The test checks
             // HasFatalFailure right after `save` to stop there as well.
             ASSERT_NE(screen, nullptr);
             w.find<QAbstractButton>("snippetNew")->click();
             settle();
             ASSERT_NE(screen->editor(), nullptr);
             screen->editor()->titleField()->setText(QString::fromStdString(tag));
             screen->editor()->commandField()->setPlainText("uptime");
             screen->editor()->saveButton()->click();
             settle();
         },
         [](Window& w) { return w.text("snippetFeedback"); },
         [](Window& w, const std::string& tag) { return holds(w.state.snippets(), &Snippet::title, tag); },
         [](Window&) {},
         {"snippet-urile", "snippets", "Snippets"}, true, nullptr, {}},
        {"macros",
         [](Window& w, const std::string& tag) {
             w.state.navigate(AppRoute::macros);
             settle();
             auto* screen = w.window.findChild<MacrosScreen*>();
             ASSERT_NE(screen, nullptr);
             screen->presentNewMacroEditor();
             settle();
             auto* editor = screen->editor();
             ASSERT_NE(editor, nullptr);
             typeInto(editor->nameField(), QString::fromStdString(tag));
             // `front()` on an empty vector is undefined, so the editor must offer at least one
             // step before the next lines fill it.
             ASSERT_FALSE(editor->stepFields().empty());
             typeInto(editor->stepFields().front().name, "Uptime");
             typeInto(editor->stepFields().front().command, "uptime");
             QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
             settle();
         },
         [](Window& w) { return w.text("macroEditorSaveFailure"); },
         [](Window& w, const std::string& tag) { return holds(w.state.macros(), &Macro::name, tag); },
         [](Window& w) { QTest::mouseClick(w.find<QAbstractButton>("macroEditorCancel"), Qt::LeftButton); },
         {"macro-urile", "macros", "Makros"},
         true,
         "macroEditorSave",
         [](Window& w) { return w.state.macros().size(); }},
        {"forward-rules",
         [](Window& w, const std::string& tag) {
             w.state.navigate(AppRoute::portForward);
             settle();
             QTest::mouseClick(w.find<QAbstractButton>("portForwardNewRule"), Qt::LeftButton);
             settle();
             auto* editor = w.window.findChild<PortForwardRuleEditor*>();
             ASSERT_NE(editor, nullptr);
             // Selecting the existing text first makes the typed keys replace it, so a field that
             // comes with a default value ends up holding just `text`. Fields are looked up inside
             // the editor, and a missing one is reported by name.
             const auto type = [&](const char* name, const std::string& text) {
                 auto* field = editor->findChild<QLineEdit*>(name);
                 ASSERT_NE(field, nullptr) << name;
                 field->selectAll();
                 QTest::keyClicks(field, QString::fromStdString(text));
             };
             type("forwardEditorName", tag);
             // Each round its own port.
             type("forwardEditorLocalPort", std::to_string(15000 + w.state.forwards().size()));
             type("forwardEditorRemoteAddress", "127.0.0.1");
             type("forwardEditorRemotePort", "5432");
             QTest::mouseClick(editor->findChild<QPushButton*>("forwardEditorSave"), Qt::LeftButton);
             settle();
         },
         [](Window& w) { return w.text("forwardEditorError"); },
         [](Window& w, const std::string& tag) { return holds(w.state.forwards(), &PortForwardRule::name, tag); },
         [](Window& w) { QTest::mouseClick(w.find<QAbstractButton>("forwardEditorCancel"), Qt::LeftButton); },
         {"regulile de port forwarding", "port forwarding rules", "Portweiterleitungsregeln"},
         true,
         "forwardEditorSave",
         [](Window& w) { return w.state.forwards().size(); }},
        {"alert-rules",
         [](Window& w, const std::string&) {
             w.state.openAlertRuleEditor(std::nullopt, std::nullopt);
             // The editor is awaited by polling for the field that is needed below, rather than by
             // a single settle.
             ASSERT_TRUE(runUntil([&] { return w.find("alertRules.resources.threshold") != nullptr; }));
             QTest::mouseClick(w.find<QAbstractButton>("alertRules.metric.disk"), Qt::LeftButton);
             settle();
             auto* threshold = w.find<QLineEdit>("alertRules.resources.threshold");
             // Select all and Backspace empty the field, because typeInto only adds keys; the
             // threshold is then exactly "1".
             threshold->selectAll();
             QTest::keyClick(threshold, Qt::Key_Backspace);
             typeInto(threshold, "1");
             QTest::mouseClick(w.find<QAbstractButton>("alertRules.save"), Qt::LeftButton);
             settle();
         },
         [](Window& w) { return w.text("alertRules.saveFailure"); },
         [](Window& w, const std::string&) { return !w.state.dashboardAlertRules().empty(); },
         [](Window& w) {
             QTest::mouseClick(w.find<QAbstractButton>("alertRules.cancel"), Qt::LeftButton);
             // The next screen is driven only once the modal has left the view, so that it cannot
             // take the clicks meant for that screen.
             ASSERT_TRUE(runUntil([&] { return w.find("alertRules") == nullptr; }));
         },
         {"regulile de alertă", "alert rules", "Alarmregeln"},
         false,
         "alertRules.save",
         [](Window& w) { return w.state.dashboardAlertRules().size(); }},
        {"settings",
         [](Window& w, const std::string& tag) {
             // The page is requested before navigating, so the request is already in the state
             // when the settings route opens.
             w.state.updateViewFlags([](AppStateViewFlags& flags) { flags.requestedSettingsPage = "appearance"; });
             w.state.navigate(AppRoute::settings);
             settle();
             // In the English round the choice is 2, so the widget looked for is
             // "settings.accentSwatch.2".
             const auto swatch = "settings.accentSwatch." + std::to_string(accentChoice(tag));
             QTest::mouseClick(w.find<QAbstractButton>(swatch.c_str()), Qt::LeftButton);
             settle();
         },
         [](Window& w) { return w.text("settings.saveFailure"); },
         [](Window& w, const std::string& tag) { return w.state.preferences().appearanceAccentChoice == accentChoice(tag); },
         [](Window&) {},
         {"setările", "settings", "Einstellungen"}, false, nullptr, {}},
        {"rdp",
         [](Window& w, const std::string&) {
             w.state.openHost(w.desktop, AppRoute::rdp, false);
             settle();
             QTest::mouseClick(w.find<QAbstractButton>("rdpClipboardButton"), Qt::LeftButton);
             settle();
         },
         [](Window& w) { return w.text("rdpSaveFailure"); },
         [](Window& w, const std::string&) {
             // `w.desktop` still has the value from the constructor, so a different
             // `clipboardEnabled` in the state's host shows that the click took effect. The host
             // and its configuration are tested first because either may be absent.
             const auto host = w.state.hostByID(w.desktop.id);
             return host && host->rdpConfiguration &&
                    host->rdpConfiguration->clipboardEnabled != w.desktop.rdpConfiguration->clipboardEnabled;
         },
         [](Window&) {},
         {"hosturile", "hosts", "Hosts"}, false, nullptr, {}},
        {"ssh-config",
         [](Window& w, const std::string& tag) {
             const auto config = test::processHome() / ("ssh-config-" + tag);
             // The tag is the alias in the Host line, and the check expects an imported host of
             // that name: in the English round "unsaved-en-6".
             test::writeFileText(config, "Host " + tag + "\n  HostName 127.0.7.9\n  User ops\n");
             // What "Importă" does once the file is chosen.
             w.state.importSSHConfig(config);
             w.state.updateViewFlags([](AppStateViewFlags& flags) { flags.requestedSettingsPage = "sshKeys"; });
             w.state.navigate(AppRoute::settings);
             settle();
         },
         // Under the import's own summary.
         [](Window& w) { return w.text("settings.sshConfig.summary").section('\n', 1); },
         [](Window& w, const std::string& tag) { return holds(w.state.hosts(), &Host::name, tag); },
         [](Window&) {},
         {"hosturile", "hosts", "Hosts"}, true, nullptr, {}},
        {"shortcuts",
         [](Window& w, const std::string& tag) {
             w.state.updateViewFlags([](AppStateViewFlags& flags) { flags.requestedSettingsPage = "shortcuts"; });
             w.state.navigate(AppRoute::settings);
             settle();
             auto* row = w.find("settings.shortcut.splitView");
             ASSERT_NE(row, nullptr);
             // The button's name says nothing of the action it belongs to, so it is searched for
             // inside the splitView row and not in the whole window.
             QTest::mouseClick(row->findChild<QAbstractButton*>("settings.shortcut.change"), Qt::LeftButton);
             settle();
             auto* recorder = w.find("settings.shortcut.recorder");
             ASSERT_NE(recorder, nullptr);
             const auto key = shortcutKey(tag);
             // Qt numbers the letter keys in sequence, so 'u' gives Key_A + 20, which is Key_U.
             // The text is upper case, as it would be with Shift held down.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (key - 'a'), Qt::ControlModifier | Qt::ShiftModifier,
                             QString(QChar(key).toUpper()));
             // sendEvent delivers the event straight away and does not take ownership, so a press
             // on the stack is fine and the recorder needs no keyboard focus.
             QApplication::sendEvent(recorder, &press);
             settle();
         },
         [](Window& w) { return w.text("settings.shortcut.feedback"); },
         [](Window& w, const std::string& tag) {
             // The definition is expected to hold the lower case letter, "u" in the English round,
             // although the event's text was "U". The action is compared too, so the same key on
             // another action does not count.
             const auto& all = w.state.shortcutDefinitions();
             return std::any_of(all.begin(), all.end(), [&](const AppShortcutDefinition& each) {
                 return each.action == AppShortcutAction::splitView && each.keyToken == std::string(1, shortcutKey(tag));
             });
         },
         [](Window&) {},
         {"scurtăturile", "shortcuts", "Tastenkürzel"}, false, nullptr, {}},
        {"folders",
         [](Window& w, const std::string& tag) {
             w.state.navigate(AppRoute::home);
             settle();
             auto* sidebar = w.window.findChild<SidebarView*>();
             ASSERT_NE(sidebar, nullptr);
             sidebar->beginNewFolder();
             settle();
             ASSERT_NE(sidebar->openPrompt(), nullptr);
             sidebar->openPrompt()->field()->setText(QString::fromStdString(tag));
             QTest::mouseClick(sidebar->openPrompt()->confirmButton(), Qt::LeftButton);
             // The message box has to be visible before this returns, because `said` reads its
             // text and `close` clicks its button without waiting.
             ASSERT_TRUE(runUntil([&] { return sidebar->openSaveFailure() != nullptr && sidebar->openSaveFailure()->isVisible(); }));
         },
         [](Window& w) {
             // No box gives an empty text, which then fails the comparison.
             auto* box = w.window.findChild<SidebarView*>()->openSaveFailure();
             return box ? box->informativeText() : QString();
         },
         [](Window& w, const std::string& tag) { return holds(w.state.hostFolders(), &HostFolder::name, tag); },
         [](Window& w) {
             auto* box = w.window.findChild<SidebarView*>()->openSaveFailure();
             QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
             settle();
         },
         {"folderele de hosturi", "host folders", "Host-Ordner"}, true, nullptr, {}},
    };
    return screens;
}

// What one round needs: the language to set, the sentence expected on each screen and the prefix
// that identifies the bell's row.
struct Language {
    AppLanguage language;
    const char* code;
    // The sentence a screen says of a list the folder refused, with {} for the list's name and the file.
    std::string refusal;
    // Only the beginning of the row's message; the names of the unsaved data are checked
    // separately.
    std::string bell;
};

// Each value replaces the first "{}" still left, so values go in from left to right: "The {} ({})"
// with "macros" and "f" becomes "The macros (f)". The pattern needs a placeholder for every value,
// since replacing at npos throws, and a value must not itself contain "{}".
std::string filled(std::string pattern, const std::vector<std::string>& values) {
    for (const auto& value : values) pattern.replace(pattern.find("{}"), 2, value);
    return pattern;
}

// With the configuration folder taking no file, every screen that confirms a save says instead that it was not
// saved and why, in the window's language; what it saved stays in memory, the bell names it, and the bell's
// row writes everything once the folder takes files again.
TEST(UnsavedChanges, EveryScreenSaysASaveTheFolderRefusedAndTheBellWritesItLater) {
    // The order has to match `SavingScreen::data`, because `round` indexes both: 0 is Romanian, 1
    // English and 2 German.
    const std::vector<Language> languages{
        {AppLanguage::romanian, "ro",
         "Nu s-au salvat {}: folderul nu permite scrierea ({}). Rămân în aplicație până la închidere; salvează din "
         "nou din notificări.",
         "Nu s-au salvat "},
        {AppLanguage::english, "en",
         "The {} were not saved: the folder cannot be written ({}). They stay in the application until it closes; "
         "save again from the notifications.",
         "Not saved: "},
        {AppLanguage::german, "de",
         "Die {} wurden nicht gespeichert: der Ordner ist nicht beschreibbar ({}). Sie bleiben bis zum Beenden in "
         "der Anwendung; erneut speichern über die Benachrichtigungen.",
         "Nicht gespeichert: "},
    };
    // One path serves three purposes: its parent is the folder made immutable, its text appears in
    // the refusal sentence, and its contents are searched for tags.
    const auto file = QSettingsPreferencesStore::defaultFile();
    for (std::size_t round = 0; round < languages.size(); ++round) {
        const auto& language = languages[round];
        SCOPED_TRACE(language.code);
        // What each screen saves in this round.
        const auto tagOf = [&](const SavingScreen& screen) {
            // The number is the screen's position in the table, so `screen` must be a reference to
            // an element of it and not a copy. The third entry in the English round gives
            // "unsaved-en-2".
            return std::string("unsaved-") + language.code + "-" + std::to_string(&screen - savingScreens().data());
        };
        Window w(language.language);
        // The folder has to exist before the flag can be put on it, and the window above has to be
        // built before saves start to fail.
        std::filesystem::create_directories(file.parent_path());
        test::ImmutableFolder immutable(file.parent_path());
        // Without the flag the saves would go through and there would be no refusal to check, so
        // the whole test is skipped.
        if (!immutable.applied()) GTEST_SKIP() << "the file system has no immutable flag";

        for (const auto& screen : savingScreens()) {
            SCOPED_TRACE(screen.name);
            const auto tag = tagOf(screen);
            screen.save(w, tag);
            // Stops before the message is read from a screen that may not have opened.
            if (HasFatalFailure()) return;
            EXPECT_EQ(screen.said(w).toStdString(), filled(language.refusal, {screen.data[round], file.string()}));
            EXPECT_TRUE(screen.kept(w, tag));
            if (screen.saveButton) {
                // Saving the same item again must give the same sentence and leave the count as it
                // was; a higher count would mean that the retry added a duplicate.
                const auto held = screen.count(w);
                QTest::mouseClick(w.find<QAbstractButton>(screen.saveButton), Qt::LeftButton);
                settle();
                EXPECT_EQ(screen.count(w), held);
                EXPECT_EQ(screen.said(w).toStdString(), filled(language.refusal, {screen.data[round], file.string()}));
            }
            const auto picture = "app-not-saved-" + std::string(language.code) + "-" + screen.name;
            window_test::saveSettledScreenshot(w.window, picture);
            // A message box is a window of its own, so the picture of the main window does not
            // include it.
            for (auto* box : w.window.findChildren<QMessageBox*>()) {
                if (box->isVisible()) window_test::saveScreenshot(*box, picture + "-message");
            }
            screen.close(w);
            // Read after closing, so this also covers anything that leaving the screen might
            // write.
            EXPECT_EQ(test::readFileText(file).find(tag), std::string::npos);
        }

        QTest::mouseClick(w.find<QAbstractButton>("titleBarBell"), Qt::LeftButton);
        settle();
        auto* list = w.window.findChild<NotificationDropDownView*>();
        ASSERT_NE(list, nullptr);
        const auto rows = list->rows();
        // A single row is expected to speak for all refused saves, so the first one with the
        // language's prefix is taken and must name every screen's data.
        const auto bell = std::find_if(rows.begin(), rows.end(), [&](NotificationRow* row) {
            return row->messageText().startsWith(QString::fromStdString(language.bell));
        });
        ASSERT_NE(bell, rows.end());
        for (const auto& screen : savingScreens()) {
            EXPECT_TRUE((*bell)->messageText().contains(QString::fromStdString(screen.data[round]))) << screen.name;
        }
        window_test::saveSettledScreenshot(w.window, std::string("app-not-saved-bell-") + language.code);

        // The flag has to go before the click, or the write the click starts would be refused
        // again.
        immutable.lift();
        QTest::mouseClick(*bell, Qt::LeftButton);
        settle();
        // The state must report neither failed saves nor pending changes, and the file read below
        // must confirm it.
        EXPECT_TRUE(w.state.storeSaveFailures().empty());
        EXPECT_TRUE(w.state.unsavedChanges().empty());
        const auto written = test::readFileText(file);
        for (const auto& screen : savingScreens()) {
            if (screen.tagInFile) EXPECT_NE(written.find(tagOf(screen)), std::string::npos) << screen.name;
        }
    }
}

}  // namespace unsaved_changes_test
}  // namespace kestrix::app
