/*
 * Edits the current screen buffer in place for erase, insert, delete and scroll operations, and
 * clears leftovers when a line editor redraws its input. Cell edits bring the cursor into range
 * with clampCursor, work out a half-open range of cells, write through mutableLine, and mostly end
 * by trimming unused cells off the row. Rows therefore differ in length, and a cursor may stand
 * past the last stored cell of its row. Line operations act between regionTopRow and
 * regionBottomRow and pair insertion with removal, so that rows below the region keep their index.
 * Redraw handling shares an anchor and an end row with prompt_ and reports back to it when cells
 * were erased or the redraw is complete.
 */
#include "terminal/TerminalScreen.hpp"

#include <algorithm>

namespace kestrix::TerminalANSIEmulator {

namespace {

// Clamps [start, end) to the row, then widens it so that neither edge cuts a wide pair. With cells
// A, wide, continuation, B, the range [2, 3) starts on the continuation and becomes [1, 3); the
// range [1, 2) ends in front of it and also becomes [1, 3). The result can thus be up to two cells
// longer than asked for.
std::pair<std::int64_t, std::int64_t> clampCellRange(const std::vector<Cell>& cells, std::int64_t start,
                                                     std::int64_t end) {
    const auto count = static_cast<std::int64_t>(cells.size());
    // An empty row hands the range back unclamped, so callers must first make sure that the row
    // has cells.
    if (count == 0) return {start, end};
    auto s = clampValue<std::int64_t>(start, 0, count);
    auto e = clampValue<std::int64_t>(end, s, count);
    if (start < count && s < count && s > 0 && cells[static_cast<std::size_t>(s)].isWideContinuation()) s -= 1;
    if (e < count && cells[static_cast<std::size_t>(e)].isWideContinuation()) e += 1;
    return {s, e};
}

}  // namespace

// --- row utilities ------------------------------------------------------------------------------------------

void Screen::blankCells(ScreenBuffer& screen, std::int64_t row, std::int64_t from, std::int64_t to,
                        std::uint32_t style) {
    // A missing row or an empty range is ignored. Both ends are cut to the cells the row already
    // stores, so blanking never lengthens a row.
    if (!screen.hasRow(row) || from >= to) return;
    auto& cells = screen.mutableLine(row).cells();
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(cells.size()));
    for (auto x = std::max<std::int64_t>(from, 0); x < to; ++x) cells[static_cast<std::size_t>(x)] = Cell::make(Cell::kSpace, style);
}

// Cuts the row down to what usedLength counts. The row is measured through the read-only view, and
// mutableLine is called only when there is something to cut.
void Screen::trimLine(ScreenBuffer& screen, std::int64_t row) {
    if (!screen.hasRow(row)) return;
    const auto& line = screen.lines[static_cast<std::size_t>(row)];
    const auto used = usedLength(line);
    if (used >= static_cast<std::int64_t>(line.cells().size())) return;
    screen.mutableLine(row).cells().resize(static_cast<std::size_t>(used));
}

// Variant for a caller that already knows the cells from unusedFrom on are unused: they are
// dropped without being looked at, and usedPrefix is given just the cells before them. With 80
// cells, unusedFrom 10 and a used prefix of 4, the last 76 cells go. A wrong unusedFrom would lose
// text.
void Screen::trimLine(ScreenBuffer& screen, std::int64_t row, std::int64_t unusedFrom) {
    if (!screen.hasRow(row)) return;
    const auto& cells = screen.lines[static_cast<std::size_t>(row)].cells();
    const auto count = static_cast<std::int64_t>(cells.size());
    const auto used = usedPrefix(cells.data(), clampValue<std::int64_t>(unusedFrom, 0, count));
    if (used >= count) return;
    // Only ever shorter: erasing the tail keeps the general resize out of this path.
    auto& kept = screen.mutableLine(row).cells();
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(used), kept.end());
}

// Restores the rule that a wide character is followed by exactly one continuation cell, after an
// edit has shifted or cut cells. It goes left to right; halves without a partner become spaces in
// fillStyle.
void Screen::repairWidePairs(ScreenBuffer& screen, std::int64_t row, std::uint32_t fillStyle) {
    if (!screen.hasRow(row)) return;
    const auto& current = screen.lines[static_cast<std::size_t>(row)].cells();
    // Only rows holding a wide cell or a continuation need the walk.
    std::uint32_t any = 0;
    for (const auto& cell : current) {
        // Characters below 0x1100 are taken as narrow without a width lookup. The test is a cheap
        // filter: a higher character is not necessarily wide, and the walk below settles that with
        // terminalCellWidth.
        any |= (cell.styleBits & Cell::kContinuationBit) | (cell.character >= 0x1100 ? 1u : 0u);
    }
    if (any == 0) return;
    auto& cells = screen.mutableLine(row).cells();
    const auto count = static_cast<std::int64_t>(cells.size());
    std::int64_t i = 0;
    while (i < count) {
        auto& cell = cells[static_cast<std::size_t>(i)];
        if (cell.isWideContinuation()) {
            // A continuation needs a wide character directly to its left. One in column 0, or
            // behind a narrow cell or another continuation, is an orphan and turns into a space.
            const bool valid = i > 0 && !cells[static_cast<std::size_t>(i - 1)].isWideContinuation() &&
                               terminalCellWidth(cellCharacter(cells[static_cast<std::size_t>(i - 1)])) > 1;
            if (!valid) cell = Cell::make(Cell::kSpace, fillStyle);
            ++i;
            continue;
        }
        if (cell.character >= 0x1100 && terminalCellWidth(cellCharacter(cell)) >= 2) {
            if (i + 1 < count) {
                // The wide cell wins over its right neighbour: whatever stood there is replaced by
                // a continuation in the same style. Stepping by two then skips that new cell.
                cells[static_cast<std::size_t>(i + 1)] = Cell::make(Cell::kSpace, cell.style(), true);
                i += 2;
            } else {
                // A wide character in the last stored cell has no room for its second half, so it
                // is replaced as a whole.
                cell = Cell::make(Cell::kSpace, fillStyle);
                ++i;
            }
            continue;
        }
        ++i;
    }
}

// --- erase ------------------------------------------------------------------------------------------------
// An erase blanks a range widened by clampCellRange to whole wide pairs, so it leaves no half pair behind.

void Screen::eraseInDisplay(std::int64_t mode) {
    const auto style = currentStyleIndex();
    clampCursor();
    auto& screen = currentScreen();
    const auto row = screen.cursor.row;
    const auto column = screen.cursor.column;
    const auto top = screenTopOf(screen);
    if (mode == 3) {
        // The history is every line above the visible screen, wherever the cursor is.
        if (usingAlternateScreen) return;
        const auto removed = screen.removeTopLines(top);
        // prompt_ keeps rows as indexes into the whole buffer, so it has to learn how many lines
        // vanished above them.
        prompt_.linesRemoved(removed);
        return;
    }
    if (mode == 2) {
        // Only the visible screen is erased; the history above it stays.
        screen.ensureRow(top + rowCount - 1);
        for (auto r = top; r < screen.lineCount(); ++r) {
            auto& line = screen.lines[static_cast<std::size_t>(r)];
            // A row without cells can still carry the wrap flag. It is skipped only when both are
            // clear; otherwise the emptied row would still count as a continuation of the row
            // above.
            if (line.cells().empty() && !line.softWrappedFromPrevious) continue;
            auto& mutableLine = screen.mutableLine(r);
            mutableLine.cells().clear();
            mutableLine.softWrappedFromPrevious = false;
        }
        screen.ensureRow(screen.cursor.row);
        return;
    }
    auto eraseWholeRow = [&](std::int64_t r) {
        if (!screen.hasRow(r) || screen.lines[static_cast<std::size_t>(r)].cells().empty()) return;
        blankCells(screen, r, 0, static_cast<std::int64_t>(screen.lines[static_cast<std::size_t>(r)].cells().size()), style);
        trimLine(screen, r);
    };
    if (mode == 1) {
        for (auto r = std::min(top, row); r < row; ++r) eraseWholeRow(r);
        const auto& cells = screen.lines[static_cast<std::size_t>(row)].cells();
        if (!cells.empty()) {
            const auto count = static_cast<std::int64_t>(cells.size());
            // The cursor's own cell is erased too, hence the + 1 on an exclusive end. On a row of
            // 5 cells, column 3 gives [0, 4), and column 9 is first pulled back to 4 and gives [0,
            // 5).
            auto [s, e] = clampCellRange(cells, 0, std::min(column, count - 1) + 1);
            blankCells(screen, row, s, e, style);
            trimLine(screen, row);
        }
        return;
    }
    const auto& cells = screen.lines[static_cast<std::size_t>(row)].cells();
    const auto count = static_cast<std::int64_t>(cells.size());
    // A cursor past the stored cells has nothing to blank on its own row, but the rows below are
    // still erased.
    if (column < count) {
        auto [s, e] = clampCellRange(cells, column, count);
        blankCells(screen, row, s, e, style);
    }
    trimLine(screen, row);
    for (auto r = row + 1; r < screen.lineCount(); ++r) eraseWholeRow(r);
}

// Mode 2 erases the whole row, mode 1 its start through the cursor, and any other value from the
// cursor to the row's end. Only the last kind takes part in the redraw handling, because the other
// two return before it.
void Screen::eraseInLine(std::int64_t mode) {
    // A pending wrap is not carried out: the erase acts on the full row and the wrap stays pending.
    const auto pendingWrapColumn = currentScreen().cursor.column >= columnCount ? std::optional(currentScreen().cursor.column)
                                                                                : std::nullopt;
    const auto style = currentStyleIndex();
    std::optional<CursorPosition> anchor;
    std::optional<std::int64_t> endRow;
    // While the redraw still waits for a carriage return, anchor stays empty, and the erase is
    // then an ordinary one that leaves the rows below alone.
    if (!prompt_.redrawAwaitsCarriageReturn()) {
        anchor = prompt_.redrawAnchor();
        endRow = prompt_.redrawEndRow();
    }
    clampCursor();
    auto& screen = currentScreen();
    const auto row = screen.cursor.row;
    const auto column = screen.cursor.column;
    const auto& cells = screen.lines[static_cast<std::size_t>(row)].cells();
    const auto count = static_cast<std::int64_t>(cells.size());
    if (mode == 2) {
        blankCells(screen, row, 0, count, style);
        trimLine(screen, row);
        if (pendingWrapColumn) screen.cursor.column = *pendingWrapColumn;
        return;
    }
    if (mode == 1) {
        if (count > 0) {
            auto [s, e] = clampCellRange(cells, 0, std::min(column, count - 1) + 1);
            blankCells(screen, row, s, e, style);
            trimLine(screen, row);
        }
        if (pendingWrapColumn) screen.cursor.column = *pendingWrapColumn;
        return;
    }
    // Cells from here on are blanks no wide cell reaches into, unused unless the style marks spaces.
    auto unusedFrom = count;
    if (column < count) {
        auto [s, e] = clampCellRange(cells, column, count);
        // The short cut needs a style whose spaces count as unused and a left neighbour that is
        // surely narrow. For a plain style, column 10 and 80 cells ending in narrow text,
        // unusedFrom becomes 10 and no blank is written. Otherwise unusedFrom stays at count, so
        // the trim examines the full row.
        if (e == count && !styles_.marksSpaceUsed(style) && (s == 0 || cells[static_cast<std::size_t>(s - 1)].character < 0x1100)) {
            unusedFrom = s;  // the trim below drops these cells, so they need no blanking
        } else {
            blankCells(screen, row, s, e, style);
        }
    }
    if (anchor && eraseInLineRedrawCheck(anchor, endRow, style)) prompt_.redrawErased();
    trimLine(screen, row, unusedFrom);
    if (pendingWrapColumn && screen.cursor.row == row) screen.cursor.column = *pendingWrapColumn;
}

// Blanks n cells from the cursor without moving the rest of the row, unlike deleteCharacters. If
// the cursor is on the second half of a wide character, n = 1 blanks both halves.
void Screen::eraseCharacters(std::int64_t n) {
    const auto style = currentStyleIndex();
    clampCursor();
    auto& screen = currentScreen();
    const auto row = screen.cursor.row;
    const auto column = screen.cursor.column;
    const auto& cells = screen.lines[static_cast<std::size_t>(row)].cells();
    const auto count = static_cast<std::int64_t>(cells.size());
    if (column >= count) return;
    auto [s, e] = clampCellRange(cells, column, std::min(column + n, count));
    blankCells(screen, row, s, e, style);
    trimLine(screen, row);
}

void Screen::deleteCharacters(std::int64_t n) {
    const auto style = currentStyleIndex();
    clampCursor();
    auto& screen = currentScreen();
    const auto row = screen.cursor.row;
    const auto column = screen.cursor.column;
    const auto count = static_cast<std::int64_t>(screen.lines[static_cast<std::size_t>(row)].cells().size());
    if (column >= count) return;
    // The range is widened first, so more than n cells may go. With A, wide, continuation, B, the
    // cursor at 1 and n = 1, the range is [1, 3) and the row becomes A, B, space, space.
    auto [s, e] = clampCellRange(screen.lines[static_cast<std::size_t>(row)].cells(), column, std::min(column + n, count));
    auto& cells = screen.mutableLine(row).cells();
    cells.erase(cells.begin() + s, cells.begin() + e);
    // As many blanks are added as were removed, so the row keeps its length until the trim.
    cells.insert(cells.end(), static_cast<std::size_t>(e - s), Cell::make(Cell::kSpace, style));
    repairWidePairs(screen, row, style);
    trimLine(screen, row);
}

void Screen::insertBlankCharacters(std::int64_t n) {
    const auto style = currentStyleIndex();
    clampCursor();
    auto& screen = currentScreen();
    const auto row = screen.cursor.row;
    const auto column = screen.cursor.column;
    // The row needs at least column cells, or the insert position below would lie past its end.
    // The wide pair at the cursor is cleared next, since the insertion could otherwise push its
    // halves apart.
    screen.padLine(row, column, style);
    clearWidePair(screen, row, column, style);
    // No more blanks than fit up to the right edge: with 80 columns, the cursor at 75 and n = 10,
    // k is 5.
    const auto k = std::min(std::max<std::int64_t>(columnCount - column, 0), n);
    if (k == 0) return;
    auto& cells = screen.mutableLine(row).cells();
    cells.insert(cells.begin() + column, static_cast<std::size_t>(k), Cell::make(Cell::kSpace, style));
    // Cells pushed past the right edge are lost. The cut can leave a wide character without its
    // second half in the last column, which repairWidePairs then blanks.
    if (static_cast<std::int64_t>(cells.size()) > columnCount) cells.resize(static_cast<std::size_t>(columnCount));
    repairWidePairs(screen, row, style);
}

// --- lines and scrolling ----------------------------------------------------------------------------------

void Screen::insertLines(std::int64_t n) {
    clampCursor();
    auto& screen = currentScreen();
    const auto top = regionTopRow(screen);
    const auto bottom = regionBottomRow(screen);
    const auto row = screen.cursor.row;
    if (row < top || row > bottom) return;
    const auto k = std::min(bottom - row + 1, n);
    screen.insertEmptyLines(row, k);
    // The lines pushed out of the region go; rows below the region keep their places.
    screen.removeLines(bottom + 1, bottom + 1 + k, true);
}

void Screen::deleteLines(std::int64_t n) {
    clampCursor();
    auto& screen = currentScreen();
    const auto top = regionTopRow(screen);
    const auto bottom = regionBottomRow(screen);
    const auto row = screen.cursor.row;
    if (row < top || row > bottom) return;
    const auto k = std::min(bottom - row + 1, n);
    screen.removeLines(row, std::min(screen.lineCount(), row + k), false);
    // Empty rows go in at the region's end, after the removal. For a region of rows 10 to 20, the
    // cursor at 15 and n = 2, rows 15 and 16 go and old row 21 slides to 19; inserting two rows at
    // 19 puts it back at 21.
    screen.insertEmptyLines(std::min(bottom - k + 1, screen.lineCount()), k);
}

void Screen::scrollUp(std::int64_t n) {
    auto& screen = currentScreen();
    // The region's last row must exist before rows are moved. The region is read after this call
    // because the buffer may have grown.
    screen.ensureRow(regionBottomRow(screen));
    const auto top = regionTopRow(screen);
    const auto bottom = regionBottomRow(screen);
    if (bottom < top) return;
    // At least one row is scrolled, and at most the region's height, since further steps would
    // just replace empty rows with empty rows.
    const auto k = std::max<std::int64_t>(1, std::min(n, bottom - top + 1));
    for (std::int64_t i = 0; i < k; ++i) {
        if (top < screen.lineCount()) screen.removeLine(top);
        screen.insertEmptyLines(std::min(bottom, screen.lineCount()), 1);
    }
}

void Screen::scrollDown(std::int64_t n) {
    auto& screen = currentScreen();
    screen.ensureRow(regionBottomRow(screen));
    const auto top = regionTopRow(screen);
    const auto bottom = regionBottomRow(screen);
    if (bottom < top) return;
    const auto k = std::max<std::int64_t>(1, std::min(n, bottom - top + 1));
    for (std::int64_t i = 0; i < k; ++i) {
        const auto e = std::min(screen.lineCount() - 1, bottom);
        // The bottom row is removed before the empty one enters at the top, so rows below the
        // region end each step at their old index.
        if (e >= top) screen.removeLine(e);
        screen.insertEmptyLines(std::min(std::max<std::int64_t>(top, 0), screen.lineCount()), 1);
    }
}

void Screen::reverseIndex() {
    auto& screen = currentScreen();
    screen.ensureRow(regionBottomRow(screen));
    const auto top = regionTopRow(screen);
    const auto bottom = regionBottomRow(screen);
    if (screen.cursor.row <= top) {
        screen.insertEmptyLines(std::min(std::max<std::int64_t>(top, 0), screen.lineCount()), 1);
        // The insertion comes first here, so the row to drop is the one just pushed past the
        // region, at bottom + 1. The cursor row is not changed in this branch.
        const auto at = std::min(screen.lineCount() - 1, bottom + 1);
        if (at >= 0) screen.removeLine(at);
    } else {
        screen.cursor.row = std::max<std::int64_t>(screen.cursor.row - 1, 0);
    }
}

// --- line-editor redraw -----------------------------------------------------------------------------------

void Screen::completeReadlineRedraw(bool allowAtAnchor) {
    const auto& redrawAnchor = prompt_.redrawAnchor();
    if (!redrawAnchor || prompt_.redrawAwaitsCarriageReturn()) return;
    auto& screen = currentScreen();
    screen.ensureRow(screen.cursor.row);
    const auto last = maxColumn();
    // The redraw moves the cursor to the anchor and blanks from there: never above the screen, in the history.
    const auto anchorRow = clampValue<std::int64_t>(redrawAnchor->row, screenTopOf(screen),
                                                    std::max<std::int64_t>(screen.lineCount() - 1, 0));
    const auto anchorColumn = clampValue<std::int64_t>(redrawAnchor->column, 0, last);
    const auto column = clampValue<std::int64_t>(screen.cursor.column, 0, last);
    const auto row = screen.cursor.row;
    bool blank = false;
    // Below the anchor row, blanking applies only if no vertical move followed the return. After
    // such a move the redraw completes with the cells left as they are.
    if (!prompt_.redrawSawVerticalMoveAfterReturn() && row > anchorRow) {
        if (column < anchorColumn) return;
        blank = true;
    } else if (row == anchorRow) {
        if (column < anchorColumn) return;
        if (column == anchorColumn && !allowAtAnchor) return;
        blank = column == anchorColumn;
    }
    if (blank) {
        const auto style = currentStyleIndex();
        const auto endRow = prompt_.redrawEndRow().value_or(row);
        // Covers the furthest of the end row, cursor row and anchor row, but stops at the last
        // existing line: with 24 lines, anchor row 5, cursor row 7 and end row 30, it is 23.
        const auto lastBlank = std::min(std::max(screen.lineCount() - 1, anchorRow), std::max({endRow, row, anchorRow}));
        screen.ensureRow(lastBlank);
        for (auto r = anchorRow; r <= lastBlank; ++r) {
            // Text left of the anchor is kept on the anchor row; the rows below are blanked from
            // column 0.
            const auto from = r == anchorRow ? anchorColumn : 0;
            const auto count = static_cast<std::int64_t>(screen.lines[static_cast<std::size_t>(r)].cells().size());
            if (from < count) blankCells(screen, r, from, count, style);
            trimLine(screen, r);
        }
        screen.cursor = {anchorRow, anchorColumn};
        prompt_.redrawCompleted(CursorPosition{anchorRow, anchorColumn});
        return;
    }
    prompt_.redrawCompleted(std::nullopt);
}

// Does more than check: if the cursor is at or after the anchor, it also blanks the rows below the
// cursor through endRow. The cursor's own row is left to eraseInLine. With the cursor on row 5,
// endRow 7 and 20 lines, rows 6 and 7 are cleared; without endRow nothing is blanked, yet the
// result is still true.
bool Screen::eraseInLineRedrawCheck(std::optional<CursorPosition> anchor, std::optional<std::int64_t> endRow,
                                    std::uint32_t eraseStyle) {
    if (!anchor) return false;
    auto& screen = currentScreen();
    const auto last = maxColumn();
    const auto anchorRow = clampValue<std::int64_t>(anchor->row, 0, std::max<std::int64_t>(screen.lineCount() - 1, 0));
    const auto anchorColumn = clampValue<std::int64_t>(anchor->column, 0, last);
    const auto row = screen.cursor.row;
    const auto column = clampValue<std::int64_t>(screen.cursor.column, 0, last);
    if (row < anchorRow || (row == anchorRow && column < anchorColumn)) return false;
    const auto lastBlank = std::min(std::max(screen.lineCount() - 1, row), std::max(endRow.value_or(row), row));
    for (auto r = row + 1; r <= lastBlank; ++r) {
        screen.ensureRow(r);
        const auto count = static_cast<std::int64_t>(screen.lines[static_cast<std::size_t>(r)].cells().size());
        blankCells(screen, r, 0, count, eraseStyle);
        trimLine(screen, r);
        // An emptied row must no longer count as the wrapped rest of the row above.
        screen.setSoftWrapped(r, false);
    }
    return true;
}

}  // namespace kestrix::TerminalANSIEmulator
