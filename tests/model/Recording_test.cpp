/*
 * Covers what is computed from a recording, which file its payload belongs in, and how recordings,
 * events and payloads are read from JSON. Three small builders make events: event fills the common
 * fields, and withText and started add text or a command on top of it. Payload tests place such
 * events in a list, since duration, transcript and command moments depend on their order or type.
 * The JSON tests begin with small valid objects that leave out optional keys, and end with the
 * round trip of a filled-in payload.
 */
#include "model/Recording.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "model/ModelTestSupport.hpp"

namespace kestrix {
namespace {

// The fixed whole-second timestamp survives ISO 8601 text unchanged, and the random id lets a test
// tell which event a result came from.
RecordingEvent event(RecordingEventType type, std::int64_t offset = 0) {
    RecordingEvent e;
    e.id = UUID::random();
    e.timestamp = Date{762520509};
    e.offsetMilliseconds = offset;
    e.type = type;
    return e;
}

RecordingEvent withText(RecordingEventType type, std::optional<std::string> text) {
    auto e = event(type);
    e.text = std::move(text);
    return e;
}

RecordingEvent started(std::optional<std::string> command, std::int64_t offset = 0) {
    auto e = event(RecordingEventType::commandStarted, offset);
    e.command = std::move(command);
    return e;
}

// The difference is cut to whole milliseconds and not rounded: 1001.9999 - 1000 gives 1999.9 ms,
// hence 1999. An end before the start counts as 0.
TEST(RecordingPayloadDerived, DurationMilliseconds) {
    RecordingPayload payload;
    payload.startedAt = Date{1000};
    payload.endedAt = Date{999};
    EXPECT_EQ(payload.durationMilliseconds(), 0);
    payload.endedAt = Date{1001.9999};
    EXPECT_EQ(payload.durationMilliseconds(), 1999);
    // Without an end time the last event's offset decides, or 0 if there are no events. It is the
    // last one in the list, not the largest: 42500 wins over the earlier 50000.
    payload.endedAt.reset();
    EXPECT_EQ(payload.durationMilliseconds(), 0);
    payload.events = {event(RecordingEventType::output, 50000), event(RecordingEventType::output, 42500)};
    EXPECT_EQ(payload.durationMilliseconds(), 42500);
}

TEST(RecordingPayloadDerived, CommandMomentsAndTranscript) {
    RecordingPayload payload;
    auto finished = event(RecordingEventType::commandFinished);
    finished.command = "ls";
    // The mix gives both results something to leave out. The transcript takes line and output
    // texts, while commands and the sessionEnded text "bye" stay out of it, and the line event
    // without text adds no blank line.
    payload.events = {
        withText(RecordingEventType::line, "a"),
        withText(RecordingEventType::output, "b"),
        withText(RecordingEventType::line, std::nullopt),
        started("ls", 1200),
        started(std::nullopt),
        started(""),
        started("  ", 1300),
        finished,
        withText(RecordingEventType::sessionEnded, "bye"),
        withText(RecordingEventType::output, "c\n"),
    };
    EXPECT_EQ(payload.transcriptText(), "a\nb\nc\n");
    // A moment needs a commandStarted event whose command is present and not empty. Two blanks are
    // not empty, so they count; the finished "ls" does not, or one command would be listed twice.
    const auto moments = payload.commandMoments();
    // Asserted rather than expected, because the indexing below needs two elements.
    ASSERT_EQ(moments.size(), 2u);
    EXPECT_EQ(moments[0].command, "ls");
    EXPECT_EQ(moments[0].offsetMilliseconds, 1200);
    // events[3] is the first started event, so a moment carries the id of its event and not a new
    // one.
    EXPECT_EQ(moments[0].id, payload.events[3].id);
    EXPECT_EQ(moments[1].command, "  ");
}

// Missing and empty are different: an unset user becomes "unknown", but an empty user stays empty
// and leaves "@db".
TEST(RecordingDerived, HostLabel) {
    Recording recording;
    EXPECT_EQ(recording.hostLabel(), "unknown@Unknown host");
    recording.user = "";
    recording.hostName = "db";
    EXPECT_EQ(recording.hostLabel(), "@db");
}

// Seconds are rounded to the nearest whole before being split into parts, so 59.5 becomes 60 and
// shows as 1:00, and 3599.5 carries over into 1:00:00. Hours are not wrapped into days, and NaN or
// negative input gives 0:00.
TEST(RecordingDerived, FormatClockDuration) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0:00"},        {59.4, "0:59"},        {59.5, "1:00"},       {3599.4, "59:59"},
        {3600, "1:00:00"},  {36000, "10:00:00"},   {-5, "0:00"},         {-0.5, "0:00"},
        {3599.5, "1:00:00"}, {360000.2, "100:00:00"}, {std::nan(""), "0:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatClockDuration(seconds), text) << seconds;
}

TEST(RecordingDerived, DateFormattersUseEnglishMonthsInTheMachineZone) {
    // In Etc zone names the sign is reversed, so Etc/GMT-3 is three hours ahead of UTC. tzset
    // makes the C library take up the new TZ value, so both calls come before the formatting.
    setenv("TZ", "Etc/GMT-3", 1);
    tzset();
    const Date date{762520509};  // 11:15:09Z, 14:15 at UTC+3
    EXPECT_EQ(Recording::dateFormatter().string(date), "01 Mar 2025 14:15");
    EXPECT_EQ(Recording::dayFormatter().string(date), "01 Mar 2025");
}

// The stored path is a check and not the answer: the result is the folder plus the recording's id,
// or nothing if the stored path leads outside the folder. That is why other.json still maps to the
// id file. An empty stored path is accepted too.
TEST(RecordingPayloadFile, IsAlwaysTheIdInsideTheFolder) {
    Recording recording;
    // The id is parsed from lower case, but the file name uses its upper-case form, which matters
    // on case-sensitive file systems.
    recording.id = *UUID::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    const std::filesystem::path folder = "/data/Kestrix/Recordings";
    const auto expected = folder / "6BA7B810-9DAD-11D1-80B4-00C04FD430C8.json";
    struct Case {
        std::string stored;
        bool trusted;
    };
    // Comparing leading text would not be enough: the .ssh entry starts with the folder yet climbs
    // out of it through its .. parts, and RecordingsX merely shares the first letters. The folder
    // itself is refused because it is not a file inside it, while a bare relative name is
    // accepted.
    const std::vector<Case> cases = {
        {"", true},
        {"/data/Kestrix/Recordings/6BA7B810-9DAD-11D1-80B4-00C04FD430C8.json", true},
        {"/data/Kestrix/Recordings/other.json", true},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8.json", true},
        {"/etc/passwd", false},
        {"/data/Kestrix/Recordings/../../../home/user/.ssh/id_ed25519", false},
        {"../outside.json", false},
        {"/data/Kestrix/Recordings", false},
        {"/data/Kestrix/RecordingsX/a.json", false},
    };
    for (const auto& c : cases) {
        recording.payloadPath = c.stored;
        const auto file = recording.payloadFile(folder);
        if (c.trusted) {
            EXPECT_EQ(file, expected) << c.stored;
        } else {
            EXPECT_EQ(file, std::nullopt) << c.stored;
        }
    }
}

TEST(RecordingJSON, ReadingIndexEntries) {
    const nlohmann::json valid = {{"id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
                                  {"title", "web"},
                                  {"type", "ssh"},
                                  {"startedAt", "2025-03-01T11:15:09Z"},
                                  {"sizeBytes", 10},
                                  {"commandCount", 1},
                                  {"status", "cancelled"},
                                  {"payloadPath", "/x/6BA7B810-9DAD-11D1-80B4-00C04FD430C8.json"},
                                  {"searchText", "web"}};
    // duration and endedAt are absent from valid, so they are optional, and endedAt may also be
    // null. An optional key that is present must still have the right type, hence the duration
    // "12" fails.
    test::checkReading<Recording>(valid,
                                  {
                                      {"duration as number", test::setting("duration", 12.5), true},
                                      {"endedAt null", test::setting("endedAt", nullptr), true},
                                      {"type upper case", test::setting("type", "SSH"), false},
                                      {"status display title", test::setting("status", "Stopped"), false},
                                      {"missing searchText", test::removing("searchText"), false},
                                      {"fractional size", test::setting("sizeBytes", 1.5), false},
                                      {"date with fraction", test::setting("startedAt", "2025-03-01T11:15:09.5Z"), false},
                                      {"duration as text", test::setting("duration", "12"), false},
                                  },
                                  DateCoding::iso8601);
    const auto recording = fromJSON<Recording>(valid, DateCoding::iso8601);
    // The stored word and the displayed one differ: "cancelled" is shown as "Stopped", and
    // "Stopped" is not readable as a status.
    EXPECT_EQ(displayTitle(recording.status), "Stopped");
}

TEST(RecordingJSON, EventsAndPayloads) {
    const nlohmann::json minimalEvent = {{"id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"}, {"timestamp", "2025-03-01T11:15:09Z"},
                                         {"offsetMilliseconds", 0}, {"type", "sessionStarted"}};
    const auto read = fromJSON<RecordingEvent>(minimalEvent, DateCoding::iso8601);
    // Tests presence and not value, so an exit code wrongly filled in as 0 would fail here too.
    EXPECT_FALSE(read.lineKind || read.text || read.command || read.origin || read.commandStatus || read.exitCode ||
                 read.outputLineCount || read.outputByteCount);
    test::checkReading<RecordingEvent>(minimalEvent,
                                       {
                                           {"line kind unknown", test::setting("lineKind", "Prompt"), false},
                                           {"command status success", test::setting("commandStatus", "success"), false},
                                           {"exit code as text", test::setting("exitCode", "1"), false},
                                       },
                                       DateCoding::iso8601);

    const nlohmann::json payloadJSON = {{"recordingID", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"}, {"title", "t"}, {"type", "macro"},
                                        {"startedAt", "2025-03-01T11:15:09Z"}, {"events", {minimalEvent}}};
    test::checkReading<RecordingPayload>(payloadJSON,
                                         {
                                             {"one bad event fails the payload",
                                              [&](nlohmann::json& j) {
                                                  // minimalEvent is const and captured by reference,
                                                  // so a copy takes the capitalised type. A good event
                                                  // already precedes it in the list: one unreadable
                                                  // entry must fail the whole payload and not be
                                                  // skipped.
                                                  auto bad = minimalEvent;
                                                  bad["type"] = "Line";
                                                  j["events"].push_back(bad);
                                              },
                                              false},
                                             {"events missing", test::removing("events"), false},
                                         },
                                         DateCoding::iso8601);

    RecordingPayload payload;
    payload.recordingID = UUID::random();
    payload.title = "deploy";
    payload.type = RecordingType::multiexec;
    payload.hostName = "web";
    payload.startedAt = Date{762520509};
    payload.endedAt = Date{762520600};
    auto finished = event(RecordingEventType::commandFinished, 900);
    finished.command = "ls";
    finished.origin = "typed";
    finished.commandStatus = RecordingCommandStatus::interrupted;
    finished.exitCode = 130;
    finished.outputLineCount = 2;
    finished.outputByteCount = 20;
    auto line = withText(RecordingEventType::line, "$ ls");
    line.lineKind = RecordingEventLineKind::prompt;
    // One event has no optional fields, one has text and a line kind, and one has the command
    // fields, so between them each optional event member is written at least once.
    payload.events = {event(RecordingEventType::sessionStarted), line, finished};
    EXPECT_EQ(test::roundTrip(payload, DateCoding::iso8601), payload);
}

}  // namespace
}  // namespace kestrix
