#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/terminal/CommandHistoryPanelState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Status = CommandSummary::Status;

HistoryEntry entry(std::string command, Status status, std::optional<double> seconds = std::nullopt,
                   std::optional<std::int64_t> exitCode = std::nullopt) {
    HistoryEntry made;
    made.id = UUID::random();
    made.command = std::move(command);
    made.status = status;
    made.startedAt = Date{1000};
    if (seconds) made.finishedAt = Date{1000 + *seconds};
    made.exitCode = exitCode;
    return made;
}

std::vector<std::string> commands(const std::vector<HistoryEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& listed : entries) result.push_back(listed.command);
    return result;
}

TEST(CommandHistoryPanelState, FilterMatchesTheTrimmedLowerCasedQueryInCommandThenBadge) {
    const std::vector<HistoryEntry> history{
        entry("make test", Status::failed), entry("ls -la", Status::succeeded), entry("npm run build", Status::succeeded),
        entry("tail -f log", Status::running), entry("sleep 9", Status::interrupted), entry("Deploy.sh", Status::unknown),
    };
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"", {"make test", "ls -la", "npm run build", "tail -f log", "sleep 9", "Deploy.sh"}},
        {"  \n\t ", {"make test", "ls -la", "npm run build", "tail -f log", "sleep 9", "Deploy.sh"}},
        {"  FAIL ", {"make test"}},
        {"ok", {"ls -la", "npm run build"}},
        {"run", {"npm run build", "tail -f log"}},
        {"stop", {"sleep 9"}},
        {"done", {"Deploy.sh"}},
        {"DEPLOY", {"Deploy.sh"}},
        {"nothing-like-this", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commands(filteredHistory(history, c.query)), c.expected) << "query '" << c.query << "'";
    }
}

TEST(CommandHistoryPanelState, DurationRoundsHalvesUpNeverGoesNegativeAndHasNoHours) {
    struct Case {
        std::optional<double> seconds;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt}, {0.0, "0s"},        {42.0, "42s"},   {59.4, "59s"},       {59.5, "1m 0s"},
        {60.0, "1m 0s"},              {-12.0, "0s"},      {3725.0, "62m 5s"}, {7200.4, "120m 0s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(historyDurationText(entry("x", Status::succeeded, c.seconds)), c.expected)
            << (c.seconds ? std::to_string(*c.seconds) : "running");
    }
}

TEST(CommandHistoryPanelState, ExitTextOnlyWithAnExitCode) {
    EXPECT_EQ(historyExitText(entry("x", Status::succeeded, 1.0, 0)), "exit 0");
    EXPECT_EQ(historyExitText(entry("x", Status::failed, 1.0, 127)), "exit 127");
    EXPECT_EQ(historyExitText(entry("x", Status::running)), std::nullopt);
}

TEST(CommandHistoryPanelState, BadgeTextAndColoursPerStatus) {
    namespace T = KestrixTheme;
    const std::vector<std::pair<Status, HistoryBadge>> cases{
        {Status::running, {"RUN", T::amberTint, T::amber}},
        {Status::succeeded, {"OK", T::greenTint, T::greenLight}},
        {Status::failed, {"FAIL", T::redTint, T::red}},
        {Status::interrupted, {"STOP", T::amberTint, T::amber}},
        {Status::unknown, {"DONE", T::surfaceActive, T::textSecondary}},
    };
    for (const auto& [status, badge] : cases) EXPECT_EQ(historyBadge(status), badge) << badge.text;
}

}  // namespace
}  // namespace kestrix
