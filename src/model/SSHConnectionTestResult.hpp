/*
 * Declares the result of an SSH connection test as a plain value that can be compared and hashed,
 * with a raw string for each stage.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/RawValue.hpp"

namespace kestrix {

// The outcome of one SSH connection test; runtime only.
struct SSHConnectionTestResult {
    enum class Stage { validation, transport, hostKey, authentication, complete };

    // The defaults describe a failure at validation, so a result nobody has filled in doesn't read
    // as a success.
    bool isSuccess = false;
    Stage stage = Stage::validation;  // the failing step, or complete
    std::string message;
    // Absent means no figure was recorded, which == keeps distinct from a latency of 0.
    std::optional<std::int64_t> latencyMilliseconds;
    std::optional<std::string> transportBackend;
    std::optional<std::string> remoteBanner;
    std::optional<std::string> hostKeyFingerprint;

    friend bool operator==(const SSHConnectionTestResult&, const SSHConnectionTestResult&) = default;
};

std::size_t hashValue(const SSHConnectionTestResult& result);

// Each Stage needs a row here, since hashValue works on the raw value; a new enumerator must be
// added to both.
template <>
struct RawValues<SSHConnectionTestResult::Stage> {
    static constexpr std::array table{
        std::pair{SSHConnectionTestResult::Stage::validation, std::string_view("validation")},
        std::pair{SSHConnectionTestResult::Stage::transport, std::string_view("transport")},
        std::pair{SSHConnectionTestResult::Stage::hostKey, std::string_view("hostKey")},
        std::pair{SSHConnectionTestResult::Stage::authentication, std::string_view("authentication")},
        std::pair{SSHConnectionTestResult::Stage::complete, std::string_view("complete")},
    };
};

}  // namespace kestrix
