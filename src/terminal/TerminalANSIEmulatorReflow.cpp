#include "terminal/TerminalScreen.hpp"

#include <algorithm>

namespace kestrix::TerminalANSIEmulator {

std::vector<std::vector<Cell>> Screen::splitCells(const std::vector<Cell>& cells, std::int64_t width) {
    std::vector<std::vector<Cell>> rows;
    if (cells.empty()) {
        rows.emplace_back();
        return rows;
    }
    const auto count = static_cast<std::int64_t>(cells.size());
    width = std::max<std::int64_t>(width, 1);
    std::int64_t start = 0;
    while (start < count) {
        auto end = std::min(start + width, count);
        if (end < count && cells[static_cast<std::size_t>(end)].isWideContinuation() && end - 1 > start) end -= 1;
        rows.emplace_back(cells.begin() + start, cells.begin() + end);
        start = end;
    }
    return rows;
}

std::vector<SoftWrapReflowMapping> Screen::reflowSoftWrappedLines(ScreenBuffer& screen, std::int64_t requestedWidth) {
    const auto width = clampValue<std::int64_t>(requestedWidth, 1, kMaximumColumn + 1);
    std::vector<SoftWrapReflowMapping> mappings;
    if (screen.lineCount() < 2) return mappings;
    LineRing result;
    const auto count = screen.lineCount();
    std::int64_t r = 0;
    while (r < count) {
        auto end = r + 1;
        while (end < count && screen.lines[static_cast<std::size_t>(end)].softWrappedFromPrevious) ++end;
        SoftWrapReflowMapping mapping;
        mapping.oldStartRow = r;
        mapping.newStartRow = static_cast<std::int64_t>(result.size());
        // A lone line that fits stays as it is; a longer one of the history (written at a wider width) wraps like
        // a joined one. The alternate screen's program draws its lines anew.
        const bool fits = end - r > 1 || &screen != &primaryScreen ||
                          usedLength(screen.lines[static_cast<std::size_t>(r)]) <= width;
        if (end - r == 1 && fits) {
            auto line = std::move(screen.lines[static_cast<std::size_t>(r)]);
            const auto length = static_cast<std::int64_t>(line.cellCount());
            if (line.softWrappedFromPrevious) {
                line.softWrappedFromPrevious = false;
                line.stamp = 0;
            }
            mapping.oldRowLengths = {length};
            mapping.newRowLengths = {length};
            result.push_back(std::move(line));
        } else {
            std::vector<Cell> joined;
            std::vector<std::int64_t> ids;
            for (auto k = r; k < end; ++k) {
                auto& line = screen.lines[static_cast<std::size_t>(k)];
                mapping.oldRowLengths.push_back(static_cast<std::int64_t>(line.cells().size()));
                joined.insert(joined.end(), line.cells().begin(), line.cells().end());
                ids.push_back(line.id);
            }
            // Blanks past a lone line's text make no rows of their own.
            if (end - r == 1) joined.resize(static_cast<std::size_t>(usedLength(screen.lines[static_cast<std::size_t>(r)])));
            auto pieces = splitCells(joined, width);
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                Line line;
                line.id = k < ids.size() ? ids[k] : screen.nextLineID++;
                line.softWrappedFromPrevious = k > 0;
                mapping.newRowLengths.push_back(static_cast<std::int64_t>(pieces[k].size()));
                line.cells() = std::move(pieces[k]);
                result.push_back(std::move(line));
            }
        }
        mappings.push_back(std::move(mapping));
        r = end;
    }
    screen.lines = std::move(result);
    if (screen.lines.empty()) screen.lines.push_back(screen.makeEmptyLine());
    screen.lines.front().softWrappedFromPrevious = false;
    screen.touchAll();
    screen.cursor = mapPoint(screen.cursor.row, screen.cursor.column, mappings);
    if (screen.savedCursor) screen.savedCursor = mapPoint(screen.savedCursor->row, screen.savedCursor->column, mappings);
    if (screen.savedState) {
        screen.savedState->cursor = mapPoint(screen.savedState->cursor.row, screen.savedState->cursor.column, mappings);
    }
    return mappings;
}

CursorPosition Screen::mapPoint(std::int64_t row, std::int64_t column, const std::vector<SoftWrapReflowMapping>& mappings) {
    return mapReflowedPoint(row, column, mappings);
}

void Screen::clampAfterResize(ScreenBuffer& screen) {
    const auto last = rowCount - 1;
    screen.scrollRegionTop = std::min(screen.scrollRegionTop, last);
    screen.scrollRegionBottom = std::min(std::max(screen.scrollRegionTop, screen.scrollRegionBottom), last);
    screen.ensureRow(last);
    screen.cursor.row = clampValue<std::int64_t>(screen.cursor.row, 0, std::min(std::max(screen.lineCount() - 1, last), kMaximumRow));
    screen.cursor.column = std::min(screen.cursor.column, columnCount - 1);
}

// Blank rows under the primary screen's cursor go before its top moves below `top`, where it was before the
// resize: narrowing that wraps the lines under the cursor again, or a screen that lost rows, then keeps the
// cursor's line and the lines above it on the screen.
void Screen::dropBlankRowsUnderCursor(std::int64_t top) {
    auto& screen = primaryScreen;
    while (screenTopOf(screen) > top && screen.lineCount() > rowCount && screen.lineCount() - 1 > screen.cursor.row &&
           usedLength(screen.lines.back()) == 0) {
        screen.removeLines(screen.lineCount() - 1, screen.lineCount(), true);
    }
}

// The cursor and the saved cursors stay on the screen: above its first row, the next output would land in the
// history, out of sight. A position above it moves to its first row.
void Screen::keepCursorsOnScreen(ScreenBuffer& screen) {
    const auto top = screenTopOf(screen);
    const auto last = std::min(std::max(screen.lineCount() - 1, top), kMaximumRow);
    const auto onScreen = [&](CursorPosition& position) {
        position.row = clampValue<std::int64_t>(position.row, top, last);
        position.column = std::min(position.column, columnCount - 1);
    };
    onScreen(screen.cursor);
    if (screen.savedCursor) onScreen(*screen.savedCursor);
    if (screen.savedState) onScreen(screen.savedState->cursor);
}

// The alternate screen has no history: a reflow never leaves it more rows than the screen has (or than it had
// before, when the screen lost rows). Blank rows below the cursor go first, then rows from the top.
void Screen::fitAlternateScreen(std::int64_t limit) {
    auto& screen = alternateScreen;
    while (screen.lineCount() > limit && screen.lineCount() - 1 > screen.cursor.row &&
           screen.lines.back().cellCount() == 0) {
        screen.removeLines(screen.lineCount() - 1, screen.lineCount(), true);
    }
    const auto removed = screen.removeTopLines(screen.lineCount() - limit);
    if (usingAlternateScreen) prompt_.linesRemoved(removed);
}

void Screen::resize(std::int64_t columns, std::int64_t rows) {
    const auto primaryTop = screenTopOf(primaryScreen);
    columnCount = std::max<std::int64_t>(columns, 20);
    rowCount = std::max<std::int64_t>(rows, 8);
    for (auto* screen : {&primaryScreen, &alternateScreen}) {
        screen->scrollRegionBottom = rowCount - 1;
        screen->ensureRow(rowCount - 1);
    }
    const auto alternateLimit = std::max(rowCount, alternateScreen.lineCount());
    auto primaryMappings = reflowSoftWrappedLines(primaryScreen, columnCount);
    auto alternateMappings = reflowSoftWrappedLines(alternateScreen, columnCount);
    prompt_.reflowed(usingAlternateScreen ? alternateMappings : primaryMappings);
    dropBlankRowsUnderCursor(mapPoint(primaryTop, 0, primaryMappings).row);
    fitAlternateScreen(alternateLimit);
    // A history that grew past the limit by wrapping again is trimmed before the cursor is clamped: the
    // trim lowers the cursor with the rows it removes, while a clamp first would leave it rows too high.
    trimForced();
    clampAfterResize(primaryScreen);
    clampAfterResize(alternateScreen);
    keepCursorsOnScreen(primaryScreen);
    // The line editor redraws from its anchor: that stays on the screen with the cursor.
    prompt_.keepOnScreen(screenTop());
    primaryScreen.touchAll();
    alternateScreen.touchAll();
    sweepHistory(true);
}

}  // namespace kestrix::TerminalANSIEmulator
