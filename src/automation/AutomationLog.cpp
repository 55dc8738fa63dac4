/*
 * Packs the values of one automation event into a log event and appends it to the application
 * state; without a host, the event's host fields keep their defaults.
 */
#include "automation/AutomationLog.hpp"

#include "model/Host.hpp"
#include "state/AppState.hpp"

namespace kestrix {

void logAutomationEvent(AppState& state, std::string source, LogRow::Category category, LogRow::Level level,
                        std::string message, const Host* host, std::optional<std::string> details) {
    AppLogEvent event;
    if (host) {
        event.hostID = host->id;
        event.hostName = host->name;
    }
    event.source = std::move(source);
    event.level = level;
    event.message = std::move(message);
    event.category = category;
    event.details = std::move(details);
    state.appendLog(event);
}

}  // namespace kestrix
