/*
 * Keeps recordings on disk as one JSON index and one payload file per recording. File locations
 * are worked out from the recording's id and the current folder; a stored payloadPath only matters
 * for being empty or not. loadIndex() leaves out entries that fail to decode or have no payload
 * file, reports them as problems and writes the shorter list back through saveIndex(), which first
 * moves a damaged index aside. Payload files are written and deleted apart from the index, so
 * callers have to save the index themselves after such a change.
 */
#include "recording/SessionRecordingStore.hpp"

#include <fstream>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include "platform/AtomicFile.hpp"
#include "platform/JSONText.hpp"
#include "platform/Paths.hpp"

namespace kestrix {

namespace {


[[noreturn]] void fail(RecordingStoreError::Code code, const std::string& what, int error) {
    throw RecordingStoreError(code, what + ": " + std::strerror(error), std::error_code(error, std::generic_category()));
}

// Creates each missing folder of the path with mode 0700 (never wider, whatever the umask lets through).
void createFoldersPrivately(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // The root itself needs no mkdir(); "/a/b" is made as "/a" and then "/a/b".
        if (partial == partial.root_path()) continue;
        // EEXIST also comes back when a plain file is in the way, which the check after the loop
        // finds out. A folder already there keeps its mode.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            fail(RecordingStoreError::Code::folderUnavailable, "Cannot create the recordings folder", errno);
        }
    }
    // stat() follows links, so a link to a folder is accepted here, unlike in isRegularFile().
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        fail(RecordingStoreError::Code::folderUnavailable, "Cannot open the recordings folder", errno);
    }
    if (!S_ISDIR(info.st_mode)) fail(RecordingStoreError::Code::folderUnavailable, "The recordings folder", ENOTDIR);
}

// A regular file (not a link) directly at `path`.
bool isRegularFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool titleBefore(const std::string& a, const std::string& b) {
    // Made once per thread on first use; null when ICU cannot supply one, and then titles are
    // compared byte by byte.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        // Secondary strength ignores case but not accents: "ab" equals "AB", while "e" and "é"
        // differ.
        if (made) made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    if (!collator) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const auto result = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    // A failed comparison gives false in both directions, which a sort takes as equal titles.
    return U_SUCCESS(status) && result == UCOL_LESS;
}

// An absent file leaves `readable` true and both lists empty; only the `present` argument of
// decodeIndex() tells it from an empty index.
struct DecodedIndex {
    std::vector<Recording> recordings;
    std::vector<std::string> problems;
    bool readable = true;  // a JSON array was read; entries may still have failed
};

// Entry by entry, so one damaged entry costs only itself.
DecodedIndex decodeIndex(const std::filesystem::path& file, bool& present) {
    DecodedIndex decoded;
    present = false;
    std::optional<std::string> contents;
    try {
        contents = readStoreFile(file);
    } catch (const UnreadableFileError& error) {
        // Counts as present although nothing was read, so that saveIndex() moves the file aside
        // instead of writing over it.
        present = true;
        decoded.readable = false;
        decoded.problems.push_back(std::string("The recording index ") + error.what());
        return decoded;
    }
    if (!contents) return decoded;
    present = true;
    nlohmann::json json;
    try {
        json = parseWholeJSONText(*contents);
    } catch (const std::exception& error) {
        decoded.readable = false;
        decoded.problems.push_back(std::string("The recording index is not valid JSON: ") + error.what());
        return decoded;
    }
    if (!json.is_array()) {
        decoded.readable = false;
        decoded.problems.push_back("The recording index is not a list");
        return decoded;
    }
    for (std::size_t i = 0; i < json.size(); ++i) {
        try {
            decoded.recordings.push_back(fromJSON<Recording>(json[i], DateCoding::iso8601));
        } catch (const std::exception& error) {
            decoded.problems.push_back("Recording index entry " + std::to_string(i + 1) + " skipped: " + error.what());
        }
    }
    return decoded;
}

// Mode 0600 keeps the file to its owner. A system error becomes writeFailed with its code kept,
// and `role` names the file in the message.
void writePrivately(const std::filesystem::path& file, std::string_view contents, std::string_view role) {
    try {
        writeFileAtomically(file, contents, 0600);
    } catch (const std::system_error& error) {
        throw RecordingStoreError(RecordingStoreError::Code::writeFailed,
                                  "Cannot write the " + std::string(role) + ": " + error.code().message(), error.code());
    }
}

}  // namespace

std::string encodeRecordingJSON(const nlohmann::json& json) {
    // Bytes that are not valid UTF-8 are replaced by U+FFFD; the default handler would throw, and
    // one such byte would keep the whole file from being saved.
    const std::string plain = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Outside strings JSON has no "/", so every one is inside a string and can be escaped in place.
    std::string escaped;
    escaped.reserve(plain.size() + plain.size() / 16);
    for (const char c : plain) {
        // "a/b" is written as "a\/b", which a JSON parser reads back as "a/b". dump() does not
        // escape slashes itself, so none is escaped twice.
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void sortRecordingsNewestFirst(std::vector<Recording>& recordings) {
    std::stable_sort(recordings.begin(), recordings.end(), [](const Recording& a, const Recording& b) {
        // With the same start, "alpha" comes before "Beta", which a byte comparison would turn
        // round. Equal titles keep their order because the sort is stable.
        if (a.startedAt == b.startedAt) return titleBefore(a.title, b.title);
        return a.startedAt > b.startedAt;
    });
}

SessionRecordingStore::SessionRecordingStore(std::optional<std::filesystem::path> storageDirectoryOverride)
    : override_(std::move(storageDirectoryOverride)) {}

std::filesystem::path SessionRecordingStore::recordingsDirectory() const {
    // The override is the folder itself, with no subfolders added. Without it the data folder, the
    // home folder and the temporary folder are tried in that order.
    if (override_) return *override_;
    auto base = paths::dataHome();
    if (!base) base = paths::homeDirectory();
    return base.value_or(paths::temporaryDirectory()) / "Kestrix" / "Recordings";
}

void SessionRecordingStore::ensureDirectory() const {
    const auto folder = recordingsDirectory();
    createFoldersPrivately(folder);
    // Narrows a default folder that already existed with a wider mode, which mkdir() leaves alone.
    // An override folder keeps the mode it has.
    if (!override_ && ::chmod(folder.c_str(), 0700) != 0) {
        fail(RecordingStoreError::Code::folderUnavailable, "Cannot restrict the recordings folder", errno);
    }
}

SessionRecordingStore::LoadedIndex SessionRecordingStore::loadIndex() const {
    LoadedIndex loaded;
    try {
        ensureDirectory();
    } catch (const RecordingStoreError& error) {
        loaded.problems.push_back(error.description());
        return loaded;
    }
    bool present = false;
    auto decoded = decodeIndex(indexFile(), present);
    loaded.problems = std::move(decoded.problems);
    // An unreadable index gives an empty list plus its problem, and the file stays where it is
    // until the next saveIndex() moves it aside.
    if (!present || !decoded.readable) return loaded;

    // Problems at this point are entries that failed to decode, which are already absent from the
    // list and so call for a rewrite as well.
    bool dropped = loaded.problems.size() > 0;
    for (auto& recording : decoded.recordings) {
        const auto file = payloadFile(recording);
        if (recording.payloadPath.empty() || !file) {
            dropped = true;
            loaded.problems.push_back("Recording " + recording.id.uuidString() + " left out: its payload file is missing");
            continue;
        }
        // Replaces the stored path with the one in the current folder, so an index whose folder
        // has moved still leads to its files.
        recording.payloadPath = file->string();
        loaded.recordings.push_back(std::move(recording));
    }
    if (dropped) {
        // The kept list stands even when it cannot be written back.
        try {
            // Reads the index again: if entries failed to decode, the old file is moved aside
            // first; if only payload files were missing, it is replaced. The call sorts its own
            // copy, hence the sort further down.
            saveIndex(loaded.recordings);
        } catch (const std::exception& error) {
            loaded.problems.push_back(std::string("The recording index was not rewritten: ") + error.what());
        }
    }
    sortRecordingsNewestFirst(loaded.recordings);
    return loaded;
}

void SessionRecordingStore::saveIndex(std::vector<Recording> recordings) const {
    ensureDirectory();
    const auto file = indexFile();
    bool present = false;
    // Read only to learn whether the file is damaged. Its entries are not merged, so `recordings`
    // must be the complete list.
    const auto current = decodeIndex(file, present);
    if (present && (!current.readable || !current.problems.empty())) {
        try {
            moveFileAside(file, "unreadable");
        } catch (const std::system_error& error) {
            throw RecordingStoreError(RecordingStoreError::Code::writeFailed,
                                      "Cannot move the unreadable recording index aside: " + error.code().message(),
                                      error.code());
        }
    }
    // An empty path marks a recording without a saved payload; it is left out of the index without
    // an error.
    std::erase_if(recordings, [](const Recording& recording) { return recording.payloadPath.empty(); });
    sortRecordingsNewestFirst(recordings);
    const auto folder = recordingsDirectory();
    nlohmann::json list = nlohmann::json::array();
    for (auto& recording : recordings) {
        recording.payloadPath = (folder / Recording::payloadFileName(recording.id)).string();
        list.push_back(toJSON(recording, DateCoding::iso8601));
    }
    writePrivately(file, encodeRecordingJSON(list), "recording index");
}

// Save the payload before loading an index that names it, since loadIndex() drops entries whose
// file is not there. The returned size is the encoded byte count, the figure checkPayloadFile()
// expects in sizeBytes.
SessionRecordingStore::SavedPayload SessionRecordingStore::savePayload(const RecordingPayload& payload) const {
    ensureDirectory();
    const auto file = recordingsDirectory() / Recording::payloadFileName(payload.recordingID);
    const auto encoded = encodeRecordingJSON(toJSON(payload, DateCoding::iso8601));
    writePrivately(file, encoded, "recording payload");
    return {file, static_cast<std::int64_t>(encoded.size())};
}

std::optional<RecordingFileProblem> SessionRecordingStore::checkPayloadFile(const Recording& recording) const {
    if (recording.payloadPath.empty()) return std::nullopt;
    const auto file = recordingsDirectory() / Recording::payloadFileName(recording.id);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return RecordingFileProblem{RecordingFileProblem::Kind::unreadable, std::nullopt};
    const auto found = static_cast<std::int64_t>(size);
    // The size can be read without permission to read the contents, so opening the file is a test
    // of its own.
    if (std::ifstream(file, std::ios::binary).fail()) return RecordingFileProblem{RecordingFileProblem::Kind::unreadable, found};
    // A size of 0 or less means none was noted, and the comparison is skipped. Otherwise any
    // difference counts, a longer file too: 1000 noted and 800 found reports truncated with 800.
    if (recording.sizeBytes > 0 && found != recording.sizeBytes) {
        return RecordingFileProblem{RecordingFileProblem::Kind::truncated, found};
    }
    return std::nullopt;
}

// Does not look at payloadPath, so callers test for an empty one themselves. A link at the path
// counts as no file: loadIndex() drops its entry and deletePayload() leaves the link alone.
std::optional<std::filesystem::path> SessionRecordingStore::payloadFile(const Recording& recording) const {
    auto file = recordingsDirectory() / Recording::payloadFileName(recording.id);
    if (!isRegularFile(file)) return std::nullopt;
    return file;
}

RecordingPayload SessionRecordingStore::loadPayload(const Recording& recording) const {
    const auto file = recordingsDirectory() / Recording::payloadFileName(recording.id);
    std::optional<std::string> contents;
    try {
        contents = readStoreFile(file, payloadSizeLimit);
    } catch (const UnreadableFileError& error) {
        throw RecordingStoreError(RecordingStoreError::Code::readFailed, std::string("The recording payload ") + error.what());
    }
    if (!contents) throw RecordingStoreError(RecordingStoreError::Code::readFailed, "The recording payload file is missing");
    try {
        auto payload = fromJSON<RecordingPayload>(parseWholeJSONText(*contents), DateCoding::iso8601);
        // The file is found by name alone, so the id inside it is compared as well; a payload
        // copied under another recording's name is refused.
        if (payload.recordingID != recording.id) {
            throw RecordingStoreError(RecordingStoreError::Code::decodeFailed,
                                      "The recording payload belongs to another recording");
        }
        return payload;
    } catch (const RecordingStoreError&) {
        // Lets the mismatch reported above out with its own message instead of the general one
        // below.
        throw;
    } catch (const std::exception& error) {
        throw RecordingStoreError(RecordingStoreError::Code::decodeFailed,
                                  std::string("The recording payload cannot be read: ") + error.what());
    }
}

void SessionRecordingStore::deletePayload(const Recording& recording) const {
    if (recording.payloadPath.empty()) return;
    const auto file = payloadFile(recording);
    if (!file) return;
    // A file that vanished after the check above is as good as deleted, so deleting twice is no
    // error.
    if (::unlink(file->c_str()) != 0 && errno != ENOENT) {
        fail(RecordingStoreError::Code::removeFailed, "Cannot delete the recording payload", errno);
    }
}

// Deletes the payload files of old recordings and returns the rest, without writing the index;
// pass the result to saveIndex(). If a deletion throws, files removed before it stay removed, and
// the next loadIndex() leaves their entries out.
std::vector<Recording> SessionRecordingStore::removeRecordings(const std::vector<Recording>& recordings,
                                                               Date cutoff) const {
    ensureDirectory();
    std::vector<Recording> kept;
    for (const auto& recording : recordings) {
        if (recording.payloadPath.empty()) {
            // Nothing on disk to delete, so it is kept whatever its age.
            kept.push_back(recording);
            continue;
        }
        const Date reference = recording.endedAt.value_or(recording.startedAt);
        // Age counts from the end, or from the start when no end is set. A recording that ended
        // exactly at the cutoff is kept.
        if (reference < cutoff) {
            deletePayload(recording);
        } else {
            kept.push_back(recording);
        }
    }
    sortRecordingsNewestFirst(kept);
    return kept;
}

}  // namespace kestrix
