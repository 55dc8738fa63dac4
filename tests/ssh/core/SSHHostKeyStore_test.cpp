/*
 * Checks a store of trusted SSH host keys, kept in a JSON file under "name:port". Trusting a host
 * records its key, verifying compares a presented key with the record and answers trusted, changed
 * or unknown, and validating refreshes a date. Many tests open several stores on one file, some
 * from threads, to show that a store works from the file's present contents and not from an old
 * copy. A file that cannot be read makes the operations throw until it is set aside, so lost
 * records are not mistaken for hosts never seen. Records from an older preferences entry are
 * merged in by the constructor.
 */
#include "ssh/core/SSHHostKeyStore.hpp"

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "platform/AtomicFile.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace ssh_host_key_store_test {

namespace fs = std::filesystem;

// The user name has a default because it plays no part in the record key.
SSHHost host(const std::string& hostname, int port = 22, const std::string& user = "root") {
    SSHHost value;
    value.id = UUID::random();
    value.displayName = hostname;
    value.hostname = hostname;
    value.port = port;
    value.username = user;
    return value;
}

// The two keys share an algorithm, so a mismatch between them comes from the fingerprint alone.
const SSHHostKey keyA{"ssh-ed25519", "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
const SSHHostKey keyB{"ssh-ed25519", "SHA256:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"};

// Includes the setuid, setgid and sticky bits, so an unexpected one fails the comparison. If stat
// fails, the zeroed struct gives mode 0 besides the recorded failure.
unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Holds each old entry as serialized text. An empty map after a store is constructed means the
// entry was taken over and removed.
class FakeLegacyPreferences : public SSHHostKeyStore::LegacyPreferences {
public:
    std::optional<std::string> data(const std::string& key) override {
        auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void removeObject(const std::string& key) override { values.erase(key); }
    std::map<std::string, std::string> values;
};

class HostKeyStoreTest : public testing::Test {
protected:
    test::TemporaryDirectory folder{"hostkeys"};
    // Initialized from the folder above, so the order of these two members matters.
    fs::path file = folder.path() / "kestrix" / "known_hosts.json";
};

TEST_F(HostKeyStoreTest, DefaultFileIsInTheHomeFolder) {
    EXPECT_EQ(SSHHostKeyStore::defaultFileURL(), test::processHome() / ".kestrix" / "known_hosts.json");
}

TEST_F(HostKeyStoreTest, VerifiesByLowerCaseNameAndPort) {
    SSHHostKeyStore store(file);
    store.trust(host("Server.Example.COM"), keyA);
    store.trust(host("FE80::1:AB"), keyA);
    store.trust(host("2001:db8::1", 2222), keyB);

    // The expected answer is one of three: the recorded key, a different key for a known name and
    // port, or no record at all.
    struct Case {
        const char* name;
        SSHHost host;
        SSHHostKey key;
        enum { trusted, changed, unknown } expected;
    };
    const std::vector<Case> cases = {
        {"same key, lower case", host("server.example.com"), keyA, Case::trusted},
        {"another user shares the record", host("SERVER.example.com", 22, "deploy"), keyA, Case::trusted},
        {"other key", host("server.example.com"), keyB, Case::changed},
        {"same algorithm text differs in case", host("server.example.com"), {"SSH-ED25519", keyA.fingerprint}, Case::changed},
        {"other port", host("server.example.com", 2222), keyA, Case::unknown},
        {"IPv6 literal in another case", host("fe80::1:ab"), keyA, Case::trusted},
        {"IPv6 literal on another port", host("fe80::1:ab", 2222), keyA, Case::unknown},
        {"IPv6 whose text ends like a port", host("fe80::1"), keyA, Case::unknown},
        {"IPv6 with its own port", host("2001:DB8::1", 2222), keyB, Case::trusted},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto result = store.verify(testCase.host, testCase.key);
        switch (testCase.expected) {
            case Case::trusted:
                // Stops the test on failure, since the next line dereferences the pointer.
                ASSERT_NE(result.asTrusted(), nullptr);
                EXPECT_EQ(result.asTrusted()->record.key, testCase.key);
                break;
            case Case::changed:
                ASSERT_NE(result.asChanged(), nullptr);
                EXPECT_EQ(result.asChanged()->receivedKey, testCase.key);
                break;
            case Case::unknown: EXPECT_TRUE(result.isUnknown()); break;
        }
    }
    // An IPv6 address gets no brackets in the key; the port is whatever follows the last colon.
    EXPECT_EQ(SSHHostKeyStore::recordKey("FE80::1:AB", 22), "fe80::1:ab:22");
    // A new store reads the same answers from the file.
    SSHHostKeyStore reopened(file);
    EXPECT_EQ(reopened.records(), store.records());
}

TEST_F(HostKeyStoreTest, TrustingAChangedKeyKeepsTheFirstTrustDate) {
    SSHHostKeyStore store(file);
    const auto first = store.trust(host("a.example"), keyA);
    // Trusting again replaces the key but keeps the original date of trust; only the validation
    // date moves on.
    const auto second = store.trust(host("a.example"), keyB);
    EXPECT_EQ(second.trustedAt, first.trustedAt);
    // Equality is allowed because both calls can fall on the same clock reading.
    EXPECT_GE(second.lastValidatedAt, first.lastValidatedAt);
    EXPECT_EQ(second.key, keyB);

    // markValidated of a changed key neither answers nor writes.
    const auto before = test::readFileText(file);
    // The modification time is checked besides the text, as a rewrite with identical contents
    // would leave the text equal.
    const auto modified = fs::last_write_time(file);
    // Key A was replaced by key B above, so it no longer matches. The next call names a host that
    // was never trusted. Both give an empty result and not an exception.
    EXPECT_EQ(store.markValidated(host("a.example"), keyA), std::nullopt);
    EXPECT_EQ(store.markValidated(host("b.example"), keyA), std::nullopt);
    EXPECT_EQ(test::readFileText(file), before);
    EXPECT_EQ(fs::last_write_time(file), modified);

    const auto validated = store.markValidated(host("A.EXAMPLE"), keyB);
    ASSERT_TRUE(validated);
    EXPECT_EQ(validated->trustedAt, first.trustedAt);
    EXPECT_GE(validated->lastValidatedAt, second.lastValidatedAt);
}

// Every handshake validates the key (the dashboard's too, for each host of each pass): a record validated
// within the last minute is left as it is and the file is not rewritten; an older one gets the new time.
TEST_F(HostKeyStoreTest, ValidatingAgainWithinAMinuteWritesNothing) {
    SSHHostKeyStore store(file);
    const auto trusted = store.trust(host("a.example"), keyA);
    // An atomic write puts a new file in place of the old one, so a changed inode number reveals a
    // rewrite even when the contents are the same.
    const auto inode = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_ino;
    };
    const auto written = inode();
    for (int pass = 0; pass < 20; ++pass) {
        const auto validated = store.markValidated(host("a.example"), keyA);
        ASSERT_TRUE(validated);
        // The whole record equals the one trust returned, so the date was not moved in memory
        // either.
        EXPECT_EQ(*validated, trusted);
    }
    EXPECT_EQ(inode(), written) << "the file was rewritten for a validation";

    // Validated long ago, by another store on the same file.
    auto document = nlohmann::json::parse(test::readFileText(file));
    // Moves the date back by 3600 s, well past the minute. The store's own copy still has the
    // recent date, so it has to read the file again to notice that a refresh is due.
    document["a.example:22"]["lastValidatedAt"] = trusted.lastValidatedAt.secondsSinceReferenceDate - 3600;
    writeFileAtomically(file, document.dump());
    // Taken after the test's own rewrite, so the change checked below is the store's.
    const auto old = inode();
    const auto validated = store.markValidated(host("a.example"), keyA);
    ASSERT_TRUE(validated);
    EXPECT_GE(validated->lastValidatedAt, trusted.lastValidatedAt);
    EXPECT_NE(inode(), old);
    // A separate store finds the same record, so the returned date is also the one on disk.
    EXPECT_EQ(SSHHostKeyStore(file).records().at("a.example:22"), *validated);
}

TEST_F(HostKeyStoreTest, FileFormatUsesReferenceDateSeconds) {
    SSHHostKeyStore store(file);
    const auto record = store.trust(host("Host.Example", 2200), keyA);
    const auto document = nlohmann::json::parse(test::readFileText(file));
    ASSERT_TRUE(document.contains("host.example:2200"));
    const auto& entry = document["host.example:2200"];
    // Compares the whole nested object, so an extra or renamed member fails as well as a wrong
    // value.
    EXPECT_EQ(entry["key"], (nlohmann::json{{"algorithm", keyA.algorithm}, {"fingerprint", keyA.fingerprint}}));
    const double now = Date::now().secondsSinceReferenceDate;
    EXPECT_NEAR(entry["trustedAt"].get<double>(), now, 60);
    // Exact equality holds because the JSON library writes a double with enough digits to read
    // back the same value.
    EXPECT_EQ(entry["lastValidatedAt"].get<double>(), record.lastValidatedAt.secondsSinceReferenceDate);
}

TEST_F(HostKeyStoreTest, PermissionsOfFolderAndFile) {
    SSHHostKeyStore created(file);
    created.trust(host("a.example"), keyA);
    EXPECT_EQ(mode(file.parent_path()), 0700u);
    EXPECT_EQ(mode(file), 0600u);

    const auto existingFolder = folder.path() / "shared";
    fs::create_directories(existingFolder);
    ::chmod(existingFolder.c_str(), 0750);
    SSHHostKeyStore existing(existingFolder / "known_hosts.json");
    existing.trust(host("a.example"), keyA);
    // A folder that was already there keeps its mode; the file inside is still limited to its
    // owner.
    EXPECT_EQ(mode(existingFolder), 0750u);
    EXPECT_EQ(mode(existingFolder / "known_hosts.json"), 0600u);
}

TEST_F(HostKeyStoreTest, AFailedSaveKeepsTheTrustInMemory) {
    // A regular file where a folder is needed makes the save fail for any user, root included,
    // which permission bits would not.
    const auto blocker = folder.path() / "not-a-folder";
    test::writeFileText(blocker, "x");
    const auto unwritable = blocker / "known_hosts.json";
    SSHHostKeyStore store(unwritable);
    try {
        store.trust(host("a.example"), keyA);
        // Reached only if trust did not throw; without it a silent success would pass.
        ADD_FAILURE() << "saving into a file path succeeded";
    } catch (const SSHError& error) {
        EXPECT_EQ(error.errorCase(), SSHError::Case::hostKeyVerificationFailed);
        // The detail names the file and then the cause, so the start is compared in full and the
        // cause is left open.
        EXPECT_TRUE(error.detail()->starts_with("Nu s-au putut salva host key-urile în " + unwritable.string() + ": "));
    }
    // Verifying does not throw here, so a path below a regular file counts as having no file yet
    // and not as an unreadable one.
    EXPECT_NE(store.verify(host("a.example"), keyA).asTrusted(), nullptr);
}

TEST_F(HostKeyStoreTest, AFailedRemovalKeepsTheKeyTrusted) {
    const auto blocker = folder.path() / "not-a-folder";
    test::writeFileText(blocker, "x");
    SSHHostKeyStore store(blocker / "known_hosts.json");
    // The save fails but the key stays trusted in memory, which is the starting point the removal
    // needs.
    EXPECT_THROW(store.trust(host("a.example"), keyA), SSHError);
    ASSERT_NE(store.verify(host("a.example"), keyA).asTrusted(), nullptr);
    // A failed removal is undone in memory, whereas a failed trust is kept. In both cases the host
    // remains trusted after the error.
    EXPECT_THROW(store.removeRecord("a.example", 22), SSHError);
    // The file never forgot it, so neither does the store, now or at a later write.
    EXPECT_NE(store.verify(host("a.example"), keyA).asTrusted(), nullptr);
    EXPECT_EQ(store.records().count("a.example:22"), 1u);
}

TEST_F(HostKeyStoreTest, AnUnreadableFileIsRefusedAndKept) {
    // Holds key B for the host, while the calls below present key A. A store that had used this
    // content would answer "changed".
    const std::string trusted = nlohmann::json{{"a.example:22", SSHHostKeyRecord{keyB, Date{1}, Date{2}}}}.dump();
    const auto target = folder.path() / "elsewhere.json";
    // make puts the bad file in place, reason is a piece of text the error must contain, and kept
    // checks the original both before and after it is moved.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
        std::function<void(const fs::path&)> kept;  // checks the original, wherever it now is
    };
    // Both functions copy the contents, because they run long after this lambda and its parameter
    // are gone.
    const auto writes = [&](std::string contents) {
        return std::pair{std::function<void()>([this, contents] { test::writeFileText(file, contents); }),
                         std::function<void(const fs::path&)>([contents](const fs::path& at) { EXPECT_EQ(test::readFileText(at), contents); })};
    };
    std::vector<Case> cases;
    const auto addWritten = [&](const char* name, std::string contents, std::string reason) {
        auto [make, kept] = writes(std::move(contents));
        cases.push_back({name, make, std::move(reason), kept});
    };
    addWritten("not JSON", "{\"a.example:22\": {\"key\": ", "parse error");
    addWritten("record without trustedAt",
               R"({"a.example:22":{"key":{"algorithm":"ssh-ed25519","fingerprint":"SHA256:x"},"lastValidatedAt":1}})", "trustedAt");
    // Valid JSON of the wrong type: an empty array must not pass for an empty set of records.
    addWritten("not an object", "[]", "object");
    addWritten("JSON, a NUL and more bytes", trusted + std::string(1, '\0') + "tail", "NUL");
    // The padding leaves the JSON valid, so the size limit alone causes the refusal.
    addWritten("over the size limit", trusted + std::string(storeFileSizeLimit, ' '), "is larger than 16 MiB");
    cases.push_back({"symbolic link",
                     [&] {
                         // The target is a good file with a trusted record, so the link itself is
                         // what gets refused.
                         test::writeFileText(target, trusted);
                         fs::create_directories(file.parent_path());
                         fs::create_symlink(target, file);
                     },
                     "is a symbolic link",
                     [&](const fs::path& at) {
                         EXPECT_TRUE(fs::is_symlink(at));
                         EXPECT_EQ(test::readFileText(target), trusted);
                     }});
    // A folder with something in it, so moving it aside must bring its contents along.
    cases.push_back({"folder", [&] { fs::create_directories(file / "inside"); }, "is a folder",
                     [](const fs::path& at) { EXPECT_TRUE(fs::is_directory(at / "inside")); }});

    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.make();
        SSHHostKeyStore store(file);
        ASSERT_TRUE(store.unreadableFileReason());
        EXPECT_NE(store.unreadableFileReason()->find(testCase.reason), std::string::npos) << *store.unreadableFileReason();
        // Reading is refused as well as writing. If verify answered "unknown" here, a host whose
        // key had changed would look like one never seen.
        for (auto attempt : {0, 1, 2, 3}) {
            try {
                if (attempt == 0) store.verify(host("a.example"), keyA);
                if (attempt == 1) store.trust(host("a.example"), keyA);
                if (attempt == 2) store.markValidated(host("a.example"), keyA);
                if (attempt == 3) store.removeRecord("a.example", 22);
                ADD_FAILURE() << "operation " << attempt << " used an unreadable file";
            } catch (const SSHError& error) {
                EXPECT_EQ(error.errorCase(), SSHError::Case::hostKeyVerificationFailed);
                EXPECT_NE(error.detail()->find(testCase.reason), std::string::npos) << *error.detail();
            }
        }
        // Four refused operations later, the original must still be in its place and unaltered.
        testCase.kept(file);

        // Only the user's action moves it aside; nothing is deleted.
        const auto aside = store.setAsideUnreadableFile();
        ASSERT_TRUE(aside);
        testCase.kept(*aside);
        // The same store object works again once the file is moved. The answer is "unknown", so no
        // record was taken from the file set aside.
        EXPECT_TRUE(store.verify(host("a.example"), keyA).isUnknown());
        store.trust(host("a.example"), keyA);
        EXPECT_NE(SSHHostKeyStore(file).verify(host("a.example"), keyA).asTrusted(), nullptr);
        // remove_all and not remove, because in the last case what was set aside is a folder that
        // is not empty.
        fs::remove_all(*aside);
        fs::remove(file);
        fs::remove(target);
    }
}

TEST_F(HostKeyStoreTest, AnEmptyFileHoldsNoKeys) {
    // No text and mere blank lines both mean no records yet, although neither is valid JSON;
    // broken JSON is refused instead.
    for (const std::string contents : {"", "\n  \n"}) {
        test::writeFileText(file, contents);
        SSHHostKeyStore store(file);
        EXPECT_EQ(store.unreadableFileReason(), std::nullopt);
        EXPECT_TRUE(store.verify(host("a.example"), keyA).isUnknown());
        store.trust(host("a.example"), keyA);
        EXPECT_NE(SSHHostKeyStore(file).verify(host("a.example"), keyA).asTrusted(), nullptr);
        fs::remove(file);
    }
}

TEST_F(HostKeyStoreTest, AFileThatTurnsUnreadableLaterIsRefused) {
    SSHHostKeyStore store(file);
    store.trust(host("a.example"), keyA);
    test::writeFileText(file, "garbage");
    // The key is still in this store's memory, but each call looks at the file first and throws
    // rather than answer from the older copy.
    EXPECT_THROW(store.verify(host("a.example"), keyA), SSHError);
    EXPECT_THROW(store.trust(host("b.example"), keyB), SSHError);
    // The refused trust must not have replaced the damaged file with a fresh one.
    EXPECT_EQ(test::readFileText(file), "garbage");
}

TEST_F(HostKeyStoreTest, StoresOnOneFileKeepEachOthersKeys) {
    SSHHostKeyStore first(file);
    SSHHostKeyStore second(file);
    first.trust(host("one.example"), keyA);
    second.trust(host("two.example"), keyB);
    // Removing a host that has no record must not write back this store's older view, which lacks
    // two.example.
    first.removeRecord("three.example", 22);
    EXPECT_NE(first.verify(host("two.example"), keyB).asTrusted(), nullptr);

    // A removal in one store is not undone by the other's next save.
    second.removeRecord("one.example", 22);
    // This store once trusted one.example itself. Its save must start from the file, or the record
    // the second store removed would return; two.example and four.example are what remain.
    first.trust(host("four.example"), keyA);
    const auto records = SSHHostKeyStore(file).records();
    EXPECT_EQ(records.count("one.example:22"), 0u);
    EXPECT_EQ(records.count("two.example:22"), 1u);
    EXPECT_EQ(records.count("four.example:22"), 1u);
}

TEST_F(HostKeyStoreTest, ConcurrentSaversLoseNothing) {
    constexpr int perThread = 40;
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 4; ++worker) {
        threads.emplace_back([this, worker] {
            // Each thread has its own store on the shared file, so reading, changing and writing
            // must exclude other store objects too, not just other callers of one object.
            SSHHostKeyStore store(file);
            for (int index = 0; index < perThread; ++index) {
                std::string name = "h";
                // Worker and index make each name unique, as in "h2-17.example", so 4 threads with
                // 40 names each must leave 160 records. A save based on an outdated read would
                // leave fewer.
                name.append(std::to_string(worker)).append("-").append(std::to_string(index)).append(".example");
                store.trust(host(name), keyA);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(SSHHostKeyStore(file).records().size(), 4u * perThread);
    // Nothing else may stay in the folder, so temporary files from the many writes have to be
    // gone.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "known_hosts.json") << "stray file " << entry.path();
    }
}

TEST_F(HostKeyStoreTest, MigratesTheOldPreferencesEntry) {
    const std::string key(SSHHostKeyStore::defaultLegacyStorageKey);
    // The trust date is fixed at 100 and only the validation date varies, since that date decides
    // which record wins.
    auto record = [](const SSHHostKey& hostKey, double validated) {
        return nlohmann::json(SSHHostKeyRecord{hostKey, Date{100}, Date{validated}});
    };
    // Compared with the old entry below: "same" ties at 500 and keeps the file's key, "newer" has
    // 500 against 900 and takes the old entry's key, and "old" and "fileonly" each exist on one
    // side and are kept.
    test::writeFileText(file, nlohmann::json{{"same:22", record(keyA, 500)}, {"newer:22", record(keyA, 500)}, {"fileonly:22", record(keyA, 1)}}.dump());
    auto legacy = std::make_shared<FakeLegacyPreferences>();
    legacy->values[key] =
        nlohmann::json{{"same:22", record(keyB, 500)}, {"newer:22", record(keyB, 900)}, {"old:22", record(keyB, 2)}}.dump();

    SSHHostKeyStore store(file, legacy, key);
    // Read through another store right after construction, so the merge has reached the file by
    // the time the constructor returns.
    const auto records = SSHHostKeyStore(file).records();
    EXPECT_EQ(records.at("same:22").key, keyA);  // equal dates: the file wins
    EXPECT_EQ(records.at("newer:22").key, keyB);
    EXPECT_EQ(records.at("old:22").key, keyB);
    EXPECT_EQ(records.at("fileonly:22").key, keyA);
    // The old entry goes once its records are in the file, so a later start has nothing to merge.
    EXPECT_TRUE(legacy->values.empty());
    EXPECT_EQ(store.records(), records);

    // Old records already in the file: the entry goes, the file is not rewritten.
    legacy->values[key] = nlohmann::json{{"old:22", record(keyB, 2)}}.dump();
    const auto modified = fs::last_write_time(file);
    const auto before = test::readFileText(file);
    SSHHostKeyStore again(file, legacy, key);
    EXPECT_TRUE(legacy->values.empty());
    EXPECT_EQ(test::readFileText(file), before);
    EXPECT_EQ(fs::last_write_time(file), modified);

    // A corrupt old entry stays where it is.
    legacy->values[key] = "{broken";
    // The constructor does not throw on the broken text, and the entry is not removed, so its
    // contents are not lost.
    SSHHostKeyStore corrupt(file, legacy, key);
    EXPECT_EQ(legacy->values.count(key), 1u);
}

}  // namespace ssh_host_key_store_test
}  // namespace kestrix
