/*
 * Drives the port forward screen against a real SSH peer and real loopback sockets, and checks
 * that cards, filters and counter follow the live state. LiveForwards sets up one rule for each
 * outcome: active, failed, starting, exposed and without a host. The test clicks the buttons on
 * the cards, waits until the state or a label reaches the expected value, and then reads the
 * widgets. It is one long sequence in which each step relies on the forwards left running by the
 * steps before. Teardown stops the forwards and waits for their runtimes to go before the state
 * they belong to is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "PortForwardScreenTestSupport.hpp"
#include "forwarding/LocalPortForwardRuntime.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ui/support/UITestSupport.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using test::ShownForwardScreen;
using Runner = test::ShellBarsState;

// All hosts sit on the loopback address, so it is the port alone that decides which server, if
// any, a login reaches.
Host accountHost(const std::string& name, std::uint16_t port, const std::string& user) {
    auto host = test::shellHost(name);
    host.address = "127.0.0.1";
    host.port = port;
    host.user = user;
    return host;
}

// A TCP server on the loopback interface, on a thread of its own, that takes every connection and keeps it
// open without a word.
struct QuietServer {
    // The first accept is queued before the thread starts. With no work waiting, io.run() would
    // return at once and the server would never take a connection.
    QuietServer() {
        accept();
        thread = std::thread([this] { io.run(); });
    }
    // The join has to come before the members are destroyed: the thread still uses io and the
    // sockets, and destroying a joinable std::thread ends the program.
    ~QuietServer() {
        io.stop();
        thread.join();
    }
    // Each completed accept queues the next one, which also keeps io.run() busy. An error ends the
    // chain.
    void accept() {
        acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error) return;
            // Moving the socket into the vector keeps the connection open; left in the handler, it
            // would be closed as soon as the handler returned.
            accepted.push_back(std::move(socket));
            ++acceptedCount;
            accept();
        });
    }
    // The acceptor binds to port 0, so the system picks a free port, and the real number has to be
    // read back from the socket.
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
    // The vector belongs to the server's thread, so the closing is posted there instead of being
    // done by the caller. The call returns before the sockets are closed, and the acceptor goes on
    // listening.
    void closeAll() {
        asio::post(io, [this] {
            for (auto& socket : accepted) socket.close();
        });
    }

    // io is declared first so that it outlives the acceptor and the sockets, which must be
    // destroyed before their context.
    asio::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::vector<tcp::socket> accepted;
    // Atomic because the test thread reads the count while the server's thread raises it.
    std::atomic<int> acceptedCount = 0;
    std::thread thread;
};

// Hosts of every outcome, all signing in with the peer's key: the peer itself, a port nobody listens on and a
// server that never answers; plus a deleted host whose rule stays. Every forward is stopped and gone before
// the state and its network runtime.
struct LiveForwards {
    // Members are initialised in the order of their declaration, not of this list. The servers
    // come first because the hosts need their ports, the hosts before the rules that take their
    // ids, and the fixture last as it receives both.
    LiveForwards()
        : peerHost(accountHost("db-gateway", sshd.port(), sshd.username())),
          closedHost(accountHost("closed", test::freeLocalPort(), sshd.username())),
          quietHost(accountHost("quiet", quiet.port(), sshd.username())),
          retiredHost(accountHost("retired", sshd.port(), sshd.username())),
          activeRule(test::forwardRule("Postgres", peerHost.id, "127.0.0.1", test::freeLocalPort(), 5000, "127.0.0.1",
                                       target.port())),
          failingRule(test::forwardRule("Broken", closedHost.id, "127.0.0.1", test::freeLocalPort(), 4000)),
          startingRule(test::forwardRule("Slow", quietHost.id, "127.0.0.1", test::freeLocalPort(), 3000)),
          openRule(test::forwardRule("Everyone", peerHost.id, "0.0.0.0", test::freeLocalPort(), 2000)),
          orphanRule(test::forwardRule("Orphan", retiredHost.id, "127.0.0.1", test::freeLocalPort(), 1000)),
          fixture({peerHost, closedHost, quietHost, retiredHost},
                  {activeRule, failingRule, startingRule, openRule, orphanRule},
                  [this](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials; }) {
        // A public key line holds the key type, the base64 data and perhaps a comment; only the
        // first two words are read. The fingerprint is taken over the decoded bytes, so the text
        // has to be decoded first.
        std::istringstream line(test::readFileText(sshd.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        const auto blob = decodeBase64(base64);
        if (!blob) throw std::runtime_error("unreadable host key");
        // The peer's key is recorded as trusted before any forward starts, under the same account
        // name that is built from the host.
        fixture.fixture.hostKeys->trust(test::credentialAccount(peerHost), SSHHostKey{type, sha256Fingerprint(*blob)});
        // The retired host gets no credentials, because it is deleted below and its rule is never
        // started.
        for (const auto& host : {peerHost, closedHost, quietHost}) {
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, sshd.clientPrivateKeyPath().string(),
                                            test::credentialAccount(host));
        }
        // The state was built before the preferences were saved, so its connection requests are
        // rebuilt now.
        state().rebuildSSHConnectionRequests();
        // Deleting the host only after the state has loaded it leaves the orphan rule behind with
        // a host id that no longer resolves.
        state().deleteHost(retiredHost);
        // Every runtime ever made, stopped ones included: a stopped one may still be finishing its login.
        watch = state().changed.connect([this](AppStateField field) {
            if (field != AppStateField::forwards) return;
            // The same runtime is added again on every announcement, which does no harm: the list
            // is only asked whether everything in it has expired. Weak pointers are needed, as
            // shared ones would keep the runtimes alive and the wait in the destructor could not
            // succeed.
            for (const auto& [ruleID, held] : state().portForwardRuntimesByRuleID()) runtimes.push_back(held);
        });
    }

    // The watch is cut first so that the announcements caused by stopping do not add to the list
    // being waited on. Closing the quiet server's sockets then ends a login that would otherwise
    // wait for an answer. The final wait keeps the event loop going until the last runtime is
    // released.
    ~LiveForwards() {
        watch.disconnect();
        for (const auto& rule : state().forwards()) state().stopPortForward(rule.id);
        quiet.closeAll();
        Runner::runUntil([&] {
            return std::all_of(runtimes.begin(), runtimes.end(), [](const auto& runtime) { return runtime.expired(); });
        });
    }

    AppState& state() { return fixture.state(); }

    PortForwardStatus status(const PortForwardRule& rule) { return state().portForwardRuntimeSnapshot(rule.id).status; }

    // The options must be complete before the peer is constructed, hence the lambda called on the
    // spot. The one key type, ed25519, has to match the public key file read in the constructor.
    test::SSHDPeer sshd{[] {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        return options;
    }()};
    test::TemporaryDirectory folder{"ui-forwarding-live"};
    // The test and the state share this one store, so preferences saved here are those the state
    // sees. Its file lies in the temporary folder, which is declared earlier and so outlives it.
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    // The quiet server plays an SSH host that accepts the connection and never speaks; target is
    // the remote end that the active rule forwards to.
    QuietServer quiet;
    QuietServer target;
    Host peerHost, closedHost, quietHost, retiredHost;
    PortForwardRule activeRule, failingRule, startingRule, openRule, orphanRule;
    // Declared after the servers, credentials and hosts, so the state is destroyed before any of
    // them.
    test::ForwardScreenState fixture;
    std::vector<std::weak_ptr<LocalPortForwardRuntime>> runtimes;
    // Declared last so that it is disconnected before the list its slot writes to is destroyed.
    boost::signals2::scoped_connection watch;
};

TEST(PortForwardScreenPeer, EveryLiveStateShowsOnItsCardAndInTheFiltersAndCounter) {
    LiveForwards live;
    ShownForwardScreen shown(live.state());
    auto* active = shown.screen->row(live.activeRule.id);
    auto* failing = shown.screen->row(live.failingRule.id);
    auto* starting = shown.screen->row(live.startingRule.id);
    ASSERT_TRUE(active && failing && starting);
    // Looks the button up on each call, so the text read is the current one even after the card
    // has been updated.
    const auto toggle = [](PortForwardRuleRow* row) { return row->findChild<QAbstractButton*>("portForwardRule.toggle"); };
    EXPECT_EQ(toggle(active)->text(), "Start");

    // Start logs in to the peer before the card turns active.
    ShownForwardScreen::clickRow(active, "portForwardRule.toggle");
    // The status comes from the state, while the pills and labels come from widgets, so the wait
    // is followed by a settle before the card is read. If the wait fails, the card's pills are
    // printed to show where it stopped.
    ASSERT_TRUE(Runner::runUntil([&] { return live.status(live.activeRule) == PortForwardStatus::active; }))
        << ::testing::PrintToString(ShownForwardScreen::rowPills(active));
    Runner::settle();
    EXPECT_EQ(ShownForwardScreen::rowPills(active), (std::vector<std::string>{"Local Forward", "ACTIVE"}));
    EXPECT_EQ(toggle(active)->text(), "Stop");
    EXPECT_EQ(shown.label("portForwardActiveCount"), "1 active");
    EXPECT_EQ(ShownForwardScreen::rowLabel(active, "portForwardRule.statusText"), "0 conexiuni active");
    // The elapsed time depends on how long the login took, so the text is only required to be
    // there.
    EXPECT_FALSE(ShownForwardScreen::rowLabel(active, "portForwardRule.startedText").isEmpty());

    // A client on the local port is carried through the peer to the target: one connection while it stays.
    asio::io_context clientIO;
    tcp::socket client(clientIO);
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(live.activeRule.localPort)));
    // The connection count arrives after the connect has returned, so the label is polled. The
    // singular form shows that exactly one connection is counted.
    ASSERT_TRUE(Runner::runUntil([&] {
        return ShownForwardScreen::rowLabel(active, "portForwardRule.statusText") == "1 conexiune activă";
    }));
    // The target's accept runs on its own thread and may trail the channel's confirmation.
    EXPECT_TRUE(Runner::runUntil([&] { return live.target.acceptedCount == 1; }));
    EXPECT_EQ(shown.label("portForwardActiveCount"), "1 active");
    Runner::settle();
    test::saveScreenshot(*shown.screen, "forward-active");

    ShownForwardScreen::clickRow(active, "portForwardRule.copy");
    // The port was chosen at run time, so the expected endpoint is put together from the rule.
    EXPECT_EQ(live.fixture.clipboard->contents, "127.0.0.1:" + std::to_string(live.activeRule.localPort));

    // A host nobody answers on fails the forward with the runtime's message.
    ShownForwardScreen::clickRow(failing, "portForwardRule.toggle");
    ASSERT_TRUE(Runner::runUntil([&] { return live.status(live.failingRule) == PortForwardStatus::failed; }));
    Runner::settle();
    EXPECT_EQ(ShownForwardScreen::rowPills(failing), (std::vector<std::string>{"Local Forward", "FAILED"}));
    EXPECT_EQ(toggle(failing)->text(), "Start");
    auto* failure = failing->findChild<PortForwardWarningBox*>("portForwardRule.failureMessage");
    ASSERT_TRUE(failure->isVisibleTo(failing));
    // Compared with the state's own message and not with a fixed text, since the wording of a
    // refused connection can differ between systems.
    EXPECT_EQ(failure->text().toStdString(), live.state().portForwardRuntimeSnapshot(live.failingRule.id).lastErrorMessage);
    EXPECT_EQ(ShownForwardScreen::rowLabel(failing, "portForwardRule.statusText"),
              QString::fromStdString("Local: 127.0.0.1:" + std::to_string(live.failingRule.localPort)));

    // A server that never answers keeps its forward starting: listed under All only, not counted.
    ShownForwardScreen::clickRow(starting, "portForwardRule.toggle");
    // There is no wait here: the status must already be starting when the click returns.
    ASSERT_EQ(live.status(live.startingRule), PortForwardStatus::starting);
    EXPECT_EQ(ShownForwardScreen::rowPills(starting), (std::vector<std::string>{"Local Forward", "STARTING"}));
    EXPECT_EQ(toggle(starting)->text(), "Stop");
    EXPECT_EQ(ShownForwardScreen::rowLabel(starting, "portForwardRule.startedText"), "");
    EXPECT_EQ(shown.label("portForwardActiveCount"), "1 active");
    EXPECT_EQ(shown.listedTitles(), (std::vector<std::string>{"Postgres", "Broken", "Slow", "Everyone", "Orphan"}));
    auto* wildcard = shown.screen->row(live.openRule.id);
    // The exposure pill depends on the stored address alone, so it shows on a rule that was never
    // started.
    EXPECT_EQ(ShownForwardScreen::rowPills(wildcard),
              (std::vector<std::string>{"Local Forward", "INACTIVE", "NETWORK EXPOSED"}));
    auto* orphan = shown.screen->row(live.orphanRule.id);
    EXPECT_EQ(ShownForwardScreen::rowLabel(orphan, "portForwardRule.hostName"), "Host necunoscut");
    // Refresh reads every held runtime again and restarts nothing.
    int announcements = 0;
    // Counting begins just before the click, so announcements from the earlier starts are not
    // included.
    boost::signals2::scoped_connection counting = live.state().changed.connect([&](AppStateField field) {
        if (field == AppStateField::forwards) ++announcements;
    });
    shown.click("portForwardRefresh");
    // Three forwards have been started, the active, the failed and the starting one, so at least
    // three announcements are awaited. The statuses are read only after that, when a restart would
    // have had a chance to show.
    ASSERT_TRUE(Runner::runUntil([&] { return announcements >= 3; }));
    Runner::settle();
    EXPECT_EQ(live.status(live.activeRule), PortForwardStatus::active);
    EXPECT_EQ(live.status(live.failingRule), PortForwardStatus::failed);
    EXPECT_EQ(live.status(live.startingRule), PortForwardStatus::starting);
    EXPECT_EQ(ShownForwardScreen::rowPills(failing), (std::vector<std::string>{"Local Forward", "FAILED"}));
    EXPECT_TRUE(failure->isVisibleTo(failing));

    shown.screen->resize(1100, 900);
    Runner::settle();
    test::saveScreenshot(*shown.screen, "forward-list");

    struct FilterCase {
        PortForwardFilter filter;
        std::vector<std::string> titles;
    };
    // The starting rule appears under none of the three narrower filters. All comes last because
    // the steps below need every card listed again.
    const std::vector<FilterCase> filters{
        {PortForwardFilter::active, {"Postgres"}},
        {PortForwardFilter::inactive, {"Everyone", "Orphan"}},
        {PortForwardFilter::failed, {"Broken"}},
        {PortForwardFilter::all, {"Postgres", "Broken", "Slow", "Everyone", "Orphan"}},
    };
    for (const auto& c : filters) {
        // The button's object name is built from the filter's raw value. The temporary string
        // lives until the end of the full expression, so the pointer from c_str() stays valid
        // during the click.
        shown.click(std::string("portForwardFilter.").append(rawValue(c.filter)).c_str());
        EXPECT_EQ(shown.listedTitles(), c.titles) << rawValue(c.filter);
    }

    // Cards filtered out were dropped; the ones listed again are new.
    active = shown.screen->row(live.activeRule.id);
    // Only these two pointers are fetched again; the others taken before the filters were clicked
    // must not be used from here on.
    starting = shown.screen->row(live.startingRule.id);
    ASSERT_TRUE(active && starting);

    // Stop ends the starting forward; the connection ending at both sides brings the count back to none; Stop
    // ends the rest.
    ShownForwardScreen::clickRow(starting, "portForwardRule.toggle");
    // This forward is stopped while its login is still waiting, so it has to reach inactive
    // without ever having been active.
    ASSERT_TRUE(Runner::runUntil([&] { return live.status(live.startingRule) == PortForwardStatus::inactive; }));
    client.close();
    live.target.closeAll();
    ASSERT_TRUE(Runner::runUntil([&] {
        return ShownForwardScreen::rowLabel(active, "portForwardRule.statusText") == "0 conexiuni active";
    }));
    // Losing its last connection does not end a forward; it keeps listening until Stop is clicked.
    EXPECT_EQ(live.status(live.activeRule), PortForwardStatus::active);
    ShownForwardScreen::clickRow(active, "portForwardRule.toggle");
    ASSERT_TRUE(Runner::runUntil([&] { return live.status(live.activeRule) == PortForwardStatus::inactive; }));
    Runner::settle();
    EXPECT_EQ(shown.label("portForwardActiveCount"), "0 active");
    EXPECT_EQ(toggle(active)->text(), "Start");
}

}  // namespace
}  // namespace kestrix
