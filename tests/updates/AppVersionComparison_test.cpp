/*
 * Fixes the order of version strings and build numbers, where a comparison gives -1, 0 or 1. Each
 * pair is compared in both directions, so the order must also be symmetric. The last test looks at
 * the parsed form that explains several of the version results.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "updates/AppVersionComparison.hpp"

namespace kestrix {
namespace {

TEST(AppVersionComparison, Versions) {
    struct Case {
        std::string left, right;
        int expected;
    };
    // Missing components count as 0, so 1.2 equals 1.2.0. A pre-release ranks below its release,
    // beta.2 below beta.10 by number, a number above a word, and preview above rc against the
    // alphabet. The component too large to hold doesn't count, which leaves 1.
    const std::vector<Case> cases{
        {"1.2.3", "1.2.3", 0},          {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},             {"v2.0", "2", 0},
        {"2.0.0-beta.2", "2.0.0-beta.10", -1}, {"2.0.0-rc.1", "2.0.0", -1},
        {"2.0.0-alpha", "2.0.0-beta", -1},     {"2.0.0-beta", "2.0.0-beta.1", -1},
        {"2.0.0-rc1", "2.0.0-rc2", -1}, {"2.0.0-preview", "2.0.0-rc", 1},
        {"1.0-2", "1.0-beta", 1},       {"1.2.3b4", "1.2.3", 1},
        {"2024.10.1", "2024.9.30", 1},  {"", "0", 0},
        {"-beta", "0", 0},              {"1.0-", "1.0", 0},
        {"1.0-RC1", "1.0-rc1", 0},      {"99999999999999999999.1", "1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left + " vs " + c.right);
        EXPECT_EQ(compareAppVersions(c.left, c.right), c.expected);
        EXPECT_EQ(compareAppVersions(c.right, c.left), -c.expected);
    }
}

TEST(AppVersionComparison, Builds) {
    struct Case {
        std::optional<std::string> left, right;
        int expected;
    };
    // A missing or blank build equals whatever it meets. Digits compare by value at any length,
    // without leading zeros: " 10 " beats "9", though as text it would not.
    const std::vector<Case> cases{
        {"100", "99", 1}, {"120", "12", 1}, {"007", "7", 0},   {"0", "000", 0},      {"12a", "12b", -1},
        {std::nullopt, "5", 0}, {" ", "5", 0}, {"45", "45b", -1}, {" 10 ", "9", 1},
        {"123456789012345678901234567890", "99", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left.value_or("(none)") + " vs " + c.right.value_or("(none)"));
        EXPECT_EQ(compareBuildNumbers(c.left, c.right), c.expected);
        EXPECT_EQ(compareBuildNumbers(c.right, c.left), -c.expected);
    }
}

TEST(AppVersionComparison, ParsesComponentsAndIdentifiers) {
    // The "b" splits "3b4" into components 3 and 4, which is why 1.2.3b4 ranks above 1.2.3.
    // Identifiers are lowercased.
    EXPECT_EQ(parseVersion("v1.2.3b4-Beta.2"), (ParsedVersion{{1, 2, 3, 4}, {"beta", "2"}}));
    // With no number before the hyphen the version is 0 and the identifier is dropped, so "-beta"
    // equals "0".
    EXPECT_EQ(parseVersion("-beta"), (ParsedVersion{{0}, {}}));
    EXPECT_EQ(parseVersion("1.0-rc-1"), (ParsedVersion{{1, 0}, {"rc", "1"}}));
}

}  // namespace
}  // namespace kestrix
