/*
 * Tries an SSH login with the values typed in a form and returns how far it got, without opening a
 * tab or adding a host. Input is checked first, then the secret is resolved, then a client made
 * for this run connects and is closed again. An error thrown while resolving or connecting becomes
 * a result that names its stage, so the caller reads the result instead of catching. The helpers
 * turn banners, errors and transport choices into that result's fields.
 */
#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/Text.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

using Stage = SSHConnectionTestResult::Stage;



// No latency, banner or key is filled in, as nothing was connected when this is used.
SSHConnectionTestResult failedBeforeConnecting(Stage stage, std::string message) {
    SSHConnectionTestResult result;
    result.stage = stage;
    result.message = std::move(message);
    return result;
}

// The back end the request would start on, for a run that ends before any session object exists.
std::string predictedBackendLabel(const SSHConnectionRequest& request) {
    // An explicit preference decides at once; automatic goes on to the guess below.
    switch (request.transportPreference) {
        case SSHTransportPreference::custom: return std::string(displayName(SSHTransportBackend::custom));
        case SSHTransportPreference::library: return std::string(displayName(SSHTransportBackend::library));
        case SSHTransportPreference::automatic: break;
    }
    // A jump host or an agent login predicts custom; a password login without a jump host predicts
    // library.
    const bool custom = request.host.proxyJump.has_value() || request.authMethod.isAgent();
    return std::string(displayName(custom ? SSHTransportBackend::custom : SSHTransportBackend::library));
}

// Protocol "2.0" and software "OpenSSH_9.6" are joined with a middle dot between blanks; no banner
// gives none rather than an empty text.
std::optional<std::string> bannerText(const std::optional<SSHProtocolBanner>& banner) {
    if (!banner) return std::nullopt;
    return banner->protocolVersion + " \u00b7 " + banner->softwareVersion;
}

// Errors without a case of their own count as authentication, so a failed channel, shell or an
// unknown error is reported at that stage.
Stage stageOf(const SSHError& error) {
    switch (error.errorCase()) {
        case SSHError::Case::socketOpenFailed:
        case SSHError::Case::timeout:
        case SSHError::Case::disconnected: return Stage::transport;
        case SSHError::Case::handshakeFailed:
        case SSHError::Case::hostKeyVerificationFailed: return Stage::hostKey;
        default: return Stage::authentication;
    }
}

}  // namespace

// The arguments are taken by value: the coroutine may be suspended long after the caller's own
// strings are gone.
boost::asio::awaitable<SSHConnectionTestResult> AppState::testSSHConnection(std::string hostName, std::int64_t port,
                                                                            std::string userName, SSHAuthMethod method,
                                                                            std::optional<std::string> proxyJump,
                                                                            std::optional<int> operationTimeoutSeconds) {
    const auto address = text::trimmed(hostName);
    const auto user = text::trimmed(userName);
    // The port is checked while it is still 64 bits wide, before the cast to int below: 1 and
    // 65535 pass, 0 and 65536 end here.
    if (address.empty() || user.empty() || port < 1 || port > 65535) {
        co_return failedBeforeConnecting(Stage::validation, "Completează un hostname, username și port SSH valid.");
    }

    SSHHost host;
    // A fresh ID keeps this passing host apart from the catalogue; the link to a saved one travels
    // separately in matchedHostID.
    host.id = UUID::random();
    host.displayName = address;
    host.hostname = address;
    host.port = static_cast<int>(port);
    host.username = user;
    host.preferredAuthKind = SSHAuthMethod::Kind::privateKey;
    host.proxyJump = normalizeProxyJump(proxyJump);

    std::optional<UUID> matchedHostID;
    // The first saved host that offers SSH on the same port with the same address and user, letter
    // case ignored. No match leaves the ID empty and the test goes on.
    const auto matched = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& candidate) {
        return candidate.offers(Host::Kind::ssh) && candidate.port == port && text::equalIgnoringCase(candidate.address, address) &&
               text::equalIgnoringCase(candidate.user, user);
    });
    if (matched != hosts_.end()) matchedHostID = matched->id;

    auto request = makeSSHConnectionRequest(host, method);
    // Zero or a negative timeout becomes one second; none keeps the value the request was made
    // with.
    if (operationTimeoutSeconds) request.operationTimeout = std::max(*operationTimeoutSeconds, 1);
    // With the agent switched off in the preferences, an agent login is tested as a private key at
    // the default path.
    request.authMethod = method.isAgent() && !preferences_.sshAgentEnabled
                             ? SSHAuthMethod::privateKey(std::string(defaultSSHKeyPath))
                             : method;
    // Only a secret of the tested kind fills a blank one: a typed key never borrows the account's password.
    SSHConnectionRequest resolved;
    try {
        auto resolving = awaitResolvedSSHConnectionRequest(request, matchedHostID);
        resolved = co_await std::move(resolving);
    } catch (const SSHError& error) {
        co_return failedBeforeConnecting(Stage::authentication, error.description());
    } catch (const std::exception& error) {
        co_return failedBeforeConnecting(Stage::authentication, SSHError::unknown(std::string(error.what())).description());
    }

    // Worked out before the request is moved into the client; it stands in when no session came to
    // exist.
    const auto predicted = predictedBackendLabel(resolved);
    if (!network_ || !hostKeyStore_) {
        auto result = failedBeforeConnecting(Stage::transport, SSHError::socketOpenFailed().description());
        result.transportBackend = predicted;
        co_return result;
    }
    // From here on the run holds only its own client: the state may go while it waits.
    SSHClient client(hostKeyStore_, *network_);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };

    // A catch handler may not contain co_await, so the error is kept here and the session is
    // closed further down.
    std::optional<SSHError> failure;
    try {
        co_await client.connect(std::move(resolved));
    } catch (const SSHError& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = SSHError::unknown(std::string(error.what()));
    }

    SSHConnectionTestResult result;
    std::optional<SSHHostKey> receivedKey;
    std::optional<std::string> authenticatedMethod;
    // A failed connect can leave a session behind. Its banner, key and back end are read before
    // the disconnect, since they show how far the login got.
    if (const auto handle = client.session()) {
        result.remoteBanner = bannerText(handle->remoteBanner());
        receivedKey = handle->receivedHostKey();
        authenticatedMethod = handle->authenticatedAuthMethod();
        result.transportBackend = std::string(displayName(handle->transportBackend()));
        // Done ahead of the disconnect, so that stored secrets are not held through that wait.
        handle->discardStoredSecrets();
        co_await client.disconnect();
    } else {
        result.transportBackend = predicted;
    }
    // Counts from just before the connect and includes the disconnect above; the time spent
    // resolving the secret is not part of it.
    const auto latency = elapsed();
    result.latencyMilliseconds = latency;
    if (receivedKey) result.hostKeyFingerprint = receivedKey->fingerprint;

    if (!failure) {
        result.isSuccess = true;
        result.stage = Stage::complete;
        result.message = "Handshake, host key și autentificare reușite";
        if (authenticatedMethod) result.message += " prin " + *authenticatedMethod;
        result.message += " \u00b7 " + std::to_string(latency) + "ms";
        co_return result;
    }
    result.stage = stageOf(*failure);
    // A key that arrived but was not accepted means the host was reached, so the text shows the
    // fingerprint to check instead of the plain error.
    result.message = failure->errorCase() == SSHError::Case::hostKeyVerificationFailed && receivedKey
                         ? "Host accesibil; verifică și acceptă host key-ul înainte de retestare: " + receivedKey->fingerprint
                         : failure->description();
    co_return result;
}

}  // namespace kestrix
