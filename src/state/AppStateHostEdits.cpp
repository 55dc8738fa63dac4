/*
 * Adds, edits and removes hosts, and keeps their logins, requests, open tabs and stored secrets in
 * step. Opening an SSH console finds or makes a host; a login that differs from its present one is
 * tried on a tab first and becomes the host's own once that tab connects. Secrets go to the store
 * directly or, when it has to be waited for, through a coroutine, while
 * ephemeralSSHAuthMethodsByHostID_ holds the login meanwhile. An account left behind by an edit or
 * a deletion is forgotten when no other host uses it.
 */
#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "state/AppStateConnection.hpp"
#include "state/AppStateStorage.hpp"
#include "state/SSHKeyManager.hpp"

namespace kestrix {

using namespace appstate;

namespace {

// The trimmed display name, or the trimmed address when it is blank or absent.
std::string hostDisplayName(const std::optional<std::string>& displayName, const std::string& address) {
    const auto name = displayName ? text::trimmed(*displayName) : std::string();
    return name.empty() ? address : name;
}

// A new host with the console's typed name and address.
Host withConsoleAddress(Host host, const std::optional<std::string>& displayName, const std::string& address,
                        std::int64_t port, const std::string& user) {
    // The ID, kind, tag and health are left to the caller.
    host.name = hostDisplayName(displayName, address);
    host.address = address;
    host.port = port;
    host.user = user;
    return host;
}

// A matched host keeps its name unless the console gives one; its address, port and user already match.
void renameFromConsole(Host& host, const std::optional<std::string>& displayName) {
    const auto name = displayName ? text::trimmed(*displayName) : std::string();
    if (!name.empty()) host.name = name;
}

// The host's kinds with `added` among them, its kind first.
std::vector<Host::Kind> kindsWith(const Host& host, Host::Kind added) {
    auto kinds = host.effectiveKinds();
    kinds.push_back(added);
    return Host::normalizedKinds(kinds, host.kind);
}

// An existing host as an SSH console (or the edit form) leaves it: RDP first stays, otherwise SSH.
void offerSSH(Host& host) {
    // The kind is settled before the list is built, because kindsWith takes the host's kind as the
    // leading one.
    if (!host.offers(Host::Kind::rdp)) host.kind = Host::Kind::ssh;
    host.supportedKinds = kindsWith(host, Host::Kind::ssh);
}

// A password or passphrase the method may still have to get from the secret store.
bool lacksSecret(const SSHAuthMethod& method) {
    // A key without a passphrase counts as lacking one, since the store may hold it; an agent
    // login has nothing to fetch.
    if (const auto* password = method.asPassword()) return password->password.empty();
    if (const auto* key = method.asPrivateKey()) return !key->passphrase || key->passphrase->empty();
    return false;
}

// Says whether a login is complete enough to be stored: a password must not be empty and a key
// needs a path, but a missing passphrase is accepted.
bool usableMethod(const SSHAuthMethod& method) {
    if (const auto* password = method.asPassword()) return !password->password.empty();
    if (const auto* key = method.asPrivateKey()) return !text::trimmed(key->path).empty();
    return method.isAgent();
}

// A warning on the tab; on one that is connecting, once the connect has ended: a line added while it
// connects could go with the screen it clears.
void sayOnTab(const std::shared_ptr<TerminalSessionViewModel>& session, const std::string& line) {
    using Case = SSHConnectionState::Case;
    if (!isInProgressSSHConnectionState(session->connectionState())) {
        session->appendSessionLine(line, TerminalBuffer::Line::Kind::warning);
        return;
    }
    // The connection is shared with its own slot so that the slot can end itself. The session is
    // captured weakly: a strong pointer inside its own signal would keep it alive.
    auto connection = std::make_shared<boost::signals2::connection>();
    *connection = session->changed.connect([weak = std::weak_ptr(session), connection, line](TerminalSessionViewModel::Property property) {
        const auto session = weak.lock();
        if (property != TerminalSessionViewModel::Property::connectionState || !session) return;
        const auto now = session->connectionState().stateCase();
        // Other states, idle and disconnected among them, leave the line waiting for a later
        // outcome.
        if (now != Case::connected && now != Case::failed) return;
        // Disconnected before the line is added, so that it is said once even if adding it raises
        // the signal again.
        connection->disconnect();
        session->appendSessionLine(line, TerminalBuffer::Line::Kind::warning);
    });
}

// The given path is expanded before comparing, so `keyPath` has to be expanded already. A path
// that cannot be expanded matches nothing.
bool usesKey(const std::optional<std::string>& path, const std::string& keyPath) {
    if (!path) return false;
    const auto expanded = expandedSSHKeyPath(*path);
    return expanded && *expanded == keyPath;
}

}  // namespace

// Returns the first match in catalogue order; a blank address matches nothing. Without a jump host
// the search ignores the one a host has. With one, both are normalized and must be equal, so a
// saved host that connects directly is passed over.
std::optional<std::size_t> AppState::existingHostIndex(std::string_view hostName, std::int64_t port,
                                                        std::string_view userName, Host::Kind kind,
                                                        const std::optional<std::string>& jumpHost) const {
    const auto name = text::trimmed(hostName);
    if (name.empty()) return std::nullopt;
    const auto user = text::trimmed(userName);
    const auto jump = normalizeProxyJump(jumpHost);
    for (std::size_t index = 0; index < hosts_.size(); ++index) {
        const auto& host = hosts_[index];
        if (host.offers(kind) && host.port == port && text::equalIgnoringCase(host.address, name) &&
            text::equalIgnoringCase(host.user, user) && (!jump || normalizeProxyJump(host.proxyJump) == jump)) {
            return index;
        }
    }
    return std::nullopt;
}

// A matching host is updated in place, otherwise a new one is appended, and both are saved before
// any login is handled. The login is then applied to the host or tried on a tab. `alongsideSaved`
// skips the search and so makes a second host with the same address. The result is a copy of the
// host as it was put in the catalogue.
Host AppState::openSSHConsole(std::string_view hostName, std::int64_t port, std::string_view userName,
                              const SSHAuthMethod& method, const std::optional<std::string>& displayName, bool saveHost,
                              const std::optional<std::vector<Host::Capability>>& capabilities,
                              const std::optional<UUID>& folderID, bool assignFolder,
                              const std::optional<std::string>& proxyJump, bool alongsideSaved) {
    const auto address = text::trimmed(hostName);
    const auto user = text::trimmed(userName);
    RuntimeLog::write(RuntimeLog::Level::info, "App",
                      "openSSHConsole requested for " + user + "@" + address + ":" + std::to_string(port) +
                          " auth=" + std::string(toString(method.kind())));
    // A folder ID alone counts as a choice; `assignFolder` lets the caller choose none as well.
    // Without either, a matched host stays where it is.
    const bool chooseFolder = assignFolder || folderID.has_value();

    Host host;
    // What the host (or, for a new one, its saved account) logs in with now.
    std::optional<SSHAuthMethod> current;
    // A jump host is part of what is connected to: another one is a connection of its own.
    const auto index =
        alongsideSaved ? std::nullopt : existingHostIndex(address, port, user, Host::Kind::ssh, proxyJump);
    if (index) {
        host = hosts_[*index];
        // Read before the host is changed, for the comparison with the given method below.
        current = storedAuthMethod(host);
        renameFromConsole(host, displayName);
        offerSSH(host);
        // Saving takes the temporary mark off a matched host. The reverse does not happen: opening
        // a saved host with saving off leaves its tag alone.
        if (saveHost && isTemporaryHost(host)) host.tag.reset();
        if (capabilities) host.capabilities = Host::normalizedCapabilities(*capabilities);
        if (chooseFolder) host.folderID = existingFolderID(folderID);
        hosts_[*index] = host;
        announce(AppStateField::hosts);
        refreshSessionTabs(host);
        saveHosts();
    } else {
        host = withConsoleAddress(Host{}, displayName, address, port, user);
        host.id = UUID::random();
        host.kind = Host::Kind::ssh;
        host.health = Host::Health::offline;
        // The tag marks a host that is not meant to be kept.
        if (!saveHost) host.tag = "TEMP";
        if (capabilities) host.capabilities = Host::normalizedCapabilities(*capabilities);
        host.supportedKinds = std::vector{Host::Kind::ssh};
        if (chooseFolder) host.folderID = existingFolderID(folderID);
        host.proxyJump = proxyJump;
        hosts_.push_back(host);
        announce(AppStateField::hosts);
        saveHosts();
        // Even a new host can meet an account stored earlier. Its login is then the current one,
        // and a different one is tried instead of written over it.
        const auto view = sshHost(host);
        if (saveHost && view) current = storedSSHAuthMethodAtHand(*view);
    }
    // Cleared first, so that a failure found afterwards comes from this call.
    sshCredentialSaveFailure_.reset();
    // Suppose the host logs in with a key and a password is given now: the key stays until the
    // password has connected. The same login, or a host without one, is applied at once.
    if (current && *current != method) {
        openSSHCredentialTrialTab(host, method, saveHost);
    } else {
        applyConsoleCredentials(host, method, saveHost);
        if (index) syncRDPSessionSnapshots();
        openHost(host, AppRoute::terminal, true);
    }
    return host;
}

// Records the method under a tab's session ID before that tab gets to connect;
// settleSSHCredentialTrial later picks it up there. The host's own request and stored login are
// not touched here.
void AppState::openSSHCredentialTrialTab(const Host& host, const SSHAuthMethod& method, bool persist) {
    // A tab of the host that is neither connected nor connecting tries them; else a new one does.
    const SessionTab* idle = nullptr;
    for (const auto& tab : tabs_) {
        // Just terminal tabs of this host with a session ID qualify, as the trial is filed under
        // that ID.
        if (tab.route != AppRoute::terminal || tab.hostID != host.id || !tab.terminalSessionID) continue;
        const auto session = terminalSessionsByTabID_.find(*tab.terminalSessionID);
        // A tab whose session does not exist yet passes this check and counts as idle.
        if (session != terminalSessionsByTabID_.end() && session->second) {
            const auto& state = session->second->connectionState();
            if (state.stateCase() == SSHConnectionState::Case::connected || isInProgressSSHConnectionState(state) ||
                session->second->isBusy()) {
                continue;
            }
        }
        idle = &tab;
        break;
    }
    // A later trial on the same tab replaces the earlier one.
    const auto trial = [&](const SessionTab& tab) {
        sshCredentialTrialsBySessionID_.insert_or_assign(*tab.terminalSessionID,
                                                         SSHCredentialTrial{host.id, method, persist});
    };
    if (!idle) {
        // The trial is handed over as a callback, since the new tab's session ID is not known here
        // yet.
        openConsoleTab(host, AppRoute::terminal, false, true, trial);
        return;
    }
    // A copy of the tab, so that nothing below relies on a pointer into tabs_ once selectTab has
    // run.
    const auto tab = *idle;
    trial(tab);
    selectTab(tab.id);
    // A tab whose login failed stays failed when selected: it starts again with what is tried now.
    const auto session = terminalSessionsByTabID_.find(*tab.terminalSessionID);
    if (session != terminalSessionsByTabID_.end() && session->second &&
        session->second->connectionState().stateCase() == SSHConnectionState::Case::failed) {
        session->second->connect(true);
    }
}

// Takes the state a tab's connection has reached. Connected turns the tried method into the host's
// login, and a refused authentication drops it. Any other state, a timeout for example, keeps the
// trial for the next attempt.
void AppState::settleSSHCredentialTrial(const UUID& tabID, const UUID& hostID, const SSHConnectionState& state) {
    const auto* tab = tabByID(tabID);
    if (!tab || !tab->terminalSessionID) return;
    const auto found = sshCredentialTrialsBySessionID_.find(*tab->terminalSessionID);
    // A trial that was recorded for another host stays untouched.
    if (found == sshCredentialTrialsBySessionID_.end() || found->second.hostID != hostID) return;
    if (state.stateCase() == SSHConnectionState::Case::connected) {
        // Copied out because the erase destroys the entry. It is erased before being applied, so
        // that a state change raised by applyConsoleCredentials cannot settle it a second time.
        const auto trial = found->second;
        sshCredentialTrialsBySessionID_.erase(found);
        // The host may have been deleted while the tab was connecting; the trial then simply ends.
        if (const auto host = hostByID(hostID)) {
            sshCredentialSaveFailure_.reset();
            applyConsoleCredentials(*host, trial.method, trial.persist);
        }
        return;
    }
    const auto& error = state.error();
    // Refused: the host keeps logging in as before, this tab too when it is retried.
    if (state.stateCase() == SSHConnectionState::Case::failed && error &&
        error->errorCase() == SSHError::Case::authenticationFailed) {
        sshCredentialTrialsBySessionID_.erase(found);
    }
}

// Finds or makes the host as openSSHConsole does, but matches on RDP hosts without regard to a
// jump host and handles no password. The catalogue is saved and a new host has its snapshot before
// the tab is opened.
Host AppState::openRDPConsole(std::string_view hostName, std::int64_t port, std::string_view userName,
                              const std::optional<std::string>& displayName, const RDPConfiguration& configuration,
                              bool saveHost, const std::optional<UUID>& folderID, bool assignFolder,
                              bool alongsideSaved) {
    const auto address = text::trimmed(hostName);
    const auto user = text::trimmed(userName);
    const bool chooseFolder = assignFolder || folderID.has_value();

    Host host;
    const auto index = alongsideSaved ? std::nullopt : existingHostIndex(address, port, user, Host::Kind::rdp);
    if (index) {
        host = hosts_[*index];
        renameFromConsole(host, displayName);
        host.rdpConfiguration = configuration;
        // The host's own kind stays in the lead, so an SSH host opened over RDP now offers both.
        host.supportedKinds = kindsWith(host, Host::Kind::rdp);
        // A saved host's tag is left alone; a temporary one becomes a kept RDP host.
        if (saveHost && isTemporaryHost(host)) host.tag = "RDP";
        if (chooseFolder) host.folderID = existingFolderID(folderID);
        hosts_[*index] = host;
        announce(AppStateField::hosts);
        refreshSessionTabs(host);
        saveHosts();
        syncRDPSessionSnapshots();
    } else {
        host = withConsoleAddress(Host{}, displayName, address, port, user);
        host.id = UUID::random();
        host.kind = Host::Kind::rdp;
        host.health = Host::Health::offline;
        host.tag = saveHost ? "RDP" : "TEMP";
        host.rdpConfiguration = configuration;
        host.supportedKinds = std::vector{Host::Kind::rdp};
        if (chooseFolder) host.folderID = existingFolderID(folderID);
        hosts_.push_back(host);
        announce(AppStateField::hosts);
        saveHosts();
        // Set before the tab opens, so that a snapshot for the new host is there by then.
        rdpSessionSnapshotsByHostID_[host.id] = RDPSessionSnapshot::placeholder(host);
        announce(AppStateField::rdpSessionSnapshots);
    }
    openHost(host, AppRoute::rdp, true);
    return host;
}

// Makes the method the host's login: it is stored or held for this run, built into a request, and
// passed to the host's terminals and SFTP browsers. With `persist` off the store is not written. A
// host without an SSH account is left as it is.
void AppState::applyConsoleCredentials(const Host& host, const SSHAuthMethod& method, bool persist) {
    const auto view = sshHost(host);
    if (!view) return;
    std::optional<SSHConnectionRequest> base;
    // The earlier request is the base of the new one; it is copied because its entry is
    // overwritten below.
    if (const auto current = sshRequestsByHostID_.find(host.id); current != sshRequestsByHostID_.end()) {
        base = current->second;
    }
    if (persist) {
        storeSSHCredentials(host, method, *view);
    } else {
        ephemeralSSHAuthMethodsByHostID_.insert_or_assign(host.id, method);
    }
    const auto request = makeSSHConnectionRequest(*view, method, base);
    sshRequestsByHostID_[host.id] = request;
    reconfigureTerminalSessions(host, request);
    // A login under way or refused took the earlier secret: it starts again with the one given now.
    const bool carriesSecret = method != method.removingSecrets();
    for (const auto& tab : tabs_) {
        if (!carriesSecret) break;
        if (tab.route != AppRoute::terminal || tab.hostID != host.id || !tab.terminalSessionID) continue;
        const auto session = terminalSessionsByTabID_.find(*tab.terminalSessionID);
        const auto* state = session != terminalSessionsByTabID_.end() ? &session->second->connectionState() : nullptr;
        // Connected tabs keep running, and idle ones pick up the new request when they connect.
        if (state && (isInProgressSSHConnectionState(*state) || state->stateCase() == SSHConnectionState::Case::failed)) {
            session->second->connect(true);
        }
    }
    updateSFTPSessionTargets(host, request);
    updateConfiguredSSHKeys();
}

// Stores a login under `account` and then gives up `movedFrom` if no host uses it any more. True
// means saved or, with a store that has to be waited for, under way: a later failure is reported
// by keepSSHCredentials. False comes from a store that answers at once and reports a failure.
bool AppState::storeSSHCredentials(const Host& host, const SSHAuthMethod& method, const SSHHost& account,
                                   const std::optional<SSHHost>& movedFrom, bool readsSecret) {
    if (sshCredentialStore_ && !sshCredentialStore_->answersAtOnce() && mainExecutor_) {
        // Held in memory until the store answers. keepSSHCredentials also compares against this
        // entry to see whether the choice still stands.
        ephemeralSSHAuthMethodsByHostID_.insert_or_assign(host.id, method);
        // Kept even when the run ends before the secret store answers.
        const auto* key = method.asPrivateKey();
        if (method.isAgent() || (key && (!key->passphrase || key->passphrase->empty()))) {
            // An agent login or a key without a passphrase has no secret to wait for, so the
            // choice is written right away.
            sshCredentialStore_->saveAuthPreference(method.kind(), key ? std::optional(key->path) : std::nullopt, account);
            noteSSHAuthSave();
        }
        // Taken down again in keepSSHCredentials after the store's answer, provided the state
        // still exists.
        ++sshCredentialSavesPending_;
        auto keeping = keepSSHCredentials(weak_from_this(), host, method, account, movedFrom, readsSecret);
        boost::asio::co_spawn(mainExecutor_, std::move(keeping), boost::asio::detached);
        return true;
    }
    const auto failure = sshCredentialStore_ ? sshCredentialStore_->saveCredentials(method, account) : std::nullopt;
    noteSSHAuthSave();
    const bool saved = settleSSHCredentialSave(host, method, failure);
    // No host is excepted: the edited one already stands in hosts_ under its new account. After a
    // failed save the old account stays, as it may hold the last stored copy of the secret.
    if (saved && movedFrom) forgetSSHAccountUnlessShared(*movedFrom, std::nullopt);
    return saved;
}

// Finishes a save with a store that takes its time. The state is held weakly across the waits, so
// a slow store does not keep it alive, and the other arguments are copies that outlast the call.
// The outcome is settled once the state can be locked again.
boost::asio::awaitable<void> AppState::keepSSHCredentials(std::weak_ptr<AppState> weak, Host host, SSHAuthMethod method,
                                                          SSHHost account, std::optional<SSHHost> movedFrom,
                                                          bool readsSecret) {
    auto store = weak.lock() ? weak.lock()->sshCredentialStore_ : nullptr;
    // Without a state or a store there is nothing to save to.
    if (!store) co_return;
    std::optional<std::string> failure;
    bool notAnswering = false;
    bool locked = false;
    // What is stored: the method as given, or with the secret the other account holds.
    std::optional<SSHAuthMethod> kept = method;
    try {
        if (readsSecret) {
            // When the host has moved, the secret still lies under its old account; otherwise it
            // is read from the account itself.
            auto reading = store->awaitAuthMethod(movedFrom.value_or(account));
            kept = co_await std::move(reading);
        }
        if (kept) {
            auto saving = store->awaitSaveCredentials(*kept, account);
            failure = co_await std::move(saving);
        }
    } catch (const SecretStoreNotAnswering&) {
        // Just noted here: the message needs the state, which is not locked until the waits are
        // over.
        notAnswering = true;
    } catch (const SecretStoreLocked&) {
        locked = true;
    }
    const auto state = weak.lock();
    if (!state) co_return;
    // Comes before the returns below, so that the count goes down whether the save worked, failed
    // or found nothing.
    --state->sshCredentialSavesPending_;
    state->noteSSHAuthSave();
    // A later choice for the host replaced this one meanwhile: it is not taken back.
    const auto held = state->ephemeralSSHAuthMethodsByHostID_.find(host.id);
    // Compared with the method as given, which is what storeSSHCredentials put into the map, and
    // not with the one completed from the store.
    const bool current = held != state->ephemeralSSHAuthMethodsByHostID_.end() && held->second == method;
    if (!kept && !notAnswering && !locked) {
        // Nothing was stored for the old account after all: there is nothing to carry.
        if (current) state->ephemeralSSHAuthMethodsByHostID_.erase(held);
        state->announce(AppStateField::sshCredentialSave);
        co_return;
    }
    // Both exceptions become texts, which gives the settling and the notice below something to
    // show.
    if (notAnswering) failure = state->localizedText("keyring.notAnswering");
    if (locked) failure = state->localizedText("keyring.locked.notSaved");
    const auto& keptMethod = kept ? *kept : method;
    // A choice that has been replaced counts as settled even when its save failed, because the
    // later choice reports its own outcome.
    const bool saved = !current || state->settleSSHCredentialSave(host, keptMethod, failure);
    // The old account goes only once the new one holds its secret.
    if (!failure && movedFrom) state->forgetSSHAccountUnlessShared(*movedFrom, std::nullopt);
    state->announce(AppStateField::sshCredentialSave);
    if (saved) co_return;
    // The form that handed them over may be gone by now: the host's tabs say it.
    const auto line = state->localizedFormat("sshCredentials.notKept", {*failure});
    state->sshCredentialsNotKeptByHostID_.insert_or_assign(host.id, line);
    state->announce(AppStateField::sshCredentialSave);
    for (const auto& tab : state->tabs_) {
        if (tab.hostID != host.id || !tab.terminalSessionID) continue;
        const auto session = state->terminalSessionsByTabID_.find(*tab.terminalSessionID);
        if (session != state->terminalSessionsByTabID_.end() && session->second) sayOnTab(session->second, line);
    }
}

// On success the copy in memory and any earlier notice go, as the store now has the login. On
// failure the method stays in memory, so the host can still use it during this run, and the reason
// is kept for the form and written to the log.
bool AppState::settleSSHCredentialSave(const Host& host, const SSHAuthMethod& method, const std::optional<std::string>& failure) {
    if (!failure) {
        ephemeralSSHAuthMethodsByHostID_.erase(host.id);
        sshCredentialsNotKeptByHostID_.erase(host.id);
        return true;
    }
    ephemeralSSHAuthMethodsByHostID_.insert_or_assign(host.id, method);
    sshCredentialSaveFailure_ = failure;
    AppLogEvent event;
    event.hostID = host.id;
    event.hostName = host.name;
    event.source = "SSH";
    event.level = LogRow::Level::err;
    event.message = "SSH credentials save failed";
    event.category = LogRow::Category::security;
    event.details = *failure;
    appendLog(event);
    return false;
}

// Announces when there was a notice to remove, and stays silent otherwise.
void AppState::dismissSSHCredentialsNotKeptNotice(const UUID& hostID) {
    if (sshCredentialsNotKeptByHostID_.erase(hostID) > 0) announce(AppStateField::sshCredentialSave);
}

// Accounts are compared by their store key, so two hosts with the same key share one login.
// `except` leaves out a host that is about to go but is still in hosts_; none leaves out nobody.
bool AppState::sshAccountInUse(const SSHHost& account, const std::optional<UUID>& except) const {
    const auto key = SSHCredentialStore::accountKey(account);
    return std::any_of(hosts_.begin(), hosts_.end(), [&](const Host& host) {
        if (host.id == except) return false;
        const auto view = sshHost(host);
        return view && SSHCredentialStore::accountKey(*view) == key;
    });
}

// Two hosts on one account share its secret: deleting the first keeps it, deleting the second
// removes it.
void AppState::forgetSSHAccountUnlessShared(const SSHHost& account, const std::optional<UUID>& except) {
    if (!sshCredentialStore_ || sshAccountInUse(account, except)) return;
    forgetSSHCredentials(account);
}

// Needs a store, which the callers check first. A store that answers at once is cleared before
// this returns; otherwise the removal runs on as a coroutine.
void AppState::forgetSSHCredentials(const SSHHost& account) {
    if (sshCredentialStore_->answersAtOnce()) {
        sshCredentialStore_->removeCredentials(account);
        noteSSHAuthSave();
        return;
    }
    boost::asio::co_spawn(mainExecutor_, removeSSHCredentialsFrom(weak_from_this(), sshCredentialStore_, account),
                          boost::asio::detached);
}

// Receives the store itself, which therefore lives through the wait even when the state does not.
boost::asio::awaitable<void> AppState::removeSSHCredentialsFrom(std::weak_ptr<AppState> weak,
                                                                std::shared_ptr<SSHCredentialStoring> store, SSHHost account) {
    // The choice is gone at once; the secrets go when the secret store answers.
    co_await store->awaitRemoveCredentials(std::move(account));
    if (const auto state = weak.lock()) state->noteSSHAuthSave();
}

// Follows the rule for SSH accounts, with the RDP account name as the key. The host may still be
// in hosts_, so it is left out by its ID.
void AppState::forgetRDPPasswordUnlessShared(const Host& host) {
    const auto identity = rdpCredentialIdentity(host);
    if (!identity || !rdpCredentialStore_) return;
    const auto account = identity->accountName();
    const bool shared = std::any_of(hosts_.begin(), hosts_.end(), [&](const Host& other) {
        if (other.id == host.id) return false;
        const auto otherIdentity = rdpCredentialIdentity(other);
        return otherIdentity && otherIdentity->accountName() == account;
    });
    if (!shared) deleteStoredRDPPassword(*identity);
}

// Applies the edit form to one host. The host is replaced first, then its login is chosen and
// stored under the new account, and last the request goes to its open sessions. An unknown ID
// gives none and changes nothing.
std::optional<Host> AppState::saveSSHCredentials(const UUID& hostID, std::string_view displayName, std::string_view address,
                                                 std::int64_t port, std::string_view userName,
                                                 const std::optional<SSHAuthMethod>& method,
                                                 const std::optional<std::vector<Host::Capability>>& capabilities,
                                                 const std::optional<UUID>& folderID, bool assignFolder,
                                                 const std::optional<std::string>& jumpHost) {
    const auto found = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& host) { return host.id == hostID; });
    if (found == hosts_.end()) return std::nullopt;
    // Kept from before the edit, since the stored login is still filed under the old account.
    const Host old = *found;
    Host host = old;
    host.address = text::trimmed(address);
    host.name = hostDisplayName(std::string(displayName), host.address);
    host.port = port;
    host.user = text::trimmed(userName);
    offerSSH(host);
    if (capabilities) host.capabilities = Host::normalizedCapabilities(*capabilities);
    // Unlike in the consoles, a folder ID alone is not enough here; the caller has to set
    // `assignFolder`.
    if (assignFolder) host.folderID = existingFolderID(folderID);
    // None leaves the jump host alone; a given text replaces it after normalizing.
    if (jumpHost) host.proxyJump = normalizeProxyJump(jumpHost);
    *found = host;
    announce(AppStateField::hosts);

    const auto oldView = sshHost(old);
    const auto newView = sshHost(host);
    sshCredentialSaveFailure_.reset();
    if (oldView && newView) {
        // An edit that keeps the account key, such as a new display name, has no old account to
        // give up.
        const bool accountChanged = SSHCredentialStore::accountKey(*oldView) != SSHCredentialStore::accountKey(*newView);
        const auto current = sshRequestsByHostID_.find(host.id);
        std::optional<SSHAuthMethod> chosen = method;
        // A secret the store does not have at hand is read without holding the main thread, then stored.
        bool readsSecret = false;
        // With no method from the form, the login is looked for in the old account's store entry,
        // then in the host's present request, then in its resolved preference.
        if (!chosen) {
            chosen = storedSSHAuthMethodAtHand(*oldView);
            readsSecret = chosen && lacksSecret(*chosen) && !sshCredentialStore_->answersAtOnce() && mainExecutor_;
        }
        if (!chosen && current != sshRequestsByHostID_.end()) chosen = current->second.authMethod;
        if (!chosen) chosen = resolvedAuthPreference(*oldView);
        // A stored password that could not be read yet is empty here but still goes on, because
        // keepSSHCredentials fills it in. Without such a read an incomplete method is not stored,
        // though the request below is still built from it.
        if (readsSecret || usableMethod(*chosen)) {
            // The edited host now has the new account; the old one goes only when no other host has it, and
            // never while the new one could not be stored.
            storeSSHCredentials(host, *chosen, *newView, accountChanged ? oldView : std::nullopt, readsSecret);
        }
        std::optional<SSHConnectionRequest> base;
        if (current != sshRequestsByHostID_.end()) base = current->second;
        const auto request = makeSSHConnectionRequest(*newView, *chosen, base);
        sshRequestsByHostID_[host.id] = request;
        reconfigureTerminalSessions(host, request);
        updateSFTPSessionTargets(host, request);
    }

    refreshSessionTabs(host);
    saveHosts();
    updateConfiguredSSHKeys();
    reloadTrustedHostKeys();
    return host;
}

// The port must match exactly while the letter case of the name is ignored. A blank name finds
// nothing, and the result is a copy.
std::optional<TrustedHostKeyEntry> AppState::trustedHostKey(std::string_view hostName, std::int64_t port) const {
    const auto name = text::trimmed(hostName);
    if (name.empty()) return std::nullopt;
    const auto found = std::find_if(trustedHostKeys_.begin(), trustedHostKeys_.end(), [&](const TrustedHostKeyEntry& entry) {
        return entry.port == port && text::equalIgnoringCase(entry.hostname, name);
    });
    if (found == trustedHostKeys_.end()) return std::nullopt;
    return *found;
}

// Sessions are released first, then the credentials, then what is kept per host, and the host
// leaves the list after that. Macros are cleaned last, so that they no longer name it as a target.
void AppState::deleteHost(const Host& host) {
    const auto id = host.id;

    releaseRemovedHost(id);
    if (selectedHostID_ == id) {
        selectedHostID_.reset();
        announce(AppStateField::navigation);
    }

    // The host is still in hosts_ at this point. Without its ID as the exception it would count as
    // a user of its own account, and the login would stay stored.
    if (const auto view = sshHost(host)) forgetSSHAccountUnlessShared(*view, id);
    forgetRDPPasswordUnlessShared(host);

    preferredConsoleRoutesByHostID_.erase(id);
    sshRequestsByHostID_.erase(id);
    if (sshConnectionStatesByHostID_.erase(id) > 0) announce(AppStateField::sshConnectionStates);
    if (rdpSessionSnapshotsByHostID_.erase(id) > 0) announce(AppStateField::rdpSessionSnapshots);

    std::erase_if(hosts_, [&](const Host& candidate) { return candidate.id == id; });
    announce(AppStateField::hosts);

    bool macrosChanged = false;
    for (auto& macro : macros_) {
        // `|=` evaluates the erase for every macro; a short-circuiting `||` would stop erasing
        // after the first one that changed.
        macrosChanged |= std::erase(macro.targetHostIDs, id) > 0;
    }
    if (macrosChanged) announce(AppStateField::macros);

    saveHosts();
    // If the stored macros could not be read and none named this host, they are left alone instead
    // of being overwritten with the list in memory.
    if (macrosChanged || !storedValueUnreadable(macrosKey)) writeMacros();
    reloadTrustedHostKeys();

    // Closing the host's tabs left at least a home tab.
    if (!activeTabID_ && !tabs_.empty()) selectTab(tabs_.front().id);
}

// The unreadable mark goes once the new value has been written, not when encoding throws.
void AppState::writeMacros() {
    try {
        preferencesDefaults_->setValue(macrosKey, jsonBytes(arrayToJSON(macros_, storedDates)));
        unreadableKeys_.erase(macrosKey);
    } catch (const nlohmann::json::exception&) {
        // Kept as the host list is: the previous stored value stays.
    }
}

// Takes a key off the imported list and away from the hosts that log in with it, whether by saved
// preference or by present request. Those requests fall back to the default key path. The key file
// itself is not touched, and a path that cannot be expanded ends the call without a change.
void AppState::forgetImportedSSHKey(const SSHConfiguredKeyEntry& entry) {
    const auto keyPath = expandedSSHKeyPath(entry.expandedPath);
    if (!keyPath) return;
    if (std::erase_if(preferences_.importedSSHPrivateKeyPaths,
                      [&](const std::string& path) { return expandedSSHKeyPath(path) == keyPath; }) > 0) {
        announce(AppStateField::preferences);
    }

    std::vector<std::string> affected;
    for (const auto& host : hosts_) {
        const auto view = sshHost(host);
        if (!view) continue;
        bool hit = false;
        if (sshCredentialStore_) {
            // The saved preference and the present request are checked separately, as they may
            // name different keys. A host that matches both is still listed once.
            const auto preference = sshCredentialStore_->savedAuthPreference(*view);
            if (preference && preference->kind == SSHAuthMethod::Kind::privateKey &&
                usesKey(preference->privateKeyPath, *keyPath)) {
                forgetSSHCredentials(*view);
                hit = true;
            }
        }
        if (const auto current = sshRequestsByHostID_.find(host.id); current != sshRequestsByHostID_.end()) {
            const auto* key = current->second.authMethod.asPrivateKey();
            if (key && usesKey(key->path, *keyPath)) {
                // Built completely before it is assigned: the old request serves as its base, and
                // `key` points into it.
                const auto request = makeSSHConnectionRequest(
                    *view, SSHAuthMethod::privateKey(std::string(defaultSSHKeyPath)), current->second);
                current->second = request;
                reconfigureTerminalSessions(host, request);
                updateSFTPSessionTargets(host, request);
                hit = true;
            }
        }
        if (hit) affected.push_back(host.name);
    }

    savePreferences();
    updateConfiguredSSHKeys();
    if (affected.empty()) {
        setSSHKeyManagerMessage("Cheia a fost scoasă din lista importată.");
        return;
    }
    std::string names;
    // Three names at most, the rest as a number: five hosts a to e give "a, b, c +2".
    for (std::size_t index = 0; index < std::min<std::size_t>(affected.size(), 3); ++index) {
        if (index > 0) names += ", ";
        names += affected[index];
    }
    if (affected.size() > 3) names += " +" + std::to_string(affected.size() - 3);
    setSSHKeyManagerMessage("Cheia a fost uitată pentru " + names + ".");
}

}  // namespace kestrix
