#include "recording/RecordingLibrary.hpp"

#include <algorithm>

namespace kestrix {

namespace {

constexpr std::string_view kLogSource = "Recordings";

std::string describe(const std::exception& error) {
    if (const auto* store = dynamic_cast<const RecordingStoreError*>(&error)) return store->description();
    return error.what();
}

// Nothing but the capture's own start and end and the session's notices (a tab closed while recording was
// switched on records only its closing line).
bool recordedNothing(const RecordingPayload& payload) {
    return std::all_of(payload.events.begin(), payload.events.end(), [](const RecordingEvent& event) {
        switch (event.type) {
            case RecordingEventType::sessionStarted:
            case RecordingEventType::sessionEnded: return true;
            case RecordingEventType::line:
                return event.lineKind == RecordingEventLineKind::warning || event.lineKind == RecordingEventLineKind::dim;
            default: return false;
        }
    });
}

}  // namespace

RecordingLibrary::RecordingLibrary(SessionRecordingStore store, LogSink log) : store_(std::move(store)), log_(std::move(log)) {}

const ActiveRecordingCapture* RecordingLibrary::capture(const RecordingSourceKey& key) const {
    const auto found = captures_.find(key);
    return found == captures_.end() ? nullptr : found->second.get();
}

void RecordingLibrary::log(LogRow::Level level, std::string message, std::optional<std::string> details,
                           const Recording* recording) const {
    if (!log_) return;
    AppLogEvent event;
    event.source = std::string(kLogSource);
    event.level = level;
    event.category = LogRow::Category::app;
    event.message = std::move(message);
    event.details = std::move(details);
    if (recording) {
        event.hostID = recording->hostID;
        event.hostName = recording->hostName;
    }
    log_(event);
}

void RecordingLibrary::load(Date now) {
    auto loaded = store_.loadIndex();
    recordings_ = std::move(loaded.recordings);
    unsaved_.clear();
    saveFailures_.clear();
    if (!loaded.problems.empty()) {
        std::string details;
        for (const auto& problem : loaded.problems) {
            if (!details.empty()) details += '\n';
            details += problem;
        }
        log(LogRow::Level::warn, "Recording index entries skipped", details);
    }
    applyRecordingRetention(now);
    fileProblems_.clear();
    for (const auto& recording : recordings_) {
        if (auto problem = store_.checkPayloadFile(recording)) fileProblems_[recording.id] = *problem;
    }
}

std::optional<RecordingFileProblem> RecordingLibrary::fileProblem(const UUID& id) const {
    const auto found = fileProblems_.find(id);
    if (found == fileProblems_.end()) return std::nullopt;
    return found->second;
}

void RecordingLibrary::upsertRecording(const Recording& recording) {
    const auto found = std::find_if(recordings_.begin(), recordings_.end(),
                                    [&](const Recording& existing) { return existing.id == recording.id; });
    if (found != recordings_.end()) {
        *found = recording;
    } else {
        recordings_.insert(recordings_.begin(), recording);
    }
    sortRecordingsNewestFirst(recordings_);
}

void RecordingLibrary::handleRecordingEvent(const TerminalSessionRecordingEvent& event, const RecordingSourceKey& key,
                                            const ActiveRecordingCapture::Source& source, bool isRecordingOn,
                                            const Preferences& preferences) {
    auto found = captures_.find(key);
    if (found == captures_.end()) {
        if (!isRecordingOn || !startsRecordingCapture(event)) return;
        auto capture = std::make_unique<ActiveRecordingCapture>(key.type, source, event.timestamp, preferences.includeOutput,
                                                                preferences.maskSensitiveInput);
        found = captures_.emplace(key, std::move(capture)).first;
    }
    found->second->record(event);
    upsertRecording(found->second->recording());
    if (const auto* closed = std::get_if<TerminalSessionRecordingEvent::SessionClosed>(&event.kind)) {
        std::optional<RecordingStatus> status;
        if (closed->finalStatus) status = recordingStatus(*closed->finalStatus);
        saveRecordingCapture(key, status, event.timestamp);
    }
}

void RecordingLibrary::saveRecordingCapture(const RecordingSourceKey& key, std::optional<RecordingStatus> status, Date end) {
    const auto found = captures_.find(key);
    if (found == captures_.end()) return;
    const auto capture = std::move(found->second);
    captures_.erase(found);
    capture->finish(status, end);
    const Recording& recording = capture->recording();
    if (recordedNothing(capture->payload())) {
        std::erase_if(recordings_, [&](const Recording& existing) { return existing.id == recording.id; });
        return;
    }
    upsertRecording(recording);
    unsaved_[recording.id] = capture->payload();
    try {
        saveRecordingsIndex();
    } catch (const std::exception& error) {
        log(LogRow::Level::err, "Recording save failed", describe(error), &recording);
        return;
    }
    applyRecordingRetention(Date::now());
}

void RecordingLibrary::cancelActiveCaptures(Date end) {
    std::vector<RecordingSourceKey> keys;
    for (const auto& [key, capture] : captures_) keys.push_back(key);
    for (const auto& key : keys) saveRecordingCapture(key, RecordingStatus::cancelled, end);
}

void RecordingLibrary::noteSaveFailure(const UUID& id, const std::exception& error) {
    RecordingSaveFailure failure;
    failure.description = describe(error);
    if (const auto* store = dynamic_cast<const RecordingStoreError*>(&error)) {
        failure.code = store->code();
        failure.systemError = store->systemError();
    }
    saveFailures_[id] = std::move(failure);
}

std::optional<RecordingSaveFailure> RecordingLibrary::saveFailure(const UUID& id) const {
    const auto found = saveFailures_.find(id);
    if (found == saveFailures_.end()) return std::nullopt;
    return found->second;
}

std::vector<Recording> RecordingLibrary::listedRecordings() const {
    auto listed = recordings_;
    for (auto& recording : listed) {
        if (saveFailures_.contains(recording.id)) recording.status = RecordingStatus::failed;
    }
    return listed;
}

std::optional<RecordingStoreError> RecordingLibrary::writeUnsavedPayloads() {
    std::optional<RecordingStoreError> failure;
    for (auto it = unsaved_.begin(); it != unsaved_.end();) {
        const auto entry = std::find_if(recordings_.begin(), recordings_.end(),
                                        [&](const Recording& recording) { return recording.id == it->first; });
        if (entry == recordings_.end()) {
            it = unsaved_.erase(it);
            continue;
        }
        if (it->second) {
            try {
                const auto saved = store_.savePayload(*it->second);
                entry->payloadPath = saved.file.string();
                entry->sizeBytes = saved.sizeBytes;
                it->second.reset();
            } catch (const std::exception& error) {
                noteSaveFailure(it->first, error);
                if (!failure) {
                    const auto* store = dynamic_cast<const RecordingStoreError*>(&error);
                    failure = store ? *store : RecordingStoreError(RecordingStoreError::Code::writeFailed, error.what());
                }
            }
        }
        ++it;
    }
    return failure;
}

void RecordingLibrary::saveRecordingsIndex() {
    const auto payloadFailure = writeUnsavedPayloads();
    try {
        store_.saveIndex(recordings_);
    } catch (const std::exception& error) {
        // Not listed in the index, so not stored, even with its payload written.
        for (const auto& [id, payload] : unsaved_) {
            if (!payload) noteSaveFailure(id, error);
        }
        throw;
    }
    std::erase_if(unsaved_, [](const auto& entry) { return !entry.second.has_value(); });
    std::erase_if(saveFailures_, [&](const auto& entry) { return !unsaved_.contains(entry.first); });
    if (payloadFailure) throw *payloadFailure;
}

void RecordingLibrary::applyRecordingRetention(Date now) {
    try {
        auto kept = store_.removeRecordings(recordings_, now.addingSeconds(-retentionSeconds));
        if (kept.size() == recordings_.size()) return;
        const auto removed = recordings_.size() - kept.size();
        recordings_ = std::move(kept);
        saveRecordingsIndex();
        log(LogRow::Level::ok, "Recording retention applied",
            "Deleted " + std::to_string(removed) + " recordings older than 90 days");
    } catch (const std::exception& error) {
        log(LogRow::Level::err, "Recording retention failed", describe(error));
    }
}

void RecordingLibrary::deleteRecording(const Recording& recording) {
    const auto found = std::find_if(recordings_.begin(), recordings_.end(),
                                    [&](const Recording& existing) { return existing.id == recording.id; });
    if (found == recordings_.end()) return;
    const Recording entry = *found;
    const auto pending = unsaved_.find(entry.id);
    const bool payloadOnlyInMemory = pending != unsaved_.end() && pending->second.has_value();
    if (entry.payloadPath.empty() && !payloadOnlyInMemory) return;
    if (!payloadOnlyInMemory) {
        try {
            store_.deletePayload(entry);
        } catch (const std::exception& error) {
            log(LogRow::Level::err, "Recording delete failed", describe(error), &entry);
            return;
        }
    }
    recordings_.erase(std::find_if(recordings_.begin(), recordings_.end(),
                                   [&](const Recording& existing) { return existing.id == entry.id; }));
    fileProblems_.erase(entry.id);
    unsaved_.erase(entry.id);
    saveFailures_.erase(entry.id);
    try {
        saveRecordingsIndex();
    } catch (const std::exception& error) {
        log(LogRow::Level::err, "Recording delete failed", describe(error), &entry);
    }
    log(LogRow::Level::warn, "Recording deleted", entry.title, &entry);
}

std::optional<RecordingPayload> RecordingLibrary::loadPayload(const Recording& recording) {
    const auto pending = unsaved_.find(recording.id);
    if (pending != unsaved_.end() && pending->second) return pending->second;
    try {
        auto payload = store_.loadPayload(recording);
        fileProblems_.erase(recording.id);
        return payload;
    } catch (const std::exception& error) {
        auto problem = store_.checkPayloadFile(recording);
        const auto* storeError = dynamic_cast<const RecordingStoreError*>(&error);
        if (!problem) {
            const bool undecodable = storeError != nullptr && storeError->code() == RecordingStoreError::Code::decodeFailed;
            problem = RecordingFileProblem{undecodable ? RecordingFileProblem::Kind::damaged : RecordingFileProblem::Kind::unreadable,
                                           std::nullopt};
        }
        fileProblems_[recording.id] = *problem;
        log(LogRow::Level::err, "Replay load failed", describe(error), &recording);
        return std::nullopt;
    }
}

}  // namespace kestrix
