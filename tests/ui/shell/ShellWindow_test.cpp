/*
 * Builds the whole shell window from standardShellParts() over a ShellBarsState and checks what
 * appears when the state changes. The tests change the state or click a widget, then find the
 * resulting parts by type or object name in the shell's widget tree. Parts that come and go are
 * awaited with runUntil, while settle() is enough before a layout check or a screenshot. Two tests
 * run without a network; the changed host key test makes a real connection to a local SSH server,
 * and so sets up credentials and the trusted key before it opens the tab.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QMenu>
#include <QTest>

#include "ShellBarsTestState.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ui/settings/SettingsScreen.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/CommandPaletteView.hpp"
#include "ui/shell/HostRowView.hpp"
#include "ui/shell/NotificationDropDownView.hpp"
#include "ui/shell/SidebarView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/shell/TabBarView.hpp"
#include "ui/support/UITestSupport.hpp"

namespace kestrix {
namespace {

// The whole window as the application builds it, over hosts in two folders and one at the top level.
TEST(ShellWindow, TheApplicationsPartsFillTheShellAndItsOverlays) {
    // The order matters, as the code below picks hosts by index: 0 and 1 go to Web, 2 and 3 to the
    // database folder, 4 stays at the top level and 5 is the RDP host.
    std::vector<Host> hosts;
    for (const auto* name : {"web-01", "web-02", "db-primary", "db-replica", "bastion"}) hosts.push_back(test::shellHost(name));
    hosts.push_back(test::shellHost("win-desk", Host::Kind::rdp));
    test::ShellBarsState fixture(hosts, test::withoutNetwork);
    auto& state = *fixture.state;
    const auto web = state.createHostFolder("Web");
    const auto databases = state.createHostFolder("Baze de date");
    state.moveHostsToFolder({hosts[0].id, hosts[1].id}, web.id);
    state.moveHostsToFolder({hosts[2].id, hosts[3].id}, databases.id);
    // With this folder collapsed, four hosts are outside it: the two in Web, bastion and win-desk.
    // That is the lower bound for the row count checked below.
    state.setHostFolderExpanded(databases.id, false);
    state.openHost(hosts[0], AppRoute::terminal, false);
    state.openHost(hosts[5], AppRoute::rdp, false);

    AppShellView shell(state, standardShellParts());
    shell.resize(1280, 800);
    shell.show();
    test::ShellBarsState::settle();
    // A second pass gives work queued during the first one its turn before the parts are looked
    // up.
    test::ShellBarsState::settle();
    // Every part of the application stands in its place.
    EXPECT_TRUE(shell.findChild<SidebarView*>());
    EXPECT_TRUE(shell.findChild<TabBarView*>());
    EXPECT_GE(shell.findChildren<HostRowView*>().size(), 4);
    test::saveScreenshot(shell, "shell-window");

    state.updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = true; });
    // The palette isn't expected right after the flag changes, so the loop runs until the widget
    // exists.
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] { return shell.findChild<CommandPaletteView*>() != nullptr; }));
    test::ShellBarsState::settle();
    test::saveScreenshot(shell, "shell-window-palette");
    state.updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = false; });
    // Closing must remove the widget from the tree; findChild would still find one that was merely
    // hidden.
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] { return shell.findChild<CommandPaletteView*>() == nullptr; }));

    state.notificationCenter().toggleNotifications();
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] { return shell.findChild<NotificationDropDownView*>() != nullptr; }));
    test::ShellBarsState::settle();
    test::saveScreenshot(shell, "shell-window-notifications");
}

// Many open tabs in a narrow window: the strip ends at the window's edge with the button that lists them all.
TEST(ShellWindow, ManyTabsLeaveTheOverflowButtonInTheWindow) {
    std::vector<Host> hosts;
    for (int index = 0; index < 12; ++index) hosts.push_back(test::shellHost("server-" + std::to_string(index + 1)));
    test::ShellBarsState fixture(hosts, test::withoutNetwork);
    auto& state = *fixture.state;
    // Opens a terminal tab for each of the twelve hosts, far more than a window 1000 wide can show
    // side by side.
    for (const auto& host : hosts) state.openHost(host, AppRoute::terminal, false);
    AppShellView shell(state, standardShellParts());
    shell.resize(1000, 650);
    shell.show();
    test::ShellBarsState::settle();
    test::ShellBarsState::settle();
    auto* bar = shell.findChild<TabBarView*>();
    ASSERT_TRUE(bar);
    // Compares with the state's own tab count instead of 12, so the check doesn't depend on which
    // tabs a new state starts with. Tabs that don't fit still have a chip.
    ASSERT_EQ(bar->chips().size(), state.tabs().size());
    auto* overflow = bar->overflowButton();
    ASSERT_TRUE(overflow->isVisible());
    // The button's geometry is relative to its parent, so its corner is mapped to the shell before
    // the whole rectangle is tested against the window.
    const QRect inWindow(overflow->mapTo(&shell, QPoint(0, 0)), overflow->size());
    EXPECT_TRUE(shell.rect().contains(inWindow));
    // The menu lists every tab, not just those that don't fit. The cast matches the signed size of
    // Qt's list.
    EXPECT_EQ(bar->makeOverflowMenu()->actions().size(), static_cast<qsizetype>(state.tabs().size()));
    test::saveScreenshot(shell, "shell-window-tab-overflow");
}

// A server whose key differs from the trusted one: the bar's action leads to the settings on the page
// that lists the trusted hosts, and the request is used up.
TEST(ShellWindow, AChangedHostKeyLeadsToTheSettingsOnTheSSHKeysPage) {
    test::SSHDPeer::Options options;
    // The server offers a single key type, the same as the trusted entry below, so the mismatch is
    // a changed key and not a key of another type.
    options.hostKeyTypes = {"ed25519"};
    test::SSHDPeer peer(options);
    auto host = test::shellHost("rebuilt");
    host.address = peer.host();
    host.port = peer.port();
    host.user = peer.username();
    // The stored credential and the trusted key are both filed under this account, so it must
    // carry the same address, port and user as the host that is opened.
    SSHHost account;
    account.hostname = host.address;
    account.port = static_cast<int>(host.port);
    account.username = host.user;
    test::TemporaryDirectory folder{"shell-window-changed-key"};
    const auto credentials = std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(),
                                                                  folder.path() / "ssh-auth-preferences.json");
    credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
    // Unlike the tests above, this one keeps the fixture's network runtime: the bar appears as the
    // result of a real connection.
    test::ShellBarsState fixture({host}, [&](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials; });
    auto& state = *fixture.state;
    state.rebuildSSHConnectionRequests();
    // Trusts a fingerprint that isn't the server's. It must be stored before openHost starts the
    // connection, or there is no earlier key for the server's to differ from.
    fixture.hostKeys->trust(account, SSHHostKey{"ssh-ed25519", "SHA256:b2xkIGtleSB0aGF0IHdhcyB0cnVzdGVkIGJlZm9yZQ"});

    AppShellView shell(state, standardShellParts());
    shell.resize(1180, 760);
    shell.show();
    state.openHost(host, AppRoute::terminal, false);
    QWidget* action = nullptr;
    // Waits for a visible bar whose pending question is a changed key, and keeps its action button
    // for the click. Several bars may exist, so all of them are looked at.
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] {
        for (auto* bar : shell.findChildren<HostKeyTrustBar*>()) {
            if (bar->isVisible() && bar->pending().asChanged()) action = bar->findChild<QWidget*>("hostKeyTrustBar.action");
        }
        return action != nullptr;
    }));
    QTest::mouseClick(action, Qt::LeftButton);
    SettingsScreen* settings = nullptr;
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] {
        settings = shell.findChild<SettingsScreen*>();
        return settings && settings->isVisible();
    }));
    test::ShellBarsState::settle();
    EXPECT_EQ(state.route(), AppRoute::settings);
    EXPECT_EQ(settings->page(), SettingsPage::sshKeys);
    auto* page = settings->findChild<QWidget*>("settings.page.sshKeys");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    // A request left behind would send later visits to the settings to the SSH keys page as well.
    EXPECT_FALSE(state.viewFlags().requestedSettingsPage.has_value());
    test::saveScreenshot(shell, "shell-window-changed-key-settings");

    // The next visit to the settings starts on the first page again.
    state.navigate(AppRoute::terminal);
    test::ShellBarsState::settle();
    state.navigate(AppRoute::settings);
    // The screen is looked up again instead of reusing the earlier pointer, which may not outlive
    // leaving the route. Waiting for the general page's widget as well makes sure the page has
    // been built.
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] {
        settings = shell.findChild<SettingsScreen*>();
        return settings && settings->isVisible() && settings->findChild<QWidget*>("settings.page.general");
    }));
    EXPECT_EQ(settings->page(), SettingsPage::general);
}

}  // namespace
}  // namespace kestrix
