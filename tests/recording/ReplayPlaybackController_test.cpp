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

std::string transcriptAtTheEnd(const RecordingPayload& payload) {
    ReplayPlaybackController controller;
    controller.load(payload.recordingID, payload);
    controller.seek(controller.totalMilliseconds(), true);
    return controller.transcript();
}

TEST(ReplayFragments, EventsOfOneMomentAndKindJoin) {
    EXPECT_EQ(ReplayPlaybackController::makeFragments(payloadOf({{out, 5, "a"}, {out, 5, "b"}, {line, 5, "c"}, {line, 5, "d"},
                                                                  {out, 6, std::nullopt}, {RecordingEventType::commandStarted, 7, "x"}})),
              (std::vector<Fragment>{{5, "ab", false}, {5, "c\nd\n", true}}));
}

// The transcript is what the terminal showed: output acts on the screen as it did in the session.
TEST(ReplayFragments, TheTranscriptIsWhatTheTerminalShowed) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a colour sequence split across events leaves no trace",
         {{out, 1, "red \x1b[3"}, {out, 2, "1mtext\x1b[0m"}}, "red text"},
        {"only a sequence adds nothing", {{out, 1, "\x1b[0m"}, {out, 2, "x"}}, "x"},
        {"line without text", {{line, 3, std::nullopt}}, "\n"},
        {"a carriage return goes back to the line's start", {{out, 1, "a\r\nb\r"}, {out, 2, "\nc\rd\r\n"}}, "a\nb\nd\n"},
        // Bash ends an accepted line with CR LF and then a CR after switching bracketed paste off.
        {"no blank line after a command", {{out, 1, "$ ls\r\n\x1b[?2004l\rfile\r\n\x1b[?2004h$ "}}, "$ ls\nfile\n$ "},
        {"erased text is gone", {{out, 1, "$ ERASEDWORDXYZ"}, {out, 2, std::string(13, '\b') + "\x1b[K"}, {out, 3, "echo after-erase\r\n"}},
         "$ echo after-erase\n"},
        {"erased one by one", {{out, 1, "$ abc\b \b\b \b\b \bls\r\n"}}, "$ ls\n"},
        {"a prompt whose answer is not echoed stays",
         {{out, 1, "$ read -s -p 'Password: ' p; echo; echo got\r\n"}, {out, 2, "Password: "}, {out, 3, "\r\n"}, {out, 4, "got\r\n$ "}},
         "$ read -s -p 'Password: ' p; echo; echo got\nPassword:\ngot\n$ "},
        {"older recordings without control sequences", {{out, 1, "a\nb\n"}}, "a\nb\n"},
        {"brackets at an event start", {{out, 1, "[INFO] ok\r\n"}, {out, 2, "a[i] = 1\r\n"}, {out, 3, "[\"x\"] [K\r\n"}},
         "[INFO] ok\na[i] = 1\n[\"x\"] [K\n"},
        {"remains of a sequence whose ESC was lost", {{out, 1, "ls\n"}, {out, 2, "[0;32mgreen"}, {out, 3, "[?25l cursor"}},
         "ls\ngreen cursor"},
        {"remains of a title sequence", {{out, 1, "]0;user@host: ~\x07$ "}}, "$ "},
        {"session lines on lines of their own", {{line, 1, "Connected"}, {out, 2, "$ "}, {line, 3, "Closed"}}, "Connected\n$\nClosed\n"},
        {"a session line between the pieces of a sequence", {{out, 1, "a\x1b["}, {line, 2, "Connected"}, {out, 3, "1mb\r\n"}},
         "ab\nConnected\n"},
        {"a long line is one line", {{out, 1, std::string(300, 'w') + "\r\n$ "}}, std::string(300, 'w') + "\n$ "},
        {"a full-screen program's screen follows the history",
         {{out, 1, "$ vi\r\n\x1b[?1049h\x1b[H\x1b[2Jtop row\x1b[3;1Hthird"}}, "$ vi\n\ntop row\n\nthird"},
        {"leaving it shows the history again", {{out, 1, "$ vi\r\n\x1b[?1049hscreen\x1b[?1049l$ "}}, "$ vi\n$ "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transcriptAtTheEnd(payloadOf(c.steps)), c.expected);
    }
}

// Output far longer than the terminal's own history keeps every line.
TEST(ReplayFragments, ALongRecordingKeepsEveryLine) {
    std::vector<Step> steps;
    std::string expected;
    for (int i = 0; i < 30'000; ++i) {
        const auto number = std::to_string(i);
        expected += number + "\n";
        if (i % 500 == 0) steps.push_back({out, i, std::string()});
        steps.back().text->append(number + "\r\n");
    }
    steps.push_back({out, 30'000, "$ "});
    EXPECT_EQ(transcriptAtTheEnd(payloadOf(steps)), expected + "$ ");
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
