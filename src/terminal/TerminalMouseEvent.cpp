/*
 * Turns one mouse event into the bytes a terminal program reads. Both encoders take their first
 * value from buttonCode(), so a change there reaches both. They differ at the edges: sgrSequence()
 * pins a position that is too large, while legacySequence() gives no report at all. Neither reads
 * usesSGREncoding, so choosing the encoder is left to the caller.
 */
#include "terminal/TerminalMouseEvent.hpp"

#include <algorithm>

namespace kestrix {

namespace {

constexpr std::int64_t maximumSGRCoordinate = 2047;
// The largest 0-based position whose report byte (32 + position + 1) still fits in one byte.
constexpr std::int64_t maximumLegacyCoordinate = 222;

}  // namespace

std::optional<TerminalMouseEvent::Button> TerminalMouseEvent::buttonFromRawValue(int rawValue) {
    switch (rawValue) {
    case 0: return Button::left;
    case 1: return Button::middle;
    case 2: return Button::right;
    default: return std::nullopt;
    }
}

std::string_view TerminalMouseEvent::kindName(Kind kind) {
    switch (kind) {
    case Kind::press: return "press";
    case Kind::release: return "release";
    case Kind::drag: return "drag";
    case Kind::wheelUp: return "wheelUp";
    case Kind::wheelDown: return "wheelDown";
    }
    return "press";
}

// Modifier weights sit above the button bits and below the 32 that marks a drag, so the sums stay
// distinct: a right drag with shift and control is 2 + 32 + 4 + 16 = 54.
int TerminalMouseEvent::buttonCode() const {
    int code = 0;
    switch (kind) {
    case Kind::press: code = static_cast<int>(button); break;
    case Kind::release: code = 3; break;
    case Kind::drag: code = static_cast<int>(button) + 32; break;
    case Kind::wheelUp: code = 64; break;
    case Kind::wheelDown: code = 65; break;
    }
    if (modifiers.contains(ModifierFlags::shift)) code += 4;
    if (modifiers.contains(ModifierFlags::option)) code += 8;
    if (modifiers.contains(ModifierFlags::control)) code += 16;
    return code;
}

std::string TerminalMouseEvent::sgrSequence() const {
    // Clamped before the 1 is added, so column -5 is reported as 1 and column 5000 as 2048.
    const std::int64_t x = std::clamp<std::int64_t>(column, 0, maximumSGRCoordinate) + 1;
    const std::int64_t y = std::clamp<std::int64_t>(row, 0, maximumSGRCoordinate) + 1;
    std::string sequence = "\x1b[<";
    sequence += std::to_string(buttonCode());
    sequence += ';';
    sequence += std::to_string(x);
    sequence += ';';
    sequence += std::to_string(y);
    sequence += kind == Kind::release ? 'm' : 'M';
    return sequence;
}

std::optional<std::string> TerminalMouseEvent::legacySequence() const {
    const std::int64_t x = std::max<std::int64_t>(column, 0);
    const std::int64_t y = std::max<std::int64_t>(row, 0);
    // The range test has to come before the byte casts: 222 becomes 33 + 222 = 255, while 223
    // would wrap round to 0.
    if (x > maximumLegacyCoordinate || y > maximumLegacyCoordinate) return std::nullopt;
    const int cb = std::clamp(buttonCode() + 32, 32, 255);
    std::string sequence = "\x1b[M";
    sequence += static_cast<char>(static_cast<unsigned char>(cb));
    sequence += static_cast<char>(static_cast<unsigned char>(33 + x));
    sequence += static_cast<char>(static_cast<unsigned char>(33 + y));
    return sequence;
}

}  // namespace kestrix
