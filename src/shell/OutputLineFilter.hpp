#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// The session's own machinery that must not reach the transcript: the dashboard probe's framing, the
// integration's shell names and the history switch-off.
inline constexpr std::string_view dashboardBeginMarker = "__KESTRIX_DASH_BEGIN__";
inline constexpr std::string_view dashboardEndMarker = "__KESTRIX_DASH_END__";
inline constexpr std::string_view shellIntegrationNamePrefix = "__kestrix_";
inline constexpr std::string_view historyDisabledMarker = "HISTFILE=/dev/null";

bool containsSessionOutputMarker(std::string_view text, bool integrationNames = true);

// Drops whole lines that carry a session marker and, while `history` runs, history entries that look
// like secrets. A line ends at LF (the CR of a CR LF pair belongs to it). Main thread, stream order.
class OutputLineFilter {
public:
    static constexpr std::size_t maximumHeldHistoryLineCharacters = 32'768;

    // Lines naming the integration's shell names are the session's own only where it sends them (the hook or
    // the exit-marker wrapper); elsewhere the user's shell wrote them. Kept across reset().
    bool filtersIntegrationNames = true;

    // The incomplete line held back for the next text.
    std::string pendingRemoteHistoryFilterLine;
    // The rest of the current line is being dropped.
    bool remoteHistoryFilterDroppingLine = false;
    // Text let out since the last line feed, and whether the line being dropped had some on screen already:
    // such a line keeps its line break, so what follows starts on a row of its own.
    bool currentRowShown = false;
    bool droppedLineShown = false;

    // The text without dropped lines and without the incomplete last line, which stays held. A held line
    // is released in front of the next text when that text needs no filtering.
    std::string sanitizedTranscriptText(std::string_view text, bool historyCommandRunning);

    // When a command ends: the held line to record, if it may be shown; the filter is reset either way.
    std::optional<std::string> flushRemoteHistoryFilterLine(bool historyCommandRunning);

    void reset();
};

}  // namespace kestrix
