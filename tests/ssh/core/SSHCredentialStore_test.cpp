/*
 * Drives a credential store that splits an account's login between two places: the kind of choice
 * and the key path go to a JSON preferences file, the password or passphrase to a secret store.
 * Most tests pair it with an in-memory secret store that counts reads and fails on request, and
 * with a clock moved by hand, so cache lifetimes need no waiting. Stores built by one fixture
 * share that secret store, file and clock, so a second store shows what was really saved. The last
 * test uses a keyring process and coroutines to check two overlapping saves.
 */
#include "ssh/core/SSHCredentialStore.hpp"

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "peers/SecretServicePeer.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using Kind = SSHAuthMethod::Kind;

// A secret store that counts its reads and can be made to fail.
class CountingSecretStore : public SecretStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& account) override {
        // Counted before the lock check, so a refused read counts too. ALockedStoreCachesNothing
        // depends on that when it expects 2 reads, one refused and one answered.
        ++reads;
        if (locked) throw SecretStoreError("the keyring is locked");
        auto found = items.find({service, account});
        // An absent item is an empty optional and not an exception, which keeps "nothing stored"
        // apart from "could not look".
        return found == items.end() ? std::nullopt : std::optional(found->second);
    }
    void set(const std::string& service, const std::string& account, const std::string& secret) override {
        // Throws before the map is touched, so a refused write leaves an earlier secret in place.
        // The text matters: saveCredentials hands it back to its caller.
        if (refuseWrites) throw SecretStoreError("no Secret Service is running");
        items[{service, account}] = secret;
    }
    // Neither failure flag affects a removal, and erasing an absent pair does nothing, so a save
    // can clear a secret that was never stored.
    void remove(const std::string& service, const std::string& account) override { items.erase({service, account}); }

    // The service is part of the key, so one account can hold a password and a passphrase side by
    // side.
    std::map<std::pair<std::string, std::string>, std::string> items;
    int reads = 0;
    // Makes get fail; writes still go through.
    bool locked = false;
    // Makes set fail; reads and removals still work.
    bool refuseWrites = false;
};

// Each call draws a new random id. Two hosts built from the same user, name and port therefore
// differ in id, and finding one's credentials through the other shows that the lookup goes by
// account text.
SSHHost host(const std::string& user, const std::string& hostname, int port = 22) {
    SSHHost value;
    value.id = UUID::random();
    value.displayName = hostname;
    value.hostname = hostname;
    value.port = port;
    value.username = user;
    return value;
}

const std::string passwordService(SSHCredentialStore::passwordService);
const std::string passphraseService(SSHCredentialStore::passphraseService);

// GoogleTest builds a new fixture object for each test, so the counters, flags and clock start
// over every time.
class CredentialStoreTest : public testing::Test {
protected:
    std::unique_ptr<SSHCredentialStore> makeStore() {
        // The clock lambda reads the member at each call, so moving it affects stores that already
        // exist. It captures the fixture, which must outlive the store.
        return std::make_unique<SSHCredentialStore>(secrets, file, [this] { return now; });
    }

    std::shared_ptr<CountingSecretStore> secrets = std::make_shared<CountingSecretStore>();
    fs::path file = test::processHome() / ".kestrix" / "ssh-auth-preferences.json";
    // Moves only when a test adds to it. The updatedAt in the file does not come from this clock:
    // PreferencesFileFormatAndPermissions compares it with the real date.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    SSHHost server = host("Deploy", "Server.Example", 2222);
};

// User and host name are both lowered in the key, while the port stays significant: 22 and 2222 on
// one machine are two accounts.
TEST_F(CredentialStoreTest, AccountKeyIgnoresCaseButNotPort) {
    EXPECT_EQ(SSHCredentialStore::accountKey(server), "deploy@server.example:2222");
    EXPECT_EQ(SSHCredentialStore::accountKey(host("DEPLOY", "server.EXAMPLE", 2222)), "deploy@server.example:2222");
    EXPECT_NE(SSHCredentialStore::accountKey(host("deploy", "server.example", 22)), "deploy@server.example:2222");
    // Ties the path built by hand in the fixture to the default location, so a change to either
    // one shows here.
    EXPECT_EQ(SSHCredentialStore::defaultFileURL(), file);
}

TEST_F(CredentialStoreTest, SecretsAreCachedFor120Seconds) {
    auto store = makeStore();
    // The spaces around the password must come back as given; trimming would fail the comparisons
    // below.
    store->saveCredentials(SSHAuthMethod::password(" s3cret "), server);
    // The next lookup must go to the secret store whether or not saving filled the cache, so the
    // count starts from a known point.
    store->purgeSecretCache();
    const int before = secrets->reads;
    EXPECT_EQ(store->authMethod(server), SSHAuthMethod::password(" s3cret "));
    // The secret was read at 0 s. At 119 s the cache still answers; two seconds later, at 121 s,
    // the 120 s are over and a second read follows. The hit at 119 s does not extend the life, or
    // the last count would stay at one.
    now += std::chrono::seconds(119);
    EXPECT_EQ(store->authMethod(host("deploy", "server.example", 2222)), SSHAuthMethod::password(" s3cret "));
    EXPECT_EQ(secrets->reads, before + 1);
    now += std::chrono::seconds(2);
    EXPECT_EQ(store->authMethod(server), SSHAuthMethod::password(" s3cret "));
    EXPECT_EQ(secrets->reads, before + 2);
}

TEST_F(CredentialStoreTest, AMissingSecretIsRememberedUntilSavedOrPurged) {
    // The file promises a password that the secret store does not hold.
    test::writeFileText(file, R"({"deploy@server.example:2222":{"kind":"password","updatedAt":10}})");
    auto store = makeStore();
    EXPECT_EQ(store->authMethod(server), std::nullopt);
    secrets->items[{passwordService, "deploy@server.example:2222"}] = "added elsewhere";
    // Five hours is far beyond the 120 s a found secret lives, yet the count stays at 1: a
    // remembered miss does not expire with time.
    now += std::chrono::hours(5);
    EXPECT_EQ(store->authMethod(server), std::nullopt);
    EXPECT_EQ(secrets->reads, 1);
    // Purging forgets misses as well as found secrets, so the item added behind the store's back
    // is seen now.
    store->purgeSecretCache();
    EXPECT_EQ(store->authMethod(server), SSHAuthMethod::password("added elsewhere"));
}

TEST_F(CredentialStoreTest, ALockedStoreCachesNothing) {
    test::writeFileText(file, R"({"deploy@server.example:2222":{"kind":"privateKey","privateKeyPath":"~/.ssh/id_ed25519","updatedAt":10}})");
    secrets->items[{passphraseService, "deploy@server.example:2222"}] = "phrase";
    auto store = makeStore();
    secrets->locked = true;
    // A refused read costs the passphrase but not the method: the key path comes from the file and
    // is returned alone, with its "~" unexpanded.
    EXPECT_EQ(store->authMethod(server), SSHAuthMethod::privateKey("~/.ssh/id_ed25519", std::nullopt));
    secrets->locked = false;
    // The clock has not moved and nothing was purged. Getting the phrase now shows that the
    // failure was not remembered as a missing secret.
    EXPECT_EQ(store->authMethod(server), SSHAuthMethod::privateKey("~/.ssh/id_ed25519", "phrase"));
    EXPECT_EQ(secrets->reads, 2);
}

TEST_F(CredentialStoreTest, SavingAChoiceKeepsOnlyItsOwnSecret) {
    const std::string account = "deploy@server.example:2222";
    // The two optionals say what the secret store must hold after the save; nullopt means no item
    // at all, so an empty passphrase must not be stored as an empty item. The date inside the
    // expected preference is left at its default and is not compared.
    struct Case {
        const char* name;
        SSHAuthMethod method;
        std::optional<std::string> password;
        std::optional<std::string> passphrase;
        SSHSavedAuthPreference expected;
    };
    const std::vector<Case> cases = {
        {"password", SSHAuthMethod::password("pw"), "pw", std::nullopt, {Kind::password, std::nullopt, {}}},
        {"key with passphrase", SSHAuthMethod::privateKey("~/.ssh/k", "pp"), std::nullopt, "pp", {Kind::privateKey, "~/.ssh/k", {}}},
        {"key with empty passphrase", SSHAuthMethod::privateKey("/k", ""), std::nullopt, std::nullopt, {Kind::privateKey, "/k", {}}},
        {"agent", SSHAuthMethod::agent(), std::nullopt, std::nullopt, {Kind::agent, std::nullopt, {}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Both secrets exist before each save, so one that the new choice should have cleared
        // would still be found. The agent case must clear both.
        secrets->items = {{{passwordService, account}, "old password"}, {{passphraseService, account}, "old passphrase"}};
        auto store = makeStore();
        store->saveCredentials(testCase.method, server);
        // Looks in the map directly, past get, so the result cannot come from a store's cache.
        auto secret = [&](const std::string& service) -> std::optional<std::string> {
            auto found = secrets->items.find({service, account});
            return found == secrets->items.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(secret(passwordService), testCase.password);
        EXPECT_EQ(secret(passphraseService), testCase.passphrase);
        auto saved = store->savedAuthPreference(server);
        // Must stop the test on failure, because the next lines dereference the optional.
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->kind, testCase.expected.kind);
        EXPECT_EQ(saved->privateKeyPath, testCase.expected.privateKeyPath);

        // Another store reads the same choice back from the file.
        auto reopened = makeStore();
        EXPECT_EQ(reopened->savedAuthPreference(server), saved);
        // A key saved with an empty passphrase reads back as a key without one, so for "/k" the
        // expected method is rebuilt from the path alone. In the other cases the method comes back
        // as it was given.
        EXPECT_EQ(reopened->authMethod(server), testCase.method.kind() == Kind::privateKey && !testCase.passphrase
                                                    ? SSHAuthMethod::privateKey(testCase.method.asPrivateKey()->path)
                                                    : testCase.method);
    }
}

// The caller hears why; the account keeps what it had.
TEST_F(CredentialStoreTest, AFailedSecretSaveChangesNothing) {
    auto store = makeStore();
    // An empty result means the secret store accepted the secret; a string is that store's own
    // error text.
    EXPECT_EQ(store->saveCredentials(SSHAuthMethod::privateKey("~/.ssh/id_rsa", "first"), server), std::nullopt);
    // The whole text is kept for comparison, so even a new updatedAt after a refused save would be
    // noticed.
    const auto fileBefore = test::readFileText(file);
    secrets->refuseWrites = true;
    // This save would change the kind and drop the passphrase. Secret writes therefore have to
    // succeed before the preference is changed or the other secret removed; in the opposite order
    // the checks below would find a password choice or a lost "first".
    EXPECT_EQ(store->saveCredentials(SSHAuthMethod::password("second"), server), "no Secret Service is running");
    EXPECT_EQ(store->saveCredentials(SSHAuthMethod::privateKey("~/.ssh/id_rsa", "other"), server),
              "no Secret Service is running");
    EXPECT_EQ(test::readFileText(file), fileBefore);
    EXPECT_EQ(store->savedAuthPreference(server)->kind, Kind::privateKey);
    EXPECT_EQ(secrets->items.at({passphraseService, "deploy@server.example:2222"}), "first");
    EXPECT_EQ(secrets->items.count({passwordService, "deploy@server.example:2222"}), 0u);
}

TEST_F(CredentialStoreTest, PreferencesFileFormatAndPermissions) {
    auto store = makeStore();
    store->saveCredentials(SSHAuthMethod::privateKey("~/.ssh/id_ed25519", "key passphrase"), server);
    store->saveCredentials(SSHAuthMethod::password("account password"), host("root", "db.example"));
    store->saveCredentials(SSHAuthMethod::agent(), host("git", "code.example"));

    const auto document = nlohmann::json::parse(test::readFileText(file));
    EXPECT_EQ(document.size(), 3u);
    EXPECT_EQ(document["deploy@server.example:2222"]["kind"], "privateKey");
    EXPECT_EQ(document["deploy@server.example:2222"]["privateKeyPath"], "~/.ssh/id_ed25519");
    // A choice without a key path leaves the member out; a null value would still count as
    // contained.
    EXPECT_FALSE(document["root@db.example:22"].contains("privateKeyPath"));
    // The date is a plain number of seconds since the reference date. The 60 s margin allows for a
    // slow run.
    EXPECT_NEAR(document["git@code.example:22"]["updatedAt"].get<double>(), Date::now().secondsSinceReferenceDate, 60);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. Only the owner may read the
    // file, and below, only the owner may enter its folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // No secret reaches any file.
    for (const auto& entry : fs::recursive_directory_iterator(test::processHome())) {
        if (!entry.is_regular_file()) continue;
        const auto contents = test::readFileText(entry.path());
        EXPECT_EQ(contents.find("key passphrase"), std::string::npos) << entry.path();
        EXPECT_EQ(contents.find("account password"), std::string::npos) << entry.path();
    }

    // Removal has to clear both halves, the file entry and the stored passphrase; either one left
    // behind fails a check below.
    store->removeCredentials(server);
    EXPECT_FALSE(nlohmann::json::parse(test::readFileText(file)).contains("deploy@server.example:2222"));
    EXPECT_EQ(secrets->items.count({passphraseService, "deploy@server.example:2222"}), 0u);
    EXPECT_EQ(store->authMethod(server), std::nullopt);
}

TEST_F(CredentialStoreTest, AnUnreadableEntryIsSkippedAndKept) {
    // Kept as a JSON value so that the entry can be compared whole after the rewrite, with its
    // unknown kind and its date.
    const nlohmann::json unknownKind = {{"kind", "certificate"}, {"updatedAt", 5}};
    // One good entry between two kinds of damage: b has a kind the store does not know, c has text
    // where a number belongs. Neither may stop a from being read.
    test::writeFileText(file, nlohmann::json{{"a@one.example:22", {{"kind", "agent"}, {"updatedAt", 1}}},
                                   {"b@two.example:22", unknownKind},
                                   {"c@three.example:22", {{"kind", "privateKey"}, {"updatedAt", "yesterday"}}}}
                        .dump());
    auto store = makeStore();
    EXPECT_EQ(store->authMethod(host("a", "one.example")), SSHAuthMethod::agent());
    EXPECT_EQ(store->savedAuthPreference(host("b", "two.example")), std::nullopt);

    // Saving an unrelated account rewrites the file. A store that wrote back only the entries it
    // understood would lose b and c at this point.
    store->saveCredentials(SSHAuthMethod::agent(), host("d", "four.example"));
    const auto document = nlohmann::json::parse(test::readFileText(file));
    EXPECT_EQ(document["a@one.example:22"]["kind"], "agent");
    EXPECT_EQ(document["d@four.example:22"]["kind"], "agent");
    EXPECT_EQ(document["b@two.example:22"], unknownKind);
    EXPECT_TRUE(document.contains("c@three.example:22"));

    // A new choice for that account replaces the unreadable entry.
    store->saveCredentials(SSHAuthMethod::password("x"), host("b", "two.example"));
    EXPECT_EQ(nlohmann::json::parse(test::readFileText(file))["b@two.example:22"]["kind"], "password");
}

TEST_F(CredentialStoreTest, AnUnreadableFileIsMovedAsideBeforeTheNextSave) {
    // A valid document, used in three of the cases. Since its account still reads as absent there,
    // the file is refused as a whole and not used in part.
    const std::string readable = R"({"old@one.example:22":{"kind":"agent","updatedAt":1}})";
    const auto target = file.parent_path() / "shared-preferences.json";
    struct Case {
        const char* name;
        std::string contents;
        bool symbolicLink = false;
    };
    const std::vector<Case> cases{
        {"not JSON", "{ not json"},
        {"JSON, a NUL and more bytes", readable + std::string(1, '\0') + "tail"},
        {"over the size limit", readable + std::string(storeFileSizeLimit, ' ')},
        {"symbolic link", readable, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.symbolicLink) {
            test::writeFileText(target, testCase.contents);
            fs::create_symlink(target, file);
        } else {
            test::writeFileText(file, testCase.contents);
        }
        auto store = makeStore();
        // Reading gives no preference and does not throw; the file is moved only by the save that
        // follows.
        EXPECT_EQ(store->savedAuthPreference(host("old", "one.example")), std::nullopt);
        store->saveCredentials(SSHAuthMethod::agent(), server);
        EXPECT_FALSE(fs::is_symlink(file));
        // One entry, the one just saved. Nothing is carried over from the refused file, even where
        // its JSON could be parsed.
        EXPECT_EQ(nlohmann::json::parse(test::readFileText(file)).size(), 1u);
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().starts_with("ssh-auth-preferences.json.unreadable-")) aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        // The link itself is renamed and not its target, so what was set aside is still a link and
        // reading through it gives the old contents.
        EXPECT_EQ(fs::is_symlink(aside.front()), testCase.symbolicLink);
        EXPECT_EQ(test::readFileText(aside.front()), testCase.contents);
        // The next case expects exactly one file set aside, and creating its link fails if the
        // path is still taken.
        fs::remove(aside.front());
        fs::remove(file);
        fs::remove(target);
    }
}

TEST_F(CredentialStoreTest, SettingAsideNeverReplacesAnEarlierUnreadableFile) {
    test::writeFileText(file, "{ first");
    makeStore()->saveCredentials(SSHAuthMethod::agent(), server);
    fs::path first;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("ssh-auth-preferences.json.unreadable-")) first = entry.path();
    }
    ASSERT_FALSE(first.empty());
    const std::string prefix = file.string() + ".unreadable-";
    // The name set aside ends in a number of seconds. If the first was moved in second 1000, the
    // loop below also occupies 1001 to 1003, so a second move within that span meets a taken name.
    const long long seconds = std::stoll(first.string().substr(prefix.size()));
    // Whatever second the next one is set aside in, that name is already taken.
    for (long long later = seconds + 1; later <= seconds + 3; ++later) test::writeFileText(prefix + std::to_string(later), "earlier");

    test::writeFileText(file, "{ second");
    makeStore()->saveCredentials(SSHAuthMethod::agent(), server);
    EXPECT_EQ(test::readFileText(first), "{ first");
    for (long long later = seconds + 1; later <= seconds + 3; ++later) EXPECT_EQ(test::readFileText(prefix + std::to_string(later)), "earlier");
    int kept = 0;
    // Adds 1 for each file holding the second broken text. Its name is not fixed, only that it
    // survives under exactly one.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) kept += test::readFileText(entry.path()) == "{ second";
    EXPECT_EQ(kept, 1);
}

// A choice that cannot be written to its file is told as the file's failure, not the keyring's; it stays in
// memory and the next write puts it in the file.
TEST_F(CredentialStoreTest, AChoiceItsFileCannotTakeIsToldAndWrittenLater) {
    struct Case {
        std::string name;
        // Makes the folder refuse the file and returns the error expected; nothing when it cannot here.
        std::function<std::optional<std::errc>(const fs::path& folder)> refuse;
        std::function<void(const fs::path& folder)> allow;
    };
    // Declared outside the loop and before the cases, because refuse creates these helpers and
    // allow uses them later through captured references.
    std::optional<test::ImmutableFolder> immutable;
    std::optional<test::SmallFileSystem> small;
    const std::vector<Case> cases = {
        {"a file where the folder goes",
         [](const fs::path& folder) -> std::optional<std::errc> {
             fs::remove_all(folder);
             test::writeFileText(folder, "a file where the folder goes");
             return std::errc::not_a_directory;
         },
         [](const fs::path& folder) { fs::remove(folder); }},
        {"an immutable folder",
         [&](const fs::path& folder) -> std::optional<std::errc> {
             fs::create_directories(folder);
             // An empty result tells the loop to skip the case, since this process may not be able
             // to set the attribute.
             if (!immutable.emplace(folder).applied()) return std::nullopt;
             return std::errc::operation_not_permitted;
         },
         [&](const fs::path&) { immutable->lift(); }},
        {"a full file system",
         [&](const fs::path& folder) -> std::optional<std::errc> {
             if (!small.emplace("credentials-full").mounted()) return std::nullopt;
             fs::create_directories(folder.parent_path());
             // The preferences folder becomes a link into the small file system, so writes below
             // it run out of space while the rest of the home folder is unaffected.
             fs::create_directory_symlink(small->path(), folder);
             small->fill();
             return std::errc::no_space_on_device;
         },
         [&](const fs::path&) { small->free(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto folder = file.parent_path();
        // Each case needs the folder's path free: creating the link would fail on an existing
        // folder.
        fs::remove_all(folder);
        const auto expected = testCase.refuse(folder);
        if (!expected) {
            std::cout << "skipped " << testCase.name << ": not possible in this process\n";
            continue;
        }
        auto store = makeStore();
        // The secret was stored, so no secret error is returned. The file's failure is reported
        // separately, by saveFailure.
        EXPECT_EQ(store->saveCredentials(SSHAuthMethod::password("kept"), server), std::nullopt);
        const auto failure = store->saveFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->file, file);
        EXPECT_EQ(failure->error, std::make_error_code(*expected)) << failure->error.message();
        // The kind comes from memory here, as the file never received it.
        EXPECT_EQ(store->authMethod(server), SSHAuthMethod::password("kept"));

        testCase.allow(folder);
        // Writes the pending choice without a new save, and success clears the recorded failure.
        store->retrySave();
        EXPECT_EQ(store->saveFailure(), std::nullopt);
        EXPECT_EQ(makeStore()->savedAuthPreference(server).value_or(SSHSavedAuthPreference{}).kind, Kind::password);
        // Looks at the text on disk too, so the entry is seen without going through a store.
        EXPECT_NE(test::readFileText(file).find("deploy@server.example:2222"), std::string::npos);
        fs::remove_all(folder);
    }
}

TEST_F(CredentialStoreTest, AKeyChoiceWithoutAPathGivesNoMethod) {
    // An empty path is treated like a missing one: the kind is known, but there is no key to
    // offer.
    test::writeFileText(file, R"({"deploy@server.example:2222":{"kind":"privateKey","privateKeyPath":"","updatedAt":10}})");
    EXPECT_EQ(makeStore()->authMethod(server), std::nullopt);
}

// Two saves of one account made one right after the other, on a keyring that answers on its own thread: a
// password, then a key with its passphrase. The second is what stays, whole: the key with its passphrase,
// and no password. Interleaved, the first save's removal of the passphrase came after the second had stored it.
TEST_F(CredentialStoreTest, TwoQuickSavesOfOneAccountAreMadeOneAfterTheOther) {
    test::PrivateSecretService secretService;
    ASSERT_TRUE(secretService.isRunning()) << "gnome-keyring did not start";
    auto keyring = std::make_shared<LibsecretSecretStore>();
    // Built without a clock, unlike the fixture's stores, so this one runs on its default.
    SSHCredentialStore store(keyring, file);
    const auto account = host("deploy", "build.example");
    boost::asio::io_context io;
    int done = 0;
    std::vector<std::optional<std::string>> failures;
    // Called as each coroutine ends. The count lets the loop below stop, and the results line up
    // in order of completion.
    const auto ended = [&](std::exception_ptr, std::optional<std::string> failure) {
        failures.push_back(std::move(failure));
        ++done;
    };
    // Nothing runs until the loop is driven below, so both saves are queued before either one
    // starts.
    boost::asio::co_spawn(io, store.awaitSaveCredentials(SSHAuthMethod::password("pw"), account), ended);
    boost::asio::co_spawn(io, store.awaitSaveCredentials(SSHAuthMethod::privateKey("~/.ssh/id_build", "pp"), account), ended);
    ASSERT_TRUE(test::runLoopUntil(io, [&] { return done == 2; }));
    EXPECT_EQ(failures, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));

    const auto key = SSHCredentialStore::accountKey(account);
    EXPECT_EQ(keyring->get(passphraseService, key), "pp") << "the key lost its passphrase";
    EXPECT_FALSE(keyring->get(passwordService, key));
    // A new store on the same keyring and file, so the answer comes from what was saved and not
    // from the first store's memory.
    SSHCredentialStore reopened(keyring, file);
    EXPECT_EQ(test::runCoroutine(io, reopened.awaitAuthMethod(account), std::chrono::seconds(20)),
              SSHAuthMethod::privateKey("~/.ssh/id_build", "pp"));
}

}  // namespace
}  // namespace kestrix
