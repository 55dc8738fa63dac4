#pragma once

#include <filesystem>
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

}  // namespace kestrix::test
