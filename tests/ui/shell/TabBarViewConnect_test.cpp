/*
 * Opens real terminal connections to an `SSHDPeer` and checks that the dot on the tab's chip and
 * the text in the status bar follow them. `ConnectedBars` puts both bars over one state with a
 * single saved host. A test first saves credentials and rebuilds the connection requests, then
 * opens the tab, which starts connecting, and runs the event loop with `watchUntil` until the
 * session has reached the wanted state. `dots` keeps the colours seen on the way, since a passing
 * amber is gone by the time the final checks run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QVBoxLayout>

#include "ShellBarsTestState.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ui/shell/StatusBarView.hpp"
#include "ui/shell/TabBarView.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;

// The tab bar over the status bar, over a state whose saved host is the peer's account.
struct ConnectedBars {
    ConnectedBars(const test::SSHDPeer& peer, const std::string& user)
        : fixture({peerHost(peer, user)}, [this](AppStateDependencies& dependencies) {
              dependencies.sshCredentialStore = credentials;
          }) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Both bars are children of `window`, which deletes them; the pointers kept here only
        // refer to them.
        tabBar = new TabBarView(*fixture.state, &window);
        statusBar = new StatusBarView(*fixture.state, &window);
        layout->addWidget(tabBar);
        layout->addStretch(1);
        layout->addWidget(statusBar);
        window.resize(700, 120);
        window.show();
    }

    // Static because it runs in the constructor's initialiser list, before the members of this
    // object exist.
    static Host peerHost(const test::SSHDPeer& peer, const std::string& user) {
        auto host = test::shellHost("peer");
        host.address = peer.host();
        host.port = peer.port();
        host.user = user;
        return host;
    }

    const Host& host() const { return fixture.state->hosts().front(); }
    // Built from the saved host's own address, port and user, so credentials stored for this
    // account belong to the host that the tab connects to.
    SSHHost account() const {
        SSHHost account;
        account.hostname = host().address;
        account.port = static_cast<int>(host().port);
        account.username = host().user;
        return account;
    }

    // The chip of the host's terminal tab, opened and selected.
    TabChip* openTab() {
        fixture.state->openHost(host(), AppRoute::terminal, false);
        // Relies on the new tab being appended last. `chip()` and `session()` look things up by
        // this id, so they are of use after `openTab()` has run.
        tabID = fixture.state->tabs().back().id;
        test::ShellBarsState::settle();
        return chip();
    }
    TabChip* chip() const {
        // Searched anew on each call instead of keeping a pointer, so the result fits the chips as
        // they are now. Null if no chip shows the tab.
        for (auto* candidate : tabBar->chips()) {
            if (candidate->tab().id == tabID) return candidate;
        }
        return nullptr;
    }
    std::shared_ptr<TerminalSessionViewModel> session() const {
        const auto& tabs = fixture.state->tabs();
        const auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const SessionTab& listed) { return listed.id == tabID; });
        // `at` throws if the tab has no session. The returned shared pointer lets a test hold on
        // to the session while the loop runs.
        return fixture.state->terminalSessionsByTabID().at(*tab->terminalSessionID);
    }
    std::pair<QString, QColor> statusValue() const {
        // `findChild` gives one match, which is enough with one host in the catalogue. With no
        // item shown the result is an empty text and an invalid colour.
        const auto* value = statusBar->findChild<QLabel*>("statusBar.item.value");
        if (!value) return {};
        return {value->text(), value->palette().color(QPalette::WindowText)};
    }
    // Runs the loop until `done`, noting each distinct dot colour the chip shows after a refresh.
    bool watchUntil(const std::function<bool()>& done) {
        return test::ShellBarsState::runUntil([&] {
            // A colour is noted when it differs from the last one noted: amber, amber, red gives
            // two entries. Sampling comes before `done()`, so the colour of the final pass is
            // recorded too.
            if (auto* current = chip(); current && (dots.empty() || dots.back() != current->dotColour())) {
                dots.push_back(current->dotColour());
            }
            return done();
        });
    }

    // Declared before `credentials`, which needs its path. Members are destroyed in reverse order,
    // so the directory object also outlives this reference to the store.
    test::TemporaryDirectory folder{"ui-shell-bars-connect"};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    // Has to stand above `fixture`: members are initialised in declaration order, and the hook
    // given to `fixture` reads this pointer, however early it is called.
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    // Stands above `window` so that it is destroyed after it; the bars inside the window refer to
    // this state until they are gone.
    test::ShellBarsState fixture;
    QWidget window;
    TabBarView* tabBar = nullptr;
    StatusBarView* statusBar = nullptr;
    UUID tabID;
    std::vector<QColor> dots;
};

TEST(TabBarViewConnect, AnUnknownHostKeyFailsThenTheTrustedConnectTurnsTheChipAmberThenGreen) {
    test::SSHDPeer peer;
    ConnectedBars bars(peer, peer.username());
    // Signs in with the peer's own client key, which leaves the unknown host key as the obstacle
    // in the first attempt.
    bars.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(),
                                         bars.account());
    bars.fixture.state->rebuildSSHConnectionRequests();

    // Opening the tab starts its connection; the host key is unknown to the empty store.
    ASSERT_TRUE(bars.openTab());
    const auto session = bars.session();
    // Waits for the session to be idle as well as for the pending key, so the refused attempt is
    // over before colours are read or a reconnect starts.
    ASSERT_TRUE(bars.watchUntil([&] { return session->pendingHostKeyState() && !session->isBusy(); }))
        << session->transcriptText();
    test::ShellBarsState::settle();
    // Connecting showed amber; the refused key left the tab disconnected, red.
    EXPECT_NE(std::find(bars.dots.begin(), bars.dots.end(), KestrixTheme::amber), bars.dots.end());
    EXPECT_EQ(bars.chip()->dotColour(), KestrixTheme::red);
    EXPECT_EQ(bars.statusValue(), std::make_pair(QString("failed"), KestrixTheme::red));
    test::saveScreenshot(bars.window, "shell-bars-hostkey-failed");

    // Forgets the colours of the refused attempt; the amber found below must then come from the
    // trusted one.
    bars.dots.clear();
    session->trustHostKeyAndReconnect();
    // The chip's colour is part of the condition because the widget may be refreshed after the
    // session has already reported `connected`.
    ASSERT_TRUE(bars.watchUntil([&] {
        return session->connectionState().stateCase() == Case::connected && !session->isBusy() &&
               bars.chip()->dotColour() == KestrixTheme::green;
    })) << session->transcriptText();
    test::ShellBarsState::settle();
    // Green alone would mean that no earlier colour was seen, so at least one more entry must come
    // before it.
    ASSERT_GE(bars.dots.size(), 2u);
    EXPECT_EQ(bars.dots.back(), KestrixTheme::green);
    EXPECT_NE(std::find(bars.dots.begin(), bars.dots.end(), KestrixTheme::amber), bars.dots.end());
    EXPECT_TRUE(bars.chip()->isActive());
    EXPECT_TRUE(bars.chip()->dotGlows());
    // The two bars use different greens for the same state: `green` for the dot, `greenLight` for
    // the text.
    EXPECT_EQ(bars.statusValue(), std::make_pair(QString("connected"), KestrixTheme::greenLight));
    test::saveScreenshot(bars.window, "shell-bars-connected");
}

TEST(TabBarViewConnect, AWrongPasswordTurnsTheChipRedAndTheStatusFailed) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create a login account";
    test::TemporaryAccount account;
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    test::SSHDPeer peer(options);
    ConnectedBars bars(peer, account.name());
    // The account exists and just the password is altered, so the refusal concerns the password
    // and not an unknown user.
    bars.credentials->saveCredentials(SSHAuthMethod::password(account.password() + "-wrong"), bars.account());
    bars.fixture.state->rebuildSSHConnectionRequests();

    ASSERT_TRUE(bars.openTab());
    const auto session = bars.session();
    // The first attempt may stop in two ways: waiting for a decision on the host key, or failed.
    // Either one counts once the session is idle.
    const auto settled = [&] {
        return !session->isBusy() && (session->pendingHostKeyState() || session->connectionState().stateCase() == Case::failed);
    };
    ASSERT_TRUE(bars.watchUntil(settled)) << session->transcriptText();
    if (session->pendingHostKeyState()) {
        session->trustHostKeyAndReconnect();
        // The pending key must be gone as well: `settled` accepts a pending key, so on its own it
        // could be satisfied at once by what the first attempt left behind.
        ASSERT_TRUE(bars.watchUntil([&] { return !session->pendingHostKeyState() && settled(); }))
            << session->transcriptText();
    }
    test::ShellBarsState::settle();
    ASSERT_TRUE(session->connectionState().error());
    // Red and "failed" also appear after a refused host key, as the test above shows, so the error
    // case is what ties this result to the password.
    EXPECT_EQ(session->connectionState().error()->errorCase(), SSHError::Case::authenticationFailed);
    EXPECT_EQ(bars.chip()->dotColour(), KestrixTheme::red);
    EXPECT_FALSE(bars.chip()->dotGlows());
    EXPECT_EQ(bars.statusValue(), std::make_pair(QString("failed"), KestrixTheme::red));
    test::saveScreenshot(bars.window, "shell-bars-auth-failed");
}

}  // namespace
}  // namespace kestrix
