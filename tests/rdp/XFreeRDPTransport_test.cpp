/*
 * Runs the xfreerdp transport from request to client exit on an io_context that the test drives
 * itself. A connect passes several stations in turn: a password is present, a client is found, the
 * server's certificate is read and held against the trust list, the client starts and gets the
 * password, and then either the delay runs out or the client ends. The plain tests use shell
 * scripts as clients; those built on XFreeRDPAgainstServer need real programs and are skipped
 * without them. Failures before that point come back as the outcome, a later end of the client as
 * an event.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "peers/RDPPeer.hpp"
#include "rdp/XFreeRDPTransport.hpp"
#include "RDPTestSupport.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using Status = RDPConnectionStatus;
using Outcome = RDPTransportConnectionOutcome;
// How long a started client has to stay alive before the connect answers that it is connected.
constexpr std::uint64_t startupDelay = 1'200'000'000;
// Long enough that only the client's own end finishes the wait.
constexpr std::uint64_t untilTheClientEnds = 600'000'000'000;

// In cmdline the arguments are separated by zero bytes, so a search finds text inside one argument
// but not across two.
std::string procFile(int pid, const char* name) { return test::readFileText("/proc/" + std::to_string(pid) + "/" + name); }
// A child that has ended keeps its entry under /proc until its parent has waited for it, so gone
// means ended and reaped.
bool processGone(int pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

// One transport on a test io_context, with its own trust list and the events it reports.
struct Fixture {
    // Declared first and so destroyed last, after the members below it. The transports are locals
    // of the tests, made after the fixture, and are let go before it.
    boost::asio::io_context io;
    test::TemporaryDirectory folder{"rdp-transport"};
    // Shared with the transports, so a certificate that a test trusts between two connects counts
    // for the second one.
    std::shared_ptr<RDPCertificateTrustStore> trust = std::make_shared<RDPCertificateTrustStore>(folder.path() / "trust.json");
    std::vector<RDPTransportEvent> events;
    // The requests of one fixture all carry this ID, so two connects in a test compete for the
    // same host's client.
    UUID host = UUID::random();
    // What every connect reads before it starts a client; trusted by the tests that start one.
    test::RDPCertificatePeer server;

    // Without this a connect ends as certificatePending and the test's script is not run.
    void trustServer() { trust->trust({server.host(), server.port(), server.certificateFingerprint()}); }
    RDPTransportConnectionRequest serverRequest(std::optional<std::string> password) const {
        return request(server.host(), server.port(), "ana", std::move(password));
    }

    // The event handler keeps a plain pointer to the fixture, so the fixture has to outlive every
    // event. Several transports of one fixture add to the same list.
    std::shared_ptr<XFreeRDPTransport> transport(std::uint64_t delay, XFreeRDPTransport::ClientLocator locator,
                                                 const std::string& display = "") {
        XFreeRDPTransport::Options options;
        // The client draws on the test's display; the application's own environment is left alone.
        if (!display.empty()) options.environmentOverrides = {"DISPLAY=" + display};
        auto made = XFreeRDPTransport::create(io.get_executor(), delay, std::move(locator), trust, options);
        made->setEventHandler([this](const RDPTransportEvent& event) { events.push_back(event); });
        return made;
    }

    RDPTransportConnectionRequest request(const std::string& hostname, std::int64_t port, const std::string& user,
                                          std::optional<std::string> password) const {
        RDPConfiguration configuration;
        configuration.resolution = RDPResolutionPreset::hd720;
        return RDPTransportConnectionRequest{host, "Desk", hostname, port, user, std::move(password), configuration};
    }

    Outcome connect(const std::shared_ptr<XFreeRDPTransport>& transport, const RDPTransportConnectionRequest& request) {
        return test::runCoroutine(io, transport->connect(request, false), std::chrono::minutes(2));
    }

    // The context has to keep running during the wait, because the transport does its work there.
    // When run_one answers 0 the context has stopped, and it runs nothing more until it is
    // restarted.
    void runUntilGone(int pid) {
        while (!processGone(pid)) {
            if (io.run_one() == 0) io.restart();
        }
    }

    // A stand-in client: a shell script in the fixture's folder.
    XFreeRDPTransport::ClientLocator script(const std::string& body) {
        // The path is the same for each call, so a second script replaces the first, also for
        // locators handed out earlier.
        const auto path = folder.path() / "xfreerdp";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return [path] { return std::optional<std::filesystem::path>(path); };
    }
};

// A well-formed fingerprint for a certificate other than the one the peer shows; the trust list
// would refuse a malformed one.
const std::string pinned = "c7:3e:74:da:f8:9c:a0:33:5b:8b:ca:36:ff:13:fb:ca:eb:6c:bd:72:73:cb:10:9b:c9:d5:0f:ab:8e:6f:53:e1";

// The search runs when the transport calls the locator, not when the test builds it.
XFreeRDPTransport::ClientLocator installedClient() {
    return [] { return XFreeRDPTransport::locateClient(); };
}

class XFreeRDPAgainstServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, so a test does not reach for a peer that was
        // not made.
        if (!test::RDPPeer::available()) GTEST_SKIP() << "freerdp2-x11, freerdp2-shadow-x11, winpr-utils or xvfb missing";
        peer = std::make_unique<test::RDPPeer>();
    }
    // Declared before the fixture and so destroyed after it: the server is still there while the
    // fixture is taken down.
    std::unique_ptr<test::RDPPeer> peer;
    Fixture f;
};

TEST_F(XFreeRDPAgainstServer, FirstContactAsksForTrustThenTheTrustedServerConnects) {
    auto transport = f.transport(startupDelay, installedClient(), peer->display());
    // The blanks and the line feed have to be trimmed on the way, or the server would see a wrong
    // password.
    const auto request = f.request(peer->host(), peer->port(), peer->username(), "  " + peer->password() + "\n");

    const auto first = f.connect(transport, request);
    EXPECT_EQ(first.status, Status::certificatePending);
    ASSERT_TRUE(first.untrustedCertificate);
    EXPECT_EQ(*first.untrustedCertificate, (RDPCertificateTrustRequest{peer->host(), peer->port(), peer->certificateFingerprint()}));
    EXPECT_NE(first.message.find(peer->certificateFingerprint()), std::string::npos);
    // The question about the certificate is asked without leaving a client behind for the host.
    EXPECT_EQ(transport->clientProcessID(f.host), std::nullopt);

    // The outcome carries just what the trust list takes, so the user's consent can be stored as
    // it is and the same request tried again.
    f.trust->trust(*first.untrustedCertificate);
    const auto connected = f.connect(transport, request);
    ASSERT_EQ(connected.status, Status::connected) << connected.message << "\n" << peer->logText();
    EXPECT_EQ(connected.message, "Connected via xfreerdp external client. Viewer-ul rulează în fereastra clientului.");
    EXPECT_EQ(connected.transportMode, RDPTransportMode::externalClient);
    EXPECT_EQ(connected.transportClientName, "xfreerdp");
    EXPECT_TRUE(connected.latencyMilliseconds.has_value());
    EXPECT_EQ(test::runCoroutine(f.io, transport->captureScreenshot(f.host)).message,
              "xfreerdp rulează extern; captura din viewer-ul integrat nu este disponibilă încă.");

    const auto pid = transport->clientProcessID(f.host);
    ASSERT_TRUE(pid);
    const auto commandLine = procFile(*pid, "cmdline");
    EXPECT_NE(commandLine.find("/cert:deny,fingerprint:sha256:" + peer->certificateFingerprint()), std::string::npos);
    // Arguments and environment can both be read from outside the process, so the password may be
    // in neither.
    for (const auto& file : {commandLine, procFile(*pid, "environ")}) {
        // An empty read would let the searches below pass without proving anything.
        EXPECT_FALSE(file.empty());
        EXPECT_EQ(file.find(peer->password()), std::string::npos);
        EXPECT_EQ(file.find("Parola bun"), std::string::npos);
    }

    // The host has no client as soon as this returns, while the process itself may end later. That
    // is why the test kept the process ID and waits on it. An end that was asked for is not
    // reported as an event.
    transport->disconnect(f.host);
    EXPECT_EQ(transport->clientProcessID(f.host), std::nullopt);
    f.runUntilGone(*pid);
    EXPECT_TRUE(f.events.empty());

    // Nothing the client or the transport wrote below the test's home folder holds the password.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::processHome())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(test::readFileText(entry.path()).find(peer->password()), std::string::npos) << entry.path();
    }
}

TEST_F(XFreeRDPAgainstServer, AWrongPasswordNeverConnects) {
    // With the long delay the answer has to come from the client's own exit. A short one could run
    // out while the client is still busy with the login and count it as connected.
    auto transport = f.transport(untilTheClientEnds, installedClient(), peer->display());
    f.trust->trust({peer->host(), peer->port(), peer->certificateFingerprint()});
    const auto outcome = f.connect(transport, f.request(peer->host(), peer->port(), peer->username(), "not the password"));
    // This server drops the connection without a logon-failure code, so the client only reports the lost transport.
    EXPECT_NE(outcome.status, Status::connected) << outcome.message;
    // This is the status of a clean exit, so it would hide the failed login from the user.
    EXPECT_NE(outcome.status, Status::disconnected) << outcome.message;
    EXPECT_EQ(transport->clientProcessID(f.host), std::nullopt);
    EXPECT_TRUE(f.events.empty());
}

TEST_F(XFreeRDPAgainstServer, AServerWithAnotherCertificateIsRefused) {
    auto transport = f.transport(untilTheClientEnds, installedClient(), peer->display());
    auto other = peer->certificateFingerprint();
    // Makes the first byte differ for certain: it becomes 00, or 01 if it was 00 already. The rest
    // stays the same, so the comparison has to cover the whole value.
    other.replace(0, 2, other.substr(0, 2) == "00" ? "01" : "00");
    f.trust->trust({peer->host(), peer->port(), other});
    const auto outcome = f.connect(transport, f.request(peer->host(), peer->port(), peer->username(), peer->password()));
    EXPECT_EQ(outcome.status, Status::unavailable);
    ASSERT_TRUE(outcome.untrustedCertificate);
    EXPECT_EQ(outcome.untrustedCertificate->fingerprint, peer->certificateFingerprint());
    // On a first contact this field is empty; here it lets the user compare the old certificate
    // with the new one.
    EXPECT_EQ(outcome.untrustedCertificate->trustedFingerprint, other);
    EXPECT_EQ(transport->clientProcessID(f.host), std::nullopt);
}

TEST_F(XFreeRDPAgainstServer, ConnectionTestProbesThePortOnly) {
    auto transport = f.transport(startupDelay, installedClient(), peer->display());
    // The host is given with a blank and a line feed around it; the message checked below shows it
    // trimmed.
    const auto result = test::runCoroutine(f.io, transport->testConnection(" " + peer->host() + "\n", peer->port(), "x", RDPSecurityMode::tls));
    EXPECT_TRUE(result.success);
    ASSERT_TRUE(result.latencyMilliseconds);
    // Even a local server that answers in less than a millisecond is reported with at least 1.
    EXPECT_GE(*result.latencyMilliseconds, 1);
    EXPECT_EQ(result.message, "TCP reachable și backend-ul xfreerdp este disponibil. TLS probe pe " + peer->host() + ":" +
                                  std::to_string(peer->port()) + " · " + std::to_string(*result.latencyMilliseconds) + "ms");
}

TEST(XFreeRDPTransport, AClosedPortIsRefused) {
    Fixture f;
    auto transport = f.transport(startupDelay, f.script("exit 0\n"));
    const auto port = test::freeLocalPort();
    const auto probe = test::runCoroutine(f.io, transport->testConnection("127.0.0.1", port, "ana", RDPSecurityMode::nla));
    EXPECT_EQ(probe, (RDPConnectionTestResult{false, "Host unreachable sau portul " + std::to_string(port) + " este blocat.", std::nullopt}));
    // A blank host gets a request to fill in the fields, not a message about an unreachable host.
    const auto blank = test::runCoroutine(f.io, transport->testConnection(" ", port, "ana", RDPSecurityMode::nla));
    EXPECT_EQ(blank.message, "Completează hostul și username-ul înainte de test.");

    // Connect first reads the certificate and is turned away, whether a certificate was trusted there or not;
    // no client is started.
    const auto started = f.folder.path() / "started";
    // The script leaves a file behind when it runs, so a missing file at the end proves that no
    // client was started in either round.
    auto marking = f.transport(startupDelay, f.script("touch '" + started.string() + "'\nexit 0\n"));
    for (const bool trusted : {false, true}) {
        // The second round has a stored fingerprint and is refused all the same: trust does not
        // let a connect skip reading the certificate.
        if (trusted) f.trust->trust({"127.0.0.1", port, f.server.certificateFingerprint()});
        const auto outcome = f.connect(marking, f.request("127.0.0.1", port, "ana", "pw"));
        EXPECT_EQ(outcome.status, Status::connectionRefused) << trusted;
        EXPECT_EQ(outcome.message,
                  "Hostul răspunde, dar refuză conexiunea pe portul configurat: nu ascultă niciun server RDP acolo.")
            << trusted;
        EXPECT_EQ(outcome.untrustedCertificate, std::nullopt);
    }
    EXPECT_FALSE(std::filesystem::exists(started));
}

// A server that shows another certificate than the trusted one is refused before any client starts, and
// the outcome names both fingerprints; the first contact only asks.
TEST(XFreeRDPTransport, TheCertificateIsReadBeforeAnyClientStarts) {
    Fixture f;
    const auto started = f.folder.path() / "started";
    auto transport = f.transport(startupDelay, f.script("touch '" + started.string() + "'\nexit 0\n"));

    const auto first = f.connect(transport, f.serverRequest("pw"));
    EXPECT_EQ(first.status, Status::certificatePending);
    EXPECT_EQ(first.untrustedCertificate,
              (RDPCertificateTrustRequest{f.server.host(), f.server.port(), f.server.certificateFingerprint(), std::nullopt}));

    f.trust->trust({f.server.host(), f.server.port(), pinned});
    // A changed certificate is answered with unavailable, not with the certificatePending of a
    // first contact, although the outcome still carries the new fingerprint.
    const auto changed = f.connect(transport, f.serverRequest("pw"));
    EXPECT_EQ(changed.status, Status::unavailable);
    EXPECT_EQ(changed.message, "Certificatul serverului RDP s-a schimbat față de cel de încredere, așa că conexiunea a fost "
                               "refuzată. Amprenta SHA-256 primită: " + f.server.certificateFingerprint() + ".");
    EXPECT_EQ(changed.untrustedCertificate,
              (RDPCertificateTrustRequest{f.server.host(), f.server.port(), f.server.certificateFingerprint(), pinned}));
    EXPECT_EQ(changed.transportClientName, "xfreerdp");
    EXPECT_FALSE(std::filesystem::exists(started));
    EXPECT_EQ(transport->clientProcessID(f.host), std::nullopt);
}

TEST(XFreeRDPTransport, ClassifiesTheLastOutputBytesWhateverTheirEncoding) {
    Fixture f;
    f.trustServer();
    // 100 KiB of noise, then a logon failure next to bytes that are not UTF-8, all on one stream so they
    // arrive in this order.
    auto transport = f.transport(untilTheClientEnds, f.script("read line\n"
                                                              "head -c 102400 /dev/zero | tr '\\0' 'x' >&2\n"
                                                              "printf '\\377 ERRCONNECT_LOGON_FAILURE \\304' >&2\n"
                                                              "exit 134\n"));
    // The script reads its input first, so the password is taken before the noise starts. Its
    // 102400 bytes are more than a Linux pipe usually holds (65536), so the transport has to read
    // while the client runs; otherwise the script would block and not reach its exit.
    const auto outcome = f.connect(transport, f.serverRequest("pw"));
    EXPECT_EQ(outcome.status, Status::authenticationFailed);
    EXPECT_EQ(outcome.message, "Credentialele au fost respinse.");
}

TEST(XFreeRDPTransport, TheClientReadsExactlyTheTrimmedPasswordLine) {
    Fixture f;
    f.trustServer();
    const auto received = f.folder.path() / "received";
    // cat ends only at the end of its input, so its exit also shows that the transport closed the
    // pipe. The outer blanks and the tab go, the inner space stays, and exit code 0 makes the
    // outcome disconnected.
    auto transport = f.transport(untilTheClientEnds, f.script("cat > '" + received.string() + "'\nexit 0\n"));
    const auto outcome = f.connect(transport, f.serverRequest(" \t in ner \n"));
    EXPECT_EQ(outcome.status, Status::disconnected);
    EXPECT_EQ(test::readFileText(received), "in ner\n");
}

TEST(XFreeRDPTransport, AClientEndingAfterConnectReportsOnce) {
    Fixture f;
    f.trustServer();
    // The delay of 1 is over almost at once, so the connect succeeds while the script goes on.
    // exec turns the shell itself into sleep, so the reported process ID is the one that has to be
    // killed.
    auto transport = f.transport(1, f.script("read line\nexec sleep 600\n"));
    const auto connected = f.connect(transport, f.serverRequest("pw"));
    ASSERT_EQ(connected.status, Status::connected);
    const auto pid = transport->clientProcessID(f.host);
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    f.runUntilGone(*pid);
    while (f.events.empty()) f.io.run_one();
    ASSERT_EQ(f.events.size(), 1u);
    // The client was ended by SIGKILL, signal number 9, and for a death by signal that number
    // stands in the place of the exit code. Both the message and the diagnostics show it.
    EXPECT_EQ(f.events[0], (RDPTransportEvent{f.host, Status::connectionLost, "Sesiunea xfreerdp s-a închis cu exit code 9.",
                                              std::nullopt, "xfreerdp exit code 9"}));
    EXPECT_EQ(transport->clientProcessID(f.host), std::nullopt);
}

TEST(XFreeRDPTransport, ACancelledConnectEndsOnlyItsOwnClient) {
    Fixture f;
    f.trustServer();
    // The first client ignores the polite request to stop, so it is still starting when its connect is cancelled.
    auto transport = f.transport(untilTheClientEnds, f.script("trap '' TERM\nread line\nwhile :; do sleep 1; done\n"));
    const auto request = f.serverRequest("pw");
    test::PendingOperation<Outcome> first(f.io, transport->connect(request, false));
    // Stops at the moment the client exists but its connect has not answered, the state in which a
    // cancel has a process to clean up.
    first.runUntil([&] { return transport->clientProcessID(f.host).has_value(); });
    const auto firstPid = *transport->clientProcessID(f.host);

    test::PendingOperation<Outcome> second(f.io, transport->connect(request, true));
    // An empty optional also compares unequal to firstPid, so the second half is needed: in
    // between, the host may have no client, and the next line dereferences the value.
    second.runUntil([&] { return transport->clientProcessID(f.host) != firstPid && transport->clientProcessID(f.host); });
    const auto secondPid = *transport->clientProcessID(f.host);

    first.cancel();
    EXPECT_EQ(first.wait().status, Status::disconnected);
    EXPECT_EQ(first.wait().message, "Conectarea către xfreerdp a fost anulată.");
    // The host's entry belongs to the second client by now. Clearing it by host alone when the
    // first connect is cancelled would lose track of a running process.
    EXPECT_EQ(transport->clientProcessID(f.host), secondPid);

    second.cancel();
    EXPECT_EQ(second.wait().status, Status::disconnected);
    EXPECT_EQ(transport->clientProcessID(f.host), std::nullopt);
    // Both clients run the script that ignores TERM, so they are gone only if the transport goes
    // beyond the polite request.
    f.runUntilGone(firstPid);
    f.runUntilGone(secondPid);
    // A cancelled connect answers through its own outcome, so it does not report the end of its
    // client a second time.
    EXPECT_TRUE(f.events.empty());
}

TEST(XFreeRDPTransport, AClientThatRefusesThePasswordIsEndedAndReaped) {
    Fixture f;
    f.trustServer();
    const auto pidFile = f.folder.path() / "pid";
    // The password is longer than a pipe holds, so the write is still going on when the client closes its input.
    auto transport = f.transport(untilTheClientEnds, f.script("echo $$ > '" + pidFile.string() + "'\nexec 0<&-\nexec sleep 600\n"));
    // These 262144 bytes are four times the usual 65536 of a Linux pipe. A short password would
    // fit in the buffer and the write could succeed although the client never reads it.
    const auto outcome = f.connect(transport, f.serverRequest(std::string(256 * 1024, 'p')));
    EXPECT_EQ(outcome.status, Status::unavailable);
    EXPECT_EQ(outcome.message.rfind("Pornirea xfreerdp a eșuat: ", 0), 0u) << outcome.message;
    EXPECT_EQ(transport->clientProcessID(f.host), std::nullopt);
    // The shell wrote its own process ID and exec keeps it, so the file names the process that
    // went on as sleep.
    const auto pid = std::stoi(test::readFileText(pidFile));
    // There is no waiting here: when the connect answers, the client must already have been
    // reaped, not just told to stop.
    EXPECT_TRUE(processGone(pid));
}

TEST(XFreeRDPTransport, MissingPasswordOrClientStartsNothing) {
    Fixture f;
    auto missing = f.transport(startupDelay, [] { return std::optional<std::filesystem::path>(); });
    for (const auto& password : {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \n")}) {
        // The locator finds nothing, yet the answer is about the password, which shows that the
        // password is checked first. No password, an empty one and one of blanks count the same.
        const auto outcome = f.connect(missing, f.serverRequest(password));
        EXPECT_EQ(outcome.status, Status::authenticationFailed);
        EXPECT_EQ(outcome.message, "Parola RDP lipsește pentru acest host.");
    }
    // The server was not trusted in this test, so this answer also shows that a missing client is
    // reported ahead of the question about the certificate.
    const auto outcome = f.connect(missing, f.serverRequest("pw"));
    EXPECT_EQ(outcome.status, Status::unavailable);
    EXPECT_EQ(outcome.message, "Clientul xfreerdp nu este instalat local. Instalează FreeRDP pentru transport RDP real.");
    // Both calls have to cope with a host that has no client, and without reporting an event.
    missing->disconnect(f.host);
    missing->disconnectAll();
    EXPECT_TRUE(f.events.empty());
}

}  // namespace
}  // namespace kestrix
