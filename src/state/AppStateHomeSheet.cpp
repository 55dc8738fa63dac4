/*
 * Serves the host form: it looks up the saved SSH login of a host, probes an RDP server, and
 * applies an edit to an RDP host. The edit puts the changed host into the catalogue first, then
 * settles its password, refreshes tabs and saves, and connects last, so that the connection starts
 * from the new values.
 */
#include <algorithm>

#include "platform/SecretStore.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "state/AppState.hpp"

namespace kestrix {

// None can mean that there is no store, that the host has no SSH account, or that nothing was
// saved for it.
std::optional<SSHSavedAuthPreference> AppState::savedSSHAuthPreference(const Host& host) const {
    if (!sshCredentialStore_) return std::nullopt;
    const auto account = sshHost(host);
    if (!account) return std::nullopt;
    return sshCredentialStore_->savedAuthPreference(*account);
}

boost::asio::awaitable<RDPConnectionTestResult> AppState::testRDPConnection(std::string hostName, std::int64_t port,
                                                                            std::string userName,
                                                                            RDPSecurityMode securityMode) {
    // A blank address or user skips the port check and goes on to the transport, whose answer is
    // then returned.
    const bool blank = text::trimmed(hostName).empty() || text::trimmed(userName).empty();
    // A port the probe cannot address would otherwise wrap to another one.
    if (!blank && (port < 1 || port > 65535)) {
        co_return RDPConnectionTestResult{false, "Portul RDP trebuie să fie între 1 și 65535.", std::nullopt};
    }
    // The transport may outlive the state's wait, so the test holds it.
    const auto transport = rdpTransport_;
    if (!transport) co_return RDPConnectionTestResult{false, "Testul RDP nu este disponibil.", std::nullopt};
    co_return co_await transport->testConnection(std::move(hostName), port, std::move(userName), securityMode);
}

// Returns the host as edited, or none for an unknown ID, in which case nothing is changed or
// opened.
std::optional<Host> AppState::saveRDPHostEdit(const UUID& hostID, std::string_view displayName, std::string_view address,
                                              std::int64_t port, std::string_view userName,
                                              const RDPConfiguration& configuration,
                                              const std::optional<UUID>& folderID, const std::string& password,
                                              bool saveHost) {
    const auto found = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& host) { return host.id == hostID; });
    if (found == hosts_.end()) return std::nullopt;
    // Kept from before the edit: the old account is needed below to tell whether the credentials
    // have to move.
    const Host old = *found;
    Host host = old;
    host.address = text::trimmed(address);
    const auto name = text::trimmed(displayName);
    host.name = name.empty() ? host.address : name;
    host.port = port;
    host.user = text::trimmed(userName);
    // RDP joins the kinds the host had, while the old kind is passed on as its main one, so an SSH
    // host stays an SSH host that also offers RDP.
    auto kinds = old.effectiveKinds();
    kinds.push_back(Host::Kind::rdp);
    host.supportedKinds = Host::normalizedKinds(kinds, old.kind);
    host.rdpConfiguration = configuration;
    host.folderID = existingFolderID(folderID);
    *found = host;
    announce(AppStateField::hosts);

    const auto oldIdentity = rdpCredentialIdentity(old);
    const auto newIdentity = rdpCredentialIdentity(host);
    // Both sides are optional, so gaining or losing an account counts as a change too.
    const bool identityChanged = oldIdentity != newIdentity;
    if (!text::trimmed(password).empty()) {
        // Moving a password takes an old and a new account that differ, a store, and the wish to
        // save. Any other typed password goes through saveRDPPassword.
        if (saveHost && oldIdentity && newIdentity && identityChanged && rdpCredentialStore_) {
            // The old account's password goes once the new one is stored.
            rdpSessionPasswordsByHostID_[host.id] = text::trimmed(password);
            storeRDPPassword(text::trimmed(password), *newIdentity, host.id, oldIdentity);
        } else {
            saveRDPPassword(password, host, saveHost);
            if (saveHost && oldIdentity && identityChanged && rdpCredentialStore_) deleteStoredRDPPassword(*oldIdentity);
        }
    } else if (identityChanged) {
        // No new password was typed, and the one in memory belongs to the old account: it must not
        // be used for the new one.
        rdpSessionPasswordsByHostID_.erase(host.id);
    }

    refreshSessionTabs(host);
    saveHosts();
    syncRDPSessionSnapshots();
    openHost(host, AppRoute::rdp, true);
    // A typed or remembered password connects at once. An empty field is passed as none, which is
    // different from an empty password.
    if (!password.empty() || rdpSessionPassword(host)) {
        connectRDP(host, password.empty() ? std::nullopt : std::optional<std::string>(password), saveHost);
    } else {
        // A saved password that is not in memory is read without holding the window.
        beginRDPConnectionIfNeeded(host);
    }
    return host;
}

}  // namespace kestrix
