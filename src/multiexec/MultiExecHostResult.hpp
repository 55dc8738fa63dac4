#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"

namespace kestrix {

// One host's result of a multi-exec run.
struct MultiExecHostResult {
    // The first three are unfinished, the last four final.
    enum class Status { pending, connecting, running, success, failed, timeout, cancelled };

    UUID id;
    UUID hostID;
    std::string hostName;
    std::string command;
    Status status = Status::pending;
    std::optional<int> exitCode;
    std::string output;
    std::optional<Date> startedAt;
    std::optional<Date> finishedAt;
    // While the host waits for a free connection under the connection limit: what the wait is, for the card,
    // and its numbers.
    std::string waitNote;
    std::optional<ConnectionSlotWait> connectionWait;

    bool isFinished() const { return status >= Status::success; }
    // "—" before the start; else the seconds to the end (or to `now`), at least 0, as "%.2fs".
    std::string durationText(Date now = Date::now()) const;
    // The output split at every "\n"; none for an empty output.
    std::vector<std::string> outputLines() const;

    friend bool operator==(const MultiExecHostResult&, const MultiExecHostResult&) = default;
};

// "PENDING", "CONNECT", "RUNNING", "OK", "FAIL", "TIMEOUT", "STOP".
std::string_view multiExecStatusWord(MultiExecHostResult::Status status);

// The summary line's state.
struct MultiExecSummary {
    struct Running {
        std::string command;
        std::int64_t hostCount = 0;
        friend bool operator==(const Running&, const Running&) = default;
    };
    struct Exported {
        std::string fileName;
        friend bool operator==(const Exported&, const Exported&) = default;
    };
    struct ExportFailed {
        std::string error;
        friend bool operator==(const ExportFailed&, const ExportFailed&) = default;
    };
    struct Counts {
        std::int64_t success = 0, failed = 0, timeout = 0, cancelled = 0, running = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct QueuedFromSnippets {
        friend bool operator==(const QueuedFromSnippets&, const QueuedFromSnippets&) = default;
    };

    std::variant<Idle, Running, Exported, ExportFailed, Counts, QueuedFromSnippets> value;

    friend bool operator==(const MultiExecSummary&, const MultiExecSummary&) = default;
};

// Why a host job's wait ended early.
class MultiExecError : public std::exception {
public:
    enum class Kind { failed, timeout, cancelled };
    static MultiExecError failed(std::string message) { return MultiExecError(Kind::failed, std::move(message)); }
    static MultiExecError timeout() { return MultiExecError(Kind::timeout, {}); }
    static MultiExecError cancelled() { return MultiExecError(Kind::cancelled, {}); }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    MultiExecError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

}  // namespace kestrix
