/*
 * Collects command output up to commandOutputLimit and drops the rest.
 */
#include "ssh/core/SSHCommandResult.hpp"

namespace kestrix {

void appendCommandOutput(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& buffer, bool& truncated) {
    if (buffer.size() >= commandOutputLimit) {
        truncated = true;
        return;
    }
    const std::size_t room = commandOutputLimit - buffer.size();
    if (chunk.size() <= room) {
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
        return;
    }
    // With 8,388,600 bytes held, room is 8: a 20-byte chunk adds its first 8 and sets the flag.
    buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(room));
    truncated = true;
}

}  // namespace kestrix
