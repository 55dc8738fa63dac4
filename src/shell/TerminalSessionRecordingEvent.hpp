#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/Date.hpp"
#include "shell/TerminalBuffer.hpp"

namespace kestrix {

// What a terminal session hands to the recorder, one value per happening. The enumerations mirror the
// recording records case for case; the recorder maps them one to one (and sessionClosed to sessionEnded).
struct TerminalSessionRecordingEvent {
    using RecordingEventLineKind = TerminalBuffer::Line::Kind;
    enum class RecordingCommandStatus { running, succeeded, failed, interrupted, unknown };
    enum class RecordingStatus { running, success, failed, cancelled };

    struct Line {
        std::string text;
        RecordingEventLineKind kind = RecordingEventLineKind::output;
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct Output {
        std::string text;            // sanitized; empty when the chunk held only control sequences
        std::string terminalText{};  // as the terminal emulator received it; the session always sets it
        friend bool operator==(const Output&, const Output&) = default;
    };
    struct CommandStarted {
        std::optional<std::string> command;
        std::string origin;  // "typed", "scripted", "history" or "assistant"
        friend bool operator==(const CommandStarted&, const CommandStarted&) = default;
    };
    struct CommandFinished {
        std::optional<std::string> command;
        std::string origin;
        RecordingCommandStatus status = RecordingCommandStatus::unknown;
        std::optional<std::int64_t> exitCode;
        std::int64_t outputLineCount = 0;
        std::int64_t outputByteCount = 0;
        friend bool operator==(const CommandFinished&, const CommandFinished&) = default;
    };
    struct SessionClosed {
        std::optional<std::string> reason;
        std::optional<RecordingStatus> finalStatus;
        friend bool operator==(const SessionClosed&, const SessionClosed&) = default;
    };
    struct SessionOpened {
        friend bool operator==(const SessionOpened&, const SessionOpened&) = default;
    };

    using Kind = std::variant<Line, Output, CommandStarted, CommandFinished, SessionClosed, SessionOpened>;

    Date timestamp;
    Kind kind;

    // An event stamped with the current time.
    static TerminalSessionRecordingEvent now(Kind kind) {
        return {Date::now(), std::move(kind)};
    }

    friend bool operator==(const TerminalSessionRecordingEvent&, const TerminalSessionRecordingEvent&) = default;
};

}  // namespace kestrix
