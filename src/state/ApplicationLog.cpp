/*
 * Turns events into masked log rows, newest first, and tells listeners after each change. The host
 * name is settled when the row is made, so later renames in the catalogue do not alter existing
 * rows.
 */
#include "state/ApplicationLog.hpp"

#include <utility>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Date.hpp"
#include "platform/Text.hpp"

namespace kestrix {

ApplicationLog::ApplicationLog(HostNameLookup hostNameByID) : hostNameByID_(std::move(hostNameByID)) {}

std::optional<std::string> ApplicationLog::logHostName(const std::optional<std::string>& hostName,
                                                       const std::optional<UUID>& hostID) const {
    if (hostName) {
        const auto trimmed = text::trimmingWhitespaceAndNewlines(*hostName);
        // A blank name counts as missing and falls through to the catalogue lookup.
        if (!trimmed.empty()) return std::string(trimmed);
    }
    if (hostID && hostNameByID_) return hostNameByID_(*hostID);
    return std::nullopt;
}

void ApplicationLog::appendLog(const AppLogEvent& event) {
    LogRow row;
    row.id = UUID::random();
    row.timestamp = Date::now();
    row.hostID = event.hostID;
    row.hostName = logHostName(event.hostName, event.hostID);
    row.source = event.source;
    row.level = event.level;
    // Reporters mask what they know to be secret; this catches a secret that slipped into a text anyway.
    row.message = applySecretMaskingRules(event.message);
    row.category = event.category;
    if (event.details) {
        const auto trimmed = text::trimmingWhitespaceAndNewlines(*event.details);
        // Blank details leave the field unset. The message, unlike the details, is not trimmed.
        if (!trimmed.empty()) row.details = applySecretMaskingRules(trimmed);
    }
    row.sessionID = event.sessionID;

    logs_.insert(logs_.begin(), std::move(row));
    // At 2001 rows this drops the last one, the oldest. It runs before the signal so that
    // listeners see the bounded list.
    if (logs_.size() > rowLimit) logs_.erase(logs_.begin() + rowLimit, logs_.end());
    logsChanged();
}

void ApplicationLog::removeLogs(const std::set<UUID>& ids) {
    // No signal is sent when none of the identifiers matched.
    if (std::erase_if(logs_, [&](const LogRow& row) { return ids.contains(row.id); }) > 0) logsChanged();
}

}  // namespace kestrix
