#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/JSONCoding.hpp"
#include "platform/Date.hpp"
#include "platform/DateFormatter.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

enum class RecordingType { ssh, multiexec, macro, rdp };
enum class RecordingStatus { running, success, failed, cancelled };
enum class RecordingEventType { sessionStarted, sessionOpened, sessionEnded, line, output, commandStarted, commandFinished };
enum class RecordingEventLineKind { prompt, output, input, success, error, warning, dim, ai };
enum class RecordingCommandStatus { running, succeeded, failed, interrupted, unknown };

// "SSH", "Multi-Exec", "Macro", "RDP".
std::string_view displayTitle(RecordingType type);
// "Running", "Success", "Failed", "Stopped".
std::string_view displayTitle(RecordingStatus status);

// The index entry of one recording.
struct Recording {
    UUID id;
    std::string title;
    RecordingType type = RecordingType::ssh;
    std::optional<UUID> hostID;
    std::optional<std::string> hostName;
    std::optional<std::string> user;
    Date startedAt;
    std::optional<Date> endedAt;
    std::optional<double> duration;
    std::int64_t sizeBytes = 0;
    std::int64_t commandCount = 0;
    RecordingStatus status = RecordingStatus::running;
    // As stored in the index; never used to open a file (see payloadFile).
    std::string payloadPath;
    std::string searchText;

    // user@hostName with "unknown" and "Unknown host" standing in for absent parts.
    std::string hostLabel() const;

    // "<ID>.json": the name of a recording's payload file inside the recordings folder.
    static std::string payloadFileName(const UUID& id);
    // The payload file of this recording in `recordingsFolder`, always <folder>/<ID>.json. Nothing when
    // the stored payloadPath names a place outside that folder: such an entry must not be trusted.
    std::optional<std::filesystem::path> payloadFile(const std::filesystem::path& recordingsFolder) const;

    // en_US_POSIX, "dd MMM yyyy HH:mm" and "dd MMM yyyy", the machine's time zone; made once.
    static const DateFormatter& dateFormatter();
    static const DateFormatter& dayFormatter();

    friend bool operator==(const Recording&, const Recording&) = default;
};

// One entry of a recording's timeline.
struct RecordingEvent {
    UUID id;
    Date timestamp;
    std::int64_t offsetMilliseconds = 0;
    RecordingEventType type = RecordingEventType::line;
    std::optional<RecordingEventLineKind> lineKind;
    std::optional<std::string> text;
    std::optional<std::string> command;
    std::optional<std::string> origin;
    std::optional<RecordingCommandStatus> commandStatus;
    std::optional<std::int64_t> exitCode;
    std::optional<std::int64_t> outputLineCount;
    std::optional<std::int64_t> outputByteCount;

    friend bool operator==(const RecordingEvent&, const RecordingEvent&) = default;
};

// A command start found in a payload; derived, never stored.
struct RecordingCommandMoment {
    UUID id;
    std::int64_t offsetMilliseconds = 0;
    std::string command;
    std::optional<RecordingCommandStatus> status;
    std::optional<std::int64_t> exitCode;

    friend bool operator==(const RecordingCommandMoment&, const RecordingCommandMoment&) = default;
};

// The stored body of one recording.
struct RecordingPayload {
    UUID recordingID;
    std::string title;
    RecordingType type = RecordingType::ssh;
    std::optional<UUID> hostID;
    std::optional<std::string> hostName;
    std::optional<std::string> user;
    Date startedAt;
    std::optional<Date> endedAt;
    std::vector<RecordingEvent> events;

    // From the end time when there is one (never below 0), else the last event's offset.
    std::int64_t durationMilliseconds() const;
    // One moment per commandStarted event with a non-empty command, in timeline order.
    std::vector<RecordingCommandMoment> commandMoments() const;
    // Line texts each followed by a line feed, output chunks as they are; other events add nothing.
    std::string transcriptText() const;

    friend bool operator==(const RecordingPayload&, const RecordingPayload&) = default;
};

// "m:ss" below an hour, else "h:mm:ss"; rounds to the nearest second (halves away from zero), negatives show 0:00.
std::string formatClockDuration(double seconds);

nlohmann::json toJSON(const Recording& recording, DateCoding dates);
template <>
Recording fromJSON<Recording>(const nlohmann::json& json, DateCoding dates);
nlohmann::json toJSON(const RecordingEvent& event, DateCoding dates);
template <>
RecordingEvent fromJSON<RecordingEvent>(const nlohmann::json& json, DateCoding dates);
nlohmann::json toJSON(const RecordingPayload& payload, DateCoding dates);
template <>
RecordingPayload fromJSON<RecordingPayload>(const nlohmann::json& json, DateCoding dates);

std::size_t hashValue(const Recording& recording);
std::size_t hashValue(const RecordingEvent& event);
std::size_t hashValue(const RecordingCommandMoment& moment);
std::size_t hashValue(const RecordingPayload& payload);

template <>
struct RawValues<RecordingType> {
    static constexpr std::array table{
        std::pair{RecordingType::ssh, std::string_view("ssh")},
        std::pair{RecordingType::multiexec, std::string_view("multiexec")},
        std::pair{RecordingType::macro, std::string_view("macro")},
        std::pair{RecordingType::rdp, std::string_view("rdp")},
    };
};

template <>
struct RawValues<RecordingStatus> {
    static constexpr std::array table{
        std::pair{RecordingStatus::running, std::string_view("running")},
        std::pair{RecordingStatus::success, std::string_view("success")},
        std::pair{RecordingStatus::failed, std::string_view("failed")},
        std::pair{RecordingStatus::cancelled, std::string_view("cancelled")},
    };
};

template <>
struct RawValues<RecordingEventType> {
    static constexpr std::array table{
        std::pair{RecordingEventType::sessionStarted, std::string_view("sessionStarted")},
        std::pair{RecordingEventType::sessionOpened, std::string_view("sessionOpened")},
        std::pair{RecordingEventType::sessionEnded, std::string_view("sessionEnded")},
        std::pair{RecordingEventType::line, std::string_view("line")},
        std::pair{RecordingEventType::output, std::string_view("output")},
        std::pair{RecordingEventType::commandStarted, std::string_view("commandStarted")},
        std::pair{RecordingEventType::commandFinished, std::string_view("commandFinished")},
    };
};

template <>
struct RawValues<RecordingEventLineKind> {
    static constexpr std::array table{
        std::pair{RecordingEventLineKind::prompt, std::string_view("prompt")},
        std::pair{RecordingEventLineKind::output, std::string_view("output")},
        std::pair{RecordingEventLineKind::input, std::string_view("input")},
        std::pair{RecordingEventLineKind::success, std::string_view("success")},
        std::pair{RecordingEventLineKind::error, std::string_view("error")},
        std::pair{RecordingEventLineKind::warning, std::string_view("warning")},
        std::pair{RecordingEventLineKind::dim, std::string_view("dim")},
        std::pair{RecordingEventLineKind::ai, std::string_view("ai")},
    };
};

template <>
struct RawValues<RecordingCommandStatus> {
    static constexpr std::array table{
        std::pair{RecordingCommandStatus::running, std::string_view("running")},
        std::pair{RecordingCommandStatus::succeeded, std::string_view("succeeded")},
        std::pair{RecordingCommandStatus::failed, std::string_view("failed")},
        std::pair{RecordingCommandStatus::interrupted, std::string_view("interrupted")},
        std::pair{RecordingCommandStatus::unknown, std::string_view("unknown")},
    };
};

}  // namespace kestrix
