#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/LogRow.hpp"
#include "model/Recording.hpp"
#include "platform/Date.hpp"
#include "recording/ActiveRecordingCapture.hpp"
#include "recording/SessionRecordingStore.hpp"
#include "shell/TerminalSessionRecordingEvent.hpp"

namespace kestrix {

// Why a finished recording is not on disk: its last write failed.
struct RecordingSaveFailure {
    RecordingStoreError::Code code = RecordingStoreError::Code::writeFailed;
    // The system's error, when there was one (no_space_on_device for a full disk).
    std::error_code systemError;
    std::string description;
    friend bool operator==(const RecordingSaveFailure&, const RecordingSaveFailure&) = default;
};

// The recordings of the application: the list (newest first, running captures included), the captures in
// progress by source, and their storage. A recording whose payload or index could not be written stays in
// the list, marked unsaved, and is written again at the next save. Main thread only; failures become log
// events (source "Recordings", category app), never exceptions, except from saveRecordingsIndex.
class RecordingLibrary {
public:
    static constexpr double retentionSeconds = 7'776'000;  // 90 days

    struct Preferences {
        bool includeOutput = true;
        bool maskSensitiveInput = true;
    };
    using LogSink = std::function<void(const AppLogEvent&)>;

    RecordingLibrary(SessionRecordingStore store, LogSink log);

    const SessionRecordingStore& store() const { return store_; }
    // Takes a new folder choice; the list is not reloaded.
    void setStore(SessionRecordingStore store) { store_ = std::move(store); }

    const std::vector<Recording>& recordings() const { return recordings_; }
    // The list as it is shown: a recording whose write failed is listed as failed, whatever its session's
    // outcome, until a later save stores it with that outcome.
    std::vector<Recording> listedRecordings() const;
    bool isUnsaved(const UUID& id) const { return unsaved_.contains(id); }
    bool hasUnsaved() const { return !unsaved_.empty(); }
    // Why the recording is not stored, while it is not.
    std::optional<RecordingSaveFailure> saveFailure(const UUID& id) const;
    // Why the recording's stored file cannot be replayed, as found when the list was read or at the last
    // attempt to read it; nothing for a recording that reads.
    std::optional<RecordingFileProblem> fileProblem(const UUID& id) const;
    const ActiveRecordingCapture* capture(const RecordingSourceKey& key) const;
    std::size_t activeCaptureCount() const { return captures_.size(); }

    // Reads the index (reporting skipped entries in the log), then applies retention.
    void load(Date now);

    // Routes one session event: starts a capture when recording is on and the event may start one, records
    // it, refreshes the running entry, and stores the capture when the session closed.
    void handleRecordingEvent(const TerminalSessionRecordingEvent& event, const RecordingSourceKey& key,
                              const ActiveRecordingCapture::Source& source, bool isRecordingOn,
                              const Preferences& preferences);

    // Finishes the source's capture and stores it; nothing when the source has none. A capture that recorded
    // nothing of the session (only its own start and end and the session's notices) is dropped, not stored.
    void saveRecordingCapture(const RecordingSourceKey& key, std::optional<RecordingStatus> status, Date end);
    // Recording switched off, or the application closing: every capture stored as cancelled.
    void cancelActiveCaptures(Date end);

    // Retries unsaved payloads, then writes the index of every stored recording. Throws the write error.
    void saveRecordingsIndex();
    // Removes recordings that ended more than 90 days before `now`.
    void applyRecordingRetention(Date now);
    void deleteRecording(const Recording& recording);
    // The payload for replay or export; logs "Replay load failed" and gives nothing when it cannot be read.
    std::optional<RecordingPayload> loadPayload(const Recording& recording);

    // Replaces the entry with the same identifier, or inserts it, then keeps the list newest first.
    void upsertRecording(const Recording& recording);

private:
    void log(LogRow::Level level, std::string message, std::optional<std::string> details,
             const Recording* recording = nullptr) const;
    // Writes the payloads still waiting, noting each failure; returns the first one, if any.
    std::optional<RecordingStoreError> writeUnsavedPayloads();
    void noteSaveFailure(const UUID& id, const std::exception& error);

    SessionRecordingStore store_;
    LogSink log_;
    std::vector<Recording> recordings_;
    std::unordered_map<RecordingSourceKey, std::unique_ptr<ActiveRecordingCapture>, RecordingSourceKeyHash> captures_;
    // Finished recordings not yet on disk; an absent payload means only the index entry is missing.
    std::map<UUID, std::optional<RecordingPayload>> unsaved_;
    std::map<UUID, RecordingFileProblem> fileProblems_;
    std::map<UUID, RecordingSaveFailure> saveFailures_;
};

}  // namespace kestrix
