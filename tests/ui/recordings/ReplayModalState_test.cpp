/*
 * Checks the replay logic without any widget: seeking, time and speed texts, statistics, the tick
 * clock, and how the transcript pane is brought up to date. Most cases are tables of inputs and
 * expected results. The transcript steps share one render state, so their order matters, while the
 * other tables have independent rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ui/recordings/ReplayModalState.hpp"
#include "ui/recordings/ReplayTranscriptViewState.hpp"

namespace kestrix {
namespace {

// The fraction is clamped before it is applied: -0.3 gives 0, 1.7 gives the total, and NaN gives
// 0. With a total of 1, a quarter rounds down to 0.
TEST(ReplayModalState, ScrubberSeeksToTheRoundedOffset) {
    struct Row {
        double fraction;
        std::int64_t total;
        std::int64_t offset;
    };
    const std::vector<Row> rows = {
        {0.5, 10'001, 5'001},  // 5000.5 rounds away from zero
        {0.5, 10'000, 5'000},
        {-0.3, 10'000, 0},
        {1.7, 10'000, 10'000},
        {std::numeric_limits<double>::quiet_NaN(), 10'000, 0},
        {0.25, 1, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(replaySeekOffset(row.fraction, row.total), row.offset) << row.fraction;
}

TEST(ReplayModalState, TimeTextsAndSpeedLabels) {
    EXPECT_EQ(replayTimeTexts(0, 1), (std::pair<std::string, std::string>{"0:00", "0:00"}));
    // Milliseconds are cut off, not rounded: 61,499 ms is 1:01. Hours appear once needed, as
    // 3,725,000 ms is 3,600 + 125 seconds, or 1:02:05.
    EXPECT_EQ(replayTimeTexts(61'499, 3'725'000), (std::pair<std::string, std::string>{"1:01", "1:02:05"}));
    // A total below 1 ms counts as 1 ms.
    EXPECT_EQ(replayTimeTexts(0, -50).second, "0:00");

    // A speed that the menu does not offer is labelled 1x.
    const std::vector<std::pair<double, std::string>> speeds = {
        {0.5, "0.5x"}, {1, "1x"}, {2, "2x"}, {4, "4x"}, {1.5, "1x"}, {0.25, "1x"}, {8, "1x"}};
    for (const auto& [speed, label] : speeds) EXPECT_EQ(replaySpeedLabel(speed), label) << speed;
    std::vector<std::string> menu;
    // Menu and label function must agree, otherwise the chosen entry would show another text.
    for (const auto& choice : replaySpeedChoices) {
        menu.emplace_back(choice.label);
        EXPECT_EQ(replaySpeedLabel(choice.speed), choice.label);
    }
    EXPECT_EQ(menu, (std::vector<std::string>{"0.5x", "1x", "2x", "4x"}));
}

TEST(ReplayModalState, StatisticsOfTheRecording) {
    Recording recording;
    recording.startedAt = Date{1000};
    recording.endedAt = Date{1095};
    // A negative size is shown as zero, and the 95 seconds between start and end give 1:35.
    recording.sizeBytes = -1;
    recording.commandCount = 3;
    EXPECT_EQ(replayStatistics(recording, "/data/Recordings"),
              (std::vector<ReplayStat>{{"DURATION", "1:35"}, {"SIZE", "Zero KB"}, {"COMMANDS", "3"},
                                       {"STORAGE", "/data/Recordings"}}));
    RecordingCommandMoment moment;
    moment.offsetMilliseconds = 65'400;
    EXPECT_EQ(replayMomentTime(moment), "1:05");
}

TEST(ReplayModalState, PausedTimeIsNeverPlayed) {
    // Times are in seconds, and a tick returns what passed since the last reference while playing.
    ReplayTickClock clock(100.0);
    // Paused ticks only move the reference.
    EXPECT_EQ(clock.tick(100.04, false), 0);
    EXPECT_EQ(clock.tick(160.0, false), 0);
    // Play pressed a while after the last firing: counting starts at the press.
    clock.reset(170.0);
    // Without the reset this would count from the paused tick at 160 and return 10.04.
    EXPECT_NEAR(clock.tick(170.04, true), 0.04, 1e-9);
    // A late firing plays the whole gap, so late timers do not slow playback.
    EXPECT_NEAR(clock.tick(170.5, true), 0.46, 1e-9);
}

// One update in a running sequence; text and placeholder matter just for steps that change the
// pane.
struct TranscriptStep {
    const char* name;
    std::string transcript;
    std::int64_t revision;
    ReplayTranscriptUpdate::Action action;
    std::string text;
    bool placeholder;
};

TEST(ReplayTranscriptViewState, UpdatesAppendReplaceOrStay) {
    using A = ReplayTranscriptUpdate::Action;
    const std::string waiting = "Waiting for replay...";
    // Each step builds on the transcript of the one before. The revision is looked at first: at an
    // unchanged revision 3 even a longer text does nothing.
    const std::vector<TranscriptStep> steps = {
        {"a fresh pane shows the placeholder", "", 0, A::replace, waiting, true},
        {"same revision, still empty: nothing", "", 0, A::none, "", false},
        {"new revision, still empty: placeholder stays", "", 1, A::none, "", false},
        {"first text replaces the placeholder", "$ ls\n", 2, A::replace, "$ ls\n", false},
        {"growth by two characters appends them", "$ ls\na ", 3, A::append, "a ", false},
        {"same revision changes nothing", "$ ls\na b", 3, A::none, "", false},
        {"an earlier change replaces the whole text", "$ pwd\n", 4, A::replace, "$ pwd\n", false},
        {"a letter appends", "$ pwd\ne", 5, A::append, "e", false},
        {"a combining mark on the last letter replaces", "$ pwd\ne\u0301", 6, A::replace, "$ pwd\ne\u0301", false},
        {"multi-byte growth appends whole characters", "$ pwd\ne\u0301 \u0103\u021b", 7, A::append, " \u0103\u021b", false},
        {"an empty transcript brings the placeholder back", "", 8, A::replace, waiting, true},
    };
    ReplayTranscriptRender render;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto update = planReplayTranscriptUpdate(render, step.transcript, waiting, step.revision);
        EXPECT_EQ(update.action, step.action);
        // A step that changes nothing promises no text, so the remaining fields are not compared.
        if (step.action == A::none) continue;
        EXPECT_EQ(update.text, step.text);
        EXPECT_EQ(update.placeholder, step.placeholder);
        // Planning also updates render, which is what lets the next step find its difference.
        EXPECT_EQ(render.lastRevision, step.revision);
        EXPECT_EQ(render.isShowingPlaceholder, step.placeholder);
    }
}

// A fresh pane has no placeholder to replace, so existing text is appended; a fresh pane without
// text gets the placeholder by a replace.
TEST(ReplayTranscriptViewState, APaneMadeWhileTextExistsAppendsItAll) {
    ReplayTranscriptRender render;
    const auto update = planReplayTranscriptUpdate(render, "uptime\n", "Waiting for replay...", 9);
    EXPECT_EQ(update.action, ReplayTranscriptUpdate::Action::append);
    EXPECT_EQ(update.text, "uptime\n");
    EXPECT_FALSE(render.isShowingPlaceholder);
}

TEST(ReplayTranscriptViewState, PrefixesEndOnWholeCharacters) {
    const std::string longLine(200, 'x');
    struct Row {
        std::string text;
        std::string prefix;
        bool whole;
    };
    // A match in bytes is not enough: "e" begins "e" plus a combining accent, yet ends inside that
    // character, as "\r" does in "\r\n". The 200 letters put the same question far from the start
    // of the text.
    const std::vector<Row> rows = {
        {"abc", "ab", true},
        {"abc", "abd", false},
        {"ab", "abc", false},
        {"e\u0301", "e", false},
        {longLine + "e\u0301", longLine + "e", false},
        {longLine + "\U0001F600x", longLine + "\U0001F600", true},
        {"\r\n", "\r", false},
    };
    for (const auto& row : rows) EXPECT_EQ(startsWithWholeCharacters(row.text, row.prefix), row.whole) << row.text;
}

}  // namespace
}  // namespace kestrix
