#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "model/LogRow.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// The in-memory activity log the logs screen shows: newest row first, bounded. Main thread only.
class ApplicationLog {
public:
    static constexpr std::size_t rowLimit = 2000;

    // The stored name of a host in the catalogue, nothing for an unknown identifier.
    using HostNameLookup = std::function<std::optional<std::string>(const UUID&)>;

    explicit ApplicationLog(HostNameLookup hostNameByID);

    const std::vector<LogRow>& logs() const { return logs_; }

    // Turns the event into a row at the front; the oldest rows beyond the limit are dropped. The message
    // and details pass the secret-masking rules first. Never fails.
    void appendLog(const AppLogEvent& event);

    // Drops the rows with these identifiers (the logs screen's clear); the others keep their order.
    void removeLogs(const std::set<UUID>& ids);

    // The event's trimmed host name when not empty, else the catalogue name of the host, else nothing.
    std::optional<std::string> logHostName(const std::optional<std::string>& hostName,
                                           const std::optional<UUID>& hostID) const;

    // Emitted once after each change of logs().
    boost::signals2::signal<void()> logsChanged;

private:
    HostNameLookup hostNameByID_;
    std::vector<LogRow> logs_;
};

}  // namespace kestrix
