/*
 * Tests how the locator finds the codex and claude executables: the cleaning of paths, the order
 * in which folders are searched and what counts as an executable. The fixture builds small fake
 * tools in a temporary folder that also holds a made-up home. Most searches get a test function
 * limited to that folder, because the locator also looks in fixed system folders where the machine
 * may have real tools.
 */
#include "ai/AICLIAvailability.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "ai/AICLIToolTestEnvironment.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnvironmentVariable;

void writeTool(const fs::path& file, fs::perms permissions = fs::perms::owner_all) {
    test::writeFakeTool(file, permissions);
}

class CommandLineToolLocatorTest : public testing::Test {
protected:
    test::TemporaryDirectory root{"tools"};
    fs::path home = root.path() / "home";

    void SetUp() override { fs::create_directories(home); }

    // Only what lies in the test's folder can count, whatever the machine has installed.
    AICLIAvailability::ExecutableTest insideRoot() const {
        // The slash added to the prefix keeps out a sibling folder whose name merely begins with
        // the same text. The lambda owns its copy of the prefix, so it does not depend on a
        // temporary.
        return [prefix = root.path().string() + "/"](const std::string& path) {
            return path.starts_with(prefix) && isExecutableFile(path);
        };
    }
};

TEST(StandardizedPath, ResolvesTildeDotsAndSlashes) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // A ".." at the root is dropped, while one that leads a relative path is kept. The tilde
    // stands for the home only alone or before a slash, so "~other" stays as it is.
    const std::vector<Case> cases{
        {"/usr/local/bin/", "/usr/local/bin"},
        {"//usr///local//bin//codex", "/usr/local/bin/codex"},
        {"/usr/./local/../bin/codex", "/usr/bin/codex"},
        {"/../../bin", "/bin"},
        {"~/.local/bin/claude", "/home/u/.local/bin/claude"},
        {"~", "/home/u"},
        {"~other/bin", "~other/bin"},
        {"bin/../tools/./codex", "tools/codex"},
        {"../tools", "../tools"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(standardizedPath(c.input, "/home/u"), c.expected) << c.input;
    }
}

TEST_F(CommandLineToolLocatorTest, FindsToolsOnThePathOfThisProcess) {
    const auto first = root.path() / "first";
    const auto second = root.path() / "second";
    // Not executable, and a folder of the tool's name: neither counts.
    writeTool(first / "codex", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(first / "claude");
    writeTool(second / "codex");
    writeTool(second / "claude");
    // The second entry ends in a slash, which must not show up in the paths that are found.
    ScopedEnvironmentVariable path("PATH", first.string() + ":" + second.string() + "/");

    const auto found = AICLIAvailability::detect(currentProcessEnvironment(), home.string(), {});
    EXPECT_EQ(found.codexPath, (second / "codex").string());
    EXPECT_EQ(found.claudePath, (second / "claude").string());
}

TEST_F(CommandLineToolLocatorTest, HomeInstallOfClaudeComesBeforeThePath) {
    const auto bin = root.path() / "bin";
    writeTool(bin / "claude");
    writeTool(home / ".claude/local/claude");
    const ProcessEnvironment environment{{"PATH", bin.string()}};

    EXPECT_EQ(AICLIAvailability::detect(environment, home.string(), insideRoot()).claudePath,
              (home / ".claude/local/claude").string());

    // Both home installs now exist beside the one on the PATH, and .local/bin comes before
    // .claude/local.
    writeTool(home / ".local/bin/claude");
    EXPECT_EQ(AICLIAvailability::detect(environment, home.string(), insideRoot()).claudePath,
              (home / ".local/bin/claude").string());
}

TEST_F(CommandLineToolLocatorTest, FallsBackToTheFoldersUnderHome) {
    writeTool(home / ".npm-global/bin/codex");
    writeTool(home / "bin/claude");
    const ProcessEnvironment environment;  // no PATH at all

    const auto found = AICLIAvailability::detect(environment, home.string(), insideRoot());
    EXPECT_EQ(found.codexPath, (home / ".npm-global/bin/codex").string());
    EXPECT_EQ(found.claudePath, (home / "bin/claude").string());
}

TEST_F(CommandLineToolLocatorTest, NothingFoundGivesNoPaths) {
    const ProcessEnvironment environment{{"PATH", (root.path() / "empty").string()}};
    EXPECT_EQ(AICLIAvailability::detect(environment, home.string(), insideRoot()), AICLIAvailability{});
}

TEST_F(CommandLineToolLocatorTest, EachStandardisedCandidateIsTestedOnce) {
    std::vector<std::string> tested;
    // Refusing each candidate makes the search run to its end, so the list shows the complete
    // order.
    const auto recordAll = [&tested](const std::string& candidate) {
        tested.push_back(candidate);
        return false;
    };
    // The empty entry between the colons adds no candidate, "/opt/x/../tools" becomes
    // "/opt/tools", and both spellings of /usr/local/bin repeat the explicit candidate, which was
    // tested first. The system folders and those under home follow the PATH.
    const ProcessEnvironment environment{{"PATH", "/usr/local/bin::/opt/x/../tools:/usr/local/bin/:"}};

    EXPECT_EQ(AICLIAvailability::locateExecutable("codex", {"/usr/local/bin/./codex"}, environment, "/home/u", recordAll),
              std::nullopt);
    const std::vector<std::string> expected{
        "/usr/local/bin/codex", "/opt/tools/codex",        "/usr/bin/codex",
        "/bin/codex",           "/home/u/.local/bin/codex", "/home/u/bin/codex",
        "/home/u/.npm-global/bin/codex",
    };
    EXPECT_EQ(tested, expected);
}

}  // namespace
}  // namespace kestrix
