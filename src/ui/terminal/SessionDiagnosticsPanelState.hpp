#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {

// One label and value row of the diagnostics card.
struct DiagnosticsRow {
    std::string label;  // as stored; shown in upper case
    std::string value;
    bool monospaced = false;
    bool multiline = false;  // no line limit; the others show at most two lines
    friend bool operator==(const DiagnosticsRow&, const DiagnosticsRow&) = default;
};

// What the card reads of a session, gathered so the rows can be built from plain values.
struct DiagnosticsInput {
    TerminalSessionViewModel::DebugSnapshot snapshot;
    std::string statusPillText;  // "● LIVE", "● SYNC", "● STREAM", "● OFF" or "● FAILED"
    std::size_t searchMatchCount = 0;
    std::int64_t selectedSearchMatchIndex = 0;
    std::string logFilePath;
};

DiagnosticsInput diagnosticsInput(const TerminalSessionViewModel& session);

// Decimal units with a point: "999 B", "1.0 KB", "1000.0 KB", "1.0 MB".
std::string diagnosticsByteSize(std::int64_t bytes);
// "12.3ms", or "—" when not measured.
std::string diagnosticsMilliseconds(const std::optional<double>& milliseconds);

// The 24 rows, top to bottom. "Last Cmd" shows the snapshot's masked one-line preview as it is: masking it again
// would garble its redaction marks.
std::vector<DiagnosticsRow> diagnosticsRows(const DiagnosticsInput& input);

}  // namespace kestrix
