/*
 * Feeds output bytes through a parser that is bound to this same object as its screen.
 */
#include "terminal/TerminalEmulator.hpp"

namespace kestrix::TerminalANSIEmulator {

Emulator::Emulator(std::int64_t columns, std::int64_t rows, std::int64_t maximumBufferedRows)
    : Screen(columns, rows, maximumBufferedRows), parser_(*this) {}

// The copied parser is handed this emulator, so it does not keep working on the source's screen.
Emulator::Emulator(const Emulator& other) : Screen(other), parser_(other.parser_, *this) {}

void Emulator::consume(std::string_view bytes) {
    beginInput();
    // Empty input still runs beginInput but skips finishInput.
    if (bytes.empty()) return;
    parser_.consume(bytes);
    parser_.closeControlString();
    finishInput();
}

Snapshot Emulator::makeSnapshot(bool showsCursor) {
    auto snapshot = Screen::makeSnapshot(showsCursor);
    snapshot.pendingControlSequenceCharacterCount = static_cast<std::int64_t>(parser_.pendingSequenceLength());
    return snapshot;
}

}  // namespace kestrix::TerminalANSIEmulator
