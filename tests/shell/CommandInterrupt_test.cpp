#include "shell/CommandInterrupt.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ShellTestText.hpp"

namespace kestrix {
namespace {

TEST(CommandInterrupt, RequestsCountAttemptsForTheTrackedCommand) {
    CommandTracker tracker;
    const InterruptRequest idle = registerInterruptRequest(tracker, kStart);
    EXPECT_FALSE(idle.commandID);
    EXPECT_EQ(idle.attempt, 1);
    EXPECT_FALSE(interruptRecoveryTarget(tracker));

    const auto started = tracker.startCommandTracking("sleep 30", CommandSummary::Origin::typed, kStart, "h", {});
    const InterruptRequest first = registerInterruptRequest(tracker, kStart.addingSeconds(1));
    const InterruptRequest second = registerInterruptRequest(tracker, kStart.addingSeconds(1.5));
    EXPECT_EQ(first.commandID, started.summary.id);
    EXPECT_EQ(second.attempt, 2);
    EXPECT_EQ(tracker.interruptStatusText(), "Interrupt trimis · aștept promptul");
    EXPECT_EQ(tracker.lastInterruptRequestedAt(), kStart.addingSeconds(1.5));
    EXPECT_EQ(interruptRecoveryTarget(tracker), started.summary.id);

    EXPECT_TRUE(interruptRecoveryIsDue(tracker, started.summary.id));
    EXPECT_FALSE(interruptRecoveryIsDue(tracker, UUID::random()));

    // The release completes the command as interrupted; a late timer then finds nothing to do.
    EXPECT_EQ(interruptRecoveryReleasedLine("h", started.summary.id, tracker.activeCommandInterruptAttemptCount()),
              "interrupt recovery released streaming state for h commandID=" + started.summary.id.uuidString() +
                  " attempts=2");
    const auto completed = tracker.completeCommandTracking(CommandSummary::Status::interrupted, kStart, "h");
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->summary.status, CommandSummary::Status::interrupted);
    EXPECT_FALSE(tracker.interruptStatusText());
    EXPECT_FALSE(interruptRecoveryIsDue(tracker, started.summary.id));
}

// The release waits for 1.5 s of quiet after the latest Ctrl+C and the latest output; output later than the
// terminal's own answer to the Ctrl+C is the command still printing.
TEST(CommandInterrupt, TheReleaseWaitsWhileOutputArrives) {
    struct Case {
        const char* name;
        std::optional<double> outputAfterPress;  // seconds after the latest Ctrl+C
        double nowAfterPress;
        double wait;
        bool stillArriving;
    };
    const std::vector<Case> cases{
        {"no output, 1.5 s on", std::nullopt, 1.5, 0, false},
        {"no output yet", std::nullopt, 0.35, 1.15, false},
        {"output before the press", -2.0, 1.5, 0, false},
        {"the echoed ^C at once", 0.01, 1.5, 0.01, false},
        {"printing 1.4 s on", 1.4, 1.5, 1.4, true},
        {"printing 3 s on", 3.0, 3.2, 1.3, true},
        {"quiet for 1.5 s after printing", 3.0, 4.5, 0, true},
        {"the clock set back an hour", std::nullopt, -3600, 1.5, false},
    };
    for (const auto& c : cases) {
        CommandTracker tracker;
        tracker.startCommandTracking("loop", CommandSummary::Origin::typed, kStart, "h", {});
        registerInterruptRequest(tracker, kStart);
        std::optional<Date> output;
        if (c.outputAfterPress) output = kStart.addingSeconds(*c.outputAfterPress);
        EXPECT_NEAR(interruptRecoveryWaitSeconds(tracker, output, kStart.addingSeconds(c.nowAfterPress)), c.wait, 1e-6)
            << c.name;
        EXPECT_EQ(interruptOutputStillArriving(tracker, output), c.stillArriving) << c.name;
    }
}

TEST(CommandInterrupt, PriorityWriteLines) {
    const UUID id = UUID::random();
    PriorityInputWrite write{CommandInterrupt::interruptLabel, "ana@10.0.0.5:22", 1, id, 2, 4'096, true};
    EXPECT_EQ(priorityInputWriteCompletedLine(write, 0.44),
              "priority terminal input write completed label=interrupt host=ana@10.0.0.5:22 bytes=1 commandID=" +
                  id.uuidString() + " attempt=2 elapsedMs=0.4 pendingRenderChars=4096 awaitingPrompt=true");
    PriorityInputWrite eof{CommandInterrupt::endOfInputLabel, "h", 1, std::nullopt, std::nullopt, 0, false};
    EXPECT_EQ(priorityInputWriteFailedLine(eof, "Nu există o sesiune SSH activă"),
              "priority terminal input write failed label=eof host=h commandID=nil attempt=nil: "
              "Nu există o sesiune SSH activă");
    EXPECT_EQ(interruptFollowUpSkippedLine("h", id, 3, false),
              "interrupt follow-up skipped host=h commandID=" + id.uuidString() + " attempt=3 awaitingPrompt=false");
}

}  // namespace
}  // namespace kestrix
