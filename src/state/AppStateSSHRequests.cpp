#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <span>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/AwaitOn.hpp"
#include "platform/Base64.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/ProxyCommandTransport.hpp"
#include "state/AppState.hpp"
#include "state/AppStateConnection.hpp"
#include "state/SSHKeyManager.hpp"

namespace kestrix {

namespace {


bool isBlank(std::string_view value) { return text::trimmingWhitespaceAndNewlines(value).empty(); }

SSHAuthMethod defaultPrivateKey() { return SSHAuthMethod::privateKey(std::string(AppState::defaultSSHKeyPath)); }

bool sameKeyPath(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto expandedA = expandedSSHKeyPath(a);
    return expandedA && expandedA == expandedSSHKeyPath(b);
}

// A secret kept for one method answers only a request of the same kind, and for a key only the same key:
// the password of an account never stands in for a typed key, nor one key's passphrase for another key.
bool suppliesSecretFor(const SSHAuthMethod& candidate, const SSHAuthMethod& wanted) {
    if (wanted.asPassword()) return candidate.asPassword() != nullptr;
    if (const auto* key = wanted.asPrivateKey()) {
        const auto* candidateKey = candidate.asPrivateKey();
        return candidateKey && sameKeyPath(candidateKey->path, key->path);
    }
    return false;
}

// The secret store's answer; the state may go while it is awaited, and a store that does not answer in time
// or holds the secret locked ends the connect with a text that says so.
template <typename T>
boost::asio::awaitable<T> askKeyring(std::weak_ptr<AppState> weak, boost::asio::awaitable<T> asking) {
    std::optional<T> answer;
    bool locked = false;
    try {
        answer = co_await std::move(asking);
    } catch (const SecretStoreNotAnswering&) {
    } catch (const SecretStoreLocked&) {
        locked = true;
    }
    const auto state = weak.lock();
    if (!state) throw SSHError::authenticationFailed("Contextul aplicației nu mai este disponibil.");
    if (locked) throw SSHKeyringLocked(state->localizedText(SSHKeyringLocked::text));
    if (!answer) throw SSHKeyringNotAnswering(state->localizedText("keyring.notAnswering"));
    co_return std::move(*answer);
}

}  // namespace

SSHConnectionRequest AppState::makeSSHConnectionRequest(const SSHHost& host, const SSHAuthMethod& method,
                                                        const std::optional<SSHConnectionRequest>& base) const {
    SSHConnectionRequest request;
    request.host = host;
    request.authMethod = method.isAgent() && !preferences_.sshAgentEnabled ? defaultPrivateKey() : method.removingSecrets();
    if (base) {
        request.shouldAllocatePseudoTerminal = base->shouldAllocatePseudoTerminal;
        request.terminalType = base->terminalType;
        request.initialColumns = base->initialColumns;
        request.initialRows = base->initialRows;
    } else {
        request.shouldAllocatePseudoTerminal = true;
        request.terminalType = "xterm-256color";
        request.initialColumns = 120;
        request.initialRows = 32;
    }
    request.operationTimeout = static_cast<double>(preferences_.sshOperationTimeoutSeconds);
    request.keepaliveInterval = static_cast<double>(preferences_.sshKeepaliveIntervalSeconds);
    request.agentKeyLifetimeSeconds = preferences_.sshAgentKeyLifetimeSeconds > 0
                                          ? std::optional<int>(preferences_.sshAgentKeyLifetimeSeconds)
                                          : std::nullopt;
    request.tcpNoDelay = preferences_.tcpNoDelayEnabled;
    request.maximumConcurrentConnections = std::clamp(preferences_.maximumConcurrentConnections, 1, 100);
    request.networkProxy = networkProxyConfiguration();
    request.networkProxy.password.reset();
    request.transportPreference = preferences_.sshTransportPreference;
    return request;
}

std::optional<SSHConnectionRequest> AppState::sshConnectionRequest(const Host& host) {
    const auto view = sshHost(host);
    if (!view) return std::nullopt;
    const auto stored = sshRequestsByHostID_.find(host.id);
    if (stored == sshRequestsByHostID_.end()) {
        auto request = makeSSHConnectionRequest(*view, resolvedAuthPreference(*view));
        sshRequestsByHostID_[host.id] = request;
        return request;
    }
    const auto& current = stored->second;
    const auto lifetime = preferences_.sshAgentKeyLifetimeSeconds;
    const bool lifetimeMatches = lifetime < 1 ? !current.agentKeyLifetimeSeconds.has_value()
                                              : current.agentKeyLifetimeSeconds == lifetime;
    const bool upToDate =
        current.host.hostname == view->hostname && current.host.port == view->port &&
        current.host.username == view->username && current.host.proxyJump == view->proxyJump &&
        std::lround(current.operationTimeout) == preferences_.sshOperationTimeoutSeconds &&
        std::lround(current.keepaliveInterval) == preferences_.sshKeepaliveIntervalSeconds && lifetimeMatches &&
        current.tcpNoDelay == preferences_.tcpNoDelayEnabled &&
        current.maximumConcurrentConnections == std::clamp(preferences_.maximumConcurrentConnections, 1, 100) &&
        current.networkProxy == networkProxyConfiguration();
    if (upToDate) return current;
    auto request = makeSSHConnectionRequest(*view, current.authMethod, current);
    stored->second = request;
    return request;
}

SSHAuthMethod AppState::resolvedAuthPreference(const SSHHost& host) const {
    const auto preference = sshCredentialStore_ ? sshCredentialStore_->savedAuthPreference(host) : std::nullopt;
    if (!preference) return defaultPrivateKey();
    switch (preference->kind) {
        case SSHAuthMethod::Kind::password: return SSHAuthMethod::password("");
        case SSHAuthMethod::Kind::privateKey:
            return SSHAuthMethod::privateKey(preference->privateKeyPath.value_or(std::string(defaultSSHKeyPath)));
        case SSHAuthMethod::Kind::agent: return preferences_.sshAgentEnabled ? SSHAuthMethod::agent() : defaultPrivateKey();
    }
    return defaultPrivateKey();
}

SSHConnectionRequest AppState::resolvedSSHConnectionRequest(const SSHConnectionRequest& request,
                                                            const std::optional<UUID>& hostID) {
    return runHere(awaitResolvedSSHConnectionRequest(request, hostID));
}

boost::asio::awaitable<SSHConnectionRequest> AppState::awaitResolvedSSHConnectionRequest(SSHConnectionRequest request,
                                                                                         std::optional<UUID> hostID) {
    auto method = request.authMethod;
    bool needsSecret = true;
    if (const auto* password = method.asPassword()) {
        needsSecret = password->password.empty();
    } else if (const auto* key = method.asPrivateKey()) {
        needsSecret = !key->passphrase.has_value();
    } else if (preferences_.sshAgentEnabled) {
        needsSecret = false;
    } else {
        method = defaultPrivateKey();
    }

    if (needsSecret) {
        std::optional<SSHAuthMethod> found;
        if (hostID) {
            const auto held = ephemeralSSHAuthMethodsByHostID_.find(*hostID);
            if (held != ephemeralSSHAuthMethodsByHostID_.end() && suppliesSecretFor(held->second, method)) {
                found = held->second;
            }
        }
        if (!found && sshCredentialStore_) {
            // The store may go while it is asked: it is held for the wait.
            const auto store = sshCredentialStore_;
            std::optional<SSHAuthMethod> stored;
            try {
                stored = co_await askKeyring(weak_from_this(), store->awaitAuthMethod(request.host));
            } catch (const SSHKeyringLocked&) {
                // The state is there: askKeyring made sure of it before it threw.
                if (hostID) sshKeyringLockedHostIDs_.insert(*hostID);
                throw;
            }
            if (hostID) sshKeyringLockedHostIDs_.erase(*hostID);
            if (stored && suppliesSecretFor(*stored, method)) found = std::move(stored);
        }
        if (found) {
            method = std::move(*found);
        } else if (method.asPassword()) {
            throw SSHError::authenticationFailed("Parola SSH nu este disponibilă în keyring-ul desktopului.");
        }
    }

    auto proxy = request.networkProxy;
    proxy.password.reset();
    if (proxy.isConfigured() && proxy.authenticationEnabled) {
        if (isBlank(proxy.username)) {
            throw SSHError::socketOpenFailed("Proxy-ul cere autentificare, dar username-ul lipsește.");
        }
        const NetworkProxyCredentialIdentity identity{proxy.kind, text::lowercased(text::trimmed(proxy.host)),
                                                      std::clamp(proxy.port, 1, 65535),
                                                      text::lowercased(text::trimmed(proxy.username))};
        std::optional<std::string> password;
        if (const auto store = networkProxyCredentialStore_) {
            password = co_await askKeyring(weak_from_this(), store->awaitPassword(identity));
        }
        if (!password || isBlank(*password)) {
            throw SSHError::socketOpenFailed("Parola proxy nu este disponibilă în keyring-ul desktopului.");
        }
        proxy.password = std::move(password);
    }

    auto resolved = request;
    resolved.authMethod = std::move(method);
    resolved.networkProxy = std::move(proxy);
    addJumpHostIdentityFiles(resolved);
    co_return resolved;
}

void AppState::addJumpHostIdentityFiles(SSHConnectionRequest& request) const {
    if (!request.host.proxyJump || !sshCredentialStore_) return;
    std::vector<std::string> hops;
    try {
        hops = parseProxyJumpHops(request.host.proxyJump);
    } catch (const SSHError&) {
        return;  // the transport refuses the value with its own words
    }
    for (const auto& hop : hops) {
        ProxyJumpHopAddress address;
        try {
            address = parseProxyJumpHopAddress(hop);
        } catch (const SSHError&) {
            continue;
        }
        // The saved host that is this hop: its address, port and, where the hop names one, its user.
        const auto saved = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& host) {
            return host.offersSSH() && host.port == address.port && text::equalIgnoringCase(host.address, address.hostname) &&
                   (!address.user || text::equalIgnoringCase(host.user, *address.user));
        });
        if (saved == hosts_.end()) continue;
        const auto view = sshHost(*saved);
        const auto preference = view ? sshCredentialStore_->savedAuthPreference(*view) : std::nullopt;
        if (!preference || preference->kind != SSHAuthMethod::Kind::privateKey) continue;
        if (const auto path = expandedSSHKeyPath(preference->privateKeyPath.value_or(std::string(defaultSSHKeyPath)))) {
            request.proxyJumpHops[hop].identityFile = *path;
        }
    }
}

std::function<boost::asio::awaitable<SSHConnectionRequest>(SSHConnectionRequest)> AppState::sshConnectionRequestResolver(
    std::optional<UUID> hostID, std::optional<UUID> sessionID) {
    return [weak = weak_from_this(), hostID, sessionID](SSHConnectionRequest request) {
        return resolveForSession(weak, hostID, sessionID, std::move(request));
    };
}

boost::asio::awaitable<SSHConnectionRequest> AppState::resolveForSession(std::weak_ptr<AppState> weak,
                                                                        std::optional<UUID> hostID,
                                                                        std::optional<UUID> sessionID,
                                                                        SSHConnectionRequest request) {
    auto state = weak.lock();
    if (!state) throw SSHError::authenticationFailed("Contextul aplicației nu mai este disponibil.");
    if (sessionID) {
        const auto trial = state->sshCredentialTrialsBySessionID_.find(*sessionID);
        if (trial != state->sshCredentialTrialsBySessionID_.end()) request.authMethod = trial->second.method;
    }
    // Not held while the secret store is asked: the resolve checks after it that the state is still there.
    auto resolving = state->awaitResolvedSSHConnectionRequest(std::move(request), hostID);
    state.reset();
    auto resolved = co_await std::move(resolving);
    state = weak.lock();
    if (!state) throw SSHError::authenticationFailed("Contextul aplicației nu mai este disponibil.");
    const auto digest = sshLoginDigest(resolved);
    if (sessionID) state->sshLoginDigestsBySessionID_.insert_or_assign(*sessionID, digest);
    // A password the server refused is not sent again: the host's form asks for the password instead, when
    // the user asked for the connect (an automatic reconnect only fails, and its tab's Connect asks).
    if (hostID && resolved.authMethod.asPassword() && state->refusedSSHLogin(*hostID, digest)) {
        const auto session = sessionID ? state->terminalSessionsByTabID_.find(*sessionID) : state->terminalSessionsByTabID_.end();
        const bool automatic = session != state->terminalSessionsByTabID_.end() && session->second &&
                               session->second->isAutomaticallyReconnecting();
        if (automatic) throw SSHError::authenticationFailed(state->localizedText("ssh.loginRefused.connectAsks"));
        state->editHostInNewConsole(*hostID, AppRoute::terminal);
        throw SSHError::authenticationFailed(state->localizedText("ssh.loginRefused.askPassword"));
    }
    co_return resolved;
}

std::string AppState::sshLoginDigest(const SSHConnectionRequest& resolved) {
    std::string material = resolved.host.username + '\n' + text::lowercased(resolved.host.hostname) + '\n' +
                           std::to_string(resolved.host.port) + '\n';
    const auto& method = resolved.authMethod;
    if (const auto* password = method.asPassword()) {
        material += "password\n" + password->password;
    } else if (const auto* key = method.asPrivateKey()) {
        material += "key\n" + key->path + '\n' + key->passphrase.value_or("") + '\n';
        // A key file written anew is another key.
        std::error_code error;
        const auto path = expandedSSHKeyPath(key->path).value_or(key->path);
        const auto written = std::filesystem::last_write_time(path, error);
        if (!error) material += std::to_string(written.time_since_epoch().count());
        const auto size = std::filesystem::file_size(path, error);
        if (!error) material += "/" + std::to_string(size);
    } else {
        material += "agent";
    }
    const auto digest = sha256Digest(std::span(reinterpret_cast<const std::uint8_t*>(material.data()), material.size()));
    secureWipe(material.data(), material.size());
    return encodeBase64(std::span<const std::uint8_t>(digest));
}

void AppState::noteRefusedSSHLogin(const UUID& hostID, std::string digest, std::string description) {
    refusedSSHLoginsByHostID_[hostID].insert_or_assign(std::move(digest), std::move(description));
}

std::optional<std::string> AppState::refusedSSHLogin(const UUID& hostID, const std::string& digest) const {
    const auto host = refusedSSHLoginsByHostID_.find(hostID);
    if (host == refusedSSHLoginsByHostID_.end()) return std::nullopt;
    const auto found = host->second.find(digest);
    if (found == host->second.end()) return std::nullopt;
    return found->second;
}

void AppState::forgetRefusedSSHLogin(const UUID& hostID) { refusedSSHLoginsByHostID_.erase(hostID); }

void AppState::unlockKeyringAndReconnect(const std::shared_ptr<TerminalSessionViewModel>& session) {
    if (!session || !secretStore_ || unlockingKeyring_ || !mainExecutor_) return;
    unlockingKeyring_ = true;
    announce(AppStateField::viewFlags);
    boost::asio::co_spawn(mainExecutor_, unlockKeyringThenReconnect(weak_from_this(), session), boost::asio::detached);
}

boost::asio::awaitable<void> AppState::unlockKeyringThenReconnect(std::weak_ptr<AppState> weak,
                                                                std::weak_ptr<TerminalSessionViewModel> weakSession) {
    auto store = weak.lock() ? weak.lock()->secretStore_ : nullptr;
    if (!store) co_return;
    bool unlocked = false;
    std::optional<std::string> failure;
    try {
        unlocked = co_await store->awaitUnlock();
    } catch (const SecretStoreError& error) {
        failure = error.what();
    }
    const auto state = weak.lock();
    if (!state) co_return;
    state->unlockingKeyring_ = false;
    state->announce(AppStateField::viewFlags);
    const auto session = weakSession.lock();
    if (!session) co_return;
    if (!unlocked) {
        RuntimeLog::write(RuntimeLog::Level::info, "SSH", "the keyring stayed locked" + (failure ? ": " + *failure : std::string()));
        session->appendSessionLine(state->localizedText("keyring.stillLocked"), TerminalBuffer::Line::Kind::warning);
        co_return;
    }
    state->sshKeyringLockedHostIDs_.erase(session->host().id);
    session->connect(true);
}

void AppState::connectOnceWithPassword(const std::shared_ptr<TerminalSessionViewModel>& session, const std::string& password) {
    if (!session || password.empty()) return;
    const auto open = std::find_if(terminalSessionsByTabID_.begin(), terminalSessionsByTabID_.end(),
                                   [&](const auto& entry) { return entry.second == session; });
    if (open == terminalSessionsByTabID_.end()) return;
    const auto& hostID = session->host().id;
    // Tried on this tab alone; once it logs in it serves the host for this run, and the keyring is not asked to keep it.
    sshCredentialTrialsBySessionID_.insert_or_assign(open->first,
                                                     SSHCredentialTrial{hostID, SSHAuthMethod::password(password), false});
    sshKeyringLockedHostIDs_.erase(hostID);
    session->connect(true);
}

std::optional<SSHAuthMethod> AppState::storedSSHAuthMethodAtHand(const SSHHost& account) const {
    if (!sshCredentialStore_) return std::nullopt;
    if (sshCredentialStore_->answersAtOnce()) return sshCredentialStore_->authMethod(account);
    return sshCredentialStore_->cachedAuthMethod(account);
}

std::optional<SSHAuthMethod> AppState::storedAuthMethod(const Host& host) const {
    const auto view = sshHost(host);
    if (!view) return std::nullopt;
    std::optional<SSHAuthMethod> method;
    if (const auto held = ephemeralSSHAuthMethodsByHostID_.find(host.id); held != ephemeralSSHAuthMethodsByHostID_.end()) {
        method = held->second;
    } else if (auto stored = storedSSHAuthMethodAtHand(*view)) {
        method = std::move(stored);
    } else if (const auto request = sshRequestsByHostID_.find(host.id); request != sshRequestsByHostID_.end()) {
        method = request->second.authMethod;
    }
    if (method && method->isAgent() && !preferences_.sshAgentEnabled) method = defaultPrivateKey();
    return method;
}

std::optional<SSHAuthMethod> AppState::completedFormAuthMethod(const Host& host, const SSHAuthMethod& entered) const {
    if (const auto* password = entered.asPassword()) {
        if (!password->password.empty()) return entered;
        const auto stored = storedAuthMethod(host);
        if (stored && stored->asPassword()) return stored;
        return std::nullopt;
    }
    if (const auto* key = entered.asPrivateKey()) {
        auto path = text::trimmed(key->path);
        if (path.empty()) return std::nullopt;
        if (key->passphrase && !key->passphrase->empty()) return SSHAuthMethod::privateKey(path, key->passphrase);
        const auto stored = storedAuthMethod(host);
        const auto* storedKey = stored ? stored->asPrivateKey() : nullptr;
        if (storedKey && storedKey->path == path) return SSHAuthMethod::privateKey(path, storedKey->passphrase);
        return SSHAuthMethod::privateKey(path);
    }
    return entered;
}

void AppState::setEphemeralSSHAuthMethod(const UUID& hostID, std::optional<SSHAuthMethod> method) {
    if (method) {
        ephemeralSSHAuthMethodsByHostID_.insert_or_assign(hostID, std::move(*method));
    } else {
        ephemeralSSHAuthMethodsByHostID_.erase(hostID);
    }
}

void updateSFTPSessionTargets(const Host& host, const SSHConnectionRequest& request, const std::vector<SessionTab>& tabs,
                              const std::map<UUID, std::shared_ptr<SFTPSessionViewModel>>& sftpSessionsBySessionID) {
    std::set<UUID> sessionIDs{host.id};
    for (const auto& tab : tabs) {
        if (tab.hostID == host.id && tab.sftpSessionID) sessionIDs.insert(*tab.sftpSessionID);
    }
    for (const auto& id : sessionIDs) {
        const auto session = sftpSessionsBySessionID.find(id);
        if (session != sftpSessionsBySessionID.end() && session->second) session->second->updateTarget(host, request);
    }
}

void AppState::updateSFTPSessionTargets(const Host& host, const SSHConnectionRequest& request) const {
    kestrix::updateSFTPSessionTargets(host, request, tabs_, sftpSessionsBySessionID_);
}

}  // namespace kestrix
