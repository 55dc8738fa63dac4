#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrix {

// Bytes of an unfinished UTF-8 sequence at the end (0 to 3), judged on the last four bytes.
std::size_t incompleteUTF8SuffixLength(std::span<const std::uint8_t> bytes);

// UTF-8 decoding across chunk boundaries: an unfinished sequence at the end waits for the next chunk,
// every other ill-formed sequence becomes U+FFFD.
class ShellOutputDecoder {
public:
    std::vector<std::uint8_t> pendingUTF8Data;

    std::string decodeOutputChunk(std::span<const std::uint8_t> chunk);
    // The held bytes decoded with replacement characters, for the shell's end; empties them.
    std::string flushPendingUTF8Bytes();
    void reset() { pendingUTF8Data.clear(); }
};

}  // namespace kestrix
