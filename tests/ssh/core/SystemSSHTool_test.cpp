/*
 * Checks how the system's OpenSSH programs are located, vetted and started, down to the exact
 * Romanian error texts. In the failing cases the boolean argument goes with the kind of error:
 * false comes with socketOpenFailed, true with authenticationFailed. The real launch is replaced
 * by a callback, so no program is started, but the first test does need an executable /usr/bin/ssh
 * on the machine.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SystemSSHTool.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

TEST(SystemSSHToolTest, FixedPathsAndRealTools) {
    EXPECT_EQ(toolPath(SystemSSHTool::sshKeygen), "/usr/bin/ssh-keygen");
    EXPECT_EQ(systemToolExecutableCheck(SystemSSHTool::ssh, false), "/usr/bin/ssh");
}

TEST(SystemSSHToolTest, MissingAndNotExecutableTextsAndCases) {
    test::TemporaryDirectory dir("tools");
    const auto plain = dir.path() / "plain";
    // The stream is a temporary, so the file is written and closed before its permissions change
    // on the next line.
    std::ofstream(plain) << "#!/bin/sh\n";
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto missing = dir.path() / "absent";

    try {
        executableCheck("ssh", missing, false);
        FAIL();
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::socketOpenFailed("Tool-ul ssh lipseste la " + missing.string() +
                                                    ". Instaleaza clientul OpenSSH; compatibilitatea avansata nu poate porni fara el."));
    }
    // A file without any execute bit is refused even for root.
    try {
        executableCheck("ssh-add", plain, true);
        FAIL();
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::authenticationFailed("Tool-ul ssh-add nu este executabil la " + plain.string() +
                                                        ". Verifica permisiunile fisierului."));
    }
}

TEST(SystemSSHToolTest, LaunchFailureNamesLabelToolAndPath) {
    try {
        // The callback throws instead of starting an agent, which shows that a std::system_error
        // is turned into an SSHError.
        launchSystemTool(SystemSSHTool::sshAgent, true, "Pornirea agentului temporar", [](const std::filesystem::path&) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
        FAIL();
    } catch (const SSHError& error) {
        EXPECT_EQ(error.errorCase(), SSHError::Case::authenticationFailed);
        const auto expectedPrefix = std::string("Pornirea agentului temporar nu a putut porni ssh-agent (/usr/bin/ssh-agent): ");
        ASSERT_TRUE(error.detail());
        EXPECT_EQ(error.detail()->rfind(expectedPrefix, 0), 0u) << *error.detail();
        EXPECT_EQ(*error.detail(), expectedPrefix + std::make_error_code(std::errc::resource_unavailable_try_again).message() + ".");
    }
    bool launched = false;
    // The flag stays false if the callback is never called or is handed another path.
    launchSystemTool(SystemSSHTool::ssh, false, "ProxyJump", [&](const std::filesystem::path& path) {
        launched = path == "/usr/bin/ssh";
    });
    EXPECT_TRUE(launched);
}

}  // namespace
}  // namespace kestrix
