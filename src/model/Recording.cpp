#include "model/Recording.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"

namespace kestrix {

std::string_view displayTitle(RecordingType type) {
    switch (type) {
    case RecordingType::ssh: return "SSH";
    case RecordingType::multiexec: return "Multi-Exec";
    case RecordingType::macro: return "Macro";
    case RecordingType::rdp: return "RDP";
    }
    return {};
}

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

std::optional<std::filesystem::path> Recording::payloadFile(const std::filesystem::path& recordingsFolder) const {
    const auto folder = recordingsFolder.lexically_normal();
    if (!payloadPath.empty()) {
        std::filesystem::path stored(payloadPath);
        if (stored.is_relative()) stored = folder / stored;
        const auto relative = stored.lexically_normal().lexically_relative(folder);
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
        const double milliseconds = std::trunc(endedAt->timeIntervalSince(startedAt) * 1000.0);
        if (!(milliseconds > 0)) return 0;
        if (milliseconds >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(milliseconds);
    }
    return events.empty() ? 0 : events.back().offsetMilliseconds;
}

std::vector<RecordingCommandMoment> RecordingPayload::commandMoments() const {
    std::vector<RecordingCommandMoment> moments;
    for (const auto& event : events) {
        if (event.type != RecordingEventType::commandStarted || !event.command || event.command->empty()) continue;
        moments.push_back(RecordingCommandMoment{event.id, event.offsetMilliseconds, *event.command, std::nullopt, std::nullopt});
    }
    return moments;
}

std::string RecordingPayload::transcriptText() const {
    std::string transcript;
    for (const auto& event : events) {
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
    if (!std::isfinite(seconds)) return "0:00";
    const double rounded = std::round(seconds);
    // Beyond the 64-bit range the figure means nothing; show the largest one.
    const std::int64_t whole = rounded >= 9223372036854775808.0 ? std::numeric_limits<std::int64_t>::max()
                               : rounded < 0                    ? 0
                                                                : static_cast<std::int64_t>(rounded);
    char buffer[64];
    if (whole < 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(whole % 3600 / 60), static_cast<long long>(whole % 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole % 3600 / 60), static_cast<long long>(whole % 60));
    }
    return buffer;
}

nlohmann::json toJSON(const Recording& recording, DateCoding dates) {
    JSONObjectWriter writer(dates);
    writer.set("id", recording.id);
    writer.set("title", recording.title);
    writer.set("type", recording.type);
    writer.setIfPresent("hostID", recording.hostID);
    writer.setIfPresent("hostName", recording.hostName);
    writer.setIfPresent("user", recording.user);
    writer.set("startedAt", recording.startedAt);
    writer.setIfPresent("endedAt", recording.endedAt);
    writer.setIfPresent("duration", recording.duration);
    writer.set("sizeBytes", recording.sizeBytes);
    writer.set("commandCount", recording.commandCount);
    writer.set("status", recording.status);
    writer.set("payloadPath", recording.payloadPath);
    writer.set("searchText", recording.searchText);
    return writer.take();
}

template <>
Recording fromJSON<Recording>(const nlohmann::json& json, DateCoding dates) {
    JSONObjectReader reader(json, dates, "Recording");
    Recording recording;
    recording.id = reader.uuid("id");
    recording.title = reader.string("title");
    recording.type = reader.enumeration<RecordingType>("type");
    recording.hostID = reader.optionalUUID("hostID");
    recording.hostName = reader.optionalString("hostName");
    recording.user = reader.optionalString("user");
    recording.startedAt = reader.date("startedAt");
    recording.endedAt = reader.optionalDate("endedAt");
    recording.duration = reader.optionalNumber("duration");
    recording.sizeBytes = reader.integer("sizeBytes");
    recording.commandCount = reader.integer("commandCount");
    recording.status = reader.enumeration<RecordingStatus>("status");
    recording.payloadPath = reader.string("payloadPath");
    recording.searchText = reader.string("searchText");
    return recording;
}

nlohmann::json toJSON(const RecordingEvent& event, DateCoding dates) {
    JSONObjectWriter writer(dates);
    writer.set("id", event.id);
    writer.set("timestamp", event.timestamp);
    writer.set("offsetMilliseconds", event.offsetMilliseconds);
    writer.set("type", event.type);
    writer.setIfPresent("lineKind", event.lineKind);
    writer.setIfPresent("text", event.text);
    writer.setIfPresent("command", event.command);
    writer.setIfPresent("origin", event.origin);
    writer.setIfPresent("commandStatus", event.commandStatus);
    writer.setIfPresent("exitCode", event.exitCode);
    writer.setIfPresent("outputLineCount", event.outputLineCount);
    writer.setIfPresent("outputByteCount", event.outputByteCount);
    return writer.take();
}

template <>
RecordingEvent fromJSON<RecordingEvent>(const nlohmann::json& json, DateCoding dates) {
    JSONObjectReader reader(json, dates, "RecordingEvent");
    RecordingEvent event;
    event.id = reader.uuid("id");
    event.timestamp = reader.date("timestamp");
    event.offsetMilliseconds = reader.integer("offsetMilliseconds");
    event.type = reader.enumeration<RecordingEventType>("type");
    event.lineKind = reader.optionalEnumeration<RecordingEventLineKind>("lineKind");
    event.text = reader.optionalString("text");
    event.command = reader.optionalString("command");
    event.origin = reader.optionalString("origin");
    event.commandStatus = reader.optionalEnumeration<RecordingCommandStatus>("commandStatus");
    event.exitCode = reader.optionalInteger("exitCode");
    event.outputLineCount = reader.optionalInteger("outputLineCount");
    event.outputByteCount = reader.optionalInteger("outputByteCount");
    return event;
}

nlohmann::json toJSON(const RecordingPayload& payload, DateCoding dates) {
    JSONObjectWriter writer(dates);
    writer.set("recordingID", payload.recordingID);
    writer.set("title", payload.title);
    writer.set("type", payload.type);
    writer.setIfPresent("hostID", payload.hostID);
    writer.setIfPresent("hostName", payload.hostName);
    writer.setIfPresent("user", payload.user);
    writer.set("startedAt", payload.startedAt);
    writer.setIfPresent("endedAt", payload.endedAt);
    writer.set("events", arrayToJSON(payload.events, dates));
    return writer.take();
}

template <>
RecordingPayload fromJSON<RecordingPayload>(const nlohmann::json& json, DateCoding dates) {
    JSONObjectReader reader(json, dates, "RecordingPayload");
    RecordingPayload payload;
    payload.recordingID = reader.uuid("recordingID");
    payload.title = reader.string("title");
    payload.type = reader.enumeration<RecordingType>("type");
    payload.hostID = reader.optionalUUID("hostID");
    payload.hostName = reader.optionalString("hostName");
    payload.user = reader.optionalString("user");
    payload.startedAt = reader.date("startedAt");
    payload.endedAt = reader.optionalDate("endedAt");
    try {
        payload.events = arrayFromJSON<RecordingEvent>(reader.array("events"), dates);
    } catch (const JSONDecodingError& error) {
        reader.fail("events", error.what());
    }
    return payload;
}

namespace {

template <RawRepresentable E>
void combineOptionalRaw(Hasher& hasher, const std::optional<E>& value) {
    hasher.combine(value.has_value());
    if (value) hasher.combine(rawValue(*value));
}

}  // namespace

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

std::size_t hashValue(const RecordingEvent& event) {
    Hasher hasher;
    hasher.combine(event.id).combine(event.timestamp).combine(event.offsetMilliseconds).combine(rawValue(event.type));
    combineOptionalRaw(hasher, event.lineKind);
    hasher.combine(event.text).combine(event.command).combine(event.origin);
    combineOptionalRaw(hasher, event.commandStatus);
    hasher.combine(event.exitCode).combine(event.outputLineCount).combine(event.outputByteCount);
    return hasher.value();
}

std::size_t hashValue(const RecordingCommandMoment& moment) {
    Hasher hasher;
    hasher.combine(moment.id).combine(moment.offsetMilliseconds).combine(moment.command);
    combineOptionalRaw(hasher, moment.status);
    hasher.combine(moment.exitCode);
    return hasher.value();
}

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
