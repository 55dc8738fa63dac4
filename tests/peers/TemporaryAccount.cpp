#include "peers/TemporaryAccount.hpp"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

#include <unistd.h>

#include "peers/PeerProcess.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

TemporaryAccount::TemporaryAccount(const std::filesystem::path& shell) {
    std::random_device random;
    const std::string alphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    for (int i = 0; i < 24; ++i) password_ += alphabet[random() % alphabet.size()];
    // Test processes run side by side and a killed one leaves its account behind: a name already in use
    // (useradd's status 9) is drawn again.
    constexpr int nameInUse = 9;
    std::string output;
    for (int attempt = 0;; ++attempt) {
        name_ = "kxpw" + std::to_string(random() % 1'000'000);
        output.clear();
        const int status = runToolWithEnvironment("/usr/sbin/useradd", {"-m", "-s", shell.string(), name_}, {}, output);
        if (status == 0) break;
        if (status != nameInUse || attempt == 9) throw std::runtime_error("/usr/sbin/useradd failed: " + output);
    }
    output.clear();
    const auto input = processHome() / ("chpasswd-" + name_);
    {
        std::ofstream file(input);
        file << name_ << ":" << password_ << "\n";
    }
    std::filesystem::permissions(input, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const int status =
        runToolWithEnvironment("/bin/sh", {"-c", "/usr/sbin/chpasswd < \"$1\"", "sh", input.string()}, {}, output);
    std::filesystem::remove(input);
    if (status != 0) {
        std::string ignored;
        runToolWithEnvironment("/usr/sbin/userdel", {"-r", name_}, {}, ignored);
        throw std::runtime_error("chpasswd failed: " + output);
    }
}

TemporaryAccount::~TemporaryAccount() {
    std::string output;
    runToolWithEnvironment("/usr/sbin/userdel", {"-r", name_}, {}, output);
}

bool TemporaryAccount::canCreate() { return ::geteuid() == 0; }

BusyboxShellLink::BusyboxShellLink() {
    static std::atomic<int> next{0};
    folder_ = std::filesystem::path("/tmp") / ("kx-busybox-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
    std::filesystem::create_directories(folder_);
    using std::filesystem::perms;
    std::filesystem::permissions(folder_, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                              perms::others_exec);
    std::filesystem::create_symlink("/bin/busybox", path());
}

BusyboxShellLink::~BusyboxShellLink() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

namespace {

std::filesystem::path loginShell(const std::filesystem::path& shell, std::optional<BusyboxShellLink>& link) {
    if (shell != "busybox") return shell;
    return link.emplace().path();
}

}  // namespace

ShellAccount::ShellAccount(const std::filesystem::path& shell, bool ownPrompt) : account_(loginShell(shell, busybox_)) {
    const auto name = shell.filename().string();
    if (ownPrompt) return;
    const auto prompt = account_.name() + "@peer:$ ";
    if (name == "zsh") {
        // Without a start-up file zsh would open its new-user menu; its default prompt has no user@host.
        write(".zshrc", "PROMPT='%n@%m:%~$ '\n");
    } else if (name == "sh" || name == "mksh" || name == "busybox") {
        // dash's, mksh's and busybox's own prompts are a bare "$ ".
        write(".profile", "PS1='" + prompt + "'\n");
    } else if (name == "fish") {
        write(".config/fish/config.fish", "function fish_prompt; printf '%s' '" + prompt + "'; end\n");
    } else if (name == "tcsh") {
        write(".tcshrc", "set prompt = '" + prompt + "'\n");
    }
}

void ShellAccount::write(const std::filesystem::path& relative, const std::string& text) const {
    const auto path = home() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    // The shell keeps its own files beside its start-up file (fish its variables).
    std::string output;
    runToolWithEnvironment("/bin/chown", {"-R", account_.name() + ":", (home() / *relative.begin()).string()}, {}, output);
}

}  // namespace kestrix::test
