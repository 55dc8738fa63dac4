/*
 * Checks how SSH keys are listed, imported, copied and picked, using real key files in a scratch
 * folder under the home directory. Each expected fingerprint comes from running ssh-keygen on the
 * same key, so the parser is held against an independent answer. Two tests build an AppState on
 * in-memory stores and read its key list and message back; the others call the free functions
 * directly. The fixture makes a new folder for each test and deletes it afterwards, and paths are
 * compared both in full and in their "~/" form.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "peers/SSHAgentPeer.hpp"
#include "platform/Clipboard.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/Paths.hpp"
#include "platform/PreferencesStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "state/AppState.hpp"
#include "state/SSHKeyManager.hpp"
#include "support/TestEnvironment.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace app_state_ssh_keys_test {

namespace fs = std::filesystem;

// The "SHA256:…" field of `ssh-keygen -lf`.
std::string keygenFingerprint(const fs::path& file) {
    // The tool prints the bit count, then the fingerprint, so for "256 SHA256:abc name (ED25519)"
    // the second word is returned. A failed run is recorded as a test failure but still returns,
    // possibly with an empty string.
    std::string output;
    EXPECT_EQ(test::runToolWithEnvironment("/usr/bin/ssh-keygen", {"-lf", file.string()}, {}, output), 0) << output;
    std::istringstream words(output);
    std::string bits, fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

// Keeps the whole history of copied texts, so comparing `texts` with a one-element vector also
// proves that nothing was copied twice.
class RecordingClipboard final : public Clipboard {
public:
    std::optional<std::string> text() const override {
        return texts.empty() ? std::nullopt : std::optional<std::string>(texts.back());
    }
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Counts writes per key while passing everything on to `inner`. Reads and removals are not
// counted.
class CountingPreferences final : public PreferencesStore {
public:
    std::optional<PreferenceValue> value(const std::string& key) const override { return inner.value(key); }
    void setValue(const std::string& key, PreferenceValue value) override {
        // Counted before forwarding and without comparing values, so writing an unchanged value
        // still shows up.
        ++writes[key];
        inner.setValue(key, std::move(value));
    }
    void remove(const std::string& key) override { inner.remove(key); }
    InMemoryPreferencesStore inner;
    std::map<std::string, int> writes;
};

class SSHKeyManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // A home such as "/home/u/" has an empty last component after normalising. Dropping it
        // gives "/home/u", which the string comparisons and relative paths below rely on.
        home = paths::homeDirectory()->lexically_normal();
        if (!home.has_filename()) home = home.parent_path();
        // The folder has to lie under the home directory, or `tilde` could not express its files
        // without ".." parts. The random UUID keeps runs apart.
        keys = home / ("keys-" + UUID::random().uuidString());
        fs::create_directories(keys);
    }
    void TearDown() override { fs::remove_all(keys); }

    // The public half is expected beside the private key as "<name>.pub"; several tests read or
    // delete it there.
    fs::path generate(const std::string& name, const std::string& type, const std::string& passphrase = "") {
        const auto path = keys / name;
        test::SSHAgentPeer::generateKey(path, type, passphrase);
        return path;
    }

    // With home "/home/u", the path "/home/u/keys-1/a" becomes "~/keys-1/a". Only meaningful for
    // paths below `home`.
    std::string tilde(const fs::path& path) const { return "~/" + path.lexically_relative(home).string(); }

    fs::path home;
    fs::path keys;
};

// An empty `algorithm` means that no fingerprint can be had. Without the public file, unencrypted
// Ed25519 and ECDSA keys still give one from the private file, while RSA and passphrase-protected
// keys give none.
TEST_F(SSHKeyManagerTest, FingerprintsMatchSSHKeygenWithOrWithoutThePublicFile) {
    struct Row {
        const char* name;
        const char* type;
        const char* passphrase;
        bool keepPublicFile;
        std::optional<std::string> algorithm;
    };
    const std::vector<Row> rows = {
        {"ed-with-pub", "ed25519", "", true, "ssh-ed25519"},
        {"ed-alone", "ed25519", "", false, "ssh-ed25519"},
        {"ecdsa-alone", "ecdsa", "", false, "ecdsa-sha2-nistp256"},
        {"rsa-with-pub", "rsa", "", true, "ssh-rsa"},
        {"rsa-alone", "rsa", "", false, std::nullopt},
        {"ed-encrypted-alone", "ed25519", "secret-pass", false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto key = generate(row.name, row.type, row.passphrase);
        // Taken from the public file, so it must be read before the next line may delete that
        // file.
        const auto expected = keygenFingerprint(fs::path(key.string() + ".pub"));
        if (!row.keepPublicFile) fs::remove(key.string() + ".pub");
        const auto line = sshPublicKeyLine(key.string());
        const auto fingerprint = line ? sshPublicKeyFingerprint(*line) : std::nullopt;
        // Stops the test when only one side has a value; past the `continue`, both optionals can
        // be dereferenced.
        ASSERT_EQ(fingerprint.has_value(), row.algorithm.has_value());
        if (!fingerprint) continue;
        EXPECT_EQ(fingerprint->first, *row.algorithm);
        EXPECT_EQ(fingerprint->second, expected);
    }
}

TEST_F(SSHKeyManagerTest, PublicKeyLinesThatDoNotParseGiveNoFingerprint) {
    // A lone algorithm word, a body that is not Base64, an empty line and a blank line.
    const std::vector<std::string> lines = {"ssh-ed25519", "ssh-ed25519 !!notbase64!!", "", "   "};
    for (const auto& line : lines) EXPECT_EQ(sshPublicKeyFingerprint(line), std::nullopt) << line;
    const auto key = keys / "one-word";
    std::ofstream(key) << "not a key";
    // The public file mixes blank lines, a CRLF and a line with just the algorithm word, and the
    // private file holds no key to fall back on. The key must still be listed, only without a
    // public key.
    std::ofstream(key.string() + ".pub") << "\n  \r\n ssh-ed25519 \n";
    const auto entries = makeConfiguredSSHKeyEntries({key.string()}, {}, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].publicKeyAvailable);
    EXPECT_EQ(entries[0].fingerprint, std::nullopt);
}

// One key can reach the list through several hosts, through the import list and in two spellings;
// each file must end up as a single entry.
TEST_F(SSHKeyManagerTest, TheListHoldsUsedAndImportedKeysOnce) {
    const auto shared = generate("shared", "ed25519");
    // A host without a saved choice authenticates with the default key, which exists here.
    const auto requested = home / ".ssh" / "id_ed25519";
    fs::create_directories(requested.parent_path());
    test::SSHAgentPeer::generateKey(requested, "ed25519", "");
    // This key lies outside the fixture's folder, so `TearDown` does not delete it. The destructor
    // does, even when an ASSERT leaves the test early.
    struct RemoveDefaultKey {
        fs::path path;
        ~RemoveDefaultKey() {
            fs::remove(path);
            fs::remove(fs::path(path.string() + ".pub"));
        }
    } removeDefaultKey{requested};
    const auto importedOnly = generate("imported", "ed25519");
    const auto secrets = std::make_shared<InMemorySecretStore>();
    const auto credentials = std::make_shared<SSHCredentialStore>(secrets, keys / "auth.json");

    auto hostNamed = [](const std::string& name, const std::string& address, Host::Kind kind = Host::Kind::ssh) {
        return test::savedHost(name, address, "root", 22, kind);
    };
    // Two hosts share a name but not an address, so each has its own saved choice while the list
    // of names must show "web" once.
    const auto web = hostNamed("web", "web.example");
    const auto webTwin = hostNamed("web", "web2.example");
    const auto keyless = hostNamed("keyless", "keyless.example");
    const auto fromRequest = hostNamed("db", "db.example");
    const auto desktop = hostNamed("desk", "desk.example", Host::Kind::rdp);
    // The same file is saved once as "~/…" and once as a full path. Both must expand to one path
    // for the entries to merge.
    credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, tilde(shared), *sshHost(web));
    credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, shared.string(), *sshHost(webTwin));
    credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, std::nullopt, *sshHost(keyless));

    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue("app.preferences.hosts.saved",
                    test::jsonBytes(arrayToJSON(std::vector<Host>{web, webTwin, keyless, fromRequest, desktop},
                                                DateCoding::secondsSinceReferenceDate)));
    // The shared key is imported as well as used, which must mark the existing entry as imported
    // instead of adding another.
    store->setValue("app.preferences.ssh.importedPrivateKeyPaths", std::vector<std::string>{tilde(shared), importedOnly.string()});
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    dependencies.sshCredentialStore = credentials;
    const auto state = AppState::make(std::move(dependencies), false);

    const auto& entries = state->configuredSSHKeys();
    // Three entries: the default key, the shared key and the one that is only imported. The
    // assertion must stop here on a mismatch, as the lines below index the vector.
    ASSERT_EQ(entries.size(), 3u);
    // Used keys first, by their shown path.
    EXPECT_EQ(entries[0].expandedPath, requested.string());
    // "keyless" is absent: its saved choice is a private key without a path, which does not count
    // as using the default key. "db" has no saved choice at all, so its request's key counts.
    EXPECT_EQ(entries[0].usedByHostNames, std::vector<std::string>{"db"});
    EXPECT_FALSE(entries[0].isImported);
    EXPECT_EQ(entries[1].expandedPath, shared.string());
    EXPECT_EQ(entries[1].displayPath, tilde(shared));
    EXPECT_EQ(entries[1].usedByHostNames, std::vector<std::string>{"web"});
    EXPECT_TRUE(entries[1].isImported);
    EXPECT_TRUE(entries[1].existsOnDisk);
    EXPECT_EQ(entries[1].fingerprint, keygenFingerprint(fs::path(shared.string() + ".pub")));
    EXPECT_EQ(entries[2].expandedPath, importedOnly.string());
    EXPECT_TRUE(entries[2].usedByHostNames.empty());
}

TEST_F(SSHKeyManagerTest, ImportAndCopyReportEveryOutcome) {
    const auto key = generate("import-me", "ed25519");
    auto store = std::make_shared<CountingPreferences>();
    auto clipboard = std::make_shared<RecordingClipboard>();
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    dependencies.clipboard = clipboard;
    const auto state = AppState::make(std::move(dependencies), false);
    const std::string importedKey = "app.preferences.ssh.importedPrivateKeyPaths";

    EXPECT_FALSE(state->importSSHPrivateKey("  \n"));
    EXPECT_EQ(state->sshKeyManagerMessage(), "Selectează o cale validă pentru cheia SSH.");
    // A folder exists on disk but is not a key file, and is reported in the same words as a
    // missing path.
    EXPECT_FALSE(state->importSSHPrivateKey(keys.string()));
    EXPECT_EQ(state->sshKeyManagerMessage(), "Cheia nu există pe disc: " + tilde(keys));
    // Refused imports leave the stored list alone. `operator[]` supplies the 0 for a key that was
    // never written.
    EXPECT_EQ(store->writes[importedKey], 0);

    // Blanks around the path and the "~" are both accepted; the message shows the short form
    // again.
    EXPECT_TRUE(state->importSSHPrivateKey(" " + tilde(key) + "\n"));
    EXPECT_EQ(state->sshKeyManagerMessage(), "Cheie importată: " + tilde(key));
    // The number of writes for one import is left open and serves as the baseline for the repeat
    // below.
    const auto writes = store->writes[importedKey];
    EXPECT_GT(writes, 0);
    // The full path names the key already imported in its "~/" form, so the call succeeds without
    // a write or a second entry.
    EXPECT_TRUE(state->importSSHPrivateKey(key.string()));
    EXPECT_EQ(store->writes[importedKey], writes) << "an imported key is not written again";
    ASSERT_EQ(state->configuredSSHKeys().size(), 1u);
    // The stored path is the expanded one, although the import was given in the "~/" form.
    EXPECT_EQ(store->inner.strings(importedKey), std::vector<std::string>{key.string()});

    // The clipboard must receive the first line of the public file without its newline, which
    // `std::getline` strips.
    state->copySSHPublicKey(state->configuredSSHKeys()[0]);
    EXPECT_EQ(state->sshKeyManagerMessage(), "Public key copiată pentru import-me.");
    std::ifstream publicFile(key.string() + ".pub");
    std::string line;
    std::getline(publicFile, line);
    EXPECT_EQ(clipboard->texts, std::vector<std::string>{line});

    // With both files gone there is nothing to read or derive a public key from. The entry stays
    // listed, but now says that its file is missing.
    fs::remove(key);
    fs::remove(key.string() + ".pub");
    state->copySSHPublicKey(state->configuredSSHKeys()[0]);
    EXPECT_EQ(state->sshKeyManagerMessage(), "Nu am găsit o cheie publică pentru " + tilde(key) + ".");
    EXPECT_FALSE(state->configuredSSHKeys()[0].existsOnDisk);
}

TEST_F(SSHKeyManagerTest, TheKeyDialogStartsWhereTheCurrentPathPoints) {
    const auto key = generate("picked", "ed25519");
    fs::create_directories(home / ".ssh");
    // An existing file gives its folder and name, an existing folder gives itself, and a missing
    // file in an existing folder gives just that folder. Anything else, blank text included, falls
    // back to "~/.ssh".
    struct Row {
        std::string current;
        std::optional<fs::path> folder;
        std::optional<std::string> name;
    };
    const std::vector<Row> rows = {
        {tilde(key), keys, std::string("picked")},
        {keys.string(), keys, std::nullopt},
        {(keys / "missing").string(), keys, std::nullopt},
        {"/no/such/folder/key", home / ".ssh", std::nullopt},
        {"  ", home / ".ssh", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto request = sshKeyFilePickerRequest(row.current);
        EXPECT_EQ(request.startFolder, row.folder) << row.current;
        EXPECT_EQ(request.selectedName, row.name) << row.current;
        EXPECT_EQ(request.title, "Alege cheia SSH");
        EXPECT_EQ(request.confirmTitle, "Selectează");
        EXPECT_TRUE(request.showsHiddenFiles);
    }
}

}  // namespace app_state_ssh_keys_test
}  // namespace kestrix
