/*
 * Checks the wording that describes a running command, first by putting tables of values through
 * the time, line and byte formatters, then by asking an offline session for the finished line and
 * its widget.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "session/TerminalSessionFixture.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/terminal/StreamingDetails.hpp"

namespace kestrix {
namespace {

// Fractions are cut, not rounded, so 59.9 stays below the minute. Minutes keep growing past sixty:
// 4530.7 is 75 * 60 + 30, hence "75m 30s". An end before the start reads as zero.
TEST(StreamingDetails, ElapsedTimeDropsFractionsAndHasNoHourUnit) {
    const Date start = Date::fromUnixSeconds(1'700'000'000);
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0s"}, {42, "42s"}, {59.9, "59s"}, {60, "1m 0s"}, {65, "1m 5s"}, {3600, "60m 0s"}, {4530.7, "75m 30s"},
        {-5, "0s"},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(formatElapsed(start, start.addingSeconds(seconds)), expected) << seconds;
    }
}

TEST(StreamingDetails, CountsUseDecimalUnitsWithAPoint) {
    const std::vector<std::pair<std::int64_t, std::string>> lines{
        {0, "0 linii"}, {999, "999 linii"}, {1000, "1.0k linii"}, {1049, "1.0k linii"}, {1500, "1.5k linii"},
        {1'234'567, "1234.6k linii"},
    };
    for (const auto& [count, expected] : lines) EXPECT_EQ(formatLineCount(count), expected) << count;
    const std::vector<std::pair<std::int64_t, std::string>> bytes{
        {0, "0 B"}, {999, "999 B"}, {1000, "1.0 KB"}, {1024, "1.0 KB"}, {999'999, "1000.0 KB"}, {1'000'000, "1.0 MB"},
        {2'560'000, "2.6 MB"},
    };
    for (const auto& [count, expected] : bytes) EXPECT_EQ(formatByteCount(count), expected) << count;
}

TEST(StreamingDetails, WithoutARunningCommandTheLineIsHiddenAndHasNoInterruptSuffix) {
    test::ShellAppState app;
    test::OfflineTerminalSession offline;
    const Date start = Date::fromUnixSeconds(1'700'000'000);
    const auto arguments = streamingDetailsArguments(*offline.session, start, start.addingSeconds(75));
    const std::vector<LocalizedArgument> expected{std::string("1m 15s"), std::string("0 linii"), std::string("0 B"),
                                                  std::string()};
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(streamingDetailsText(*app.state, *offline.session, start, start.addingSeconds(75)), "1m 15s · 0 linii · 0 B");

    QWidget slot;
    auto* view = new StreamingDetailsView(*app.state, offline.session, &slot);
    // A child widget is not visible until its parent is shown, so without this the check below
    // would pass for any view.
    slot.show();
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(view->fullText().isEmpty());
}

}  // namespace
}  // namespace kestrix
