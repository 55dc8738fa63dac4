#include "ai/AICLIHealthCheck.hpp"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(AICLIHealthCheckResult, SummaryLeavesOutWhatIsMissingOrEmpty) {
    struct Case {
        std::optional<std::string> version;
        std::optional<std::string> path;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"codex-cli 0.9", "/usr/bin/codex", "codex-cli 0.9 \u00B7 /usr/bin/codex \u00B7 Mod non-interactiv detectat."},
        {std::nullopt, "/usr/bin/codex", "/usr/bin/codex \u00B7 Mod non-interactiv detectat."},
        {"", "", "Mod non-interactiv detectat."},
        {std::nullopt, std::nullopt, "Mod non-interactiv detectat."},
    };
    for (const auto& c : cases) {
        AICLIHealthCheckResult result;
        result.version = c.version;
        result.executablePath = c.path;
        result.message = "Mod non-interactiv detectat.";
        EXPECT_EQ(result.summaryText(), c.expected);
    }
}

TEST(AICLIHealthCheckResult, StateRawValuesAreExact) {
    EXPECT_EQ(fromRawValue<AICLIHealthCheckResult::State>("ready"), AICLIHealthCheckResult::State::ready);
    EXPECT_EQ(fromRawValue<AICLIHealthCheckResult::State>("Ready"), std::nullopt);
    EXPECT_EQ(rawValue(AICLIHealthCheckResult::State::missing), "missing");
}

}  // namespace
}  // namespace kestrix
