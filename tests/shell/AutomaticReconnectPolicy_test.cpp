#include "shell/AutomaticReconnectPolicy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/TextElement.hpp"

namespace kestrix {
namespace {

const Date kNow = Date::fromUnixSeconds(1'700'000'000);

TEST(AutomaticReconnectPolicy, DecisionTable) {
    using Case = ConnectionLoss;
    struct Row {
        std::string name;
        Case error;
        ReconnectConditions conditions;
        std::int64_t attemptsUsed;
        bool enabled;
        bool expected;
    };
    const std::vector<Row> rows{
        {"read failure with budget", Case::readFailed, {}, 0, true, true},
        {"timeout", Case::timeout, {}, 0, true, true},
        {"write failure", Case::writeFailed, {}, 0, true, true},
        {"disconnect long after the last command", Case::disconnected, {false, false, false, kNow.addingSeconds(-3.5)},
         0, true, true},
        {"disconnect right after a command", Case::disconnected, {false, false, false, kNow.addingSeconds(-2.9)}, 0,
         true, false},
        {"switched off", Case::readFailed, {}, 0, false, false},
        {"user disconnect", Case::readFailed, {true, false, false, std::nullopt}, 0, true, false},
        {"host-key decision pending", Case::readFailed, {false, true, false, std::nullopt}, 0, true, false},
        {"start-up failure pending", Case::disconnected, {false, false, true, std::nullopt}, 0, true, false},
        {"budget used up", Case::readFailed, {}, 3, true, false},
        {"any other failure is final", Case::other, {}, 0, true, false},
    };
    for (const Row& row : rows) {
        AutomaticReconnectPolicy policy;
        policy.autoReconnectEnabled = row.enabled;
        policy.maxAutomaticReconnectAttempts = 3;
        policy.automaticReconnectAttempts = row.attemptsUsed;
        EXPECT_EQ(policy.shouldAttemptAutomaticReconnect(row.error, row.conditions, kNow), row.expected) << row.name;
    }
}

TEST(AutomaticReconnectPolicy, SchedulingCountsAttemptsAndWritesTheLine) {
    AutomaticReconnectPolicy policy;
    policy.autoReconnectEnabled = true;
    policy.maxAutomaticReconnectAttempts = 2;
    const auto first = policy.scheduleAutomaticReconnect(ConnectionLoss::disconnected, {}, kNow, "ana@web1:22");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->statusLine.text, "Reconectare automată în 1.5s (1/2)…");
    EXPECT_EQ(first->statusLine.kind, TerminalBuffer::Line::Kind::dim);
    EXPECT_EQ(first->debugLine, "scheduled reconnect 1/2 for ana@web1:22");
    const auto second = policy.scheduleAutomaticReconnect(ConnectionLoss::readFailed, {}, kNow, "ana@web1:22");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->attempt, 2);
    EXPECT_FALSE(policy.scheduleAutomaticReconnect(ConnectionLoss::readFailed, {}, kNow, "ana@web1:22"));
    EXPECT_EQ(policy.automaticReconnectAttempts, 2);
    policy.resetAttempts();
    EXPECT_TRUE(policy.shouldAttemptAutomaticReconnect(ConnectionLoss::readFailed, {}, kNow));
}

TEST(AutomaticReconnectPolicy, StatusLinesAreCut) {
    const auto line = makeShellStatusLine(ShellEndTexts::shellClosed, TerminalBuffer::Line::Kind::warning);
    EXPECT_EQ(line.text, "Shell-ul remote a închis canalul.");
    std::string longText;
    for (int i = 0; i < 16'400; ++i) longText += "ș";
    const auto cut = makeShellStatusLine(longText, TerminalBuffer::Line::Kind::error);
    EXPECT_TRUE(cut.text.ends_with("ș ... [output line truncated]"));
    EXPECT_EQ(countTextElements(cut.text), 16'384u + std::string(" ... [output line truncated]").size());
    EXPECT_TRUE(isDisconnectRightAfterCommand(ConnectionLoss::disconnected, kNow.addingSeconds(-3.0), kNow));
    EXPECT_FALSE(isDisconnectRightAfterCommand(ConnectionLoss::readFailed, kNow, kNow));
    EXPECT_FALSE(isDisconnectRightAfterCommand(ConnectionLoss::disconnected, std::nullopt, kNow));
}

}  // namespace
}  // namespace kestrix
