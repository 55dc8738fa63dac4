#include <algorithm>
#include <filesystem>

#include "platform/FilePicker.hpp"
#include "platform/Paths.hpp"
#include "state/AppState.hpp"
#include "state/AppStateStorage.hpp"

namespace kestrix {

using namespace appstate;

FilePickerRequest sshConfigFilePickerRequest() {
    FilePickerRequest request;
    request.confirmTitle = "Importă";
    request.showsHiddenFiles = true;
    if (const auto home = paths::homeDirectory()) request.startFolder = *home / ".ssh";
    return request;
}

void AppState::setLastSSHConfigImportSummary(std::string format, std::vector<LocalizedArgument> arguments) {
    lastSSHConfigImportSummaryFormat_ = std::move(format);
    lastSSHConfigImportSummaryArguments_ = std::move(arguments);
    announce(AppStateField::sshConfigImportSummary);
}

std::string AppState::lastSSHConfigImportSummary() const {
    if (lastSSHConfigImportSummaryFormat_.empty()) return {};
    return localizedFormat(lastSSHConfigImportSummaryFormat_, lastSSHConfigImportSummaryArguments_);
}

std::optional<SSHConfigImporter::Summary> AppState::importSSHConfig(const std::filesystem::path& file) {
    auto imported = hosts_;
    SSHConfigImporter::Summary summary;
    try {
        if (!sshCredentialStore_) throw std::runtime_error("nu există un depozit de credențiale SSH");
        summary = SSHConfigImporter::mergeIntoCatalogue(file, imported, *sshCredentialStore_);
        noteSSHAuthSave();
    } catch (const std::exception& error) {
        noteSSHAuthSave();
        setLastSSHConfigImportSummary("Import SSH config eșuat: %@", {std::string(error.what())});
        return std::nullopt;
    }
    auto merged = hosts_;
    for (auto& host : imported) {
        if (isTemporaryHost(host)) continue;
        const auto existing = std::find_if(merged.begin(), merged.end(), [&](const Host& h) { return h.id == host.id; });
        if (existing != merged.end()) {
            *existing = std::move(host);
        } else {
            merged.push_back(std::move(host));
        }
    }
    hosts_ = std::move(merged);
    announce(AppStateField::hosts);
    // Open tabs take the names the import gave their hosts.
    const auto opened = hosts_;
    for (const auto& host : opened) {
        if (std::any_of(tabs_.begin(), tabs_.end(), [&](const SessionTab& tab) { return tab.hostID == host.id; })) {
            refreshSessionTabs(host);
        }
    }
    saveHosts();
    rebuildSSHConnectionRequests();
    refreshSSHConnectionRequests(true);
    updateConfiguredSSHKeys();
    reloadTrustedHostKeys();
    setLastSSHConfigImportSummary("Import SSH config: %d noi · %d actualizate · %d omise",
                                  {static_cast<std::int64_t>(summary.imported), static_cast<std::int64_t>(summary.updated),
                                   static_cast<std::int64_t>(summary.skipped)});
    return summary;
}

void AppState::chooseAndImportSSHConfig() {
    if (!filePicker_) return;
    auto request = sshConfigFilePickerRequest();
    request.confirmTitle = localizedText(request.confirmTitle);
    if (const auto file = filePicker_->chooseFile(request)) importSSHConfig(*file);
}

}  // namespace kestrix
