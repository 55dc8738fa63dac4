#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "model/LogRow.hpp"

namespace kestrix {

// The screen's own values: the level chip (none: "All"), the host and source chosen in the menu (empty:
// all) and the search as typed.
struct LogsFilter {
    std::optional<LogRow::Level> level;
    std::string hostName;
    std::string source;
    std::string search;

    friend bool operator==(const LogsFilter&, const LogsFilter&) = default;
};

// The levels that have a chip, in chip order; debug rows show only under "All".
inline constexpr LogRow::Level logLevelChips[] = {LogRow::Level::ok, LogRow::Level::warn, LogRow::Level::err,
                                                  LogRow::Level::info};
// "All", "● OK", "⚡ WARN", "✕ ERR", "ℹ INFO".
std::string_view logLevelChipCaption(std::optional<LogRow::Level> level);

// The search trimmed and lower-cased.
std::string logSearchQuery(std::string_view search);
// Host (both sides trimmed; a row without a host name never passes a host filter), source, level and the
// query found in the row's searchable text.
bool matchesLogFilters(const LogRow& row, const LogsFilter& filter, std::string_view query);
// The matching rows, newest first; equal times keep the log's order.
std::vector<LogRow> filteredLogs(const std::vector<LogRow>& logs, const LogsFilter& filter);
// Level ("all" for none), host, source and query joined by "|": what the selection follows.
std::string logFilterSignature(const LogsFilter& filter);
// Every trimmed, non-empty host name of the log, once each, in plain string order.
std::vector<std::string> logHostChoices(const std::vector<LogRow>& logs);
std::vector<std::string> logSourceChoices(const std::vector<LogRow>& logs);
// "host · source", either one alone, or "Host / Sursă".
std::string logFilterMenuTitle(const LogsFilter& filter);
// The selection kept while its row is visible, else the newest visible row, else none.
std::optional<UUID> reconciledLogSelection(const std::vector<LogRow>& visible, const std::optional<UUID>& selected);
// The row the detail pane shows: the visible row with the selected id.
std::optional<LogRow> selectedLogRow(const std::vector<LogRow>& visible, const std::optional<UUID>& selected);
std::set<UUID> logIDs(const std::vector<LogRow>& rows);
// After the pointer left `left`: none when it still was the hovered row, else the hovered row unchanged.
std::optional<UUID> hoverAfterLeaving(const std::optional<UUID>& hovered, const UUID& left);

// What goes onto the clipboard: the export line, or with `full` the line and its trimmed details, both
// masked the way the export masks them.
std::string logCopyText(const LogRow& row, bool full);

// "HH:mm:ss" and "yyyy-MM-dd HH:mm:ss" in local time.
std::string logTimeOfDay(const LogRow& row);
std::string logTimestampText(const LogRow& row);
// The host field of the detail pane: the host name, or "N/A".
std::string logHostField(const LogRow& row);

// How a level looks in chips, badges, rows and the detail pane.
struct LogLevelLook {
    std::string glyph;
    std::string label;
    QColor foreground;
    QColor tint;
    QColor strong;
};
LogLevelLook logLevelLook(LogRow::Level level);
// The active chip's text, fill and outline ("All" included).
struct LogChipColors {
    QColor text;
    QColor fill;
    QColor outline;
};
LogChipColors logChipColors(std::optional<LogRow::Level> level, bool active);
// The row's fill and outline for its state.
QColor logRowBackground(LogRow::Level level, bool selected, bool hovered);
QColor logRowBorder(LogRow::Level level, bool selected, bool hovered);

// The empty state's symbol, title and text: whether the log itself is empty decides.
struct LogsEmptyState {
    std::string glyph;
    std::string title;
    std::string text;
};
LogsEmptyState logsEmptyState(bool logIsEmpty);

}  // namespace kestrix
