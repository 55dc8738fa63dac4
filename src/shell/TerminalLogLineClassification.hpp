#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/TerminalBuffer.hpp"

namespace kestrix {

// Keyword classification of one transcript line; never returns input, dim or ai.
TerminalBuffer::Line::Kind classifyLogLineKind(std::string_view text);

// True when the bytes hold ESC or a C0 control other than TAB, LF and CR.
bool containsControlBytes(std::span<const std::uint8_t> bytes);
bool containsControlBytes(std::string_view bytes);

}  // namespace kestrix
