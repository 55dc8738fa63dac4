/*
 * Gives a log row its text and stored forms: labels for level and category, lines for export, a
 * lowercase text for searching, JSON and a hash. JSON in both directions runs from one field
 * table, handed to the generic readJSONFields and writeJSONFields. The export, search and label
 * methods build a new string per call and leave the row unchanged.
 */
#include "model/LogRow.hpp"

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"
#include "platform/Text.hpp"

namespace kestrix {

// The switch has no default, so compilers that check enum switches can point out a level without a
// label. The return after it serves values outside the enumerators with an empty view; the other
// views point at literals and stay valid.
std::string_view displayText(LogRow::Level level) {
    switch (level) {
    case LogRow::Level::ok: return "OK";
    case LogRow::Level::warn: return "WARN";
    case LogRow::Level::err: return "ERR";
    case LogRow::Level::info: return "INFO";
    case LogRow::Level::debug: return "DEBUG";
    }
    return {};
}

std::string_view symbolName(LogRow::Level level) {
    switch (level) {
    case LogRow::Level::ok: return "checkmark.circle.fill";
    case LogRow::Level::warn: return "exclamationmark.triangle.fill";
    case LogRow::Level::err: return "xmark.octagon.fill";
    case LogRow::Level::info: return "info.circle.fill";
    case LogRow::Level::debug: return "ladybug.fill";
    }
    return {};
}

std::string_view displayTitle(LogRow::Category category) {
    switch (category) {
    case LogRow::Category::app: return "App";
    case LogRow::Category::ssh: return "SSH";
    case LogRow::Category::rdp: return "RDP";
    case LogRow::Category::sftp: return "SFTP";
    case LogRow::Category::monitoring: return "Monitoring";
    case LogRow::Category::multiexec: return "Multi-Exec";
    case LogRow::Category::macros: return "Macros";
    case LogRow::Category::snippets: return "Snippets";
    case LogRow::Category::security: return "Security";
    }
    return {};
}

// Built once, on the first call, and shared from then on; the language makes that first
// construction thread-safe.
const DateFormatter& LogRow::exportTimestampFormatter() {
    static const DateFormatter formatter("yyyy-MM-dd HH:mm:ss", DateFormatter::Zone::current);
    return formatter;
}

const DateFormatter& LogRow::timeFormatter() {
    static const DateFormatter formatter("HH:mm:ss", DateFormatter::Zone::current);
    return formatter;
}

std::string LogRow::exportLine() const {
    std::string line;
    // 48 leaves room for the timestamp, level and brackets, which take at most 33 characters; a
    // long host name just makes the string grow.
    line.reserve(message.size() + source.size() + 48);
    line += '[';
    line += exportTimestampFormatter().string(timestamp);
    line += "] [";
    line += displayText(level);
    line += "] [";
    line += source;
    line += ']';
    // The host bracket is left out when there is no host, so a line has three or four bracketed
    // parts before the message.
    if (hostName) {
        line += " [";
        line += *hostName;
        line += ']';
    }
    line += ' ';
    line += message;
    return line;
}

std::string LogRow::exportText() const {
    auto line = exportLine();
    if (!details) return line;
    const auto trimmed = text::trimmingWhitespaceAndNewlines(*details);
    // Details of nothing but whitespace count as absent, so the export does not end in blank
    // lines.
    if (trimmed.empty()) return line;
    line += "\n\n";
    line += trimmed;
    return line;
}

// Search terms must be lowercased before they are compared with this text. The spaces between
// parts stop a term from matching across two fields: message "foo" and source "bar" do not contain
// "foobar". Category goes in by its raw value, not its display title.
std::string LogRow::searchableText() const {
    std::string joined;
    joined.reserve(message.size() + (details ? details->size() : 0) + source.size() + 64);
    joined += message;
    joined += ' ';
    joined += details.value_or("");
    joined += ' ';
    joined += source;
    joined += ' ';
    joined += rawValue(category);
    joined += ' ';
    joined += hostName.value_or("");
    joined += ' ';
    if (sessionID) joined += sessionID->uuidString();
    return text::lowercased(joined);
}

std::string LogRow::sourceLabel() const {
    if (hostName) {
        const auto trimmed = text::trimmingWhitespaceAndNewlines(*hostName);
        // Source "ssh" with host " db1 " gives "ssh · db1"; a blank host gives "ssh" without a
        // dangling separator.
        if (!trimmed.empty()) return source + " \u00B7 " + std::string(trimmed);
    }
    return source;
}

namespace {

// The keys are the stored format, so renaming one makes rows already written unreadable or drops
// their optional value. No field has a fallback: a missing key fails the row unless its member is
// optional. List order decides which fault is reported first.
const auto& logRowFields() {
    static const auto fields = std::tuple{
        jsonField("id", &LogRow::id),
        jsonField("timestamp", &LogRow::timestamp),
        jsonField("hostID", &LogRow::hostID),
        jsonField("hostName", &LogRow::hostName),
        jsonField("source", &LogRow::source),
        jsonField("level", &LogRow::level),
        jsonField("message", &LogRow::message),
        jsonField("category", &LogRow::category),
        jsonField("details", &LogRow::details),
        jsonField("sessionID", &LogRow::sessionID),
    };
    return fields;
}

}  // namespace

// `dates` decides whether the timestamp is written as a number or as text; reading the row back
// needs the same choice.
nlohmann::json toJSON(const LogRow& row, DateCoding dates) { return writeJSONFields(row, dates, logRowFields()); }

// This specialisation lets arrayFromJSON and readableRecords decode rows. The name passed on opens
// each field error, as in `LogRow "source": missing`.
template <>
LogRow fromJSON<LogRow>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<LogRow>(json, dates, "LogRow", logRowFields());
}

// Covers the same ten members as the field table. Rows that compare equal must hash equal, so a
// member that equality ignores must not be combined here.
std::size_t hashValue(const LogRow& row) {
    return Hasher()
        .combine(row.id)
        .combine(row.timestamp)
        .combine(row.hostID)
        .combine(row.hostName)
        .combine(row.source)
        .combine(rawValue(row.level))
        .combine(row.message)
        .combine(rawValue(row.category))
        .combine(row.details)
        .combine(row.sessionID)
        .value();
}

}  // namespace kestrix
