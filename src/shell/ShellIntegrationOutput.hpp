#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"

namespace kestrix {

// Limits of the shell output pipeline.
struct ShellOutputLimits {
    static constexpr std::int64_t batchBytes = 8'192;
    static constexpr std::int64_t flushDelayMilliseconds = 12;
    static constexpr double slowProcessingMilliseconds = 50;
    static constexpr std::int64_t largeChunkBytes = 63'999;  // a chunk above this is logged
    static constexpr std::size_t floodRenderCharacters = 16'384;
    static constexpr double floodDiagnosticIntervalSeconds = 2;
    static constexpr std::size_t backlogKeptCharacters = 4'096;
    static constexpr std::int64_t backlogKeptBytes = 4'096;
};

// ESC or any other byte below 0x20 except HT, LF and CR.
bool containsTerminalControlBytes(std::span<const std::uint8_t> bytes);
// The same for decoded text (a character U+0000 to U+001F other than HT, LF and CR).
bool containsTerminalControlCharacter(std::string_view text);

// Raw output spelled out for the control-output diagnostic, cut to 240 characters and "…".
std::string escapedControlBytes(std::span<const std::uint8_t> bytes);
// Whether a chunk's escaped form is mostly control sequences worth logging.
bool shouldLogControlOutput(std::string_view escaped, bool echoExpected);

bool shouldLogOutputBatch(std::int64_t droppedBytes, double elapsedMilliseconds, std::int64_t remainingBytes);
bool shouldLogProcessedChunk(std::int64_t chunkBytes, double elapsedMilliseconds);

std::string controlOutputLine(std::string_view hostLabel, std::string_view escapedControlText);
std::string outputBatchLine(std::string_view hostLabel, std::int64_t batchBytes, std::int64_t remainingBytes,
                            std::int64_t droppedBytes, double elapsedMilliseconds);

struct OutputChunkMetrics {
    std::int64_t chunkBytes = 0;
    std::size_t decodedCharacters = 0;
    std::size_t visibleCharacters = 0;
    double elapsedMilliseconds = 0;
    std::size_t pendingRenderCharacters = 0;
    std::size_t bufferLines = 0;
    bool awaitingPrompt = false;
    std::int64_t coalescedFrames = 0;
};
std::string outputChunkProcessedLine(std::string_view hostLabel, const OutputChunkMetrics& metrics);

// After an interrupt: plain pending render text above 4,096 characters keeps only its last 4,096.
// Returns false (and keeps the text) when the text holds control characters.
bool trimPlainRenderBacklogAfterInterrupt(std::string& pendingRenderText);

// What the backlog check found; the line it writes.
struct TerminalBacklogCheckReport {
    std::string reason;
    std::size_t renderCharsInitial = 0;
    std::size_t renderCharsBeforeTrim = 0;
    std::size_t renderCharsAfter = 0;
    std::int64_t renderFramesDrained = 0;
    bool renderTrimSkippedForControls = false;
    std::int64_t accumulatorBefore = 0;
    std::int64_t accumulatorAfter = 0;
    std::int64_t accumulatorDroppedNow = 0;
    bool accumulatorTrimSkippedForControls = false;
    std::int64_t accumulatorDroppedTotal = 0;
    bool flushScheduled = false;
};
std::string terminalBacklogLine(std::string_view hostLabel, const TerminalBacklogCheckReport& report);

}  // namespace kestrix
