/*
 * Checks how a log row is turned into export lines, a source label, search text and JSON. Most
 * tests take the sample row from the fixture, change a few fields and compare complete strings, so
 * every blank and bracket counts. The expected local times hold only in the zone that the fixture
 * sets before each test. The last test reads plain enumeration texts and needs no fixture.
 */
#include "model/LogRow.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "model/ModelTestSupport.hpp"

namespace kestrix {
namespace {

// 2025-03-01 14:05:09 in the zone the test sets (UTC+3).
const Date sampleTime = Date{762520509 - 600};  // 11:05:09Z

class LogRowTest : public testing::Test {
protected:
    void SetUp() override {
        // The formatters use the machine's zone; fix it before their first use in this process.
        setenv("TZ", "Etc/GMT-3", 1);
        // Makes the C library take up the new value.
        tzset();
    }

    // Host, details and session stay unset, so each test adds just the ones it examines. The id is
    // new on each call, so two rows from here are never equal.
    static LogRow row() {
        LogRow row;
        row.id = UUID::random();
        row.timestamp = sampleTime;
        row.source = "SSH";
        row.level = LogRow::Level::warn;
        row.message = "Connection lost";
        row.category = LogRow::Category::ssh;
        return row;
    }
};

// The host's brackets are left out only when the name is unset. An empty name still prints [], and
// blanks or line breaks in a name are printed as they are.
TEST_F(LogRowTest, ExportLine) {
    struct Case {
        std::optional<std::string> hostName;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"web-1", "[2025-03-01 14:05:09] [WARN] [SSH] [web-1] Connection lost"},
        {std::nullopt, "[2025-03-01 14:05:09] [WARN] [SSH] Connection lost"},
        {"", "[2025-03-01 14:05:09] [WARN] [SSH] [] Connection lost"},
        {"  web-1 \n", "[2025-03-01 14:05:09] [WARN] [SSH] [  web-1 \n] Connection lost"},
    };
    for (const auto& c : cases) {
        auto r = row();
        r.hostName = c.hostName;
        EXPECT_EQ(r.exportLine(), c.expected);
    }
}

TEST_F(LogRowTest, TimesUseTheTwentyFourHourClock) {
    auto r = row();
    // Seven hours on from 14:05:09, less six seconds, is 21:05:03. An afternoon hour is needed to
    // tell a 24-hour clock from a 12-hour one.
    r.timestamp = sampleTime.addingSeconds(7 * 3600 - 6);  // 21:05:03 local
    // 21 characters cover the 19 of the date and time plus both brackets.
    EXPECT_EQ(r.exportLine().substr(0, 21), "[2025-03-01 21:05:03]");
    EXPECT_EQ(LogRow::timeFormatter().string(r.timestamp), "21:05:03");
}

// Details are trimmed and follow the line after an empty one; if only blanks remain, nothing is
// added. The label trims the host name and drops it when empty, unlike the export line, which
// keeps both as they are.
TEST_F(LogRowTest, ExportTextAndSourceLabel) {
    struct Case {
        std::optional<std::string> details;
        std::optional<std::string> hostName;
        std::string textSuffix;
        std::string label;
    };
    const std::vector<Case> cases = {
        {" \n\t", std::nullopt, "", "SSH"},
        {"\n  exit 1\n", "", "\n\nexit 1", "SSH"},
        {std::nullopt, "  web-1 \n", "", "SSH \u00B7 web-1"},
    };
    for (const auto& c : cases) {
        auto r = row();
        r.details = c.details;
        r.hostName = c.hostName;
        EXPECT_EQ(r.exportText(), r.exportLine() + c.textSuffix);
        EXPECT_EQ(r.sourceLabel(), c.label);
    }
}

TEST_F(LogRowTest, SearchableText) {
    auto r = row();
    r.message = "Connected";
    // The parts are message, details, source, category, host name and session id, in lower case
    // and joined by single blanks. Unset parts still take their place, which explains the double
    // blank after "connected" and the two at the end.
    EXPECT_EQ(r.searchableText(), "connected  ssh ssh  ");
    r.category = LogRow::Category::multiexec;
    r.details = "Exit 2";
    r.hostName = "Web";
    r.sessionID = UUID::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    // The category enters by its stored text, "multiexec", and not by its title "Multi-Exec".
    EXPECT_EQ(r.searchableText(), "connected exit 2 ssh multiexec web 6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

// Log documents are read here with ISO dates, so a numeric timestamp is refused. Levels and
// categories must match their stored texts: "warning" and the title "Multi-Exec" both fail.
TEST_F(LogRowTest, JSONReadingAndRoundTrip) {
    const nlohmann::json valid = {{"id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"}, {"timestamp", "2025-03-01T11:15:09Z"},
                                  {"source", "App"}, {"level", "warn"}, {"message", "m"}, {"category", "ssh"}};
    test::checkReading<LogRow>(valid,
                               {
                                   {"optionals null", test::setting("details", nullptr), true},
                                   {"level warning", test::setting("level", "warning"), false},
                                   {"category title", test::setting("category", "Multi-Exec"), false},
                                   {"missing message", test::removing("message"), false},
                                   {"timestamp as number", test::setting("timestamp", 5), false},
                                   {"sessionID malformed", test::setting("sessionID", "x"), false},
                               },
                               DateCoding::iso8601);
    const auto read = fromJSON<LogRow>(valid, DateCoding::iso8601);
    EXPECT_FALSE(read.details);
    EXPECT_FALSE(read.sessionID);

    auto full = row();
    full.hostID = UUID::random();
    full.hostName = "web";
    full.details = "d";
    full.sessionID = UUID::random();
    // The comparison can be exact because the sample time has no fraction of a second, which the
    // ISO form would drop.
    EXPECT_EQ(test::roundTrip(full, DateCoding::iso8601), full);
    const auto written = toJSON(row(), DateCoding::iso8601);
    // An unset optional is omitted from the output altogether.
    EXPECT_FALSE(written.contains("hostName"));
    EXPECT_EQ(written["timestamp"], "2025-03-01T11:05:09Z");
}

TEST(LogRowEnumerations, DisplayTexts) {
    EXPECT_EQ(displayText(LogRow::Level::err), "ERR");
    EXPECT_EQ(symbolName(LogRow::Level::debug), "ladybug.fill");
    EXPECT_EQ(displayTitle(LogRow::Category::multiexec), "Multi-Exec");
    // This count has to be raised or lowered along with the enumeration.
    EXPECT_EQ(allCases<LogRow::Category>().size(), 9u);
}

}  // namespace
}  // namespace kestrix
