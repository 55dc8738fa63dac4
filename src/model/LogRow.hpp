#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "model/JSONCoding.hpp"
#include "platform/Date.hpp"
#include "platform/DateFormatter.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// One stored row of the application's activity log.
struct LogRow {
    enum class Level { ok, warn, err, info, debug };
    enum class Category { app, ssh, rdp, sftp, monitoring, multiexec, macros, snippets, security };

    UUID id;
    Date timestamp;
    std::optional<UUID> hostID;
    std::optional<std::string> hostName;
    std::string source;
    Level level = Level::info;
    std::string message;
    Category category = Category::app;
    std::optional<std::string> details;
    std::optional<UUID> sessionID;

    // [yyyy-MM-dd HH:mm:ss] [LEVEL] [source] [host] message; the host part only when a host name is present.
    std::string exportLine() const;
    // The export line, then two line feeds and the trimmed details when they are not blank.
    std::string exportText() const;
    // message, details, source, category, host name and session joined by blanks, lower-cased.
    std::string searchableText() const;
    // source, or source · host name when the trimmed host name is not empty.
    std::string sourceLabel() const;

    // en_US_POSIX, "yyyy-MM-dd HH:mm:ss", the machine's time zone; made once.
    static const DateFormatter& exportTimestampFormatter();
    // en_US_POSIX, "HH:mm:ss", the machine's time zone; made once.
    static const DateFormatter& timeFormatter();

    friend bool operator==(const LogRow&, const LogRow&) = default;
};

// An event a reporter hands to the application state, which turns it into a LogRow.
struct AppLogEvent {
    std::optional<UUID> hostID;
    std::optional<std::string> hostName;
    std::string source;
    LogRow::Level level = LogRow::Level::info;
    std::string message;
    LogRow::Category category = LogRow::Category::app;
    std::optional<std::string> details;
    std::optional<UUID> sessionID;
};

// "OK", "WARN", "ERR", "INFO", "DEBUG".
std::string_view displayText(LogRow::Level level);
// Symbol name the logs screen shows beside the level.
std::string_view symbolName(LogRow::Level level);
// "App", "SSH", "RDP", "SFTP", "Monitoring", "Multi-Exec", "Macros", "Snippets", "Security".
std::string_view displayTitle(LogRow::Category category);

nlohmann::json toJSON(const LogRow& row, DateCoding dates);
template <>
LogRow fromJSON<LogRow>(const nlohmann::json& json, DateCoding dates);

std::size_t hashValue(const LogRow& row);

template <>
struct RawValues<LogRow::Level> {
    static constexpr std::array table{
        std::pair{LogRow::Level::ok, std::string_view("ok")},
        std::pair{LogRow::Level::warn, std::string_view("warn")},
        std::pair{LogRow::Level::err, std::string_view("err")},
        std::pair{LogRow::Level::info, std::string_view("info")},
        std::pair{LogRow::Level::debug, std::string_view("debug")},
    };
};

template <>
struct RawValues<LogRow::Category> {
    static constexpr std::array table{
        std::pair{LogRow::Category::app, std::string_view("app")},
        std::pair{LogRow::Category::ssh, std::string_view("ssh")},
        std::pair{LogRow::Category::rdp, std::string_view("rdp")},
        std::pair{LogRow::Category::sftp, std::string_view("sftp")},
        std::pair{LogRow::Category::monitoring, std::string_view("monitoring")},
        std::pair{LogRow::Category::multiexec, std::string_view("multiexec")},
        std::pair{LogRow::Category::macros, std::string_view("macros")},
        std::pair{LogRow::Category::snippets, std::string_view("snippets")},
        std::pair{LogRow::Category::security, std::string_view("security")},
    };
};

}  // namespace kestrix
