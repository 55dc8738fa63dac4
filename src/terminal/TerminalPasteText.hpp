#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "terminal/TerminalPastePayload.hpp"

namespace kestrix {

// Cleans clipboard or snippet text for pasting: escape sequences and control characters go (and are
// counted), CR LF and lone CR become LF, and the counts are taken.
TerminalPastePayload makeTerminalPastePayload(std::string_view text);

// Pastes at or above this many bytes always ask first.
inline constexpr std::int64_t terminalPasteConfirmationByteLimit = 1'048'576;

// True when the paste may go without asking: no removed controls, no line break, below the byte limit.
bool terminalPasteNeedsConfirmation(const TerminalPastePayload& payload);

// The confirmation's informative text, for example "Clipboardul conține 3 linii. Trimite doar dacă ai verificat
// conținutul." `formattedSize` is the byte count as the platform formats it.
// `text` gives the language's form of each key (Romanian keys, "%d"/"%@" for the data).
std::string terminalPasteConfirmationText(const TerminalPastePayload& payload, std::string_view formattedSize,
                                          const std::function<std::string(std::string_view key)>& text);

}  // namespace kestrix
