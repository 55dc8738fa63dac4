#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrix {

// Everything one exec command produced, on either SSH back end.
struct SSHCommandResult {
    std::vector<std::uint8_t> standardOutput;
    std::vector<std::uint8_t> standardError;
    std::optional<std::int32_t> exitStatus;
    bool truncated = false;

    friend bool operator==(const SSHCommandResult&, const SSHCommandResult&) = default;
};

// Each output stream keeps at most this many bytes.
inline constexpr std::size_t commandOutputLimit = 8'388'608;

// Appends what still fits below the limit; anything dropped sets `truncated`.
void appendCommandOutput(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& buffer, bool& truncated);

}  // namespace kestrix
