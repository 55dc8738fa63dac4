/*
 * Checks the plain functions behind the logs screen on hand-built rows, without creating a widget.
 * Filtering, sorting, menu and selection tests share one five-row sample, whose times, hosts,
 * sources and levels are spread so that a wrong match changes the result. Row lists are compared
 * through their messages, which shows content and order in one expectation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/logs/LogsScreenState.hpp"

namespace kestrix {
namespace {

LogRow row(const std::string& message, LogRow::Level level, std::optional<std::string> host, const std::string& source,
           double seconds, LogRow::Category category = LogRow::Category::app) {
    LogRow r;
    r.id = UUID::random();
    // Seconds are passed by hand, so order and ties are fixed by the test and do not depend on the
    // clock.
    r.timestamp = Date{seconds};
    r.hostName = std::move(host);
    r.source = source;
    r.level = level;
    r.message = message;
    r.category = category;
    return r;
}

// Newest first, as the state keeps them.
std::vector<LogRow> sampleLog() {
    // Times fall from 50 to 10. The padded "  db  " is there for the trimming checks, and the two
    // rows with no host must drop out of host filters and the host menu.
    return {
        row("disk almost full", LogRow::Level::warn, "web", "Monitoring", 50, LogRow::Category::monitoring),
        row("connected", LogRow::Level::ok, "  db  ", "SSH", 40, LogRow::Category::ssh),
        row("probe", LogRow::Level::debug, std::nullopt, "Dashboard", 30),
        row("auth failed", LogRow::Level::err, "web", "SSH", 20, LogRow::Category::ssh),
        row("started", LogRow::Level::info, std::nullopt, "App", 10),
    };
}

std::vector<std::string> messages(const std::vector<LogRow>& rows) {
    std::vector<std::string> result;
    for (const auto& r : rows) result.push_back(r.message);
    return result;
}

struct FilterCase {
    std::string name;
    LogsFilter filter;
    std::vector<std::string> shown;
};

TEST(LogsScreenState, FiltersCombineLevelHostSourceAndSearch) {
    // Filter values are given in the order level, host, source, search. An unset level or an empty
    // string leaves that condition out, and the remaining ones must hold together: "db" with
    // "Monitoring" each match a row, but no row has both.
    const std::vector<FilterCase> cases = {
        {"all shows debug too", {}, {"disk almost full", "connected", "probe", "auth failed", "started"}},
        {"a level chip hides debug", {LogRow::Level::ok, "", "", ""}, {"connected"}},
        {"host matches trimmed on both sides", {std::nullopt, " db ", "", ""}, {"connected"}},
        {"a host filter hides rows without a host", {std::nullopt, "web", "", ""}, {"disk almost full", "auth failed"}},
        {"source is exact", {std::nullopt, "", "SSH", ""}, {"connected", "auth failed"}},
        {"source differs in case", {std::nullopt, "", "ssh", ""}, {}},
        {"search is trimmed and case-insensitive and finds categories", {std::nullopt, "", "", "  SSH "},
         {"connected", "auth failed"}},
        {"search finds category names", {std::nullopt, "", "", "monitoring"}, {"disk almost full"}},
        {"host and source that never meet", {std::nullopt, "db", "Monitoring", ""}, {}},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since the expectation below is the same line for
        // the whole table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messages(filteredLogs(sampleLog(), c.filter)), c.shown);
    }
}

TEST(LogsScreenState, RowsSortNewestFirstKeepingTheLogOrderForEqualTimes) {
    auto log = sampleLog();
    log.push_back(row("late", LogRow::Level::info, std::nullopt, "App", 60));
    // Appended after the sample but with the same time, 50, as "disk almost full". It must come
    // out behind that row, so the sort has to be stable, while "late" at 60 moves from the back to
    // the front.
    log.push_back(row("tie", LogRow::Level::info, std::nullopt, "App", 50));
    EXPECT_EQ(messages(filteredLogs(log, {})),
              (std::vector<std::string>{"late", "disk almost full", "tie", "connected", "probe", "auth failed", "started"}));
}

TEST(LogsScreenState, MenuChoicesTitleAndSignature) {
    // Choices are trimmed, sorted and free of duplicates: "web" occurs twice and "  db  " is
    // padded, yet the menu has just two entries.
    EXPECT_EQ(logHostChoices(sampleLog()), (std::vector<std::string>{"db", "web"}));
    EXPECT_EQ(logSourceChoices(sampleLog()), (std::vector<std::string>{"App", "Dashboard", "Monitoring", "SSH"}));
    EXPECT_EQ(logFilterMenuTitle({}), "Host / Sursă");
    EXPECT_EQ(logFilterMenuTitle({std::nullopt, "web", "", ""}), "web");
    EXPECT_EQ(logFilterMenuTitle({std::nullopt, "", "SSH", ""}), "SSH");
    EXPECT_EQ(logFilterMenuTitle({std::nullopt, "web", "SSH", ""}), "web · SSH");
    // The search part is trimmed and lowercased as in matching, so "DISK " and "disk", which find
    // the same rows, also share a signature.
    EXPECT_EQ(logFilterSignature({LogRow::Level::warn, "web", "SSH", "  Disk "}), "warn|web|SSH|disk");
    EXPECT_EQ(logFilterSignature({}), "all|||");
    EXPECT_EQ(logFilterSignature({std::nullopt, "", "", "DISK "}), logFilterSignature({std::nullopt, "", "", "disk"}));
}

TEST(LogsScreenState, SelectionStaysWhileVisibleElseTakesTheNewest) {
    const auto log = sampleLog();
    EXPECT_EQ(reconciledLogSelection(log, std::nullopt), log[0].id);
    EXPECT_EQ(reconciledLogSelection(log, log[3].id), log[3].id);
    const auto warnings = filteredLogs(log, {LogRow::Level::warn, "", "", ""});
    // The chosen row, log[3], is an error and is not among the warnings, so the selection falls to
    // the first visible row, which is log[0].
    EXPECT_EQ(reconciledLogSelection(warnings, log[3].id), log[0].id);
    EXPECT_EQ(reconciledLogSelection({}, log[0].id), std::nullopt);
    // Looking up a row does not fall back to another one: a hidden id gives nothing.
    EXPECT_FALSE(selectedLogRow(warnings, log[3].id));
    EXPECT_EQ(selectedLogRow(log, log[3].id)->message, "auth failed");
}

TEST(LogsScreenState, HoverLeavesOnlyTheRowThatIsStillHovered) {
    const auto a = UUID::random();
    const auto b = UUID::random();
    EXPECT_EQ(hoverAfterLeaving(a, a), std::nullopt);
    // Enter and leave events can arrive out of order. Clearing the hover unconditionally would
    // lose b when the late leave of a comes in.
    EXPECT_EQ(hoverAfterLeaving(b, a), b) << "B entered before A's leave arrived";
}

TEST(LogsScreenState, CopiesAreMaskedLikeTheExport) {
    // One secret each in the message, the host name and the details, so masking has to cover all
    // three fields.
    auto r = row("curl -H 'Authorization: Bearer tok-copy-1'", LogRow::Level::err, "db token=tok-copy-2", "SSH", 10);
    r.details = "  password=pw-copy-3 \n";
    const auto line = logCopyText(r, false);
    const auto full = logCopyText(r, true);
    for (const char* secret : {"tok-copy-1", "tok-copy-2", "pw-copy-3"}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;
        EXPECT_EQ(full.find(secret), std::string::npos) << secret;
    }
    // The full copy is the short line, an empty line and the details, trimmed at both ends before
    // they are joined.
    EXPECT_EQ(full, line + "\n\npassword=[REDACTED]");
    r.details = "   ";
    EXPECT_EQ(logCopyText(r, true), logCopyText(r, false)) << "blank details copy just the line";
}

TEST(LogsScreenState, RowColoursFollowStateAndLevel) {
    EXPECT_EQ(logRowBackground(LogRow::Level::ok, false, false).alpha(), 0);
    // The tolerance is slightly more than one step of an 8-bit alpha, 1/255 or about 0.0039, so
    // rounding passes while 0.04 and the hovered 0.08 stay distinct.
    EXPECT_NEAR(logRowBackground(LogRow::Level::err, false, false).alphaF(), 0.04, 0.005);
    EXPECT_NEAR(logRowBackground(LogRow::Level::err, false, true).alphaF(), 0.08, 0.005);
    // A selected warning comes to 0.11 * 0.42, about 0.046.
    EXPECT_NEAR(logRowBackground(LogRow::Level::warn, true, false).alphaF(), 0.11 * 0.42, 0.005);
    EXPECT_EQ(logRowBorder(LogRow::Level::warn, false, false).alpha(), 0);
    EXPECT_EQ(logRowBorder(LogRow::Level::warn, true, false), logLevelLook(LogRow::Level::warn).strong);
    EXPECT_EQ(logsEmptyState(true).title, "Nu există evenimente încă");
    EXPECT_EQ(logsEmptyState(false).title, "Nu există loguri pentru filtrele curente");
}

}  // namespace
}  // namespace kestrix
