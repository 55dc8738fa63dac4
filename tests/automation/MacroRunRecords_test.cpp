#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/MacroRunRecords.hpp"
#include "model/Host.hpp"

namespace kestrix {
namespace {

using StepState = Macro::Step::StepState;

Macro macroWithStates(const std::vector<StepState>& states) {
    Macro macro;
    macro.id = UUID::random();
    macro.updatedAt = Date{100};
    for (const auto state : states) {
        Macro::Step step;
        step.id = UUID::random();
        step.state = state;
        step.shortOutput = "kept";
        step.startedAt = Date{10};
        macro.steps.push_back(step);
    }
    return macro;
}

TEST(MacroRunRecords, StepTransitionsSetTimesAndNeverNegativeDurations) {
    auto macro = macroWithStates({StepState::pending, StepState::pending});
    markMacroStepRunning(macro, 0, Date{50});
    EXPECT_EQ(macro.steps[0].state, StepState::running);
    EXPECT_FALSE(macro.steps[0].shortOutput);
    EXPECT_EQ(macro.steps[0].startedAt, Date{50});
    EXPECT_EQ(macro.updatedAt, Date{50});

    updateRunningMacroStepOutput(macro, 0, "live");
    EXPECT_EQ(macro.steps[0].shortOutput, "live");
    updateRunningMacroStepOutput(macro, 1, "not running");
    EXPECT_EQ(macro.steps[1].shortOutput, "kept");
    EXPECT_EQ(macro.updatedAt, Date{50}) << "live output leaves the time alone";

    // A clock set backwards gives 0.
    markMacroStepFailed(macro, 0, "boom", Date{40});
    EXPECT_EQ(macro.steps[0].state, StepState::failed);
    EXPECT_EQ(macro.steps[0].shortOutput, "boom");
    EXPECT_EQ(macro.steps[0].duration, 0.0);
    finishMacroStep(macro, 1, StepState::success, "ok", Date{12.5});
    EXPECT_EQ(macro.steps[1].duration, 2.5);

    const auto before = macro;
    markMacroStepRunning(macro, 7, Date{60});
    markMacroStepFailed(macro, 7, "x", Date{60});
    updateRunningMacroStepOutput(macro, 7, "x");
    EXPECT_EQ(macro, before) << "indexes outside the list change nothing";
}

TEST(MacroRunRecords, SkippingAndInterruptingTouchOnlyTheStepsTheyShould) {
    auto macro = macroWithStates({StepState::success, StepState::running, StepState::pending, StepState::failed,
                                  StepState::pending});
    auto skipped = macro;
    skipPendingMacroSteps(skipped, 5, Date{70});
    EXPECT_EQ(skipped, macro) << "from past the end: not even the time";
    skipPendingMacroSteps(skipped, 3, Date{70});
    EXPECT_EQ(skipped.steps[2].state, StepState::pending);
    EXPECT_EQ(skipped.steps[3].state, StepState::failed);
    EXPECT_EQ(skipped.steps[4].state, StepState::skipped);
    EXPECT_EQ(skipped.steps[4].finishedAt, Date{70});
    EXPECT_EQ(skipped.updatedAt, Date{70});

    markMacroRunInterrupted(macro, "oprit", Date{30});
    const std::vector<StepState> states = {StepState::success, StepState::failed, StepState::skipped, StepState::failed,
                                           StepState::skipped};
    for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(macro.steps[i].state, states[i]) << i;
    EXPECT_EQ(macro.steps[1].shortOutput, "oprit");
    EXPECT_EQ(macro.steps[1].duration, 20.0);
    EXPECT_EQ(macro.steps[3].shortOutput, "kept");
    EXPECT_EQ(macro.updatedAt, Date{30});

    auto finished = macroWithStates({StepState::success, StepState::failed});
    const auto steps = finished.steps;
    markMacroRunInterrupted(finished, "oprit", Date{31});
    EXPECT_EQ(finished.steps, steps);
    EXPECT_EQ(finished.updatedAt, Date{31});
}

TEST(MacroRunRecords, TheFinalRecordKeepsTheStartAndTheUserOfTheRunningOne) {
    Host host;
    host.id = UUID::random();
    host.name = "web-1";
    Macro::RunRecord running;
    running.status = Macro::RunStatus::running;
    running.startedAt = Date{10};
    running.triggeredBy = "alice";
    const auto record = finishedMacroRunRecord(running, Macro::RunStatus::success, host, "done", Date{14}, "bob");
    EXPECT_EQ(record.status, Macro::RunStatus::success);
    EXPECT_EQ(record.startedAt, Date{10});
    EXPECT_EQ(record.finishedAt, Date{14});
    EXPECT_EQ(record.duration, 4.0);
    EXPECT_EQ(record.triggeredBy, "alice");
    EXPECT_EQ(record.hostID, host.id);
    EXPECT_EQ(record.hostName, "web-1");
    EXPECT_EQ(record.shortOutput, "done");

    const auto fresh = finishedMacroRunRecord(std::nullopt, Macro::RunStatus::failed, host, "", Date{20}, "bob");
    EXPECT_EQ(fresh.startedAt, Date{20});
    EXPECT_EQ(fresh.duration, 0.0);
    EXPECT_EQ(fresh.triggeredBy, "bob");

    struct Row {
        Macro::RunStatus status;
        std::string message;
        LogRow::Level level;
    };
    for (const auto& row : std::vector<Row>{{Macro::RunStatus::success, "Macro completed", LogRow::Level::ok},
                                            {Macro::RunStatus::failed, "Macro failed", LogRow::Level::err},
                                            {Macro::RunStatus::cancelled, "Macro stopped", LogRow::Level::warn},
                                            {Macro::RunStatus::idle, "Macro finished", LogRow::Level::info},
                                            {Macro::RunStatus::running, "Macro finished", LogRow::Level::info}}) {
        const auto event = macroRunEndEvent(row.status);
        EXPECT_EQ(event.message, row.message);
        EXPECT_EQ(event.level, row.level);
    }
    EXPECT_FALSE(localLoginName().empty());
}

}  // namespace
}  // namespace kestrix
