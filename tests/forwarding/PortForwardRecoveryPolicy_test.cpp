#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forwarding/PortForwardRecoveryPolicy.hpp"

namespace kestrix {
namespace {

constexpr std::uint64_t second = 1'000'000'000;

TEST(PortForwardRecoveryPolicyTest, BackoffDoublesUpToTheMaximum) {
    struct Case {
        std::string name;
        PortForwardRecoveryPolicy policy;
        int attempts;
        std::uint64_t expected;
    };
    const PortForwardRecoveryPolicy owner{3, second, 8 * second};
    const PortForwardRecoveryPolicy huge{3, std::numeric_limits<std::uint64_t>::max() / 2 + 1, 7};
    const std::vector<Case> cases{
        {"negative count counts as zero", owner, -5, second},
        {"first attempt", owner, 0, second},
        {"second attempt", owner, 1, 2 * second},
        {"third attempt", owner, 2, 4 * second},
        {"product reaching the maximum gives the maximum", owner, 3, 8 * second},
        {"exponent clamped at sixteen", owner, 100, 8 * second},
        {"overflow gives the maximum", huge, 1, 7},
        {"no overflow but not below the maximum", PortForwardRecoveryPolicy{3, 5, 5}, 0, 5},
        {"clamped exponent below a large maximum", PortForwardRecoveryPolicy{3, 1, std::uint64_t{1} << 40}, 100, std::uint64_t{1} << 16},
    };
    for (const auto& c : cases) EXPECT_EQ(c.policy.backoffNanoseconds(c.attempts), c.expected) << c.name;
}

TEST(PortForwardRecoveryPolicyTest, SecondsKeepOneDigitAfterThePoint) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {second, "1.0"}, {2 * second, "2.0"}, {8 * second, "8.0"}, {1'500'000'000, "1.5"}, {1'000'000, "0.001"}};
    for (const auto& [nanoseconds, text] : cases) EXPECT_EQ(secondsText(nanoseconds), text) << nanoseconds;
}

}  // namespace
}  // namespace kestrix
