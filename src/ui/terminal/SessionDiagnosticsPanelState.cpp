/*
 * Turns a session into the label and value rows of the diagnostics card without touching a widget.
 * diagnosticsInput() reads the session, the header bar's pill text and the log path into plain
 * values, and diagnosticsRows() formats those values, so the second step needs no session. Missing
 * optional values become a dash, and sizes and times pass through the two number formatters on
 * their way into a row.
 */
#include "ui/terminal/SessionDiagnosticsPanelState.hpp"

#include <cstdio>

#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "ui/terminal/SessionHeaderBar.hpp"

namespace kestrix {

namespace {

constexpr std::string_view dash = "—";
constexpr std::string_view dot = " · ";

std::string orDash(const std::optional<std::string>& value) { return value ? *value : std::string(dash); }

// printf with the C locale's point, whatever the process locale.
std::string oneDecimal(double value, std::string_view suffix) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string text(buffer);
    for (auto& c : text) {
        if (c == ',') c = '.';
    }
    return text + std::string(suffix);
}

}  // namespace

DiagnosticsInput diagnosticsInput(const TerminalSessionViewModel& session) {
    DiagnosticsInput input;
    input.snapshot = session.debugSnapshot();
    // The text comes from the header bar's own rule, so the State row and the pill agree when both
    // are read from the same session state.
    input.statusPillText = SessionHeaderBar::statusPill(session.connectionState().stateCase(), session.isAwaitingPrompt(),
                                                        session.pendingHostKeyState().has_value())
                               .text;
    input.searchMatchCount = session.terminalSearchMatchCount();
    input.selectedSearchMatchIndex = session.selectedSearchMatchIndex();
    input.logFilePath = RuntimeLog::logFileURL().string();
    return input;
}

// The unit is picked from the whole byte count before rounding: 999999 is still under the MB limit
// and gives "1000.0 KB", while 1000000 gives "1.0 MB". A negative count takes the first branch and
// is printed in plain bytes.
std::string diagnosticsByteSize(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " B";
    if (bytes < 1'000'000) return oneDecimal(static_cast<double>(bytes) / 1000.0, " KB");
    return oneDecimal(static_cast<double>(bytes) / 1'000'000.0, " MB");
}

std::string diagnosticsMilliseconds(const std::optional<double>& milliseconds) {
    return milliseconds ? oneDecimal(*milliseconds, "ms") : std::string(dash);
}

std::vector<DiagnosticsRow> diagnosticsRows(const DiagnosticsInput& input) {
    const auto& s = input.snapshot;
    std::string state = input.statusPillText;
    // The mark takes several bytes, so the erase gets its length from the string. Each pass
    // shortens the text, which ends the loop: "● LIVE" becomes "LIVE", and the row lowercases it
    // to "live".
    for (auto at = state.find("● "); at != std::string::npos; at = state.find("● ")) state.erase(at, std::string("● ").size());
    const auto count = [](std::int64_t value) { return std::to_string(value); };
    std::string search(dash);
    // The index counts from zero and the display from one, so index 2 among 7 matches reads "3 /
    // 7". Without a match the dash stays.
    if (input.searchMatchCount > 0) {
        search = count(input.selectedSearchMatchIndex + 1) + " / " + std::to_string(input.searchMatchCount);
    }
    const std::string d(dot);
    // The two trailing flags are monospaced and then multiline, so a row that is only multiline
    // has to spell out false first.
    return {
        {"State", text::lowercased(state)},
        {"Auth", s.authMethod},
        {"Auth Used", orDash(s.authenticatedAuthMethod)},
        {"Transport", s.transportBackend},
        {"Fallback", orDash(s.transportFallback), false, true},
        {"Shell", s.shellState},
        // The session keeps the masked one-line preview here, never the command whole.
        {"Last Cmd", orDash(s.lastCommand), true, true},
        {"Exit", s.lastExitCode ? count(*s.lastExitCode) : std::string(dash)},
        {"Rx / Tx", diagnosticsByteSize(s.bytesReceived) + " / " + diagnosticsByteSize(s.bytesSent)},
        {"Cmds", count(s.commandsCompleted) + " / " + count(s.commandsStarted)},
        {"Perf", "out " + diagnosticsMilliseconds(s.lastOutputProcessingMilliseconds) + d + "flush " +
                     diagnosticsMilliseconds(s.lastTerminalRenderFlushMilliseconds) + d + "view " +
                     diagnosticsMilliseconds(s.lastViewRenderMilliseconds)},
        {"Backlog", count(s.pendingRenderCharacters) + " chars" + d + "max " + count(s.maximumPendingRenderCharactersObserved) +
                        d + "dropped " + count(s.terminalRenderDroppedCharacters)},
        {"Output Q", diagnosticsByteSize(s.pendingOutputBytes) + " pending" + d + diagnosticsByteSize(s.droppedOutputBytes) +
                         " dropped"},
        {"Controls", "OSC52 " + count(s.blockedClipboardControlCount) + d + "OSC8 " + count(s.ignoredHyperlinkControlCount) + d +
                         "other " + count(s.ignoredOtherControlSequenceCount)},
        {"Resize", count(s.resizeCoalescedCount) + " coalesced"},
        {"Search", search},
        {"Viewport", orDash(s.viewport), true},
        {"Local", orDash(s.localBanner)},
        {"Remote", orDash(s.remoteBanner)},
        {"Session ID", orDash(s.sessionIdentifier), true},
        {"Host Key", orDash(s.serverHostKey), true},
        {"Algos", orDash(s.negotiatedAlgorithms), true, true},
        {"Last Error", orDash(s.lastError), false, true},
        {"Log File", input.logFilePath, true, true},
    };
}

}  // namespace kestrix
