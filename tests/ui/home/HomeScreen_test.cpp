/*
 * Drives the real home screen with simulated keys and clicks, then checks the form, the saved
 * hosts, the route and the sessions that result. Each test builds a HomeFixture, whose helpers
 * find widgets by object name and let pending events settle before the test looks at them. The
 * credential store is shared between the fixture and the application state, so a test can save a
 * preference before typing and read back what a login stored. Tests that reach a server start an
 * SSH peer and wait with runUntil, because those results arrive later through the event loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "peers/PeerProcess.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ui/home/HomeScreen.hpp"
#include "ui/home/QuickConnect.hpp"
#include "ui/home/QuickConnectState.hpp"
#include "ui/home/RecentHosts.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixFieldMark.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Status = HomeScreenState::TestStatus;

// The "SHA256:…" field of `ssh-keygen -lf`.
std::string keygenFingerprint(const std::filesystem::path& file) {
    // Asks the ssh-keygen tool, so the expected fingerprint is computed independently of the
    // application. Its line starts with the key size and then the fingerprint, so the second word
    // is the one returned. If the tool fails, the expectation is reported and the result may be
    // empty.
    std::string output;
    EXPECT_EQ(test::runToolWithEnvironment("/usr/bin/ssh-keygen", {"-lf", file.string()}, {}, output), 0) << output;
    std::istringstream words(output);
    std::string bits, fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

// The user stays what shellHost gives; tests that match on another user set it afterwards.
Host catalogueHost(const std::string& name, const std::string& address, std::int64_t port,
                   Host::Kind kind = Host::Kind::ssh) {
    auto host = test::shellHost(name, kind);
    host.address = address;
    host.port = port;
    return host;
}

// The home screen over a state with saved hosts, a network runtime and credentials, in a 760×900 window.
struct HomeFixture {
    // The lambda hands the fixture's own credential store to the application state. It can do so
    // because credentials is declared before fixture and so is already built when the state is set
    // up; members are initialized in declaration order, not in the order of this list.
    explicit HomeFixture(const std::vector<Host>& hosts = {})
        : fixture(hosts, [this](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials; }) {
        // With animations off, a colour or size read right after an event is the final one and not
        // a step on the way.
        KestrixTheme::setAnimationsEnabled(false);
        screen = std::make_unique<HomeScreen>(*fixture.state);
        screen->resize(760, 900);
        screen->show();
        // Layout and visibility are only dependable after the pending events ran, so each helper
        // that changes something ends with the same call.
        test::ShellBarsState::settle();
    }
    // The screen was built on the state inside fixture and has to be gone before that state is.
    ~HomeFixture() { screen.reset(); }

    // Reports a missing name but still returns the null pointer. Callers use the result at once,
    // so a misspelt or renamed object name shows as this failure followed by a crash.
    template <typename W = QWidget>
    W* find(const char* name) const {
        auto* widget = screen->findChild<W*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QuickConnectForm& form() const { return *screen->quickConnectForm(); }
    // Replaces the whole content, so a test can call it again on the same field. The text goes in
    // as key events, not through setText, which makes the form treat it as typed by the user; the
    // autofill depends on that difference.
    void type(const char* name, const std::string& text) {
        auto* field = find<QLineEdit>(name);
        field->selectAll();
        field->del();
        QTest::keyClicks(field, QString::fromStdString(text));
        test::ShellBarsState::settle();
    }
    void click(const char* name) {
        QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
        test::ShellBarsState::settle();
    }
    // Waits until the test has left the testing state, whether it succeeded or failed. The caller
    // has to check the outcome itself.
    bool waitForSSHTest() {
        return test::ShellBarsState::runUntil([&] { return form().values().sshTestStatus != Status::testing; });
    }

    // The order of these members matters. The folder and the secrets are needed to build the
    // credentials, the credentials to build the application state, and the state to build the
    // screen. Destruction runs the other way round.
    test::TemporaryDirectory folder{"ui-home"};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    test::ShellBarsState fixture;
    std::unique_ptr<HomeScreen> screen;
};

// The distance from the bottom of `above` to the top of `below`, both mapped into the quick-connect form.
int gapBetween(HomeFixture& home, const char* above, const char* below) {
    // The form is the common coordinate system because the two widgets may sit in different rows
    // with different parents. A negative result would mean that they overlap or are in the other
    // order.
    auto& form = home.form();
    const auto* upper = home.find(above);
    const auto* lower = home.find(below);
    return lower->mapTo(&form, QPoint(0, 0)).y() - upper->mapTo(&form, QPoint(0, upper->height())).y();
}

// Visible parts of the SSH form follow each other at the form's spacing (7) plus the next row's top margin,
// with no room left where a hidden part was, and the last one (the Connect button unless named) closes the form.
void expectPackedForm(HomeFixture& home, const std::vector<std::tuple<const char*, const char*, int>>& gaps,
                      const char* last = "quickConnect.ssh.connect") {
    // With the spacing of 7, an expected gap of 11 means a top margin of 4 and a gap of 9 means a
    // margin of 2. A hidden row that still took space would make the gap larger by its height or
    // by one more spacing.
    for (const auto& [above, below, gap] : gaps) EXPECT_EQ(gapBetween(home, above, below), gap) << above << " → " << below;
    const auto* closing = home.find(last);
    // The bottom edge of the last part has to equal the height of the form, so leftover space at
    // the end is found too.
    EXPECT_EQ(closing->mapTo(&home.form(), QPoint(0, closing->height())).y(), home.form().height());
}

TEST(HomeScreen, AnEmptyCatalogueShowsTheNoticeThatOpensTheNewConsoleForm) {
    HomeFixture home;
    auto* recent = home.screen->recentHostsList();
    EXPECT_TRUE(recent->showsEmptyNotice());
    EXPECT_TRUE(recent->cards().empty());
    test::saveScreenshot(*home.screen, "home-empty");
    home.click("recentHosts.addFirst");
    EXPECT_TRUE(home.fixture.state->viewFlags().isNewConsoleOpen);
}

TEST(HomeScreen, RecentCardsFollowTheCatalogueAndTheirLiveStatus) {
    std::vector<Host> hosts;
    // Five hosts go in so that the limit of three cards can be seen. The one made an RDP host and
    // the one given a warning are among the first three, because cards for the others would not be
    // shown.
    for (const char* name : {"web-1", "db-1", "desk", "cache", "edge"}) hosts.push_back(catalogueHost(name, "127.0.0.1", 1));
    hosts[2].kind = Host::Kind::rdp;
    hosts[1].health = Host::Health::warn;
    hosts[1].alertText = "Disk 91%";
    HomeFixture home(hosts);
    auto* recent = home.screen->recentHostsList();
    const auto cards = recent->cards();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_FALSE(recent->showsEmptyNotice());
    EXPECT_EQ(cards[0]->host().name, "web-1");
    EXPECT_EQ(cards[2]->icon(), "🖥");
    EXPECT_EQ(cards[0]->icon(), "🔐");
    EXPECT_EQ(cards[1]->statusText(), "Disk 91%");
    EXPECT_EQ(cards[1]->statusColour(), KestrixTheme::amber);
    // No RDP status was reported for this host yet, and a missing one reads as disconnected.
    EXPECT_EQ(cards[2]->statusText(), "● Disconnected");

    // A live state reaches the card that is already shown.
    home.fixture.reportRDP(hosts[2], RDPConnectionStatus::reconnecting);
    test::ShellBarsState::settle();
    // Compares pointers: the card has to be updated in place. The rest of the test goes on using
    // the widgets collected at the start, which rebuilt cards would leave dangling.
    EXPECT_EQ(recent->cards()[2], cards[2]);
    EXPECT_EQ(cards[2]->statusText(), "● Connecting");
    EXPECT_EQ(cards[2]->statusColour(), KestrixTheme::amber);
    test::saveScreenshot(*home.screen, "home-recent-hosts");

    // Pressing a card opens its host in its console route with a log entry.
    const auto openedLogs = [&] {
        const auto& logs = home.fixture.state->logs();
        return std::count_if(logs.begin(), logs.end(), [](const LogRow& row) { return row.message == "Opened terminal host"; });
    };
    // Counted before the press and compared afterwards, so entries logged earlier do not matter
    // and a press handled twice would fail.
    const auto before = openedLogs();
    QTest::mouseClick(cards[0], Qt::LeftButton);
    test::ShellBarsState::settle();
    EXPECT_EQ(home.fixture.state->route(), AppRoute::terminal);
    EXPECT_EQ(home.fixture.state->selectedHostID(), hosts[0].id);
    EXPECT_EQ(openedLogs(), before + 1);
}

TEST(HomeScreen, TheCardClosesToTheReopenBarAndQuickActionsOpenTheirScreens) {
    HomeFixture home;
    // Typed before the card is closed, to show that closing hides the form and does not reset it.
    home.type("quickConnect.ssh.host", "kept.example");
    home.click("homeScreen.closeCard");
    EXPECT_FALSE(home.screen->isConnectCardVisible());
    EXPECT_TRUE(home.find("homeScreen.hiddenFormBar")->isVisible());
    EXPECT_FALSE(home.find("homeScreen.connectCard")->isVisible());
    home.click("homeScreen.reopenCard");
    EXPECT_TRUE(home.find("homeScreen.connectCard")->isVisible());
    EXPECT_EQ(home.form().values().sshHost, "kept.example");

    // The palette opens over the current screen, so the route has to stay home. The actions in the
    // table below do change it.
    home.click("homeScreen.action.palette");
    EXPECT_TRUE(home.fixture.state->viewFlags().isCommandPaletteOpen);
    EXPECT_EQ(home.fixture.state->route(), AppRoute::home);
    const std::vector<std::pair<const char*, AppRoute>> routes{{"homeScreen.action.multiExec", AppRoute::multiExec},
                                                               {"homeScreen.action.split", AppRoute::split},
                                                               {"homeScreen.action.recordings", AppRoute::recordings}};
    for (const auto& [name, route] : routes) {
        home.click(name);
        EXPECT_EQ(home.fixture.state->route(), route) << name;
    }
}

// Goes through the states between an empty form and a full match in the order a user types them,
// and then loses the match again by a changed port.
TEST(QuickConnectForm, ASavedHostMatchesOnlyWithItsAddressPortAndUser) {
    auto saved = catalogueHost("beta-key", "127.0.0.1", 23122);
    saved.user = "t1key";
    HomeFixture home({saved});
    // Only the kind and the key path are remembered for this host; no secret is stored. The
    // preference is saved under the SSH form of the saved host.
    home.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, std::string("~/.ssh/beta"), *sshHost(saved));
    auto* card = home.find("quickConnect.remembered");
    auto* user = home.find<QLineEdit>("quickConnect.ssh.user");
    EXPECT_FALSE(card->isVisible());

    // The address alone fills nothing in: the user name the user goes on to type is the one kept.
    home.type("quickConnect.ssh.host", "127.0.0.1");
    EXPECT_EQ(user->text(), "");
    EXPECT_EQ(home.find<QLineEdit>("quickConnect.ssh.port")->text(), "22");
    EXPECT_FALSE(card->isVisible());
    user->setFocus();
    // Typed without clearing the field first, unlike type(). A user name filled in by the form
    // would stay in front of these letters and show up in the result.
    QTest::keyClicks(user, "t1pw");
    test::ShellBarsState::settle();
    EXPECT_EQ(user->text(), "t1pw");
    EXPECT_EQ(home.form().values().sshUser, "t1pw");

    // The saved port with another user is still another account.
    home.type("quickConnect.ssh.port", "23122");
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(home.form().values().sshAuthType, HomeScreenState::AuthType::password);

    // Address, port and user together name the saved host: the card shows it and its remembered key, which
    // the form takes once the user name is left for something other than the credentials.
    home.type("quickConnect.ssh.user", "t1key");
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(home.find<QLabel>("quickConnect.remembered.host")->text(), "beta-key · t1key@127.0.0.1:23122");
    // The focus is still in the user name, and that is why the remembered key is not taken yet.
    // Switching at this moment would replace the password field just when the user may be about to
    // move into it.
    ASSERT_TRUE(user->hasFocus());
    EXPECT_EQ(home.form().values().sshAuthType, HomeScreenState::AuthType::password);
    // A fresh form is on SSH already, so this press changes no type. It only takes the focus to
    // something that is not a credential field, and that lets the held-back key through.
    home.click("quickConnect.type.ssh");
    EXPECT_EQ(home.form().values().sshAuthType, HomeScreenState::AuthType::key);
    EXPECT_EQ(home.find<QLineEdit>("quickConnect.ssh.keyPath")->text(), "~/.ssh/beta");
    EXPECT_FALSE(home.find("quickConnect.ssh.password")->isVisible());
    // The password row is hidden now, so this checks that the key chip follows the user row
    // without a hole. The card comes after the Connect button and closes the form as long as there
    // is a match.
    expectPackedForm(home,
                     {{"quickConnect.ssh.user", "quickConnect.auth.key", 11},
                      {"quickConnect.ssh.passphrase", "quickConnect.advancedToggle", 9},
                      {"quickConnect.advancedToggle", "quickConnect.ssh.testRow", 7},
                      {"quickConnect.ssh.connect", "quickConnect.remembered", 7}},
                     "quickConnect.remembered");
    test::saveScreenshot(home.form(), "home-quick-connect-matched");

    // Another port loses the match, and Connect opens a host on the typed port, not the saved one's.
    home.type("quickConnect.ssh.port", "23130");
    EXPECT_FALSE(card->isVisible());
    // With the card gone, the Connect button has to close the form again. The key stays selected,
    // because losing a match does not undo what was filled in.
    expectPackedForm(home, {{"quickConnect.ssh.user", "quickConnect.auth.key", 11}});
    test::saveScreenshot(home.form(), "home-quick-connect-other-port");
    home.click("quickConnect.ssh.connect");
    // Two hosts: the saved one and the new one at the end of the list. Had the connect reused the
    // saved host, the count would still be one.
    ASSERT_EQ(home.fixture.state->hosts().size(), 2u);
    const auto& opened = home.fixture.state->hosts().back();
    EXPECT_EQ(opened.address, "127.0.0.1");
    EXPECT_EQ(opened.port, 23130);
    EXPECT_EQ(opened.user, "t1key");
    EXPECT_EQ(home.fixture.state->hosts().front().port, 23122);
    EXPECT_EQ(home.fixture.state->selectedHostID(), opened.id);
}

// Gives a readable word when nothing has the focus, so a failed comparison prints where the focus
// went instead of crashing.
std::string focusName() {
    auto* focused = QApplication::focusWidget();
    return focused ? focused->objectName().toStdString() : std::string("nothing");
}

// Sends the key to whichever widget has the focus, as the window system would. Some widget has to
// have it, so tests set the focus before the first call.
void pressTab() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    test::ShellBarsState::settle();
}

// Tab from the user name goes to the credential field the form shows, and what is typed next lands there
// whole; Tab changes no setting, also when the typed address, port and user name a saved host with a key.
TEST(QuickConnectForm, TabFromTheUserNameGoesToTheCredentialShownAndChangesNothing) {
    auto saved = catalogueHost("beta-key", "127.0.0.1", 23122);
    saved.user = "t1key";
    const struct {
        const char* name;
        const char* host;
        bool keyChosen;
        const char* credential;
        HomeScreenState::AuthType method;
    } cases[] = {
        {"password", "10.0.0.9", false, "quickConnect.ssh.password", HomeScreenState::AuthType::password},
        {"password-saved-key-host", "127.0.0.1", false, "quickConnect.ssh.password", HomeScreenState::AuthType::password},
        {"key", "10.0.0.9", true, "quickConnect.ssh.keyPath", HomeScreenState::AuthType::key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeFixture home({saved});
        home.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, std::string("~/.ssh/beta"), *sshHost(saved));
        // Qt reports a focus widget only for the active window, and the names checked below depend
        // on it.
        home.screen->activateWindow();
        if (c.keyChosen) home.click("quickConnect.auth.key");
        auto* field = home.find<QLineEdit>(c.credential);
        auto* address = home.find<QLineEdit>("quickConnect.ssh.host");
        address->setFocus();
        test::ShellBarsState::settle();
        ASSERT_EQ(focusName(), "quickConnect.ssh.host");
        // Keys go to the focused widget and not to a field found by name, so a Tab that lands in
        // the wrong place also sends the text to the wrong place.
        QTest::keyClicks(QApplication::focusWidget(), c.host);
        pressTab();
        ASSERT_EQ(focusName(), "quickConnect.ssh.port");
        // Tabbing into a line edit selects its content, so these digits replace the 22 that is
        // there. Appended to it they would read 2223122, which is no port, and the saved host in
        // the second row would not match.
        QTest::keyClicks(QApplication::focusWidget(), "23122");
        pressTab();
        ASSERT_EQ(focusName(), "quickConnect.ssh.user");
        QTest::keyClicks(QApplication::focusWidget(), "t1key");
        test::ShellBarsState::settle();
        EXPECT_EQ(home.find("quickConnect.remembered")->isVisible(), std::string(c.host) == "127.0.0.1");

        pressTab();
        EXPECT_EQ(focusName(), c.credential);
        EXPECT_EQ(home.form().values().sshAuthType, c.method);
        // Also typed into the key path in the third row: what matters is that the text arrives
        // whole, not that it names a file.
        QTest::keyClicks(QApplication::focusWidget(), "s3cret");
        test::ShellBarsState::settle();
        // An exact comparison: in the key row the field starts with the default path, which has to
        // be replaced completely.
        EXPECT_EQ(field->text(), "s3cret");
        EXPECT_TRUE(field->isVisible());
        EXPECT_EQ(home.form().values().sshAuthType, c.method);
        test::saveScreenshot(home.form(), std::string("home-quick-connect-tab-") + c.name);

        // On past the credentials, the method chips, and still nothing changes.
        for (int step = 0; step < 8 && focusName().rfind("quickConnect.auth.", 0) != 0; ++step) pressTab();
        EXPECT_EQ(focusName().rfind("quickConnect.auth.", 0), 0u) << focusName();
        EXPECT_EQ(home.form().values().sshAuthType, c.method);
        EXPECT_EQ(field->text(), "s3cret");
    }
}

TEST(QuickConnectForm, AutofillLeavesWhatTheUserTypedOrChose) {
    auto saved = catalogueHost("beta-key", "127.0.0.1", 23122);
    saved.user = "t1key";
    HomeFixture home({saved});
    home.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, std::string("~/.ssh/beta"), *sshHost(saved));

    // A key path typed before the match stays; the remembered kind still applies.
    home.click("quickConnect.auth.key");
    home.type("quickConnect.ssh.keyPath", "~/.ssh/mine");
    home.click("quickConnect.auth.password");
    home.type("quickConnect.ssh.host", "127.0.0.1");
    home.type("quickConnect.ssh.port", "23122");
    const auto top = [&](const char* name) { return home.find(name)->mapTo(&home.form(), QPoint()).y(); };
    // Taken while the address and port are typed but the user name is not, just before the match
    // brings up the card.
    const auto passwordTop = top("quickConnect.ssh.password");
    const auto connectTop = top("quickConnect.ssh.connect");
    home.type("quickConnect.ssh.user", "t1key");
    EXPECT_TRUE(home.find("quickConnect.remembered")->isVisible());
    // The card that came with the match moved nothing the user may be about to click.
    EXPECT_EQ(top("quickConnect.ssh.password"), passwordTop);
    EXPECT_EQ(top("quickConnect.ssh.connect"), connectTop);
    test::saveScreenshot(home.form(), "home-quick-connect-matched-password");
    EXPECT_EQ(home.form().values().sshAuthType, HomeScreenState::AuthType::password) << "the chip the user picked stays";
    EXPECT_EQ(home.form().values().sshKeyPath, "~/.ssh/mine");
    EXPECT_TRUE(home.find("quickConnect.ssh.password")->isVisible());
}

TEST(QuickConnectForm, TheAgentChipFollowsTheAgentSetting) {
    HomeFixture home;
    // Switched on first, because the chip does not take a press while agent use is off.
    home.fixture.state->setSSHAgentEnabled(true);
    test::ShellBarsState::settle();
    home.click("quickConnect.auth.agent");
    EXPECT_EQ(home.form().values().sshAuthType, HomeScreenState::AuthType::agent);
    EXPECT_TRUE(home.find("quickConnect.agentHint")->isVisible());
    // The setting changes while the agent is the selected method. The form has to react to the
    // state without any input in the form itself, and it goes back to the password.
    home.fixture.state->setSSHAgentEnabled(false);
    test::ShellBarsState::settle();
    auto* chip = home.find<AuthKindChip>("quickConnect.auth.agent");
    EXPECT_EQ(home.form().values().sshAuthType, HomeScreenState::AuthType::password);
    EXPECT_FALSE(chip->isEnabled());
    EXPECT_EQ(chip->textColour(), KestrixTheme::textFaint);
    EXPECT_DOUBLE_EQ(chip->opacity(), 0.55);
    EXPECT_TRUE(home.find("quickConnect.ssh.password")->isVisible());
}

TEST(QuickConnectForm, ARefusedConnectShowsItsOwnReasonMarksItsFieldAndOpensNothing) {
    HomeFixture home;
    // Remembered so that the end of the test can show that none of the refused connects opened a
    // tab.
    const auto tabs = home.fixture.state->tabs().size();
    using Field = ConnectionFormField;
    // The jump host field sits in the advanced part, which has to be open for the field to be
    // seen, typed into and focused.
    home.click("quickConnect.advancedToggle");
    struct Case {
        const char* name;
        std::string host, user, port, jump;
        std::string_view message;
        std::optional<Field> field;
    };
    // No row types a password, so each one lacks it as well. The earlier rows still report their
    // own reason, which shows that host, user, port and jump host are checked before the password
    // on Connect.
    const std::vector<Case> cases{
        {"blank user", "10.0.0.1", "", "22", "", sshInvalidTargetMessage, Field::user},
        {"host with blanks", "127.0.0.1; touch pwned", "root", "22", "", hostWithBlanksMessage, Field::host},
        {"port 0", "10.0.0.1", "root", "0", "", sshInvalidPortMessage, Field::port},
        {"port 70000", "10.0.0.1", "root", "70000", "", sshInvalidPortMessage, Field::port},
        {"port abc", "10.0.0.1", "root", "abc", "", sshInvalidPortMessage, Field::port},
        {"port past 64 bits", "10.0.0.1", "root", "99999999999999999999", "", sshInvalidPortMessage, Field::port},
        {"jump host port abc", "10.0.0.1", "root", "22", "j@10.0.0.2:abc", invalidJumpHostMessage, Field::jumpHost},
        {"jump host port 0", "10.0.0.1", "root", "22", "j@10.0.0.2:0", invalidJumpHostMessage, Field::jumpHost},
        {"a new host without a password", "10.0.0.1", "root", "22", "", sshPasswordMissingMessage, Field::password},
    };
    for (const auto& c : cases) {
        // All four fields are typed again for each row, including empty ones. A value left from
        // the row before would otherwise cause the refusal and hide what this row is about.
        home.type("quickConnect.ssh.host", c.host);
        home.type("quickConnect.ssh.user", c.user);
        home.type("quickConnect.ssh.port", c.port);
        home.type("quickConnect.ssh.jumpHost", c.jump);
        for (const char* button : {"quickConnect.ssh.connect", "quickConnect.test"}) {
            // A missing password is the test's own to report, after it reached the server.
            if (c.field == Field::password && std::string_view(button) == "quickConnect.test") continue;
            home.click(button);
            const auto context = std::string(c.name) + " · " + button;
            EXPECT_EQ(home.form().sshTestRow()->dotColour(), KestrixTheme::red) << context;
            // fromUtf8 reads from data() up to the terminating zero and ignores the length of the
            // view. It works for messages that are complete string constants and would read too
            // far for a part of a longer text.
            EXPECT_EQ(home.form().sshTestRow()->message(), QString::fromUtf8(c.message.data())) << context;
            for (const auto field : {Field::host, Field::port, Field::user, Field::jumpHost, Field::password}) {
                auto* shown = home.form().formField(false, field);
                // Exactly one of the five fields may be marked. This also finds a mark left over
                // from the previous row or from the other button.
                EXPECT_EQ(isFieldMarkedInvalid(shown), field == c.field) << context << " · " << shown->objectName().toStdString();
            }
            // Each row names a field, so the optional can be read without a check; a row without
            // one would need its own branch.
            EXPECT_TRUE(home.form().formField(false, *c.field)->hasFocus()) << context;
        }
    }
    test::saveScreenshot(home.form(), "home-quick-connect-refused-field");
    home.type("quickConnect.ssh.host", "10.0.0.1");
    home.type("quickConnect.ssh.port", "abc");
    home.click("quickConnect.ssh.connect");
    test::saveScreenshot(home.form(), "home-quick-connect-refused-port");
    // type() clears the field before the digit, so the port reads 2. Editing alone removes the
    // mark, without a new press on Connect or Test.
    home.type("quickConnect.ssh.port", "2");
    EXPECT_FALSE(isFieldMarkedInvalid(home.form().formField(false, Field::port))) << "an edit takes the mark away";
    // Compared after all refusals at once: a single tab or host created on the way would show
    // here.
    EXPECT_EQ(home.fixture.state->tabs().size(), tabs);
    EXPECT_TRUE(home.fixture.state->hosts().empty());
}

// The RDP form refuses a port that is no port, on Test and on Connect alike, and marks it.
TEST(QuickConnectForm, TheRDPFormRefusesAPortThatIsNoPort) {
    HomeFixture home;
    // Taken up front, so the final comparison covers both buttons for all four ports.
    const auto tabs = home.fixture.state->tabs().size();
    home.click("quickConnect.type.rdp");
    // Host, user and password are filled in correctly, which leaves the port as the only reason
    // for a refusal.
    home.type("quickConnect.rdp.host", "10.0.0.7");
    home.type("quickConnect.rdp.user", "ana");
    home.type("quickConnect.rdp.password", "pw");
    for (const auto* port : {"abc", "99999999999999999999", "0", "65536"}) {
        home.type("quickConnect.rdp.port", port);
        // The Test button comes from the RDP row itself, because the SSH and RDP forms each have a
        // test row. The cast gives both list entries the same pointer type.
        for (QAbstractButton* button : {home.find<QAbstractButton>("quickConnect.rdp.connect"),
                                        static_cast<QAbstractButton*>(home.form().rdpTestRow()->testButton())}) {
            QTest::mouseClick(button, Qt::LeftButton);
            test::ShellBarsState::settle();
            EXPECT_EQ(home.form().rdpTestRow()->message(), "Portul RDP trebuie să fie între 1 și 65535.") << port;
            // Passing true asks for the field of the RDP form; the SSH tests pass false.
            EXPECT_TRUE(isFieldMarkedInvalid(home.form().formField(true, ConnectionFormField::port))) << port;
        }
    }
    test::saveScreenshot(home.form(), "home-quick-connect-rdp-refused-port");
    EXPECT_TRUE(home.fixture.state->hosts().empty());
    EXPECT_EQ(home.fixture.state->tabs().size(), tabs);
}

TEST(QuickConnectForm, SSHTestAgainstThePeerThenConnectReachesConnected) {
    test::SSHDPeer::Options options;
    // With a single host key type the server can offer only the key whose fingerprint is computed
    // below. With several, the fingerprint shown would depend on which type was negotiated.
    options.hostKeyTypes = {"ed25519"};
    test::SSHDPeer peer(options);
    const auto fingerprint = keygenFingerprint(peer.hostPublicKeyPath("ed25519"));
    HomeFixture home;
    // The same row is looked at through all stages below, from idle over testing and failure to
    // success.
    auto* row = home.form().sshTestRow();
    EXPECT_EQ(row->dotColour(), KestrixTheme::textMuted);
    EXPECT_EQ(row->message(), "Testează înainte de conectare");
    test::saveScreenshot(home.form(), "home-quick-connect-idle");

    // A closed port fails at the transport.
    home.type("quickConnect.ssh.host", peer.host());
    home.type("quickConnect.ssh.user", peer.username());
    home.type("quickConnect.ssh.port", std::to_string(test::freeLocalPort()));
    home.click("quickConnect.auth.key");
    home.type("quickConnect.ssh.keyPath", peer.clientPrivateKeyPath().string());
    home.click("quickConnect.test");
    // Read before waiting, while the test is still running. The button is disabled so that a
    // second test cannot start over the first one, and the RDP row is unaffected because each form
    // has its own status.
    EXPECT_EQ(row->dotColour(), KestrixTheme::amber);
    EXPECT_EQ(row->message(), "Testând transportul, host key-ul și autentificarea SSH…");
    EXPECT_FALSE(row->testButton()->isEnabled());
    EXPECT_TRUE(home.form().rdpTestRow()->testButton()->isEnabled());
    test::saveScreenshot(home.form(), "home-quick-connect-testing");
    ASSERT_TRUE(home.waitForSSHTest());
    EXPECT_EQ(home.form().values().sshTestStatus, Status::failure);
    EXPECT_EQ(row->dotColour(), KestrixTheme::red);
    // Only the beginning is compared, as the text goes on after it. The peer was not contacted
    // here; the port was one on which nothing listens.
    EXPECT_TRUE(row->message().startsWith("Nu s-a putut deschide conexiunea socket")) << row->message().toStdString();

    // The peer's port with an unknown key: reachable, with the fingerprint to accept.
    home.type("quickConnect.ssh.port", std::to_string(peer.port()));
    home.click("quickConnect.test");
    ASSERT_TRUE(home.waitForSSHTest());
    EXPECT_EQ(row->dotColour(), KestrixTheme::red);
    EXPECT_EQ(row->message().toStdString(),
              "Host accesibil; verifică și acceptă host key-ul înainte de retestare: " + fingerprint);
    test::saveScreenshot(home.form(), "home-quick-connect-failure");

    // Trusted: green, with the milliseconds.
    SSHHost server;
    server.hostname = peer.host();
    server.port = peer.port();
    // Goes straight into the host key store. The retest succeeds with it at once, while the list
    // kept by the application state does not know about the key until it is reloaded further down.
    home.fixture.hostKeys->trust(server, SSHHostKey{"ssh-ed25519", fingerprint});
    home.click("quickConnect.test");
    ASSERT_TRUE(home.waitForSSHTest());
    EXPECT_EQ(row->dotColour(), KestrixTheme::green) << row->message().toStdString();
    EXPECT_TRUE(row->message().startsWith("Handshake, host key și autentificare reușite")) << row->message().toStdString();
    // The duration differs from run to run, so only its unit is checked.
    EXPECT_TRUE(row->message().endsWith("ms")) << row->message().toStdString();
    EXPECT_TRUE(row->testButton()->isEnabled());
    test::saveScreenshot(home.form(), "home-quick-connect-success");

    // A typed host that is not saved but has a trusted key shows the card with the fingerprint line only.
    home.fixture.state->reloadTrustedHostKeys();
    // The reload finishes later, so the card can only be checked once the list has been filled.
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] { return !home.fixture.state->trustedHostKeys().empty(); }));
    test::ShellBarsState::settle();
    EXPECT_TRUE(home.find("quickConnect.remembered")->isVisible());
    // The line with the saved host stays hidden because the catalogue is empty; the card is shown
    // for the trusted key alone.
    EXPECT_FALSE(home.find<QLabel>("quickConnect.remembered.host")->isVisible());
    EXPECT_TRUE(home.find<QLabel>("quickConnect.remembered.fingerprint")->text().contains(QString::fromStdString(fingerprint)));

    // Conectează opens a terminal tab whose session connects.
    home.click("quickConnect.ssh.connect");
    EXPECT_EQ(home.fixture.state->route(), AppRoute::terminal);
    ASSERT_EQ(home.fixture.state->hosts().size(), 1u);
    // Saving is switched on in a fresh form and was not changed here, so the host made by this
    // connect is an ordinary saved one without a tag.
    EXPECT_FALSE(home.fixture.state->hosts().front().tag) << "a saved host is not temporary";
    const auto session = home.fixture.state->activeTerminalSessionModel();
    ASSERT_TRUE(session);
    // Opening the tab only starts the connection. The transcript is printed on failure, because it
    // holds what the session reported.
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] {
        return session->connectionState().stateCase() == SSHConnectionState::Case::connected;
    })) << session->transcriptText();
}

// A password typed for a saved host is what that connect uses, and it replaces the saved one only after it
// logged in: a wrong one leaves the saved host as it was.
TEST(QuickConnectForm, ATypedPasswordReplacesTheSavedOneOnlyAfterItsLoginSucceeded) {
    // Logging in with a password needs a real account on the machine, so without the rights to
    // create one the test is skipped and not failed.
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "creating a login account needs root";
    test::TemporaryAccount account;
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    options.hostKeyTypes = {"ed25519"};
    test::SSHDPeer peer(options);
    auto saved = catalogueHost("login", peer.host(), peer.port());
    saved.user = account.name();
    HomeFixture home({saved});
    SSHHost server;
    server.hostname = peer.host();
    server.port = peer.port();
    // The host key is trusted beforehand, which leaves the password as the only thing that can
    // stop the login.
    home.fixture.hostKeys->trust(server, SSHHostKey{"ssh-ed25519", keygenFingerprint(peer.hostPublicKeyPath("ed25519"))});
    const auto login = *sshHost(saved);
    home.credentials->saveCredentials(SSHAuthMethod::password("the saved one"), login);
    // Reads the store anew on each call, so it shows the state at that moment. A missing entry and
    // one of another kind both give "none", which differs from the passwords used here.
    const auto storedPassword = [&] {
        const auto method = home.credentials->authMethod(login);
        return method && method->asPassword() ? method->asPassword()->password : std::string("none");
    };
    // The host count is checked on every connect: a typed password must not turn the saved host
    // into a second entry. The returned session may be null, so the caller checks it before use.
    const auto connectWith = [&](const std::string& password) {
        home.type("quickConnect.ssh.password", password);
        home.click("quickConnect.ssh.connect");
        EXPECT_EQ(home.fixture.state->hosts().size(), 1u) << "the saved host is the one opened";
        return home.fixture.state->activeTerminalSessionModel();
    };
    // Waits for either end of the attempt. Waiting only for the expected one would turn the
    // opposite result into a long wait without a clear reason.
    const auto settled = [](const std::shared_ptr<TerminalSessionViewModel>& session) {
        return test::ShellBarsState::runUntil([&] {
            const auto state = session->connectionState().stateCase();
            return state == SSHConnectionState::Case::connected || state == SSHConnectionState::Case::failed;
        });
    };
    home.type("quickConnect.ssh.host", peer.host());
    home.type("quickConnect.ssh.port", std::to_string(peer.port()));
    home.type("quickConnect.ssh.user", account.name());
    ASSERT_TRUE(home.find("quickConnect.remembered")->isVisible());

    // A wrong password is refused by the server and the saved one stays.
    auto session = connectWith("not the password");
    ASSERT_TRUE(session);
    ASSERT_TRUE(settled(session)) << session->transcriptText();
    // Has to stop the test when the state is not failed, because the next line dereferences the
    // error. That the cause is authentication matters: a transport failure would also leave the
    // stored password alone and prove nothing.
    ASSERT_EQ(session->connectionState().stateCase(), SSHConnectionState::Case::failed) << session->transcriptText();
    EXPECT_EQ(session->connectionState().error()->errorCase(), SSHError::Case::authenticationFailed);
    EXPECT_EQ(storedPassword(), "the saved one");
    test::saveScreenshot(home.form(), "home-quick-connect-wrong-password");

    // The right one typed next is the one this connect uses; once it logged in it is the saved password.
    session = connectWith(account.password());
    ASSERT_TRUE(test::ShellBarsState::runUntil(
        [&] { return session->connectionState().stateCase() == SSHConnectionState::Case::connected; }))
        << session->transcriptText();
    EXPECT_EQ(storedPassword(), account.password());
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

TEST(QuickConnectForm, RDPConnectCreatesAHostFromTheFormOrOpensTheSavedOne) {
    auto desk = catalogueHost("Desk", "10.0.0.9", 3389, Host::Kind::rdp);
    HomeFixture home({desk});
    // The SSH and RDP fields share the form, and switching the type hides one set and shows the
    // other.
    home.click("quickConnect.type.rdp");
    EXPECT_FALSE(home.find("quickConnect.ssh.host")->isVisible());
    EXPECT_TRUE(home.find("quickConnect.rdp.host")->isVisible());
    EXPECT_EQ(home.find<KestrixMenuField>("quickConnect.rdp.resolution")->value(), "1920×1080");
    EXPECT_EQ(home.find<KestrixMenuField>("quickConnect.rdp.security")->options(), QStringList({"NLA", "TLS", "Classic"}));

    // A blank host is refused with its reason and creates nothing.
    home.click("quickConnect.rdp.connect");
    EXPECT_EQ(home.form().rdpTestRow()->dotColour(), KestrixTheme::red);
    EXPECT_EQ(home.form().rdpTestRow()->message(), "Completează hostul și username-ul pentru RDP.");
    // The one host is the saved desktop that the fixture started with.
    EXPECT_EQ(home.fixture.state->hosts().size(), 1u);

    home.type("quickConnect.rdp.host", "10.1.2.3");
    home.type("quickConnect.rdp.user", "ops");
    // The cleared port counts as 3389, which is checked on the created host below.
    home.type("quickConnect.rdp.port", "");
    // Triggers the menu entry directly, so no popup has to be opened. Index 2 is the third entry:
    // 2560×1440 for the resolution, and for the security "Classic", which maps to the fallback
    // mode.
    home.find<KestrixMenuField>("quickConnect.rdp.resolution")->menu()->actions().at(2)->trigger();
    home.find<KestrixMenuField>("quickConnect.rdp.security")->menu()->actions().at(2)->trigger();
    // Each click flips a switch. The clipboard starts on and audio starts off, so the created host
    // has to carry the opposite of both.
    home.click("quickConnect.rdp.clipboard");
    home.click("quickConnect.rdp.audio");
    test::saveScreenshot(home.form(), "home-quick-connect-rdp");
    home.click("quickConnect.rdp.connect");
    ASSERT_EQ(home.fixture.state->hosts().size(), 2u);
    // Refers to an element of the host list and is used only up to the next connect that adds a
    // host, as growing the list can move its elements.
    const auto& created = home.fixture.state->hosts().back();
    EXPECT_EQ(created.address, "10.1.2.3");
    EXPECT_EQ(created.port, 3389);
    ASSERT_TRUE(created.rdpConfiguration);
    EXPECT_EQ(created.rdpConfiguration->resolution, RDPResolutionPreset::qhd);
    EXPECT_EQ(created.rdpConfiguration->securityMode, RDPSecurityMode::fallback);
    EXPECT_FALSE(created.rdpConfiguration->clipboardEnabled);
    EXPECT_TRUE(created.rdpConfiguration->audioRedirectEnabled);
    EXPECT_EQ(home.fixture.state->route(), AppRoute::rdp);

    // The exact name of a saved RDP host with its port and user opens that host.
    home.type("quickConnect.rdp.host", "Desk");
    // The port is still empty from before and counts as 3389, and the user is still "ops", so all
    // three parts agree with the saved host. The count stays at two because nothing is created.
    home.click("quickConnect.rdp.connect");
    EXPECT_EQ(home.fixture.state->selectedHostID(), desk.id);
    EXPECT_EQ(home.fixture.state->hosts().size(), 2u);

    // Its address on another port is another desktop: a host on the typed port, the saved one untouched.
    home.type("quickConnect.rdp.host", "10.0.0.9");
    home.type("quickConnect.rdp.port", "3390");
    home.click("quickConnect.rdp.connect");
    // The new host is at the end of the list and is the selected one, so the connect went to the
    // typed port and not to the saved desktop.
    ASSERT_EQ(home.fixture.state->hosts().size(), 3u);
    EXPECT_EQ(home.fixture.state->hosts().back().port, 3390);
    EXPECT_EQ(home.fixture.state->selectedHostID(), home.fixture.state->hosts().back().id);
    EXPECT_EQ(home.fixture.state->hosts().front().port, 3389);
}

// The options start hidden and have to appear in their place in the form, both on screen and in
// the Tab order.
TEST(QuickConnectForm, AdvancedOptionsOpenBetweenTheToggleAndTheTestRow) {
    HomeFixture home;
    auto* advanced = home.find("quickConnect.advanced");
    EXPECT_FALSE(advanced->isVisible());
    home.click("quickConnect.advancedToggle");
    EXPECT_TRUE(advanced->isVisible());
    // Compares the top edges within the form. Both checks together put the options below the
    // toggle and above the test row.
    EXPECT_LT(home.find("quickConnect.advancedToggle")->mapTo(&home.form(), QPoint()).y(),
              advanced->mapTo(&home.form(), QPoint()).y());
    EXPECT_LT(advanced->mapTo(&home.form(), QPoint()).y(), home.form().sshTestRow()->mapTo(&home.form(), QPoint()).y());
    EXPECT_EQ(home.find<QLineEdit>("quickConnect.ssh.timeout")->text(), "15");
    // Tab goes through them where they show, from the toggle on to the test row.
    home.find("quickConnect.advancedToggle")->setFocus();
    // The order in this list is the order on screen. Fields inserted later would, without an
    // explicit order, be reached by Tab only after the rest of the form.
    for (const char* next : {"quickConnect.ssh.jumpHost", "quickConnect.ssh.timeout", "quickConnect.ssh.save", "quickConnect.test"}) {
        pressTab();
        EXPECT_EQ(focusName(), next);
    }
    // Saving starts switched on, so one click turns it off. That value differs from the default
    // and lets the last check tell a kept setting from a reset one.
    home.click("quickConnect.ssh.save");
    EXPECT_FALSE(home.form().values().sshShouldSave);
    test::saveScreenshot(home.form(), "home-quick-connect-advanced");
    home.click("quickConnect.advancedToggle");
    EXPECT_FALSE(advanced->isVisible());
    EXPECT_FALSE(home.form().values().sshShouldSave) << "hiding keeps the values";
}

}  // namespace
}  // namespace kestrix
