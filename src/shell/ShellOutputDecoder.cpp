/*
 * Turns the shell's raw output bytes into UTF-8 text chunk by chunk, so that a character split
 * between two chunks comes out whole. The bytes held from the chunk before go in front of the new
 * ones, the unfinished sequence at the end is measured and held in turn, and the rest is decoded.
 * Chunks must therefore arrive in stream order, and held bytes become text only with a later chunk
 * or a flush.
 */
#include "shell/ShellOutputDecoder.hpp"

#include <algorithm>
#include <cstring>

#include <unicode/utf8.h>

namespace kestrix {

namespace {

// Sequence length a lead byte announces; 0 for anything that cannot lead.
std::size_t announcedLength(std::uint8_t byte) {
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they get 0
    // like ASCII and continuation bytes.
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    return 0;
}

// UTF-8 with each maximal ill-formed subpart replaced by one U+FFFD. Well-formed stretches are checked eight
// ASCII bytes at a time and copied whole.
std::string decodeWithReplacement(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    const auto* data = bytes.data();
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t index = 0;
    std::int32_t copied = 0;
    while (index < length) {
        if (index + 8 <= length) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + index, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                index += 8;
                continue;
            }
        }
        if (data[index] < 0x80) {
            ++index;
            continue;
        }
        const std::int32_t start = index;
        UChar32 scalar = 0;
        U8_NEXT(data, index, length, scalar);
        if (scalar < 0) {
            // U8_NEXT has already moved index past the bad bytes, so the good stretch ends at
            // start and the next begins at index. For 61 FF 62 this appends a and U+FFFD and
            // leaves b for the final append.
            text.append(reinterpret_cast<const char*>(data) + copied, static_cast<std::size_t>(start - copied));
            text += "\xEF\xBF\xBD";
            copied = index;
        }
    }
    text.append(reinterpret_cast<const char*>(data) + copied, static_cast<std::size_t>(length - copied));
    return text;
}

}  // namespace

std::size_t incompleteUTF8SuffixLength(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    const std::uint8_t last = bytes.back();
    if (announcedLength(last) > 0) return 1;
    if (last < 0x80 || last > 0xBF) return 0;
    const std::size_t window = std::min<std::size_t>(4, bytes.size());
    std::size_t continuations = 0;
    while (continuations < window && bytes[bytes.size() - 1 - continuations] >= 0x80 &&
           bytes[bytes.size() - 1 - continuations] <= 0xBF) {
        ++continuations;
    }
    // The window holds no lead byte. With fewer than four bytes of input, the lookup below would
    // also run off the front.
    if (continuations >= window) return 0;
    const std::size_t needed = announcedLength(bytes[bytes.size() - 1 - continuations]);
    const std::size_t have = continuations + 1;
    // E2 82 gives needed 3 and have 2, so two bytes are held; E2 82 AC is complete and gives 0.
    return needed > 0 && have < needed ? have : 0;
}

std::string ShellOutputDecoder::decodeOutputChunk(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return {};
    if (pendingUTF8Data.empty()) {
        // Nothing held: the chunk is decoded where it is.
        const std::size_t held = incompleteUTF8SuffixLength(chunk);
        pendingUTF8Data.assign(chunk.end() - static_cast<std::ptrdiff_t>(held), chunk.end());
        return decodeWithReplacement(chunk.first(chunk.size() - held));
    }
    std::vector<std::uint8_t> combined;
    combined.reserve(pendingUTF8Data.size() + chunk.size());
    // The held bytes must lie directly before the new ones: a held E2 and a chunk of 82 AC decode
    // together as one euro sign.
    combined.insert(combined.end(), pendingUTF8Data.begin(), pendingUTF8Data.end());
    combined.insert(combined.end(), chunk.begin(), chunk.end());
    const std::size_t held = incompleteUTF8SuffixLength(combined);
    pendingUTF8Data.assign(combined.end() - static_cast<std::ptrdiff_t>(held), combined.end());
    if (combined.size() == held) return {};
    return decodeWithReplacement(std::span<const std::uint8_t>(combined.data(), combined.size() - held));
}

std::string ShellOutputDecoder::flushPendingUTF8Bytes() {
    const std::string text = decodeWithReplacement(pendingUTF8Data);
    pendingUTF8Data.clear();
    return text;
}

}  // namespace kestrix
