/*
 * Runs the coordinator with the system's OpenSSH tools or with scripts put in their place, and
 * checks which agent ends up holding a key, how the tools are called and what error text comes
 * back. A test writes keys or scripts into a temporary folder, builds an AgentService and blocks
 * in load(); expected failures go through failureOf(), which makes them comparable text.
 * SSH_AUTH_SOCK decides between the user's agent and one the coordinator starts. Environment
 * variables belong to the whole process, so tests set them before they build the service and clear
 * or restore them afterwards.
 */
#include "ssh/core/SSHAgentCoordinator.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AgentTestSupport.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "ssh/core/SSHError.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace ssh_agent_coordinator_test {

namespace fs = std::filesystem;

// A stand-in for one OpenSSH tool: a small script the test writes.
fs::path writeScript(const fs::path& folder, const std::string& name, const std::string& body) {
    const auto path = folder / name;
    // The stream is a temporary, so the file is closed at the end of this statement; Linux refuses
    // to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// The coordinator on a thread of its own, as the network runtime runs it.
struct AgentService {
    explicit AgentService(SSHAgentCoordinator::Tools tools = SSHAgentCoordinator::Tools::system())
        : coordinator(SSHAgentCoordinator::create(pool.get_executor(), std::move(tools))) {}
    // Releases the coordinator while the pool still has its thread, then waits for the work left
    // there. Left to member destruction, the coordinator would go only after join(), when nothing
    // it posts to the pool could run.
    ~AgentService() {
        coordinator.reset();
        pool.join();
    }
    // Declared before the coordinator because members are initialised in this order and the
    // constructor takes the pool's executor.
    boost::asio::thread_pool pool{1};
    std::shared_ptr<SSHAgentCoordinator> coordinator;
};

// Runs loadIdentity as a coroutine on the pool and blocks until it ends; get() returns its result
// or rethrows its exception. It must not be called on the pool itself, whose single thread would
// then wait for work that only it can run.
SSHLoadedAgentIdentity load(AgentService& service, const std::string& path, std::optional<std::string> passphrase,
                            std::optional<int> lifetime = std::nullopt) {
    return boost::asio::co_spawn(service.pool, service.coordinator->loadIdentity(path, std::move(passphrase), lifetime),
                                 boost::asio::use_future)
        .get();
}

// Turns the outcome of a call into one string: "auth: " or "other: " plus the error's detail, the
// bare prefix when there is no detail, and "no failure" when the call returns. An exception that
// is not an SSHError passes through and fails the test.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SSHError& error) {
        return (error.errorCase() == SSHError::Case::authenticationFailed ? "auth: " : "other: ") + error.detail().value_or("");
    }
    return "no failure";
}

// Polls every 10 ms for up to 10 seconds, as a process may need a moment to exit. Signal 0
// delivers nothing and only tests whether the pid exists. ESRCH alone counts as gone: after EPERM
// the process is still there, and so is an exited child that has not been reaped.
bool processGone(long long pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SSHAgentCoordinatorTest, LoadsAPassphraseProtectedKeyIntoATemporaryAgent) {
    // With a user's agent in the environment the key would be loaded there, and no temporary agent
    // would be started.
    ASSERT_EQ(std::getenv("SSH_AUTH_SOCK"), nullptr);
    test::TemporaryDirectory keys("keys");
    const auto key = keys.path() / "id_ed25519";
    test::SSHAgentPeer::generateKey(key, "ed25519", "correct horse", "protected");
    const auto blob = test::publicKeyBlobFromFile(keys.path() / "id_ed25519.pub");

    std::vector<long long> pids;
    std::vector<fs::path> folders;
    {
        AgentService service;
        EXPECT_EQ(failureOf([&] { load(service, key.string(), "wrong horse"); }),
                  "auth: Load key \"" + key.string() + "\": incorrect passphrase supplied to decrypt private key");

        const auto loaded = load(service, key.string(), "correct horse");
        EXPECT_EQ(loaded.identity.algorithmName, "ssh-ed25519");
        EXPECT_EQ(loaded.identity.publicKeyBlob, blob);
        const fs::path folder = fs::path(loaded.socketPath).parent_path();
        EXPECT_TRUE(folder.filename().string().starts_with("kestrix-agent-"));
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        const ByteBuffer data{1, 2, 3};
        // Checking the signature against the blob from the .pub file proves that the agent holds
        // the matching private key and does not merely list it.
        EXPECT_TRUE(test::verifySSHSignature(blob, requestAgentSignature(loaded.socketPath, data, loaded.identity), data));

        // The next call reuses the agent and does not add the key twice.
        EXPECT_EQ(load(service, key.string(), "correct horse"), loaded);
        EXPECT_EQ(requestAgentIdentities(loaded.socketPath).size(), 1u);
        // The pid is taken now because the checks that use it run after the coordinator is gone.
        const auto first = service.coordinator->ephemeralAgent();
        ASSERT_TRUE(first && first->pid);
        pids.push_back(*first->pid);
        folders.push_back(folder);

        // Once its socket is gone a new agent starts in a new folder.
        fs::remove(loaded.socketPath);
        const auto again = load(service, key.string(), "correct horse");
        EXPECT_NE(fs::path(again.socketPath).parent_path(), folder);
        const auto second = service.coordinator->ephemeralAgent();
        ASSERT_TRUE(second && second->pid);
        pids.push_back(*second->pid);
        folders.push_back(fs::path(again.socketPath).parent_path());
    }
    // The agents this coordinator started end with it.
    for (auto pid : pids) EXPECT_TRUE(processGone(pid)) << pid;
    for (const auto& folder : folders) EXPECT_FALSE(fs::exists(folder)) << folder;
}

TEST(SSHAgentCoordinatorTest, UsesTheUsersAgentWhenThereIsOne) {
    test::SSHAgentPeer agent;
    test::TemporaryDirectory keys("keys");
    const auto key = keys.path() / "id_ecdsa";
    test::SSHAgentPeer::generateKey(key, "ecdsa", "", "plain", 256);
    ::setenv("SSH_AUTH_SOCK", agent.socketPath().c_str(), 1);
    // SSH_AUTH_SOCK is already set here and is cleared only after the load, so it is in place both
    // when the coordinator is created and when it works.
    AgentService service;
    const auto loaded = load(service, key.string(), std::nullopt);
    ::unsetenv("SSH_AUTH_SOCK");
    EXPECT_EQ(loaded.socketPath, agent.socketPath());
    EXPECT_EQ(loaded.identity.algorithmName, "ecdsa-sha2-nistp256");
    EXPECT_EQ(requestAgentIdentities(agent.socketPath()), std::vector<SSHAgentIdentity>{loaded.identity});
    EXPECT_EQ(service.coordinator->ephemeralAgent(), std::nullopt);
}

TEST(SSHAgentCoordinatorTest, AKeyAlreadyInTheAgentIsNotAddedAgain) {
    test::SSHAgentPeer agent;
    test::TemporaryDirectory folder("tools");
    const auto key = folder.path() / "id_ed25519";
    test::SSHAgentPeer::generateKey(key, "ed25519");
    agent.addKey(key);
    const auto marker = folder.path() / "ssh-add-ran";
    auto tools = SSHAgentCoordinator::Tools::system();
    // A needless run would show twice: the marker file would exist and load() would throw.
    tools.sshAdd = writeScript(folder.path(), "ssh-add", "touch '" + marker.string() + "'\nexit 1");
    ::setenv("SSH_AUTH_SOCK", agent.socketPath().c_str(), 1);
    AgentService service(tools);
    const auto loaded = load(service, key.string(), std::nullopt, 60);
    ::unsetenv("SSH_AUTH_SOCK");
    EXPECT_EQ(loaded.identity.publicKeyBlob, test::publicKeyBlobFromFile(folder.path() / "id_ed25519.pub"));
    EXPECT_FALSE(fs::exists(marker));
}

// The keygen script prints a public key that the peer agent does not hold, and the ssh-add script
// succeeds without loading it. So each case gets as far as looking up the identity in the agent
// and fails there with the same message; the recorded files tell the cases apart.
TEST(SSHAgentCoordinatorTest, HowSSHAddIsRun) {
    test::SSHAgentPeer agent;
    test::TemporaryDirectory folder("tools");
    const auto record = folder.path() / "record";
    auto tools = SSHAgentCoordinator::Tools::system();
    // ssh-add that records its arguments, environment and input but loads nothing.
    tools.sshAdd = writeScript(folder.path(), "ssh-add",
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + ".args'\n"
                               "env > '" + record.string() + ".env'\ncat > '" + record.string() + ".stdin'\necho 'added' >&2\n");
    // Reads its input to the end before answering, so that whoever writes a passphrase to it does
    // not meet a closed pipe.
    tools.sshKeygen = writeScript(folder.path(), "ssh-keygen", "cat > /dev/null\necho 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA== c'");

    ::setenv("SSH_AUTH_SOCK", agent.socketPath().c_str(), 1);
    ::setenv("SSH_ASKPASS", "/usr/bin/false", 1);
    ::setenv("SSH_ASKPASS_REQUIRE", "force", 1);
    ::setenv("KESTRIX_SSH_ASKPASS_FILE", "/tmp/never", 1);
    const auto home = (test::processHome() / "keys").parent_path().string();
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> passphrase;
        std::optional<int> lifetime;
        std::string arguments;
        std::string input;
    };
    // The -- stands before the path in each case and keeps "-D" from being read as the ssh-add
    // option that deletes all identities. A leading "~/" arrives expanded to the home folder. A
    // lifetime of 3600 becomes -t 3600, while 0 is left out like an absent one. The passphrase
    // "pp" arrives as a line with its newline; an empty one sends nothing at all.
    const std::vector<Case> cases = {
        {"lifetime and passphrase", "~/keys/id", "pp", 3600, "-t\n3600\n--\n" + (test::processHome() / "keys" / "id").string() + "\n", "pp\n"},
        {"no lifetime", "/k/id", std::nullopt, std::nullopt, "--\n/k/id\n", ""},
        {"lifetime 0 and empty passphrase", "/k/id", "", 0, "--\n/k/id\n", ""},
        {"path that looks like an option", "-D", std::nullopt, std::nullopt, "--\n-D\n", ""},
    };
    AgentService service(tools);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(failureOf([&] { load(service, testCase.path, testCase.passphrase, testCase.lifetime); }),
                  "auth: Cheia a fost încărcată în ssh-agent, dar identitatea nu a putut fi găsită pentru autentificare");
        // The script's redirections overwrite the files, so each case reads the record of its own
        // run.
        EXPECT_EQ(test::readFileText(record.string() + ".args"), testCase.arguments);
        EXPECT_EQ(test::readFileText(record.string() + ".stdin"), testCase.input);
        // The newline in front lets the first variable match a search for "\nNAME=" like the rest;
        // without that anchor a longer name with the same ending would match too.
        std::string environment = "\n";
        environment.append(test::readFileText(record.string() + ".env"));
        EXPECT_EQ(environment.find("\nSSH_ASKPASS="), std::string::npos);
        EXPECT_EQ(environment.find("KESTRIX_SSH_ASKPASS_FILE"), std::string::npos);
        // The inherited "force" has to be replaced: with it, OpenSSH would ask an askpass program
        // and not read the passphrase from its input.
        EXPECT_NE(environment.find("\nSSH_ASKPASS_REQUIRE=never\n"), std::string::npos);
        EXPECT_NE(environment.find("\nSSH_AUTH_SOCK=" + agent.socketPath() + "\n"), std::string::npos);
    }
    for (const char* name : {"SSH_AUTH_SOCK", "SSH_ASKPASS", "SSH_ASKPASS_REQUIRE", "KESTRIX_SSH_ASKPASS_FILE"}) ::unsetenv(name);
}

// The cases follow the order of the steps: start an agent, get the public key from ssh-keygen, run
// ssh-add. Each one breaks a single step and lets the earlier ones pass.
TEST(SSHAgentCoordinatorTest, ToolFailures) {
    test::TemporaryDirectory folder("tools");
    // An empty script leaves the system's tool in place. An empty agentScript also makes the test
    // offer the peer agent, so no agent has to be started.
    struct Case {
        const char* name;
        std::string agentScript;
        std::string keygenScript;
        std::string addScript;
        std::string expected;
    };
    // For ssh-add, text printed by the tool replaces the general message, which is left for a
    // quiet "exit 1". Both of its streams are shown, standard output first: "Bad passphrase" and
    // "try again" come out with an empty line between them and no newline at the end. A failed
    // agent start keeps its fixed opening and adds the tool's text.
    const std::vector<Case> cases = {
        {"agent fails", "echo 'cannot bind' >&2\nexit 2", "", "", "auth: Nu s-a putut porni ssh-agent: cannot bind"},
        {"agent without socket", "echo 'echo Agent pid 12;'", "", "", "auth: ssh-agent a pornit, dar nu a expus SSH_AUTH_SOCK"},
        {"keygen prints only a type", "", "echo ssh-ed25519", "", "auth: Cheia publică extrasă din ssh-keygen are un format invalid"},
        {"keygen fails quietly", "", "exit 1", "",
         "auth: ssh-keygen nu a putut extrage cheia publică pentru cheia criptată"},
        {"ssh-add fails quietly", "", "echo 'ssh-ed25519 AAAA c'", "exit 1", "auth: ssh-add nu a putut încărca cheia criptată în agent"},
        {"ssh-add explains", "", "echo 'ssh-ed25519 AAAA c'", "echo 'Bad passphrase'\necho 'try again' >&2\nexit 1",
         "auth: Bad passphrase\n\ntry again"},
    };
    test::SSHAgentPeer agent;
    int index = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto scripts = folder.path() / std::to_string(index++);
        fs::create_directories(scripts);
        auto tools = SSHAgentCoordinator::Tools::system();
        if (!testCase.agentScript.empty()) {
            tools.sshAgent = writeScript(scripts, "ssh-agent", testCase.agentScript);
        } else {
            ::setenv("SSH_AUTH_SOCK", agent.socketPath().c_str(), 1);
        }
        if (!testCase.keygenScript.empty()) tools.sshKeygen = writeScript(scripts, "ssh-keygen", testCase.keygenScript);
        if (!testCase.addScript.empty()) tools.sshAdd = writeScript(scripts, "ssh-add", testCase.addScript);
        AgentService service(tools);
        // The key need not exist: a failing agent script is reported before the key matters, and
        // in the other cases the keygen script answers without reading it.
        EXPECT_EQ(failureOf([&] { load(service, "/nonexistent/key", std::nullopt); }), testCase.expected);
        EXPECT_EQ(service.coordinator->ephemeralAgent(), std::nullopt);
        ::unsetenv("SSH_AUTH_SOCK");
    }
}

// Agent sockets must fit a socket address (107 bytes) however long $TMPDIR is: they go to
// $XDG_RUNTIME_DIR when that leaves room, else to /tmp. Both kinds of agent are checked.
TEST(SSHAgentCoordinatorTest, AgentSocketsFitWhateverTheTemporaryFolder) {
    test::TemporaryDirectory keys("keys");
    const auto protectedKey = keys.path() / "id_protected";
    test::SSHAgentPeer::generateKey(protectedKey, "ed25519", "pass", "protected");
    const auto plainKey = keys.path() / "id_plain";
    test::SSHAgentPeer::generateKey(plainKey, "ed25519", "", "plain");

    // Makes a folder under the test's home whose whole path is length bytes long, padded with 'd':
    // after a 40-byte prefix, a length of 60 adds 20. If the prefix is already that long, one 'd'
    // is added and the path is longer than asked for.
    auto folderOfLength = [](std::size_t length) {
        auto folder = test::processHome().string() + "/";
        folder.append(length > folder.size() ? length - folder.size() : 1, 'd');
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        return fs::path(folder);
    };
    const auto longTemporary = folderOfLength(60);
    const auto longRuntime = folderOfLength(90);
    // Made directly in /tmp, because a folder under the test's home might itself be too long.
    // mkdtemp replaces the X's in place and so needs a writable string.
    std::string shortPattern = "/tmp/kestrix-run-XXXXXX";
    ASSERT_NE(::mkdtemp(shortPattern.data()), nullptr);
    const fs::path shortRuntime = shortPattern;
    // Copies the value, as the pointer from getenv may no longer be valid once the variable is set
    // again.
    const auto previous = [](const char* name) { return std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt; };
    const auto previousRuntime = previous("XDG_RUNTIME_DIR");
    const auto previousTemporary = previous("TMPDIR");
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    struct Case {
        const char* name;
        std::optional<fs::path> runtime;
        fs::path expectedBase;
    };
    // A runtime folder of 90 bytes, "/kestrix-agent-" and the next "/" already make 106, which
    // leaves one of the 107 bytes for the rest of the folder's name and the socket's. The first
    // case shows that TMPDIR is passed over for /tmp even when there is no runtime folder.
    const std::vector<Case> cases = {
        {"no runtime folder", std::nullopt, "/tmp"},
        {"runtime folder too long for a socket", longRuntime, "/tmp"},
        {"short runtime folder", shortRuntime, shortRuntime},
    };
    ::setenv("TMPDIR", longTemporary.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restore("XDG_RUNTIME_DIR", c.runtime ? std::optional(c.runtime->string()) : std::nullopt);
        AgentService service;
        const auto shared = load(service, protectedKey.string(), "pass");
        const auto strand = boost::asio::make_strand(service.pool);
        auto temporary = service.coordinator->makeTemporaryAgent(strand);
        const auto own = boost::asio::co_spawn(strand, temporary->loadIdentity(plainKey.string()), boost::asio::use_future).get();
        for (const auto& loaded : {shared, own}) {
            EXPECT_LE(loaded.socketPath.size(), sshagent::maximumSocketPathBytes) << loaded.socketPath;
            EXPECT_EQ(fs::path(loaded.socketPath).parent_path().parent_path(), c.expectedBase) << loaded.socketPath;
            const ByteBuffer data{4, 5, 6};
            EXPECT_TRUE(test::verifySSHSignature(loaded.identity.publicKeyBlob,
                                                 requestAgentSignature(loaded.socketPath, data, loaded.identity), data));
        }
        const auto folder = fs::path(own.socketPath).parent_path();
        // The folder is checked at once and while the service is alive, so stop() itself has to
        // remove it before it returns.
        temporary->stop();
        EXPECT_FALSE(fs::exists(folder));
    }
    restore("XDG_RUNTIME_DIR", previousRuntime);
    restore("TMPDIR", previousTemporary);
    fs::remove_all(shortRuntime);
}

// ssh-keygen and ssh-add prompt on their error output before they read a passphrase from their input;
// the error shown to the user is only the tool's own message.
TEST(SSHAgentCoordinatorTest, PassphrasePromptsAreLeftOutOfToolErrors) {
    // The path has a space and a ": " of its own, so cutting at the first colon would not find the
    // end of a prompt.
    const std::string key = "/home/u/.ssh/id: work";
    struct Case {
        const char* name;
        std::string output;
        std::string expected;
    };
    // A prompt is removed with or without the path, quoted or not, and with "(will confirm each
    // use)" after it. "Bad passphrase, try again for" counts as a prompt too, so the second case
    // leaves nothing. Newlines at either end go as well. A prompt that names another path is kept
    // word for word.
    const std::vector<Case> cases = {
        {"ssh-keygen, wrong passphrase", "Enter passphrase: Load key \"" + key + "\": incorrect passphrase supplied to decrypt private key\n",
         "Load key \"" + key + "\": incorrect passphrase supplied to decrypt private key"},
        {"ssh-add, wrong passphrase then the end of its input", "\nEnter passphrase for " + key + ": Bad passphrase, try again for " + key + ": ", ""},
        {"ssh-add, empty passphrase", "Enter passphrase for " + key + ": \n", ""},
        {"ssh-add, prompt then its error",
         "Enter passphrase for " + key + " (will confirm each use): Could not add identity \"" + key + "\": agent refused operation\n",
         "Could not add identity \"" + key + "\": agent refused operation"},
        {"ssh-keygen, quoted prompt", "Enter passphrase for \"" + key + "\": Load key \"" + key + "\": invalid format",
         "Load key \"" + key + "\": invalid format"},
        {"no prompt", key + ": No such file or directory\n", key + ": No such file or directory"},
        {"another key's prompt is not this tool's", "Enter passphrase for /other/key: x", "Enter passphrase for /other/key: x"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(withoutPassphrasePrompts(testCase.output, key), testCase.expected) << testCase.name;
    }
}

// A wrong passphrase through the real tools: the user reads the tool's message, never its prompt.
TEST(SSHAgentCoordinatorTest, AWrongPassphraseShowsOnlyTheToolsMessage) {
    test::SSHAgentPeer agent;
    test::TemporaryDirectory folder("keys");
    const auto key = folder.path() / "id_ed25519";
    test::SSHAgentPeer::generateKey(key, "ed25519", "right", "protected");
    const auto publicKey = test::readFileText(key.string() + ".pub");
    struct Case {
        const char* name;
        bool realKeygen;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ssh-keygen refuses it", true, "auth: Load key \"" + key.string() + "\": incorrect passphrase supplied to decrypt private key"},
        // ssh-add asks again, reads the end of its input and says nothing but its prompts.
        {"ssh-add refuses it", false, "auth: ssh-add nu a putut încărca cheia criptată în agent"},
    };
    ::setenv("SSH_AUTH_SOCK", agent.socketPath().c_str(), 1);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto tools = SSHAgentCoordinator::Tools::system();
        // Prints the true public key whatever passphrase it gets, so the load passes this step and
        // the real ssh-add is the one to refuse.
        if (!testCase.realKeygen) tools.sshKeygen = writeScript(folder.path(), "ssh-keygen", "cat > /dev/null\necho '" + publicKey + "'");
        AgentService service(tools);
        EXPECT_EQ(failureOf([&] { load(service, key.string(), "wrong"); }), testCase.expected);
        EXPECT_TRUE(requestAgentIdentities(agent.socketPath()).empty());
    }
    ::unsetenv("SSH_AUTH_SOCK");
}

TEST(SSHAgentCoordinatorTest, SplitOnWhitespace) {
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        std::optional<std::size_t> maxSplits;
        bool omitEmpty;
        Pieces expected;
    };
    const std::vector<Case> cases = {
        {"ssh-ed25519 AAAA comment here", std::nullopt, true, {"ssh-ed25519", "AAAA", "comment", "here"}},
        {"  a\t\tb\n", std::nullopt, true, {"a", "b"}},
        {"a  b", std::nullopt, false, {"a", "", "b"}},
        {"Host  one two", 1, true, {"Host", " one two"}},
        {"a\u00a0b\u2003c\u3000d", std::nullopt, true, {"a", "b", "c", "d"}},
        {"", std::nullopt, true, {}},
        {"", std::nullopt, false, {""}},
        {"x y", 0, true, {"x y"}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(splitOnWhitespace(testCase.text, testCase.maxSplits, testCase.omitEmpty), testCase.expected) << testCase.text;
    }
}

}  // namespace ssh_agent_coordinator_test
}  // namespace kestrix
