#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/LogRow.hpp"
#include "platform/Date.hpp"

namespace kestrix {

class AppState;

// Same rows and order, with host name, source, message and details masked.
std::vector<LogRow> redactedLogRows(const std::vector<LogRow>& rows);
// The rows' export lines, each followed by its trimmed details when there are any; entries apart by a
// blank line, no line feed at the end.
std::string logExportText(const std::vector<LogRow>& rows);
// One indented array of the rows, keys sorted, dates as ISO-8601 texts.
std::string logExportJSON(const std::vector<LogRow>& rows);
// "kestrix-logs-<yyyyMMdd-HHmmss>.json".
std::string defaultLogExportFileName(const Date& date);

// The save panel, then writeLogExport; nothing for no rows or a cancelled panel.
void exportLogs(AppState& state, const std::vector<LogRow>& rows);
// Writes the masked rows readable by the user only: text for a ".txt" name (any case), else JSON (".json"
// added to a name without extension). The outcome is logged; returns the path written, none on failure.
std::optional<std::filesystem::path> writeLogExport(AppState& state, const std::vector<LogRow>& rows,
                                                    std::filesystem::path target);

}  // namespace kestrix
