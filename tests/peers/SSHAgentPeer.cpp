/*
 * Runs a private ssh-agent on a socket in a temporary folder and uses the OpenSSH tools to make
 * keys and load them. The constructor returns once the socket accepts a connection, so addKey()
 * can follow directly. runToolWithEnvironment() starts a program with additional variables and
 * collects its output, which addKey() puts into its exception on failure.
 */
#include "peers/SSHAgentPeer.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrix::test {

SSHAgentPeer::SSHAgentPeer() {
    socketPath_ = (folder_.path() / "agent.sock").string();
    process_ = std::make_unique<PeerProcess>("/usr/bin/ssh-agent", std::vector<std::string>{"-D", "-a", socketPath_},
                                             folder_.path() / "agent.log");
    // Bounded wait for the agent to listen: its socket file is there from the bind, a moment before it takes
    // connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    const auto accepts = [&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy below includes the terminating zero, so a path exactly as long as sun_path does
        // not fit either. It counts as not accepting, and the constructor then throws.
        if (socketPath_.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) return false;
        const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return connected;
    };
    while (!accepts()) {
        // An agent that has exited ends the wait at once instead of using up the 15 seconds.
        if (std::chrono::steady_clock::now() > deadline || !process_->isRunning()) {
            throw std::runtime_error("ssh-agent did not start: " + readFileText(folder_.path() / "agent.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SSHAgentPeer::~SSHAgentPeer() { process_->stop(); }

void SSHAgentPeer::addKey(const std::filesystem::path& privateKey) {
    std::string output;
    // The "--" ends the options, so a path that starts with a dash is still taken as a file.
    const int status =
        runToolWithEnvironment("/usr/bin/ssh-add", {"--", privateKey.string()}, {"SSH_AUTH_SOCK=" + socketPath_}, output);
    if (status != 0) throw std::runtime_error("ssh-add failed: " + output);
}

void SSHAgentPeer::generateKey(const std::filesystem::path& privateKey, const std::string& type, const std::string& passphrase,
                               const std::string& comment, std::optional<int> bits) {
    std::vector<std::string> arguments{"-q", "-t", type, "-N", passphrase, "-C", comment, "-f", privateKey.string()};
    if (bits) {
        // Index 3 is just after the type: "-q -t rsa" continues with "-b 3072" before "-N".
        arguments.insert(arguments.begin() + 3, "-b");
        arguments.insert(arguments.begin() + 4, std::to_string(*bits));
    }
    runTool("/usr/bin/ssh-keygen", arguments);
}

int runToolWithEnvironment(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment, std::string& output) {
    std::vector<std::string> argv{executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> rawArguments;
    // The pointers are taken once argv is complete, because a later insertion could move the
    // strings and leave them dangling. The environment below follows the same order.
    for (auto& argument : argv) rawArguments.push_back(argument.data());
    rawArguments.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> rawEnvironment;
    for (auto& entry : environment) rawEnvironment.push_back(entry.data());
    rawEnvironment.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec drops both original pipe ends in the tool; the copies that dup2 makes on 1 and
    // 2 stay open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string path = executable.string();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child makes only plain system calls up to execve. The strings and pointer arrays were
    // built before the fork, as allocating here could hang if another thread held the heap lock.
    if (pid == 0) {
        ::setsid();
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::execve(path.c_str(), rawArguments.data(), rawEnvironment.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    output.clear();
    char buffer[4096];
    // End of file comes once no write end is left open: the parent has closed its own, the rest
    // belong to the tool and whatever it leaves running.
    for (;;) {
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count > 0) {
            output.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal gives 128 plus its number, as in a shell: SIGKILL (9) becomes 137, never
    // 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kestrix::test
