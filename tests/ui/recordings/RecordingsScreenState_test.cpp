/*
 * Checks the functions that turn recordings and filter choices into what the recordings screen
 * shows, without building a widget. Small builders make recordings, filters and local dates, and
 * most tests run tables of inputs and expected results. They cover which recordings a filter
 * lists, what a chip press selects, the texts and allowed actions of a row, and the looks of pills
 * and capture buttons.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/UUID.hpp"
#include "ui/recordings/RecordingsScreenState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;

// 05 Mar 2025 14:07 in the machine's zone.
Date localDate(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    // The C time structure counts years from 1900 and months from 0, so March 2025 is stored as
    // 125 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    // A negative value lets mktime work out whether summer time applies on that date. A fixed 0
    // could move summer dates by an hour in some zones, and the expected clock times would no
    // longer match.
    parts.tm_isdst = -1;
    return Date::fromUnixSeconds(static_cast<double>(std::mktime(&parts)));
}

// Each call gets a new random id; fields not set here keep their defaults, which the row test
// relies on for its fallbacks.
Recording recording(const std::string& title, RecordingType type, RecordingStatus status, Date started,
                    const std::string& searchText) {
    Recording value;
    value.id = UUID::random();
    value.title = title;
    value.type = type;
    value.status = status;
    value.startedAt = started;
    value.searchText = searchText;
    return value;
}

// An argument left out puts no limit on that part, so filter() lists everything.
RecordingsFilter filter(std::string query = "", std::optional<RecordingType> type = std::nullopt,
                        std::optional<RecordingStatus> status = std::nullopt) {
    RecordingsFilter value;
    value.searchQuery = std::move(query);
    value.type = type;
    value.status = status;
    return value;
}

std::vector<std::string> titles(const std::vector<Recording>& recordings) {
    std::vector<std::string> result;
    for (const auto& value : recordings) result.push_back(value.title);
    return result;
}

TEST(RecordingsScreenState, SearchTypeAndStatusNarrowTogether) {
    // The search texts are already lower case, and the filter lower-cases the query to meet them.
    // The dates are not in these texts, so a match on "14:07" has to come from the start time.
    const std::vector<Recording> all = {
        recording("web", RecordingType::ssh, RecordingStatus::success, localDate(2025, 3, 5, 14, 7),
                  "web - terminal session web deploy uname -a"),
        recording("db", RecordingType::ssh, RecordingStatus::cancelled, localDate(2025, 4, 1, 9, 30),
                  "db - terminal session db postgres psql bază"),
        recording("batch", RecordingType::multiexec, RecordingStatus::failed, localDate(2024, 12, 31, 23, 59),
                  "batch multi-exec ssh uptime"),
        recording("desk", RecordingType::rdp, RecordingStatus::running, localDate(2025, 3, 20, 8, 0), "desk rdp"),
    };
    struct Row {
        const char* name;
        RecordingsFilter query;
        std::vector<std::string> listed;
    };
    // The query "ssh" finds only "batch": "web" and "db" have the SSH type, but the word is not in
    // their search text. In the last row "uptime" does match "batch", whose type and status then
    // rule it out. Listed titles keep the order of the input.
    const std::vector<Row> rows = {
        {"nothing set keeps the order", filter(), {"web", "db", "batch", "desk"}},
        {"only spaces filter nothing", filter("   "), {"web", "db", "batch", "desk"}},
        {"query is trimmed and lower-cased", filter("  SSH \n"), {"batch"}},
        {"non-ASCII query is lower-cased too", filter("BAZĂ"), {"db"}},
        {"month and year through the start date", filter("mar 2025"), {"web", "desk"}},
        {"time of day through the timestamp", filter("14:07"), {"web"}},
        {"a whole day text", filter("31 dec 2024"), {"batch"}},
        {"type alone", filter("", RecordingType::ssh), {"web", "db"}},
        {"status alone", filter("", std::nullopt, RecordingStatus::cancelled), {"db"}},
        {"all three must hold", filter("terminal", RecordingType::ssh, RecordingStatus::success), {"web"}},
        {"all three, none matching", filter("uptime", RecordingType::ssh, RecordingStatus::success), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(titles(filteredRecordings(all, row.query)), row.listed);
    }
}

TEST(RecordingsScreenState, ResetShowsForAnyTypedTextOrChip) {
    EXPECT_FALSE(showsResetButton({}));
    // A single blank filters nothing, yet the reset button shows, because here the typed text
    // counts as it is, without trimming.
    EXPECT_TRUE(showsResetButton(filter(" ")));
    EXPECT_TRUE(showsResetButton(filter("", RecordingType::rdp)));
    EXPECT_TRUE(showsResetButton(filter("", std::nullopt, RecordingStatus::running)));
}

TEST(RecordingsScreenState, PressingAChipSelectsItOrClearsIt) {
    using Type = std::optional<RecordingType>;
    struct Row {
        Type selected;
        Type chip;
        Type after;
    };
    // Pressing another chip moves the choice, pressing the selected one clears it, and a chip
    // without a type clears it too or leaves it clear.
    const std::vector<Row> rows = {
        {std::nullopt, RecordingType::ssh, RecordingType::ssh},
        {RecordingType::ssh, RecordingType::macro, RecordingType::macro},
        {RecordingType::ssh, RecordingType::ssh, std::nullopt},
        {RecordingType::ssh, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(pressedChip(row.selected, row.chip), row.after);
    // The type is spelled out because plain enum values, unlike the optionals in the table, offer
    // nothing to deduce it from.
    EXPECT_EQ(pressedChip<RecordingStatus>(RecordingStatus::cancelled, RecordingStatus::cancelled), std::nullopt);
}

TEST(RecordingsScreenState, RowValuesWithFallbacksAndActionStates) {
    auto full = recording("web - terminal session", RecordingType::multiexec, RecordingStatus::cancelled,
                          localDate(2025, 3, 5, 14, 7), "");
    full.hostName = "web";
    full.user = "deploy";
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds, shown as 1:02:05.
    full.duration = 3725;
    full.sizeBytes = 1'234'567;
    full.commandCount = 12;
    full.payloadPath = "/somewhere/x.json";
    const auto values = recordingRowValues(full);
    EXPECT_EQ(values.statusPill, "STOPPED");
    EXPECT_EQ(values.typePill, "MULTI-EXEC");
    EXPECT_EQ(values.glyph, "||");
    EXPECT_EQ(values.host, "web");
    EXPECT_EQ(values.user, "deploy");
    EXPECT_EQ(values.date, "05 Mar 2025 14:07");
    EXPECT_EQ(values.duration, "1:02:05");
    EXPECT_EQ(values.size, "1.2 MB");
    EXPECT_EQ(values.commands, "12");
    EXPECT_TRUE(values.canReplay && values.canExport && values.canDelete);

    auto running = recording("live", RecordingType::rdp, RecordingStatus::running, localDate(2025, 3, 5, 14, 7), "");
    // A negative size must read as zero rather than appear with a minus sign. Host, user and
    // duration are left unset to bring out their fallbacks.
    running.sizeBytes = -4;
    const auto bare = recordingRowValues(running);
    EXPECT_EQ(bare.host, "Unknown host");
    EXPECT_EQ(bare.user, "unknown");
    EXPECT_EQ(bare.duration, "0:00");
    EXPECT_EQ(bare.size, "Zero KB");
    EXPECT_EQ(bare.glyph, "[]");
    EXPECT_EQ(bare.statusPill, "RUNNING");
    // This entry is still running and also has no payload path, so the check does not tell which
    // of the two turns the actions off.
    EXPECT_FALSE(bare.canReplay || bare.canExport || bare.canDelete);
}

TEST(RecordingsScreenState, StatusColoursPerStatus) {
    struct Row {
        RecordingStatus status;
        StatusColors colours;
    };
    // Each row gives text, fill and border. Success takes the light green for its text but the
    // plain green at 0.3 for its border, and a cancelled recording uses neutral colours instead of
    // a warning one.
    const std::vector<Row> rows = {
        {RecordingStatus::running, {T::amber, T::amberTint, T::withAlpha(T::amber, 0.3)}},
        {RecordingStatus::success, {T::greenLight, T::greenTint, T::withAlpha(T::green, 0.3)}},
        {RecordingStatus::failed, {T::red, T::redTint, T::withAlpha(T::red, 0.3)}},
        {RecordingStatus::cancelled, {T::textSecondary, T::surfaceRaised, T::border}},
    };
    for (const auto& row : rows) EXPECT_EQ(recordingStatusColors(row.status), row.colours);
}

TEST(RecordingsScreenState, CaptureButtonsAndEmptyState) {
    using Style = KestrixSmallButton::Style;
    // The last value says whether the button can be pressed. The bar's button stays enabled in
    // both states, since it also stops the capture.
    EXPECT_EQ(captureBarButton(false), (CaptureButtonLook{"⏺ Porneste capturi SSH", Style::amber, true}));
    EXPECT_EQ(captureBarButton(true), (CaptureButtonLook{"■ Opreste capturile", Style::danger, true}));
    EXPECT_EQ(emptyStateButton(false), (CaptureButtonLook{"⏺ Porneste capturi SSH", Style::primary, true}));
    // While capture is on the empty state's button only says so.
    EXPECT_EQ(emptyStateButton(true), (CaptureButtonLook{"REC activ", Style::danger, false}));
    // True stands for a list emptied by the query or filters, so the text suggests changing them;
    // false explains how to make a first recording.
    EXPECT_EQ(emptyStateExplanationKey(true), "Schimba query-ul sau filtrele pentru a vedea alte sesiuni.");
    EXPECT_EQ(emptyStateExplanationKey(false),
              "Porneste capturarea si deschide o sesiune SSH. Recording-ul salveaza evenimente, comenzi si output "
              "mascat, nu video.");
}

}  // namespace
}  // namespace kestrix
