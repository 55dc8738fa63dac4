#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "peers/RDPPeer.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/SecretServicePeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "rdp/RDPCertificateTrustStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/home/NewConsoleModal.hpp"
#include "ui/widgets/KestrixToggle.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"

namespace kestrix::app {
namespace saved_hosts_test {

using Case = SSHConnectionState::Case;
using window_test::endSessions;
using window_test::localOptions;
using window_test::runUntil;
using window_test::saveSettledScreenshot;
using window_test::settle;

// The application's window on its own state.
struct Window {
    explicit Window(Application& app) : state(app.state()), window(state) {
        window.setShellView(new AppShellView(state, standardShellParts()));
        window.resize(1180, 760);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The visible widget of that name.
    template <typename W = QWidget>
    W* find(const char* name) const {
        return window_test::visibleChild<W>(window, name);
    }
    void click(const char* name) { ASSERT_TRUE(window_test::clickVisible(window, name)) << name; }
    void type(const char* name, const std::string& text) { ASSERT_TRUE(window_test::typeVisible(window, name, text)) << name; }
    AppState& state;
    MainWindow window;
};

// A saved host on the peer with its right password, whose tab is connected (its key trusted from the bar).
struct ConnectedSavedHost {
    ConnectedSavedHost() {
        options.passwordAuthentication = true;
        options.hostKeyTypes = {"ed25519"};
        peer = std::make_unique<test::SSHDPeer>(options);
    }

    Host open(Window& window) {
        const auto host = window.state.openSSHConsole(peer->host(), peer->port(), account.name(),
                                                      SSHAuthMethod::password(account.password()), std::string("lab"), true);
        EXPECT_TRUE(connects(window));
        return host;
    }

    // Waits for the active tab's session to log in, trusting the server's key from the bar when asked.
    static bool connects(Window& window) {
        std::shared_ptr<TerminalSessionViewModel> session;
        if (!runUntil([&] { return (session = window.state.activeTerminalSessionModel()) != nullptr; })) return false;
        const auto live = [&] { return session->connectionState().stateCase() == Case::connected && !session->isBusy(); };
        const auto settled = [&] {
            return live() || (!session->isBusy() && (session->pendingHostKeyState() ||
                                                     session->connectionState().stateCase() == Case::failed));
        };
        if (!runUntil(settled)) return false;
        if (session->pendingHostKeyState()) {
            if (!runUntil([&] { return window.find("hostKeyTrustBar.action") != nullptr; })) return false;
            QTest::mouseClick(window.find<QAbstractButton>("hostKeyTrustBar.action"), Qt::LeftButton);
            if (!runUntil(live)) return false;
        }
        return live();
    }

    test::TemporaryAccount account;
    test::SSHDPeer::Options options;
    std::unique_ptr<test::SSHDPeer> peer;
};

// The application's window over a private keyring, beside a server account it has not logged in to yet.
struct SavedHostScreen {
    window_test::TestApplication qt;
    test::PrivateSecretService keyring;
    ConnectedSavedHost saved;
    Application app{localOptions()};
    Window window{app};
};

// The walks on that account; skipped where no login account can be made.
class SavedHosts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "creating a login account needs root";
        screen = std::make_unique<SavedHostScreen>();
        ASSERT_TRUE(screen->keyring.isRunning());
    }
    std::unique_ptr<SavedHostScreen> screen;
};

std::string storedPassword(AppState& state, const Host& host) {
    const auto method = state.storedAuthMethod(host);
    return method && method->asPassword() ? method->asPassword()->password : std::string("none");
}

std::vector<std::string> tabTitles(const AppState& state, const UUID& hostID) {
    std::vector<std::string> titles;
    for (const auto& tab : state.tabs()) {
        if (tab.hostID == hostID) titles.push_back(tab.title);
    }
    return titles;
}

// A quick connect from the home screen with the saved host's address, port and user and a wrong password,
// while the saved host's tab is connected: it tries what was typed on a tab of its own, the server refuses
// it, and the saved host keeps its name, its tab titles and its password, and still logs in.
TEST_F(SavedHosts, AFailedQuickConnectLeavesTheSavedHostAsItWas) {
    auto& saved = screen->saved;
    auto& window = screen->window;
    auto& state = window.state;
    const auto host = saved.open(window);
    const auto titles = tabTitles(state, host.id);
    ASSERT_EQ(storedPassword(state, host), saved.account.password());
    const auto liveTab = *state.activeTabID();

    state.navigate(AppRoute::home);
    settle();
    window.type("quickConnect.ssh.host", saved.peer->host());
    window.type("quickConnect.ssh.port", std::to_string(saved.peer->port()));
    window.type("quickConnect.ssh.user", saved.account.name());
    window.type("quickConnect.ssh.password", "not the password");
    window.click("quickConnect.ssh.connect");

    // What was typed is tried, on a tab of its own, and refused.
    ASSERT_NE(*state.activeTabID(), liveTab) << "the connected tab is not the one that tries the typed password";
    const auto trial = state.activeTerminalSessionModel();
    ASSERT_TRUE(trial);
    ASSERT_TRUE(runUntil([&] { return trial->connectionState().stateCase() == Case::failed && !trial->isBusy(); }))
        << trial->transcriptText();
    EXPECT_EQ(trial->connectionState().error()->errorCase(), SSHError::Case::authenticationFailed);
    saveSettledScreenshot(window.window, "app-quick-connect-wrong-password-saved-host");

    ASSERT_EQ(state.hosts().size(), 1u);
    const auto after = state.hosts().front();
    EXPECT_EQ(after.name, "lab");
    EXPECT_EQ(after.address, host.address);
    EXPECT_EQ(after.port, host.port);
    EXPECT_EQ(after.user, host.user);
    for (const auto& title : tabTitles(state, host.id)) EXPECT_EQ(title, titles.front());
    EXPECT_EQ(storedPassword(state, after), saved.account.password());

    // The saved host still logs in, in a new tab as from the sidebar.
    state.openAdditionalTab(after, AppRoute::terminal, true);
    EXPECT_TRUE(ConnectedSavedHost::connects(window)) << state.activeTerminalSessionModel()->transcriptText();

    // The home screen is drawn anew: the saved password typed there opens the saved host on a live tab, and
    // the tab that tried the wrong one starts again with the password given now.
    state.navigate(AppRoute::home);
    settle();
    window.type("quickConnect.ssh.host", saved.peer->host());
    window.type("quickConnect.ssh.port", std::to_string(saved.peer->port()));
    window.type("quickConnect.ssh.user", saved.account.name());
    window.type("quickConnect.ssh.password", saved.account.password());
    window.click("quickConnect.ssh.connect");
    ASSERT_TRUE(state.activeTerminalSessionModel()) << "the quick connect opened no terminal tab";
    EXPECT_TRUE(ConnectedSavedHost::connects(window)) << state.activeTerminalSessionModel()->transcriptText();
    EXPECT_EQ(state.selectedHostID(), host.id);
    EXPECT_NE(state.activeTerminalSessionModel(), trial);
    EXPECT_TRUE(runUntil([&] { return trial->connectionState().stateCase() == Case::connected; }))
        << trial->transcriptText();
    EXPECT_EQ(storedPassword(state, state.hosts().front()), saved.account.password());
    EXPECT_EQ(state.hosts().front().name, "lab");
    endSessions(state);
}

std::string storedHostList(AppState& state) {
    const auto bytes = state.preferencesDefaults().data("app.preferences.hosts.saved");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The first saved host, opened in a new tab as from the sidebar, logs in with no jump host.
void expectConnectsDirectly(Window& window) {
    window.state.openAdditionalTab(window.state.hosts().front(), AppRoute::terminal, true);
    EXPECT_EQ(window.state.activeTerminalSessionModel()->request().host.proxyJump, std::nullopt);
    EXPECT_TRUE(ConnectedSavedHost::connects(window)) << window.state.activeTerminalSessionModel()->transcriptText();
}

// A quick connect with the saved host's address, port and user and a jump host, not saved: the jump host goes
// to a connection of its own, and the saved host, as stored and as it connects, stays without one.
TEST_F(SavedHosts, AQuickConnectWithAJumpHostLeavesTheSavedHostAsItWas) {
    auto& saved = screen->saved;
    auto& window = screen->window;
    auto& state = window.state;
    const auto host = saved.open(window);
    const auto stored = storedHostList(state);
    ASSERT_NE(stored.find(host.id.uuidString()), std::string::npos);
    const auto liveTab = *state.activeTabID();
    // Nothing listens there: a connect through it fails.
    const std::string jump = "tcjump@127.0.0.1:1";

    const auto fill = [&](const std::string& language) {
        state.navigate(AppRoute::home);
        settle();
        window.type("quickConnect.ssh.host", saved.peer->host());
        window.type("quickConnect.ssh.port", std::to_string(saved.peer->port()));
        window.type("quickConnect.ssh.user", saved.account.name());
        EXPECT_NE(window.find("quickConnect.remembered.host"), nullptr) << "without a jump host it is the saved host";
        window.type("quickConnect.ssh.password", saved.account.password());
        if (!window.find("quickConnect.ssh.jumpHost")) window.click("quickConnect.advancedToggle");
        window.type("quickConnect.ssh.jumpHost", jump);
        EXPECT_EQ(window.find("quickConnect.remembered.host"), nullptr) << "through a jump host it is another connection";
        auto* save = window.find<KestrixToggle>("quickConnect.ssh.save");
        ASSERT_NE(save, nullptr);
        if (save->isChecked()) window.click("quickConnect.ssh.save");
        EXPECT_FALSE(save->isChecked());
        ASSERT_TRUE(runUntil([&] { return !save->isAnimating(); }));
        saveSettledScreenshot(window.window, "app-quick-connect-jump-host-beside-saved-host-" + language);
    };
    state.setAppLanguage(AppLanguage::english);
    fill("en");
    state.setAppLanguage(AppLanguage::romanian);
    fill("ro");
    window.click("quickConnect.ssh.connect");

    ASSERT_NE(*state.activeTabID(), liveTab) << "the saved host's tab is not the one that goes through the jump host";
    const auto jumped = state.activeTerminalSessionModel();
    ASSERT_TRUE(jumped);
    EXPECT_EQ(jumped->request().host.proxyJump, jump);
    ASSERT_TRUE(runUntil([&] { return jumped->connectionState().stateCase() == Case::failed && !jumped->isBusy(); }))
        << jumped->transcriptText();
    ASSERT_EQ(state.hosts().size(), 2u);
    EXPECT_EQ(state.hosts().back().tag, "TEMP");
    EXPECT_EQ(state.hosts().back().proxyJump, jump);
    EXPECT_EQ(state.hosts().front().proxyJump, std::nullopt);
    EXPECT_EQ(storedHostList(state), stored) << "the hosts file is as it was";
    EXPECT_EQ(storedHostList(state).find("proxyJump"), std::string::npos);

    expectConnectsDirectly(window);
    endSessions(state);
}

// A saved host that goes through a jump host shows it in its editor; cleared there, the host is stored and
// connects without it.
TEST_F(SavedHosts, TheEditorShowsAndClearsASavedHostsJumpHost) {
    auto& saved = screen->saved;
    auto& window = screen->window;
    auto& state = window.state;
    const std::string jump = "tcjump@127.0.0.1:1";
    const auto host = state.openSSHConsole(saved.peer->host(), saved.peer->port(), saved.account.name(),
                                           SSHAuthMethod::password(saved.account.password()), std::string("lab"), true,
                                           std::nullopt, std::nullopt, false, jump);
    const auto first = state.activeTerminalSessionModel();
    ASSERT_TRUE(first);
    ASSERT_TRUE(runUntil([&] { return first->connectionState().stateCase() == Case::failed && !first->isBusy(); }))
        << first->transcriptText();
    ASSERT_NE(storedHostList(state).find(jump), std::string::npos);

    for (const auto language : {AppLanguage::english, AppLanguage::romanian}) {
        state.setAppLanguage(language);
        state.editHostInNewConsole(host.id, std::nullopt);
        ASSERT_TRUE(runUntil([&] { return window.find("newConsoleModal") != nullptr; }));
        auto* field = window.find<QLineEdit>("sshJumpHost");
        ASSERT_NE(field, nullptr) << "the editor shows the jump host";
        EXPECT_EQ(field->text().toStdString(), jump);
        saveSettledScreenshot(window.window, std::string("app-edit-host-jump-host-") +
                                                 (language == AppLanguage::english ? "en" : "ro"));
        if (language == AppLanguage::romanian) break;
        window.click("newConsoleCancel");
        ASSERT_TRUE(runUntil([&] { return window.find("newConsoleModal") == nullptr; }));
    }
    window.type("sshJumpHost", "");
    window.click("newConsolePrimary");
    ASSERT_TRUE(runUntil([&] { return window.find("newConsoleModal") == nullptr; }));
    ASSERT_EQ(state.hosts().size(), 1u);
    EXPECT_EQ(state.hosts().front().proxyJump, std::nullopt);
    EXPECT_EQ(storedHostList(state).find("proxyJump"), std::string::npos);

    expectConnectsDirectly(window);

    // A host without a jump host has no such field to fill.
    state.editHostInNewConsole(host.id, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return window.find("newConsoleModal") != nullptr; }));
    EXPECT_EQ(window.find("sshJumpHost"), nullptr);
    window.click("newConsoleCancel");
    endSessions(state);
}

// "Consolă Nouă" with a saved host's address, port and user under a new name and a wrong password: the sheet
// says it duplicates the saved host; opening the saved one changes nothing, keeping both adds the new host
// beside it, and the saved host keeps its name and password either way.
TEST_F(SavedHosts, ANewHostThatDuplicatesASavedOneNeverReplacesIt) {
    auto& saved = screen->saved;
    auto& window = screen->window;
    auto& state = window.state;
    const auto host = saved.open(window);
    const auto fillSheet = [&] {
        window.click("sidebarNewConsole");
        ASSERT_TRUE(runUntil([&] { return window.find("newConsoleModal") != nullptr; }));
        window.type("connectionName", "lab-2");
        window.type("sshHost", saved.peer->host());
        window.type("sshPort", std::to_string(saved.peer->port()));
        window.type("sshUser", saved.account.name());
        window.type("sshPassword", "not the password");
        window.click("newConsolePrimary");
    };

    fillSheet();
    ASSERT_TRUE(state.viewFlags().isNewConsoleOpen) << "the sheet stays to ask";
    ASSERT_NE(window.find("newConsoleDuplicate"), nullptr);
    const auto notice = window.find<QLabel>("newConsoleDuplicate.text")->text().toStdString();
    EXPECT_NE(notice.find("lab \u00b7 " + saved.account.name() + "@"), std::string::npos) << notice;
    ASSERT_EQ(state.hosts().size(), 1u);
    saveSettledScreenshot(window.window, "app-newconsole-duplicate-host");

    // Editing the address away from the saved host's takes the notice away.
    window.type("sshPort", std::to_string(saved.peer->port() + 1));
    EXPECT_EQ(window.find("newConsoleDuplicate"), nullptr);
    window.type("sshPort", std::to_string(saved.peer->port()));
    window.click("newConsolePrimary");
    ASSERT_NE(window.find("newConsoleDuplicate"), nullptr);

    // Opening the saved one opens it as it is.
    window.click("newConsoleDuplicate.open");
    EXPECT_FALSE(state.viewFlags().isNewConsoleOpen);
    ASSERT_EQ(state.hosts().size(), 1u);
    EXPECT_EQ(state.selectedHostID(), host.id);
    EXPECT_EQ(state.hosts().front().name, "lab");
    EXPECT_EQ(storedPassword(state, host), saved.account.password());

    // Keeping both adds "lab-2"; its wrong password is refused and the saved host keeps its own.
    fillSheet();
    window.click("newConsoleDuplicate.keepBoth");
    EXPECT_FALSE(state.viewFlags().isNewConsoleOpen);
    ASSERT_EQ(state.hosts().size(), 2u);
    EXPECT_EQ(state.hosts().front().id, host.id);
    EXPECT_EQ(state.hosts().front().name, "lab");
    EXPECT_EQ(state.hosts().back().name, "lab-2");
    const auto added = state.activeTerminalSessionModel();
    ASSERT_TRUE(added);
    ASSERT_TRUE(runUntil([&] { return added->connectionState().stateCase() == Case::failed && !added->isBusy(); }))
        << added->transcriptText();
    EXPECT_EQ(added->connectionState().error()->errorCase(), SSHError::Case::authenticationFailed);
    EXPECT_EQ(storedPassword(state, state.hosts().front()), saved.account.password());
    for (const auto& title : tabTitles(state, host.id)) EXPECT_NE(title.find("lab"), std::string::npos) << title;
    saveSettledScreenshot(window.window, "app-newconsole-duplicate-kept-both");

    // The saved host still logs in.
    state.openAdditionalTab(state.hosts().front(), AppRoute::terminal, true);
    EXPECT_TRUE(ConnectedSavedHost::connects(window)) << state.activeTerminalSessionModel()->transcriptText();
    endSessions(state);
}


// "Consolă Nouă → RDP" with the address, port and user of the saved "rdp1" under a new name and a wrong
// password: kept both, "rdp1" keeps its name and its password. The new host's refused login is not tried
// again by going back to its tab or switching the language; only the Connect button tries again.
TEST(SavedDesktops, ARefusedRDPLoginWaitsForTheUserAndLeavesTheSavedDesktopAsItWas) {
    if (!test::RDPPeer::available()) GTEST_SKIP() << "freerdp2-x11, freerdp2-shadow-x11, winpr-utils or xvfb missing";
    window_test::TestApplication qt;
    test::RDPPeer peer;
    test::PrivateSecretService keyring;
    ASSERT_TRUE(keyring.isRunning());
    // The window stays offscreen; the client the application starts draws on the server's display.
    ::setenv("DISPLAY", peer.display().c_str(), 1);
    RDPCertificateTrustStore().trust({peer.host(), peer.port(), peer.certificateFingerprint()});

    Application app(localOptions());
    Window window(app);
    auto& state = window.state;
    const auto status = [&](const UUID& id) { return state.rdpSessionSnapshotsByHostID().at(id).status; };
    const auto saved = state.openRDPConsole(peer.host(), peer.port(), peer.username(), std::string("rdp1"),
                                            RDPConfiguration::defaults(), true);
    state.connectRDP(saved, peer.password(), true);
    ASSERT_TRUE(runUntil([&] { return status(saved.id) != RDPConnectionStatus::connecting; }));
    ASSERT_EQ(status(saved.id), RDPConnectionStatus::connected) << peer.logText();
    state.disconnectRDP(saved, RDPConnectionStatus::disconnected, true);

    window.click("sidebarNewConsole");
    ASSERT_TRUE(runUntil([&] { return window.find("newConsoleModal") != nullptr; }));
    window.click("rdpCard");
    window.type("rdpConnectionName", "rdp2");
    window.type("rdpHost", peer.host());
    window.type("rdpPort", std::to_string(peer.port()));
    window.type("rdpUser", peer.username());
    window.type("rdpPassword", "not the password");
    window.click("newConsolePrimary");
    ASSERT_NE(window.find("newConsoleDuplicate"), nullptr);
    ASSERT_EQ(state.hosts().size(), 1u);
    saveSettledScreenshot(window.window, "app-newconsole-rdp-duplicate-host");
    window.click("newConsoleDuplicate.keepBoth");
    ASSERT_EQ(state.hosts().size(), 2u);
    const auto added = state.hosts().back();
    EXPECT_EQ(added.name, "rdp2");
    // The client that runs past its start-up wait counts as connected until it exits refused.
    ASSERT_TRUE(runUntil([&] { return status(added.id) == RDPConnectionStatus::authenticationFailed; })) << [&] {
        std::string text;
        for (const auto& row : state.logs()) text += row.message + " | " + row.details.value_or("") + "\n";
        return text + peer.logText();
    }();
    EXPECT_EQ(state.hosts().front().name, "rdp1");
    // What the keyring holds for the account is still the password that logged in.
    const auto account = state.rdpCredentialIdentity(state.hosts().front())->accountName();
    ASSERT_TRUE(runUntil([&] { return LibsecretSecretStore().get(RDPCredentialStore::service, account) == peer.password(); }));

    const auto attempts = [&] {
        return std::count_if(state.logs().begin(), state.logs().end(), [&](const LogRow& row) {
            return row.hostID == added.id && (row.message == "RDP connect requested" || row.message == "RDP reconnect requested");
        });
    };
    const auto tried = attempts();
    const auto rdpTab = *state.activeTabID();
    const auto stillFailed = [&](const char* after) {
        SCOPED_TRACE(after);
        settle();
        EXPECT_EQ(status(added.id), RDPConnectionStatus::authenticationFailed);
        EXPECT_EQ(attempts(), tried);
    };
    state.navigate(AppRoute::home);
    state.selectTab(rdpTab);
    stillFailed("back to the tab");
    state.setAppLanguage(AppLanguage::english);
    stillFailed("a language switch");
    state.setAppLanguage(AppLanguage::romanian);
    stillFailed("back to Romanian");
    ASSERT_NE(window.find("rdpOfflinePanel"), nullptr) << "the tab shows the failure";
    saveSettledScreenshot(window.window, "app-rdp-refused-login-waits");

    // The user asks: one more try.
    window.click("rdpConnectButton");
    EXPECT_EQ(attempts(), tried + 1);
    ASSERT_TRUE(runUntil([&] { return status(added.id) != RDPConnectionStatus::connecting; }));
    state.disconnectRDP(state.hosts().back(), RDPConnectionStatus::disconnected, false);
}

// An ssh_config import that names the connected saved host anew: its tab in the tab bar takes the new name.
TEST_F(SavedHosts, AHostRenamedByAnImportRetitlesItsOpenTabs) {
    auto& saved = screen->saved;
    auto& window = screen->window;
    auto& state = window.state;
    const auto host = saved.open(window);
    const auto titles = [&] {
        std::vector<std::string> shown;
        for (auto* label : window.window.findChildren<QLabel*>("tabBar.chip.title")) {
            if (label->isVisible()) shown.push_back(label->text().toStdString());
        }
        return shown;
    };
    const auto showing = [&](const std::string& text) {
        const auto shown = titles();
        return std::any_of(shown.begin(), shown.end(), [&](const std::string& title) { return title.find(text) != std::string::npos; });
    };
    ASSERT_TRUE(runUntil([&] { return showing("lab"); }));

    test::TemporaryDirectory folder{"app-import-rename"};
    const auto config = folder.path() / "config";
    std::ofstream(config) << "Host ops-box\n  HostName " << saved.peer->host() << "\n  Port " << saved.peer->port()
                          << "\n  User " << saved.account.name() << "\n";
    ASSERT_TRUE(state.importSSHConfig(config).has_value());
    ASSERT_EQ(state.hosts().size(), 1u);
    ASSERT_EQ(state.hosts().front().name, "ops-box");
    EXPECT_TRUE(runUntil([&] { return showing("ops-box"); }, std::chrono::seconds(5)));
    for (const auto& title : tabTitles(state, host.id)) EXPECT_NE(title.find("ops-box"), std::string::npos) << title;
    saveSettledScreenshot(window.window, "app-import-renamed-host-tab");
    endSessions(state);
}

// The "+" of each sidebar section opens the empty form on that section's connection type.
TEST(SidebarSections, EachSectionsPlusOpensTheFormOnItsConnectionType) {
    window_test::TestApplication qt;
    Application app(localOptions());
    Window window(app);
    auto& state = window.state;
    const auto plus = window.window.findChildren<QAbstractButton*>("kindSectionNewConsole");
    ASSERT_EQ(plus.size(), 2);
    struct Row {
        const char* section;
        QAbstractButton* button;
        NewConsoleConnectionType type;
        const char* field;
    };
    for (const auto& row : {Row{"Windows · RDP", plus[1], NewConsoleConnectionType::rdp, "rdpHost"},
                            Row{"Linux · SSH", plus[0], NewConsoleConnectionType::ssh, "sshHost"}}) {
        SCOPED_TRACE(row.section);
        QTest::mouseClick(row.button, Qt::LeftButton);
        NewConsoleModal* sheet = nullptr;
        ASSERT_TRUE(runUntil([&] { return (sheet = window.find<NewConsoleModal>("newConsoleModal")) != nullptr; }));
        settle();
        EXPECT_EQ(sheet->form().type, row.type);
        EXPECT_NE(window.find(row.field), nullptr);
        EXPECT_EQ(state.editingHostID(), std::nullopt);
        if (row.type == NewConsoleConnectionType::rdp) saveSettledScreenshot(window.window, "app-newconsole-from-rdp-section");
        window.click("newConsoleCancel");
        ASSERT_TRUE(runUntil([&] { return window.find("newConsoleModal") == nullptr; }));
    }
}

}  // namespace saved_hosts_test
}  // namespace kestrix::app
