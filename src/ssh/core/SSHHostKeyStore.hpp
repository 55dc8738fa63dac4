#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostKey.hpp"

namespace kestrix {

// Trusted server host keys per host name and port, kept in ~/.kestrix/known_hosts.json.
// Thread-safe: every operation is serialised on the store. Stores that share the file re-read it
// under a folder lock before each write, so no store drops a key that another one trusted meanwhile.
// A trust file that cannot be read is never used and never overwritten: every operation fails with
// hostKeyVerificationFailed until the user sets the file aside.
class SSHHostKeyStore {
public:
    using Records = std::map<std::string, SSHHostKeyRecord>;

    // The preferences store of an earlier version, which may still hold the records as one JSON document.
    class LegacyPreferences {
    public:
        virtual ~LegacyPreferences() = default;
        virtual std::optional<std::string> data(const std::string& key) = 0;
        virtual void removeObject(const std::string& key) = 0;
    };

    static constexpr std::string_view defaultLegacyStorageKey = "com.ostren.quaybox.ssh.hostkeys";

    explicit SSHHostKeyStore(std::optional<std::filesystem::path> fileURL = std::nullopt,
                             std::shared_ptr<LegacyPreferences> legacyDefaults = nullptr,
                             std::optional<std::string> legacyStorageKey = std::nullopt);

    // ~/.kestrix/known_hosts.json
    static std::filesystem::path defaultFileURL();
    // Host name in lower case, ":" and the port in decimal; the user name plays no part.
    static std::string recordKey(std::string_view hostname, int port);
    static std::string recordKey(const SSHHost& host) { return recordKey(host.hostname, host.port); }

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // A record validated less than this long ago keeps its time: validating it again writes nothing.
    static constexpr double validationRefreshSeconds = 60;

    SSHHostKeyVerificationResult verify(const SSHHost& host, const SSHHostKey& key);
    SSHHostKeyRecord trust(const SSHHost& host, const SSHHostKey& key);
    std::optional<SSHHostKeyRecord> markValidated(const SSHHost& host, const SSHHostKey& key);
    void save();
    Records records();
    // Forgets the key and writes the file; when the write fails the key stays trusted and the error is thrown.
    void removeRecord(std::string_view hostname, int port);

    // Why the trust file was refused, while it is.
    std::optional<std::string> unreadableFileReason();
    // The user's way out of a refused file: renames it aside (nothing deleted), starts from no records
    // and returns the new location of the old file. Does nothing and returns nothing when the file is fine.
    std::optional<std::filesystem::path> setAsideUnreadableFile();

private:
    struct FileSignature {
        bool exists = false;
        long long size = 0;
        long long modifiedNanoseconds = 0;
        unsigned long long inode = 0;
        friend bool operator==(const FileSignature&, const FileSignature&) = default;
    };
    using PendingChanges = std::map<std::string, std::optional<SSHHostKeyRecord>>;
    enum class Change { none, changed };

    FileSignature currentSignature() const;
    Records readFileOrThrow();
    void refreshIfFileChanged();
    [[noreturn]] void throwUnreadable() const;
    SSHError saveError(const std::string& reason) const;
    static void applyPending(Records& records, const PendingChanges& pending);
    void writeRecords(const Records& records);
    template <typename Operation>
    auto mutate(Operation&& operation);
    void migrateLegacy(const std::shared_ptr<LegacyPreferences>& legacyDefaults,
                       const std::optional<std::string>& legacyStorageKey, const Records& fileRecords);

    std::filesystem::path fileURL_;
    std::mutex mutex_;
    Records records_;
    PendingChanges pending_;
    FileSignature signature_;
    std::optional<std::string> unreadableReason_;
};

}  // namespace kestrix
