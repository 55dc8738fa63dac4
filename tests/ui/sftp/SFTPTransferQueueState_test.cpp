/*
 * Checks the pure helpers that turn a transfer item into what its queue row shows: badge, arrow,
 * remote path, byte texts and bar position. The tests are mostly tables of inputs and expected
 * results, and they need no server or widget. Only the badge test builds an app state, because its
 * labels are looked up as localized text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/AppState.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/sftp/SFTPTransferQueueState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using State = SFTPTransferItem::State;
using Direction = SFTPTransferItem::Direction;
namespace T = KestrixTheme;

TEST(SFTPTransferQueueState, EachStateHasItsBadgeTextAndColour) {
    test::ShellAppState fixture;
    struct Row {
        State state;
        const char* text;
        QColor colour;
    };
    // The accent colour is copied into the table here, so rows[1] keeps the old one when the
    // accent changes further down.
    const std::vector<Row> rows = {
        {State::queued, "QUEUED", T::textMuted},
        {State::running, "RUNNING", T::accentLight()},
        {State::succeeded, "DONE", T::greenLight},
        {State::failed, "FAIL", T::red},
        {State::cancelled, "STOP", sftpSystemOrange()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fixture.state->localizedText(transferStateLabelKey(row.state)), row.text) << toString(row.state);
        EXPECT_EQ(transferStateColour(row.state), row.colour) << toString(row.state);
    }
    // Running follows the accent palette chosen now.
    const auto before = T::accentIndex();
    // Picks an index that differs from the current one, whichever that is. The index is shared by
    // the whole process, hence the restore at the end; EXPECT rather than ASSERT lets that line
    // run after a failure.
    T::setAccentIndex(before == 0 ? 1 : 0);
    EXPECT_EQ(transferStateColour(State::running), T::accentLight());
    EXPECT_NE(transferStateColour(State::running), rows[1].colour);
    T::setAccentIndex(before);
}

// The remote side is the destination of an upload and the source of a download, so the paths swap
// roles between the two halves.
TEST(SFTPTransferQueueState, EachDirectionShowsItsArrowAndTheRemoteSide) {
    SFTPTransferItem item;
    item.sourcePath = "/home/local/report.pdf";
    item.destinationPath = "/srv/remote/report.pdf";

    item.direction = Direction::upload;
    EXPECT_EQ(transferDirectionArrow(item.direction), "\u2B06");
    EXPECT_EQ(transferRemotePath(item), "/srv/remote/report.pdf");

    item.direction = Direction::download;
    item.sourcePath = "/srv/remote/dump.sql";
    item.destinationPath = "/home/local/dump.sql";
    EXPECT_EQ(transferDirectionArrow(item.direction), "\u2B07");
    EXPECT_EQ(transferRemotePath(item), "/srv/remote/dump.sql");

    EXPECT_EQ(transferQueueChevron(true), "\u25BE");
    EXPECT_EQ(transferQueueChevron(false), "\u25B8");
}

// Units are decimal and carry no, one and two decimals for KB, MB and GB. 1'500 bytes are 1.5 KB
// and show as 2 KB; 999'950'000 bytes would round to 1000.0 MB and so show as 1.00 GB. The
// separators come from the locale passed in.
TEST(SFTPTransferQueueState, ByteCountsUseKilobytesMegabytesAndGigabytesOnly) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale romanian(QLocale::Romanian, QLocale::Romania);
    struct Row {
        std::uint64_t bytes;
        const char* english;
        const char* romanian;
    };
    const std::vector<Row> rows = {
        {0, "0 KB", "0 KB"},
        {1, "1 KB", "1 KB"},  // nothing sent is never confused with a little sent
        {499, "1 KB", "1 KB"},
        {1'500, "2 KB", "2 KB"},
        {999'499, "999 KB", "999 KB"},
        {999'500, "1.0 MB", "1,0 MB"},  // rounds up into the next unit, never "1000 KB"
        {12'345'678, "12.3 MB", "12,3 MB"},
        {999'950'000, "1.00 GB", "1,00 GB"},
        {5'368'709'120, "5.37 GB", "5,37 GB"},
        {2'000'000'000'000, "2,000.00 GB", "2.000,00 GB"},  // no unit above GB
    };
    for (const auto& row : rows) {
        EXPECT_EQ(transferByteText(row.bytes, english), row.english) << row.bytes;
        EXPECT_EQ(transferByteText(row.bytes, romanian), row.romanian) << row.bytes;
    }
}

// With a known total above zero the bar is the share sent, capped at full: 25'000 of 100'000 gives
// 250 of 1000, and 300'000 of 100'000 gives 1000. With an unknown or zero total there is no share
// to compute, so the state decides: succeeded is full, the other states listed stay at 0.
TEST(SFTPTransferQueueState, TheByteLineAndBarFollowTheTotalWhenItIsKnown) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Row {
        const char* name;
        State state;
        std::uint64_t transferred;
        std::optional<std::uint64_t> total;
        // Empty when the total is unknown, which differs from a known total of zero, shown as "/ 0
        // KB".
        std::optional<std::string> totalText;
        int value;  // out of 1000
    };
    const std::vector<Row> rows = {
        {"half of a known total", State::running, 50'000, 100'000, "/ 100 KB", 500},
        {"unknown total while running", State::running, 4'000, std::nullopt, std::nullopt, 0},
        {"unknown total queued", State::queued, 0, std::nullopt, std::nullopt, 0},
        {"unknown total failed", State::failed, 4'000, std::nullopt, std::nullopt, 0},
        {"unknown total succeeded", State::succeeded, 4'000, std::nullopt, std::nullopt, 1000},
        {"zero total running", State::running, 0, 0, "/ 0 KB", 0},
        {"zero total succeeded", State::succeeded, 0, 0, "/ 0 KB", 1000},
        {"more than the total", State::running, 300'000, 100'000, "/ 100 KB", 1000},
        {"a cancelled part", State::cancelled, 25'000, 100'000, "/ 100 KB", 250},
    };
    for (const auto& row : rows) {
        SFTPTransferItem item;
        item.state = row.state;
        item.transferredBytes = row.transferred;
        item.totalBytes = row.total;
        const auto line = transferByteLine(item, english);
        EXPECT_EQ(line.transferred, transferByteText(row.transferred, english)) << row.name;
        EXPECT_EQ(line.total, row.totalText) << row.name;
        EXPECT_EQ(transferProgressValue(item, 1000), row.value) << row.name;
    }
}

}  // namespace
}  // namespace kestrix
