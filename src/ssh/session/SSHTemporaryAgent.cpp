// GCC 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "ssh/session/SSHTemporaryAgent.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/core/SystemSSHTool.hpp"
#include "ssh/session/SSHAsyncPrimitives.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

// A child started without a shell: standard input from /dev/null, standard output (and, when asked,
// standard error) into a pipe the parent reads asynchronously. Killed and reaped when destroyed.
class ChildProcess {
public:
    ChildProcess(const asio::any_io_executor& executor, const std::filesystem::path& path,
                 const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 bool captureStandardError)
        : output_(executor), exit_(executor) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        if (captureStandardError) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        std::vector<std::string> argvStrings{path.string()};
        argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : argvStrings) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings = environment;
        std::vector<char*> envp;
        for (auto& entry : envStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int result = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (result != 0) {
            ::close(pipeFds[0]);
            throw std::system_error(result, std::generic_category(), "posix_spawn");
        }
        output_.assign(pipeFds[0]);
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd >= 0) exit_.assign(pidfd);
    }

    ~ChildProcess() { kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    asio::posix::stream_descriptor& output() { return output_; }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // The exit status once the child ends; cancelling the caller kills the child.
    asio::awaitable<int> wait() {
        if (exit_.is_open()) {
            auto [ec] = co_await exit_.async_wait(asio::posix::stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
            if (ec == asio::error::operation_aborted) {
                kill();
                throwCancellation();
            }
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        co_return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    asio::posix::stream_descriptor output_;
    asio::posix::stream_descriptor exit_;
};

}  // namespace

struct SSHTemporaryAgent::Running {
    std::filesystem::path folder;
    std::string socketPath;
    std::unique_ptr<ChildProcess> agent;
    std::optional<std::string> loadedPath;
};

namespace {

std::string expandedKeyPath(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) {
        if (const char* home = std::getenv("HOME")) return std::string(home) + path.substr(1);
    }
    return path;
}

std::vector<std::string> childEnvironment(const std::string& socketPath) {
    auto environment = SSHAgentCoordinator::sanitizedEnvironment();
    std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("SSH_AUTH_SOCK="); });
    environment.push_back("SSH_AUTH_SOCK=" + socketPath);
    return environment;
}

// Everything the pipe delivers until it closes.
asio::awaitable<std::string> readAll(asio::posix::stream_descriptor& pipe) {
    std::string text;
    std::vector<char> buffer(1024);
    for (;;) {
        auto [ec, count] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        text.append(buffer.data(), count);
        if (ec == asio::error::operation_aborted) throwCancellation();
        if (ec) co_return text;
    }
}

}  // namespace

SSHTemporaryAgent::SSHTemporaryAgent(asio::any_io_executor executor) : executor_(std::move(executor)) {}

SSHTemporaryAgent::~SSHTemporaryAgent() { stop(); }

std::optional<std::string> SSHTemporaryAgent::socketPath() const {
    if (!running_) return std::nullopt;
    return running_->socketPath;
}

void SSHTemporaryAgent::stop() {
    auto running = std::move(running_);
    if (!running) return;
    if (running->agent) running->agent->kill();
    std::error_code removeError;
    std::filesystem::remove_all(running->folder, removeError);
}

asio::awaitable<void> SSHTemporaryAgent::start() {
    const auto tool = systemToolExecutableCheck(SystemSSHTool::sshAgent, true);
    auto running = std::make_unique<Running>();
    running->folder = SSHAgentCoordinator::makePrivateTemporaryDirectory("kestrix-session-agent");
    running->socketPath = (running->folder / "agent.sock").string();
    running_ = std::move(running);

    try {
        running_->agent = std::make_unique<ChildProcess>(executor_, tool, std::vector<std::string>{"-D", "-a", running_->socketPath},
                                                         SSHAgentCoordinator::sanitizedEnvironment(), false);
    } catch (const std::exception& error) {
        stop();
        throw SSHError::authenticationFailed("Pornirea agentului temporar nu a putut porni ssh-agent (" + tool.string() +
                                             "): " + error.what());
    }
    auto& output = running_->agent->output();
    // The agent announces its socket once it listens.
    std::string announced;
    std::vector<char> buffer(512);
    while (announced.find('\n') == std::string::npos) {
        auto [ec, count] = co_await output.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        announced.append(buffer.data(), count);
        if (ec == asio::error::operation_aborted) {
            stop();
            throwCancellation();
        }
        if (ec) {
            stop();
            throw SSHError::authenticationFailed("Nu s-a putut porni ssh-agent: " + trimmingWhitespaceAndNewlines(announced));
        }
    }
    if (announced.find("SSH_AUTH_SOCK=") == std::string::npos) {
        stop();
        throw SSHError::authenticationFailed("ssh-agent a pornit, dar nu a expus SSH_AUTH_SOCK");
    }
}

asio::awaitable<SSHLoadedAgentIdentity> SSHTemporaryAgent::loadIdentity(std::string path) {
    // One key per agent: a different key gets a fresh agent, so the identity is unambiguous.
    if (running_ && running_->loadedPath && *running_->loadedPath != path) stop();
    if (!running_) co_await start();
    const std::string socket = running_->socketPath;

    if (!running_->loadedPath) {
        const auto tool = systemToolExecutableCheck(SystemSSHTool::sshAdd, true);
        std::unique_ptr<ChildProcess> add;
        try {
            add = std::make_unique<ChildProcess>(executor_, tool, std::vector<std::string>{"--", expandedKeyPath(path)},
                                                 childEnvironment(socket), true);
        } catch (const std::exception& error) {
            throw SSHError::authenticationFailed("Incarcarea cheii in agent nu a putut porni ssh-add (" + tool.string() +
                                                 "): " + error.what());
        }
        const std::string text = co_await readAll(add->output());
        const int exitCode = co_await add->wait();
        if (exitCode != 0) {
            const std::string message = trimmingWhitespaceAndNewlines(text);
            throw SSHError::authenticationFailed(message.empty() ? std::string("ssh-add nu a putut încărca cheia în agent")
                                                                 : message);
        }
        if (running_) running_->loadedPath = path;
    }

    const auto identities = parseAgentIdentitiesAnswer(co_await performAgentRequestAsync(socket, makeAgentIdentitiesRequest()));
    if (identities.size() != 1) {
        throw SSHError::authenticationFailed(
            "Cheia a fost încărcată în ssh-agent, dar identitatea nu a putut fi găsită pentru autentificare");
    }
    co_return SSHLoadedAgentIdentity{identities.front(), socket};
}

}  // namespace kestrix
