/*
 * Checks that terminal lines packed into a compact frozen form give back the same cells, first for
 * single lines and then inside a running emulator. Hand-built cells go through FrozenCells, whose
 * blocks come from a FrozenArena, and are decoded and compared cell by cell. The line ring is run
 * against a deque under a fixed pseudo-random sequence. The emulator tests scroll output off a
 * short screen, so that lines freeze, then take snapshots, resize, edit or compact tables and
 * compare the result with a tall screen or with known text. Where a test is about frozen lines, it
 * first asserts that they are frozen, since ordinary cells would pass as well.
 */
#include "EmulatorTestSupport.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrix::TerminalANSIEmulator {
namespace {

// --- the compact form on its own ----------------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    std::vector<Cell> cells;
    // Leading cells that count as content. The cells from here on are blanks whose styles must
    // still survive, so decoding is checked against all of `cells`, not just this many.
    std::size_t used;
    // The layout expected for the used cells. A wide character, a right half or an interned
    // cluster among them makes it false.
    bool ascii;
};

// Makes one cell per byte, so it suits ASCII text only. The cast keeps a byte of 0x80 or more from
// turning negative where char is signed.
std::vector<Cell> asciiCells(std::string_view text, std::uint32_t style) {
    std::vector<Cell> cells;
    for (const char c : text) cells.push_back(Cell::make(static_cast<unsigned char>(c), style));
    return cells;
}

std::vector<Cell> joined(std::vector<std::vector<Cell>> parts) {
    std::vector<Cell> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(TerminalFrozenCells, DecodeGivesBackTheCells) {
    // The counts follow from the cells: "style runs" has 3 + 5 + 4 = 12 used cells, while "unused
    // blanks in other styles" has 7 cells of which 2 are used, and the 5 blanks must come back
    // with styles 2, 2, 2, 0, 0. Style index 70'000 does not fit in 16 bits, so a narrower field
    // would lose it.
    const std::vector<RoundTripCase> cases{
        {"one style", asciiCells("plain text", 0), 10, true},
        {"style runs", joined({asciiCells("red", 3), asciiCells(" and ", 0), asciiCells("bold", 7)}), 12, true},
        {"unused blanks in other styles", joined({asciiCells("ab", 1), asciiCells("   ", 2), asciiCells("  ", 0)}), 2, true},
        {"no used cells", asciiCells("    ", 5), 0, true},
        {"a run longer than eight cells after a short one",
         joined({asciiCells("x", 1), asciiCells("0123456789abcdefghij", 2), asciiCells("y", 1)}), 22, true},
        {"wide character with its right half",
         {Cell::make(0x4E2D, 4), Cell::make(Cell::kSpace, 4, true), Cell::make('a', 4)}, 3, false},
        {"interned cluster and a high style index",
         {Cell::make(Cell::kClusterBase + 17, 70'000), Cell::make(Cell::kSpace, 70'000, true), Cell::make(' ', 0)}, 2,
         false},
        {"non-ASCII only among the unused cells counts as ASCII",
         joined({asciiCells("ok", 0), asciiCells("  ", 9)}), 2, true},
        {"a right half alone", {Cell::make('a', 0), Cell::make(Cell::kSpace, 0, true)}, 2, false},
        {"ASCII before a wide character",
         {Cell::make('a', 1), Cell::make('b', 1), Cell::make(0x4E2D, 1), Cell::make(Cell::kSpace, 1, true)}, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrozenArena arena;
        // With no picture given, the text and the style runs can come only from the cells.
        const FrozenCells frozen(c.cells.data(), c.cells.size(), c.used, nullptr, arena);
        EXPECT_EQ(frozen.count(), c.cells.size());
        EXPECT_EQ(frozen.used(), c.used);
        EXPECT_EQ(frozen.isASCII(), c.ascii);
        std::vector<Cell> decoded;
        frozen.decode(decoded);
        EXPECT_EQ(decoded, c.cells);
        // A copy lives outside the arena and decodes the same.
        const FrozenCells copy(frozen);
        std::vector<Cell> copied;
        copy.decode(copied);
        EXPECT_EQ(copied, c.cells);
    }
}

TEST(TerminalFrozenCells, TextMovesToAPictureThatHoldsIt) {
    // 5 + 6 + 3 = 14 cells, of which 11 are used. The last three are blanks in a style of their
    // own, which no picture text carries.
    const auto cells = joined({asciiCells("hello", 2), asciiCells(" world", 0), asciiCells("   ", 3)});
    struct Case {
        const char* name;
        std::string pictureText;
        std::vector<SnapshotCell> storedCells;
        bool taken;
    };
    // A picture is taken when its text covers the 11 used characters and it stores no cells of its
    // own. Text that goes on for 14 characters is fine, 5 characters are too few.
    const std::vector<Case> cases{
        {"same text", "hello world", {}, true},
        {"text with the cursor's blanks after it", "hello world   ", {}, true},
        {"too short", "hello", {}, false},
        {"a picture with cells of its own", "hello world", std::vector<SnapshotCell>(11), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrozenArena arena;
        FrozenCells frozen(cells.data(), cells.size(), 11, nullptr, arena);
        auto picture = std::make_shared<SnapshotLine>();
        picture->plainText = c.pictureText;
        picture->storedCells = c.storedCells;
        EXPECT_EQ(frozen.usePicture(picture, arena), c.taken);
        // A refused picture must not be held either, or the line would read its text from a
        // picture that lacks it.
        EXPECT_EQ(frozen.picture() == picture, c.taken);
        // The text may now be the picture's and so run past the used cells, as with the 14
        // characters of the second case. Only the first 11 belong to the line.
        EXPECT_EQ(frozen.asciiText().substr(0, 11), "hello world");
        // Decoding must not depend on where the text lives: styles and trailing blanks come back
        // whether the picture was taken or refused.
        std::vector<Cell> decoded;
        frozen.decode(decoded);
        EXPECT_EQ(decoded, cells);
    }
}

// A snapshot line built from the cells marks where their styles change; the frozen line takes its runs from
// there and must end up as it would from the cells alone.
TEST(TerminalFrozenCells, RunsFromAPictureMatchRunsFromTheCells) {
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        std::size_t used;
        std::string text;                       // the picture's text
        std::vector<SnapshotSegment> segments;  // its segments, as the snapshot splits the text
    };
    // Segments and runs need not match one to one. At the prompt's end two segments cover seven
    // cells of style 2, which must stay one run. Blanks after "ab" change style at cells 2 and 5,
    // past the only segment, so those changes must be found in the cells. For "abc" the second
    // segment starts at 3, past the last cell, and must add no run.
    const std::vector<Case> cases{
        {"one segment", asciiCells("plain text", 0), 10, "plain text", {{0, 10, 0, false}}},
        {"a segment per style",
         joined({asciiCells("red", 3), asciiCells(" and ", 0), asciiCells("bold", 7)}), 12, "red and bold",
         {{0, 3, 0, false}, {3, 5, 1, false}, {8, 4, 2, false}}},
        {"the prompt's end splits one style",
         joined({asciiCells("$ ls", 2), asciiCells(" -l", 2)}), 7, "$ ls -l", {{0, 2, 0, true}, {2, 5, 0, false}}},
        {"unused blanks in other styles after the text",
         joined({asciiCells("ab", 1), asciiCells("   ", 2), asciiCells("  ", 0)}), 2, "ab", {{0, 2, 0, false}}},
        {"unused blanks in the last style of the text",
         joined({asciiCells("ab", 1), asciiCells("cd", 4), asciiCells("      ", 4)}), 4, "abcd",
         {{0, 2, 0, false}, {2, 2, 1, false}}},
        {"the cursor's blanks past the cells", asciiCells("abc", 5), 3, "abc   ", {{0, 3, 0, false}, {3, 3, 1, false}}},
        {"no used cells", asciiCells("    ", 5), 0, " ", {{SnapshotSegment::kBlankText, 1, 0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrozenArena arena;
        // The picture gets text and segments but no styles, so the style of each run has to be
        // read from the cells. In the case with a segment per style the segments say 0, 1, 2 where
        // the cells have 3, 0, 7.
        auto picture = std::make_shared<SnapshotLine>();
        picture->plainText = c.text;
        for (const auto& segment : c.segments) picture->segments.push_back(segment);
        const FrozenCells fromCells(c.cells.data(), c.cells.size(), c.used, nullptr, arena);
        const FrozenCells fromPicture(c.cells.data(), c.cells.size(), c.used, picture, arena);
        std::vector<Cell> decoded;
        fromPicture.decode(decoded);
        EXPECT_EQ(decoded, c.cells);
        // Decoding alone would not notice a style split into two equal runs, so the runs are
        // compared as well. The sizes must agree before the loop indexes both.
        ASSERT_EQ(fromPicture.runs().size(), fromCells.runs().size());
        for (std::size_t i = 0; i < fromCells.runs().size(); ++i) {
            EXPECT_EQ(fromPicture.runs()[i].start, fromCells.runs()[i].start) << "run " << i;
            EXPECT_EQ(fromPicture.runs()[i].style, fromCells.runs()[i].style) << "run " << i;
        }
    }
}

TEST(TerminalFrozenCells, BlocksOutliveTheirArena) {
    const auto cells = asciiCells("kept after the screen goes", 1);
    // Declared outside the inner scope, so the frozen lines are still there when the arena is
    // destroyed.
    std::vector<FrozenCells> kept;
    {
        FrozenArena arena;
        for (int i = 0; i < 3000; ++i) kept.emplace_back(cells.data(), cells.size(), cells.size(), nullptr, arena);
    }
    // Erasing assigns the later 1500 lines over the earlier ones and destroys the leftovers, so
    // blocks are given back after the arena has gone while others are still in use.
    kept.erase(kept.begin(), kept.begin() + 1500);
    for (const auto& frozen : kept) {
        std::vector<Cell> decoded;
        frozen.decode(decoded);
        ASSERT_EQ(decoded, cells);
    }
}

// A line frozen where its slab has only a little room left, for every amount of room up to a whole line: lines
// found to be beyond ASCII only after their ASCII start move to the codes layout either within the slab or into
// a new one.
TEST(TerminalFrozenCells, LinesAtTheEndOfASlabDecodeToTheirCells) {
    const std::vector<std::vector<Cell>> lines{
        joined({asciiCells("ascii in runs ", 1), asciiCells("of two styles", 2)}),
        joined({asciiCells("starts plain, ", 3), {Cell::make(0x4E2D, 4), Cell::make(Cell::kSpace, 4, true)},
                asciiCells(" then wide in another style", 5), asciiCells("    ", 0)}),
        {Cell::make(0x65E5, 6), Cell::make(Cell::kSpace, 6, true), Cell::make('x', 7), Cell::make(0xE9, 7)},
        joined({asciiCells("a late cluster", 8), {Cell::make(Cell::kClusterBase + 3, 9), Cell::make(Cell::kSpace, 9, true)}}),
        // A style change at every cell: its codes and runs need more room than its ASCII layout took.
        [] {
            // Styles 1 and 2 alternate over 40 ASCII cells. Only the 41st cell, 0xE9, shows that
            // the line is not ASCII, when most of it has already been gone through.
            std::vector<Cell> cells;
            for (std::uint32_t x = 0; x < 40; ++x) cells.push_back(Cell::make('a' + x % 26, 1 + x % 2));
            cells.push_back(Cell::make(0xE9, 3));
            cells.push_back(Cell::make(Cell::kSpace, 0));
            return cells;
        }(),
    };
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const auto& cells = lines[l];
        const auto used = cells.size() - (l == 1 || l == 4 ? 1 : 0);
        for (std::size_t room = 0; room <= 1024; room += 8) {
            SCOPED_TRACE(testing::Message() << "line " << l << ", room " << room);
            FrozenArena arena;
            // Reserves a whole slab and commits all but `room` bytes of it, so the line frozen
            // next finds exactly that much space. At room 0 the slab is full.
            arena.reserve(FrozenArena::kSlabSize);
            auto* filler = arena.commit(FrozenArena::kSlabSize - room);
            {
                // The inner scope ends the frozen line before the filler is released, so the
                // filler's block stays held for as long as the line exists.
                const FrozenCells frozen(cells.data(), cells.size(), used, nullptr, arena);
                std::vector<Cell> decoded;
                frozen.decode(decoded);
                ASSERT_EQ(decoded, cells);
                EXPECT_EQ(frozen.used(), used);
            }
            FrozenArena::release(filler);
        }
    }
}

// --- the ring of lines ---------------------------------------------------------------------------------------

// Every operation the screen uses, wrapping around the ring's end many times, against a deque of ids.
TEST(TerminalLineRing, BehavesAsADeque) {
    LineRing ring;
    std::deque<std::int64_t> reference;
    // Ids start at 1, which leaves 0 to mean a line nobody has filled in.
    std::int64_t nextID = 1;
    std::uint32_t seed = 7;
    // A fixed seed gives the same operations on every run, so a failing step can be reproduced.
    // Unsigned overflow wraps by definition, and the shift drops the low bits, which repeat
    // soonest in a generator of this kind. The bound must not be zero.
    auto random = [&seed](std::uint32_t bound) {
        seed = seed * 1'664'525u + 1'013'904'223u;
        return (seed >> 8) % bound;
    };
    // Compares sizes first so that `reference[i]` stays in range, then reads each line through
    // both the iterator and the index. A failed ASSERT leaves this lambda only, and the loop that
    // calls it goes on.
    auto expectSame = [&](int step) {
        ASSERT_EQ(ring.size(), reference.size()) << "step " << step;
        std::size_t i = 0;
        for (const auto& line : ring) {
            ASSERT_EQ(line.id, reference[i]) << "step " << step << " line " << i;
            ASSERT_EQ(ring[i].id, reference[i]);
            ++i;
        }
        if (!reference.empty()) {
            ASSERT_EQ(ring.front().id, reference.front());
            ASSERT_EQ(ring.back().id, reference.back());
        }
    };
    for (int step = 0; step < 4000; ++step) {
        const auto size = static_cast<std::uint32_t>(reference.size());
        // The value 5, which clears the ring, can come up only on the last of each 500 steps, 8
        // times at most in the run. Between those steps the ring tends to grow, as pushes and
        // inserts add more lines than pops and erases remove.
        switch (random(step % 500 == 499 ? 6 : 5)) {
        case 0:
        case 1: {
            auto& line = ring.emplace_back();
            EXPECT_EQ(line.id, 0) << "a fresh slot holds an empty line";
            EXPECT_TRUE(line.cells().empty());
            line.id = nextID;
            // Leaves a cell in the slot. If removing a line did not empty it, a later emplace_back
            // that reaches the same slot would find this cell and fail the check above.
            line.cells().push_back(Cell::make('a', 0));
            reference.push_back(nextID++);
            break;
        }
        case 2:
            if (size == 0) break;
            ring.pop_front();
            reference.pop_front();
            break;
        case 3: {
            if (size == 0) break;
            // Picks a half-open range of one to four lines, cut off at the end: with size 10, from
            // 8 and a draw of 3, `to` is min(10, 12) = 10.
            const auto from = random(size);
            const auto to = std::min(size, from + random(4) + 1);
            ring.erase(from, to);
            reference.erase(reference.begin() + from, reference.begin() + to);
            break;
        }
        case 4: {
            // The bound is size + 1, so inserting at the very end is covered too, and an empty
            // ring gives position 0.
            const auto at = random(size + 1);
            std::vector<Line> fresh(random(5) + 1);
            // The ids are noted before the lines are moved into the ring, and the deque is then
            // filled from them.
            std::vector<std::int64_t> ids;
            for (auto& line : fresh) {
                line.id = nextID;
                ids.push_back(nextID++);
            }
            ring.insert(at, std::move(fresh));
            reference.insert(reference.begin() + at, ids.begin(), ids.end());
            break;
        }
        default:
            ring.clear();
            reference.clear();
            break;
        }
        expectSame(step);
    }
    EXPECT_THROW((void)ring.at(ring.size()), std::out_of_range);
}

// --- history in the emulator ------------------------------------------------------------------------------

constexpr std::int64_t kHistoryColumns = 30;

// Lines of every kind of content, to be scrolled into the history of a short screen and kept on a tall one.
std::string mixedOutput(int lines) {
    // The entries aim at different layouts: blanks with a background, joined emoji, a combining
    // accent, an erase to the line's end in a colour, and text that wraps. Behind its number the
    // row of 65 x takes three rows of 30. With a three-digit number the wide character after 29
    // dots sits at index 4 + 29 = 33, the last column of the second row at width 17, where its two
    // cells do not fit.
    const std::vector<std::string> kinds{
        "plain ascii line",
        "\x1b[31mred\x1b[0m plain \x1b[1;44mbold on blue\x1b[0m",
        "\x1b[41m    \x1b[0m",
        "\x1b[1mbold with blanks   \x1b[0m",
        "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 wide",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 family \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
        "e\xCC\x81 accent",
        std::string(static_cast<std::size_t>(kHistoryColumns * 2 + 5), 'x'),
        "",
        "abc\x1b[44m\x1b[K\x1b[0m",
        std::string(static_cast<std::size_t>(kHistoryColumns - 1), '.') + "\xE4\xB8\xAD after",
        "\x1b[38;2;1;2;3mtrue colour\x1b[0m \x1b[4munder\x1b[0m",
    };
    std::string out;
    // The number in front makes each line distinct, so a lost or repeated line shows up in a
    // comparison.
    for (int i = 0; i < lines; ++i) out += std::to_string(i) + " " + kinds[static_cast<std::size_t>(i) % kinds.size()] + "\r\n";
    return out;
}

// Counts lines whose frozen() is not null, without changing them.
std::size_t frozenLines(const Emulator& parser) {
    std::size_t count = 0;
    for (const auto& line : parser.primaryScreen.lines) count += line.frozen() != nullptr ? 1 : 0;
    return count;
}

// The first `count` lines of both primary screens hold the same cells, read without thawing them.
void expectSameLines(const Emulator& tall, const Emulator& shortScreen, std::size_t count, const char* step) {
    SCOPED_TRACE(step);
    ASSERT_GE(tall.primaryScreen.lines.size(), count);
    ASSERT_GE(shortScreen.primaryScreen.lines.size(), count);
    for (std::size_t r = 0; r < count; ++r) {
        const auto& a = tall.primaryScreen.lines[r];
        const auto& b = shortScreen.primaryScreen.lines[r];
        ASSERT_EQ(a.softWrappedFromPrevious, b.softWrappedFromPrevious) << "row " << r;
        ASSERT_EQ(tall.usedLength(a), shortScreen.usedLength(b)) << "row " << r;
        const auto cellsA = tall.readCells(a);
        const auto cellsB = shortScreen.readCells(b);
        ASSERT_EQ(cellsA.size(), cellsB.size()) << "row " << r;
        for (std::size_t x = 0; x < cellsA.size(); ++x) {
            // Characters and styles are looked up through the emulator that owns the cell. Raw
            // indices could differ between the two, as each has its own style and cluster tables.
            ASSERT_EQ(tall.cellCharacter(cellsA[x]), shortScreen.cellCharacter(cellsB[x])) << "row " << r << " column " << x;
            ASSERT_EQ(tall.cellStyle(cellsA[x]), shortScreen.cellStyle(cellsB[x])) << "row " << r << " column " << x;
            ASSERT_EQ(cellsA[x].isWideContinuation(), cellsB[x].isWideContinuation()) << "row " << r << " column " << x;
        }
    }
}

std::vector<std::string> historyText(const Snapshot& snapshot, std::size_t count) {
    auto lines = snapshot.plainTextLines();
    // The minimum keeps resize from padding a snapshot that is too short with empty strings, so a
    // missing line still shows as a difference.
    lines.resize(std::min(lines.size(), count));
    return lines;
}

// A screen tall enough to keep every line is the reference for one whose lines went into the history.
TEST(TerminalFrozenHistory, HistoryKeepsEveryCellThroughSnapshotsAndReflow) {
    const auto output = mixedOutput(600);
    Emulator tall(kHistoryColumns, 2000, 5000);
    Emulator shortScreen(kHistoryColumns, 8, 5000);
    tall.consume(output);
    shortScreen.consume(output);
    // Leaves out the last row, which the final line break opened and where the cursor stands.
    const auto count = static_cast<std::size_t>(shortScreen.primaryScreen.lineCount() - 1);
    EXPECT_GT(frozenLines(shortScreen), 300u);
    // Nothing scrolls off the 2000 rows, so the reference holds ordinary cells and the comparison
    // is between the two forms.
    EXPECT_EQ(frozenLines(tall), 0u);
    expectSameLines(tall, shortScreen, count, "after output");

    const auto tallSnapshot = tall.makeSnapshot(true);
    const auto shortSnapshot = shortScreen.makeSnapshot(true);
    // An 8-row screen leaves count + 1 - 8 = count - 7 rows above it, so this bound asks that
    // nearly all of them are frozen once a snapshot was taken.
    EXPECT_GT(frozenLines(shortScreen), count - 10);
    EXPECT_EQ(historyText(tallSnapshot, count), historyText(shortSnapshot, count));
    for (std::size_t r = 0; r < count; ++r) {
        const auto& a = tallSnapshot.lines[r];
        const auto& b = shortSnapshot.lines[r];
        ASSERT_EQ(a.cellCount(), b.cellCount()) << "row " << r;
        for (std::size_t x = 0; x < a.cellCount(); ++x) {
            ASSERT_EQ(a.cell(x).isWideContinuation, b.cell(x).isWideContinuation) << "row " << r;
            ASSERT_EQ(a.character(x), b.character(x)) << "row " << r;
            ASSERT_EQ(a.style(x), b.style(x)) << "row " << r;
        }
    }
    expectSameLines(tall, shortScreen, count, "after a snapshot");

    // Reflows to a narrower width, a wider one and back to the first. The number of rows changes
    // each time, so the count is taken anew.
    for (const auto width : {std::int64_t{17}, std::int64_t{61}, kHistoryColumns}) {
        tall.resize(width, 2000);
        shortScreen.resize(width, 8);
        const auto lines = static_cast<std::size_t>(shortScreen.primaryScreen.lineCount() - 1);
        expectSameLines(tall, shortScreen, lines, "after a resize");
        EXPECT_EQ(historyText(tall.makeSnapshot(true), lines), historyText(shortScreen.makeSnapshot(true), lines));
    }
}

// Once the snapshot has built a history line, the line keeps no text of its own: the snapshot's holds it.
TEST(TerminalFrozenHistory, HistoryTextIsTheSnapshotsText) {
    Emulator parser(kHistoryColumns, 8, 5000);
    parser.consume(mixedOutput(120));
    const auto snapshot = parser.makeSnapshot(true);
    const auto top = static_cast<std::size_t>(snapshot.screenTopLine);
    ASSERT_GT(top, 100u);
    std::size_t shared = 0;
    for (std::size_t r = 0; r < top; ++r) {
        const auto* frozen = parser.primaryScreen.lines[r].frozen();
        ASSERT_NE(frozen, nullptr) << "row " << r;
        // Lines beyond ASCII and lines without used cells are not held to sharing the snapshot's
        // text.
        if (!frozen->isASCII() || frozen->used() == 0) continue;
        // Compares pointers, not text: an equal copy would not do.
        EXPECT_EQ(frozen->picture(), snapshot.lines.pointer(r)) << "row " << r;
        shared += 1;
    }
    // Keeps the loop from passing by skipping too much. About 11 of every 15 rows of this output
    // are ASCII.
    EXPECT_GT(shared, top / 2);
}

// Lines that come back onto a taller screen can be written again.
TEST(TerminalFrozenHistory, LinesBackOnTheScreenCanBeEdited) {
    Emulator parser(kHistoryColumns, 8, 5000);
    std::string output;
    for (int i = 0; i < 40; ++i) output += "\x1b[32mline " + std::to_string(i) + "\x1b[0m tail\r\n";
    parser.consume(output);
    parser.makeSnapshot(true);
    // The edit below is worth testing only if the row was frozen before the resize.
    ASSERT_NE(parser.primaryScreen.lines[20].frozen(), nullptr);
    parser.resize(kHistoryColumns, 30);
    // The 40 lines and the cursor's row make 41. With 30 on the screen the top is row 11, and
    // buffer row 20 is then screen row 20 - 11 + 1 = 10 in the sequence, which counts from 1. Its
    // column 6 is cell 5, the first digit of "20".
    const auto top = parser.screenTop();
    ASSERT_LE(top, 20);
    // Row 20 of the buffer is on the screen now: overwrite two cells in its middle.
    parser.consume("\x1b[" + std::to_string(20 - top + 1) + ";6H\x1b[1mXY\x1b[0m");
    EXPECT_EQ(test::trimRight(parser.rowText(20)), "line XY tail");
    const auto snapshot = parser.makeSnapshot(true);
    const auto& line = snapshot.lines[20];
    EXPECT_EQ(line.plainText, "line XY tail");
    // Cells on both sides of the edit keep their styles: green from cell 0, bold at cell 5, and no
    // bold in "tail", which starts at cell 8.
    EXPECT_EQ(line.style(0).foreground, ANSIColor::named(NamedColor::green));
    EXPECT_TRUE(line.style(5).bold);
    EXPECT_FALSE(line.style(8).bold);
    EXPECT_EQ(test::trimRight(snapshot.lines[19].plainText), "line 19 tail");
}

// Compacting the style and cluster tables renumbers frozen lines too.
TEST(TerminalFrozenHistory, TableCompactionKeepsFrozenStylesAndClusters) {
    Emulator parser(kHistoryColumns, 8, 5000);
    // Styles and clusters that are gone by the compaction, so the kept ones get new numbers.
    parser.consume("\x1b[?1049h\x1b[31ma\x1b[32mb\x1b[33mc\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
                   "\x1b[0m\x1b[?1049l");
    parser.consume("\x1b[48;2;1;2;3mkept\x1b[0m \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\r\n");
    // Twenty lines push the first one off the 8-row screen, and the snapshot after them leaves it
    // frozen.
    for (int i = 0; i < 20; ++i) parser.consume("filler\r\n");
    parser.makeSnapshot(true);
    ASSERT_NE(parser.primaryScreen.lines[0].frozen(), nullptr);
    // A flood of styles on the alternate screen, in chunks, so the tables are compacted on the way.
    parser.consume("\x1b[?1049h");
    std::string styles;
    // Gives 70'000 different backgrounds: i = 0 is (0, 0, 10) and i = 65'536 is (0, 0, 11). The
    // last part is 10 or 11, so none equals the kept style's (1, 2, 3).
    for (int i = 0; i < 70'000; ++i) {
        styles += "\x1b[48;2;" + std::to_string(i % 256) + ";" + std::to_string((i / 256) % 256) + ";" +
                  std::to_string(i / 65'536 + 10) + "mx";
        if (styles.size() > 60'000) {
            parser.consume(styles);
            styles.clear();
        }
    }
    parser.consume(styles + "\x1b[0m\x1b[?1049l");
    ASSERT_LT(parser.styleTableSize(), 70'000u);
    ASSERT_EQ(parser.clusterTableSize(), 1u);
    ASSERT_NE(parser.primaryScreen.lines[0].frozen(), nullptr);
    const auto snapshot = parser.makeSnapshot(true);
    const auto& line = snapshot.lines[0];
    EXPECT_EQ(line.plainText, "kept \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    EXPECT_EQ(line.style(0).background, ANSIColor::rgb(1, 2, 3));
    // "kept" fills cells 0 to 3, the plain space is cell 4, and the cluster takes cells 5 and 6,
    // the latter as its right half.
    EXPECT_EQ(line.style(4), Style{});
    EXPECT_EQ(line.character(5), "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    EXPECT_TRUE(line.cell(6).isWideContinuation);
}

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
