/*
 * Checks how terminal text waits for rendering: it is bounded when appended, handed out in slices,
 * and announced by version bumps that are thinned out during a burst. Sizes are counted in
 * user-visible characters, so CR LF counts once and neither a trim nor a slice may split a
 * character. The last test covers the limits and time rules around this path.
 */
#include "shell/ShellIntegrationRender.hpp"

#include <gtest/gtest.h>

#include <string>

#include "terminal/TextElement.hpp"
#include "ShellTestText.hpp"

namespace kestrix {
namespace {

TEST(ShellIntegrationRender, BacklogBoundedAndRenderedInSlices) {
    RenderBacklog backlog;
    std::string burst(200'000, 'x');
    burst[72'010] = '\n';  // the first lone LF after the cut point
    const auto line = backlog.append(burst, "a@h:22");
    // Keeping 128,000 of 200,000 characters puts the cut at 72,000. It then moves on to just
    // behind the lone LF at 72,010, so 72,011 characters go and 127,989 stay. The observed maximum
    // is taken before the trim.
    EXPECT_EQ(backlog.pendingTerminalRenderText.size(), 200'000u - 72'011u);
    EXPECT_EQ(backlog.terminalRenderDroppedCharacters, 72'011);
    EXPECT_EQ(backlog.maximumPendingRenderCharactersObserved, 200'000);
    EXPECT_EQ(line, "terminal render backlog trimmed host=a@h:22 beforeChars=200000 afterChars=127989");

    int slices = 0;
    while (!backlog.takeRenderSlice().empty()) ++slices;
    // 127,989 characters in slices of 16,384 make seven full slices and a shorter eighth.
    EXPECT_EQ(slices, 8);
    EXPECT_FALSE(backlog.append("small", "a@h:22"));
}

TEST(ShellIntegrationRender, CarriageReturnLineFeedIsNoCutPoint) {
    RenderBacklog backlog;
    std::string burst;
    for (int i = 0; i < 50'000; ++i) burst += "ab\r\n";  // 3 characters each
    backlog.append(burst, "h");
    // 150,000 characters are 22,000 over the bound. That is 7,333 whole groups of three and one
    // more a, so the rest starts at b: the CR LF pairs do not draw the cut to a line start.
    EXPECT_EQ(backlog.pendingCharacterCount(), 128'000u);
    EXPECT_EQ(backlog.terminalRenderDroppedCharacters, 22'000);
    EXPECT_TRUE(backlog.pendingTerminalRenderText.starts_with("b\r\n"));
}

TEST(ShellIntegrationRender, SlicesNeverSplitACharacter) {
    RenderBacklog backlog;
    for (int i = 0; i < 16'385; ++i) backlog.pendingTerminalRenderText += "é";
    const std::string slice = backlog.takeRenderSlice();
    EXPECT_EQ(countTextElements(slice), 16'384u);
    EXPECT_EQ(backlog.pendingTerminalRenderText, "é");
}

TEST(ShellIntegrationRender, VersionBumpsCoalesceWithinABurst) {
    RenderVersionPublisher publisher;
    EXPECT_FALSE(publisher.publishRenderVersion(false, false, kStart));
    EXPECT_TRUE(publisher.publishRenderVersion(true, true, kStart));                      // first slice
    // Only 0.03 s after the last bump and with more to come, this one is held back and counted.
    // The final slice at 0.06 s is published regardless, or the end of a burst would stay undrawn.
    EXPECT_FALSE(publisher.publishRenderVersion(true, true, kStart.addingSeconds(0.03)));  // more follows
    EXPECT_TRUE(publisher.publishRenderVersion(true, false, kStart.addingSeconds(0.06)));  // last slice
    EXPECT_EQ(publisher.terminalRenderFramesCoalesced, 1);
    EXPECT_TRUE(publisher.publishRenderVersion(true, true, kStart.addingSeconds(0.2)));
    publisher.reset();
    EXPECT_EQ(publisher.terminalRenderFramesCoalesced, 0);
    EXPECT_FALSE(publisher.lastTerminalRenderPublishAt);
}

TEST(ShellIntegrationRender, LimitsAndDebounce) {
    EXPECT_EQ(scrollbackRowsForRenderWorker(100), 500);
    EXPECT_EQ(scrollbackRowsForRenderWorker(50'000), 20'000);
    EXPECT_EQ(scrollbackRowsForRenderWorker(5'000), 5'000);
    EXPECT_TRUE(shouldPublishTranscriptNow(std::nullopt, kStart));
    EXPECT_FALSE(shouldPublishTranscriptNow(kStart, kStart.addingSeconds(0.05)));
    EXPECT_TRUE(shouldPublishTranscriptNow(kStart, kStart.addingSeconds(0.16)));
    // A tenth of 1,000 is 100 and is used as it is; 10,000 is capped at 240 and 500 is raised to
    // 80.
    EXPECT_EQ(closingTranscriptLineLimit(10'000), 240);
    EXPECT_EQ(closingTranscriptLineLimit(1'000), 100);
    EXPECT_EQ(closingTranscriptLineLimit(500), 80);
    EXPECT_EQ(closingTranscriptCharacterLimit(100), 8'000);
    EXPECT_EQ(closingTranscriptCharacterLimit(500), 12'000);
    EXPECT_EQ(closingTranscriptCharacterLimit(10'000), 24'000);
    EXPECT_FALSE(shouldLogRenderFlush(7.9, 16'383));
    EXPECT_TRUE(shouldLogRenderFlush(8.0, 0));
    EXPECT_TRUE(shouldLogRenderFlush(0, 16'384));
    EXPECT_EQ(bracketedPasteLine(true, "a@h:22"), "bracketed paste enabled for a@h:22");
}

}  // namespace
}  // namespace kestrix
