#include <boost/asio/post.hpp>

#include "session/SFTPSessionViewModel.hpp"
#include "sftp/SFTPClient.hpp"
#include "state/AppState.hpp"

namespace kestrix {

std::shared_ptr<SFTPSessionViewModel> AppState::openSFTPSession(const Host& host, std::optional<UUID> sessionID) {
    if (!host.offersSSH()) return nullptr;
    const auto request = sshConnectionRequest(host);
    if (!request) return nullptr;
    const auto key = sessionID.value_or(host.id);
    if (const auto existing = sftpSessionsBySessionID_.find(key); existing != sftpSessionsBySessionID_.end()) {
        existing->second->updateTarget(host, *request);
        return existing->second;
    }
    if (!network_ || !hostKeyStore_ || !mainExecutor_) return nullptr;

    SFTPSessionViewModel::Configuration configuration;
    configuration.host = host;
    configuration.request = *request;
    // The state's own trust store: a key trusted or forgotten anywhere counts at this session's next connect.
    configuration.client = std::make_shared<SFTPClient>(mainExecutor_, hostKeyStore_, *network_);
    configuration.connectionRequestResolver = sshConnectionRequestResolver(host.id);
    configuration.onLogEvent = [weak = weak_from_this(), key](const AppLogEvent& event) {
        const auto state = weak.lock();
        if (!state) return;
        auto entry = event;
        entry.sessionID = key;
        state->appendLog(entry);
    };
    configuration.localizedText = [weak = weak_from_this()](std::string_view text) {
        const auto state = weak.lock();
        return state ? state->localizedText(text) : std::string(text);
    };
    configuration.backgroundExecutor = backgroundExecutor_;
    if (const auto picker = filePicker_) {
        configuration.chooseUploadItems = [picker] {
            FilePickerRequest request;
            request.includesFolders = true;
            return picker->chooseFiles(request);
        };
        configuration.chooseDownloadFile = [picker](const std::string& suggestedName) {
            FilePickerRequest request;
            request.selectedName = suggestedName;
            return picker->chooseSaveFile(request);
        };
        configuration.chooseDownloadFolder = [picker] { return picker->chooseFolder({}); };
    }
    auto session = SFTPSessionViewModel::create(mainExecutor_, std::move(configuration));
    sftpSessionsBySessionID_.emplace(key, session);
    return session;
}

void AppState::releaseSFTPSession(const UUID& key) {
    const auto found = sftpSessionsBySessionID_.find(key);
    if (found == sftpSessionsBySessionID_.end()) return;
    auto browser = std::move(found->second);
    sftpSessionsBySessionID_.erase(found);
    // The browser's own disconnect task holds it until the connection is closed.
    if (browser && mainExecutor_) boost::asio::post(mainExecutor_, [browser] { browser->disconnect(); });
}

}  // namespace kestrix
