/*
 * Checks the simulated RDP transport and the FallbackRDPTransport that puts it behind a real one.
 * The mock derives its outcome from the request alone, so its rules and figures can be compared
 * exactly, including the Romanian messages shown to the user. The fallback tests use scripted
 * transports that count calls, which shows which backend a connect, a later action or a disconnect
 * reached. The last test joins the real xfreerdp transport, with no client to be found, to the
 * mock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/AsyncTestSupport.hpp"
#include "rdp/FallbackRDPTransport.hpp"
#include "rdp/MockRDPTransport.hpp"
#include "rdp/XFreeRDPTransport.hpp"
#include "support/TestEnvironment.hpp"
#include "RDPTestSupport.hpp"

namespace kestrix {
namespace {

using Status = RDPConnectionStatus;
// The answer shared by the rows refused for their password or host name, kept apart from the one
// for a password that is missing or blank.
const std::string rejected = "Credentialele au fost respinse.";
const std::string missingPassword = "Parola RDP lipsește pentru acest host.";

// Port and user name are fixed, so requests with the same hostname get the same figures. The host
// id is random on each call, so a test that acts on a session later has to keep the request and
// reuse its id.
RDPTransportConnectionRequest request(std::string hostName, std::string hostname, std::optional<std::string> password,
                                      RDPSecurityMode security = RDPSecurityMode::nla) {
    RDPConfiguration configuration;
    configuration.securityMode = security;
    return RDPTransportConnectionRequest{UUID::random(), std::move(hostName), std::move(hostname), 3389, "ana", std::move(password), configuration};
}

// A mock whose number source gives 0 and whose second argument is 0, for tests that need an answer
// and not a pending connect.
std::shared_ptr<MockRDPTransport> instantMock() {
    return std::make_shared<MockRDPTransport>([](bool) { return std::uint64_t{0}; }, 0);
}

// Rows that match several rules show which one comes first.
TEST(MockRDPTransport, RulesApplyInOrder) {
    struct Row {
        const char* name;
        RDPTransportConnectionRequest request;
        Status status;
        std::string message;
    };
    // The password is looked at before the host: "offline box" without one is an authentication
    // failure, not an unreachable host. Words match anywhere and in any case, so "downtown" counts
    // as down, and "badcred.lan" is found in the hostname although the display name is "x".
    // "timeout-lost" holds two words and the timeout wins. "legacy" depends on the security mode:
    // refused with NLA, connected with TLS.
    const std::vector<Row> rows{
        {"no password", request("offline box", "h", std::nullopt), Status::authenticationFailed, missingPassword},
        {"blank password", request("box", "h", " \n\t"), Status::authenticationFailed, missingPassword},
        {"Bad in any case", request("box", "h", "MyBadPass"), Status::authenticationFailed, rejected},
        {"fail anywhere", request("box", "h", "xfailx"), Status::authenticationFailed, rejected},
        {"host authfail", request("AuthFail lab", "h", "ok"), Status::authenticationFailed, rejected},
        {"host badcred", request("x", "badcred.lan", "ok"), Status::authenticationFailed, rejected},
        {"timeout before lost", request("timeout-lost", "h", "ok"), Status::timeout, "Handshake-ul inițial a expirat."},
        {"offline", request("Offline desk", "h", "ok"), Status::hostUnreachable, "Hostul nu răspunde pe portul configurat."},
        {"downtown has down", request("downtown", "h", "ok"), Status::hostUnreachable, "Hostul nu răspunde pe portul configurat."},
        {"expired", request("expired", "h", "ok"), Status::sessionExpired, "Sesiunea a expirat și trebuie reconectată."},
        {"lost", request("lost", "h", "ok"), Status::connectionLost, "Conexiunea a fost întreruptă în timpul sesiunii."},
        {"unavailable", request("unavailable", "h", "ok"), Status::unavailable, "Serviciul RDP nu este disponibil cu politica curentă."},
        {"legacy with nla", request("legacy", "h", "ok"), Status::unavailable, "Serviciul RDP nu este disponibil cu politica curentă."},
        {"legacy with tls", request("legacy", "h", "ok", RDPSecurityMode::tls), Status::connected, "Simulated session · TLS · Balanced · clipboard on"},
    };
    for (const auto& row : rows) {
        const auto outcome = MockRDPTransport::simulatedOutcome(row.request);
        EXPECT_EQ(outcome.status, row.status) << row.name;
        EXPECT_EQ(outcome.message, row.message) << row.name;
        // A failed outcome carries no session figures: latency stays empty and the CPU share stays
        // 0.
        if (row.status != Status::connected) {
            EXPECT_EQ(outcome.latencyMilliseconds, std::nullopt) << row.name;
            EXPECT_EQ(outcome.cpuPercent, 0) << row.name;
        }
    }
}

// Pins the seed to fixed values, so a change to how it is computed shows up here and not as
// figures that shift for the user.
TEST(MockRDPTransport, SeedAndFiguresAreStable) {
    EXPECT_EQ(MockRDPTransport::stableSeed("abc"), 6354);
    EXPECT_EQ(MockRDPTransport::stableSeed(""), 0);
    // "h:3389:ana" gives the figures of its seed, and the same request always the same figures.
    const auto seed = MockRDPTransport::stableSeed("h:3389:ana");
    const auto outcome = MockRDPTransport::simulatedOutcome(request("box", "h", "ok"));
    // The remainders keep the figures in plausible ranges: latency 14 to 41, CPU 16 to 51, memory
    // 38 to 79. A seed of 6354 would give 26 + 14 = 40 for latency, 18 + 16 = 34 for CPU and 18 +
    // 38 = 56 for memory.
    EXPECT_EQ(outcome.latencyMilliseconds, seed % 28 + 14);
    EXPECT_EQ(outcome.cpuPercent, seed % 36 + 16);
    EXPECT_EQ(outcome.memoryPercent, (seed / 3) % 42 + 38);
    // The uptime is whole hours on top of 259200 seconds, which is three days. A seed of 6354
    // leaves 234 hours, so 842400 + 259200 = 1101600 seconds.
    EXPECT_EQ(outcome.uptimeSeconds, static_cast<double>((seed % 360) * 3600 + 259200));
}

TEST(MockRDPTransport, CancelledConnectAnswersDisconnectedWithoutFigures) {
    boost::asio::io_context io;
    // The large number keeps the connect waiting, where the 0 of instantMock lets it finish.
    auto mock = std::make_shared<MockRDPTransport>([](bool) { return std::uint64_t{3'600'000'000'000}; }, 0);
    test::PendingOperation<RDPTransportConnectionOutcome> connect(io, mock->connect(request("box", "h", "ok"), false));
    // Runs the connect up to its wait, so the cancel meets an operation in progress and not one
    // that has yet to start.
    io.poll();
    connect.cancel();
    const auto& outcome = connect.wait();
    // A cancelled connect comes back as an ordinary outcome and not as an exception. It still
    // names the mode and the client, so the caller can tell who answered.
    EXPECT_EQ(outcome.status, Status::disconnected);
    EXPECT_EQ(outcome.message, "Conectarea simulată a fost anulată.");
    EXPECT_EQ(outcome.latencyMilliseconds, std::nullopt);
    EXPECT_EQ(outcome.uptimeSeconds, std::nullopt);
    EXPECT_EQ(outcome.transportMode, RDPTransportMode::simulated);
    EXPECT_EQ(outcome.transportClientName, "mock");
}

TEST(MockRDPTransport, ConnectionTestAndRefusals) {
    boost::asio::io_context io;
    auto mock = instantMock();
    // A host of blanks counts as empty and is refused before a simulated test is made.
    const auto fill = test::runCoroutine(io, mock->testConnection("  ", 3389, "ana", RDPSecurityMode::nla));
    EXPECT_EQ(fill.message, "Completează hostul și username-ul înainte de test.");
    // The port goes into the message as given, even a negative one.
    const auto blocked = test::runCoroutine(io, mock->testConnection("blocked", -5, "ana", RDPSecurityMode::nla));
    EXPECT_EQ(blocked.message, "Host unreachable sau portul -5 este blocat.");
    // The host is trimmed but keeps its case, both in the message and in the seed.
    const auto ok = test::runCoroutine(io, mock->testConnection(" Srv ", 3389, "ana", RDPSecurityMode::tls));
    // Here the seed text is host and port without the user name, unlike for a connect, so the two
    // latencies for one host can differ.
    const auto latency = MockRDPTransport::stableSeed("Srv:3389") % 28 + 14;
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.message, "Fallback simulat · handshake TLS disponibil pe Srv:3389 · " + std::to_string(latency) + "ms");
    EXPECT_EQ(ok.latencyMilliseconds, latency);
    // The mock has no session to send keys to, so it refuses and names the key in the message.
    const auto key = test::runCoroutine(io, mock->sendSpecialKey(RDPSpecialKey::winKey, UUID::random()));
    EXPECT_EQ(key, (RDPActionResult{false, "Acțiunea Win este disponibilă doar cu un transport RDP real. Fallback-ul curent este simulat."}));
}

// Answers connects with a fixed outcome and records which calls reached it.
class ScriptedTransport final : public RDPTransporting {
public:
    // The outcome is the reply to each connect until a test replaces outcome_.
    explicit ScriptedTransport(RDPTransportConnectionOutcome outcome) : outcome_(std::move(outcome)) {}
    void setEventHandler(RDPTransportEventHandler handler) override { handler_ = std::move(handler); }
    // An awaitable's body starts when it is awaited, so the counter goes up when the connect runs
    // and not when it is merely called. The same holds for the other coroutines here.
    boost::asio::awaitable<RDPTransportConnectionOutcome> connect(RDPTransportConnectionRequest, bool) override {
        ++connects;
        co_return outcome_;
    }
    // An ordinary function, so it is counted as soon as it is called.
    void disconnect(const UUID&) override { ++disconnects; }
    boost::asio::awaitable<RDPConnectionTestResult> testConnection(std::string, std::int64_t, std::string, RDPSecurityMode) override {
        ++tests;
        co_return RDPConnectionTestResult{};
    }
    boost::asio::awaitable<RDPActionResult> captureScreenshot(UUID) override {
        ++screenshots;
        co_return RDPActionResult{};
    }
    boost::asio::awaitable<RDPActionResult> sendSpecialKey(RDPSpecialKey, UUID) override {
        ++keys;
        co_return RDPActionResult{};
    }
    void disconnectAll() override { ++disconnectAlls; }
    // Lets a test raise an event as if it came from this transport. Calling it before a handler
    // has been set throws, because the function is empty.
    const RDPTransportEventHandler& handler() const { return handler_; }

    // Public so that a test can change the answer between two connects on the same transport.
    RDPTransportConnectionOutcome outcome_;
    int connects = 0, disconnects = 0, tests = 0, screenshots = 0, keys = 0, disconnectAlls = 0;

private:
    RDPTransportEventHandler handler_;
};

// Leaves latency, uptime and the certificate at their defaults; a test that needs one sets it on
// the outcome afterwards.
RDPTransportConnectionOutcome answer(Status status, std::string message, RDPTransportMode mode, std::string client) {
    RDPTransportConnectionOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    outcome.transportMode = mode;
    outcome.transportClientName = std::move(client);
    return outcome;
}

// Walks one FallbackRDPTransport through changing primary answers, so each connect also replaces
// the backend remembered for the same host id.
TEST(FallbackRDPTransport, FallsBackOnlyWhenThePrimaryIsUnavailable) {
    boost::asio::io_context io;
    auto primary = std::make_shared<ScriptedTransport>(answer(Status::unavailable, "A", RDPTransportMode::externalClient, "xfreerdp"));
    auto fallback = std::make_shared<ScriptedTransport>(answer(Status::connected, "B", RDPTransportMode::simulated, "mock"));
    fallback->outcome_.latencyMilliseconds = 20;
    FallbackRDPTransport transport(primary, fallback);
    const auto host = request("box", "h", "ok");

    auto outcome = test::runCoroutine(io, transport.connect(host, false));
    // The primary's reason comes first, then the notice, then the fallback's message: "A", "
    // Fallback activ. " and "B". Status, figures and client name are the fallback's own.
    EXPECT_EQ(outcome.message, "A Fallback activ. B");
    EXPECT_EQ(outcome.status, Status::connected);
    EXPECT_EQ(outcome.latencyMilliseconds, 20);
    EXPECT_EQ(outcome.transportClientName, "mock");
    test::runCoroutine(io, transport.captureScreenshot(host.hostID));
    EXPECT_EQ(fallback->screenshots, 1);

    fallback->outcome_.message = "";
    // An empty fallback message leaves the notice with its trailing space; it is not trimmed.
    EXPECT_EQ(test::runCoroutine(io, transport.connect(host, false)).message, "A Fallback activ. ");

    // A certificate waiting for trust is passed on, not hidden behind the fallback.
    primary->outcome_.untrustedCertificate = RDPCertificateTrustRequest{"h", 3389, "aa"};
    // The status is still unavailable, which would otherwise start the fallback. The whole outcome
    // is compared, so the certificate request has to arrive unchanged for the user to decide on.
    EXPECT_EQ(test::runCoroutine(io, transport.connect(host, false)), primary->outcome_);

    primary->outcome_ = answer(Status::authenticationFailed, "A", RDPTransportMode::externalClient, "xfreerdp");
    // Taken before the connect because earlier ones have already raised the counter; what matters
    // is that this one adds nothing.
    const int fallbackConnects = fallback->connects;
    // A wrong password is a real answer from the server side, and a simulated session must not
    // cover it up.
    EXPECT_EQ(test::runCoroutine(io, transport.connect(host, false)), primary->outcome_);
    EXPECT_EQ(fallback->connects, fallbackConnects);
    // The last connect was answered by the primary, so the key goes there although the fallback
    // held this host id earlier.
    test::runCoroutine(io, transport.sendSpecialKey(RDPSpecialKey::altTab, host.hostID));
    EXPECT_EQ(primary->keys, 1);

    // A connection test asks the primary and does not turn to the fallback.
    test::runCoroutine(io, transport.testConnection("h", 3389, "ana", RDPSecurityMode::nla));
    EXPECT_EQ(primary->tests, 1);
    EXPECT_EQ(fallback->tests, 0);
}

TEST(FallbackRDPTransport, DisconnectForgetsTheBackendAndHandlersReachBoth) {
    boost::asio::io_context io;
    auto primary = std::make_shared<ScriptedTransport>(answer(Status::unavailable, "A", RDPTransportMode::externalClient, "xfreerdp"));
    auto fallback = std::make_shared<ScriptedTransport>(answer(Status::connected, "B", RDPTransportMode::simulated, "mock"));
    FallbackRDPTransport transport(primary, fallback);
    int events = 0;
    // One handler is given to both transports, so events arrive whichever of them holds the
    // session.
    transport.setEventHandler([&](const RDPTransportEvent&) { ++events; });
    primary->handler()(RDPTransportEvent{});
    fallback->handler()(RDPTransportEvent{});
    EXPECT_EQ(events, 2);

    const auto host = request("box", "h", "ok");
    test::runCoroutine(io, transport.connect(host, false));
    // Both transports are told, although the fallback alone took the session.
    transport.disconnect(host.hostID);
    EXPECT_EQ(primary->disconnects, 1);
    EXPECT_EQ(fallback->disconnects, 1);
    // With the backend forgotten, the action goes to the primary, the default for a host id
    // without a session. Before the disconnect the same call would have reached the fallback.
    test::runCoroutine(io, transport.captureScreenshot(host.hostID));
    EXPECT_EQ(primary->screenshots, 1);
    EXPECT_EQ(fallback->screenshots, 0);
    transport.disconnectAll();
    EXPECT_EQ(primary->disconnectAlls + fallback->disconnectAlls, 2);
}

TEST(FallbackRDPTransport, MissingClientGivesASimulatedSession) {
    boost::asio::io_context io;
    test::TemporaryDirectory folder("trust");
    // The lookup finds no client, which makes this transport answer a connect as unavailable and
    // so brings in the mock.
    auto external = XFreeRDPTransport::create(io.get_executor(), 0, [] { return std::optional<std::filesystem::path>(); },
                                              std::make_shared<RDPCertificateTrustStore>(folder.path() / "trust.json"));
    FallbackRDPTransport transport(external, instantMock());
    const auto host = request("box", "h", "ok");
    const auto outcome = test::runCoroutine(io, transport.connect(host, false));
    // Expects the primary's hint to install the client, the notice and the mock's own message, the
    // last taken from simulatedOutcome so that it follows the figures of this host.
    EXPECT_EQ(outcome.message, "Clientul xfreerdp nu este instalat local. Instalează FreeRDP pentru transport RDP real. Fallback activ. " +
                                   MockRDPTransport::simulatedOutcome(host).message);
    EXPECT_EQ(outcome.transportMode, RDPTransportMode::simulated);
    EXPECT_EQ(outcome.transportClientName, "mock");

    // The blank password is refused by the external transport itself, before the missing client
    // matters: an unavailable answer would have led to the mock and to the simulated mode.
    const auto blank = test::runCoroutine(io, transport.connect(request("box", "h", "  "), false));
    EXPECT_EQ(blank.status, Status::authenticationFailed);
    EXPECT_EQ(blank.transportMode, RDPTransportMode::externalClient);
}

}  // namespace
}  // namespace kestrix
