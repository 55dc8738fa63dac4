#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"

namespace kestrix {

// At most one flood diagnostic every 2 seconds while a command floods the terminal.
class OutputFloodDiagnosticGate {
public:
    std::optional<Date> lastOutputFloodDiagnosticAt;

    bool shouldLogOutputFlood(bool isAwaitingPrompt, std::size_t pendingRenderCharacters, std::int64_t chunkBytes,
                              Date now);
    void reset() { lastOutputFloodDiagnosticAt.reset(); }
};

std::string outputFloodDiagnosticLine(std::string_view hostLabel, std::int64_t chunkBytes,
                                      std::int64_t accumulatorBuffered, std::int64_t accumulatorDropped,
                                      bool flushScheduled);

}  // namespace kestrix
