/*
 * Turns failed writes of the preferences store, the SSH credential store and the recording library
 * into text, notification items and log rows, and retries them. Store failures are gathered afresh
 * by storeSaveFailures, which the quit lines and the change report both read. The last reported
 * set stays in toldSaveFailures_, so storeSaveFailuresChanged can tell a new failure from a known
 * or resolved one.
 */
#include <exception>
#include <string>
#include <vector>

#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"

namespace kestrix {

std::vector<AppState::StoreSaveFailureNotice> AppState::storeSaveFailures() const {
    std::vector<StoreSaveFailureNotice> notices;
    const auto& unsaved = preferencesDefaults_->unsaved();
    // A failure with nothing left unsaved yields no notice, so both the error and a non-empty
    // unsaved set are needed.
    if (const auto failure = preferencesDefaults_->saveFailure(); failure && !unsaved.empty()) {
        notices.push_back({std::vector<StoredData>(unsaved.begin(), unsaved.end()), *failure});
    }
    if (sshAuthSaveFailure_) notices.push_back({{StoredData::sshAuthChoices}, *sshAuthSaveFailure_});
    return notices;
}

// An error without its own localized key falls back to the message of the error code itself, so
// the reason is never dropped.
std::string AppState::saveFailureReasonText(const StoreWriteFailure& failure) const {
    const auto key = saveFailureReasonKey(failure.error);
    return key.empty() ? failure.error.message() : localizedText(key);
}

std::string AppState::storeSaveFailureText(const StoreSaveFailureNotice& notice) const {
    std::string names;
    for (const auto data : notice.unsaved) {
        if (!names.empty()) names += ", ";
        names += localizedText(storedDataName(data));
    }
    return localizedFormat("notification.saveFailed",
                           {names, saveFailureReasonText(notice.failure), notice.failure.file.string()});
}

std::optional<std::string> AppState::hostListSaveFailureText() const {
    const auto failure = preferencesDefaults_->saveFailure();
    if (!failure || !preferencesDefaults_->unsaved().contains(StoredData::hosts)) return std::nullopt;
    return localizedFormat("host.saveFailed", {saveFailureReasonText(*failure), failure->file.string()});
}

// Names follow the order of the list passed in, and entries that are already saved are left out.
// With hosts and sshAuthChoices asked for and only hosts unsaved, the text names hosts alone; with
// neither unsaved there is no text.
std::optional<std::string> AppState::saveFailureText(std::initializer_list<StoredData> data) const {
    const auto failure = preferencesDefaults_->saveFailure();
    if (!failure) return std::nullopt;
    std::string names;
    for (const auto each : data) {
        if (preferencesDefaults_->unsaved().contains(each)) names += (names.empty() ? "" : ", ") + localizedText(storedDataName(each));
    }
    if (names.empty()) return std::nullopt;
    return localizedFormat("store.saveFailed", {names, saveFailureReasonText(*failure), failure->file.string()});
}

std::vector<std::string> AppState::unsavedChanges() const {
    std::vector<std::string> lines;
    for (const auto& notice : storeSaveFailures()) {
        std::string names;
        for (const auto data : notice.unsaved) names += (names.empty() ? "" : ", ") + localizedText(storedDataName(data));
        lines.push_back(names + ": " + saveFailureReasonText(notice.failure) + " (" + notice.failure.file.string() + ")");
    }
    for (const auto& recording : recordings_) {
        auto reason = recordingSaveFailureReason(recording.id);
        if (!reason) continue;
        // Drops one closing full stop, so recording lines end like the store lines above, which
        // have none.
        if (reason->ends_with('.')) reason->pop_back();
        lines.push_back(localizedFormat("quit.unsaved.recording", {recording.title}) + ": " + *reason);
    }
    return lines;
}

std::optional<AppNotificationItem> AppState::storeSaveFailureItem(const StoreSaveFailureNotice& notice) const {
    AppNotificationItem item;
    // The id joins file and error code: a retry that fails the same way keeps its id, another
    // error on that file gets a new one.
    item.id = "save-failed:" + notice.failure.file.string() + ":" + std::to_string(notice.failure.error.value());
    item.icon = "\u274C";
    item.message = storeSaveFailureText(notice);
    item.time = localizedText("notification.now");
    item.retriesSaves = true;
    return item;
}

void AppState::retryFailedSaves() {
    preferencesDefaults_->retrySave();
    if (sshCredentialStore_ && sshAuthSaveFailure_) {
        sshCredentialStore_->retrySave();
        // Reads the outcome of the retry back into sshAuthSaveFailure_; without it the old failure
        // would still be shown after a successful save.
        noteSSHAuthSave();
    }
    if (recordingLibrary_.hasUnsaved()) {
        try {
            recordingLibrary_.saveRecordingsIndex();
        } catch (const std::exception& error) {
            // The exception stops here, so the recordings are published and announced whether or
            // not the index was written.
            log(LogRow::Level::err, "Recording save failed", error.what());
        }
        publishRecordings();
        announce(AppStateField::notifications);
    }
}

// A missing credential store counts as no failure and clears an earlier one. An unchanged result
// returns early, which avoids a needless announcement.
void AppState::noteSSHAuthSave() {
    auto failure = sshCredentialStore_ ? sshCredentialStore_->saveFailure() : std::nullopt;
    if (failure == sshAuthSaveFailure_) return;
    sshAuthSaveFailure_ = std::move(failure);
    storeSaveFailuresChanged();
}

void AppState::storeSaveFailuresChanged() {
    auto current = storeSaveFailures();
    for (const auto& notice : current) {
        // New failures are matched by the whole notice, resolved ones below by file only. A file
        // whose error merely changes is therefore logged as failing again, but not as saved.
        if (std::find(toldSaveFailures_.begin(), toldSaveFailures_.end(), notice) != toldSaveFailures_.end()) continue;
        log(LogRow::Level::err, localizedText("log.saveFailed"),
            notice.failure.file.string() + ": " + saveFailureReasonText(notice.failure));
    }
    for (const auto& told : toldSaveFailures_) {
        const bool open = std::any_of(current.begin(), current.end(),
                                      [&](const auto& notice) { return notice.failure.file == told.failure.file; });
        if (!open) log(LogRow::Level::ok, localizedText("log.savedAfterFailure"), told.failure.file.string());
    }
    // Replaced last, because both loops above compare against the previous set.
    toldSaveFailures_ = std::move(current);
    announce(AppStateField::notifications);
}

}  // namespace kestrix
