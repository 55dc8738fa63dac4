#include "platform/Clipboard.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "state/AppState.hpp"
#include "state/SSHKeyManager.hpp"

namespace kestrix {

std::vector<SSHConfiguredKeyEntry> AppState::refreshConfiguredSSHKeys() {
    std::map<std::string, std::set<std::string>> hostNamesByPath;
    for (const auto& host : hosts_) {
        const auto view = sshHost(host);
        if (!view) continue;
        std::optional<std::string> keyPath;
        const auto preference = sshCredentialStore_ ? sshCredentialStore_->savedAuthPreference(*view) : std::nullopt;
        if (preference && preference->kind == SSHAuthMethod::Kind::privateKey) {
            // A saved key choice without a path names no key, whatever the current request holds.
            keyPath = preference->privateKeyPath;
        } else if (const auto request = sshRequestsByHostID_.find(host.id); request != sshRequestsByHostID_.end()) {
            if (const auto* key = request->second.authMethod.asPrivateKey()) keyPath = key->path;
        }
        if (!keyPath) continue;
        if (const auto expanded = expandedSSHKeyPath(*keyPath)) hostNamesByPath[*expanded].insert(host.name);
    }
    std::set<std::string> imported;
    for (const auto& path : preferences_.importedSSHPrivateKeyPaths) {
        if (const auto expanded = expandedSSHKeyPath(path)) imported.insert(*expanded);
    }
    std::set<std::string> listed = imported;
    for (const auto& [path, names] : hostNamesByPath) listed.insert(path);
    auto entries = makeConfiguredSSHKeyEntries(listed, hostNamesByPath, imported);
    for (auto& entry : entries) listOrders_.sortTexts(entry.usedByHostNames);
    listOrders_.sortConfiguredKeys(entries);
    return entries;
}

void AppState::updateConfiguredSSHKeys() {
    configuredSSHKeys_ = refreshConfiguredSSHKeys();
    announce(AppStateField::configuredSSHKeys);
}

void AppState::setSSHKeyManagerMessage(std::string message) {
    sshKeyManagerMessage_ = std::move(message);
    announce(AppStateField::sshKeyManagerMessage);
}

bool AppState::importSSHPrivateKey(std::string_view path) {
    const auto expanded = expandedSSHKeyPath(path);
    if (!expanded) {
        setSSHKeyManagerMessage("Selectează o cale validă pentru cheia SSH.");
        return false;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(*expanded, error)) {
        setSSHKeyManagerMessage("Cheia nu există pe disc: " + abbreviatedHomePath(*expanded));
        updateConfiguredSSHKeys();
        return false;
    }
    auto& imported = preferences_.importedSSHPrivateKeyPaths;
    if (std::find(imported.begin(), imported.end(), *expanded) == imported.end()) {
        imported.push_back(*expanded);
        listOrders_.sortTexts(imported);
        announce(AppStateField::preferences);
        savePreferences();
    }
    updateConfiguredSSHKeys();
    setSSHKeyManagerMessage("Cheie importată: " + abbreviatedHomePath(*expanded));
    return true;
}

void AppState::copySSHPublicKey(const SSHConfiguredKeyEntry& entry) {
    const auto line = sshPublicKeyLine(entry.expandedPath);
    if (line && clipboard_) {
        clipboard_->setText(*line);
        setSSHKeyManagerMessage("Public key copiată pentru " + entry.name + ".");
        return;
    }
    setSSHKeyManagerMessage("Nu am găsit o cheie publică pentru " + entry.displayPath + ".");
    updateConfiguredSSHKeys();
}

std::optional<std::string> AppState::chooseSSHKeyFile(std::string_view currentPath) {
    if (!filePicker_) return std::nullopt;
    const auto chosen = filePicker_->chooseFile(sshKeyFilePickerRequest(currentPath));
    if (!chosen) return std::nullopt;
    return abbreviatedHomePath(chosen->string());
}

}  // namespace kestrix
