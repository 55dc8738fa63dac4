#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/is_executor.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
// Process v2 with std::filesystem misses these two includes of its own.
#include <boost/type_traits.hpp>
#include <boost/optional.hpp>
#include <boost/process/v2/posix/default_launcher.hpp>
#include <boost/process/v2/process.hpp>

extern char** environ;

// Pieces of a child process launch shared by the programs the application starts.
namespace kestrix {

// For a child between fork and exec: closes every descriptor above the standard three except those in
// `keep` (a launcher's own). Only async-signal-safe calls.
template <typename Descriptors>
void closeDescriptorsExcept(const Descriptors& keep) {
    unsigned int next = 3;
    for (;;) {
        int kept = -1;
        for (int fd : keep) {
            if (fd >= static_cast<int>(next) && (kept < 0 || fd < kept)) kept = fd;
        }
        if (kept < 0) break;
        if (static_cast<unsigned int>(kept) > next) ::close_range(next, static_cast<unsigned int>(kept) - 1, 0);
        next = static_cast<unsigned int>(kept) + 1;
    }
    ::close_range(next, ~0U, 0);
}

// Makes a write to a pipe whose reader (a child) is gone fail instead of ending this process. Called
// before the first such write; the children get the default back (`CloseOtherDescriptors`).
inline void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// A launcher step run last in the child: only the standard three descriptors and the launcher's own stay
// open, so no child holds another's pipes, and SIGPIPE is back to its default. Only async-signal-safe
// calls.
struct CloseOtherDescriptors {
    template <typename Launcher>
    boost::system::error_code on_exec_setup(Launcher& launcher, const std::filesystem::path&, const char* const*&) {
        ::signal(SIGPIPE, SIG_DFL);
        closeDescriptorsExcept(launcher.fd_whitelist);
        return {};
    }
};

// This process's environment with each "NAME=value" override in place of the entry of that name.
inline std::vector<std::string> environmentWithOverrides(const std::vector<std::string>& overrides) {
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view current(*entry);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const std::string& override) { return nameOf(override) == nameOf(current); });
        if (!replaced) variables.emplace_back(current);
    }
    variables.insert(variables.end(), overrides.begin(), overrides.end());
    return variables;
}

// A launcher step giving the child exactly these "NAME=value" entries. It is used where it is made (its
// entries point into its own strings), so it is neither copied nor moved.
struct ChildEnvironment {
    std::vector<std::string> variables;
    std::vector<const char*> entries;

    explicit ChildEnvironment(std::vector<std::string> whole) : variables(std::move(whole)) {
        for (const auto& variable : variables) entries.push_back(variable.c_str());
        entries.push_back(nullptr);
    }
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    template <typename Launcher>
    boost::system::error_code on_setup(Launcher& launcher, const std::filesystem::path&, const char* const*) {
        launcher.env = entries.data();
        return {};
    }
};

// Starts a program as Boost.Process's default launcher does, except that the child makes only
// async-signal-safe calls between fork and exec. The default launcher tells the parent's Asio services of
// the fork from inside the child, which allocates and takes their locks: when another thread held one at
// the fork, the child hung before exec, and the launching thread with it, waiting for the exec to report.
struct ExecOnlyLauncher : boost::process::v2::posix::default_launcher {
    template <typename ExecutionContext, typename Args, typename... Inits>
        requires std::is_convertible_v<ExecutionContext&, boost::asio::execution_context&>
    auto operator()(ExecutionContext& context, const std::filesystem::path& executable, Args&& args, Inits&&... inits) {
        return (*this)(context.get_executor(), executable, std::forward<Args>(args), std::forward<Inits>(inits)...);
    }

    template <typename Executor, typename Args, typename... Inits>
        requires(boost::asio::execution::is_executor<Executor>::value || boost::asio::is_executor<Executor>::value)
    auto operator()(Executor executor, const std::filesystem::path& executable, Args&& args, Inits&&... inits)
        -> boost::process::v2::basic_process<Executor> {
        namespace hooks = boost::process::v2::posix::detail;
        const char* const* argv = build_argv_(executable, std::forward<Args>(args));
        // The child writes errno here when exec fails; a successful exec closes the pipe.
        pipe_guard report;
        if (::pipe2(report.p, O_CLOEXEC) != 0) fail({errno, boost::system::system_category()});
        boost::system::error_code error = hooks::on_setup(*this, executable, argv, inits...);
        if (error) {
            hooks::on_error(*this, executable, argv, error, inits...);
            fail(error);
        }
        fd_whitelist.push_back(report.p[1]);
        pid = ::fork();
        if (pid == -1) {
            error.assign(errno, boost::system::system_category());
            hooks::on_fork_error(*this, executable, argv, error, inits...);
            hooks::on_error(*this, executable, argv, error, inits...);
            fail(error);
        }
        if (pid == 0) {
            ::close(report.p[0]);
            error = hooks::on_exec_setup(*this, executable, argv, inits...);
            if (!error) close_all_fds(error);
            if (!error) ::execve(executable.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(env));
            const int failure = error ? error.value() : errno;
            [[maybe_unused]] const auto written = ::write(report.p[1], &failure, sizeof failure);
            ::_exit(127);
        }
        ::close(report.p[1]);
        report.p[1] = -1;
        int childError = 0;
        ssize_t count = -1;
        while ((count = ::read(report.p[0], &childError, sizeof childError)) == -1 && errno == EINTR) {
        }
        if (count != 0) {
            error.assign(count < 0 ? errno : childError, boost::system::system_category());
            if (count > 0) {
                // The exec failed and the child is ending: reaped here, since no process object will own it.
                while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
                }
            }
            hooks::on_error(*this, executable, argv, error, inits...);
            fail(error);
        }
        boost::process::v2::basic_process<Executor> process(executor, pid);
        hooks::on_success(*this, executable, argv, error, inits...);
        return process;
    }

private:
    [[noreturn]] static void fail(boost::system::error_code error) { throw boost::system::system_error(error, "launch"); }
};

}  // namespace kestrix
