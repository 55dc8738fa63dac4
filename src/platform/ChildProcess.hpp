#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/error_code.hpp>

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

}  // namespace kestrix
