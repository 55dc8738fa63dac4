#include "recording/ReplayScreen.hpp"

#include <algorithm>

#include "terminal/TerminalEmulator.hpp"

namespace kestrix {

namespace {

using TerminalANSIEmulator::Emulator;
using TerminalANSIEmulator::ScreenBuffer;

// History rows kept in the emulator; past the high mark the older ones become settled text, far below the
// emulator's own trimming limit.
constexpr std::int64_t historyHighMark = 6'000;
constexpr std::size_t outputPiece = 4'096;

// A row's characters; the last row of a line without its unused blanks (but for those before the cursor), a
// wrapped row whole.
std::string rowText(const Emulator& emulator, const ScreenBuffer& screen, std::int64_t row, bool whole) {
    const auto& line = screen.lines[static_cast<std::size_t>(row)];
    const auto& cells = emulator.readCells(line);
    auto kept = std::max<std::int64_t>(emulator.usedLength(line), row == screen.cursor.row ? screen.cursor.column : 0);
    const auto used = whole ? cells.size() : std::min(cells.size(), static_cast<std::size_t>(kept));
    std::string text;
    for (std::size_t i = 0; i < used; ++i) {
        if (cells[i].isWideContinuation()) continue;
        text += cells[i].character == 0 ? std::string(" ") : emulator.cellCharacter(cells[i]);
    }
    return text;
}

// Rows [from, to) as lines, a soft-wrapped row joined to the one before; each line ends with a line feed.
std::string rowsText(const Emulator& emulator, const ScreenBuffer& screen, std::int64_t from, std::int64_t to) {
    std::string text;
    std::string line;
    for (auto row = from; row < to; ++row) {
        const bool wraps = row + 1 < screen.lineCount() && screen.lines[static_cast<std::size_t>(row + 1)].softWrappedFromPrevious;
        line += rowText(emulator, screen, row, wraps);
        if (wraps && row + 1 < to) continue;
        text += line;
        text += '\n';
        line.clear();
    }
    return text;
}

// One past the last row to show: the cursor's row or the last row holding text below it.
std::int64_t shownRowEnd(const Emulator& emulator, const ScreenBuffer& screen) {
    auto end = std::min(screen.cursor.row + 1, screen.lineCount());
    for (auto row = screen.lineCount() - 1; row >= end; --row) {
        if (emulator.usedLength(screen.lines[static_cast<std::size_t>(row)]) > 0) return row + 1;
    }
    return end;
}

}  // namespace

TerminalANSIEmulator::Snapshot replayTerminalScreen(const RecordingPayload& payload, std::int64_t columns, std::int64_t rows,
                                                    std::optional<std::int64_t> untilMilliseconds) {
    TerminalANSIEmulator::Emulator emulator(columns, rows, rows);
    for (const auto& event : payload.events) {
        if (untilMilliseconds && event.offsetMilliseconds > *untilMilliseconds) break;
        if (event.type == RecordingEventType::output && event.text) emulator.consume(*event.text);
    }
    return emulator.makeSnapshot(true);
}

ReplayTerminalText::ReplayTerminalText()
    : emulator_(std::make_unique<Emulator>(columns, rows, TerminalANSIEmulator::kMaximumScrollback)) {}

ReplayTerminalText::~ReplayTerminalText() = default;

void ReplayTerminalText::addOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto piece = bytes.substr(0, outputPiece);
        emulator_->consume(piece);
        bytes.remove_prefix(piece.size());
        settleHistory();
    }
    if (waitingLines_.empty() || emulator_->parser().state() != TerminalANSIEmulator::VTParser::State::ground) return;
    auto lines = std::move(waitingLines_);
    waitingLines_.clear();
    for (const auto& line : lines) writeLine(line);
}

void ReplayTerminalText::addLine(std::string_view text) {
    if (!waitingLines_.empty() || emulator_->parser().state() != TerminalANSIEmulator::VTParser::State::ground) {
        waitingLines_.emplace_back(text);
        return;
    }
    writeLine(text);
}

void ReplayTerminalText::writeLine(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\n') {
            shown += "\r\n";
        } else if (c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) {
            shown += c;
        }
    }
    const auto& screen = emulator_->currentScreen();
    const auto& cursor = screen.cursor;
    const bool rowUsed = cursor.column > 0 || (screen.hasRow(cursor.row) &&
                                               emulator_->usedLength(screen.lines[static_cast<std::size_t>(cursor.row)]) > 0);
    addOutput((rowUsed ? "\r\n" : "") + shown + "\r\n");
}

// The rows above the screen no longer change (but for an erase of the history, which then keeps the settled
// text); past the high mark they move into the settled text, whole lines only.
void ReplayTerminalText::settleHistory() {
    if (emulator_->usingAlternateScreen) return;
    const auto& screen = emulator_->primaryScreen;
    const auto top = std::max<std::int64_t>(0, screen.lineCount() - emulator_->rowCount);
    if (top < historyHighMark || screen.lines[static_cast<std::size_t>(top)].softWrappedFromPrevious) return;
    settled_ += rowsText(*emulator_, screen, 0, top);
    emulator_->consume("\x1b[3J");
}

std::string ReplayTerminalText::text() const {
    const auto& primary = emulator_->primaryScreen;
    std::string text = settled_ + rowsText(*emulator_, primary, 0, shownRowEnd(*emulator_, primary));
    if (emulator_->usingAlternateScreen) {
        const auto& alternate = emulator_->alternateScreen;
        text += rowsText(*emulator_, alternate, 0, shownRowEnd(*emulator_, alternate));
    }
    for (const auto& line : waitingLines_) text += line + '\n';
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace kestrix
