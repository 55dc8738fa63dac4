#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "shell/CommandTracking.hpp"

namespace kestrix {

// The badge of a history row; its text is also what the filter matches.
struct HistoryBadge {
    std::string text;
    QColor fill;
    QColor foreground;
    friend bool operator==(const HistoryBadge&, const HistoryBadge&) = default;
};

HistoryBadge historyBadge(CommandSummary::Status status);

// The entries whose lower-cased command, or failing that badge text, contains the trimmed, lower-cased
// query; all of them, in order, for a blank query.
std::vector<HistoryEntry> filteredHistory(const std::vector<HistoryEntry>& history, std::string_view query);

// "42s" or "62m 5s" for a finished entry (rounded, never negative); none while it runs.
std::optional<std::string> historyDurationText(const HistoryEntry& entry);

// "exit 127" when the entry has an exit code.
std::optional<std::string> historyExitText(const HistoryEntry& entry);

}  // namespace kestrix
