/*
 * Drives a terminal session against an sshd peer to check which answers to a host key question are
 * accepted. Each test builds a TrustFixture, whose open() starts a connect and waits until the
 * session is idle with a key question pending. The test then answers through
 * trustHostKeyAndReconnect and checks both the session's state and the key store, because the two
 * must agree. What the store holds before open() decides whether the server's key counts as
 * unknown or as changed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TerminalSessionFixture.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;

// Keeps a reference to the peer, so the peer must be declared first and outlive it. The account
// carries the peer's host and port, which is what the tests use to look keys up in the store.
struct TrustFixture {
    explicit TrustFixture(const test::SSHDPeer& peer) : peer(peer) {
        account.hostname = peer.host();
        account.port = peer.port();
    }

    std::unique_ptr<test::TerminalPeerSession> open() {
        auto fixture = std::make_unique<test::TerminalPeerSession>(peer, SSHTransportPreference::custom,
                                                                   test::PeerLogin{{}, std::nullopt, store});
        auto& session = *fixture->session;
        session.connect(true);
        // Waiting for idle as well as for the question lets the caller's answer start from a
        // finished run. EXPECT does not leave the function, so callers check pendingHostKeyState
        // again.
        EXPECT_TRUE(fixture->runUntil([&] { return session.pendingHostKeyState() && !session.isBusy(); }))
            << fixture->transcript();
        return fixture;
    }

    const test::SSHDPeer& peer;
    test::TemporaryDirectory folder{"host-key-trust"};
    // Members are initialised in declaration order, so folder has to stay above the store that
    // takes its path.
    std::shared_ptr<SSHHostKeyStore> store = std::make_shared<SSHHostKeyStore>(folder.path() / "known_hosts.json");
    SSHHost account;
};

TEST(TerminalSessionHostKeyTrust, TrustsOnlyTheUnknownKeyThatWasShown) {
    test::SSHDPeer peer;
    TrustFixture trust(peer);
    auto fixture = trust.open();
    auto& session = *fixture->session;
    ASSERT_TRUE(session.pendingHostKeyState());
    const auto* unknown = session.pendingHostKeyState()->asUnknown();
    ASSERT_NE(unknown, nullptr);
    // A copy, because a successful trust clears the pending state that unknown points into.
    const SSHHostKey pending = unknown->key;

    struct Refused {
        const char* name;
        SSHHostKey displayed;
    };
    // Each entry differs from the pending key in one part, or is empty, so a loose or trimmed
    // comparison would let one through.
    const std::vector<Refused> refused{
        {"another algorithm", {pending.algorithm + "-x", pending.fingerprint}},
        {"another fingerprint", {pending.algorithm, "SHA256:c3RhbGUga2V5IHRoYXQgdGhlIHNlcnZlciBubyBsb25nZXIgaGFz"}},
        {"the fingerprint with a line break", {pending.algorithm, pending.fingerprint + "\n"}},
        {"nothing", {"", ""}},
    };
    for (const auto& attempt : refused) {
        SCOPED_TRACE(attempt.name);
        EXPECT_FALSE(session.trustHostKeyAndReconnect(attempt.displayed));
        EXPECT_FALSE(session.isBusy());
        EXPECT_EQ(session.pendingHostKeyState()->asUnknown()->key, pending);
        EXPECT_TRUE(trust.store->verify(trust.account, pending).isUnknown());
    }

    EXPECT_TRUE(session.trustHostKeyAndReconnect(pending));
    ASSERT_TRUE(fixture->runUntil([&] { return fixture->isConnected(); })) << fixture->transcript();
    EXPECT_FALSE(session.pendingHostKeyState());
    EXPECT_NE(trust.store->verify(trust.account, pending).asTrusted(), nullptr);
    // Nothing is pending any more, so the same key is not trusted a second time.
    EXPECT_FALSE(session.trustHostKeyAndReconnect(pending));
}

// A second click on the trust answer, or the shown key's answer given while the first runs, joins the running
// trust: it used to cancel that run's reconnect, which left the tab failed with the key trusted.
TEST(TerminalSessionHostKeyTrust, TheSameAnswerGivenAgainWhileItRunsStillReconnects) {
    // Hides the file's Case alias inside this test.
    struct Case {
        const char* name;
        bool secondNamesTheKey;
    };
    for (const auto& c : std::vector<Case>{{"trust again", false}, {"trust the shown key again", true}}) {
        SCOPED_TRACE(c.name);
        test::SSHDPeer peer;
        TrustFixture trust(peer);
        auto fixture = trust.open();
        auto& session = *fixture->session;
        ASSERT_TRUE(session.pendingHostKeyState());
        const SSHHostKey pending = session.pendingHostKeyState()->asUnknown()->key;
        session.trustHostKeyAndReconnect();
        if (c.secondNamesTheKey) {
            EXPECT_TRUE(session.trustHostKeyAndReconnect(pending));
        } else {
            session.trustHostKeyAndReconnect();
        }
        ASSERT_TRUE(fixture->runUntil([&] { return fixture->isConnected(); })) << fixture->transcript();
        EXPECT_FALSE(session.pendingHostKeyState());
        EXPECT_NE(trust.store->verify(trust.account, pending).asTrusted(), nullptr);
    }
}

TEST(TerminalSessionHostKeyTrust, AChangedKeyIsNeverTrustedEvenWhenTheReceivedKeyIsGiven) {
    test::SSHDPeer peer;
    TrustFixture trust(peer);
    // Storing another key before open() makes the server's key count as changed, not unknown.
    const SSHHostKey stale{"ssh-ed25519", "SHA256:c3RhbGUga2V5IHRoYXQgdGhlIHNlcnZlciBubyBsb25nZXIgaGFz"};
    trust.store->trust(trust.account, stale);
    auto fixture = trust.open();
    auto& session = *fixture->session;
    ASSERT_TRUE(session.pendingHostKeyState());
    const auto* changed = session.pendingHostKeyState()->asChanged();
    ASSERT_NE(changed, nullptr);
    const auto received = changed->received;

    // Neither the received key nor the stored one is accepted here. The verify call below, asked
    // about the received key, must still answer changed.
    EXPECT_FALSE(session.trustHostKeyAndReconnect(received));
    EXPECT_FALSE(session.trustHostKeyAndReconnect(stale));
    EXPECT_TRUE(fixture->runUntil([&] { return !session.isBusy(); }));
    EXPECT_EQ(session.connectionState().stateCase(), Case::failed);
    EXPECT_NE(trust.store->verify(trust.account, received).asChanged(), nullptr) << "the store still holds the old key";
}

}  // namespace
}  // namespace kestrix
