#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/ReplayPlaybackController.hpp"

namespace kestrix {
namespace {

using Fragment = ReplayPlaybackController::Fragment;

struct Step {
    RecordingEventType type;
    std::int64_t offset;
    std::optional<std::string> text;
};

RecordingPayload payloadOf(const std::vector<Step>& steps, std::optional<std::int64_t> endMilliseconds = std::nullopt) {
    RecordingPayload payload;
    payload.recordingID = UUID::random();
    payload.startedAt = Date::fromUnixSeconds(1'760'000'000);
    if (endMilliseconds) payload.endedAt = payload.startedAt.addingSeconds(static_cast<double>(*endMilliseconds) / 1000.0);
    for (const auto& step : steps) {
        RecordingEvent event;
        event.id = UUID::random();
        event.offsetMilliseconds = step.offset;
        event.timestamp = payload.startedAt.addingSeconds(static_cast<double>(step.offset) / 1000.0);
        event.type = step.type;
        event.text = step.text;
        payload.events.push_back(event);
    }
    return payload;
}

constexpr auto out = RecordingEventType::output;
constexpr auto line = RecordingEventType::line;

TEST(ReplayFragments, EventsBecomeFragmentsWithControlSequencesRemoved) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<Fragment> expected;
    };
    const std::vector<Case> cases{
        {"same offset joins", {{out, 5, "a"}, {out, 5, "b"}}, {{5, "ab"}}},
        {"only a sequence adds nothing", {{out, 1, "\x1b[0m"}, {out, 2, "x"}}, {{2, "x"}}},
        {"sequence split across events", {{out, 1, "red \x1b[3"}, {out, 2, "1mtext\x1b[0m"}}, {{1, "red "}, {2, "text"}}},
        {"line without text", {{line, 3, std::nullopt}}, {{3, "\n"}}},
        {"terminal line ends", {{out, 1, "a\r\nb\r"}, {out, 2, "\nc\rd\r\n"}}, {{1, "a\nb\n"}, {2, "c\nd\n"}}},
        {"output without text skipped", {{out, 3, std::nullopt}, {RecordingEventType::commandStarted, 4, "x"}}, {}},
        {"brackets at an event start", {{out, 1, "[INFO] ok\n"}, {out, 2, "a[i] = 1\n"}, {out, 3, "[\"x\"]\n"}},
         {{1, "[INFO] ok\n"}, {2, "a[i] = 1\n"}, {3, "[\"x\"]\n"}}},
        {"brackets inside text", {{out, 1, "x [INFO] a[i] [\"x\"] [1]+ Done [K\n"}}, {{1, "x [INFO] a[i] [\"x\"] [1]+ Done [K\n"}}},
        {"remains of a sequence whose ESC was lost", {{out, 1, "ls\n"}, {out, 2, "[0;32mgreen"}, {out, 3, "[?25lcursor"}},
         {{1, "ls\n"}, {2, "green"}, {3, "cursor"}}},
        {"remains of a title sequence", {{out, 1, "]0;user@host: ~\x07$ "}}, {{1, "$ "}}},
        {"a session line between the pieces of a sequence", {{out, 1, "a\x1b["}, {line, 2, "Connected"}, {out, 3, "1mb"}},
         {{1, "a"}, {2, "Connected\n"}, {3, "b"}}},
        {"a sequence held by the sanitizer is completed, not cut", {{out, 1, "a\x1b"}, {out, 2, "[1mbold"}}, {{1, "a"}, {2, "bold"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplayPlaybackController::makeFragments(payloadOf(c.steps)), c.expected);
    }
}

TEST(ReplayFragments, BlocksGroupFragments) {
    std::vector<Fragment> fragments;
    for (int i = 0; i < 5; ++i) fragments.push_back({i, std::string(1, static_cast<char>('a' + i))});
    EXPECT_EQ(ReplayPlaybackController::makeFragmentBlocks(fragments, 2), (std::vector<std::string>{"ab", "cd", "e"}));
    EXPECT_EQ(ReplayPlaybackController::makeFragmentBlocks(fragments, 0), (std::vector<std::string>{"abcde"}));
    EXPECT_TRUE(ReplayPlaybackController::makeFragmentBlocks({}, 64).empty());
}

// 130 fragments "<i>;" at offsets 10, 20, …, 1300.
RecordingPayload numberedPayload() {
    std::vector<Step> steps;
    for (int i = 0; i < 130; ++i) steps.push_back({out, (i + 1) * 10, std::to_string(i) + ";"});
    return payloadOf(steps, 2000);
}

std::string firstFragments(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + ";";
    return text;
}

TEST(ReplayPlayback, SeeksKeepTheTranscriptEqualToTheFragmentsDue) {
    ReplayPlaybackController controller;
    const auto payload = numberedPayload();
    controller.load(payload.recordingID, payload);
    EXPECT_EQ(controller.totalMilliseconds(), 2000);
    EXPECT_TRUE(controller.transcript().empty());
    struct Case {
        std::int64_t target;
        int due;
        std::int64_t position;
        int revisionStep;
    };
    const std::vector<Case> cases{
        {0, 0, 0, 0},          {9, 0, 9, 0},        {10, 1, 10, 1},       {1300, 130, 1300, 1}, {705, 70, 705, 1},
        {705, 70, 705, 0},     {640, 64, 640, 1},   {-50, 0, 0, 1},       {5000, 130, 2000, 1}, {639, 63, 639, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto revision = controller.transcriptRevision();
        controller.seek(c.target, true);
        EXPECT_EQ(controller.transcript(), firstFragments(c.due));
        EXPECT_EQ(controller.currentFragmentIndex(), c.due);
        EXPECT_EQ(controller.elapsedMilliseconds(), c.position);
        EXPECT_DOUBLE_EQ(controller.progress(), static_cast<double>(c.position) / 2000.0);
        EXPECT_EQ(controller.transcriptRevision(), revision + c.revisionStep);
    }
}

TEST(ReplayPlayback, AdvancePlaysAtTheChosenSpeedAndStopsAtTheEnd) {
    ReplayPlaybackController controller;
    const auto payload = numberedPayload();
    controller.load(payload.recordingID, payload);
    controller.advance(1.0);
    EXPECT_EQ(controller.elapsedMilliseconds(), 0) << "paused";
    controller.togglePlayback();
    controller.setSpeed(2);
    controller.advance(0.5);
    EXPECT_EQ(controller.elapsedMilliseconds(), 1000);
    EXPECT_EQ(controller.transcript(), firstFragments(100));
    controller.advance(-1);
    EXPECT_EQ(controller.elapsedMilliseconds(), 1000);
    controller.advance(10);
    EXPECT_EQ(controller.elapsedMilliseconds(), 2000);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_DOUBLE_EQ(controller.progress(), 1.0);
    controller.togglePlayback();
    EXPECT_TRUE(controller.isPlaying());
    EXPECT_EQ(controller.elapsedMilliseconds(), 0);
    EXPECT_TRUE(controller.transcript().empty());
}

TEST(ReplayPlayback, LoadingTheSamePayloadKeepsThePlaceAndAChangedOneResets) {
    ReplayPlaybackController controller;
    auto payload = numberedPayload();
    controller.load(payload.recordingID, payload);
    controller.togglePlayback();
    controller.setSpeed(4);
    controller.seek(500, false);
    controller.load(payload.recordingID, payload);
    EXPECT_EQ(controller.elapsedMilliseconds(), 500);
    EXPECT_TRUE(controller.isPlaying());
    EXPECT_EQ(controller.speed(), 4);

    payload.events.pop_back();
    const auto revision = controller.transcriptRevision();
    controller.load(payload.recordingID, payload);
    EXPECT_EQ(controller.elapsedMilliseconds(), 0);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_EQ(controller.speed(), 1);
    EXPECT_TRUE(controller.transcript().empty());
    EXPECT_EQ(controller.transcriptRevision(), revision + 1);
}

TEST(ReplayPlayback, AnEmptyPayloadLastsOneMillisecond) {
    ReplayPlaybackController controller;
    const auto payload = payloadOf({});
    controller.load(payload.recordingID, payload);
    controller.togglePlayback();
    controller.seek(5000, false);
    EXPECT_EQ(controller.totalMilliseconds(), 1);
    EXPECT_EQ(controller.elapsedMilliseconds(), 1);
    EXPECT_DOUBLE_EQ(controller.progress(), 1.0);
    EXPECT_FALSE(controller.isPlaying());
}

// The files keep whole seconds: a recording of 0.4 s may read as ending where it started.
TEST(ReplayPlayback, TheEndNeverCutsOffTheLastEvents) {
    ReplayPlaybackController controller;
    const auto payload = payloadOf({{out, 100, "a"}, {out, 400, "b"}}, 0);
    controller.load(payload.recordingID, payload);
    EXPECT_EQ(controller.totalMilliseconds(), 400);
    controller.seek(controller.totalMilliseconds(), true);
    EXPECT_EQ(controller.transcript(), "ab");
}

TEST(ReplayPlayback, ObserversHearBeforeEachChange) {
    ReplayPlaybackController controller;
    const auto payload = numberedPayload();
    controller.load(payload.recordingID, payload);
    std::vector<std::pair<ReplayPlaybackController::Property, std::int64_t>> heard;
    controller.willChange.connect([&](ReplayPlaybackController::Property property) {
        heard.emplace_back(property, property == ReplayPlaybackController::Property::elapsedMilliseconds
                                         ? controller.elapsedMilliseconds()
                                         : controller.transcriptRevision());
    });
    controller.seek(20, true);
    using P = ReplayPlaybackController::Property;
    const std::vector<std::pair<P, std::int64_t>> expected{{P::transcriptRevision, 0}, {P::elapsedMilliseconds, 0}, {P::progress, 1}};
    EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace kestrix
