#include "shell/OutputFloodDiagnosticGate.hpp"

#include "shell/ShellIntegrationOutput.hpp"

namespace kestrix {

bool OutputFloodDiagnosticGate::shouldLogOutputFlood(bool isAwaitingPrompt, std::size_t pendingRenderCharacters,
                                                     std::int64_t chunkBytes, Date now) {
    if (!isAwaitingPrompt) return false;
    if (pendingRenderCharacters < ShellOutputLimits::floodRenderCharacters && chunkBytes < ShellOutputLimits::batchBytes) {
        return false;
    }
    if (lastOutputFloodDiagnosticAt &&
        now.timeIntervalSince(*lastOutputFloodDiagnosticAt) < ShellOutputLimits::floodDiagnosticIntervalSeconds) {
        return false;
    }
    lastOutputFloodDiagnosticAt = now;
    return true;
}

std::string outputFloodDiagnosticLine(std::string_view hostLabel, std::int64_t chunkBytes,
                                      std::int64_t accumulatorBuffered, std::int64_t accumulatorDropped,
                                      bool flushScheduled) {
    return "output flood diagnostic host=" + std::string(hostLabel) + " chunkBytes=" + std::to_string(chunkBytes) +
           " accumulatorBuffered=" + std::to_string(accumulatorBuffered) +
           " accumulatorDropped=" + std::to_string(accumulatorDropped) + " flushScheduled=" + (flushScheduled ? "true" : "false");
}

}  // namespace kestrix
