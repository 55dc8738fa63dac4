#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "TerminalSessionFixture.hpp"
#include "peers/SSHDPeer.hpp"

namespace kestrix {
namespace {

using Recording = TerminalSessionRecordingEvent;

const std::string endedAtOnce =
    "Serverul a încheiat sesiunea imediat după deschidere; nu mai reconectez automat. ⚡ Connect deschide o sesiune nouă.";

// A server whose forced command ends every session as soon as it opens, as an account restricted to one
// command does.
test::SSHDPeer::Options forcedCommandPeer() {
    test::SSHDPeer::Options options;
    options.extraConfigLines = {"ForceCommand echo forced-only"};
    return options;
}

class ForcedCommandSession : public test::TerminalPeerSession {
public:
    ForcedCommandSession(const test::SSHDPeer& peer, SSHTransportPreference preference)
        : TerminalPeerSession(peer, preference, {}, [](Configuration& configuration) {
              configuration.autoReconnectEnabled = true;
              configuration.maxAutomaticReconnectAttempts = 2;
          }) {}

    std::size_t sessionsOpened() const { return eventsOf<Recording::SessionOpened>().size(); }

    // Connects, trusting the server's key when it is presented.
    void start() {
        session->connect(true);
        ASSERT_TRUE(runUntil([&] { return session->pendingHostKeyState().has_value() && !session->isBusy(); }))
            << transcript();
        session->trustHostKeyAndReconnect();
    }

    bool isSettled() const {
        return !session->isBusy() && !session->isAutomaticallyReconnecting() &&
               session->connectionState().stateCase() != SSHConnectionState::Case::connected;
    }

    std::size_t count(const std::string& needle) const {
        const auto text = transcript();
        std::size_t found = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++found;
        return found;
    }
};

class AutomaticReconnectPeerTest : public ::testing::TestWithParam<SSHTransportPreference> {
protected:
    test::SSHDPeer peer{forcedCommandPeer()};
};

// Each session ends by itself before the user sent anything: the reconnects spend the budget instead of
// renewing it, and the tab then says the server ended the session and leaves reconnecting to the user.
TEST_P(AutomaticReconnectPeerTest, ASessionThatEndsAtOnceIsOpenedAgainOnlyWithinTheBudget) {
    ForcedCommandSession fixture(peer, GetParam());
    auto& session = *fixture.session;
    fixture.start();
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.transcript().find(endedAtOnce) != std::string::npos; }))
        << fixture.sessionsOpened() << " sessions\n" << fixture.transcript();
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.isSettled(); }))
        << "busy " << session.isBusy() << ", reconnecting " << session.isAutomaticallyReconnecting() << ", "
        << toString(session.connectionState().stateCase());
    // The first session and one for each attempt of the budget.
    EXPECT_EQ(fixture.sessionsOpened(), 3u) << fixture.transcript();
    EXPECT_EQ(session.automaticReconnectAttempts(), 2);
    EXPECT_EQ(fixture.count("Reconectare automată în 1.5s ("), 2u) << fixture.transcript();
    EXPECT_FALSE(session.isAutomaticReconnectPending());
    EXPECT_EQ(session.connectionState().stateCase(), SSHConnectionState::Case::disconnected);
    // What the server wrote stays on the screen.
    EXPECT_TRUE(fixture.screenShows("forced-only"));

    // Connecting again is the user's choice, and gets one session.
    session.connect(true);
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.count(endedAtOnce) == 2; })) << fixture.transcript();
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.isSettled(); })) << fixture.transcript();
    EXPECT_EQ(fixture.sessionsOpened(), 4u);
    EXPECT_EQ(fixture.count("Reconectare automată în 1.5s ("), 2u) << fixture.transcript();
}

// Disconnect ends a reconnect that waits for its delay as well as one whose connection attempt is under way.
TEST_P(AutomaticReconnectPeerTest, DisconnectStopsAReconnectThatWaitsOrRuns) {
    struct Case {
        const char* name;
        bool underWay;
    };
    for (const auto& current : {Case{"waiting", false}, Case{"under way", true}}) {
        SCOPED_TRACE(current.name);
        ForcedCommandSession fixture(peer, GetParam());
        auto& session = *fixture.session;
        fixture.start();
        ASSERT_TRUE(fixture.runUntil([&] {
            if (!session.isAutomaticallyReconnecting()) return false;
            return current.underWay ? !session.isAutomaticReconnectPending() : session.isAutomaticReconnectPending();
        })) << fixture.transcript();
        session.disconnect();
        ASSERT_TRUE(fixture.runUntil([&] { return fixture.isSettled(); })) << fixture.transcript();
        const auto opened = fixture.sessionsOpened();
        // A reconnect left running would open its session within its delay and the login after it.
        EXPECT_FALSE(fixture.runUntil([&] { return fixture.sessionsOpened() > opened || session.isAutomaticallyReconnecting(); },
                                      std::chrono::seconds(4)))
            << fixture.transcript();
        EXPECT_NE(session.connectionState().stateCase(), SSHConnectionState::Case::connected);
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, AutomaticReconnectPeerTest,
                         ::testing::Values(SSHTransportPreference::custom, SSHTransportPreference::library),
                         [](const auto& info) { return info.param == SSHTransportPreference::custom ? "Custom" : "Library"; });

}  // namespace
}  // namespace kestrix
