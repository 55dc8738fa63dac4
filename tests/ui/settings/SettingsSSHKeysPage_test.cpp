/*
 * Tests the SSH keys settings page: importing private keys, forgetting trusted host keys,
 * importing an SSH config and switching the agent off. Keys are generated by the real ssh-keygen
 * in a temporary folder, and a queued file picker hands their paths to the page in place of a
 * dialog. The results are read from the page's rows and labels, then from the settings file or the
 * host key file. The machine needs ssh-keygen and a POSIX shell.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <QLabel>
#include <QTest>

#include "SettingsTestState.hpp"
#include "platform/FilePicker.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

// Answers each file dialog with the next queued path (none cancels).
using test::QueuedFilePicker;

// What a command prints on its standard output.
std::string commandOutput(const std::string& command) {
    // Stays empty when the pipe can't be opened, and the command's exit status is ignored, so the
    // caller has to check the text it gets.
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // Only the size of one read: a longer line arrives in several pieces, which are joined
        // again.
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

// Members are built in declaration order, and the order matters: the host key store needs the
// folder's path, and the lambda given to f reads the folder, the picker and the host key store.
// Destruction runs the other way round, so the folder outlasts the stores that use it.
struct KeysFixture {
    KeysFixture()
        : picker(std::make_shared<QueuedFilePicker>()),
          hostKeys(std::make_shared<SSHHostKeyStore>(keysFolder.path() / "known_hosts.json")),
          f([this](AppStateDependencies& dependencies) {
              dependencies.filePicker = picker;
              // The test keeps a share of this store, so it can trust a host before the page
              // opens.
              dependencies.hostKeyStore = hostKeys;
              dependencies.sshCredentialStore = std::make_shared<SSHCredentialStore>(
                  std::make_shared<InMemorySecretStore>(), keysFolder.path() / "ssh-auth-preferences.json");
          }) {}

    // Searches the page at every depth by object name. The result is a snapshot, so the tests call
    // it again after an import or a removal.
    std::vector<QWidget*> rows(const char* name) const {
        std::vector<QWidget*> out;
        for (auto* row : f.screen->pageView()->findChildren<QWidget*>(name)) out.push_back(row);
        return out;
    }
    QString message() const { return f.find<QLabel>("settings.sshKey.message")->text(); }

    test::TemporaryDirectory keysFolder{"ui-settings-keys"};
    std::shared_ptr<QueuedFilePicker> picker;
    std::shared_ptr<SSHHostKeyStore> hostKeys;
    SettingsFixture f;
};

TEST(SettingsSSHKeysPage, ImportedKeysShowTheFingerprintThatSshKeygenComputes) {
    KeysFixture k;
    k.f.open(SettingsPage::sshKeys);
    EXPECT_EQ(k.rows("settings.sshKey").size(), 0u);
    k.f.shoot("ssh-keys-empty");
    struct KeyCase {
        const char* type;
        const char* file;
    };
    const KeyCase keys[] = {{"ed25519", "id_test_ed25519"}, {"ecdsa", "id_test_ecdsa"}, {"rsa", "id_test_rsa"}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.type);
        const auto path = k.keysFolder.path() / key.file;
        // The empty -N gives a key without a passphrase and so avoids a prompt. A non-zero status,
        // as when ssh-keygen isn't installed, ends the test here.
        ASSERT_EQ(std::system(("ssh-keygen -q -t " + std::string(key.type) + " -N '' -C settings-test -f '" + path.string() +
                               "' >/dev/null 2>&1").c_str()),
                  0);
        const auto listed = commandOutput("ssh-keygen -lf '" + path.string() + "'");
        // Cuts out the text between the first two spaces. For "256 SHA256:abc note" they are at 3
        // and 14, so 14 - 3 - 1 = 10 characters are taken from position 4: "SHA256:abc". Empty
        // output gives an empty string, which the next check rejects.
        const auto fingerprint = listed.substr(listed.find(' ') + 1, listed.find(' ', listed.find(' ') + 1) - listed.find(' ') - 1);
        ASSERT_EQ(fingerprint.rfind("SHA256:", 0), 0u) << listed;
        // Replaces the queue with exactly one answer, enough for the single click that follows.
        k.picker->answers = {path};
        QTest::mouseClick(k.f.find<QAbstractButton>("settings.sshKey.import"), Qt::LeftButton);
        k.f.settle();
        EXPECT_TRUE(k.message().startsWith("Cheie importată: ")) << k.message().toStdString();
        bool found = false;
        for (auto* row : k.rows("settings.sshKey")) {
            // Rows are matched by path, so the test doesn't depend on the order in which the page
            // lists keys.
            if (row->property("keyPath").toString().toStdString() != path.string()) continue;
            found = true;
            const auto detail = row->findChild<QLabel*>("settings.sshKey.detail")->text().toStdString();
            // The detail line may hold more than the fingerprint, so it is searched, not compared
            // as a whole.
            EXPECT_NE(detail.find(fingerprint), std::string::npos) << detail << " vs " << fingerprint;
        }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(k.picker->requests.front().title, "Alege cheia SSH");
    k.f.shoot("ssh-keys");
    // A cancelled dialog changes nothing; the imported keys survive a restart.
    QTest::mouseClick(k.f.find<QAbstractButton>("settings.sshKey.import"), Qt::LeftButton);
    k.f.settle();
    k.f.restart();
    k.f.open(SettingsPage::sshKeys);
    EXPECT_EQ(k.rows("settings.sshKey").size(), 3u);
    // Forgetting takes the key out of the list and out of the settings file.
    auto* forget = k.rows("settings.sshKey").front()->findChild<QAbstractButton*>("settings.sshKey.forget");
    QTest::mouseClick(forget, Qt::LeftButton);
    k.f.settle();
    EXPECT_EQ(k.message(), "Cheia a fost scoasă din lista importată.");
    EXPECT_EQ(k.rows("settings.sshKey").size(), 2u);
    // Three imported minus one forgotten leaves two, in the file as well as on the page.
    EXPECT_EQ(k.f.file()->strings("app.preferences.ssh.importedPrivateKeyPaths")->size(), 2u);
}

TEST(SettingsSSHKeysPage, ATrustedHostKeyCanBeForgotten) {
    KeysFixture k;
    SSHHost host;
    // Mixed case on purpose: the row must identify the host as db.lan:2222, in lower case and with
    // its port.
    host.hostname = "DB.lan";
    host.port = 2222;
    k.hostKeys->trust(host, SSHHostKey{"ssh-ed25519", "SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"});
    k.hostKeys->save();
    k.f.open(SettingsPage::sshKeys);
    // Waits for the condition instead of settling once, so the list may fill in later than the
    // page opens. The removal below is awaited the same way.
    ASSERT_TRUE(k.f.settleUntil([&] { return k.rows("settings.trustedHost").size() == 1; }));
    EXPECT_EQ(k.rows("settings.trustedHost").front()->property("hostKey").toString(), "db.lan:2222");
    k.f.shoot("ssh-keys-trusted-host");
    QTest::mouseClick(k.rows("settings.trustedHost").front()->findChild<QAbstractButton*>("settings.trustedHost.remove"),
                      Qt::LeftButton);
    ASSERT_TRUE(k.f.settleUntil([&] { return k.rows("settings.trustedHost").empty(); }));
    // A second store reads the file from scratch, which shows that the removal reached the disk
    // and not only the shared object.
    EXPECT_TRUE(SSHHostKeyStore(k.keysFolder.path() / "known_hosts.json").records().empty());
}

TEST(SettingsSSHKeysPage, SshConfigImportShowsItsSummary) {
    KeysFixture k;
    const auto config = k.keysFolder.path() / "config";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the import reads it. Its two Host blocks account for the "2 noi" in the summary.
    std::ofstream(config) << "Host web\n  HostName web.lan\n  User deploy\n\nHost db\n  HostName db.lan\n  Port 2200\n";
    k.picker->answers = {config};
    k.f.open(SettingsPage::sshKeys);
    QTest::mouseClick(k.f.find<QAbstractButton>("settings.sshConfig.import"), Qt::LeftButton);
    k.f.settle();
    EXPECT_EQ(k.f.find<QLabel>("settings.sshConfig.summary")->text().toStdString(), "Import SSH config: 2 noi · 0 actualizate · 0 omise");
    EXPECT_EQ(k.f.state->hosts().size(), 2u);
    k.f.shoot("ssh-keys-config-imported");
    // The agent can be switched off here too; its lifetime field then stays read-only.
    QTest::mouseClick(k.f.find<QAbstractButton>("settings.sshAgent.enabled"), Qt::LeftButton);
    k.f.settle();
    EXPECT_FALSE(k.f.storedBool("ssh.agentEnabled"));
    EXPECT_FALSE(k.f.find<QWidget>("settings.sshAgent.lifetime")->isEnabled());
    // Compared through the localisation lookup, so rewording the status doesn't break the test.
    EXPECT_EQ(k.f.find<QLabel>("settings.sshAgent.status")->text().toStdString(), k.f.state->localizedText("sshAgent.disabled"));
}

}  // namespace
}  // namespace kestrix
