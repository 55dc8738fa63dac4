/*
 * Drives the application's main window against a test SSH server and checks what the user is told
 * when input, a connection or a save is refused. A `Screen` sets up the application, server and
 * window for one test, which then clicks and types by object name and reads labels back. The shown
 * text is compared together with the application state, so a form that complains but still saves
 * fails as well. Work that finishes on the event loop is awaited with `runUntil` or `settle`
 * before it is checked.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>

#include "app/AppWindowTestSupport.hpp"
#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Paths.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "support/FileDialogAnswer.hpp"
#include "support/TestEnvironment.hpp"
#include "state/AppState.hpp"
#include "peers/PeerProcess.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ui/alerts/AlertRulesControls.hpp"
#include "ui/forwarding/PortForwardRuleRow.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/NotificationDropDownView.hpp"
#include "ui/shell/TabBarView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/widgets/KestrixFieldMark.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix::app {
namespace form_refusals_test {

using window_test::endSessions;
using window_test::localOptions;
using window_test::runUntil;
using window_test::settle;

// The application's window beside a test server that takes the peer's key.
struct Screen {
    Screen() : state(app.state()), window(state) {
        window.setShellView(new AppShellView(state, standardShellParts()));
        window.resize(1180, 760);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The body of a destructor runs before the members go, so the sessions end while the window,
    // the application and the server still exist. This also holds when a failed ASSERT leaves the
    // test early.
    ~Screen() { endSessions(state); }

    // A null result is also used as an answer: the tests wait for it to learn that the sheet has
    // closed.
    template <typename W = QWidget>
    W* find(const char* name) const {
        return window_test::visibleChild<W>(window, name);
    }
    // An ASSERT leaves only the function it stands in. A failed click or typing is recorded here,
    // but the calling test goes on with its next line.
    void click(const char* name) { ASSERT_TRUE(window_test::clickVisible(window, name)) << name; }
    void type(const char* name, const std::string& text) { ASSERT_TRUE(window_test::typeVisible(window, name, text)) << name; }
    bool marked(const char* name) const { return isFieldMarkedInvalid(find<QLineEdit>(name)); }
    // A label that is not found reads as empty text, so a comparison with the expected sentence
    // fails in the ordinary way and no null pointer is followed.
    QString text(const char* name) const {
        const auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    void shoot(const std::string& name) { window_test::saveSettledScreenshot(window, name); }

    // Members are built in this order and destroyed in reverse. The Qt application comes before
    // any widget, `app` before the `state` reference taken from it, and the window last, so that
    // it goes before the state it shows.
    window_test::TestApplication qt;
    test::SSHDPeer peer;
    Application app{localOptions()};
    AppState& state;
    MainWindow window;
};

// The sentences are compared whole with what the form shows, so a change of wording in the
// application has to be made here as well.
struct Language {
    AppLanguage language;
    const char* code;
    QString badPort;
    QString badJumpHost;
};

// Built on the first call and kept for the run. English stands last, so a test that walks the list
// is left in English after its loop.
const std::vector<Language>& languages() {
    static const std::vector<Language> all{
        {AppLanguage::romanian, "ro", QString::fromUtf8("Portul SSH trebuie să fie între 1 și 65535."),
         QString::fromUtf8("Jump host invalid: folosește user@host sau user@host:port, cu portul între 1 și 65535.")},
        {AppLanguage::english, "en", "The SSH port must be between 1 and 65535.",
         "Invalid jump host: use user@host or user@host:port, with the port between 1 and 65535."},
    };
    return all;
}

// Quick connect with a port or a jump host that names no port: refused where the user looks, with the field
// marked, no tab and no saved host; the same form with the right port then saves the host on that port.
TEST(FormRefusals, QuickConnectRefusesAPortThatIsNoPortAndSavesNothing) {
    Screen screen;
    auto& state = screen.state;
    for (const auto& language : languages()) {
        SCOPED_TRACE(language.code);
        state.setAppLanguage(language.language);
        state.navigate(AppRoute::home);
        settle();
        // Counted again in each round, so the comparison is with the tabs open just before these
        // refusals and does not depend on how many there were at the start.
        const auto tabs = state.tabs().size();
        screen.type("quickConnect.ssh.host", screen.peer.host());
        screen.type("quickConnect.ssh.user", screen.peer.username());
        screen.click("quickConnect.auth.key");
        screen.type("quickConnect.ssh.keyPath", screen.peer.clientPrivateKeyPath().string());
        // One value has no digits and the other has twenty, more than a 64-bit integer holds (its
        // largest unsigned value is 18446744073709551615). Both a failed and an overflowing
        // conversion must end in the same message about the range.
        for (const auto* port : {"abc", "99999999999999999999"}) {
            screen.type("quickConnect.ssh.port", port);
            screen.click("quickConnect.ssh.connect");
            EXPECT_EQ(screen.text("quickConnect.testMessage"), language.badPort) << port;
            EXPECT_TRUE(screen.marked("quickConnect.ssh.port")) << port;
            EXPECT_EQ(state.tabs().size(), tabs) << port;
            EXPECT_TRUE(state.hosts().empty()) << port;
        }
        screen.shoot(std::string("app-quick-connect-port-refused-") + language.code);

        // The port is put right first, which leaves the jump host as the one wrong field. The
        // check further down that the port has lost its mark depends on this.
        screen.type("quickConnect.ssh.port", std::to_string(screen.peer.port()));
        // In the second round the advanced part may still be open from the first, and another
        // click on its toggle could fold the field away.
        if (!screen.find("quickConnect.ssh.jumpHost")) screen.click("quickConnect.advancedToggle");
        // The user and the address are well formed and just the part after the colon is no number,
        // so the refusal has to come from reading the port.
        screen.type("quickConnect.ssh.jumpHost", "tcjump@127.0.0.44:abc");
        screen.click("quickConnect.ssh.connect");
        EXPECT_EQ(screen.text("quickConnect.testMessage"), language.badJumpHost);
        EXPECT_TRUE(screen.marked("quickConnect.ssh.jumpHost"));
        EXPECT_FALSE(screen.marked("quickConnect.ssh.port"));
        EXPECT_TRUE(state.hosts().empty());
        screen.shoot(std::string("app-quick-connect-jump-host-refused-") + language.code);
        // Left in place, the bad jump host would also spoil the next round's port checks and the
        // connection after the loop, which expects a host without a jump.
        screen.type("quickConnect.ssh.jumpHost", "");
    }

    // The form still holds the server's address, user, key path and port from the last round.
    // Nothing is awaited after the click, so the host has to be in the list by the time the click
    // returns.
    screen.click("quickConnect.ssh.connect");
    ASSERT_EQ(state.hosts().size(), 1u);
    EXPECT_EQ(state.hosts().front().port, screen.peer.port());
    EXPECT_EQ(state.hosts().front().proxyJump, std::nullopt);
}

// "Consolă Nouă", the host editor and the RDP form: a port that is no port is refused beside the button with
// its field marked, and a hostname with blanks is refused before it is saved.
TEST(FormRefusals, TheConnectionSheetAndTheHostEditorRefuseWhatCannotBeSaved) {
    Screen screen;
    auto& state = screen.state;
    const auto key = SSHAuthMethod::privateKey(screen.peer.clientPrivateKeyPath().string());
    // This host has two uses: the editor opens it further down, and it fixes the host count at
    // one, so a refused form that saved anything would show as a second entry.
    const auto saved = state.openSSHConsole(screen.peer.host(), screen.peer.port(), screen.peer.username(), key,
                                            std::string("lab"), true);
    for (const auto& language : languages()) {
        SCOPED_TRACE(language.code);
        state.setAppLanguage(language.language);
        settle();
        screen.click("sidebarNewConsole");
        ASSERT_TRUE(runUntil([&] { return screen.find("newConsoleModal") != nullptr; }));
        screen.type("sshHost", "127.0.0.42");
        screen.type("sshUser", "tcpass");
        screen.type("sshPassword", "pw");
        // The other fields hold acceptable values, so the message and the mark can be put down to
        // the port alone.
        screen.type("sshPort", "abc");
        screen.click("newConsolePrimary");
        EXPECT_EQ(screen.text("newConsoleSubmitError"), language.badPort);
        EXPECT_TRUE(screen.marked("sshPort"));
        screen.shoot(std::string("app-new-console-port-refused-") + language.code);
        // The port becomes valid before the host becomes invalid, so the mark expected on the host
        // field has a single cause.
        screen.type("sshPort", "22");
        screen.type("sshHost", "127.0.0.1; touch pwned");
        screen.click("newConsolePrimary");
        EXPECT_TRUE(screen.marked("sshHost"));
        EXPECT_FALSE(screen.text("newConsoleSubmitError").isEmpty());
        screen.shoot(std::string("app-new-console-host-refused-") + language.code);
        // The RDP form is another card of the same sheet with fields of its own, but it reports
        // through the same button and error label.
        screen.click("rdpCard");
        screen.type("rdpHost", "127.0.0.43");
        screen.type("rdpUser", "ana");
        screen.type("rdpPassword", "pw");
        screen.type("rdpPort", "99999999999999999999");
        screen.click("newConsolePrimary");
        EXPECT_TRUE(screen.marked("rdpPort"));
        EXPECT_FALSE(screen.text("newConsoleSubmitError").isEmpty());
        screen.click("newConsoleCancel");
        ASSERT_TRUE(runUntil([&] { return screen.find("newConsoleModal") == nullptr; }));
        // Three refused attempts, two for SSH and one for RDP, must have left the list with just
        // the host saved before the loop.
        ASSERT_EQ(state.hosts().size(), 1u);

        // Editing opens the same sheet under the same object names, so the checks for a new
        // connection can be repeated on a saved host.
        state.editHostInNewConsole(saved.id, std::nullopt);
        ASSERT_TRUE(runUntil([&] { return screen.find("newConsoleModal") != nullptr; }));
        screen.type("sshPort", "abc");
        screen.click("newConsolePrimary");
        EXPECT_EQ(screen.text("newConsoleSubmitError"), language.badPort);
        EXPECT_TRUE(screen.marked("sshPort"));
        EXPECT_TRUE(state.viewFlags().isNewConsoleOpen);
        screen.shoot(std::string("app-host-editor-port-refused-") + language.code);
        screen.click("newConsoleCancel");
        ASSERT_TRUE(runUntil([&] { return screen.find("newConsoleModal") == nullptr; }));
        // The size is asserted first because `front()` on an empty list is undefined. The port and
        // address are then compared with the server's, which shows that the typed `abc` did not
        // reach the saved host.
        ASSERT_EQ(state.hosts().size(), 1u);
        EXPECT_EQ(state.hosts().front().port, screen.peer.port());
        EXPECT_EQ(state.hosts().front().address, screen.peer.host());
    }
}

// Settings number fields in the window: a proxy port or a line height outside its range keeps the stored value
// and the row says so, in each language.
TEST(FormRefusals, SettingsNumbersOutsideTheirRangeAreKeptWithAWord) {
    Screen screen;
    auto& state = screen.state;
    // The line height text has a `%1` because the kept value is read from the field at run time:
    // with 1.20 in the field, the English note becomes "25341 is outside 1.00–2.20: 1.20 kept".
    // The kept proxy port is written out, as it is also compared with the stored preference.
    const struct {
        AppLanguage language;
        const char* code;
        QString port;
        QString lineHeight;
    } cases[] = {
        {AppLanguage::romanian, "ro", QString::fromUtf8("99999 e în afara intervalului 1–65535: se păstrează 3128"),
         QString::fromUtf8("25341 e în afara intervalului 1.00–2.20: se păstrează %1")},
        {AppLanguage::english, "en", QString::fromUtf8("99999 is outside 1–65535: 3128 kept"),
         QString::fromUtf8("25341 is outside 1.00–2.20: %1 kept")},
    };
    // Climbs from the field to the nearest ancestor that has a note label as a direct child. A
    // search through all descendants could pick up the note of another row once the climb reaches
    // a container of several rows. Without a field or a note the result is empty text.
    const auto noteOf = [&](const char* field) {
        QWidget* widget = screen.find<QLineEdit>(field);
        while (widget && !widget->findChild<QLabel*>("settings.row.note", Qt::FindDirectChildrenOnly)) widget = widget->parentWidget();
        return widget ? widget->findChild<QLabel*>("settings.row.note", Qt::FindDirectChildrenOnly)->text() : QString();
    };
    state.setNetworkProxyKind(NetworkProxyKind::socks5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        state.setAppLanguage(c.language);
        state.navigate(AppRoute::settings);
        settle();
        screen.click("settings.sidebar.general");
        // Read before typing, since the typed number replaces it in the field. It fills the
        // expected note and must be back in the field after the refusal.
        const auto lineHeight = screen.find<QLineEdit>("settings.terminalLineHeight")->text();
        screen.type("settings.terminalLineHeight", "25341");
        QTest::keyClick(screen.find<QLineEdit>("settings.terminalLineHeight"), Qt::Key_Return);
        settle();
        EXPECT_EQ(noteOf("settings.terminalLineHeight"), c.lineHeight.arg(lineHeight));
        EXPECT_EQ(screen.find<QLineEdit>("settings.terminalLineHeight")->text(), lineHeight);
        screen.shoot(std::string("app-settings-line-height-kept-") + c.code);
        screen.click("settings.sidebar.network");
        screen.type("settings.proxyPort", "99999");
        QTest::keyClick(screen.find<QLineEdit>("settings.proxyPort"), Qt::Key_Return);
        settle();
        EXPECT_EQ(noteOf("settings.proxyPort"), c.port);
        // The note alone could claim that the port was kept, so the stored value is checked too.
        // It must still be 3128 in the second round, after two refused entries.
        EXPECT_EQ(state.preferences().networkProxyPort, 3128);
        screen.shoot(std::string("app-settings-proxy-port-kept-") + c.code);
    }
}

// An ssh_config import through the settings page and its file dialog: each block whose port ssh refuses is
// counted as skipped on the summary line, and no host is saved on port 22 in its stead.
TEST(FormRefusals, AnImportedPortThatSSHRefusesSavesNoHost) {
    Screen screen;
    auto& state = screen.state;
    const auto home = paths::homeDirectory();
    ASSERT_TRUE(home.has_value());
    // The file holds seven blocks. `web`, `db` and `fresh` have usable ports; the other four each
    // break the port in another way: letters, zero, 65536 as the first number above the range, and
    // `22abc`, which a conversion that stops at the first letter would take for 22.
    const auto config = *home / ".ssh" / "config";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << "Host web\n  HostName 10.0.0.21\n  Port 2201\n  User ops\n"
                             "Host db\n  HostName 10.0.0.22\n  Port 2202\n  User ops\n"
                             "Host fresh\n  HostName 10.0.0.23\n  Port 2203\n  User ops\n"
                             "Host letters\n  HostName 10.0.0.24\n  Port abc\n  User ops\n"
                             "Host zero\n  HostName 10.0.0.25\n  Port 0\n  User ops\n"
                             "Host above\n  HostName 10.0.0.26\n  Port 65536\n  User ops\n"
                             "Host tail\n  HostName 10.0.0.27\n  Port 22abc\n  User ops\n";
    // `web` and `db` are saved beforehand with the name, address, port and user of their blocks,
    // so the import has hosts to update. Their ids are random, so it has to recognise them by
    // something the config file also contains.
    for (const auto& [name, address, port] : {std::tuple{"web", "10.0.0.21", 2201}, std::tuple{"db", "10.0.0.22", 2202}}) {
        Host host;
        host.id = UUID::random();
        host.name = name;
        host.address = address;
        host.port = port;
        host.user = "ops";
        state.upsertHosts({host});
    }
    // The order of the cases matters. The first import finds `fresh` new, so 1 new, 2 updated and
    // 4 skipped make up the seven blocks. After that `fresh` is known as well, and each later
    // import gives 0 new and 3 updated. Moving a language to another place means moving the counts
    // too.
    const struct {
        AppLanguage language;
        const char* code;
        QString summary;
    } cases[] = {
        {AppLanguage::english, "en", QString::fromUtf8("SSH config import: 1 new · 2 updated · 4 skipped")},
        {AppLanguage::german, "de", QString::fromUtf8("SSH-Config-Import: 0 neu · 3 aktualisiert · 4 übersprungen")},
        {AppLanguage::romanian, "ro", QString::fromUtf8("Import SSH config: 0 noi · 3 actualizate · 4 omise")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        state.setAppLanguage(c.language);
        state.navigate(AppRoute::settings);
        settle();
        screen.click("settings.sidebar.sshKeys");
        test::FileDialogAnswer answer;
        answer.pick = config;
        // Armed before the click that opens the dialog, so that an answer is already waiting when
        // the dialog appears.
        answer.arm();
        screen.click("settings.sshConfig.import");
        // Both conditions are needed: there is no active modal widget before the dialog opens
        // either, so without `shown` the wait could end too early.
        ASSERT_TRUE(runUntil([&] { return answer.shown && QApplication::activeModalWidget() == nullptr; }));
        settle();
        EXPECT_EQ(screen.text("settings.sshConfig.summary"), c.summary);
        // Names and ports are compared as a whole list in order, so a refused block saved on port
        // 22, a duplicate of a known host or a changed port would each fail the check.
        std::vector<std::pair<std::string, std::int64_t>> saved;
        for (const auto& host : state.hosts()) saved.emplace_back(host.name, host.port);
        const std::vector<std::pair<std::string, std::int64_t>> expected{{"web", 2201}, {"db", 2202}, {"fresh", 2203}};
        EXPECT_EQ(saved, expected);
        // Scrolls the nearest enclosing scroll area, with 160 pixels of vertical margin, so that
        // the summary line is in the screenshot. The checks above do not depend on it.
        if (auto* summary = screen.find("settings.sshConfig.summary")) {
            for (QWidget* above = summary->parentWidget(); above != nullptr; above = above->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
                    scroll->ensureWidgetVisible(summary, 0, 160);
                    break;
                }
            }
        }
        screen.shoot(std::string("app-import-refused-ports-") + c.code);
    }
}

// A 500-character host name: its tab, the terminal header, the tab overflow list and the host lists of the
// rule editors are cut to their room, and every other tab and button stays whole and in sight.
TEST(FormRefusals, ALongHostNameIsCutAndEveryControlStaysUsable) {
    Screen screen;
    auto& state = screen.state;
    const auto key = SSHAuthMethod::privateKey(screen.peer.clientPrivateKeyPath().string());
    // Four characters of prefix and 496 more make 500. The letter is a wide one in proportional
    // fonts, which makes the uncut name far wider than any room given to it.
    const std::string longName = "srv-" + std::string(496, 'w');
    // Nothing listens on this port, so the tab ends failed and offers Connect.
    state.openSSHConsole(screen.peer.host(), test::freeLocalPort(), screen.peer.username(), key, longName, true);
    state.openSSHConsole(screen.peer.host(), screen.peer.port(), screen.peer.username(), key, std::string("short"), true);
    ASSERT_EQ(state.hosts().size(), 2u);
    // The long-named host has to be the active tab, because the wait below asks for the active
    // session and the header checks read the header that belongs to it.
    state.openHost(state.hosts().front(), AppRoute::terminal, true);
    ASSERT_TRUE(runUntil([&] {
        const auto session = state.activeTerminalSessionModel();
        return session && session->connectionState().stateCase() == SSHConnectionState::Case::failed && !session->isBusy();
    }));
    settle();
    screen.shoot("app-long-host-name-terminal");

    auto* bar = screen.find("tabBar");
    ASSERT_NE(bar, nullptr);
    const auto chips = bar->findChildren<QWidget*>("tabBar.chip");
    ASSERT_GE(chips.size(), 3);
    for (auto* chip : chips) {
        // The chip's corner is translated into the bar's coordinates, so the two rectangles can be
        // compared however deep the chip is nested. A chip 200 wide at x 1000 would end at 1200
        // and fail in a bar 1180 wide.
        const QRect inBar(chip->mapTo(bar, QPoint(0, 0)), chip->size());
        EXPECT_LE(chip->width(), maximumDataTextWidth) << "a tab keeps to its room";
        EXPECT_TRUE(bar->rect().contains(inBar)) << "every tab stays in sight";
    }
    for (auto* name : screen.window.findChildren<QLabel*>("statusBar.item.name")) {
        EXPECT_LE(name->width(), maximumDataTextWidth) << "the status bar keeps room for the other items";
    }
    // A button narrower than its size hint would have to squeeze its title, so this catches a long
    // host name that takes its room from the buttons beside it.
    for (const char* name : {"sessionHeaderBar.connect", "sessionHeaderBar.ai"}) {
        auto* button = screen.find(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_GE(button->width(), button->sizeHint().width()) << name << " keeps its whole title";
    }
    EXPECT_GE(screen.find("sessionHeaderBar.user")->width(), screen.find("sessionHeaderBar.user")->sizeHint().width())
        << "a short user name is not cut for the host's";
    auto* header = screen.find("sessionHeaderBar");
    ASSERT_NE(header, nullptr);
    // Compares the right edge of the host label with the left edge of the Connect button, both in
    // the header's coordinates. A label at x 300 that is 240 wide ends at 540, so a button at 540
    // passes and one at 539 overlaps.
    EXPECT_LE(screen.find("sessionHeaderBar.host")->mapTo(header, QPoint(screen.find("sessionHeaderBar.host")->width(), 0)).x(),
              screen.find("sessionHeaderBar.connect")->mapTo(header, QPoint(0, 0)).x());

    const int screenWidth = screen.window.screen()->availableGeometry().width();
    // Measures a menu without opening it. Polishing comes first because the style can change the
    // font and the padding, and the size hint would otherwise be taken from the unstyled menu.
    const auto menuWidth = [](QMenu* menu) {
        menu->ensurePolished();
        return menu->sizeHint().width();
    };
    auto* tabs = qobject_cast<TabBarView*>(bar);
    ASSERT_NE(tabs, nullptr);
    // The bar owns the menu too; it goes before any rebuild of the bar.
    auto overflow = tabs->makeOverflowMenu();
    EXPECT_LT(menuWidth(overflow.get()), screenWidth);
    // The limit above depends on the screen of the machine that runs the test. This one ties the
    // menu to the width of a cut text plus a fixed allowance, so an uncut name fails on a very
    // wide screen too.
    EXPECT_LE(menuWidth(overflow.get()), maximumDataTextWidth + 120);
    overflow->popup(bar->mapToGlobal(QPoint(0, 36)));
    settle();
    window_test::saveScreenshot(*overflow, "app-long-host-name-tab-menu");
    overflow.reset();

    state.navigate(AppRoute::portForward);
    settle();
    screen.click("portForwardNewRule");
    ASSERT_TRUE(runUntil([&] { return screen.find("portForwardRuleEditor") != nullptr; }));
    window_test::saveScreenshot(*screen.find("portForwardRuleEditor"), "app-long-host-name-forward-editor");
    // The menu is still closed at this point, so it is looked up among all children of the window
    // and not through `find`, which looks for visible widgets.
    auto* hostMenu = screen.window.findChild<QMenu*>("forwardEditorHostMenu");
    ASSERT_NE(hostMenu, nullptr);
    // Each entry is the name over the address, each line cut on its own.
    EXPECT_LT(menuWidth(hostMenu), screenWidth);
    EXPECT_LE(menuWidth(hostMenu), 2 * maximumDataTextWidth);
    hostMenu->popup(screen.find("forwardEditorHostPicker")->mapToGlobal(QPoint(0, 30)));
    settle();
    window_test::saveScreenshot(*hostMenu, "app-long-host-name-forward-host-menu");
    // An open popup takes the mouse for itself, so the menu is hidden before the next button is
    // clicked.
    hostMenu->hide();
    screen.click("forwardEditorCancel");

    state.openAlertRuleEditor(std::nullopt, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return screen.find("alertRules.hostMenu") != nullptr; }));
    auto* alertHosts = qobject_cast<AlertMenuField*>(screen.find("alertRules.hostMenu"));
    ASSERT_NE(alertHosts, nullptr);
    EXPECT_LT(menuWidth(alertHosts->menu()), screenWidth);
    EXPECT_LE(menuWidth(alertHosts->menu()), maximumDataTextWidth + 120);
    alertHosts->menu()->popup(alertHosts->mapToGlobal(QPoint(0, alertHosts->height())));
    settle();
    window_test::saveScreenshot(*alertHosts->menu(), "app-long-host-name-alert-host-menu");
    alertHosts->menu()->hide();
    screen.shoot("app-long-host-name-alert-rule");
    state.closeAlertRulesEditor();

    state.setAppLanguage(AppLanguage::english);
    // The header is measured a second time because button titles differ in length between
    // languages, and a layout that leaves enough room for one may cut the other.
    state.openHost(state.hosts().front(), AppRoute::terminal, false);
    settle();
    for (const char* name : {"sessionHeaderBar.connect", "sessionHeaderBar.ai"}) {
        auto* button = screen.find(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
    }
    screen.shoot("app-long-host-name-terminal-en");
}

// A forward whose SSH server goes down: a client's connection fails and the card says so instead of staying
// active; once the server is back, the next connection gets through and the card is active again.
TEST(FormRefusals, AForwardWhoseServerIsDownSaysSoOnItsCardUntilItIsBack) {
    Screen screen;
    auto& state = screen.state;
    const auto key = SSHAuthMethod::privateKey(screen.peer.clientPrivateKeyPath().string());
    const auto host = state.openSSHConsole(screen.peer.host(), screen.peer.port(), screen.peer.username(), key,
                                           std::string("lab"), true);
    // The server's key is trusted from the terminal's bar, as the user would.
    ASSERT_TRUE(runUntil([&] { return screen.find("hostKeyTrustBar.action") != nullptr; }));
    // The forward is started after the server's key has been accepted here and the terminal has
    // connected, so an unanswered question about the key does not stand in its way.
    screen.click("hostKeyTrustBar.action");
    ASSERT_TRUE(runUntil([&] {
        const auto session = state.activeTerminalSessionModel();
        return session && session->connectionState().stateCase() == SSHConnectionState::Case::connected;
    }));
    // The forward leads to the server's own port: what arrives through it is the server's greeting.
    const auto localPort = test::freeLocalPort();
    const auto ruleID = state.savePortForwardRule(std::nullopt, host.id, "ssh", "127.0.0.1", localPort, "127.0.0.1",
                                                  screen.peer.port(), false, false);
    ASSERT_TRUE(ruleID);
    state.startPortForward(*ruleID);
    // Takes a new snapshot at each call, which lets the same lambda serve as the condition of a
    // wait and as a value to compare.
    const auto status = [&] { return state.portForwardRuntimeSnapshot(*ruleID).status; };
    ASSERT_TRUE(runUntil([&] { return status() == PortForwardStatus::active; }));
    state.navigate(AppRoute::portForward);
    settle();
    // Read on a thread of its own: the forward resolves each connection's request on this one, whose loop
    // keeps running meanwhile.
    const auto greeting = [&] {
        auto reply = std::async(std::launch::async, [localPort] {
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket client(io);
            client.connect({boost::asio::ip::make_address("127.0.0.1"), localPort});
            std::string text;
            boost::system::error_code error;
            boost::asio::read_until(client, boost::asio::dynamic_buffer(text), '\n', error);
            return text;
        });
        // Asks with a zero timeout, so the event loop turns between the questions. Calling `get()`
        // at once would block this thread while the client waits for a forward that needs the
        // loop, and neither would move on.
        EXPECT_TRUE(runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return reply.get();
    };
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // An SSH server opens with its version line, such as `SSH-2.0-` and a software name.
    EXPECT_EQ(greeting().rfind("SSH-2.0-", 0), 0u);

    screen.peer.stop();
    // The connection is made for its effect as well: the forward meets the dead server while
    // serving this client, and the failed status is awaited after that.
    EXPECT_EQ(greeting(), "") << "a client gets nothing while the server is down";
    ASSERT_TRUE(runUntil([&] { return status() == PortForwardStatus::failed; }, std::chrono::seconds(20)))
        << "the card stops saying active";
    settle();
    const auto failureText = [&] {
        const auto* box = screen.find<PortForwardWarningBox>("portForwardRule.failureMessage");
        return box ? box->text() : QString();
    };
    const auto failure = failureText();
    // Only this fragment is looked for, so the sentence around it may be in either language. The
    // same search is repeated after the switch to English.
    EXPECT_NE(failure.indexOf("Connection refused"), -1) << failure.toStdString();
    screen.shoot("app-port-forward-server-down-ro");
    state.setAppLanguage(AppLanguage::english);
    settle();
    EXPECT_NE(failureText().indexOf("Connection refused"), -1) << "the card still says why after a language switch";
    screen.shoot("app-port-forward-server-down-en");

    // The rule and the saved host still hold the old port, so the restarted server has to answer
    // on that same port for the next greeting to arrive.
    ASSERT_NO_THROW(screen.peer.restart());
    EXPECT_EQ(greeting().rfind("SSH-2.0-", 0), 0u);
    ASSERT_TRUE(runUntil([&] { return status() == PortForwardStatus::active; }));
    settle();
    EXPECT_EQ(screen.find("portForwardRule.failureMessage"), nullptr);
    screen.shoot("app-port-forward-server-back-en");
    // One more connection after the recovery shows that the forward keeps serving clients and that
    // its status does not fall back to failed.
    EXPECT_EQ(greeting().rfind("SSH-2.0-", 0), 0u);
    EXPECT_EQ(status(), PortForwardStatus::active) << "the forward stays back";
    state.setAppLanguage(AppLanguage::romanian);
    state.stopPortForward(*ruleID);
}

// The bell's row showing `message`, while the bell is open.
NotificationRow* notificationRow(const MainWindow& window, const QString& message) {
    auto* list = window.findChild<NotificationDropDownView*>();
    if (!list || !list->isVisible()) return nullptr;
    const auto rows = list->rows();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](NotificationRow* row) { return row->messageText() == message; });
    return found == rows.end() ? nullptr : *found;
}

// A host added from "Consolă Nouă" while the configuration folder takes no file: the sheet and the bell say it
// was not saved and why, the host stays in the list, and once the folder takes files again the bell's row
// writes it.
TEST(FormRefusals, AHostAddedWhileTheConfigurationFolderIsUnwritableIsToldAndWrittenLater) {
    Screen screen;
    auto& state = screen.state;
    const auto file = QSettingsPreferencesStore::defaultFile();
    // The folder must exist before it can be made immutable, and from then on no file can be
    // created in it. Swapping the two steps would leave nothing to put the flag on.
    std::filesystem::create_directories(file.parent_path());
    test::ImmutableFolder immutable(file.parent_path());
    if (!immutable.applied()) GTEST_SKIP() << "the file system has no immutable flag";

    screen.click("sidebarNewConsole");
    ASSERT_TRUE(runUntil([&] { return screen.find("newConsoleModal") != nullptr; }));
    screen.type("sshHost", screen.peer.host());
    screen.type("sshPort", std::to_string(screen.peer.port()));
    // The user name doubles as a marker: it is searched for in the host list and in the text of
    // the preferences file, which tells a host kept in memory from one written to disk.
    screen.type("sshUser", "unsaved-user");
    screen.type("sshPassword", "pw");
    screen.click("newConsolePrimary");
    settle();

    // No language is set in this test, so the expected sentences are Romanian, the language the
    // application starts in here. The reason and the file path are shared by the sheet and the
    // notification.
    const auto reasonAndFile = "folderul nu permite scrierea (" + file.string() + ")";
    const auto sheetText = QString::fromStdString(
        "Hostul nu a fost salvat: " + reasonAndFile +
        ". Rămâne în listă până la închiderea aplicației; salvează din nou din notificări după ce eliberezi folderul.");
    EXPECT_EQ(screen.text("newConsoleSubmitError"), sheetText);
    // The sheet stays open after the failed save, unlike after a successful one, so the message
    // remains in front of the user. The host is in the list all the same, while the file does not
    // contain it.
    EXPECT_TRUE(state.viewFlags().isNewConsoleOpen);
    const auto added = std::find_if(state.hosts().begin(), state.hosts().end(),
                                    [](const Host& host) { return host.user == "unsaved-user"; });
    ASSERT_NE(added, state.hosts().end());
    EXPECT_EQ(test::readFileText(file).find("unsaved-user"), std::string::npos);
    window_test::saveSettledScreenshot(screen.window, "app-host-not-saved-sheet-ro");

    screen.click("newConsoleCancel");
    ASSERT_TRUE(runUntil([&] { return screen.find("newConsoleModal") == nullptr; }));
    QTest::mouseClick(screen.find<QAbstractButton>("titleBarBell"), Qt::LeftButton);
    settle();
    const auto bellText = QString::fromStdString("Nu s-au salvat hosturile: " + reasonAndFile +
                                                 ". Modificările rămân în aplicație; apasă aici pentru a salva din nou.");
    // The bell was clicked just before, because a row is returned only while the list is visible.
    // The full text must match, including the reason and the path.
    auto* row = notificationRow(screen.window, bellText);
    ASSERT_NE(row, nullptr) << bellText.toStdString();
    window_test::saveSettledScreenshot(screen.window, "app-host-not-saved-notification-ro");

    // Still refused: the row stays.
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    EXPECT_EQ(test::readFileText(file).find("unsaved-user"), std::string::npos);
    EXPECT_FALSE(state.storeSaveFailures().empty());

    // From here on the folder takes files again, and nothing else is changed, so a save that now
    // succeeds is the retry started from the notification.
    immutable.lift();
    QTest::mouseClick(screen.find<QAbstractButton>("titleBarBell"), Qt::LeftButton);
    settle();
    // The row is looked up again after the bell has been clicked, as the list may have rebuilt its
    // rows since the first retry and the old pointer could be stale.
    row = notificationRow(screen.window, bellText);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    // The marker is now in the file and the list of failed saves is empty, so the retry wrote the
    // host and also cleared the failure that the notification stood for.
    EXPECT_NE(test::readFileText(file).find("unsaved-user"), std::string::npos);
    EXPECT_TRUE(state.storeSaveFailures().empty());
    QTest::mouseClick(screen.find<QAbstractButton>("titleBarBell"), Qt::LeftButton);
    settle();
    EXPECT_EQ(notificationRow(screen.window, bellText), nullptr);
}

}  // namespace form_refusals_test
}  // namespace kestrix::app
