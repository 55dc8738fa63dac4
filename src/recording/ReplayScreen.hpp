#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Recording.hpp"
#include "terminal/TerminalANSIEmulator.hpp"

namespace kestrix {

namespace TerminalANSIEmulator {
class Emulator;
}

// The screen a terminal of that size shows after the recorded output up to `untilMilliseconds` (all of it
// when absent). Only output events reach the terminal; lines are the session's own and never did.
TerminalANSIEmulator::Snapshot replayTerminalScreen(const RecordingPayload& payload, std::int64_t columns, std::int64_t rows,
                                                    std::optional<std::int64_t> untilMilliseconds = std::nullopt);

// The text a terminal shows for a recorded stream: output goes through a terminal emulator, so carriage
// returns, backspaces, erasures and cursor moves act as they did in the session; soft-wrapped rows are one
// line. The history grows without a limit: rows the emulator would trim are kept as settled text first.
class ReplayTerminalText {
public:
    static constexpr std::int64_t columns = 120;
    static constexpr std::int64_t rows = 32;

    ReplayTerminalText();
    ~ReplayTerminalText();
    ReplayTerminalText(const ReplayTerminalText&) = delete;
    ReplayTerminalText& operator=(const ReplayTerminalText&) = delete;

    // Terminal bytes as the session's emulator received them.
    void addOutput(std::string_view bytes);
    // A line of the session's own, on a line of its own below what the terminal shows; one that comes while
    // the output stopped inside a control sequence waits for the sequence to end.
    void addLine(std::string_view text);
    // Lines joined by line feeds, down to the cursor's line or the last written one; while a full-screen
    // program runs, its screen follows the history it covers.
    std::string text() const;

private:
    void settleHistory();
    void writeLine(std::string_view text);

    std::unique_ptr<TerminalANSIEmulator::Emulator> emulator_;
    std::string settled_;  // lines no longer in the emulator, each ended by a line feed
    std::vector<std::string> waitingLines_;
};

}  // namespace kestrix
