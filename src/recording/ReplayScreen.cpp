#include "recording/ReplayScreen.hpp"

#include "terminal/TerminalEmulator.hpp"

namespace kestrix {

TerminalANSIEmulator::Snapshot replayTerminalScreen(const RecordingPayload& payload, std::int64_t columns, std::int64_t rows,
                                                    std::optional<std::int64_t> untilMilliseconds) {
    TerminalANSIEmulator::Emulator emulator(columns, rows, rows);
    for (const auto& event : payload.events) {
        if (untilMilliseconds && event.offsetMilliseconds > *untilMilliseconds) break;
        if (event.type == RecordingEventType::output && event.text) emulator.consume(*event.text);
    }
    return emulator.makeSnapshot(true);
}

}  // namespace kestrix
