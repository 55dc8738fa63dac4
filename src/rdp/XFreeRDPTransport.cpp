/*
 * Runs remote sessions in a separate xfreerdp process and reports how they start and end. A
 * connect compares the server's certificate with the trusted fingerprint, launches the client with
 * the password on its standard input and waits a start-up delay; a client still alive then counts
 * as connected. Two readers and a watcher, all coroutines, share the Session object with it.
 * Output and exit code become a status, returned by connect during start-up and sent as an event
 * afterwards. Map and flags have no lock, so these steps must not run in parallel.
 */
#include "rdp/XFreeRDPTransport.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect_pipe.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
// Process v2 with std::filesystem misses these two includes of its own.
#include <boost/type_traits.hpp>
#include <boost/optional.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>
#include <openssl/crypto.h>

#include "platform/ChildProcess.hpp"
#include "platform/Text.hpp"


namespace kestrix {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

namespace {

// Makes an awaited operation hand back its error code as a value, so end of file or an aborted
// timer is ordinary control flow here and not an exception.
constexpr auto asTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view clientName = "xfreerdp";
constexpr std::string_view credentialsRejected = "Credentialele au fost respinse.";
constexpr std::string_view unreachableText = "Hostul nu răspunde pe portul configurat.";
constexpr std::string_view timeoutText = "Handshake-ul inițial a expirat.";
constexpr std::string_view nlaLogonRejected =
    "Serverul RDP a respins autentificarea NLA și a închis conexiunea. Verifică username-ul, domeniul și parola.";
constexpr std::string_view refusedText =
    "Hostul răspunde, dar refuză conexiunea pe portul configurat: nu ascultă niciun server RDP acolo.";
// How long a client asked to stop gets before it is killed.
constexpr auto terminationGrace = std::chrono::seconds(5);
// How long the end of a client waits for the rest of its output.
constexpr auto outputDrainLimit = std::chrono::seconds(2);

// Wipes a secret text when it goes out of scope.
struct Wiped {
    std::string text;
    ~Wiped() {
        // A plain memset just before the memory is freed may be optimised away; OPENSSL_cleanse is
        // not.
        if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    }
};

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code ec;
    // A directory can carry the execute bit as well, so access alone would accept a folder named
    // like the client. The error_code overload turns a missing or unreadable path into false
    // instead of an exception.
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Changes the bytes A to Z only, whatever the locale, so client output that is not valid UTF-8
// passes through unharmed.
std::string asciiLowercased(std::string_view bytes) {
    std::string lower(bytes);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

// State of one client process, shared by connect, the two output readers, the watcher and the
// session map. The coroutines hold it by shared_ptr, so it outlives its map entry until the
// process has been waited for and both pipes have ended. It must be owned by a shared_ptr, since
// terminate takes a weak pointer to it.
struct XFreeRDPTransport::Session : std::enable_shared_from_this<Session> {
    explicit Session(const asio::any_io_executor& executor)
        : stdoutPipe(executor), stderrPipe(executor), wake(executor), outputsClosed(executor), killTimer(executor) {}

    UUID hostID;
    RDPSecurityMode securityMode = RDPSecurityMode::nla;
    // Empty until launch has started the client, because the process has no useful state before
    // that.
    std::optional<bp::process> process;
    asio::readable_pipe stdoutPipe;
    asio::readable_pipe stderrPipe;
    // The last bytes the client printed on either stream, decoded only when classified.
    std::string capturedOutput;
    // Cleared by whoever ends the session on purpose, so that processEnded stays silent about an
    // end the caller already knows of.
    bool emitsTerminationEvent = true;
    // True until connect has judged the client; its end is then connect's to report.
    bool starting = true;
    // The process has been waited for: its id may belong to another process now.
    bool reaped = false;
    // Set later than reaped: first the process is waited for, then its remaining output is
    // collected, then this turns true and exitStatus is valid.
    bool exited = false;
    int exitStatus = 0;
    // One for each reader; the one that brings it to zero cancels outputsClosed.
    int openOutputs = 2;
    bool terminationRequested = false;
    // Ends connect's start-up wait when the client exits first.
    asio::steady_timer wake;
    // Serves as a signal with a time limit: the watcher waits on it, and either the last reader
    // cancels it or the drain limit runs out.
    asio::steady_timer outputsClosed;
    asio::steady_timer killTimer;

    void append(const char* bytes, std::size_t count) {
        capturedOutput.append(bytes, count);
        // Drops the oldest bytes, because the error that explains an exit is printed near the end.
        // With a limit of 100, 90 bytes held and 20 added, the first 10 go.
        if (capturedOutput.size() > capturedOutputLimit) capturedOutput.erase(0, capturedOutput.size() - capturedOutputLimit);
    }

    // Asks the client to stop once, and kills it when it has not after the grace period.
    void terminate() {
        // A repeated call must not restart the grace period, and a process already waited for must
        // not be signalled, as its id may have been reused.
        if (reaped || terminationRequested || !process) return;
        terminationRequested = true;
        boost::system::error_code ignored;
        // Sends SIGTERM, which the client can handle to close its session in order; a failure is
        // ignored because the kill timer follows anyway.
        process->request_exit(ignored);
        killTimer.expires_after(terminationGrace);
        // The timer belongs to the session, so a shared pointer in its handler would keep the
        // session alive through its own member until the timer fired.
        killTimer.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
            const auto session = weak.lock();
            // The watcher cancels this timer once the client is reaped, but a handler already
            // queued at that moment still arrives without an error. Checking reaped again keeps
            // the kill away from a reused process id.
            if (ec || !session || session->reaped || !session->process) return;
            ::kill(session->process->id(), SIGKILL);
        });
    }
};

namespace {

// Collects one output stream until it ends. The pipe reference points into the session, so the
// shared_ptr parameter is what keeps it valid while the coroutine is suspended.
asio::awaitable<void> readOutput(std::shared_ptr<XFreeRDPTransport::Session> session, asio::readable_pipe& pipe) {
    std::array<char, 4096> chunk{};
    for (;;) {
        auto [ec, count] = co_await pipe.async_read_some(asio::buffer(chunk), asTuple);
        // Bytes are stored before the error is looked at, so data delivered together with an error
        // is kept.
        if (count > 0) session->append(chunk.data(), count);
        if (ec) break;
    }
    // The last reader to finish releases the watcher early, so a normal exit does not sit out the
    // drain limit.
    if (--session->openOutputs == 0) session->outputsClosed.cancel();
}

}  // namespace

// Objects of this class have to be owned by a shared_ptr, which this ensures: connect and
// testConnection call shared_from_this, which throws on an object that has no such owner.
std::shared_ptr<XFreeRDPTransport> XFreeRDPTransport::create(asio::any_io_executor executor, std::uint64_t startupDelayNanoseconds,
                                                             ClientLocator locator, std::shared_ptr<RDPCertificateTrusting> trustedCertificates,
                                                             Options options) {
    return std::make_shared<XFreeRDPTransport>(std::move(executor), startupDelayNanoseconds, std::move(locator),
                                               std::move(trustedCertificates), std::move(options));
}

XFreeRDPTransport::XFreeRDPTransport(asio::any_io_executor executor, std::uint64_t startupDelayNanoseconds, ClientLocator locator,
                                     std::shared_ptr<RDPCertificateTrusting> trustedCertificates, Options options)
    : executor_(std::move(executor)), startupDelayNanoseconds_(startupDelayNanoseconds), xfreerdpLocator_(std::move(locator)),
      trustedCertificates_(std::move(trustedCertificates)), options_(std::move(options)) {
    // connectClient uses the list without a null check, so a transport without one is rejected at
    // construction.
    if (!trustedCertificates_) throw std::invalid_argument("the RDP transport needs the trusted certificates");
    // The password may be written to a client that has already exited. With SIGPIPE at its default
    // action such a write would end this whole process instead of giving an error that launch can
    // catch.
    ignoreBrokenPipes();
}

// The clients are asked to stop without events. Their watchers hold the sessions but only a weak
// pointer to the transport, so they can still reap the processes after it is gone.
XFreeRDPTransport::~XFreeRDPTransport() { disconnectAll(); }

void XFreeRDPTransport::setEventHandler(RDPTransportEventHandler handler) { eventHandler_ = std::move(handler); }

RDPTransportConnectionOutcome XFreeRDPTransport::outcome(RDPConnectionStatus status, std::string message) const {
    RDPTransportConnectionOutcome result;
    result.status = status;
    result.message = std::move(message);
    result.transportMode = RDPTransportMode::externalClient;
    result.transportClientName = std::string(clientName);
    return result;
}

asio::awaitable<RDPTransportConnectionOutcome> XFreeRDPTransport::connect(RDPTransportConnectionRequest request, bool isReconnect) {
    // Keeps the transport alive across the suspensions below, even if the caller lets go of its
    // own pointer meanwhile.
    auto self = shared_from_this();
    // By default a cancelled coroutine throws at its next co_await, and the handler below would
    // report that as a failed start. Turned off, cancellation is polled by connectClient and gets
    // its own answer. The setting also holds in the coroutines awaited from here.
    co_await asio::this_coro::throw_if_cancelled(false);
    try {
        co_return co_await self->connectClient(std::move(request), isReconnect);
    } catch (const std::exception& error) {
        // Catches what connectClient does not handle itself, which keeps the interface's promise
        // that failures come back as a status.
        co_return self->outcome(RDPConnectionStatus::unavailable, std::string("Pornirea xfreerdp a eșuat: ") + error.what());
    }
}

// Goes through its checks in a fixed order: password, installed client, trusted fingerprint,
// server certificate. Each failure returns before a process exists, and a session already running
// for the host is left alone until the checks have passed.
asio::awaitable<RDPTransportConnectionOutcome> XFreeRDPTransport::connectClient(RDPTransportConnectionRequest request, bool isReconnect) {
    using Status = RDPConnectionStatus;
    const auto cancelled = [&]() -> RDPTransportConnectionOutcome {
        return outcome(Status::disconnected, "Conectarea către xfreerdp a fost anulată.");
    };
    // An awaited coroutine shares the cancellation state of the one awaiting it, so this lambda
    // sees the cancellation of connect itself.
    const auto callerCancelled = []() -> asio::awaitable<bool> {
        co_return (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
    };
    // A password of blanks counts as missing. launch trims in the same way, so an empty line never
    // goes to the client as a password.
    if (text::trimmingWhitespaceAndNewlines(request.password.value_or("")).empty()) {
        co_return outcome(Status::authenticationFailed, "Parola RDP lipsește pentru acest host.");
    }
    const auto client = xfreerdpLocator_ ? xfreerdpLocator_() : std::nullopt;
    if (!client) {
        co_return outcome(Status::unavailable, "Clientul xfreerdp nu este instalat local. Instalează FreeRDP pentru transport RDP real.");
    }

    std::optional<std::string> fingerprint;
    try {
        fingerprint = trustedCertificates_->trustedFingerprint(request.hostname, request.port);
    } catch (const std::exception& error) {
        // An unreadable list has to stop the connect. Treated as an empty one, it would make a
        // known server look like a first contact and hide a changed certificate.
        co_return outcome(Status::unavailable, std::string("Lista certificatelor RDP de încredere nu poate fi citită: ") + error.what());
    }
    // The value goes into the client's /cert argument as text, so its form is checked before it is
    // used.
    if (fingerprint && !isSHA256Fingerprint(*fingerprint)) {
        co_return outcome(Status::unavailable, "Lista certificatelor RDP de încredere conține o amprentă nevalidă.");
    }
    // Every connect reads the certificate first, so a server that does not answer, or that shows another
    // certificate than the trusted one, never gets a client or a password.
    const auto certificate = co_await fetchRDPServerCertificate(request.hostname, request.port, certificateTimeoutSeconds);
    // Checked before the result is read, so a cancelled connect says so whatever the probe
    // returned.
    if (co_await callerCancelled()) co_return cancelled();
    switch (certificate.result) {
        case RDPServerCertificate::Result::unreachable: co_return outcome(Status::hostUnreachable, std::string(unreachableText));
        case RDPServerCertificate::Result::refused: co_return outcome(Status::connectionRefused, std::string(refusedText));
        case RDPServerCertificate::Result::noTLS:
            co_return outcome(Status::unavailable, "Serverul RDP nu oferă TLS, deci certificatul lui nu poate fi verificat.");
        case RDPServerCertificate::Result::fingerprint: break;
    }
    if (!fingerprint) {
        // First contact: the certificate is the user's decision, never accepted here.
        auto result = outcome(Status::certificatePending, "Certificatul serverului RDP nu este încă de încredere. Amprenta SHA-256: " +
                                                       certificate.fingerprint + ". Confirmă amprenta pentru a te conecta.");
        // The old fingerprint stays empty, which marks a first contact for the receiver.
        result.untrustedCertificate = RDPCertificateTrustRequest{request.hostname, request.port, certificate.fingerprint};
        co_return result;
    }
    // An exact text comparison: the stored fingerprint has to use the same lower-case,
    // colon-separated form that the probe returns.
    if (certificate.fingerprint != *fingerprint) {
        auto result = outcome(Status::unavailable,
                              "Certificatul serverului RDP s-a schimbat față de cel de încredere, așa că conexiunea a fost refuzată. "
                              "Amprenta SHA-256 primită: " + certificate.fingerprint + ".");
        // Carries the old fingerprint as well, which tells a replaced certificate from a new one.
        result.untrustedCertificate = RDPCertificateTrustRequest{request.hostname, request.port, certificate.fingerprint, *fingerprint};
        co_return result;
    }

    // One session for each host: an earlier client is stopped here, without an event, before its
    // map entry is overwritten. Overwriting alone would leave that client running with nothing to
    // stop it.
    disconnect(request.hostID);
    std::shared_ptr<Session> session;
    try {
        session = launch(*client, request, *fingerprint);
    } catch (const boost::system::system_error& error) {
        co_return outcome(Status::unavailable, "Pornirea xfreerdp a eșuat: " + error.code().message());
    }
    // Registered only after a successful launch, so a failed one leaves no entry behind.
    sessionsByHostID_[request.hostID] = session;
    // The watcher lives as long as the client does. A strong pointer in it would keep the
    // transport from being destroyed, and its destructor is what stops the clients.
    auto weak = weak_from_this();
    asio::co_spawn(executor_, readOutput(session, session->stdoutPipe), asio::detached);
    asio::co_spawn(executor_, readOutput(session, session->stderrPipe), asio::detached);
    asio::co_spawn(
        executor_,
        [weak, session]() -> asio::awaitable<void> {
            auto [ec, code] = co_await session->process->async_wait(asTuple);
            // Set directly after the wait, before anything can suspend, so terminate and the kill
            // timer stop using the process id from here on.
            session->reaped = true;
            session->killTimer.cancel();
            // The pipes may still hold unread output after the exit, and a process started by the
            // client may keep them open. So the watcher waits for the readers, but no longer than
            // the limit.
            if (session->openOutputs > 0) {
                session->outputsClosed.expires_after(outputDrainLimit);
                co_await session->outputsClosed.async_wait(asTuple);
            }
            // Turns true only after the drain, so whoever sees it can classify the collected
            // output.
            session->exited = true;
            // A failed wait is stored as -1, which matches none of the exit codes classifyExit
            // knows; the output or its final fallback then decides.
            session->exitStatus = ec ? -1 : code;
            session->wake.cancel();
            // Does nothing during start-up, when connect reports the end itself.
            if (const auto transport = weak.lock()) transport->processEnded(session);
        },
        asio::detached);

    session->wake.expires_after(std::chrono::nanoseconds(startupDelayNanoseconds_));
    // Ends in three ways: the delay has passed, the watcher cancelled the timer because the client
    // exited, or the caller was cancelled. The checks below tell them apart.
    co_await session->wake.async_wait(asTuple);
    // Tested before exited, so a cancelled connect stops its client and never reports it as
    // connected.
    if (co_await callerCancelled()) {
        unregister(request.hostID, session);
        session->emitsTerminationEvent = false;
        session->terminate();
        co_return cancelled();
    }
    // The external client gives no signal of success that is read here, so surviving the start-up
    // delay is what counts as connected.
    if (!session->exited) {
        // From now on processEnded reports the end. There is no co_await between the check of
        // exited and this line, so the watcher cannot slip in between and leave an exit reported
        // by nobody.
        session->starting = false;
        auto result = outcome(Status::connected, std::string(isReconnect ? "Reconnected" : "Connected") +
                                                     " via xfreerdp external client. Viewer-ul rulează în fereastra clientului.");
        // Latency comes from a separate TCP connection. If that fails the value stays empty and
        // the status remains connected.
        const auto probe = co_await tcpReachability(request.hostname, request.port, probeTimeoutSeconds);
        result.latencyMilliseconds = probe.latencyMilliseconds;
        co_return result;
    }
    // The watcher has already called processEnded, which returned early because starting is still
    // true, so the entry is removed and the exit judged here.
    unregister(request.hostID, session);
    auto [status, message] = classifyExit(session->capturedOutput, session->exitStatus, session->securityMode);
    auto result = outcome(status, std::move(message));
    result.clientDiagnostics = exitDiagnostics(session->capturedOutput, session->exitStatus);
    co_return result;
}

// Creates the pipes, starts the client and hands it the password. Either a session with a running
// client comes back or an exception leaves with none left running; registering the session and
// starting its readers is up to connectClient.
std::shared_ptr<XFreeRDPTransport::Session> XFreeRDPTransport::launch(const std::filesystem::path& client,
                                                                      const RDPTransportConnectionRequest& request,
                                                                      const std::string& fingerprint) {
    auto session = std::make_shared<Session>(executor_);
    session->hostID = request.hostID;
    session->securityMode = request.configuration.securityMode;
    asio::readable_pipe childStdin(executor_);
    asio::writable_pipe stdinPipe(executor_);
    asio::writable_pipe childStdout(executor_);
    asio::writable_pipe childStderr(executor_);
    // connect_pipe takes the reading end first: the client reads its input, and this process reads
    // the other two.
    asio::connect_pipe(childStdin, stdinPipe);
    asio::connect_pipe(session->stdoutPipe, childStdout);
    asio::connect_pipe(session->stderrPipe, childStderr);
    const auto arguments = makeArguments(request, fingerprint);
    bp::process_stdio stdio{childStdin, childStdout, childStderr};
    if (options_.environmentOverrides.empty()) {
        session->process.emplace(ExecOnlyLauncher{}(executor_, client, arguments, stdio, CloseOtherDescriptors{}));
    } else {
        session->process.emplace(ExecOnlyLauncher{}(executor_, client, arguments, stdio,
                                                    ChildEnvironment(environmentWithOverrides(options_.environmentOverrides)),
                                                    CloseOtherDescriptors{}));
    }
    boost::system::error_code ignored;
    // The child has its own copies of these ends. If this process kept the writing ends open, the
    // readers would never see end of file and openOutputs would not reach zero. With the reading
    // end of stdin closed, a write to a dead client fails instead of filling a pipe nobody reads.
    childStdin.close(ignored);
    childStdout.close(ignored);
    childStderr.close(ignored);
    try {
        Wiped password{std::string(text::trimmingWhitespaceAndNewlines(request.password.value_or("")))};
        writePasswordToStdin(password.text, stdinPipe);
    } catch (const boost::system::system_error&) {
        stdinPipe.close(ignored);
        // Never leave a started client behind: killed and reaped here.
        session->process->terminate(ignored);
        session->stdoutPipe.close(ignored);
        session->stderrPipe.close(ignored);
        // Passed on to connectClient, which answers with the error's text.
        throw;
    }
    return session;
}

// Removes the entry only if it still belongs to this session. If a second connect has put session
// B in place of A, a late call for A finds B, leaves it alone and returns false.
bool XFreeRDPTransport::unregister(const UUID& hostID, const std::shared_ptr<Session>& session) {
    const auto entry = sessionsByHostID_.find(hostID);
    if (entry == sessionsByHostID_.end() || entry->second != session) return false;
    sessionsByHostID_.erase(entry);
    return true;
}

// Sends the event for a client that ended on its own after connect had reported it as connected.
// Ends during start-up and requested ends are left out.
void XFreeRDPTransport::processEnded(const std::shared_ptr<Session>& session) {
    if (session->starting || !session->emitsTerminationEvent) return;
    // The entry goes before the handler runs, so a handler that reconnects the same host does not
    // meet the dead session.
    if (!unregister(session->hostID, session)) return;
    auto [status, message] = classifyExit(session->capturedOutput, session->exitStatus, session->securityMode);
    if (eventHandler_) {
        eventHandler_(RDPTransportEvent{session->hostID, status, std::move(message), std::nullopt,
                                        exitDiagnostics(session->capturedOutput, session->exitStatus)});
    }
}

void XFreeRDPTransport::disconnect(const UUID& hostID) {
    const auto entry = sessionsByHostID_.find(hostID);
    if (entry == sessionsByHostID_.end()) return;
    // Copied before the erase, which destroys the map's own pointer and invalidates the iterator.
    const auto session = entry->second;
    sessionsByHostID_.erase(entry);
    session->emitsTerminationEvent = false;
    // Returns without waiting for the client. The watcher keeps the session until the process has
    // ended, while the host already counts as having none.
    session->terminate();
}

void XFreeRDPTransport::disconnectAll() {
    auto sessions = std::move(sessionsByHostID_);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
    sessionsByHostID_.clear();
    for (auto& [hostID, session] : sessions) {
        session->emitsTerminationEvent = false;
        session->terminate();
    }
}

// Gives nullopt for a host without a registered session; a client that was asked to stop has
// already left the map, even if it is still shutting down.
std::optional<int> XFreeRDPTransport::clientProcessID(const UUID& hostID) const {
    const auto entry = sessionsByHostID_.find(hostID);
    if (entry == sessionsByHostID_.end() || !entry->second->process) return std::nullopt;
    return entry->second->process->id();
}

// Tests whether the port accepts a TCP connection and whether a client is installed. The username
// is only checked for being filled in and the security mode only appears in the message; no login
// or RDP negotiation takes place.
asio::awaitable<RDPConnectionTestResult> XFreeRDPTransport::testConnection(std::string hostname, std::int64_t port,
                                                                           std::string username, RDPSecurityMode securityMode) {
    auto self = shared_from_this();
    co_await asio::this_coro::throw_if_cancelled(false);
    const std::string host(text::trimmingWhitespaceAndNewlines(hostname));
    if (host.empty() || text::trimmingWhitespaceAndNewlines(username).empty()) {
        co_return RDPConnectionTestResult{false, "Completează hostul și username-ul înainte de test.", std::nullopt};
    }
    const auto probe = co_await tcpReachability(host, port, probeTimeoutSeconds);
    const auto portText = std::to_string(port);
    if (!probe.isReachable) co_return RDPConnectionTestResult{false, "Host unreachable sau portul " + portText + " este blocat.", std::nullopt};
    // An empty locator counts as no client found, just as in connectClient.
    const bool found = self->xfreerdpLocator_ && self->xfreerdpLocator_();
    std::string message = found ? "TCP reachable și backend-ul xfreerdp este disponibil."
                                : "Portul răspunde, dar xfreerdp nu este instalat local pentru sesiuni live.";
    // Reading the latency without a check relies on tcpReachability setting it whenever the host
    // is reachable.
    message += " " + std::string(securityLabel(securityMode)) + " probe pe " + host + ":" + portText + " · " +
               std::to_string(*probe.latencyMilliseconds) + "ms";
    // A reachable port is a success even without an installed client; only the message tells the
    // two cases apart.
    co_return RDPConnectionTestResult{true, std::move(message), probe.latencyMilliseconds};
}

// Fails in both cases, as the picture is in the external client's own window; the map lookup just
// picks the message.
asio::awaitable<RDPActionResult> XFreeRDPTransport::captureScreenshot(UUID hostID) {
    if (sessionsByHostID_.contains(hostID)) {
        co_return RDPActionResult{false, "xfreerdp rulează extern; captura din viewer-ul integrat nu este disponibilă încă."};
    }
    co_return RDPActionResult{false, "Nu există o sesiune xfreerdp activă pentru screenshot."};
}

asio::awaitable<RDPActionResult> XFreeRDPTransport::sendSpecialKey(RDPSpecialKey, UUID hostID) {
    if (sessionsByHostID_.contains(hostID)) {
        co_return RDPActionResult{false, "Tastele speciale pentru xfreerdp extern nu sunt automatizate încă."};
    }
    co_return RDPActionResult{false, "Nu există o sesiune xfreerdp activă pentru taste speciale."};
}

std::optional<std::filesystem::path> XFreeRDPTransport::locateClient() {
    const char* path = std::getenv("PATH");
    return locateClient({"/usr/bin", "/usr/local/bin", "/opt/local/bin"},
                        path ? std::optional<std::string_view>(path) : std::nullopt);
}

// Returns the first match, so the order is the priority: fixed directories come before those from
// PATH. With no usable candidate the result is nullopt.
std::optional<std::filesystem::path> XFreeRDPTransport::locateClient(const std::vector<std::filesystem::path>& fixedDirectories,
                                                                     std::optional<std::string_view> pathVariable) {
    std::vector<std::filesystem::path> directories = fixedDirectories;
    if (pathVariable) {
        std::string_view rest = *pathVariable;
        for (;;) {
            const auto colon = rest.find(':');
            // For "/a::/b" the pieces are "/a", an empty one and "/b". On the last piece colon is
            // npos, so substr takes the whole rest and the loop ends.
            const auto piece = rest.substr(0, colon);
            // A relative entry ("." or empty included) would run a program from the working folder.
            if (!piece.empty() && piece.front() == '/') directories.emplace_back(piece);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& directory : directories) {
        // Repeats the rule for the fixed directories, which did not pass through the filter above.
        if (!directory.is_absolute()) continue;
        const auto candidate = directory / "xfreerdp";
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// Builds the client's argument list. Other local users can usually read a process's arguments, so
// the password is left out and /from-stdin makes the client take it from the pipe that
// writePasswordToStdin fills.
std::vector<std::string> XFreeRDPTransport::makeArguments(const RDPTransportConnectionRequest& request, std::string_view certificateFingerprint) {
    const auto& configuration = request.configuration;
    // Each value is joined to its switch in one element, so host "srv" and port 3389 give
    // "/v:srv:3389". The /cert element pins the fingerprint, so the client itself refuses another
    // certificate if the server's changes after the check in connectClient.
    std::vector<std::string> arguments{
        "/v:" + request.hostname + ":" + std::to_string(request.port),
        "/u:" + request.username,
        "/from-stdin",
        "/cert:deny,fingerprint:sha256:" + std::string(certificateFingerprint),
    };
    const std::string domain(text::trimmingWhitespaceAndNewlines(configuration.domain));
    // A blank domain is left out altogether instead of being passed as an empty switch.
    if (!domain.empty()) arguments.push_back("/d:" + domain);
    switch (configuration.securityMode) {
        case RDPSecurityMode::nla: arguments.emplace_back("/sec:nla"); break;
        case RDPSecurityMode::tls: arguments.emplace_back("/sec:tls"); break;
        case RDPSecurityMode::fallback: arguments.emplace_back("/sec:rdp"); break;
    }
    switch (configuration.resolution) {
        case RDPResolutionPreset::automatic: arguments.emplace_back("/dynamic-resolution"); break;
        case RDPResolutionPreset::hd720: arguments.emplace_back("/size:1280x720"); break;
        case RDPResolutionPreset::fullHD: arguments.emplace_back("/size:1920x1080"); break;
        case RDPResolutionPreset::qhd: arguments.emplace_back("/size:2560x1440"); break;
    }
    if (configuration.scaleMode != RDPScaleMode::actualSize) arguments.emplace_back("/smart-sizing");
    switch (configuration.quality) {
        case RDPQualityPreset::lowBandwidth: arguments.emplace_back("/network:modem"); break;
        case RDPQualityPreset::balanced: arguments.emplace_back("/network:broadband"); break;
        case RDPQualityPreset::highQuality: arguments.emplace_back("/network:lan"); break;
    }
    arguments.emplace_back(configuration.clipboardEnabled ? "+clipboard" : "-clipboard");
    // Mode 0 plays the remote sound on this machine, mode 2 plays none.
    arguments.emplace_back(configuration.audioRedirectEnabled ? "/audio-mode:0" : "/audio-mode:2");
    return arguments;
}

// The newline ends the line the client reads, and closing the pipe gives it end of file, so it
// cannot hang waiting for more input. A failed write throws, and launch then ends the client.
void XFreeRDPTransport::writePasswordToStdin(std::string_view password, asio::writable_pipe& pipe) {
    Wiped line{std::string(password) + "\n"};
    asio::write(pipe, asio::buffer(line.text));
    pipe.close();
}

// Turns the collected output and the exit code into a status and a message. The first rule that
// matches wins, so their order matters: recognised text mostly comes before exit codes, and
// specific causes before general ones.
std::pair<RDPConnectionStatus, std::string> XFreeRDPTransport::classifyExit(std::string_view output, int exitStatus,
                                                                           RDPSecurityMode securityMode) {
    using Status = RDPConnectionStatus;
    // The search words below must therefore be written in lower case: the client's
    // ERRCONNECT_LOGON_FAILURE is found as errconnect_logon_failure.
    const auto lower = asciiLowercased(output);
    const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    const auto hasAny = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(), has);
    };
    // A client that cannot read the password from its input logs on without one: its logon failure says
    // nothing about the password.
    if (has("from-stdin") && (has("unknown") || has("invalid") || has("unrecognized"))) {
        return {Status::unavailable,
                "Versiunea xfreerdp instalată nu suportă citirea parolei din stdin. Actualizează FreeRDP pentru conectare fără "
                "parolă în argumentele procesului."};
    }
    // The entries ending in an underscore match a whole family of error names by their common
    // beginning.
    if (hasAny({"logon failure", "authentication failure", "access denied", "errconnect_logon_failure",
                "errconnect_wrong_password", "errconnect_authentication_failed", "errconnect_no_or_missing_credentials",
                "errconnect_account_", "errconnect_password_", "sec_e_logon_denied", "status_logon_failure"})) {
        return {Status::authenticationFailed, std::string(credentialsRejected)};
    }
    if (has("timeout") || has("timed out")) return {Status::timeout, std::string(timeoutText)};
    // Stands before the general connection failures: "failed to connect to" followed by
    // "connection refused" must give refused, not unreachable.
    if (hasAny({"connection refused", "econnrefused"})) return {Status::connectionRefused, std::string(refusedText)};
    // The name errconnect_connect_failed is no part of errconnect_tls_connect_failed or
    // errconnect_security_nego_connect_failed, so those two still reach their own rules below.
    if (hasAny({"resource temporarily unavailable", "name or service not known", "transport failed", "connection failed",
                "no route to host", "errconnect_connect_failed", "errconnect_dns_", "failed to connect to"})) {
        return {Status::hostUnreachable, std::string(unreachableText)};
    }
    if (has("errconnect_security_nego_connect_failed") || has("security negotiation failure") || exitStatus == 133) {
        return {Status::unavailable, "Serverul RDP nu acceptă modul de securitate " + std::string(securityLabel(securityMode)) +
                                         ". Alege alt mod de securitate în setările RDP ale hostului."};
    }
    // Both words may stand anywhere in the output, not just in one message, which is why the more
    // exact causes are tested first.
    if (has("certificate") && has("failed")) return {Status::unavailable, "Sesiunea a fost blocată de validarea certificatului."};
    if (has("errconnect_tls_connect_failed") || exitStatus == 143) {
        return {Status::unavailable, "Conexiunea TLS cu serverul RDP a eșuat; certificatul sau protocolul TLS a fost refuzat."};
    }
    // freerdp 2 exit codes: 132, 134, 135 and 148 to 159 (but 150, the KDC) are logins the server turned down;
    // 139 to 141 an address that does not resolve or answer; 147 a connection that broke while it was set up.
    if (exitStatus == 132 || exitStatus == 134 || exitStatus == 135 || (exitStatus >= 148 && exitStatus <= 159 && exitStatus != 150)) {
        return {Status::authenticationFailed, std::string(credentialsRejected)};
    }
    if (exitStatus >= 139 && exitStatus <= 141) return {Status::hostUnreachable, std::string(unreachableText)};
    if (exitStatus == 147) {
        // The first write finding no one: nothing listens on the port.
        if (has("transport_write") && has("broken pipe") && !has("transport_read")) {
            return {Status::connectionRefused, std::string(refusedText)};
        }
        // With NLA the server checks the credentials before any session exists and hangs up on wrong ones.
        if (securityMode == RDPSecurityMode::nla && !has("transport_write")) {
            return {Status::authenticationFailed, std::string(nlaLogonRejected)};
        }
        // Code 147 ends here in tls or fallback mode unless the refused rule above matched, and in
        // nla mode when a transport_write error was printed that does not fit that rule.
        return {Status::connectionLost, "Serverul RDP a închis conexiunea înainte ca sesiunea să înceapă."};
    }
    // Comes after the text rules, so a client that prints a logon failure and still exits with 0
    // is reported as a failed login.
    if (exitStatus == 0) return {Status::disconnected, "Sesiunea remote este oprită."};
    // Takes what no rule knows. Code 150, left out of the login range above, arrives here when the
    // output matches nothing either.
    return {Status::connectionLost, "Sesiunea xfreerdp s-a închis cu exit code " + std::to_string(exitStatus) + "."};
}

// Gives the log the exit code and at most one error name, not the output itself. Code 140 with
// "[ERRCONNECT_DNS_NAME_NOT_FOUND]" in the output gives "xfreerdp exit code 140 ·
// ERRCONNECT_DNS_NAME_NOT_FOUND".
std::string XFreeRDPTransport::exitDiagnostics(std::string_view output, int exitStatus) {
    auto text = "xfreerdp exit code " + std::to_string(exitStatus);
    // The last error name the client printed, as it printed it.
    const auto found = output.rfind("ERRCONNECT_");
    if (found != std::string_view::npos) {
        const auto end = output.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789", found);
        // If the name runs to the very end of the output no closing character is found, and the
        // whole rest is taken.
        text += " · " + std::string(output.substr(found, end == std::string_view::npos ? std::string_view::npos : end - found));
    }
    return text;
}

}  // namespace kestrix
