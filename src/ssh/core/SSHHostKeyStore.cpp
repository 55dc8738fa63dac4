/*
 * Keeps the trusted host keys, by host and port, in memory and in a JSON file that others may
 * change meanwhile. Lookups reload the file when its signature differs. Changes go through mutate,
 * which rereads the file under a folder lock, lays the unwritten changes in pending_ over it,
 * applies the new one and writes. Once the file proves unreadable, checks and changes are refused
 * until it is set aside. Methods that touch this state take mutex_ first; the private helpers
 * expect it to be held.
 */
#include "ssh/core/SSHHostKeyStore.hpp"

#include <system_error>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "platform/AtomicFile.hpp"
#include "platform/JSONText.hpp"
#include "platform/Paths.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHPrivateFile.hpp"

namespace kestrix {

namespace {

// Stands for both a file that cannot be read and one that does not decode, so callers handle a
// single type and keep its reason.
struct UnreadableFile {
    std::string reason;
};

SSHHostKeyStore::Records decodeRecords(std::string_view data) {
    // An empty file (left by a crash or by `touch`) holds no keys.
    if (text::trimmingWhitespaceAndNewlines(data).empty()) return {};
    const auto document = parseWholeJSONText(data);
    if (!document.is_object()) throw nlohmann::json::type_error::create(302, "document must be an object", &document);
    SSHHostKeyStore::Records records;
    // One malformed record throws for the whole document, so a damaged file never passes as a
    // shorter list of keys.
    for (const auto& [name, value] : document.items()) records.emplace(name, value.get<SSHHostKeyRecord>());
    return records;
}

std::string encodeRecords(const SSHHostKeyStore::Records& records) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [name, record] : records) document[name] = record;
    return document.dump();
}

std::filesystem::path homeDirectory() { return paths::homeDirectory().value_or(std::filesystem::current_path()); }

}  // namespace

SSHHostKeyStore::SSHHostKeyStore(std::optional<std::filesystem::path> fileURL,
                                 std::shared_ptr<LegacyPreferences> legacyDefaults,
                                 std::optional<std::string> legacyStorageKey)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL()) {
    std::lock_guard guard(mutex_);
    Records fileRecords;
    try {
        // Taken before the read: if the file changes in between, the older signature makes the
        // next refresh read again. The other way round, that change would go unnoticed.
        signature_ = currentSignature();
        fileRecords = readFileOrThrow();
    } catch (const UnreadableFile& failure) {
        unreadableReason_ = failure.reason;
        RuntimeLog::write(RuntimeLog::Level::error, "SSH",
                          "refusing unreadable known hosts file " + fileURL_.string() + ": " + failure.reason);
        return;  // the old preferences entry stays until the file can be used
    }
    records_ = fileRecords;
    migrateLegacy(legacyDefaults, legacyStorageKey, fileRecords);
}

std::filesystem::path SSHHostKeyStore::defaultFileURL() { return homeDirectory() / ".kestrix" / "known_hosts.json"; }

// "Example.COM" and 22 give "example.com:22", so the spelling of the host name does not matter,
// while each port has its own record.
std::string SSHHostKeyStore::recordKey(std::string_view hostname, int port) {
    return text::lowercased(hostname) + ":" + std::to_string(port);
}

// A missing file yields the default signature, so its appearing or vanishing counts as a change.
// The inode number helps to notice a file replaced by another of the same size and time. For a
// symbolic link, lstat describes the link itself.
SSHHostKeyStore::FileSignature SSHHostKeyStore::currentSignature() const {
    struct stat info {};
    if (::lstat(fileURL_.c_str(), &info) != 0) return {};
    return FileSignature{true, static_cast<long long>(info.st_size),
                         static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec,
                         static_cast<unsigned long long>(info.st_ino)};
}

SSHHostKeyStore::Records SSHHostKeyStore::readFileOrThrow() {
    std::optional<std::string> contents;
    try {
        contents = readStoreFile(fileURL_);
    } catch (const UnreadableFileError& error) {
        throw UnreadableFile{error.what()};
    }
    // No contents means no records yet, not a failure.
    if (!contents) return {};
    try {
        return decodeRecords(*contents);
    } catch (const nlohmann::json::exception& error) {
        throw UnreadableFile{error.what()};
    }
}

// Once a reason is set the file is not looked at again here; only setAsideUnreadableFile clears
// it.
void SSHHostKeyStore::refreshIfFileChanged() {
    if (unreadableReason_) return;
    const auto signature = currentSignature();
    if (signature == signature_) return;
    try {
        auto fresh = readFileOrThrow();
        // The file lacks the changes whose write failed, so they are laid over it again. If
        // trusting "a:22" could not be saved and the file then gains "b:22", memory ends up with
        // both.
        applyPending(fresh, pending_);
        records_ = std::move(fresh);
        signature_ = signature;
    } catch (const UnreadableFile& failure) {
        unreadableReason_ = failure.reason;
        RuntimeLog::write(RuntimeLog::Level::error, "SSH",
                          "refusing unreadable known hosts file " + fileURL_.string() + ": " + failure.reason);
    }
}

void SSHHostKeyStore::throwUnreadable() const {
    throw SSHError::hostKeyVerificationFailed("Fișierul cu host key-urile de încredere " + fileURL_.string() +
                                              " nu poate fi citit (" + unreadableReason_.value_or("") +
                                              "). Nicio cheie nu a fost modificată.");
}

SSHError SSHHostKeyStore::saveError(const std::string& reason) const {
    return SSHError::hostKeyVerificationFailed("Nu s-au putut salva host key-urile în " + fileURL_.string() + ": " + reason);
}

// An entry with a value replaces the record of that name; an entry without one is a removal that
// still has to reach the file.
void SSHHostKeyStore::applyPending(Records& records, const PendingChanges& pending) {
    for (const auto& [name, change] : pending) {
        if (change) {
            records.insert_or_assign(name, *change);
        } else {
            records.erase(name);
        }
    }
}

void SSHHostKeyStore::writeRecords(const Records& records) {
    writeFileAtomically(fileURL_, encodeRecords(records));
    // Taken again so that the store's own write does not look like an outside change. The caller
    // still holds the folder lock.
    signature_ = currentSignature();
}

// Runs operation(records, pending) on the freshest records the file lock allows, then writes the
// result while still holding the lock. The in-memory change survives a failed write.
template <typename Operation>
auto SSHHostKeyStore::mutate(Operation&& operation) {
    refreshIfFileChanged();
    if (unreadableReason_) throwUnreadable();

    // A failure to lock or write is remembered rather than thrown at once, so that the operation
    // still takes effect in memory and in pending_ before the caller hears of it.
    std::optional<SSHError> failure;
    // Declared at function level so that the lock spans the reread, the operation and the write.
    std::optional<privatefile::FolderLock> lock;
    try {
        privatefile::createDirectories(fileURL_.parent_path());
        lock.emplace(fileURL_.parent_path());
    } catch (const std::exception& error) {
        failure = saveError(error.what());
    }
    if (!failure) {
        try {
            // The refresh above ran without the lock, and another writer may have finished since.
            // Building on that older state would overwrite its records.
            signature_ = currentSignature();
            auto fresh = readFileOrThrow();
            applyPending(fresh, pending_);
            records_ = std::move(fresh);
        } catch (const UnreadableFile& unreadable) {
            unreadableReason_ = unreadable.reason;
            RuntimeLog::write(RuntimeLog::Level::error, "SSH",
                              "refusing unreadable known hosts file " + fileURL_.string() + ": " + unreadable.reason);
            throwUnreadable();
        }
    }

    auto [change, result] = operation(records_, pending_);
    // With nothing to write, a failure to take the lock is not reported either.
    if (change == Change::none) return result;
    if (!failure) {
        try {
            writeRecords(records_);
            // Cleared only after the write succeeded. records_ already contained the earlier
            // unwritten changes as well as this one, so one write settles them all.
            pending_.clear();
        } catch (const std::exception& error) {
            failure = saveError(error.what());
        }
    }
    if (failure) throw *failure;
    return result;
}

// Merges the old preferences entry into the file by name, keeping the record validated later. With
// 100 in the file and 250 in the old entry, the old one wins; on a tie the file's stays.
void SSHHostKeyStore::migrateLegacy(const std::shared_ptr<LegacyPreferences>& legacyDefaults,
                                    const std::optional<std::string>& legacyStorageKey, const Records& fileRecords) {
    if (!legacyDefaults || !legacyStorageKey) return;
    Records legacyRecords;
    if (auto data = legacyDefaults->data(*legacyStorageKey)) {
        try {
            legacyRecords = decodeRecords(*data);
        } catch (const nlohmann::json::exception&) {
            // Data that does not decode counts as empty, and the return below leaves the entry in
            // place.
            legacyRecords.clear();
        }
    }
    if (legacyRecords.empty()) return;

    Records merged = fileRecords;
    for (const auto& [name, record] : legacyRecords) {
        auto existing = merged.find(name);
        if (existing == merged.end()) {
            merged.emplace(name, record);
        } else if (record.lastValidatedAt > existing->second.lastValidatedAt) {
            existing->second = record;
        }
    }
    if (merged != fileRecords) {
        for (const auto& [name, record] : merged) {
            auto inFile = fileRecords.find(name);
            // mutate rereads the file and would not see `merged`, so the differences travel
            // through pending_. The operation itself adds nothing and only asks for the write.
            if (inFile == fileRecords.end() || !(inFile->second == record)) pending_[name] = record;
        }
        try {
            mutate([](Records&, PendingChanges&) { return std::pair{Change::changed, 0}; });
        } catch (const SSHError&) {
            return;  // merged again at the next start
        }
    }
    // Reached only when the merged records are in the file or the file already had them, so no key
    // is lost by removing the entry.
    legacyDefaults->removeObject(*legacyStorageKey);
}

// Compares without recording anything. An unreadable file throws instead of answering "unknown",
// which would make a host with a stored key look like a new one.
SSHHostKeyVerificationResult SSHHostKeyStore::verify(const SSHHost& host, const SSHHostKey& key) {
    std::lock_guard guard(mutex_);
    refreshIfFileChanged();
    if (unreadableReason_) throwUnreadable();
    auto found = records_.find(recordKey(host));
    if (found == records_.end()) return SSHHostKeyVerificationResult::unknown();
    if (found->second.key == key) return SSHHostKeyVerificationResult::trusted(found->second);
    return SSHHostKeyVerificationResult::changed(found->second, key);
}

// Replaces whatever key was stored for this host and port. If only the write fails, this throws,
// yet the key stays trusted in memory and waits in pending_ for the next write.
SSHHostKeyRecord SSHHostKeyStore::trust(const SSHHost& host, const SSHHostKey& key) {
    std::lock_guard guard(mutex_);
    const auto name = recordKey(host);
    return mutate([&](Records& records, PendingChanges& pending) {
        const auto now = Date::now();
        SSHHostKeyRecord record{key, now, now};
        if (auto existing = records.find(name); existing != records.end()) record.trustedAt = existing->second.trustedAt;
        records.insert_or_assign(name, record);
        pending[name] = record;
        return std::pair{Change::changed, record};
    });
}

std::optional<SSHHostKeyRecord> SSHHostKeyStore::markValidated(const SSHHost& host, const SSHHostKey& key) {
    std::lock_guard guard(mutex_);
    const auto name = recordKey(host);
    // Validated within the last minute: the file is not rewritten for a time that moves by seconds (the
    // dashboard validates every host of every pass). A change still waiting to be written is retried.
    refreshIfFileChanged();
    if (unreadableReason_) throwUnreadable();
    if (const auto existing = records_.find(name);
        existing != records_.end() && existing->second.key == key && pending_.empty()) {
        const double age = Date::now().secondsSinceReferenceDate - existing->second.lastValidatedAt.secondsSinceReferenceDate;
        // The age is negative when the clock has been set back; the time is then written anew.
        if (age >= 0 && age < validationRefreshSeconds) return existing->second;
    }
    return mutate([&](Records& records, PendingChanges& pending) {
        auto existing = records.find(name);
        // Checked again because mutate may have reread a file in which the record was removed or
        // replaced. A different key is never adopted here; that takes trust().
        if (existing == records.end() || !(existing->second.key == key)) {
            return std::pair{Change::none, std::optional<SSHHostKeyRecord>()};
        }
        existing->second.lastValidatedAt = Date::now();
        pending[name] = existing->second;
        return std::pair{Change::changed, std::optional<SSHHostKeyRecord>(existing->second)};
    });
}

void SSHHostKeyStore::save() {
    std::lock_guard guard(mutex_);
    // Reporting a change without making one forces a write, which carries out whatever waits in
    // pending_. The 0 merely fills the result slot.
    mutate([](Records&, PendingChanges&) { return std::pair{Change::changed, 0}; });
}

// Does not throw for an unreadable file: it returns the records last known, which are none if the
// file was unreadable from the start.
SSHHostKeyStore::Records SSHHostKeyStore::records() {
    std::lock_guard guard(mutex_);
    refreshIfFileChanged();
    return records_;
}

void SSHHostKeyStore::removeRecord(std::string_view hostname, int port) {
    std::lock_guard guard(mutex_);
    const auto name = recordKey(hostname, port);
    bool applied = false;
    std::optional<SSHHostKeyRecord> removed;
    // The outer optional tells whether a change was already waiting for this name, the inner one
    // whether that change was a record or a removal.
    std::optional<std::optional<SSHHostKeyRecord>> pendingBefore;
    try {
        mutate([&](Records& records, PendingChanges& pending) {
            // Stays false when mutate throws before running the operation; nothing was altered
            // then, and nothing may be restored.
            applied = true;
            if (const auto found = records.find(name); found != records.end()) removed = found->second;
            if (const auto found = pending.find(name); found != pending.end()) pendingBefore = found->second;
            records.erase(name);
            pending[name] = std::nullopt;
            return std::pair{Change::changed, 0};
        });
    } catch (const SSHError&) {
        // The file still trusts the key, so this store does too: no later write carries the removal out.
        if (applied) {
            if (removed) records_[name] = *removed;
            if (pendingBefore) {
                pending_[name] = *pendingBefore;
            } else {
                pending_.erase(name);
            }
        }
        throw;
    }
}

std::optional<std::string> SSHHostKeyStore::unreadableFileReason() {
    std::lock_guard guard(mutex_);
    refreshIfFileChanged();
    return unreadableReason_;
}

// Acts only on a reason found by an earlier call, since it does not refresh first. If the move
// fails, the reason stays and the store goes on refusing.
std::optional<std::filesystem::path> SSHHostKeyStore::setAsideUnreadableFile() {
    std::lock_guard guard(mutex_);
    if (!unreadableReason_) return std::nullopt;
    std::filesystem::path aside;
    try {
        privatefile::FolderLock lock(fileURL_.parent_path());
        aside = moveFileAside(fileURL_, "unreadable");
    } catch (const std::exception& error) {
        throw SSHError::hostKeyVerificationFailed("Fișierul " + fileURL_.string() + " nu a putut fi mutat deoparte: " +
                                                  error.what());
    }
    RuntimeLog::write(RuntimeLog::Level::info, "SSH", "moved unreadable known hosts file to " + aside.string());
    unreadableReason_.reset();
    records_.clear();
    // Starts over from the unwritten changes alone, so hosts known only from the old file verify
    // as unknown again.
    applyPending(records_, pending_);
    signature_ = currentSignature();
    return aside;
}

}  // namespace kestrix
