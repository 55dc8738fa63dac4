/*
 * Turns history entries into badges, texts and a filtered list through free functions without
 * state; the filter also searches the badge text, so renaming a badge changes what a query finds.
 */
#include "ui/terminal/CommandHistoryPanelState.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Text.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

HistoryBadge historyBadge(CommandSummary::Status status) {
    using Status = CommandSummary::Status;
    switch (status) {
        case Status::running: return {"RUN", KestrixTheme::amberTint, KestrixTheme::amber};
        case Status::succeeded: return {"OK", KestrixTheme::greenTint, KestrixTheme::greenLight};
        case Status::failed: return {"FAIL", KestrixTheme::redTint, KestrixTheme::red};
        case Status::interrupted: return {"STOP", KestrixTheme::amberTint, KestrixTheme::amber};
        case Status::unknown: break;
    }
    // Reached for unknown, which breaks out of the switch.
    return {"DONE", KestrixTheme::surfaceActive, KestrixTheme::textSecondary};
}

std::vector<HistoryEntry> filteredHistory(const std::vector<HistoryEntry>& history, std::string_view query) {
    // Trimming and lower-casing turn "  OK " into "ok", which finds succeeded entries by their
    // badge and any command containing those letters. A blank query returns the whole history.
    const std::string needle = text::lowercased(text::trimmingWhitespaceAndNewlines(query));
    if (needle.empty()) return history;
    std::vector<HistoryEntry> kept;
    for (const auto& entry : history) {
        if (text::lowercased(entry.command).find(needle) != std::string::npos ||
            text::lowercased(historyBadge(entry.status).text).find(needle) != std::string::npos) {
            kept.push_back(entry);
        }
    }
    return kept;
}

std::optional<std::string> historyDurationText(const HistoryEntry& entry) {
    if (!entry.finishedAt) return std::nullopt;
    const double seconds = entry.finishedAt->timeIntervalSince(entry.startedAt);
    // Rounding comes before the split into minutes: 59.6 becomes 60 and prints as 1m 0s, 125.4 as
    // 2m 5s. Negative or non-finite spans count as 0s, and the cap at 1e12 keeps the cast within
    // the int64 range.
    const auto whole = static_cast<std::int64_t>(std::round(std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 1e12) : 0.0));
    if (whole < 60) return std::to_string(whole) + "s";
    return std::to_string(whole / 60) + "m " + std::to_string(whole % 60) + "s";
}

std::optional<std::string> historyExitText(const HistoryEntry& entry) {
    // A missing code gives no text at all, while code 0 gives "exit 0".
    if (!entry.exitCode) return std::nullopt;
    return "exit " + std::to_string(*entry.exitCode);
}

}  // namespace kestrix
