#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "peers/SSHAgentPeer.hpp"
#include "peers/SSHDPeer.hpp"
#include "support/TestEnvironment.hpp"

extern char** environ;

namespace kestrix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The fields of /proc/<pid>/stat after the command name: state first, then the parent; empty when gone.
std::vector<std::string> statusFields(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return {};
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// The command name in /proc/<pid>/stat (readable even for a process that forbids tracing).
std::string commandName(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line) || line.find('(') == std::string::npos) return {};
    const auto open = line.find('(') + 1;
    return line.substr(open, line.rfind(')') - open);
}

// Gone, or a zombie waiting for a parent to reap it: nothing of it runs and its memory is released.
bool processEnded(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const auto fields = statusFields(pid);
    return fields.empty() || fields[0] == "Z" || fields[0] == "X";
}

// The probe program, started without a shell; its standard output comes back through a pipe.
class Probe {
public:
    explicit Probe(const std::vector<std::string>& arguments) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        output_ = fds[0];
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            if (!std::string_view(*entry).starts_with("SSH_AUTH_SOCK=")) environment.emplace_back(*entry);
        }
        std::vector<char*> argv;
        std::string program = KESTRIX_AGENT_LOGIN_PROBE;
        argv.push_back(program.data());
        auto owned = arguments;
        for (auto& argument : owned) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (failed != 0) throw std::runtime_error("cannot start the probe");
    }
    ~Probe() {
        kill();
        ::close(output_);
    }

    pid_t pid() const { return pid_; }

    // The first line the probe prints, or empty when it ends or the time is up first.
    std::string firstLine(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string text;
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return {};
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[256];
            const auto count = ::read(output_, buffer, sizeof buffer);
            if (count <= 0) return {};
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text.substr(0, text.find('\n'));
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) == -1 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// An application that dies without shutting down (a crash, a kill) leaves no agent behind holding the key
// it decrypted for a login.
TEST(SSHAgentLifetimeTest, TheTemporaryAgentEndsWhenTheApplicationIsKilled) {
    SSHDPeer sshd;
    TemporaryDirectory folder("agent-lifetime");
    const auto key = folder.path() / "id_ed25519";
    SSHAgentPeer::generateKey(key, "ed25519", "probe passphrase", "probe");
    sshd.authorizeKey(readFileText(key.string() + ".pub"));

    Probe probe({sshd.host(), std::to_string(sshd.port()), sshd.username(), key.string(), "probe passphrase",
                 (folder.path() / "known_hosts.json").string()});
    const auto line = probe.firstLine(120s);
    std::istringstream announced(line);
    std::string word;
    pid_t agent = -1;
    std::string socket;
    announced >> word >> agent >> socket;
    ASSERT_EQ(word, "agent") << "the probe said: " << line;
    ASSERT_GT(agent, 0);

    // The agent runs, serves the socket and is the probe's own.
    const auto fields = statusFields(agent);
    ASSERT_GE(fields.size(), 2u);
    EXPECT_EQ(fields[1], std::to_string(probe.pid()));
    EXPECT_EQ(commandName(agent), "ssh-agent");
    EXPECT_TRUE(fs::exists(socket));

    probe.kill();
    const bool ended = pollUntil([&] { return processEnded(agent) && !fs::exists(socket); }, 1s);
    if (!ended) ::kill(agent, SIGKILL);
    EXPECT_TRUE(ended) << "the agent of the killed probe still runs";
    std::error_code ignored;
    fs::remove_all(fs::path(socket).parent_path(), ignored);
}

}  // namespace
}  // namespace kestrix::test
