/*
 * Keeps RDP passwords, connections and certificate decisions for hosts, in maps keyed by host ID
 * that the methods share. A connect first settles which password to use, marks the snapshot and
 * tabs as connecting, then spawns a coroutine on the main-thread executor that asks the transport.
 * The outcome comes back through one method that settles the typed password, records a certificate
 * waiting for a decision and updates snapshot, tabs and log. A secret store that may stall is only
 * awaited in coroutines, which hold AppState weakly and look the host up again by ID after
 * waiting. A new attempt cancels the earlier task before it starts its own.
 */
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/Text.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

namespace asio = boost::asio;


std::string connectionDetails(const Host& host) {
    return host.user + "@" + host.address + ":" + std::to_string(host.port);
}

const RDPConfiguration& configurationOf(const Host& host) {
    return host.rdpConfiguration ? *host.rdpConfiguration : RDPConfiguration::defaults();
}

// One connection task: the cancel action sets the flag first, so an outcome the transport gives after it
// is dropped even when the transport does not stop early.
struct RDPConnectionTask {
    // Bound to the coroutine's slot when it is spawned. The cancel action, the coroutine and its
    // completion handler share the task, so the signal lives as long as the slot is in use.
    asio::cancellation_signal signal;
    // Read again after the coroutine's waits, since emitting the signal only asks the pending
    // operation to stop.
    bool cancelled = false;
};

}  // namespace

// Builds the key a password is stored under. The optional arguments stand in for the host's own
// values, so an identity can be made for an account that differs from the host. Trimming and
// lowercasing make spellings meet: address " SRV.local ", port 3389, user "Admin" and domain
// "CORP" give srv.local, 3389, admin, corp.
std::optional<RDPCredentialIdentity> AppState::rdpCredentialIdentity(const Host& host,
                                                                     const std::optional<std::string>& address,
                                                                     std::optional<std::int64_t> port,
                                                                     const std::optional<std::string>& user,
                                                                     const std::optional<std::string>& domain) const {
    if (!host.offers(Host::Kind::rdp)) return std::nullopt;
    const auto hostname = text::trimmed(address.value_or(host.address));
    const auto username = text::trimmed(user.value_or(host.user));
    const auto domainName = text::trimmed(domain.value_or(configurationOf(host).domain));
    // An empty domain is accepted, but without an address or user there is no account to key a
    // password by.
    if (hostname.empty() || username.empty()) return std::nullopt;
    return RDPCredentialIdentity{text::lowercased(hostname), port.value_or(host.port), text::lowercased(username),
                                 text::lowercased(domainName)};
}

// No value means the host does not offer RDP; a host that offers it but has no snapshot yet reads
// as disconnected.
std::optional<RDPConnectionStatus> AppState::rdpStatus(const Host& host) const {
    if (!host.offers(Host::Kind::rdp)) return std::nullopt;
    const auto snapshot = rdpSessionSnapshotsByHostID_.find(host.id);
    return snapshot != rdpSessionSnapshotsByHostID_.end() ? snapshot->second.status : RDPConnectionStatus::disconnected;
}

// Looks in memory first, then in the store, and treats a blank password as none. It is not a pure
// read: a password found in the store is put in memory for later calls.
std::optional<std::string> AppState::rdpSessionPassword(const Host& host) {
    if (const auto held = rdpSessionPasswordsByHostID_.find(host.id); held != rdpSessionPasswordsByHostID_.end()) {
        auto password = text::trimmed(held->second);
        if (!password.empty()) return password;
    }
    const auto identity = rdpCredentialIdentity(host);
    if (!identity || !rdpCredentialStore_) return std::nullopt;
    // A store that may stall is asked only for its cached value, so this call does not wait on it.
    // No password then means "not at hand", and callers that need one go on to an awaited read.
    const auto stored =
        rdpPasswordsWait() ? rdpCredentialStore_->cachedPassword(*identity) : rdpCredentialStore_->password(*identity);
    if (!stored) return std::nullopt;
    auto password = text::trimmed(*stored);
    if (password.empty()) return std::nullopt;
    rdpSessionPasswordsByHostID_[host.id] = password;
    return password;
}

// A blank password is ignored and does not clear the one held. Memory is written before the store,
// so the password works for this run even with `persist` false, no store, or no identity to key it
// by.
void AppState::saveRDPPassword(const std::optional<std::string>& password, const Host& host, bool persist) {
    if (!host.offers(Host::Kind::rdp)) return;
    const auto value = text::trimmed(password.value_or(""));
    if (value.empty()) return;
    rdpSessionPasswordsByHostID_[host.id] = value;
    if (!persist || !rdpCredentialStore_) return;
    const auto identity = rdpCredentialIdentity(host);
    if (!identity) return;
    storeRDPPassword(value, *identity, host.id, std::nullopt);
}

// True only with a store, one that does not answer at once, and an executor to await it on.
// Without an executor even a slow store is used through its blocking calls.
bool AppState::rdpPasswordsWait() const {
    return rdpCredentialStore_ && !rdpCredentialStore_->answersAtOnce() && mainExecutor_;
}

// Needs a store, which saveRDPPassword checks before calling. `movedFrom` is the account the
// password was kept under before, when that has changed; its entry goes only after the new one is
// written.
void AppState::storeRDPPassword(const std::string& password, const RDPCredentialIdentity& identity, const UUID& hostID,
                                const std::optional<RDPCredentialIdentity>& movedFrom) {
    if (rdpPasswordsWait()) {
        // The coroutine gets a weak AppState and its own share of the store, so it can finish the
        // write after AppState is gone.
        auto keeping = keepRDPPassword(weak_from_this(), rdpCredentialStore_, hostID, password, identity, movedFrom);
        asio::co_spawn(mainExecutor_, std::move(keeping), asio::detached);
        return;
    }
    try {
        rdpCredentialStore_->setPassword(password, identity);
    } catch (const SecretStoreError&) {
        // The password stays held for this run; the store keeps what it had.
        return;
    }
    // Reached only when the write succeeded: a refused write returns above and leaves the old
    // entry as the remaining stored copy.
    if (movedFrom) deleteStoredRDPPassword(*movedFrom);
}

void AppState::deleteStoredRDPPassword(const RDPCredentialIdentity& identity) {
    if (rdpPasswordsWait()) {
        // Gone from memory at once; from the secret store when it answers.
        auto removing = rdpCredentialStore_->awaitDeletePassword(identity);
        asio::co_spawn(mainExecutor_, std::move(removing), asio::detached);
        return;
    }
    try {
        rdpCredentialStore_->deletePassword(identity);
    } catch (const SecretStoreError&) {
        // The entry stays when the store refuses.
    }
}

// The awaited form of storeRDPPassword. Parameters are taken by value so they live in the
// coroutine frame across the waits; references to the caller's variables would dangle once it
// returns.
asio::awaitable<void> AppState::keepRDPPassword(std::weak_ptr<AppState> weak, std::shared_ptr<RDPCredentialStoring> store,
                                                UUID hostID, std::string password, RDPCredentialIdentity identity,
                                                std::optional<RDPCredentialIdentity> movedFrom) {
    bool stored = false;
    bool notAnswering = false;
    try {
        auto saving = store->awaitSetPassword(password, identity);
        co_await std::move(saving);
        stored = true;
    } catch (const SecretStoreNotAnswering&) {
        notAnswering = true;
    } catch (const SecretStoreError&) {
        // The password stays held for this run; the store keeps what it had.
    }
    // Same order as in the blocking form: the old account's entry is removed only once the new one
    // is known to be stored.
    if (stored && movedFrom) {
        auto removing = store->awaitDeletePassword(*movedFrom);
        co_await std::move(removing);
    }
    // Locked only after the store has answered, so a long wait does not keep AppState alive.
    const auto state = weak.lock();
    // Saving runs beside any connection, so the notice leaves the connection's status and task
    // alone.
    if (notAnswering && state) state->noteRDPKeyringNotAnswering(hostID, "RDP password not saved", false);
}

// Reads the password for a host that was to be connected on its own, then goes back to
// beginRDPConnectionIfNeeded, which by then finds it in memory.
asio::awaitable<void> AppState::connectWithStoredRDPPassword(std::weak_ptr<AppState> weak,
                                                             std::shared_ptr<RDPCredentialStoring> store, UUID hostID,
                                                             RDPCredentialIdentity identity) {
    std::optional<std::string> stored;
    bool notAnswering = false;
    try {
        auto reading = store->awaitPassword(identity);
        stored = co_await std::move(reading);
    } catch (const SecretStoreNotAnswering&) {
        notAnswering = true;
    }
    const auto state = weak.lock();
    if (!state) co_return;
    if (notAnswering) {
        state->noteRDPKeyringNotAnswering(hostID, "RDP password not read", false);
        co_return;
    }
    const auto host = state->hostByID(hostID);
    const auto password = text::trimmed(stored.value_or(""));
    // The host or its account changed meanwhile: what was read is not its password.
    if (!host || password.empty() || state->rdpCredentialIdentity(*host) != identity) co_return;
    // Does not overwrite: a password that came into memory during the wait is newer than the one
    // read.
    state->rdpSessionPasswordsByHostID_.try_emplace(hostID, password);
    // The check ensures a usable password is at hand. Without one, beginRDPConnectionIfNeeded
    // would start this same read again, and the two could go round without end.
    if (state->rdpSessionPassword(*host)) state->beginRDPConnectionIfNeeded(*host);
}

// Runs beside a connect that uses a typed password, to learn which stored one it may replace.
// settlePendingRDPPassword needs that value to put the old password back if the account is refused
// later.
asio::awaitable<void> AppState::noteRDPPasswordBeforeLogin(std::weak_ptr<AppState> weak,
                                                           std::shared_ptr<RDPCredentialStoring> store, UUID hostID,
                                                           RDPCredentialIdentity identity) {
    std::optional<std::string> stored;
    try {
        auto reading = store->awaitPassword(identity);
        stored = co_await std::move(reading);
    } catch (const SecretStoreError&) {
        // Unknown: the typed one is kept once it logs in, as with nothing stored.
    }
    const auto state = weak.lock();
    const auto password = text::trimmed(stored.value_or(""));
    if (!state || password.empty()) co_return;
    // Only while the typed one waits for its login.
    if (state->pendingRDPPasswordSavesByHostID_.contains(hostID)) {
        state->rdpPasswordsBeforeLoginByHostID_.try_emplace(hostID, password);
    }
}

// Puts the notice in the snapshot, tabs and log. `endsConnect` is for the connection task that
// cannot go on without the read: it also drops the task and sets the status to unavailable.
// Otherwise the status stays as it was.
void AppState::noteRDPKeyringNotAnswering(const UUID& hostID, const char* logMessage, bool endsConnect) {
    const auto host = hostByID(hostID);
    if (!host) return;
    const auto text = localizedText("keyring.notAnswering");
    const auto now = Date::now();
    // Erased without calling the cancel action, because the task itself is the caller and returns
    // right after.
    if (endsConnect) rdpConnectionTasksByHostID_.erase(hostID);
    ensureRDPSessionSnapshot(hostID, [&](RDPSessionSnapshot& snapshot) {
        if (endsConnect) snapshot.status = RDPConnectionStatus::unavailable;
        snapshot.updatedAt = now;
        snapshot.message = text;
    });
    applyRDPSnapshotToTabs(hostID);
    appendRDPLog(*host, LogRow::Level::warn, logMessage, text);
}

// Decides how a typed password is kept, then requests the connection. With stored "old" and typed
// "new", "new" is held and pending and "old" is remembered; the store changes only after a login.
// With the same password typed, or nothing stored, it is saved straight away. With nothing typed,
// the password already known is used.
void AppState::connectRDP(const Host& host, const std::optional<std::string>& password, bool persist) {
    if (!host.offers(Host::Kind::rdp)) return;
    const auto typed = text::trimmed(password.value_or(""));
    // What an earlier attempt left behind goes first; otherwise this attempt's outcome could save
    // or restore a password that belongs to that one.
    pendingRDPPasswordSavesByHostID_.erase(host.id);
    rdpPasswordsBeforeLoginByHostID_.erase(host.id);
    replacedRDPPasswordsByHostID_.erase(host.id);
    // Only a typed password that is to be persisted can replace a stored one, so in other cases
    // the store is not compared.
    const auto identity = persist && !typed.empty() ? rdpCredentialIdentity(host) : std::nullopt;
    std::optional<std::string> stored;
    // A store that may stall is not read here: what it holds is unknown unless it is in its memory.
    bool storedUnknown = false;
    if (identity && rdpCredentialStore_ && rdpPasswordsWait()) {
        stored = rdpCredentialStore_->cachedPassword(*identity);
        // No cached value does not prove the store is empty, so the typed password is treated as a
        // possible replacement.
        storedUnknown = !stored;
    } else if (identity && rdpCredentialStore_) {
        try {
            stored = rdpCredentialStore_->password(*identity);
        } catch (const SecretStoreError&) {
            // Unreadable: nothing stored to keep, so the typed one is saved as usual.
        }
    }
    if (storedUnknown || (stored && text::trimmed(*stored) != typed)) {
        // Used for this connect only until it logs in: a wrong one never replaces the stored password.
        rdpSessionPasswordsByHostID_[host.id] = typed;
        pendingRDPPasswordSavesByHostID_[host.id] = typed;
        // With a cached value the old password is known at once; otherwise the coroutine below
        // fills it in when the store answers.
        if (stored) rdpPasswordsBeforeLoginByHostID_[host.id] = text::trimmed(*stored);
        if (storedUnknown) {
            auto noting = noteRDPPasswordBeforeLogin(weak_from_this(), rdpCredentialStore_, host.id, *identity);
            asio::co_spawn(mainExecutor_, std::move(noting), asio::detached);
        }
    } else {
        // Also the path for a blank password, where the save does nothing, and for `persist`
        // false, where it changes memory only.
        saveRDPPassword(password, host, persist);
    }
    requestRDPConnection(host, false);
}

// Moves a typed password through its stages. With "old" stored and "new" typed, connected saves
// "new" and remembers "old" as replaced; a following authenticationFailed drops "new" and saves
// "old" again. If the first status is already authenticationFailed, "new" is forgotten and the
// store was never changed.
void AppState::settlePendingRDPPassword(const UUID& hostID, RDPConnectionStatus status) {
    const auto host = hostByID(hostID);
    const auto pending = pendingRDPPasswordSavesByHostID_.find(hostID);
    if (pending == pendingRDPPasswordSavesByHostID_.end()) {
        // The client counts as connected once it outlives its start-up wait; refused after that, the account
        // gets back the password it had.
        const auto replaced = replacedRDPPasswordsByHostID_.find(hostID);
        if (replaced == replacedRDPPasswordsByHostID_.end() || status == RDPConnectionStatus::connected) return;
        const auto before = replaced->second;
        // The replaced password serves one status after the login: authenticationFailed restores
        // it, another one that is not connected just lets it go.
        replacedRDPPasswordsByHostID_.erase(replaced);
        if (status == RDPConnectionStatus::authenticationFailed && host) {
            rdpSessionPasswordsByHostID_.erase(hostID);
            saveRDPPassword(before, *host, true);
        }
        return;
    }
    if (status == RDPConnectionStatus::connected) {
        // Copied before the erase, which ends the life of the entry the iterator points to.
        const auto password = pending->second;
        pendingRDPPasswordSavesByHostID_.erase(pending);
        if (const auto before = rdpPasswordsBeforeLoginByHostID_.find(hostID);
            before != rdpPasswordsBeforeLoginByHostID_.end()) {
            replacedRDPPasswordsByHostID_[hostID] = before->second;
            rdpPasswordsBeforeLoginByHostID_.erase(before);
        }
        if (host) saveRDPPassword(password, *host, true);
        return;
    }
    // Other statuses say nothing about the password, so it stays pending. A reconnect does not
    // clear it, and a later login can still save it.
    if (status != RDPConnectionStatus::authenticationFailed) return;
    rdpPasswordsBeforeLoginByHostID_.erase(hostID);
    // Only the refused password is dropped from memory; one that has replaced it there since is
    // kept. The next lookup can then fall back to the store.
    if (const auto held = rdpSessionPasswordsByHostID_.find(hostID);
        held != rdpSessionPasswordsByHostID_.end() && held->second == pending->second) {
        rdpSessionPasswordsByHostID_.erase(held);
    }
    pendingRDPPasswordSavesByHostID_.erase(pending);
}

// Unlike connectRDP this takes no password and leaves the pending and replaced ones in place, so
// its outcome still settles them.
void AppState::reconnectRDP(const Host& host) {
    if (!host.offers(Host::Kind::rdp)) return;
    requestRDPConnection(host, true);
}

// Common to connect and reconnect. The earlier task is cancelled before the snapshot changes, so
// its late outcome cannot overwrite the new status.
void AppState::requestRDPConnection(const Host& host, bool reconnect) {
    // Cancelled now, replaced when the new task starts.
    if (const auto task = rdpConnectionTasksByHostID_.find(host.id); task != rdpConnectionTasksByHostID_.end() && task->second) {
        task->second();
    }
    // A decision belongs to the attempt that met the certificate; the new attempt records its own
    // if it needs one.
    rdpCertificateDecisionsByHostID_.erase(host.id);
    const auto status = reconnect ? RDPConnectionStatus::reconnecting : RDPConnectionStatus::connecting;
    const auto now = Date::now();
    ensureRDPSessionSnapshot(host.id, [&](RDPSessionSnapshot& snapshot) {
        snapshot.status = status;
        snapshot.updatedAt = now;
        snapshot.message = std::string(detail(status));
    });
    applyRDPSnapshotToTabs(host.id);
    appendRDPLog(host, LogRow::Level::info, reconnect ? "RDP reconnect requested" : "RDP connect requested",
                 connectionDetails(host));
    startRDPTransport(host, reconnect);
}

// The task is cancelled before the transport is told to disconnect, so an outcome caused by the
// disconnect is dropped and the status given here stands. `status` may be a failure, which is
// logged as a warning.
void AppState::disconnectRDP(const Host& host, RDPConnectionStatus status, bool writeLog) {
    if (!host.offers(Host::Kind::rdp)) return;
    cancelRDPConnectionTask(host.id);
    rdpCertificateDecisionsByHostID_.erase(host.id);
    if (rdpTransport_) rdpTransport_->disconnect(host.id);
    const auto now = Date::now();
    ensureRDPSessionSnapshot(host.id, [&](RDPSessionSnapshot& snapshot) {
        snapshot.status = status;
        snapshot.connectedAt.reset();
        snapshot.latencyMilliseconds.reset();
        snapshot.updatedAt = now;
        snapshot.message = std::string(detail(status));
        // A plain disconnect keeps the load figures last measured; a failure drops them. The
        // connected-since time and latency are cleared in both cases.
        if (isRDPFailureStatus(status)) clearRDPMeasurements(snapshot);
    });
    applyRDPSnapshotToTabs(host.id);
    if (!writeLog) return;
    const bool failure = isRDPFailureStatus(status);
    appendRDPLog(host, failure ? LogRow::Level::warn : LogRow::Level::info,
                 status == RDPConnectionStatus::disconnected ? "RDP disconnected" : std::string(title(status)),
                 connectionDetails(host));
}

// Spawns the coroutine that carries one attempt from password to outcome. The request copies what
// it needs from the host, which may be edited or removed while the attempt runs.
void AppState::startRDPTransport(const Host& host, bool reconnect) {
    // Without a transport or a main thread there is nothing to run the connection on.
    if (!rdpTransport_ || !mainExecutor_) return;
    RDPTransportConnectionRequest request{host.id,   host.name,           host.address,          host.port,
                                          host.user, rdpSessionPassword(host), configurationOf(host)};
    // Nothing at hand from a store that may stall: the task reads it before it connects.
    const auto identity = rdpCredentialIdentity(host);
    // Set only when no password is at hand, the account has an identity and the store has to be
    // awaited; otherwise the coroutine goes straight to the transport.
    const auto readFrom = !request.password && identity && rdpPasswordsWait() ? identity : std::nullopt;
    auto task = std::make_shared<RDPConnectionTask>();
    // Overwrites the entry of the task requestRDPConnection has just cancelled. The captured share
    // keeps the task valid for whoever calls the action.
    rdpConnectionTasksByHostID_[host.id] = [task] {
        task->cancelled = true;
        task->signal.emit(asio::cancellation_type::terminal);
    };
    // Captureless, so the coroutine owns everything it uses.
    const auto run = [](std::weak_ptr<AppState> weak, std::shared_ptr<RDPTransporting> transport,
                        RDPTransportConnectionRequest request, bool reconnect, std::shared_ptr<RDPConnectionTask> task,
                        std::shared_ptr<RDPCredentialStoring> store,
                        std::optional<RDPCredentialIdentity> readFrom) -> asio::awaitable<void> {
        // By default a co_await in a cancelled coroutine throws. Turned off here, so that a cancel
        // ends in the quiet returns on the flag below.
        co_await asio::this_coro::throw_if_cancelled(false);
        if (task->cancelled || weak.expired()) co_return;
        // Copied now because the request is moved into the transport before the outcome needs the
        // ID.
        const auto hostID = request.hostID;
        if (readFrom) {
            std::optional<std::string> stored;
            bool notAnswering = false;
            try {
                auto reading = store->awaitPassword(*readFrom);
                stored = co_await std::move(reading);
            } catch (const SecretStoreNotAnswering&) {
                notAnswering = true;
            }
            if (task->cancelled) co_return;
            // This strong reference ends with the block, so AppState is not kept alive while the
            // transport connects.
            const auto state = weak.lock();
            if (!state) co_return;
            if (notAnswering) {
                state->noteRDPKeyringNotAnswering(hostID, "RDP password not read", true);
                co_return;
            }
            // With nothing stored the attempt goes on without a password and leaves the answer to
            // the transport.
            if (auto password = text::trimmed(stored.value_or("")); !password.empty()) {
                state->rdpSessionPasswordsByHostID_.try_emplace(hostID, password);
                request.password = std::move(password);
            }
        }
        const auto outcome = co_await transport->connect(std::move(request), reconnect);
        if (task->cancelled) co_return;
        if (const auto state = weak.lock()) state->applyRDPConnectionOutcome(outcome, hostID, reconnect);
    };
    // The completion handler discards an exception that leaves the coroutine, and its capture
    // keeps the signal alive until the coroutine has ended.
    asio::co_spawn(mainExecutor_,
                   run(weak_from_this(), rdpTransport_, std::move(request), reconnect, task, rdpCredentialStore_, readFrom),
                   asio::bind_cancellation_slot(task->signal.slot(), [task](const std::exception_ptr&) {}));
}

// Takes the outcome of an attempt that was not cancelled. The host is looked up again because it
// may have been removed, or have stopped offering RDP, during the attempt.
void AppState::applyRDPConnectionOutcome(const RDPTransportConnectionOutcome& outcome, const UUID& hostID, bool reconnect) {
    const auto host = hostByID(hostID);
    if (!host || !host->offers(Host::Kind::rdp)) return;
    // The attempt is over, so its cancel action is dropped without being called.
    rdpConnectionTasksByHostID_.erase(hostID);
    settlePendingRDPPassword(hostID, outcome.status);
    if (outcome.untrustedCertificate) {
        // Kept until the user trusts, refuses or forgets it, or until another attempt or a
        // disconnect clears it.
        rdpCertificateDecisionsByHostID_[hostID] = *outcome.untrustedCertificate;
    } else {
        rdpCertificateDecisionsByHostID_.erase(hostID);
    }
    const auto now = Date::now();
    ensureRDPSessionSnapshot(hostID, [&](RDPSessionSnapshot& snapshot) { applyRDPOutcome(snapshot, outcome, now); });
    applyRDPSnapshotToTabs(hostID);
    std::string message;
    if (outcome.status == RDPConnectionStatus::connected) {
        message = reconnect ? "RDP session reconnected" : "RDP session connected";
    } else {
        message = std::string(title(outcome.status));
    }
    // The log keeps the client's own report (its exit code) after the message the screen shows.
    auto details = outcome.message;
    if (outcome.clientDiagnostics) details += " (" + *outcome.clientDiagnostics + ")";
    appendRDPLog(*host, isRDPFailureStatus(outcome.status) ? LogRow::Level::warn : LogRow::Level::ok, std::move(message),
                 std::move(details));
}

// Connects without being asked, so it holds back when no password is known, when a connection is
// up or under way, and after a refused login.
void AppState::beginRDPConnectionIfNeeded(const Host& host) {
    if (!host.offers(Host::Kind::rdp)) return;
    // Without a known password the connection is not started on its own. A store that may stall is asked
    // off the main thread, and the connection starts when it gives one.
    if (!rdpSessionPassword(host)) {
        const auto identity = rdpCredentialIdentity(host);
        if (identity && rdpPasswordsWait()) {
            auto connecting = connectWithStoredRDPPassword(weak_from_this(), rdpCredentialStore_, host.id, *identity);
            asio::co_spawn(mainExecutor_, std::move(connecting), asio::detached);
        }
        return;
    }
    const auto status = rdpStatus(host).value_or(RDPConnectionStatus::disconnected);
    if (status == RDPConnectionStatus::connected || status == RDPConnectionStatus::connecting ||
        status == RDPConnectionStatus::reconnecting) {
        return;
    }
    // A refused login is tried again only when the user asks: each try counts against the account.
    if (status == RDPConnectionStatus::authenticationFailed) return;
    // Passes no password: the lookup above has already put it in memory, where startRDPTransport
    // finds it.
    connectRDP(host, std::nullopt, false);
}

std::optional<RDPCertificateTrustRequest> AppState::rdpCertificateDecision(const UUID& hostID) const {
    const auto decision = rdpCertificateDecisionsByHostID_.find(hostID);
    if (decision == rdpCertificateDecisionsByHostID_.end()) return std::nullopt;
    return decision->second;
}

// True means the certificate was saved and a connection requested, not that it succeeded. False
// covers no host, no waiting decision, a changed certificate, and a failed save.
bool AppState::trustRDPCertificateAndConnect(const UUID& hostID) {
    const auto host = hostByID(hostID);
    const auto decision = rdpCertificateDecisionsByHostID_.find(hostID);
    if (!host || decision == rdpCertificateDecisionsByHostID_.end()) return false;
    // A certificate that replaced a trusted one is never trusted from here.
    if (decision->second.trustedFingerprint) return false;
    const auto certificate = decision->second;
    // Erased before the save, so a failed save uses up the decision too; another connect has to
    // bring the certificate back.
    rdpCertificateDecisionsByHostID_.erase(decision);
    const auto server = certificate.hostname + ":" + std::to_string(certificate.port);
    try {
        rdpCertificateTrust_->trust(certificate);
    } catch (const std::exception& error) {
        const auto message = std::string("Certificatul serverului RDP nu a putut fi salvat ca de încredere: ") + error.what();
        const auto now = Date::now();
        ensureRDPSessionSnapshot(hostID, [&](RDPSessionSnapshot& snapshot) {
            snapshot.status = RDPConnectionStatus::unavailable;
            snapshot.updatedAt = now;
            snapshot.message = message;
        });
        applyRDPSnapshotToTabs(hostID);
        appendRDPLog(*host, LogRow::Level::err, "RDP certificate not trusted", server + ": " + error.what());
        return false;
    }
    appendRDPLog(*host, LogRow::Level::ok, "RDP certificate trusted", server + " SHA-256 " + certificate.fingerprint);
    // Comes after the save, so the new attempt's check can find the certificate in the trust list.
    connectRDP(*host, std::nullopt, false);
    return true;
}

// Leaves the trust list as it is and starts no connection; only the waiting decision, the snapshot
// and the log change.
void AppState::refuseRDPCertificate(const UUID& hostID) {
    const auto host = hostByID(hostID);
    const auto decision = rdpCertificateDecisionsByHostID_.find(hostID);
    if (!host || decision == rdpCertificateDecisionsByHostID_.end()) return;
    const auto certificate = decision->second;
    rdpCertificateDecisionsByHostID_.erase(decision);
    const auto now = Date::now();
    ensureRDPSessionSnapshot(hostID, [&](RDPSessionSnapshot& snapshot) {
        snapshot.updatedAt = now;
        // Decided: nothing waits for the user any more.
        if (snapshot.status == RDPConnectionStatus::certificatePending) snapshot.status = RDPConnectionStatus::unavailable;
        snapshot.message = "Certificatul serverului RDP a fost refuzat; conexiunea nu a fost făcută.";
    });
    appendRDPLog(*host, LogRow::Level::warn, "RDP certificate refused",
                 certificate.hostname + ":" + std::to_string(certificate.port) + " SHA-256 " + certificate.fingerprint);
}

// The counterpart of trustRDPCertificateAndConnect: it acts only when the waiting certificate
// differs from a trusted one. It removes the old trust without trusting the new certificate or
// connecting, so the next connect has to judge it afresh.
void AppState::forgetRDPCertificate(const UUID& hostID) {
    const auto host = hostByID(hostID);
    const auto decision = rdpCertificateDecisionsByHostID_.find(hostID);
    if (!host || decision == rdpCertificateDecisionsByHostID_.end() || !decision->second.trustedFingerprint) return;
    const auto certificate = decision->second;
    const auto server = certificate.hostname + ":" + std::to_string(certificate.port);
    std::string message;
    try {
        rdpCertificateTrust_->forget(certificate.hostname, certificate.port);
        // Erased only after the trust list has let go of the entry. If that throws, the decision
        // stays and the user can try again.
        rdpCertificateDecisionsByHostID_.erase(hostID);
        message = "Certificatul de încredere a fost uitat. Conectează-te din nou pentru a verifica noul certificat.";
        // Logs the fingerprint that was trusted until now, not the one the server has just shown.
        appendRDPLog(*host, LogRow::Level::warn, "RDP certificate forgotten", server + " SHA-256 " + *certificate.trustedFingerprint);
    } catch (const std::exception& error) {
        message = std::string("Certificatul de încredere nu a putut fi uitat: ") + error.what();
        appendRDPLog(*host, LogRow::Level::err, "RDP certificate not forgotten", server + ": " + error.what());
    }
    const auto now = Date::now();
    ensureRDPSessionSnapshot(hostID, [&](RDPSessionSnapshot& snapshot) {
        snapshot.updatedAt = now;
        snapshot.message = message;
    });
}

// Clears what is held in memory and deletes no stored entry. The store's cache goes too, since
// rdpSessionPassword could otherwise refill the map from it.
void AppState::purgeRDPSecrets() {
    if (rdpCredentialStore_) rdpCredentialStore_->clearCache();
    rdpSessionPasswordsByHostID_.clear();
    pendingRDPPasswordSavesByHostID_.clear();
    rdpPasswordsBeforeLoginByHostID_.clear();
    replacedRDPPasswordsByHostID_.clear();
}

void AppState::cancelRDPConnectionTask(const UUID& hostID) {
    const auto task = rdpConnectionTasksByHostID_.find(hostID);
    if (task == rdpConnectionTasksByHostID_.end()) return;
    // Taken out of the map before it is called, so the entry is already gone when the task reacts
    // to the cancel.
    const auto cancel = std::move(task->second);
    rdpConnectionTasksByHostID_.erase(task);
    if (cancel) cancel();
}

void AppState::appendRDPLog(const Host& host, LogRow::Level level, std::string message, std::optional<std::string> details) {
    AppLogEvent entry;
    entry.hostID = host.id;
    entry.hostName = host.name;
    entry.source = "RDP";
    entry.level = level;
    entry.message = std::move(message);
    entry.category = LogRow::Category::rdp;
    entry.details = std::move(details);
    appendLog(entry);
}

}  // namespace kestrix
