#pragma once

#include <cstdint>
#include <optional>

#include "model/Recording.hpp"
#include "terminal/TerminalANSIEmulator.hpp"

namespace kestrix {

// The screen a terminal of that size shows after the recorded output up to `untilMilliseconds` (all of it
// when absent). Only output events reach the terminal; lines are the session's own and never did.
TerminalANSIEmulator::Snapshot replayTerminalScreen(const RecordingPayload& payload, std::int64_t columns, std::int64_t rows,
                                                    std::optional<std::int64_t> untilMilliseconds = std::nullopt);

}  // namespace kestrix
