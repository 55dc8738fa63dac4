#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrix::test {

// A local account made for one test (needs root): a random name and password, the given login shell,
// removed with its home folder at the end. The SSHDPeer's client key logs in as it too.
class TemporaryAccount {
public:
    explicit TemporaryAccount(const std::filesystem::path& shell = "/bin/sh");
    ~TemporaryAccount();
    TemporaryAccount(const TemporaryAccount&) = delete;
    TemporaryAccount& operator=(const TemporaryAccount&) = delete;

    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }

    // True when this process may create accounts.
    static bool canCreate();

private:
    std::string name_;
    std::string password_;
};

// busybox runs as the shell its name says: a link named `ash` to it, in a folder every account can read.
class BusyboxShellLink {
public:
    BusyboxShellLink();
    ~BusyboxShellLink();
    BusyboxShellLink(const BusyboxShellLink&) = delete;
    BusyboxShellLink& operator=(const BusyboxShellLink&) = delete;
    std::filesystem::path path() const { return folder_ / "ash"; }

private:
    std::filesystem::path folder_;
};

// A temporary account whose login shell (a path, or "busybox" for busybox's sh) shows a user@host prompt
// ending in "$ ", set in that shell's own start-up file.
class ShellAccount {
public:
    // `ownPrompt`: the shell keeps the prompt it draws by itself; otherwise it draws "<name>@peer:$ ".
    explicit ShellAccount(const std::filesystem::path& shell, bool ownPrompt = false);

    const std::string& name() const { return account_.name(); }
    const std::string& password() const { return account_.password(); }
    std::filesystem::path home() const { return std::filesystem::path("/home") / account_.name(); }
    // Writes a file of the account's home, owned by the account.
    void write(const std::filesystem::path& relative, const std::string& text) const;

private:
    std::optional<BusyboxShellLink> busybox_;
    TemporaryAccount account_;
};

}  // namespace kestrix::test
