#include "backup/LogExport.hpp"

#include <nlohmann/json.hpp>

#include "ai/SensitiveTextMasking.hpp"
#include "backup/BackupOperations.hpp"
#include "model/JSONCoding.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FilePicker.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

void logOutcome(AppState& state, LogRow::Level level, std::string message, std::string details) {
    AppLogEvent event;
    event.source = "App";
    event.level = level;
    event.category = LogRow::Category::app;
    event.message = std::move(message);
    event.details = std::move(details);
    state.appendLog(event);
}

}  // namespace

std::vector<LogRow> redactedLogRows(const std::vector<LogRow>& rows) {
    auto result = rows;
    for (auto& row : result) {
        if (row.hostName) row.hostName = redactSensitiveText(*row.hostName);
        row.source = redactSensitiveText(row.source);
        row.message = redactSensitiveText(row.message);
        if (row.details) row.details = redactSensitiveText(*row.details);
    }
    return result;
}

std::string logExportText(const std::vector<LogRow>& rows) {
    std::string text;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (index > 0) text += "\n\n";
        text += rows[index].exportLine();
        if (rows[index].details) {
            const auto details = text::trimmed(*rows[index].details);
            if (!details.empty()) text += "\n\n" + details;
        }
    }
    return text;
}

std::string logExportJSON(const std::vector<LogRow>& rows) {
    return arrayToJSON(rows, DateCoding::iso8601).dump(2);
}

std::string defaultLogExportFileName(const Date& date) { return "kestrix-logs-" + backupFileTimestamp(date) + ".json"; }

void exportLogs(AppState& state, const std::vector<LogRow>& rows) {
    if (rows.empty() || !state.filePicker()) return;
    FilePickerRequest request;
    request.startFolder = paths::homeDirectory().value_or(paths::temporaryDirectory()) / "Desktop";
    request.selectedName = defaultLogExportFileName(Date::now());
    const auto chosen = state.filePicker()->chooseSaveFile(request);
    if (!chosen || chosen->empty()) return;
    writeLogExport(state, rows, *chosen);
}

std::optional<std::filesystem::path> writeLogExport(AppState& state, const std::vector<LogRow>& rows,
                                                    std::filesystem::path target) {
    if (!target.has_extension()) target += ".json";
    const auto masked = redactedLogRows(rows);
    try {
        const bool asText = text::lowercased(target.extension().string()) == ".txt";
        // Created readable by the user only; a file that cannot be made so is not written.
        writeFileAtomically(target, asText ? logExportText(masked) : logExportJSON(masked), 0600);
    } catch (const std::exception& error) {
        logOutcome(state, LogRow::Level::err, "Log export failed", error.what());
        return std::nullopt;
    }
    logOutcome(state, LogRow::Level::ok, "Exported " + std::to_string(rows.size()) + " logs", target.string());
    return target;
}

}  // namespace kestrix
