#include "shell/CommandInterrupt.hpp"

#include <gtest/gtest.h>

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

    EXPECT_TRUE(interruptFollowUpIsDue(tracker, started.summary.id, true));
    EXPECT_FALSE(interruptFollowUpIsDue(tracker, started.summary.id, false));
    EXPECT_FALSE(interruptFollowUpIsDue(tracker, UUID::random(), true));
    EXPECT_TRUE(interruptRecoveryIsDue(tracker, started.summary.id));

    // The release completes the command as interrupted; a late timer then finds nothing to do.
    EXPECT_EQ(interruptRecoveryReleasedLine("h", started.summary.id, tracker.activeCommandInterruptAttemptCount()),
              "interrupt recovery released streaming state for h commandID=" + started.summary.id.uuidString() +
                  " attempts=2");
    const auto completed = tracker.completeCommandTracking(CommandSummary::Status::interrupted, kStart, "h");
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->summary.status, CommandSummary::Status::interrupted);
    EXPECT_FALSE(tracker.interruptStatusText());
    EXPECT_FALSE(interruptRecoveryIsDue(tracker, started.summary.id));
    EXPECT_FALSE(interruptFollowUpIsDue(tracker, started.summary.id, true));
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
