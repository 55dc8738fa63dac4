#include "peers/TemporaryAccount.hpp"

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

}  // namespace kestrix::test
