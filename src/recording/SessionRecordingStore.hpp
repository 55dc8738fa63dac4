#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/Recording.hpp"
#include "platform/Date.hpp"

namespace kestrix {

// A recording file operation failed; the description names the file by its role, not its path.
class RecordingStoreError : public std::runtime_error {
public:
    enum class Code { folderUnavailable, writeFailed, readFailed, decodeFailed, removeFailed };

    RecordingStoreError(Code code, const std::string& description, std::error_code systemError = {})
        : std::runtime_error(description), code_(code), systemError_(systemError) {}
    Code code() const { return code_; }
    std::string description() const { return what(); }
    // The system's error behind it, when there was one (a full disk: no_space_on_device).
    std::error_code systemError() const { return systemError_; }

private:
    Code code_;
    std::error_code systemError_;
};

// Why a stored recording cannot be replayed. `fileSize` is the size found on disk, when there is a file.
struct RecordingFileProblem {
    enum class Kind { unreadable, truncated, damaged };
    Kind kind = Kind::unreadable;
    std::optional<std::int64_t> fileSize;
    friend bool operator==(const RecordingFileProblem&, const RecordingFileProblem&) = default;
};

// The recordings folder: "index.json" listing the finished recordings and one "<ID>.json" payload per
// recording. A payload file is always found from the folder and the recording's identifier; the path
// stored in the index is written for readers of the file but never opened or removed.
class SessionRecordingStore {
public:
    // The largest payload file read back.
    static constexpr std::size_t payloadSizeLimit = 256 * 1024 * 1024;

    explicit SessionRecordingStore(std::optional<std::filesystem::path> storageDirectoryOverride = std::nullopt);

    // The override folder as it is, else <data home>/Kestrix/Recordings (home folder when there is no data home).
    std::filesystem::path recordingsDirectory() const;
    const std::optional<std::filesystem::path>& storageDirectoryOverride() const { return override_; }

    // Creates missing folders with mode 0700; the default folder is set to 0700 each time, an override
    // folder keeps the mode it has.
    void ensureDirectory() const;

    struct LoadedIndex {
        std::vector<Recording> recordings;  // newest first
        // One line per entry or file that could not be used (no paths).
        std::vector<std::string> problems;
    };
    // Never throws. Entries that do not decode, or whose payload file is not a regular file in the folder,
    // are left out (and the index rewritten without them); an unreadable index gives an empty list and is
    // left on disk until the next write moves it aside.
    LoadedIndex loadIndex() const;

    // Writes the recordings that have a payload, newest first. A current index that is not a fully readable
    // list is moved aside first, never overwritten.
    void saveIndex(std::vector<Recording> recordings) const;

    struct SavedPayload {
        std::filesystem::path file;
        std::int64_t sizeBytes = 0;
    };
    SavedPayload savePayload(const RecordingPayload& payload) const;

    // The payload of a recording, read from <folder>/<ID>.json only when that is a regular file.
    RecordingPayload loadPayload(const Recording& recording) const;

    // What stands in the way of reading a stored payload, found without decoding it: the file does not open
    // for reading, or its size is not the size it was written with. Nothing when it looks whole.
    std::optional<RecordingFileProblem> checkPayloadFile(const Recording& recording) const;

    // <folder>/<ID>.json when it is a regular file (not a symbolic link); nothing otherwise.
    std::optional<std::filesystem::path> payloadFile(const Recording& recording) const;

    // Removes <folder>/<ID>.json when it is a regular file; anything else there is left alone. Nothing
    // happens for a recording without a stored payload.
    void deletePayload(const Recording& recording) const;

    // Drops the recordings whose end (start when there is none) lies before `cutoff`, deleting their
    // payloads; recordings without a stored payload stay. Returns the kept ones, newest first.
    std::vector<Recording> removeRecordings(const std::vector<Recording>& recordings, Date cutoff) const;

    std::filesystem::path indexFile() const { return recordingsDirectory() / "index.json"; }

private:
    std::optional<std::filesystem::path> override_;
};

// Pretty-printed JSON with sorted keys and "/" written as "\/".
std::string encodeRecordingJSON(const nlohmann::json& json);

// Later start first; equal starts by title, localised and case-insensitive. Stable.
void sortRecordingsNewestFirst(std::vector<Recording>& recordings);

}  // namespace kestrix
