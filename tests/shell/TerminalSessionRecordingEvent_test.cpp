/*
 * Checks when two recording events are equal, how an event gets its time, and that output made
 * only of escape sequences yields no text. An event pairs a timestamp with a variant of payloads,
 * where an absent optional must stay distinct from an empty or zero one. The last test runs the
 * sanitizer alone and builds no event.
 */
#include "shell/TerminalSessionRecordingEvent.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "terminal/TerminalControlSequenceSanitizer.hpp"

namespace kestrix {
namespace {

using Event = TerminalSessionRecordingEvent;

TEST(TerminalSessionRecordingEvent, AbsentPayloadFieldsDifferFromEmptyOrZero) {
    const std::vector<std::pair<Event::Kind, Event::Kind>> differentPairs = {
        {Event::CommandStarted{std::nullopt, "typed"}, Event::CommandStarted{"", "typed"}},
        {Event::CommandFinished{std::nullopt, "typed", Event::RecordingCommandStatus::failed, 1, 2, 3},
         Event::CommandFinished{"", "typed", Event::RecordingCommandStatus::failed, 1, 2, 3}},
        {Event::CommandFinished{"ls", "typed", Event::RecordingCommandStatus::unknown, std::nullopt, 0, 0},
         Event::CommandFinished{"ls", "typed", Event::RecordingCommandStatus::unknown, 0, 0, 0}},
        {Event::SessionClosed{std::nullopt, Event::RecordingStatus::success},
         Event::SessionClosed{"", Event::RecordingStatus::success}},
        {Event::SessionClosed{"bye", std::nullopt}, Event::SessionClosed{"bye", Event::RecordingStatus::running}},
        {Event::Line{"x", Event::RecordingEventLineKind::dim}, Event::Line{"x", Event::RecordingEventLineKind::ai}},
        {Event::Output{"x"}, Event::Line{"x", Event::RecordingEventLineKind::output}},
    };
    for (const auto& [lhs, rhs] : differentPairs) {
        EXPECT_NE(lhs, rhs) << "index " << lhs.index();
        EXPECT_EQ(lhs, lhs);
    }
}

TEST(TerminalSessionRecordingEvent, CarriesItsTimeAndCopiesFreely) {
    // The clock is read before and after the event is made, so its timestamp can be bounded
    // without a tolerance.
    const auto before = Date::now();
    const auto opened = Event::now(Event::SessionOpened{});
    EXPECT_GE(opened.timestamp, before);
    EXPECT_LE(opened.timestamp, Date::now());
    EXPECT_TRUE(std::holds_alternative<Event::SessionOpened>(opened.kind));

    auto copy = opened;
    EXPECT_EQ(copy, opened);
    // Only the payload changes while the timestamp stays equal, so the inequality has to come from
    // kind.
    copy.kind = Event::Output{"later"};
    EXPECT_NE(copy, opened);
}

TEST(TerminalSessionRecordingEvent, EscapeOnlyOutputLeavesNothingToRecord) {
    // The session builds an output event only from what its recording sanitizer keeps.
    TerminalControlSequenceSanitizer recordingSanitizer;
    // The input hides the cursor, sets a title ended by BEL, homes the cursor and clears the
    // screen, leaving no printable text outside the sequences.
    EXPECT_TRUE(recordingSanitizer.sanitize("\x1b[?25l\x1b]0;title\x07\x1b[H\x1b[2J").empty());
}

}  // namespace
}  // namespace kestrix
