/*
 * Checks the texts of the session diagnostics without creating a widget: an input made of a
 * session snapshot and a few screen values goes into diagnosticsRows, and the resulting label and
 * value rows are compared. The tests start from one fresh input and change just the fields they
 * are about. The size and duration formatters are also called directly, under a locale with a
 * decimal comma where one is installed.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "ui/terminal/SessionDiagnosticsPanelState.hpp"

namespace kestrix {
namespace {

// Looks a row up by its label. An unknown label records a failure without ending the test, so the
// remaining rows are still checked.
std::string valueOf(const std::vector<DiagnosticsRow>& rows, const std::string& label) {
    for (const auto& row : rows) {
        if (row.label == label) return row.value;
    }
    ADD_FAILURE() << "no row " << label;
    return {};
}

// The fields not set here keep their defaults, which is what the zero counts and dashes of a fresh
// session rest on.
DiagnosticsInput freshInput() {
    DiagnosticsInput input;
    input.snapshot.authMethod = "password";
    input.snapshot.transportBackend = "Kestrix custom";
    input.statusPillText = "● OFF";
    input.logFilePath = "/tmp/state/Kestrix/logs/runtime.log";
    return input;
}

TEST(SessionDiagnosticsPanelState, ByteSizesAreDecimalWithAPointInEveryLocale) {
    // Units step by 1000, and values below 1000 have no decimal. The unit is chosen before
    // rounding: 999'999 bytes is still below a million, so it is divided by 1000 to 999.999 and
    // reads "1000.0 KB", not "1.0 MB". 1'550'000 gives 1.55 and rounds to "1.6 MB".
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0 B"},           {512, "512 B"},          {999, "999 B"},     {1000, "1.0 KB"},
        {2048, "2.0 KB"},     {999'999, "1000.0 KB"},  {1'000'000, "1.0 MB"}, {1'550'000, "1.6 MB"},
    };
    // A locale with a decimal comma, where the machine has one, must not reach the texts.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null and changes nothing when the locale is not installed; the test then
    // runs under the current one. The previous name was copied into a string first, because a
    // later setlocale call may overwrite the buffer it came from.
    const bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(diagnosticsByteSize(bytes), expected) << bytes;
    EXPECT_EQ(diagnosticsMilliseconds(12.345), "12.3ms");
    EXPECT_EQ(diagnosticsMilliseconds(std::nullopt), "—");
    // The locale belongs to the whole process, so leaving it changed would reach the tests that
    // run afterwards.
    if (commaLocale) std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(SessionDiagnosticsPanelState, AFreshSessionShowsIdleZeroCountsAndDashes) {
    const auto rows = diagnosticsRows(freshInput());
    // The exact rows in display order. The size check is fatal because the loop indexes both
    // lists.
    const std::vector<std::string> labels{"State",    "Auth",     "Auth Used", "Transport", "Fallback",   "Shell",
                                          "Last Cmd", "Exit",     "Rx / Tx",   "Cmds",      "Perf",       "Backlog",
                                          "Output Q", "Controls", "Resize",    "Search",    "Viewport",   "Local",
                                          "Remote",   "Session ID", "Host Key", "Algos",    "Last Error", "Log File"};
    ASSERT_EQ(rows.size(), labels.size());
    for (std::size_t index = 0; index < rows.size(); ++index) EXPECT_EQ(rows[index].label, labels[index]);

    // Counters that start at zero are shown as zeros, while a measurement not yet taken is a dash,
    // as in "Perf". "State" is the pill text without its dot, in lower case: "● OFF" becomes
    // "off".
    const std::vector<std::pair<std::string, std::string>> expected{
        {"State", "off"},
        {"Auth", "password"},
        {"Transport", "Kestrix custom"},
        {"Shell", "idle"},
        {"Rx / Tx", "0 B / 0 B"},
        {"Cmds", "0 / 0"},
        {"Perf", "out — · flush — · view —"},
        {"Backlog", "0 chars · max 0 · dropped 0"},
        {"Output Q", "0 B pending · 0 B dropped"},
        {"Controls", "OSC52 0 · OSC8 0 · other 0"},
        {"Resize", "0 coalesced"},
        {"Log File", "/tmp/state/Kestrix/logs/runtime.log"},
    };
    for (const auto& [label, value] : expected) EXPECT_EQ(valueOf(rows, label), value) << label;
    // These twelve labels and the twelve above together cover the full list of rows.
    for (const auto* label : {"Auth Used", "Fallback", "Last Cmd", "Exit", "Search", "Viewport", "Local", "Remote",
                              "Session ID", "Host Key", "Algos", "Last Error"}) {
        EXPECT_EQ(valueOf(rows, label), "—") << label;
    }
}

TEST(SessionDiagnosticsPanelState, ValuesOfAWorkingSession) {
    auto input = freshInput();
    // A reference into the input, so the changes made through it are part of what diagnosticsRows
    // receives.
    auto& s = input.snapshot;
    s.bytesReceived = 512;
    s.bytesSent = 2048;
    s.commandsStarted = 4;
    s.commandsCompleted = 3;
    // A negative code is a real value and must not be taken for "no exit code yet".
    s.lastExitCode = -1;
    // A measured 0.04 rounds to "0.0ms" and so stays distinct from the dash of the flush time,
    // which is left unset.
    s.lastOutputProcessingMilliseconds = 0.04;
    s.lastViewRenderMilliseconds = 16.66;
    s.pendingOutputBytes = 1'000'000;
    s.viewport = "120x40";
    input.searchMatchCount = 3;
    // The index counts from zero and the row from one: index 0 of 3 matches reads "1 / 3".
    input.selectedSearchMatchIndex = 0;
    input.statusPillText = "● STREAM";
    const auto rows = diagnosticsRows(input);
    EXPECT_EQ(valueOf(rows, "State"), "stream");
    EXPECT_EQ(valueOf(rows, "Rx / Tx"), "512 B / 2.0 KB");
    EXPECT_EQ(valueOf(rows, "Cmds"), "3 / 4");
    EXPECT_EQ(valueOf(rows, "Exit"), "-1");
    EXPECT_EQ(valueOf(rows, "Perf"), "out 0.0ms · flush — · view 16.7ms");
    EXPECT_EQ(valueOf(rows, "Output Q"), "1.0 MB pending · 0 B dropped");
    EXPECT_EQ(valueOf(rows, "Search"), "1 / 3");
    EXPECT_EQ(valueOf(rows, "Viewport"), "120x40");

    input.statusPillText = "● FAILED";
    // With no matches the leftover index 2 must be ignored; the row shows a dash and not "3 / 0".
    input.searchMatchCount = 0;
    input.selectedSearchMatchIndex = 2;
    const auto failed = diagnosticsRows(input);
    EXPECT_EQ(valueOf(failed, "State"), "failed");
    EXPECT_EQ(valueOf(failed, "Search"), "—");
}

}  // namespace
}  // namespace kestrix
