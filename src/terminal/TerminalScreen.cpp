/*
 * Carries out what a terminal parser reports on rows of cells: printed text, control characters,
 * wraps and scrolling, on a primary and an alternate screen. Text takes the quickest writer whose
 * conditions hold and otherwise falls through to printCharacter, which places one element with
 * wrapping and wide-pair repair. A scalar that might still grow into a larger text element is held
 * until a break is known, so execute flushes it before acting. Cells carry a character code and a
 * style index; the style and cluster tables behind them are compacted when a chunk of input ends.
 * Rows that scroll far enough above the primary screen are frozen, and their cell storage goes
 * back to a spare list for new rows. Input runs between beginInput and finishInput.
 */
#include "terminal/TerminalScreen.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kestrix::TerminalANSIEmulator {

namespace {

// Appends cells of one style made from ASCII bytes, built in place in one pass.
[[gnu::always_inline]] inline void appendAsciiCells(std::vector<Cell>& cells, const unsigned char* src, std::size_t count,
                                                    std::uint32_t style) {
    // The iterators below hold the address of this lambda, so they must not outlive this call. A
    // byte is used directly as the cell's character code, which holds for ASCII alone.
    const auto make = [src, style](std::size_t k) { return Cell::make(src[k], style); };
    using Made = MadeIterator<Cell, const decltype(make)>;
    cells.insert(cells.end(), Made{&make, 0}, Made{&make, count});
}

// The seed is mixed in before the multiplication, so the order of the calls counts: red on blue
// and blue on red end in different hashes although the same values go in.
std::size_t mixStyleHash(std::size_t seed, std::size_t value) {
    value *= 0x9E3779B97F4A7C15ull;
    value ^= value >> 29;
    return (seed ^ value) * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
}

// The added one keeps a color whose packed value is 0 apart from no color, which gives 0.
std::size_t colorHash(const std::optional<ANSIColor>& color) {
    return color ? (static_cast<std::size_t>(color->packed()) + 1) : 0;
}

}  // namespace

std::optional<NamedColor> namedColorFromRawValue(std::int64_t value) {
    if (value < 0 || value > 15) return std::nullopt;
    return static_cast<NamedColor>(value);
}

std::size_t Style::hash() const {
    std::size_t flags = (bold ? 1u : 0u) | (dim ? 2u : 0u) | (italic ? 4u : 0u) | (underline ? 8u : 0u) |
                        (doubleUnderline ? 16u : 0u) | (inverse ? 32u : 0u) | (blink ? 64u : 0u) |
                        (hidden ? 128u : 0u) | (strikethrough ? 256u : 0u);
    std::size_t h = mixStyleHash(0, flags);
    h = mixStyleHash(h, colorHash(foreground));
    h = mixStyleHash(h, colorHash(background));
    return mixStyleHash(h, colorHash(underlineColor));
}

// --- tables ---------------------------------------------------------------------------------------

StyleTable::StyleTable() { internKept(Style{}); }

// Packs a style into two words that can be compared instead of its fields. Each color takes 27
// bits: 26 of value and bit 26 set to say the color is there. The foreground fills bits 0 to 26,
// the background 27 to 53 and the nine flags 54 to 62; the underline color has the second word to
// itself. A bold style without colors gives 1 << 54 and 0. A tenth flag would still fit, at bit
// 63, but no more than that.
StyleTable::Key StyleTable::pack(const Style& s) {
    auto color = [](const std::optional<ANSIColor>& c) -> std::uint64_t {
        return c ? ((static_cast<std::uint64_t>(c->packed()) & 0x03FFFFFFu) | (1u << 26)) : 0;
    };
    const std::uint64_t flags = (s.bold ? 1u : 0u) | (s.dim ? 2u : 0u) | (s.italic ? 4u : 0u) |
                                (s.underline ? 8u : 0u) | (s.doubleUnderline ? 16u : 0u) | (s.inverse ? 32u : 0u) |
                                (s.blink ? 64u : 0u) | (s.hidden ? 128u : 0u) | (s.strikethrough ? 256u : 0u);
    return Key{color(s.foreground) | (color(s.background) << 27) | (flags << 54), color(s.underlineColor)};
}

namespace {

// The callers mask the result and keep its low bits, so the shifts fold the high bits, where the
// flags and the background lie, down into them.
std::size_t hashKey(std::uint64_t low, std::uint64_t high) {
    auto h = low * 0x9E3779B97F4A7C15ull ^ (high + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

// The capacity must stay a power of two, because `capacity - 1` serves as the mask: it starts at
// 64 and doubles. The old slots are thrown away and refilled from `keys_`, whose order gives each
// style its index.
void StyleTable::grow() {
    const auto capacity = std::max<std::size_t>(64, slots_.size() * 2);
    slots_.assign(capacity, Slot{});
    const auto mask = capacity - 1;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        // The keys are distinct, so looking for a free slot is enough and no key needs comparing.
        // A slot stores the index plus one, which leaves 0 to mean free.
        auto slot = hashKey(keys_[i].low, keys_[i].high) & mask;
        while (slots_[slot].index != 0) slot = (slot + 1) & mask;
        slots_[slot] = Slot{keys_[i], static_cast<std::uint32_t>(i + 1)};
    }
}

// Gives styles with an rgb foreground and at most bold, dim and italic an index made from those
// values themselves, so they take no room in the table and compaction passes them through
// unchanged. Zero says that the style does not qualify and must be interned; it is also the
// default style's index, so a caller has to read it as "not inline" here.
std::uint32_t StyleTable::inlineIndex(const Style& s) {
    if (!s.foreground || s.foreground->kind() != ANSIColor::Kind::rgb || s.background || s.underlineColor || s.underline || s.doubleUnderline || s.inverse || s.blink ||
        s.hidden || s.strikethrough) {
        return 0;
    }
    return inlineCode(s.foreground->packed(),
                      (s.bold ? kInlineBold : 0u) | (s.dim ? kInlineDim : 0u) | (s.italic ? kInlineItalic : 0u));
}

// Finds the style by linear probing or adds it at the end, and returns its index. Growing first
// keeps at most half of the slots taken, so the probe is sure to reach a free one and stop. With
// 64 slots, the first call made while 32 styles are held doubles the table.
std::uint32_t StyleTable::internKept(const Style& style) {
    const auto key = pack(style);
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    const auto mask = slots_.size() - 1;
    auto slot = hashKey(key.low, key.high) & mask;
    while (slots_[slot].index != 0) {
        if (slots_[slot].key == key) return slots_[slot].index - 1;
        slot = (slot + 1) & mask;
    }
    const auto index = static_cast<std::uint32_t>(styles_.size());
    slots_[slot] = Slot{key, index + 1};
    styles_.push_back(style);
    keys_.push_back(key);
    // A blank in such a style can still be seen, so usedPrefix has to count it as used rather than
    // trim it from the end of a row.
    marksUsed_.push_back((style.background.has_value() || style.underline || style.inverse) ? 1 : 0);
    return index;
}

// Refills the table so that a style's index is its place in the list. That holds when the list
// starts with the default style and has no repeats, as the one from compactTablesIfNeeded does:
// the default is interned up front at 0, and the list's own first entry then finds it there. The
// slot count is rounded up to a power of two for the mask: 100 styles ask for 204 slots and get
// 256.
void StyleTable::rebuild(std::vector<Style> styles) {
    styles_.clear();
    keys_.clear();
    marksUsed_.clear();
    // Sized for them all at once, so the table does not grow step by step again.
    slots_.assign(std::bit_ceil(std::max<std::size_t>(64, (styles.size() + 2) * 2)), Slot{});
    internKept(Style{});
    for (const auto& style : styles) internKept(style);
}

// Equal clusters share one index, so two cells showing the same cluster hold the same code. The
// width starts at -1, meaning not measured yet, and the three containers must grow together
// because an index is a position in both `clusters_` and `widths_`.
std::uint32_t ClusterTable::intern(std::string_view cluster) {
    if (auto it = index_.find(cluster); it != index_.end()) return it->second;
    const auto index = static_cast<std::uint32_t>(clusters_.size());
    clusters_.emplace_back(cluster);
    widths_.push_back(-1);
    index_.emplace(std::string(cluster), index);
    return index;
}

// Measures a cluster on the first request and remembers the answer. The index must come from
// intern or find, since it is not checked.
int ClusterTable::width(std::uint32_t index) {
    auto& known = widths_[index];
    if (known < 0) known = static_cast<std::int8_t>(terminalCellWidth(clusters_[index]));
    return known;
}

void ClusterTable::rebuild(std::vector<std::string> clusters) {
    clusters_.clear();
    widths_.clear();
    index_.clear();
    for (const auto& c : clusters) intern(c);
}

// --- screen buffer ----------------------------------------------------------------------------------

ScreenBuffer::ScreenBuffer() {
    // One row is there from the start, so code that clamps a row to `lineCount() - 1` has
    // somewhere to land.
    Line line;
    line.id = 0;
    lines.push_back(std::move(line));
}

// The spare cells come from popFront and freezeLine, which empty them before putting them aside,
// so the new line has no cells but keeps the old capacity.
Line ScreenBuffer::makeEmptyLine() {
    Line line;
    line.id = nextLineID++;
    if (!spareCells.empty()) {
        line.cells() = std::move(spareCells.back());
        spareCells.pop_back();
    }
    return line;
}

// Adds empty lines until `row` exists. A row above kMaximumRow is cut to it and so still does not
// exist afterwards; callers that index with the row have to clamp it themselves.
void ScreenBuffer::growToRow(std::int64_t row) {
    const auto target = clampValue<std::int64_t>(row, 0, kMaximumRow);
    if (lineCount() > target) return;
    while (lineCount() <= target) {
        // Built in place: a line is big enough that moving one in costs.
        auto& line = lines.emplace_back();
        line.id = nextLineID++;
        if (!spareCells.empty()) {
            line.cells() = std::move(spareCells.back());
            spareCells.pop_back();
        }
    }
    // The first row has nothing above it to continue, so it must not be marked as soft-wrapped.
    // Each operation that can change the first row repeats this repair.
    if (!lines.empty() && lines.front().softWrappedFromPrevious) setSoftWrapped(0, false);
}

// Makes the cell at `column` exist, which means a length of `column + 1`: a row of 3 cells padded
// to column 5 gets 3 blanks and ends with 6. A row that is long enough already returns before
// mutableLine is asked for.
void ScreenBuffer::padLine(std::int64_t row, std::int64_t column, std::uint32_t style) {
    row = clampValue<std::int64_t>(row, 0, kMaximumRow);
    ensureRow(row);
    column = clampValue<std::int64_t>(column, 0, kMaximumColumn);
    auto& cells = lines[static_cast<std::size_t>(row)].cells();
    if (static_cast<std::int64_t>(cells.size()) >= column + 1) return;
    auto& line = mutableLine(row);
    growCells(line.cells(), static_cast<std::size_t>(column + 1), Cell::make(Cell::kSpace, style));
}

// Rows below `cleanRows` count as unchanged except those listed in `dirtyRows`; rows from
// `cleanRows` on count as changed. When the list is full, the listed rows are folded into that
// limit by lowering it to the smallest of them, which reports more rows than were changed but
// misses none.
void ScreenBuffer::addDirtyRow(std::size_t r) {
    for (const auto d : dirtyRows) {
        if (d == r) return;
    }
    if (dirtyRows.size() < kMaximumDirtyRows) {
        dirtyRows.push_back(r);
        return;
    }
    touch(static_cast<std::int64_t>(r));
    for (const auto d : dirtyRows) cleanRows = std::min(cleanRows, d);
    dirtyRows.clear();
}

std::vector<std::int64_t> ScreenBuffer::allocateLineIDs(std::int64_t count) {
    std::vector<std::int64_t> ids;
    for (std::int64_t i = 0; i < count; ++i) ids.push_back(nextLineID++);
    return ids;
}

namespace {

// Moves the cursor and both saved cursors with their text after rows have left the top. With 5
// rows removed, row 12 becomes 7, and row 3, whose text is gone, becomes 0.
void lowerRows(ScreenBuffer& screen, std::int64_t removed) {
    auto lower = [removed](std::int64_t row) { return std::max<std::int64_t>(row - removed, 0); };
    screen.cursor.row = lower(screen.cursor.row);
    if (screen.savedCursor) screen.savedCursor->row = lower(screen.savedCursor->row);
    if (screen.savedState) screen.savedState->cursor.row = lower(screen.savedState->cursor.row);
}

// Drops the first `count` lines, which must exist, and shifts the change tracking with them: for 4
// lines, `cleanRows` goes from 10 to 6 and dirty rows 2 and 7 become just 3. Cursors are not
// touched here. trimScrollback and removeTopLines lower them afterwards, while removeLine and
// removeLines leave them where they are.
void popFront(ScreenBuffer& screen, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        auto& line = screen.lines.front();
        if (line.frozen() == nullptr && screen.spareCells.size() < ScreenBuffer::kMaximumSpareCells) {
            auto cells = line.takeCellStorage();
            if (cells.capacity() > 0) {
                cells.clear();
                screen.spareCells.push_back(std::move(cells));
            }
        }
        screen.lines.pop_front();
    }
    const auto removed = static_cast<std::size_t>(count);
    screen.removedFromTop += removed;
    screen.cleanRows = screen.cleanRows > removed ? screen.cleanRows - removed : 0;
    // Removed rows are taken out before the subtraction, because the row numbers are unsigned and
    // a smaller one would wrap round to a huge value.
    std::erase_if(screen.dirtyRows, [removed](std::size_t r) { return r < removed; });
    for (auto& r : screen.dirtyRows) r -= removed;
}

}  // namespace

// Trims down to the limit, but unforced calls first let 128 rows more pile up, so a stream of line
// feeds pays for trimming once in a while instead of at each row. With a limit of 1000, an
// unforced call does nothing up to 1128 rows and removes 129 at 1129; a forced one removes a
// single row at 1001. Returns how many rows went, which the prompt tracking needs to follow.
std::int64_t ScreenBuffer::trimScrollback(std::int64_t maximumRows, bool force) {
    const auto limit = clampValue<std::int64_t>(maximumRows, 1, kMaximumScrollback);
    const auto threshold = force ? limit : std::min<std::int64_t>(limit + 128, kMaximumScrollback);
    const auto count = lineCount();
    if (count <= threshold || count <= limit) return 0;
    const auto removed = count - limit;
    popFront(*this, removed);
    lowerRows(*this, removed);
    if (!lines.empty() && lines.front().softWrappedFromPrevious) setSoftWrapped(0, false);
    return removed;
}

// One line is kept whatever the count, and the number really removed is returned, so a caller
// shifts its own positions by that rather than by what it asked for.
std::int64_t ScreenBuffer::removeTopLines(std::int64_t count) {
    const auto k = std::min<std::int64_t>(std::max<std::int64_t>(count, 0), lineCount() - 1);
    if (k <= 0) return 0;
    popFront(*this, k);
    lowerRows(*this, k);
    if (lines.front().softWrappedFromPrevious) setSoftWrapped(0, false);
    return k;
}

// Row 0 goes through popFront, which counts it in `removedFromTop` and can reuse its cells; other
// rows are erased from the middle. A row that does not exist is ignored, and the buffer is not
// left empty.
void ScreenBuffer::removeLine(std::int64_t row) {
    if (!hasRow(row)) return;
    if (row == 0) {
        popFront(*this, 1);
    } else {
        touch(row);
        lines.erase(static_cast<std::size_t>(row), static_cast<std::size_t>(row) + 1);
    }
    if (lines.empty()) lines.push_back(makeEmptyLine());
    if (lines.front().softWrappedFromPrevious) setSoftWrapped(0, false);
}

// Removes the rows from `from` up to but not including `to`: 2 and 5 take out rows 2, 3 and 4.
// Without `keepOneLine` the buffer may end up empty, and the caller then has to add a line itself.
void ScreenBuffer::removeLines(std::int64_t from, std::int64_t to, bool keepOneLine) {
    from = clampValue<std::int64_t>(from, 0, lineCount());
    to = clampValue<std::int64_t>(to, 0, lineCount());
    if (from >= to) return;
    if (from == 0) {
        popFront(*this, to);
    } else {
        touch(from);
        lines.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    }
    if (lines.empty() && keepOneLine) lines.push_back(makeEmptyLine());
    if (!lines.empty() && lines.front().softWrappedFromPrevious) setSoftWrapped(0, false);
}

// `at` may equal the line count, which appends. The rows from `at` down change their number, so
// all of them are marked as changed before the insertion.
void ScreenBuffer::insertEmptyLines(std::int64_t at, std::int64_t count) {
    if (count <= 0) return;
    at = clampValue<std::int64_t>(at, 0, lineCount());
    touch(at);
    std::vector<Line> fresh;
    fresh.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) fresh.push_back(makeEmptyLine());
    lines.insert(static_cast<std::size_t>(at), std::move(fresh));
    if (lines.front().softWrappedFromPrevious) setSoftWrapped(0, false);
}

// --- parser basics -----------------------------------------------------------------------------------

Screen::Screen(std::int64_t columns, std::int64_t rows, std::int64_t maximumRows)
    : columnCount(std::max<std::int64_t>(columns, 20)),
      rowCount(std::max<std::int64_t>(rows, 8)),
      maximumBufferedRows(std::max<std::int64_t>(maximumRows, std::max<std::int64_t>(rows, 8))) {
    // Both screens start with a scroll region that covers all rows. On the primary screen that is
    // the condition under which moveDownOrScroll adds to the history instead of dropping the top
    // row.
    for (auto* screen : {&primaryScreen, &alternateScreen}) {
        screen->scrollRegionBottom = rowCount - 1;
        screen->ensureRow(rowCount - 1);
    }
}

// Keeps a copy of the style beside its index, so writeShortRunInPlace can tell by comparing bytes
// whether the index still fits. The assertion is what allows that comparison. Padding bytes that
// differ cost a trip through the slower path, not a wrong style.
std::uint32_t Screen::internCurrentStyle() {
    static_assert(std::is_trivially_copyable_v<Style>);
    currentStyleIndex_ = styles_.intern(currentStyle);
    currentStyleInterned_ = currentStyle;
    return currentStyleIndex_;
}

// A single scalar is its own code; longer elements are interned and numbered from kClusterBase.
// The letter e gives 0x65, while e followed by U+0301 gives kClusterBase plus the cluster's index.
// cellCharacter turns either kind back into text.
std::uint32_t Screen::characterCode(std::string_view element) {
    if (element.size() == 1) return static_cast<unsigned char>(element[0]);
    std::size_t length = 0;
    const auto scalar = decodeUTF8Scalar(element, 0, length);
    if (length == element.size()) return scalar;
    return Cell::kClusterBase + clusters_.intern(element);
}

std::string Screen::cellCharacter(const Cell& cell) const {
    if (cell.character >= Cell::kClusterBase) return clusters_[cell.character - Cell::kClusterBase];
    std::string out;
    appendUTF8(out, cell.character);
    return out;
}

// The right half of a wide pair is skipped, since its left half already gave the whole character.
// Trailing blanks are kept, and a row that does not exist gives empty text.
std::string Screen::rowText(std::int64_t row) const {
    const auto& screen = currentScreen();
    std::string out;
    if (!screen.hasRow(row)) return out;
    for (const auto& cell : readCells(screen.lines[static_cast<std::size_t>(row)])) {
        if (cell.isWideContinuation()) continue;
        out += cellCharacter(cell);
    }
    return out;
}

// Counts the cells up to the last one that shows something. Two letters followed by three plain
// spaces give 2, but a space with a background counts as used. The right half of a wide pair
// counts too, so a pair at the end is not cut in two.
std::int64_t Screen::usedPrefix(const Cell* cells, std::int64_t end) const {
    // Trailing blanks mostly share one style: a cell equal to the last unused one is unused too.
    auto used = end;
    Cell unused{0xFFFFFFFFu, 0};  // no cell holds this character
    while (used > 0) {
        const auto& cell = cells[used - 1];
        if (!(cell == unused)) {
            if (cell.isWideContinuation() || !cell.isSpace() || styles_.marksSpaceUsed(cell.style())) break;
            unused = cell;
        }
        --used;
    }
    return used;
}

// The cached length holds as long as the line keeps the stamp it was measured under, and a stamp
// of 0 turns caching off. Code that changes cells in place must therefore set the stamp to 0, or
// this keeps returning the old length.
std::int64_t Screen::usedLength(const Line& line) const {
    if (const auto* frozen = line.frozen()) return frozen->used();
    if (line.stamp != 0 && line.usedLengthStamp == line.stamp) return line.usedLengthCache;
    const auto& cells = line.cells();
    const auto used = usedPrefix(cells.data(), static_cast<std::int64_t>(cells.size()));
    if (line.stamp != 0) {
        line.usedLengthStamp = line.stamp;
        line.usedLengthCache = static_cast<std::int32_t>(used);
    }
    return used;
}

// For a frozen line the result is the shared `readScratch_`, so it stays good until the next
// frozen line is read. Holding the cells of two lines at once needs a copy.
const std::vector<Cell>& Screen::readCells(const Line& line) const {
    const auto* frozen = line.frozen();
    if (frozen == nullptr) return line.cells();
    frozen->decode(readScratch_);
    return readScratch_;
}

// --- history storage ----------------------------------------------------------------------------------------

void Screen::freezeLine(ScreenBuffer& screen, Line& line) {
    if (line.frozen() != nullptr) return;
    // Measured before the cells are taken out of the line, since afterwards there would be nothing
    // left to measure.
    const auto used = usedLength(line);
    auto storage = line.takeCellStorage();
    FrozenCells frozen;
    if (!storage.empty()) {
        std::shared_ptr<const SnapshotLine> picture;
        // A snapshot's picture of the line can be shared only if the line still has the stamp it
        // was taken under; after a change the picture shows old text.
        if (line.snapshotLine && line.stamp != 0 && line.snapshotStamp == line.stamp) {
            picture = line.snapshotLine;
        }
        frozen = FrozenCells(storage.data(), storage.size(), static_cast<std::size_t>(used), std::move(picture),
                             screen.frozenArena);
    }
    if (storage.capacity() > 0 && screen.spareCells.size() < ScreenBuffer::kMaximumSpareCells) {
        storage.clear();
        screen.spareCells.push_back(std::move(storage));
    }
    line.settle(std::move(frozen));
}

// Walks upward from the last row above both `from` and the screen, and stops at the first settled
// line, so the usual call looks at just a few rows. Lines further up that are not settled are left
// to sweepHistory.
void Screen::freezeHistory(std::int64_t from) {
    auto& screen = primaryScreen;
    for (auto r = std::min(screenTopOf(screen), from) - 1; r >= 0; --r) {
        auto& line = screen.lines[static_cast<std::size_t>(r)];
        if (line.settled()) break;
        freezeLine(screen, line);
    }
}

// Looks at 16 history rows a call, going round through `freezeSweep_`, and so reaches rows that
// freezeHistory stops short of. With 40 rows of history the calls cover 0 to 15, 16 to 31, then 32
// to 39 and 0 to 7. `all` goes through the whole history at once.
void Screen::sweepHistory(bool all) {
    auto& screen = primaryScreen;
    const auto top = static_cast<std::size_t>(screenTopOf(screen));
    if (top == 0) return;
    const auto count = all ? top : std::min<std::size_t>(top, 16);
    for (std::size_t i = 0; i < count; ++i) {
        // Also covers a history that has become shorter than the place reached last time.
        if (freezeSweep_ >= top) freezeSweep_ = 0;
        auto& line = screen.lines[freezeSweep_++];
        if (!line.settled()) freezeLine(screen, line);
    }
}

// --- trimming and prompt bookkeeping --------------------------------------------------------------------

// The primary screen keeps its limit while the alternate screen is shown too; positions the prompt tracking
// holds are on the current screen, so they move only when the primary screen is current.
void Screen::trimUnforced() {
    const auto removed = primaryScreen.trimScrollback(maximumBufferedRows, false);
    if (!usingAlternateScreen) prompt_.linesRemoved(removed);
}

void Screen::trimForced() {
    const auto removed = primaryScreen.trimScrollback(maximumBufferedRows, true);
    if (!usingAlternateScreen) prompt_.linesRemoved(removed);
}

// The limit cannot go below the rows on display, and a lower one takes effect at once.
void Screen::setMaximumBufferedRows(std::int64_t limit) {
    maximumBufferedRows = std::max(limit, rowCount);
    trimForced();
}

// When there is no prompt at the cursor, the request is left standing and the next finishInput
// tries again, since a prompt may arrive in several chunks.
bool Screen::capturePendingPromptAnchor() {
    if (!prompt_.captureRequested()) return false;
    if (auto anchor = promptAnchorAtCursor()) {
        prompt_.setAnchor(anchor);
        return true;
    }
    return false;
}

// --- parser events -----------------------------------------------------------------------------------------

void Screen::beginInput() {
    // The append target is a bare pointer into a row, so it must not be carried over from the
    // previous chunk. While `readingInput_` is set, writeShortRunInPlace may remember a new one.
    dropAppendTarget();
    readingInput_ = true;
    // Margins stay as the program set them: resetting the bottom margin per chunk would make scrolling
    // depend on where the network happened to cut the output.
    for (auto* screen : {&primaryScreen, &alternateScreen}) screen->ensureRow(rowCount - 1);
}

// The held element is written first, so that the prompt is looked for on a complete screen, and
// trimming comes before that search because it moves rows. An element cut by the end of the chunk
// is thus written early; a mark without width that opens the next chunk reaches it through
// appendCombiningMark.
void Screen::finishInput() {
    dropAppendTarget();
    readingInput_ = false;
    flushHeld();
    trimForced();
    capturePendingPromptAnchor();
    compactTablesIfNeeded();
    // Lines just above the screen wait for a snapshot, whose text they can then share.
    freezeHistory(screenTopOf(primaryScreen) - kUnfrozenHistoryRows);
}

// Expects what writeShortRunInPlace has checked: a run that is not empty and fits in the row, and
// a line that exists and is not frozen. With 10 cells and the cursor at column 4, a run of 3 is
// written over the cells in place, while a run of 6 reaches the end, so the row is cut at 4 and
// the run appended.
void Screen::writeShortRun(Line& line, std::string_view run) {
    auto& screen = currentScreen();
    const auto style = currentStyleIndex();
    const auto column = static_cast<std::size_t>(screen.cursor.column);
    const auto count = run.size();
    const auto after = column + count;
    screen.markDirty(screen.cursor.row);
    // The cells are about to change, so lengths and pictures kept under the old stamp must no
    // longer match.
    line.stamp = 0;
    auto& cells = line.cells();
    const auto* src = reinterpret_cast<const unsigned char*>(run.data());
    const auto blank = Cell::make(Cell::kSpace, style);
    const auto size = cells.size();
    if (size < column) {
        growCells(cells, column, blank);
    } else if (size > column) {
        // A wide pair the run cuts into at either end loses its other half.
        if (column > 0 && cells[column].isWideContinuation()) cells[column - 1] = blank;
        if (size > after) {
            auto* out = cells.data() + column;
            for (std::size_t k = 0; k < count; ++k) out[k] = Cell::make(src[k], style);
            if (cells[after].isWideContinuation()) cells[after] = blank;
            screen.cursor.column = static_cast<std::int64_t>(after);
            lastPrintedScalar_ = src[count - 1];
            prompt_.printed(false);
            return;
        }
        // The run covers the rest of the row: it is cut there and the run appended.
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(column), cells.end());
    }
    // Room for a full row is taken at once, so the runs that follow can be appended without moving
    // the cells.
    if (cells.capacity() < after) cells.reserve(std::max(static_cast<std::size_t>(columnCount), after));
    for (std::size_t k = 0; k < count; ++k) cells.push_back(Cell::make(src[k], style));
    screen.cursor.column = static_cast<std::int64_t>(after);
    lastPrintedScalar_ = src[count - 1];
    prompt_.printed(false);
}

namespace {
// Once per row and snapshot: kept out of the flattened ASCII path.
[[gnu::noinline, gnu::cold]] bool addDirtyRowApart(ScreenBuffer& screen, std::size_t row) {
    screen.addDirtyRow(row);
    return true;
}
}  // namespace

// Tries the cheapest write and returns false, with nothing written, when it does not apply.
// `shortLine` then tells the caller where to go: set, writeShortRun can take the run; still null,
// the run needs the general path with its flushing, wrapping and adding of rows.
inline bool Screen::writeShortRunInPlace(std::string_view run, Line*& shortLine) {
    const auto count = run.size();
    // The subtraction is unsigned, so an empty run wraps to a huge value and is refused by the
    // same test as one that is too long.
    if (count - 1 >= static_cast<std::size_t>(kShortAppend) || holding_ || prompt_.busy()) return false;
    auto& screen = currentScreen();
    const auto column = screen.cursor.column;
    const auto row = screen.cursor.row;
    const auto lineCount = screen.lineCount();
    if (column < 0 || static_cast<std::int64_t>(count) > columnCount - column || row < 0 || row >= lineCount ||
        row > kMaximumRow || regionBottomRow(screen) >= lineCount) {
        return false;
    }
    auto& line = screen.lines[static_cast<std::size_t>(row)];
    if (line.frozen() != nullptr) return false;
    // From here on writeShortRun could take the run.
    shortLine = &line;
    if (std::memcmp(&currentStyle, &currentStyleInterned_, sizeof(Style)) != 0) return false;
    const auto& cells = std::as_const(line).cells();
    const auto size = cells.size();
    const auto at = static_cast<std::size_t>(column);
    const auto after = at + count;
    const bool append = size == at;
    if (append) {
        // Without spare capacity the append would move the cells; writeShortRun takes over and
        // reserves a full row.
        if (cells.capacity() < after) return false;
    } else if (size <= after || (at > 0 && cells[at].isWideContinuation()) || cells[after].isWideContinuation()) {
        return false;
    }
    const auto style = currentStyleIndex_;
    const auto* src = reinterpret_cast<const unsigned char*>(run.data());
    line.stamp = 0;
    auto& out = line.cells();
    if (append) {
        appendAsciiCells(out, src, count, style);
        // Remembers where this run ended, so the next one can skip the checks. The room is bounded
        // by both the capacity and the screen width: with a capacity of 120, 80 columns and 30
        // cells written, 50 are left. Nothing checks the pointer again, so whatever moves the
        // cursor, the rows or the style has to drop the target first.
        if (readingInput_) {
            appendCells_ = &out;
            appendRoom_ = std::min(out.capacity(), static_cast<std::size_t>(columnCount)) - after;
            appendScreen_ = &screen;
        }
    } else {
        auto* to = out.data() + at;
        for (std::size_t k = 0; k < count; ++k) to[k] = Cell::make(src[k], style);
    }
    screen.cursor.column = static_cast<std::int64_t>(after);
    lastPrintedScalar_ = src[count - 1];
    prompt_.printed(false);
    // The first write to a row since the last snapshot marks it; the call comes last, so the path stays a leaf.
    const auto r = static_cast<std::size_t>(row);
    // Rows from `cleanRows` on count as changed already, and comparing with the last listed row
    // catches repeated writes to one row without a search. addDirtyRow finds duplicates further
    // back.
    if (r < screen.cleanRows && (screen.dirtyRows.empty() || screen.dirtyRows.back() != r)) {
        return addDirtyRowApart(screen, r);
    }
    return true;
}

// A run of ASCII never ends where a combining character follows: the parser hands such a run over with the
// scalars after it. Either way goes on in a call of its own, so the choice saves no registers.
void Screen::printASCII(std::string_view run) {
    // With room for 5, a run of 5 passes and one of 6 does not. An empty run wraps round in the
    // subtraction and fails as well.
    if (appendCells_ != nullptr && run.size() - 1 < appendRoom_) {
        appendFollowingRun(run);
        return;
    }
    printASCIIChecked(run);
}

// The run follows the last one at the end of the same row, which has room for it.
void Screen::appendFollowingRun(std::string_view run) {
    // Neither the stamp nor the dirty row is set here, because the run that set the target has
    // done both, and the style index is used without a check for the same reason.
    const auto count = run.size();
    const auto* src = reinterpret_cast<const unsigned char*>(run.data());
    appendAsciiCells(*appendCells_, src, count, currentStyleIndex_);
    appendRoom_ -= count;
    appendScreen_->cursor.column += static_cast<std::int64_t>(count);
    lastPrintedScalar_ = src[count - 1];
    prompt_.printed(false);
}

// Flattened so that the vector's append is inlined too.
void Screen::printASCIIChecked(std::string_view run) {
    // The cursor may be on another row by now. writeShortRunInPlace sets a new target if it can
    // append.
    dropAppendTarget();
    Line* shortLine = nullptr;
    if (writeShortRunInPlace(run, shortLine)) return;
    if (shortLine != nullptr) {
        writeShortRun(*shortLine, run);
        return;
    }
    printASCIIAnyhow(run);
}

void Screen::printASCIIAnyhow(std::string_view run) {
    flushHeld();
    // Set after the flush, which records the held element as the last one printed; printAsciiRun
    // records nothing.
    if (!run.empty()) lastPrintedScalar_ = static_cast<unsigned char>(run.back());
    // During a redraw each character goes by itself through the held path to printElement, where
    // the tracker can decide about every single space.
    if (prompt_.busy()) {
        for (const char c : run) holdScalar(static_cast<unsigned char>(c));
        flushHeld();
        return;
    }
    printAsciiRun(run);
}

void Screen::repeatLastCharacter(std::int64_t count) {
    // The last character may still be held and must be on the screen, and recorded, before it can
    // be repeated.
    flushHeld();
    if ((lastPrintedScalar_ == 0 && lastPrinted_.empty()) || count <= 0) return;
    std::string element;
    if (lastPrintedScalar_ != 0) {
        appendUTF8(element, lastPrintedScalar_);
    } else {
        element = lastPrinted_;
    }
    // Only what can be placed is repeated: more than the screen has cells change nothing further, nor do more
    // than a row's cells without wrapping, and a mark that takes no cell joins the one before until its
    // element is full.
    auto limit = std::max<std::int64_t>(columnCount, 1) * std::max<std::int64_t>(rowCount, 1);
    if (!autoWrapEnabled) limit = std::max<std::int64_t>(columnCount, 1);
    const auto width = lastPrintedScalar_ != 0 ? scalarCellWidth(lastPrintedScalar_) : terminalCellWidth(element);
    if (width <= 0) limit = static_cast<std::int64_t>(kMaximumClusterScalars);
    // On 80 columns and 24 rows a count of 5000 is cut to 1920 with wrapping on and to 80 with it
    // off, so a huge count cannot keep the screen busy.
    const auto times = std::min(count, limit);
    if (element.size() == 1 && static_cast<unsigned char>(element[0]) < 0x80) {
        printASCII(std::string(static_cast<std::size_t>(times), element[0]));
        return;
    }
    std::u32string scalars;
    for (std::size_t i = 0; i < element.size();) {
        std::size_t length = 0;
        scalars.push_back(decodeUTF8Scalar(element, i, length));
        i += length;
    }
    for (std::int64_t i = 0; i < times; ++i) {
        print(scalars);
        // Flushed after each copy, so that two copies next to each other are not held together as
        // one element.
        flushHeld();
    }
}

namespace {

// Bytes of the first `scalars` scalars of `text`.
std::size_t clusterPrefixBytes(std::string_view text, std::size_t scalars) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < scalars && at < text.size(); ++n) {
        std::size_t length = 0;
        decodeUTF8Scalar(text, at, length);
        at += length;
    }
    // The end falls between two scalars, so cutting the text there leaves valid UTF-8. For e
    // followed by U+0301, one scalar gives 1 byte and two give 3.
    return at;
}

// Printable ASCII and plain ideographs: one or two columns, and a certain boundary between any two of them.
bool isSimpleScalar(char32_t c) { return (c >= 0x20 && c < 0x7F) || isPlainIdeographic(c); }

std::int64_t simpleWidth(char32_t c) { return c < 0x80 ? 1 : 2; }

}  // namespace

void Screen::print(std::u32string_view run) {
    dropAppendTarget();
    const auto size = run.size();
    std::size_t i = 0;
    while (i < size) {
        // A held simple scalar followed by more: none of them can join its neighbour, so all but the last are
        // written at once where they fit at the end of the row, and the last is held.
        if (holding_ && heldCluster_.empty() && isSimpleScalar(heldScalar_) && isSimpleScalar(run[i])) {
            const auto room = inPlaceRoom();
            auto width = simpleWidth(heldScalar_);
            if (room >= width) {
                // Counts in the held scalar and each of `run` up to but not including `last`. With
                // a held, "bcd" to come and plenty of room, a, b and c are written with a width of
                // 3 and d is held. With room for 2, a and b are written and c is held; the next
                // round finds no room, and holdScalar sends c on to the path that can wrap.
                auto last = i;
                while (last + 1 < size && isSimpleScalar(run[last + 1]) && width + simpleWidth(run[last]) <= room) {
                    width += simpleWidth(run[last]);
                    ++last;
                }
                writeInPlace(heldScalar_, run.substr(i, last - i), width);
                lastPrintedScalar_ = last > i ? run[last - 1] : heldScalar_;
                heldScalar_ = run[last];
                heldLast_ = heldScalar_;
                i = last + 1;
                continue;
            }
        }
        holdScalar(run[i]);
        ++i;
    }
}

// The columns left in the row if the next cells can simply be appended, or -1 if they cannot: a
// redraw is followed, a row is missing, or the row's cells do not end at the cursor. A full row
// gives 0, which the caller's comparison with a width of 1 or 2 refuses as well.
std::int64_t Screen::inPlaceRoom() {
    if (prompt_.busy()) return -1;
    auto& screen = currentScreen();
    const auto row = screen.cursor.row;
    const auto column = screen.cursor.column;
    if (column < 0 || column > columnCount || row < 0 || row >= screen.lineCount() ||
        regionBottomRow(screen) >= screen.lineCount()) {
        return -1;
    }
    if (screen.lines[static_cast<std::size_t>(row)].cellCount() != static_cast<std::size_t>(column)) return -1;
    return columnCount - column;
}

// The caller must have found enough room with inPlaceRoom, and `width` must be the sum of
// simpleWidth over all the scalars, since the cursor moves by it unchecked. Scalars from 0x80 on
// are plain ideographs here and get a right half.
void Screen::writeInPlace(char32_t first, std::u32string_view rest, std::int64_t width) {
    auto& screen = currentScreen();
    const auto row = screen.cursor.row;
    auto& line = screen.lines[static_cast<std::size_t>(row)];
    auto& cells = line.cells();
    const auto style = currentStyleIndex();
    screen.markDirty(row);
    line.stamp = 0;
    if (cells.capacity() < static_cast<std::size_t>(columnCount)) cells.reserve(static_cast<std::size_t>(columnCount));
    auto put = [&](char32_t scalar) {
        cells.push_back(Cell::make(scalar, style));
        if (scalar >= 0x80) cells.push_back(Cell::make(Cell::kSpace, style, true));
    };
    put(first);
    for (const auto scalar : rest) put(scalar);
    screen.cursor.column += width;
    prompt_.printed(false);
}

// Keeps one text element back until a scalar arrives that does not belong to it. While the element
// is a single scalar, `heldCluster_` is empty and `heldScalar_` has it; the string is built when a
// second one may join. After e and U+0301 the string holds both, and a following x has them
// written as one cell and is held in their place.
void Screen::holdScalar(char32_t scalar) {
    if (holding_) {
        if (!graphemeBreakCertain(heldLast_, scalar)) {
            if (heldCluster_.empty()) heldGrapheme_ = graphemeStart(heldScalar_);
            const auto join = graphemeContinues(heldGrapheme_, scalar);
            if (join != GraphemeJoin::breaks) {
                if (heldCluster_.empty()) {
                    appendUTF8(heldCluster_, heldScalar_);
                    heldScalars_ = 1;
                }
                const auto size = heldCluster_.size();
                appendUTF8(heldCluster_, scalar);
                // When the quick rule cannot tell, the new scalar is already in the string and the
                // whole text is segmented to decide. If it proves to be one element, the state
                // starts afresh from this scalar.
                if (join == GraphemeJoin::joins || isSingleTextElement(heldCluster_)) {
                    if (join == GraphemeJoin::unknown) heldGrapheme_ = graphemeStart(scalar);
                    heldLast_ = scalar;
                    // Past the bound the element goes on, but its scalars are dropped.
                    if (heldScalars_ >= kMaximumClusterScalars) {
                        heldCluster_.resize(size);
                    } else {
                        ++heldScalars_;
                    }
                    return;
                }
                // The scalar was added on trial and does not belong, so it is taken off again
                // before the element is written.
                heldCluster_.resize(size);
            }
        }
        flushHeld();
    }
    holding_ = true;
    heldScalar_ = scalar;
    heldLast_ = scalar;
    heldCluster_.clear();
    heldScalars_ = 0;
}

void Screen::writeHeld() {
    holding_ = false;
    if (heldCluster_.empty()) {
        lastPrintedScalar_ = heldScalar_;
    } else {
        // Zero tells repeatLastCharacter that the last element is the string in `lastPrinted_` and
        // not a single scalar.
        lastPrintedScalar_ = 0;
        lastPrinted_ = heldCluster_;
    }
    if (heldCluster_.size() > 0) {
        std::size_t length = 0;
        const auto first = decodeUTF8Scalar(heldCluster_, 0, length);
        // The string can hold just one scalar: holdScalar starts it before it knows whether the
        // next one joins. Such an element is stored under its scalar and not interned.
        if (length == heldCluster_.size()) {
            printElement(heldCluster_, first, first < 0x80 ? 1 : scalarCellWidth(first));
        } else {
            // A cluster seen before keeps its index and width; kClusterBase alone asks for it to be interned.
            if (const auto index = clusters_.find(heldCluster_); index != ClusterTable::kMissing) {
                printElement(heldCluster_, Cell::kClusterBase + index, clusters_.width(index));
            } else {
                printElement(heldCluster_, Cell::kClusterBase, terminalCellWidth(heldCluster_));
            }
        }
        return;
    }
    const auto width = heldScalar_ < 0x80 ? 1 : scalarCellWidth(heldScalar_);
    // A scalar without width must not take a cell; it goes on to printCharacter, which joins it to
    // the character before.
    if (width > 0 && printScalarInPlace(heldScalar_, width)) return;
    elementScratch_.clear();
    appendUTF8(elementScratch_, heldScalar_);
    printElement(elementScratch_, heldScalar_, width);
}

// The common case of printCharacter: a scalar appended at the end of its row's cells, with no wrap, no
// line-editor redraw pending and the rows already there. False when it does not apply.
bool Screen::printScalarInPlace(char32_t scalar, int width) {
    if (prompt_.busy()) return false;
    auto& screen = currentScreen();
    const auto row = screen.cursor.row;
    const auto column = screen.cursor.column;
    // The cursor may end exactly at `columnCount`, where the wrap is still pending. A wide scalar
    // at column 79 of 80 would need 81 columns and is refused here.
    if (column < 0 || column + width > columnCount || row < 0 || row >= screen.lineCount() ||
        regionBottomRow(screen) >= screen.lineCount()) {
        return false;
    }
    auto& line = screen.lines[static_cast<std::size_t>(row)];
    auto& cells = line.cells();
    if (cells.size() != static_cast<std::size_t>(column)) return false;
    const auto style = currentStyleIndex();
    screen.markDirty(row);
    line.stamp = 0;
    if (cells.capacity() < static_cast<std::size_t>(columnCount)) cells.reserve(static_cast<std::size_t>(columnCount));
    cells.push_back(Cell::make(scalar, style));
    if (width == 2) cells.push_back(Cell::make(Cell::kSpace, style, true));
    screen.cursor.column = column + width;
    prompt_.printed(false);
    return true;
}

bool Screen::isSingleTextElement(std::string_view text) {
    walker_.reset(text);
    return walker_.next(0) >= text.size();
}

void Screen::printElement(std::string_view element, std::uint32_t code, int width) {
    // The tracker is asked before anything is placed, and a space it swallows leaves cells and
    // cursor alone. The fast writers may report false without asking whether they print a space,
    // because they first make sure the tracker is not busy.
    if (prompt_.printed(element == " ")) return;
    printCharacter(element, code, width);
}

// Writes the run row by row. At the right edge one character goes through printCharacter, which
// wraps, and the rest follows on the new row: from column 78 of 80, a run of 5 puts 2 on this row,
// 1 through printCharacter and 2 after it. With wrapping off, each character past the edge
// overwrites the last column.
void Screen::printAsciiRun(std::string_view run) {
    const auto style = currentStyleIndex();
    const auto end = run.size();
    std::size_t i = 0;
    while (i < end) {
        auto& screen = currentScreen();
        const auto column = screen.cursor.column;
        if (column >= columnCount || column < 0) {
            printCharacter(run.substr(i, 1), static_cast<unsigned char>(run[i]), 1);
            ++i;
            continue;
        }
        screen.ensureRow(regionBottomRow(screen));
        const auto row = clampValue<std::int64_t>(screen.cursor.row, 0, kMaximumRow);
        screen.cursor.row = row;
        screen.ensureRow(row);
        const auto count = static_cast<std::int64_t>(std::min<std::size_t>(end - i, static_cast<std::size_t>(columnCount - column)));
        // Fetched after the rows are made sure of, and again in each round, because adding or
        // scrolling rows can move the lines.
        auto& line = screen.mutableLine(row);
        auto& cells = line.cells();
        if (cells.capacity() == 0) cells.reserve(static_cast<std::size_t>(columnCount));
        const auto blank = Cell::make(Cell::kSpace, style);
        const auto* src = reinterpret_cast<const unsigned char*>(run.data()) + i;
        if (static_cast<std::int64_t>(cells.size()) < column) growCells(cells, static_cast<std::size_t>(column), blank);
        if (static_cast<std::int64_t>(cells.size()) == column && count <= kShortAppend) {
            // A few cells at the end of the row: appended one by one, with nothing after them to repair.
            for (std::int64_t k = 0; k < count; ++k) cells.push_back(Cell::make(src[k], style));
            screen.cursor.column = column + count;
            i += static_cast<std::size_t>(count);
            continue;
        }
        if (column < static_cast<std::int64_t>(cells.size()) && column > 0 &&
            cells[static_cast<std::size_t>(column)].isWideContinuation()) {
            cells[static_cast<std::size_t>(column - 1)] = blank;
        }
        const auto after = column + count;
        if (static_cast<std::int64_t>(cells.size()) == column) {
            // Appended at the end of the row: the cells are made in place in one pass.
            appendAsciiCells(cells, src, static_cast<std::size_t>(count), style);
        } else {
            // Grow first, then write every cell in one loop the compiler can vectorise.
            if (static_cast<std::int64_t>(cells.size()) < after) cells.resize(static_cast<std::size_t>(after));
            auto* out = cells.data() + column;
            for (std::int64_t k = 0; k < count; ++k) out[k] = Cell::make(src[k], style);
        }
        // The run has just overwritten the left half of this pair, so the right half becomes an
        // ordinary blank.
        if (after < static_cast<std::int64_t>(cells.size()) && cells[static_cast<std::size_t>(after)].isWideContinuation()) {
            cells[static_cast<std::size_t>(after)] = blank;
        }
        screen.cursor.column = after;
        i += static_cast<std::size_t>(count);
    }
    prompt_.printed(false);
}

void Screen::execute(char control) {
    dropAppendTarget();
    // Held text belongs before the control, so it has to be on the screen before the cursor moves.
    flushHeld();
    switch (control) {
    case 0x08:
        if (!prompt_.backspace()) {
            // After a full row the wrap is carried out first, and the step back then crosses it:
            // from column 80 of 80 the cursor goes to the start of the next row and back to column
            // 79 of the full one.
            completePendingWrap();
            moveCursorBackward(1);
        }
        return;
    case 0x09:
        prompt_.tab();
        horizontalTab();
        return;
    case 0x0A: {
        // The text is read before the line feed moves the cursor off the line. One arming captures
        // one line.
        if (submittedLineCaptureArmed_ && !usingAlternateScreen) {
            submittedLineCaptureArmed_ = false;
            submittedLineCaptures_.push_back(prompt_.submittedLineText(*this));
        }
        // Full-screen programs on the alternate screen move down with a bare line feed and keep the column.
        const bool bare = !prompt_.lastWasCarriageReturn() && !usingAlternateScreen;
        lineFeed(currentScreen(), !usingAlternateScreen);
        prompt_.lineFeed(bare);
        trimUnforced();
        // On the normal screen a line feed with no carriage return before it also goes back to the
        // first column, so text sent with plain newlines does not drift to the right.
        if (bare) {
            completePendingWrap();
            currentScreen().cursor.column = 0;
        }
        return;
    }
    case 0x0D:
        // A carriage return at the pending-wrap position returns to the start of the full row; it does not
        // carry out the wrap, so a full row followed by CR LF is not followed by an empty row.
        currentScreen().cursor.column = 0;
        prompt_.carriageReturn(currentScreen().cursor, currentScreen().hasRow(currentScreen().cursor.row) &&
                                                           currentScreen().lines[static_cast<std::size_t>(currentScreen().cursor.row)].softWrappedFromPrevious);
        return;
    default:
        prompt_.otherControl();
        return;
    }
}

// If the previous arming has not met its line feed yet, it gets an empty entry, so the results
// stay in step with the armings. Arming twice and then submitting "ls" gives none and "ls".
void Screen::armSubmittedLineCapture() {
    if (submittedLineCaptureArmed_) submittedLineCaptures_.emplace_back();
    submittedLineCaptureArmed_ = true;
}

std::vector<std::optional<std::string>> Screen::takeSubmittedLineCaptures() { return std::exchange(submittedLineCaptures_, {}); }

void Screen::index() {
    lineFeed(currentScreen(), !usingAlternateScreen);
    prompt_.index();
    trimUnforced();
}

void Screen::nextLine() {
    index();
    completePendingWrap();
    currentScreen().cursor.column = 0;
    prompt_.returnedToLineStart(currentScreen().cursor);
}

// Moves the cursor one row down as a line feed does: inside the region, by growing a primary screen whose
// region is the whole screen, or by scrolling the region. Reports a move that did not scroll the region.
void Screen::moveDownOrScroll(ScreenBuffer& screen, bool isPrimary, bool markInsertedWrapped, bool& moved) {
    // `moved` stays false when the region scrolls, because the cursor then keeps its row and the
    // number of rows does not change. On a primary screen of 24 rows with a full region, a cursor
    // on row 23 goes to row 24 and a line is added below. With a region from 5 to 10, a cursor on
    // 10 stays there while row 5 goes.
    moved = false;
    bool grew = false;
    screen.ensureRow(regionBottomRow(screen));
    const auto top = regionTopRow(screen);
    const auto bottom = regionBottomRow(screen);
    const auto row = screen.cursor.row;
    const auto screenBottom = screenTopOf(screen) + rowCount - 1;
    if (row < top || row > bottom) {
        // Outside the region the cursor stops at the screen's last row.
        if (row < screenBottom || row < top) {
            screen.cursor.row = row + 1;
            moved = true;
        }
    } else if (row < bottom) {
        screen.cursor.row = row + 1;
        moved = true;
    } else if (isPrimary && screen.scrollRegionTop == 0 && screen.scrollRegionBottom == rowCount - 1) {
        if (row + 1 > kMaximumRow) {
            // At the row cap the oldest line makes room.
            prompt_.linesRemoved(screen.removeTopLines(1));
        }
        // Read again instead of using `row`, because removeTopLines may just have lowered the
        // cursor.
        screen.cursor.row = screen.cursor.row + 1;
        moved = true;
        grew = true;
    } else {
        // The region's top line is dropped, not moved into the history. After the removal the
        // buffer is one line shorter, so the place for the new line is limited to its end.
        screen.removeLine(top);
        const auto at = std::min(screen.lineCount(), bottom);
        screen.insertEmptyLines(at, 1);
        if (markInsertedWrapped && at > 0) screen.setSoftWrapped(at, true);
    }
    screen.cursor.row = clampValue<std::int64_t>(screen.cursor.row, 0, kMaximumRow);
    screen.ensureRow(screen.cursor.row);
    if (grew) {
        // One line freezes for each new one, so the storage of its cells goes straight to the new line.
        const auto r = screenTopOf(screen) - 1 - kUnfrozenHistoryRows;
        if (r >= 0 && !screen.lines[static_cast<std::size_t>(r)].settled()) {
            freezeLine(screen, screen.lines[static_cast<std::size_t>(r)]);
        }
    }
}

void Screen::lineFeed(ScreenBuffer& screen, bool isPrimary) {
    bool moved = false;
    moveDownOrScroll(screen, isPrimary, false, moved);
    // A line feed starts a new logical line, so the row it reaches does not continue the one
    // above, even if it did before.
    screen.setSoftWrapped(screen.cursor.row, false);
}

// Carries out a wrap that was put off when the last column was filled. A cursor past the last
// column is not enough; the row must be full as well, or there is no wrap to complete. The result
// tells whether the cursor moved without scrolling a region, which is when the primary screen may
// have grown and needs trimming.
bool Screen::completePendingWrapOn(ScreenBuffer& screen, bool isPrimary) {
    const auto row = clampValue<std::int64_t>(screen.cursor.row, 0, screen.lineCount() - 1);
    if (screen.cursor.column < columnCount) return false;
    if (usedLength(screen.lines[static_cast<std::size_t>(row)]) < columnCount) return false;
    screen.cursor.column = 0;
    bool moved = false;
    moveDownOrScroll(screen, isPrimary, true, moved);
    if (screen.cursor.row > 0) screen.setSoftWrapped(screen.cursor.row, true);
    return moved;
}

void Screen::completePendingWrap() {
    if (columnCount <= 0 || !autoWrapEnabled) return;
    if (completePendingWrapOn(currentScreen(), !usingAlternateScreen) && !usingAlternateScreen) trimUnforced();
}

// Steps back over soft wraps, but not to the left of the prompt's anchor on its row. With 80
// columns, the anchor at row 5, column 10, and the cursor at row 6, column 2, four steps take two
// columns to reach the start of row 6, one to reach column 79 of the full row 5, and one more to
// column 78.
void Screen::moveCursorBackward(std::int64_t count) {
    auto& screen = currentScreen();
    auto highest = rowCount - 1;
    if (!usingAlternateScreen) highest = std::max(highest, screen.lineCount() - 1);
    auto row = clampValue<std::int64_t>(screen.cursor.row, 0, std::min(highest, kMaximumRow));
    auto column = clampValue<std::int64_t>(screen.cursor.column, 0, kMaximumColumn);
    screen.ensureRow(row);
    const auto last = maxColumn();
    const auto anchor = prompt_.anchor();
    while (count >= 1) {
        // Leaving the pending-wrap position counts as one step, from 80 to 79.
        if (column > last) {
            column = last;
            --count;
            continue;
        }
        std::int64_t left = 0;
        if (anchor && anchor->row == row && anchor->column > 0) left = std::min(last, anchor->column);
        if (column > left) {
            const auto step = std::min(column - left, count);
            column -= step;
            count -= step;
            continue;
        }
        const auto b = row;
        if (b <= 0) break;
        const bool wrapped = screen.hasRow(b) && screen.lines[static_cast<std::size_t>(b)].softWrappedFromPrevious;
        // Rows below the anchor belong to the input, so the cursor may go up from them even where
        // no soft wrap is marked.
        const bool insideInput = anchor && b > anchor->row && b < screen.lineCount();
        if (!wrapped && !insideInput) break;
        row = b - 1;
        // Lands on the last used cell of the row above; an empty row would give -1 and is clamped
        // to column 0.
        column = clampValue<std::int64_t>(usedLength(screen.lines[static_cast<std::size_t>(row)]) - 1, 0, last);
        if (anchor && row == anchor->row) column = std::max(column, clampValue<std::int64_t>(anchor->column, 0, last));
        --count;
    }
    screen.cursor = {row, column};
}

void Screen::horizontalTab() {
    completePendingWrap();
    const auto last = maxColumn();
    // Stops lie every 8 columns, and the last column ends the row: column 5 goes to 8, column 8 to
    // 16, and column 75 of 80 to 79. Spaces are really written on the way, so the cells passed
    // over become blanks in the current style.
    const auto h = clampValue<std::int64_t>(currentScreen().cursor.column, 0, last);
    const auto stop = std::min((h / 8) * 8 + 8, last);
    while (currentScreen().cursor.column < stop) {
        const auto before = currentScreen().cursor;
        printCharacter(" ", ' ', 1);
        // A space that does not move the cursor would otherwise keep this loop running forever.
        if (currentScreen().cursor == before) break;
    }
}

// --- printing ---------------------------------------------------------------------------------------------

// `code` is the cell's character: a scalar or an interned cluster; kClusterBase alone asks for the element to be
// interned.
void Screen::printCharacter(std::string_view element, std::uint32_t scalarCode, int width) {
    completeReadlineRedraw(true);
    if (width <= 0) {
        appendCombiningMark(element);
        return;
    }
    const bool isPrimary = !usingAlternateScreen;
    auto& screen = currentScreen();
    const auto style = currentStyleIndex();
    if (const auto bottom = regionBottomRow(screen); bottom >= screen.lineCount()) screen.ensureRow(bottom);
    auto column = screen.cursor.column;
    // A wide character cannot be split over two rows, so at the last column it wraps as if the row
    // were full, and that column is left as it is.
    if (width == 2 && column == columnCount - 1 && autoWrapEnabled) column = columnCount;
    bool wrappedWithoutScroll = false;
    if (column < columnCount) {
        screen.cursor.row = clampValue<std::int64_t>(screen.cursor.row, 0, kMaximumRow);
    } else if (autoWrapEnabled) {
        column = 0;
        moveDownOrScroll(screen, isPrimary, true, wrappedWithoutScroll);
        if (screen.cursor.row > 0) screen.setSoftWrapped(screen.cursor.row, true);
    } else {
        column = columnCount - 1;
    }
    // The column is settled after the wrap, and row and column are read back from the cursor,
    // since the move down may have changed the row or scrolled the region.
    screen.cursor.column = clampValue<std::int64_t>(column, 0, kMaximumColumn);
    screen.ensureRow(screen.cursor.row);
    const auto row = screen.cursor.row;
    column = screen.cursor.column;
    // Interned here and not earlier, so an element without width, which has returned above, leaves
    // no entry in the table.
    const auto code = scalarCode == Cell::kClusterBase ? Cell::kClusterBase + clusters_.intern(element) : scalarCode;
    auto& line = screen.mutableLine(row);
    auto& cells = line.cells();
    if (cells.capacity() == 0) cells.reserve(static_cast<std::size_t>(columnCount));
    const auto blank = Cell::make(Cell::kSpace, style);
    const auto at = static_cast<std::size_t>(column);
    // Writing at the end of the row is the common case: append instead of pad and repair.
    if (cells.size() == at) {
        cells.push_back(Cell::make(code, style));
    } else {
        if (cells.size() < at + 1) growCells(cells, at + 1, blank);
        // Whatever pair covers this column loses both halves before the cell is written, so no
        // half is left without its partner.
        clearWidePairCells(cells, at, blank);
        cells[at] = Cell::make(code, style);
    }
    // With wrapping off, a wide character in the last column gets no right half, because there is
    // no column for it.
    if (width == 2 && column + 1 < columnCount) {
        if (cells.size() == at + 1) {
            cells.push_back(Cell::make(Cell::kSpace, style, true));
        } else {
            clearWidePairCells(cells, at + 1, blank);
            cells[at + 1] = Cell::make(Cell::kSpace, style, true);
        }
    }
    // The cursor may stop at `columnCount`, one past the last column: the wrap waits for the next
    // character.
    screen.cursor.column = std::min(column + width, columnCount);
    // Comes last because trimming removes lines from the front, after which `line` and `cells`
    // must not be used.
    if (isPrimary && wrappedWithoutScroll) trimUnforced();
}

void Screen::appendCombiningMark(std::string_view element) {
    auto& screen = currentScreen();
    const auto row = clampValue<std::int64_t>(screen.cursor.row, 0, kMaximumRow);
    screen.ensureRow(row);
    const auto& cells = screen.lines[static_cast<std::size_t>(row)].cells();
    if (cells.empty()) return;
    // Starts at the cell before the cursor and goes left past blanks to a cell with a character,
    // which also leads from the right half of a wide pair to its left half. If there are only
    // blanks, the mark is dropped.
    auto x = std::min<std::int64_t>(std::max<std::int64_t>(screen.cursor.column - 1, 0),
                                    static_cast<std::int64_t>(cells.size()) - 1);
    while (x >= 1 && cells[static_cast<std::size_t>(x)].isSpace()) --x;
    const auto& cell = cells[static_cast<std::size_t>(x)];
    if (cell.isSpace()) return;
    auto combined = cellCharacter(cell);
    const auto kept = combined.size();
    combined += element;
    // A cell keeps at most kMaximumClusterScalars scalars; the marks past them are dropped.
    combined.resize(clusterPrefixBytes(combined, kMaximumClusterScalars));
    // An unchanged size means the cell already holds as many scalars as it may. A mark that would
    // not form one element with the cell's text is dropped too.
    if (combined.size() == kept || !isSingleTextElement(combined)) return;
    const auto code = characterCode(combined);
    auto& line = screen.mutableLine(row);
    auto& target = line.cells()[static_cast<std::size_t>(x)];
    // The cell keeps its own style, whatever style is current when the mark arrives.
    target = Cell::make(code, target.style(), target.isWideContinuation());
}

// Prepares `column` for being overwritten by blanking the other half of a pair there. For a pair
// on columns 4 and 5, column 5 blanks both cells, while column 4 blanks just 5 and leaves 4 to the
// caller, who is about to write it.
void Screen::clearWidePairCells(std::vector<Cell>& cells, std::size_t column, Cell blank) {
    if (column >= cells.size()) return;
    if (cells[column].isWideContinuation()) {
        if (column > 0) cells[column - 1] = blank;
        cells[column] = blank;
    } else if (column + 1 < cells.size() && cells[column + 1].isWideContinuation()) {
        cells[column + 1] = blank;
    }
}

// The same repair on a row of a buffer. mutableLine is asked for only once a pair is found, so a
// row without one is not marked as changed.
void Screen::clearWidePair(ScreenBuffer& screen, std::int64_t row, std::int64_t column, std::uint32_t style) {
    if (!screen.hasRow(row) || column < 0) return;
    const auto& cells = screen.lines[static_cast<std::size_t>(row)].cells();
    const auto count = static_cast<std::int64_t>(cells.size());
    if (column >= count) return;
    const auto blank = Cell::make(Cell::kSpace, style);
    if (cells[static_cast<std::size_t>(column)].isWideContinuation()) {
        auto& line = screen.mutableLine(row);
        if (column > 0) line.cells()[static_cast<std::size_t>(column - 1)] = blank;
        line.cells()[static_cast<std::size_t>(column)] = blank;
    } else if (column + 1 < count && cells[static_cast<std::size_t>(column + 1)].isWideContinuation()) {
        screen.mutableLine(row).cells()[static_cast<std::size_t>(column + 1)] = blank;
    }
}

// --- table compaction ---------------------------------------------------------------------------------------

void Screen::compactTablesIfNeeded() {
    // The tables grow as styles and clusters appear and do not shrink when rows are trimmed, so
    // past a threshold they are rebuilt with just the entries the cells still use. An index is
    // mapped when it is first met; -1 marks one not met yet.
    if (styles_.size() < styleCompactionThreshold_ && clusters_.size() < clusterCompactionThreshold_) return;
    std::vector<std::int64_t> styleMap(styles_.size(), -1);
    std::vector<std::int64_t> clusterMap(clusters_.size(), -1);
    std::vector<Style> keptStyles{Style{}};
    std::vector<std::string> keptClusters;
    // The default style must keep index 0, where the table's rebuild puts it.
    styleMap[0] = 0;
    auto mapStyle = [&](std::uint32_t index) {
        // An inline index carries its style in itself and has no entry in the table to move.
        if (StyleTable::isInline(index)) return index;
        if (styleMap[index] < 0) {
            styleMap[index] = static_cast<std::int64_t>(keptStyles.size());
            keptStyles.push_back(styles_[index]);
        }
        return static_cast<std::uint32_t>(styleMap[index]);
    };
    auto mapCharacter = [&](std::uint32_t character) {
        if (character < Cell::kClusterBase) return character;
        const auto c = character - Cell::kClusterBase;
        if (clusterMap[c] < 0) {
            clusterMap[c] = static_cast<std::int64_t>(keptClusters.size());
            keptClusters.push_back(clusters_[c]);
        }
        return Cell::kClusterBase + static_cast<std::uint32_t>(clusterMap[c]);
    };
    for (auto* screen : {&primaryScreen, &alternateScreen}) {
        for (auto& line : screen->lines) {
            if (auto* frozen = line.frozen()) {
                for (auto& run : frozen->runs()) run.style = mapStyle(run.style);
                for (auto& code : frozen->codes()) {
                    // The continuation bit is no part of the character, so it is taken off before
                    // the code is looked up and put back afterwards.
                    code = mapCharacter(code & ~FrozenCells::kContinuationBit) | (code & FrozenCells::kContinuationBit);
                }
            } else {
                for (auto& cell : line.cells()) {
                    cell = Cell::make(mapCharacter(cell.character), mapStyle(cell.style()), cell.isWideContinuation());
                }
            }
            // What was kept for this line was built with the old numbers, so it must not be
            // matched or shared again.
            line.stamp = 0;
            line.snapshotLine.reset();
            line.snapshotSignature = 0;
        }
        screen->touchAll();
    }
    // The tables are replaced after all lines have been mapped, since the mapping reads the old
    // entries. Style indexes remembered elsewhere are forgotten with them.
    styles_.rebuild(std::move(keptStyles));
    renditionTransitions_.clear();
    paletteForegrounds_.fill(0);
    clusters_.rebuild(std::move(keptClusters));
    // The current style may not be in any cell yet, so it may be missing from the rebuilt table
    // and is interned again.
    currentStyleIndex_ = styles_.intern(currentStyle);
    currentStyleInterned_ = currentStyle;
    lastSnapshotLines_ = SnapshotLines();
    // The next rebuild waits until the table has doubled, and for at least 65536 entries. With
    // 50000 styles kept it comes at 100000, so a screen that really uses that many is not rebuilt
    // at the end of each chunk.
    styleCompactionThreshold_ = std::max<std::size_t>(1u << 16, styles_.size() * 2);
    clusterCompactionThreshold_ = std::max<std::size_t>(1u << 16, clusters_.size() * 2);
}

}  // namespace kestrix::TerminalANSIEmulator
