/*
 * Writes OpenSSH client configs into temporary folders, runs the importer on them and checks the
 * resulting host list, the stored sign-in choices and the reported problems. mergeIntoCatalogue is
 * the full path: it reads the file and its includes, changes the given host vector in place, saves
 * choices in the credential store and returns counts. Other tests call the block parser, the
 * include expansion and the blank splitter directly. The tests on keyword forms, refused lines and
 * ports put the same file to the installed ssh as well, so its reading and the table's must agree.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "model/Host.hpp"
#include "peers/PeerProcess.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/front/SSHConfigImporter.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;

// Makes missing parent folders and replaces an existing file, so loops can reuse one path. Binary
// mode keeps CR LF and non-UTF-8 bytes as given, and the stream is closed before the function
// returns.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

Host sshHost(std::string name, std::string address, std::int64_t port, std::string user,
             std::optional<std::string> tag = std::nullopt) {
    Host host;
    // Each call gets a new id, so two hosts built from the same arguments are not equal. Tests
    // that expect an untouched host therefore compare with a copy made earlier.
    host.id = UUID::random();
    host.name = std::move(name);
    host.address = std::move(address);
    host.port = port;
    host.user = std::move(user);
    host.tag = std::move(tag);
    return host;
}

// Returns the first match or null. The pointer leads into the vector, so it must not be kept
// across an import that may add hosts.
const Host* named(const std::vector<Host>& hosts, const std::string& name) {
    for (const auto& host : hosts) {
        if (host.name == name) return &host;
    }
    return nullptr;
}

struct Expected {
    std::string name;
    std::string address;
    std::int64_t port;
    std::string user;
    std::optional<std::string> proxyJump;
};

class SSHConfigImporterTest : public ::testing::Test {
protected:
    // A single Host argument selects the program's own sshHost, not the helper above. Its optional
    // result is dereferenced unchecked, so pass only hosts that yield an SSH account.
    SSHHost accountOf(const Host& host) { return *sshHost(host); }

    TemporaryDirectory folder_{"sshconfig"};
    // A second folder lets an absolute Include point outside the folder of the main config.
    TemporaryDirectory elsewhere_{"elsewhere"};
    // Held separately so that a test can look at the raw secrets. It is declared before
    // credentials_, which is built from it.
    std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
    SSHCredentialStore credentials_{secrets_, folder_.path() / "ssh-auth-preferences.json"};
    // The user expected for a host when neither its block nor a default names one.
    const std::string login_ = test::currentUserName();
};

TEST_F(SSHConfigImporterTest, ImportsIncludedAndOwnHostsInOrderAndMatchesByAccount) {
    // Relative includes are resolved against the folder of the config, so conf.d below lies in
    // this ssh folder.
    const fs::path config = folder_.path() / "ssh" / "config";
    const fs::path extra = elsewhere_.path() / "extra.conf";
    // The User and IdentityFile above the first Host are defaults for this file's own blocks, not
    // for included files: db gets deploy, while db10 gets the login name and no key. Only web1 is
    // taken from the first Host line, Host * makes no entry, and app keeps Port 22 because the
    // first value holds.
    writeFile(config,
              "# defaults for every block\n"
              "User deploy\n"
              "IdentityFile ~/.ssh/id_default\n"
              "\n"
              "Include conf.d/*\n"
              "Include " + extra.string() + "\n"
              "\n"
              "Host web1 web2\n"
              "    HostName 10.0.0.5\n"
              "    Port 2222\n"
              "\n"
              "Host *\n"
              "    ServerAliveInterval 30\n"
              "\n"
              "Host !bastion app\n"
              "    HostName app.internal\n"
              "    User root\n"
              "    ProxyJump  bastion , ,jump2 \n"
              "    Port 22\n"
              "    Port 2200\n"
              "\n"
              "Host db\n"
              "    HostName=db1\n"
              "    IdentityFile ~/.ssh/id_db\n"
              "BadLineWithoutValue\n"
              "\n"
              "Host other\n"
              "    HostName 10.0.0.5\n"
              "    User ops\n");
    writeFile(config.parent_path() / "conf.d" / "10-db", "Host db10\n  HostName 10.0.0.10\n  Port 70\n");
    writeFile(config.parent_path() / "conf.d" / "2-web", "Host web3\n  HostName 10.0.0.7\n");
    // The * in the Include does not match names with a leading dot, so this host must never
    // appear.
    writeFile(config.parent_path() / "conf.d" / ".hidden", "Host hidden\n");
    fs::create_directories(config.parent_path() / "conf.d" / "old.d");
    // Including itself again: read once.
    writeFile(extra, "Host absolute\n  HostName 10.1.1.1\nInclude extra.conf\n");

    std::vector<Host> hosts{
        sshHost("legacy-web", "10.0.0.5", 2222, "deploy", "TEMP"),
        sshHost("other-port", "10.0.0.5", 2200, "deploy", "prod"),
        sshHost("web3-old", "10.0.0.7", 22, login_, "lab"),
        sshHost("other", "10.0.0.5", 22, "ops"),
    };
    Host rdpOnly = sshHost("app", "app.internal", 2200, "root");
    // Shares name, address and user with the app block, and would share the port too if the later
    // Port 2200 were used. It has to stay beside the new SSH entry.
    rdpOnly.kind = Host::Kind::rdp;
    hosts.push_back(rdpOnly);
    // A full copy, so the later comparison covers every field that equality looks at and not just
    // the listed ones.
    const Host unrelatedBefore = hosts[1];
    // One of these hosts is matched by a block without a key and the other by a block with one, so
    // both keeping and replacing a choice can be seen.
    credentials_.saveCredentials(SSHAuthMethod::password("web3-secret"), accountOf(hosts[2]));
    credentials_.saveCredentials(SSHAuthMethod::password("ops-secret"), accountOf(hosts[3]));

    const auto summary = SSHConfigImporter::mergeIntoCatalogue(config, hosts, credentials_);

    // New are db10, absolute, app and db; updated are web1, web3 and other. The unreadable line
    // inside db does not cost that host its entry, so nothing is skipped.
    EXPECT_EQ(summary.imported, 4);
    EXPECT_EQ(summary.updated, 3);
    EXPECT_EQ(summary.skipped, 0);
    EXPECT_EQ(summary.source, "config");
    // Line numbers start at 1 and count comments and blank lines. Lines read from the included
    // files do not shift them, which leaves the bad line at 25.
    const std::vector<SSHConfigImporter::LineProblem> problems{
        {fs::absolute(config).lexically_normal(), 25, "BadLineWithoutValue"},
    };
    EXPECT_EQ(summary.problems, problems);
    EXPECT_EQ(problems[0].description(), problems[0].file.string() + ":25: linie neînțeleasă: BadLineWithoutValue");

    // Updated in place, then the new hosts appended in the order the files declare them.
    const std::vector<Expected> expected{
        {"web1", "10.0.0.5", 2222, "deploy", std::nullopt},
        {"other-port", "10.0.0.5", 2200, "deploy", std::nullopt},
        {"web3", "10.0.0.7", 22, login_, std::nullopt},
        {"other", "10.0.0.5", 22, "ops", std::nullopt},
        {"app", "app.internal", 2200, "root", std::nullopt},
        {"db10", "10.0.0.10", 70, login_, std::nullopt},
        {"absolute", "10.1.1.1", 22, login_, std::nullopt},
        {"app", "app.internal", 22, "root", "bastion,jump2"},
        {"db", "db1", 22, "deploy", std::nullopt},
    };
    ASSERT_EQ(hosts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name + " at " + std::to_string(i));
        EXPECT_EQ(hosts[i].name, expected[i].name);
        EXPECT_EQ(hosts[i].address, expected[i].address);
        EXPECT_EQ(hosts[i].port, expected[i].port);
        EXPECT_EQ(hosts[i].user, expected[i].user);
        EXPECT_EQ(hosts[i].proxyJump, expected[i].proxyJump);
    }
    // Neither a host that differs in its port nor the RDP entry may change in any field.
    EXPECT_EQ(hosts[1], unrelatedBefore);
    EXPECT_EQ(hosts[4], rdpOnly);
    // The tag TEMP gives way to the import's own tag, while lab, chosen for web3, survives the
    // update.
    EXPECT_EQ(hosts[0].tag, "SSH CFG");
    EXPECT_EQ(hosts[2].tag, "lab");
    // The blank between the commas yields no jump host, and the blanks around the names are
    // dropped, so two names remain.
    EXPECT_EQ(hosts[7].alertText, "ProxyJump bastion,jump2");
    EXPECT_EQ(hosts[7].tag, "SSH CFG");
    EXPECT_EQ(hosts[7].health, Host::Health::offline);
    EXPECT_EQ(hosts[7].supportedKinds, std::vector<Host::Kind>{Host::Kind::ssh});
    EXPECT_EQ(named(hosts, "hidden"), nullptr);
    EXPECT_EQ(named(hosts, "web2"), nullptr);

    // The stored choices: a key where the block names one, the agent for new hosts without one; a host
    // without a key keeps its choice and every stored password stays.
    struct Choice {
        // Position in the merged list, so these numbers depend on the order checked above.
        std::size_t index;
        SSHAuthMethod::Kind kind;
        std::optional<std::string> path;
    };
    const std::vector<Choice> choices{
        {0, SSHAuthMethod::Kind::privateKey, "~/.ssh/id_default"},
        {2, SSHAuthMethod::Kind::password, std::nullopt},
        {3, SSHAuthMethod::Kind::privateKey, "~/.ssh/id_default"},
        {5, SSHAuthMethod::Kind::agent, std::nullopt},
        {7, SSHAuthMethod::Kind::privateKey, "~/.ssh/id_default"},
        {8, SSHAuthMethod::Kind::privateKey, "~/.ssh/id_db"},
    };
    for (const auto& choice : choices) {
        SCOPED_TRACE(hosts[choice.index].name);
        // Looked up by the account of the host after the merge, which is the account its settings
        // are stored under.
        const auto saved = credentials_.savedAuthPreference(accountOf(hosts[choice.index]));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->kind, choice.kind);
        // The path is stored as written, with the tilde left in place.
        EXPECT_EQ(saved->privateKeyPath, choice.path);
    }
    EXPECT_EQ(credentials_.authMethod(accountOf(hosts[2])), SSHAuthMethod::password("web3-secret"));
    // This host now signs in with a key, so authMethod would no longer show the password; the
    // secret store is asked directly.
    EXPECT_EQ(secrets_->get(std::string(SSHCredentialStore::passwordService), SSHCredentialStore::accountKey(accountOf(hosts[3]))),
              "ops-secret");

    // The same file again adds nothing and updates every entry.
    const auto again = SSHConfigImporter::mergeIntoCatalogue(config, hosts, credentials_);
    EXPECT_EQ(again.imported, 0);
    // All seven entries, four new and three updated before, now find their host. The second run
    // must also match app to the SSH entry and not to the RDP one.
    EXPECT_EQ(again.updated, 7);
    EXPECT_EQ(hosts.size(), expected.size());
}

// Exercises the two steps below the import, splitting text into blocks and turning a block into an
// entry, without files or credentials.
TEST_F(SSHConfigImporterTest, BlocksBecomeEntriesByTheDialectsRules) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<SSHConfigImporter::Entry> entries;
    };
    using E = SSHConfigImporter::Entry;
    // In an entry the third field is the address, which falls back to the alias without a
    // HostName; the port falls back to 22, and the sixth field is the key path. An empty list
    // means the block gave no entry, either for lack of a concrete alias or for a refused port.
    const std::vector<Case> cases{
        {"wildcard alias alone", "Host *\n  User x\n", {}},
        {"first concrete alias", "Host web1 web2\n", {E{"web1", "web1", "web1", 22, {}, {}, {}}}},
        {"negated alias skipped", "Host !bastion app\n", {E{"app", "app", "app", 22, {}, {}, {}}}},
        {"default user, block user wins", "user base\nHost a\nHost b\n  User own\n",
         {E{"a", "a", "a", 22, "base", {}, {}}, E{"b", "b", "b", 22, "own", {}, {}}}},
        {"keywords in any case, first port holds", "HOST h\n  hOsTnAmE 10.0.0.1\n  PORT 1\n  port 2\n",
         {E{"h", "h", "10.0.0.1", 1, {}, {}, {}}}},
        {"joined with =", "Host h\n  HostName=db1\n", {E{"h", "h", "db1", 22, {}, {}, {}}}},
        {"= between blanks", "Host h\n  User = bob\n", {E{"h", "h", "h", 22, "bob", {}, {}}}},
        {"signed port", "Host h\n  Port +2022\n", {E{"h", "h", "h", 2022, {}, {}, {}}}},
        {"port that is not a number", "Host h\n  Port ssh\n", {}},
        {"port too large for any integer", "Host h\n  Port 99999999999999999999\n", {}},
        {"port above 65535", "Host h\n  Port 70000\n", {}},
        {"negative port", "Host h\n  Port -5\n", {}},
        {"port 0", "Host h\n  Port 0\n", {}},
        {"refused default port refuses every block", "Port abc\nHost a\nHost b\n  Port 2200\n", {}},
        {"a refused port refuses its block only", "Host a\n  Port x1\nHost b\n", {E{"b", "b", "b", 22, {}, {}, {}}}},
        {"ProxyJump of only commas", "Host h\n  ProxyJump , ,\n", {E{"h", "h", "h", 22, {}, {}, {}}}},
        {"Match continues the block", "Host h\nMatch user x\n  Port 7\n", {E{"h", "h", "h", 7, {}, {}, {}}}},
        {"tabs, CR LF and comments", "# c\r\nHost\th\r\n\tIdentityFile\t\"~/k 1\"\r\n", {E{"h", "h", "h", 22, {}, "~/k 1", {}}}},
        {"aliases quoted and before a comment", "Host \"h\" g # x\n", {E{"h", "h", "h", 22, {}, {}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SSHConfigImporter::Entry> entries;
        for (const auto& block : SSHConfigImporter::parseBlocks(c.text)) {
            // makeEntry returns nothing for a block that cannot become a host, and such a block is
            // left out without ending the loop.
            if (auto entry = SSHConfigImporter::makeEntry(block)) entries.push_back(*entry);
        }
        EXPECT_EQ(entries, c.entries);
    }
}

// What `ssh -G` prints for an alias of a file (no connection is made): its exit status and the first value
// of each setting it prints.
struct SSHReading {
    // Stays -1 when ssh could not be started or did not exit normally, which differs from each
    // exit code a process can return.
    int status = -1;
    std::map<std::string, std::string> first;
};

SSHReading readWithSSH(const fs::path& file, const std::string& alias) {
    SSHReading reading;
    // The command passes through a shell, so path and alias are quoted. With -F ssh ignores the
    // system-wide config, which keeps the machine's settings out of the comparison, and the empty
    // input keeps it from waiting for an answer.
    const std::string command =
        "ssh -G -F " + test::shellQuoted(file.string()) + " " + test::shellQuoted(alias) + " </dev/null 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return reading;
    std::string output;
    // fgets returns a longer line in several pieces; appending them puts it together again before
    // the text is split.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose waits for the command and returns a wait status, from which the exit code must be
    // extracted.
    const int status = ::pclose(pipe);
    reading.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::size_t start = 0;
    while (start < output.size()) {
        // Without a final newline find returns npos, and min turns that into the end of the text,
        // so the last line is still read and the loop then stops.
        const std::size_t end = std::min(output.find('\n', start), output.size());
        const std::string line = output.substr(start, end - start);
        const std::size_t space = line.find(' ');
        // Cut at the first blank only: "user tb u2" becomes the key user and the value "tb u2".
        // emplace ignores a key that is already there, so the first of several identityfile lines
        // is kept.
        if (space != std::string::npos) reading.first.emplace(line.substr(0, space), line.substr(space + 1));
        start = end + 1;
    }
    return reading;
}

// Each way ssh_config(5) lets a setting be written gives the host name, port, user and key that ssh itself
// reads from the same file (ssh -G, run here so the table cannot drift from it).
TEST_F(SSHConfigImporterTest, KeywordFormsReadAsSSHReadsThem) {
    struct Case {
        std::string name;
        std::string block;  // the lines after "Host tb"
        std::string hostname;
        std::int64_t port;
        std::string user;
        std::string identityFile;
    };
    const std::vector<Case> cases{
        {"space", " HostName 127.0.0.2\n Port 24203\n User tbu2\n IdentityFile ~/.ssh/id_tb\n", "127.0.0.2", 24203, "tbu2",
         "~/.ssh/id_tb"},
        {"joined with =", " HostName=127.0.0.2\n Port=24203\n User=tbu2\n IdentityFile=~/.ssh/id_tb\n", "127.0.0.2", 24203,
         "tbu2", "~/.ssh/id_tb"},
        {"= between blanks", " HostName = 127.0.0.2\n Port = 24203\n User = bob\n IdentityFile = ~/.ssh/id_tb\n", "127.0.0.2",
         24203, "bob", "~/.ssh/id_tb"},
        {"= on one side", " HostName= 127.0.0.2\n Port =24203\n User\t=bob\n IdentityFile=\t~/.ssh/id_tb\n", "127.0.0.2",
         24203, "bob", "~/.ssh/id_tb"},
        {"tabs", "\tHostName\t127.0.0.2\n\tPort\t\t24203\n\tUser\t=\ttbu2\t\n\tIdentityFile\t~/.ssh/id_tb\n", "127.0.0.2",
         24203, "tbu2", "~/.ssh/id_tb"},
        {"double quotes", " HostName \"127.0.0.2\"\n Port \"24203\"\n User \"tbu2\"\n IdentityFile \"~/.ssh/id_tb\"\n",
         "127.0.0.2", 24203, "tbu2", "~/.ssh/id_tb"},
        {"quotes around blanks", " HostName=\"127.0.0.2\"\n Port = '24203'\n User 'tb u2'\n IdentityFile \"~/my keys/id_tb\"\n",
         "127.0.0.2", 24203, "tb u2", "~/my keys/id_tb"},
        {"escaped blank", " HostName 127.0.0.2\n Port 24203\n User tbu2\n IdentityFile ~/my\\ keys/id\\\"tb\\\"\n", "127.0.0.2",
         24203, "tbu2", "~/my keys/id\"tb\""},
        {"comments", "# HostName 10.0.0.1\n HostName 127.0.0.2 # loopback\n Port 24203 #\n  # User nobody\n User tbu2\n"
                     " IdentityFile ~/.ssh/id#tb\n",
         "127.0.0.2", 24203, "tbu2", "~/.ssh/id#tb"},
        {"repeats: the first holds", " HostName 127.0.0.2\n Port 24203\n User tbu2\n IdentityFile ~/.ssh/id_tb\n"
                                     " HostName 127.0.0.3\n Port 2222\n User=other\n IdentityFile ~/.ssh/id_other\n",
         "127.0.0.2", 24203, "tbu2", "~/.ssh/id_tb"},
        {"repeats in other forms", " port=24203\n PORT 22\n User = first\n user second\n HOSTNAME \"127.0.0.2\"\n hostname x\n"
                                   " IdentityFile \"~/.ssh/id_tb\"\n IdentityFile ~/.ssh/id_tb2\n",
         "127.0.0.2", 24203, "first", "~/.ssh/id_tb"},
        {"CR LF", " HostName 127.0.0.2\r\n Port=24203\r\n User tbu2\r\n IdentityFile \"~/.ssh/id_tb\"\r\n", "127.0.0.2", 24203,
         "tbu2", "~/.ssh/id_tb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_.path() / "forms" / "config";
        writeFile(file, "Host tb\n" + c.block);
        const auto ssh = readWithSSH(file, "tb");
        // Fatal, because after a refusal the map could lack the settings and at() would throw.
        ASSERT_EQ(ssh.status, 0) << "ssh -G refused the file";
        EXPECT_EQ(ssh.first.at("hostname"), c.hostname);
        EXPECT_EQ(ssh.first.at("port"), std::to_string(c.port));
        EXPECT_EQ(ssh.first.at("user"), c.user);
        // Both ssh and the importer are expected to give the path with its tilde unexpanded.
        EXPECT_EQ(ssh.first.at("identityfile"), c.identityFile);

        std::vector<Host> hosts;
        const auto summary = SSHConfigImporter::mergeIntoCatalogue(file, hosts, credentials_);
        EXPECT_EQ(summary.imported, 1);
        // The streamed message is only evaluated when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(summary.problems.empty()) << summary.problems.front().description();
        // The element accesses below need exactly one host.
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0].name, "tb");
        EXPECT_EQ(hosts[0].address, c.hostname);
        EXPECT_EQ(hosts[0].port, c.port);
        EXPECT_EQ(hosts[0].user, c.user);
        const auto choice = credentials_.savedAuthPreference(accountOf(hosts[0]));
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(choice->kind, SSHAuthMethod::Kind::privateKey);
        EXPECT_EQ(choice->privateKeyPath, c.identityFile);
    }
}

// A line ssh refuses is not read into the host either: it is reported and the host keeps what came before.
TEST_F(SSHConfigImporterTest, LinesSSHRefusesAreReportedNotRead) {
    // The second string is the whole line as it is reported later, without its indentation.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"two words unquoted", "User bob smith"},
        {"key path with a blank", "IdentityFile ~/k 1"},
        {"unclosed quote", "User \"bob"},
        {"only a comment for a value", "User # nobody"},
        {"empty quotes", "HostName \"\""},
    };
    for (const auto& [name, line] : refused) {
        SCOPED_TRACE(name);
        const fs::path file = folder_.path() / "refused" / "config";
        writeFile(file, "Host tb\n  " + line + "\n");
        // Confirms first that ssh itself rejects the line, whatever exit code it uses.
        EXPECT_NE(readWithSSH(file, "tb").status, 0);
        std::vector<Host> hosts;
        const auto summary = SSHConfigImporter::mergeIntoCatalogue(file, hosts, credentials_);
        const std::vector<SSHConfigImporter::LineProblem> problems{{fs::absolute(file).lexically_normal(), 2, line}};
        EXPECT_EQ(summary.problems, problems);
        ASSERT_EQ(hosts.size(), 1u);
        // What the refused line would have set keeps its default: the alias as address, port 22
        // and the login name. Unlike a refused port, such a line does not cost the host its entry.
        EXPECT_EQ(hosts[0].address, "tb");
        EXPECT_EQ(hosts[0].port, 22);
        EXPECT_EQ(hosts[0].user, login_);
    }
}

// A port ssh refuses makes its line a line problem and its host one skipped: no host is saved with a port
// the file did not give. Each value is first put to ssh -G, so the table cannot drift from it.
TEST_F(SSHConfigImporterTest, PortsAreReadAsStrictlyAsSSHReadsThem) {
    struct Case {
        std::string written;              // after "Port "
        std::optional<std::int64_t> port;  // none: ssh refuses it
    };
    // Only plain decimal values from 1 to 65535 pass, with an optional plus sign. "022" is read as
    // 22 and not as octal; a blank inside the quotes belongs to the value and spoils it; "=2201"
    // is the joined form of keyword and value.
    const std::vector<Case> cases{
        {"abc", std::nullopt},   {"0", std::nullopt},        {"65536", std::nullopt}, {"22abc", std::nullopt},
        {"-1", std::nullopt},    {"0x16", std::nullopt},     {"99999", std::nullopt}, {"\" 22 x\"", std::nullopt},
        {"\"\"", std::nullopt},  {"22 x", std::nullopt},     {"-0", std::nullopt},    {"\"22 \"", std::nullopt},
        {"", std::nullopt},      {"1", 1},                   {"+22", 22},             {"022", 22},
        {"65535", 65535},        {"\"2200\"", 2200},          {"=2201", 2201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Port " + c.written);
        const fs::path file = folder_.path() / "ports" / "config";
        // For an empty value the text would end in a blank. The reported line has none, and this
        // same string is compared with it below.
        const std::string portLine = text::trimmed("Port " + c.written);
        // The Port line is the fifth, the number expected in the problem. The kept block shows
        // that a refusal stays within its own block.
        writeFile(file, "Host kept\n  HostName 10.0.0.9\nHost tb\n  HostName 10.0.0.8\n  " + portLine + "\n");
        const auto ssh = readWithSSH(file, "tb");
        if (c.port) {
            ASSERT_EQ(ssh.status, 0) << "ssh -G refused the port";
            EXPECT_EQ(ssh.first.at("port"), std::to_string(*c.port));
        } else {
            EXPECT_NE(ssh.status, 0) << "ssh -G took the port";
        }

        // Already saved on the default port: if a refused value quietly became 22, the block would
        // match this host and count as an update.
        std::vector<Host> hosts{sshHost("tb", "10.0.0.8", 22, login_)};
        const auto before = hosts;
        const auto summary = SSHConfigImporter::mergeIntoCatalogue(file, hosts, credentials_);
        ASSERT_NE(named(hosts, "kept"), nullptr);
        EXPECT_EQ(named(hosts, "kept")->port, 22);
        if (c.port) {
            EXPECT_TRUE(summary.problems.empty());
            EXPECT_EQ(summary.skipped, 0);
            // Searched instead of indexed, because the result depends on the port: 22 updates the
            // saved host, while another port adds a new one.
            EXPECT_TRUE(std::any_of(hosts.begin(), hosts.end(),
                                    [&](const Host& host) { return host.address == "10.0.0.8" && host.port == *c.port; }));
        } else {
            const std::vector<SSHConfigImporter::LineProblem> problems{{fs::absolute(file).lexically_normal(), 5, portLine}};
            EXPECT_EQ(summary.problems, problems);
            // The one import is kept; the block with the refused port counts as skipped and
            // neither adds nor updates a host.
            EXPECT_EQ(summary.imported, 1);
            EXPECT_EQ(summary.updated, 0);
            EXPECT_EQ(summary.skipped, 1);
            // The host already saved on port 22 is left as it was, and no other is made for the block.
            EXPECT_EQ(hosts.front(), before.front());
            // The single host with this address is the one saved beforehand.
            EXPECT_EQ(std::count_if(hosts.begin(), hosts.end(), [](const Host& host) { return host.address == "10.0.0.8"; }), 1);
        }
    }
}

TEST_F(SSHConfigImporterTest, InclusionLimitsAndFailures) {
    // A chain of ten files, each including the next: the first nine are read.
    for (int i = 0; i < 10; ++i) {
        // The Include stands above the file's own Host, so the hosts of the deeper file come first
        // in the list.
        writeFile(folder_.path() / "chain" / std::to_string(i),
                  "Include " + std::to_string(i + 1) + "\nHost h" + std::to_string(i) + "\n");
    }
    // This file exists so that the chain has no gap: an Include of a missing file would be an
    // error and hide the effect of the limit.
    writeFile(folder_.path() / "chain" / "10", "Host h10\n");
    std::vector<Host> hosts;
    const auto chain = SSHConfigImporter::mergeIntoCatalogue(folder_.path() / "chain" / "0", hosts, credentials_);
    // Files 0 to 8 are read and give h8 down to h0. Beyond the limit the import goes on without an
    // error and leaves the rest out.
    EXPECT_EQ(chain.imported, 9);
    EXPECT_EQ(hosts.front().name, "h8");
    EXPECT_EQ(hosts.back().name, "h0");

    // A pattern that matches nothing is no error, in contrast to a missing file named without
    // wildcards further down.
    writeFile(folder_.path() / "globs", "Include nowhere/*.conf\nHost kept\n");
    hosts.clear();
    EXPECT_EQ(SSHConfigImporter::mergeIntoCatalogue(folder_.path() / "globs", hosts, credentials_).imported, 1);

    // A glob passes over whatever is not a regular file: FIFOs, devices (also behind a link), folders.
    const auto mixed = folder_.path() / "mixed";
    writeFile(mixed / "b.conf", "Host regular\n");
    // Opening a FIFO for reading blocks until something writes to it, and /dev/zero never ends, so
    // an importer that opened either would hang here.
    ASSERT_EQ(::mkfifo((mixed / "a.conf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", mixed / "c.conf");
    fs::create_directory(mixed / "d.conf");
    writeFile(folder_.path() / "mixed.conf", "Include mixed/*.conf\n");
    hosts.clear();
    EXPECT_EQ(SSHConfigImporter::mergeIntoCatalogue(folder_.path() / "mixed.conf", hosts, credentials_).imported, 1);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts.front().name, "regular");

    struct Failing {
        std::string name;
        std::string text;
    };
    // The byte E9 followed by a newline is not a valid UTF-8 sequence.
    writeFile(folder_.path() / "latin1", std::string("Host caf\xE9\n"));
    ASSERT_EQ(::mkfifo((folder_.path() / "fifo").c_str(), 0600), 0);
    // The rest of the text puts the file 11 bytes over the limit. Its content would otherwise be
    // readable, one long comment and one host, so only the size can cause the refusal.
    writeFile(folder_.path() / "huge", std::string(SSHConfigImporter::maximumFileSize, '#') + "\nHost huge\n");
    // A host usually stands ahead of the failing Include, so a merge that applied each block as it
    // read it would leave a trace.
    const std::vector<Failing> failing{
        {"missing include without wildcards", "Host first\nInclude missing.conf\n"},
        {"include that is not UTF-8", "Include latin1\nHost first\n"},
        {"include of a device", "Host first\nInclude /dev/zero\n"},
        {"include of a FIFO", "Host first\nInclude fifo\n"},
        {"include of a folder", "Host first\nInclude chain\n"},
        {"include over the size limit", "Host first\nInclude huge\n"},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.name);
        writeFile(folder_.path() / "failing", f.text);
        // An existing host shows whether a failed import also disturbs what was there before.
        std::vector<Host> catalogue{sshHost("keep", "10.9.9.9", 22, "me")};
        const auto before = catalogue;
        // A failure anywhere in the included files gives up the whole import: the vector stays
        // equal to the copy.
        EXPECT_THROW(SSHConfigImporter::mergeIntoCatalogue(folder_.path() / "failing", catalogue, credentials_),
                     fs::filesystem_error);
        EXPECT_EQ(catalogue, before);
        // The account under which first would have been stored: alias as host name, default port
        // and login name. No saved choice means credentials are not written before everything has
        // been read.
        SSHHost first;
        first.hostname = "first";
        first.port = 22;
        first.username = login_;
        EXPECT_FALSE(credentials_.savedAuthPreference(first).has_value());
    }
    EXPECT_THROW(SSHConfigImporter::mergeIntoCatalogue(folder_.path() / "absent", hosts, credentials_), fs::filesystem_error);
}

TEST_F(SSHConfigImporterTest, WildcardsMatchWholeNamesInFileBrowserOrder) {
    const fs::path dir = folder_.path() / "d";
    // The names probe one rule each: a.confx for matching up to the end, .x.conf for hidden files,
    // c?.conf for a question mark in a real name, and b10 against B9 for the order.
    for (const char* name : {"b10.conf", "B9.conf", "a.conf", "a.confx", "c?.conf", ".x.conf", "Ab.conf"}) writeFile(dir / name, "");
    const auto names = [&](const std::string& pattern) {
        std::vector<std::string> out;
        // The second argument is the folder that relative patterns start from.
        for (const auto& path : SSHConfigImporter::expandIncludePattern(pattern, folder_.path())) {
            EXPECT_TRUE(path.is_absolute());
            out.push_back(path.filename().string());
        }
        return out;
    };
    // The order ignores case and compares digits as numbers: Ab comes before B9, and B9 before
    // b10, where plain byte order would put the capitals first.
    EXPECT_EQ(names("d/*.conf"), (std::vector<std::string>{"a.conf", "Ab.conf", "B9.conf", "b10.conf", "c?.conf"}));
    // A question mark stands for exactly one character, so Ab.conf and c?.conf are too long.
    EXPECT_EQ(names("d/?.conf"), (std::vector<std::string>{"a.conf"}));
    // Matching respects case even though the sorting does not, so B9.conf is left out.
    EXPECT_EQ(names("d/b*"), (std::vector<std::string>{"b10.conf"}));
    EXPECT_EQ(names(dir.string() + "/a.conf*"), (std::vector<std::string>{"a.conf", "a.confx"}));
    // Without wildcards the path is returned whether or not the file exists, after d/../d has been
    // reduced to d. The missing file is only noticed when the import tries to read it.
    EXPECT_EQ(SSHConfigImporter::expandIncludePattern("d/../d/none.conf", folder_.path()),
              std::vector<fs::path>{folder_.path() / "d" / "none.conf"});
    // The tilde leads to the home folder of the process, and the given base folder plays no part.
    EXPECT_EQ(SSHConfigImporter::expandIncludePattern("~/x.conf", "/elsewhere"),
              std::vector<fs::path>{test::processHome() / "x.conf"});
}

TEST(SplitOnBlanksTest, SplitsAtSpaceAndTabOnly) {
    struct Case {
        std::string text;
        // Limits the number of cuts, not of pieces; no value means no limit.
        std::optional<std::size_t> maxSplits;
        bool omitEmpty;
        std::vector<std::string> pieces;
    };
    // With one cut allowed, "Key  value with  blanks" is cut at the first blank, and the second
    // stays at the head of the rest. A non-breaking space does not separate, and zero cuts return
    // the text whole.
    const std::vector<Case> cases{
        {"a  b\tc", std::nullopt, true, {"a", "b", "c"}},
        {"a  b\tc", std::nullopt, false, {"a", "", "b", "c"}},
        {"Key  value with  blanks", 1, true, {"Key", " value with  blanks"}},
        {"a\u00A0b c", std::nullopt, true, {"a\u00A0b", "c"}},
        {"", std::nullopt, true, {}},
        {"a b", 0, true, {"a b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitOnBlanks(c.text, c.maxSplits, c.omitEmpty), c.pieces);
    }
}

}  // namespace
}  // namespace kestrix
