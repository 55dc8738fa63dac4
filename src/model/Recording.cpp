/*
 * Turns recordings into display text, JSON and hash values, and works out where a recording's
 * payload file lies. A Recording is the index entry, while a RecordingPayload holds the events,
 * from which duration, command list and transcript are computed afresh on each call. For JSON,
 * each stored type has one table of keys and members that both its toJSON and fromJSON use, so
 * writing and reading share the same names. These tables and the two date formatters are
 * function-local statics, built on first use and shared from then on.
 */
#include "model/Recording.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"

namespace kestrix {

// The views point at string literals, so callers may keep them. The switch has no default, which
// lets a compiler warn about a new enumerator without a title; the empty view is reached only by a
// value outside the enumerators.
std::string_view displayTitle(RecordingType type) {
    switch (type) {
    case RecordingType::ssh: return "SSH";
    case RecordingType::multiexec: return "Multi-Exec";
    case RecordingType::macro: return "Macro";
    case RecordingType::rdp: return "RDP";
    }
    return {};
}

// These titles are for display and differ from the stored raw values: cancelled is stored as
// "cancelled" but shown as "Stopped".
std::string_view displayTitle(RecordingStatus status) {
    switch (status) {
    case RecordingStatus::running: return "Running";
    case RecordingStatus::success: return "Success";
    case RecordingStatus::failed: return "Failed";
    case RecordingStatus::cancelled: return "Stopped";
    }
    return {};
}

std::string Recording::hostLabel() const { return user.value_or("unknown") + "@" + hostName.value_or("Unknown host"); }

std::string Recording::payloadFileName(const UUID& id) { return id.uuidString() + ".json"; }

// The stored path serves only as a check, and the result is built from the id alone. The
// comparison is purely lexical: it doesn't touch the disk, so the file need not exist and symbolic
// links are not resolved.
std::optional<std::filesystem::path> Recording::payloadFile(const std::filesystem::path& recordingsFolder) const {
    const auto folder = recordingsFolder.lexically_normal();
    if (!payloadPath.empty()) {
        std::filesystem::path stored(payloadPath);
        // A relative path is taken from the recordings folder, not from the process's working
        // directory.
        if (stored.is_relative()) stored = folder / stored;
        // Normalizing first folds any ".." away, so with folder /data/rec a stored
        // "x/../../a.json" becomes /data/a.json and its relative form starts with "..".
        const auto relative = stored.lexically_normal().lexically_relative(folder);
        // An empty result means no relative path exists, for instance between an absolute and a
        // relative path; "." means the stored path is the folder itself. Both are refused like
        // "..". The emptiness test must come first, because begin() of an empty path can't be
        // dereferenced.
        if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
    }
    return folder / payloadFileName(id);
}

const DateFormatter& Recording::dateFormatter() {
    static const DateFormatter formatter("dd MMM yyyy HH:mm", DateFormatter::Zone::current);
    return formatter;
}

const DateFormatter& Recording::dayFormatter() {
    static const DateFormatter formatter("dd MMM yyyy", DateFormatter::Zone::current);
    return formatter;
}

std::int64_t RecordingPayload::durationMilliseconds() const {
    if (endedAt) {
        // Fractions of a millisecond are cut off, not rounded: an interval of 2.5 seconds gives
        // 2500.
        const double milliseconds = std::trunc(endedAt->timeIntervalSince(startedAt) * 1000.0);
        // Written as a negated comparison so that NaN, which fails every ordering test, also ends
        // up as 0.
        if (!(milliseconds > 0)) return 0;
        // The bound is 2 to the power 63, the first double above the 64-bit range. Converting such
        // a value to an integer would be undefined behaviour, so it is capped before the cast.
        if (milliseconds >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(milliseconds);
    }
    // Without an end time the last event stands for the whole timeline, which relies on events
    // being kept in time order.
    return events.empty() ? 0 : events.back().offsetMilliseconds;
}

std::vector<RecordingCommandMoment> RecordingPayload::commandMoments() const {
    std::vector<RecordingCommandMoment> moments;
    for (const auto& event : events) {
        // The presence test must precede the empty() call, which dereferences the optional.
        if (event.type != RecordingEventType::commandStarted || !event.command || event.command->empty()) continue;
        // The moment takes over its event's id, so it can be matched back to that event in the
        // payload.
        moments.push_back(RecordingCommandMoment{event.id, event.offsetMilliseconds, *event.command, std::nullopt, std::nullopt});
    }
    return moments;
}

std::string RecordingPayload::transcriptText() const {
    std::string transcript;
    for (const auto& event : events) {
        // A line event without text still adds its line feed and shows as a blank line. Output
        // chunks carry their own breaks: line "ls" followed by output "a\nb\n" gives "ls\na\nb\n".
        if (event.type == RecordingEventType::line) {
            if (event.text) transcript += *event.text;
            transcript += '\n';
        } else if (event.type == RecordingEventType::output && event.text) {
            transcript += *event.text;
        }
    }
    return transcript;
}

std::string formatClockDuration(double seconds) {
    // NaN and the infinities are caught before any conversion to an integer, which would be
    // undefined for them.
    if (!std::isfinite(seconds)) return "0:00";
    // Rounding happens before the split into units, so a carry reaches the minutes and hours: 59.6
    // gives "1:00", not "0:60", and 3599.5 gives "1:00:00".
    const double rounded = std::round(seconds);
    // Beyond the 64-bit range the figure means nothing; show the largest one.
    const std::int64_t whole = rounded >= 9223372036854775808.0 ? std::numeric_limits<std::int64_t>::max()
                               : rounded < 0                    ? 0
                                                                : static_cast<std::int64_t>(rounded);
    // Even the capped maximum needs only 16 digits for its hours, so the text fits with room to
    // spare.
    char buffer[64];
    if (whole < 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(whole % 3600 / 60), static_cast<long long>(whole % 60));
    } else {
        // For 3725 seconds: 3725 / 3600 is 1 hour, the remaining 125 / 60 is 2 minutes and 5
        // seconds are left, giving "1:02:05".
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole % 3600 / 60), static_cast<long long>(whole % 60));
    }
    return buffer;
}

namespace {

// Pairs each JSON key with its member. The keys are the stored format, so renaming one cuts the
// link to data already written under the old name, while a member can be renamed freely.
const auto& recordingFields() {
    static const auto fields = std::tuple{
        jsonField("id", &Recording::id),
        jsonField("title", &Recording::title),
        jsonField("type", &Recording::type),
        jsonField("hostID", &Recording::hostID),
        jsonField("hostName", &Recording::hostName),
        jsonField("user", &Recording::user),
        jsonField("startedAt", &Recording::startedAt),
        jsonField("endedAt", &Recording::endedAt),
        jsonField("duration", &Recording::duration),
        jsonField("sizeBytes", &Recording::sizeBytes),
        jsonField("commandCount", &Recording::commandCount),
        jsonField("status", &Recording::status),
        jsonField("payloadPath", &Recording::payloadPath),
        jsonField("searchText", &Recording::searchText),
    };
    return fields;
}

// The optional members belong to particular kinds of event; which of them carry a value is not
// checked against the type here.
const auto& recordingEventFields() {
    static const auto fields = std::tuple{
        jsonField("id", &RecordingEvent::id),
        jsonField("timestamp", &RecordingEvent::timestamp),
        jsonField("offsetMilliseconds", &RecordingEvent::offsetMilliseconds),
        jsonField("type", &RecordingEvent::type),
        jsonField("lineKind", &RecordingEvent::lineKind),
        jsonField("text", &RecordingEvent::text),
        jsonField("command", &RecordingEvent::command),
        jsonField("origin", &RecordingEvent::origin),
        jsonField("commandStatus", &RecordingEvent::commandStatus),
        jsonField("exitCode", &RecordingEvent::exitCode),
        jsonField("outputLineCount", &RecordingEvent::outputLineCount),
        jsonField("outputByteCount", &RecordingEvent::outputByteCount),
    };
    return fields;
}

// The recording's id is keyed "recordingID" here but "id" in the index entry, so the two forms are
// not interchangeable.
const auto& recordingPayloadFields() {
    static const auto fields = std::tuple{
        jsonField("recordingID", &RecordingPayload::recordingID),
        jsonField("title", &RecordingPayload::title),
        jsonField("type", &RecordingPayload::type),
        jsonField("hostID", &RecordingPayload::hostID),
        jsonField("hostName", &RecordingPayload::hostName),
        jsonField("user", &RecordingPayload::user),
        jsonField("startedAt", &RecordingPayload::startedAt),
        jsonField("endedAt", &RecordingPayload::endedAt),
        jsonField("events", &RecordingPayload::events),
    };
    return fields;
}

}  // namespace

nlohmann::json toJSON(const Recording& recording, DateCoding dates) { return writeJSONFields(recording, dates, recordingFields()); }

template <>
Recording fromJSON<Recording>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<Recording>(json, dates, "Recording", recordingFields());
}

nlohmann::json toJSON(const RecordingEvent& event, DateCoding dates) { return writeJSONFields(event, dates, recordingEventFields()); }

template <>
RecordingEvent fromJSON<RecordingEvent>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<RecordingEvent>(json, dates, "RecordingEvent", recordingEventFields());
}

nlohmann::json toJSON(const RecordingPayload& payload, DateCoding dates) { return writeJSONFields(payload, dates, recordingPayloadFields()); }

template <>
RecordingPayload fromJSON<RecordingPayload>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<RecordingPayload>(json, dates, "RecordingPayload", recordingPayloadFields());
}

namespace {

// Mixes in whether a value exists before the value itself, so an absent value still leaves its
// mark and differs from a present one.
template <RawRepresentable E>
void combineOptionalRaw(Hasher& hasher, const std::optional<E>& value) {
    hasher.combine(value.has_value());
    if (value) hasher.combine(rawValue(*value));
}

}  // namespace

// Covers the same members as the defaulted ==. Equal recordings must hash alike, so a member that
// == ignores may not be added here.
std::size_t hashValue(const Recording& recording) {
    return Hasher()
        .combine(recording.id)
        .combine(recording.title)
        .combine(rawValue(recording.type))
        .combine(recording.hostID)
        .combine(recording.hostName)
        .combine(recording.user)
        .combine(recording.startedAt)
        .combine(recording.endedAt)
        .combine(recording.duration)
        .combine(recording.sizeBytes)
        .combine(recording.commandCount)
        .combine(rawValue(recording.status))
        .combine(recording.payloadPath)
        .combine(recording.searchText)
        .value();
}

// The chain is broken up because the two optional enums go through combineOptionalRaw, which takes
// the hasher by reference.
std::size_t hashValue(const RecordingEvent& event) {
    Hasher hasher;
    hasher.combine(event.id).combine(event.timestamp).combine(event.offsetMilliseconds).combine(rawValue(event.type));
    combineOptionalRaw(hasher, event.lineKind);
    hasher.combine(event.text).combine(event.command).combine(event.origin);
    combineOptionalRaw(hasher, event.commandStatus);
    hasher.combine(event.exitCode).combine(event.outputLineCount).combine(event.outputByteCount);
    return hasher.value();
}

// Moments are never written to JSON, but they can be hashed and compared like the stored types.
std::size_t hashValue(const RecordingCommandMoment& moment) {
    Hasher hasher;
    hasher.combine(moment.id).combine(moment.offsetMilliseconds).combine(moment.command);
    combineOptionalRaw(hasher, moment.status);
    hasher.combine(moment.exitCode);
    return hasher.value();
}

// Takes in the events as well as the header members, so two payloads that differ only in their
// timeline are told apart.
std::size_t hashValue(const RecordingPayload& payload) {
    return Hasher()
        .combine(payload.recordingID)
        .combine(payload.title)
        .combine(rawValue(payload.type))
        .combine(payload.hostID)
        .combine(payload.hostName)
        .combine(payload.user)
        .combine(payload.startedAt)
        .combine(payload.endedAt)
        .combine(payload.events)
        .value();
}

}  // namespace kestrix
