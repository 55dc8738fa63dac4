/*
 * Checks the snapshots an emulator makes of its screen, and how prompts and typed input are
 * recognised in them. The usual path is to feed text and escape sequences through fed() or
 * consume(), call makeSnapshot(), and compare lines, cells, segments and cursor with what is
 * expected; the flag passed to makeSnapshot says whether the cursor is shown.
 * expectMaximalSegments is the shared check that a line's segments, cells and styles describe the
 * same text. Further tests cover the storage behind snapshots: which lines successive snapshots
 * share, and what happens when lines or storage pieces are dropped on other threads. The last
 * group calls the prompt matcher directly and reads the editable region built on it.
 */
#include "EmulatorTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrix::TerminalANSIEmulator {
namespace {

using test::fed;

std::vector<std::string> plain(const Snapshot& snapshot) { return snapshot.plainTextLines(); }

// A snapshot line's segments as text, style and prompt flag.
struct Segment {
    // An owned copy, so a Segment stays valid after its snapshot is gone.
    std::string text;
    Style style;
    bool isPrompt;
    bool operator==(const Segment&) const = default;
};

// Resolves each segment's style through the line's style list, so that expectations name styles
// rather than indices into that list.
std::vector<Segment> segmentsOf(const SnapshotLine& line) {
    std::vector<Segment> segments;
    for (std::size_t s = 0; s < line.segments.size(); ++s) {
        segments.push_back({std::string(line.segmentText(s)), line.segmentStyle(s), line.segments[s].isPrompt});
    }
    return segments;
}

TEST(TerminalANSIEmulatorSnapshot, FreshParser) {
    Emulator parser(80, 24, 500);
    const auto snapshot = parser.makeSnapshot(true);
    // An empty screen still yields the row the cursor stands on, with one blank cell for the
    // cursor. The other 23 rows are left out.
    ASSERT_EQ(snapshot.lines.size(), 1u);
    const auto& line = snapshot.lines[0];
    EXPECT_EQ(line.id, 0);
    ASSERT_EQ(line.segments.size(), 1u);
    EXPECT_EQ(line.segmentText(0), " ");
    EXPECT_EQ(line.segmentStyle(0), SnapshotStyle{});
    EXPECT_FALSE(line.segments[0].isPrompt);
    EXPECT_EQ(line.plainText, " ");
    EXPECT_EQ(line.cellCount(), 1u);
    EXPECT_EQ(snapshot.cursor, (CursorState{0, 0, CursorState::Shape::block}));
    EXPECT_EQ(snapshot.columns, 80);
    EXPECT_EQ(snapshot.rows, 24);
    EXPECT_FALSE(snapshot.currentEditableInput || snapshot.currentEditableRegion || snapshot.currentPromptLine);
    EXPECT_EQ(snapshot.pendingControlSequenceCharacterCount, 0);
}

// Pins down how much of the primary screen is shown: rows down to the last text or the cursor,
// whichever is lower, and in a row the cells up to the last visible one. A shown cursor adds its
// own cell.
TEST(TerminalANSIEmulatorSnapshot, RowsCellsAndSegments) {
    struct Case {
        const char* name;
        std::string input;
        bool showsCursor;
        std::vector<std::string> plainText;
        std::vector<std::size_t> cellCounts;
    };
    // After "ab" the cursor stands in column 2, so the shown row has 3 cells. In the background
    // case the cursor jumps to the fifth column and writes a coloured space, so 5 cells count; a
    // foreground colour on a space shows nothing and the row shrinks to its single blank. The wide
    // character has one text element but 2 cells.
    const std::vector<Case> cases{
        {"cursor cell pads the row", "ab", true, {"ab "}, {3}},
        {"hidden cursor does not pad", "ab\x1b[?25l", true, {"ab"}, {2}},
        {"flag off does not pad", "ab", false, {"ab"}, {2}},
        {"blank rows up to the last text", "a\x1b[6;1Hb\x1b[3;1H", true, {"a", " ", " ", " ", " ", "b"}, {1, 1, 1, 1, 1, 1}},
        {"rows up to the cursor", "a\x1b[3;1H", true, {"a", " ", " "}, {1, 1, 1}},
        {"used background shows", "\x1b[5G\x1b[41m \x1b[0m\r\n", true, {"     ", " "}, {5, 1}},
        {"foreground alone does not", "\x1b[5G\x1b[31m \x1b[0m\r\n", true, {" ", " "}, {1, 1}},
        {"wide character", "\u4E2D\r\n", true, {"\u4E2D", " "}, {2, 1}},
        {"pending wrap shows the next row", "\x1b[4;1H" + std::string(20, 'x'), true,
         {" ", " ", " ", std::string(20, 'x'), " "}, {1, 1, 1, 20, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = fed(20, 8, {c.input});
        const auto snapshot = parser.makeSnapshot(c.showsCursor);
        EXPECT_EQ(plain(snapshot), c.plainText);
        std::vector<std::size_t> counts;
        for (const auto& line : snapshot.lines) counts.push_back(line.cellCount());
        EXPECT_EQ(counts, c.cellCounts);
    }
}

// Twenty characters fill the row, and the wrap stays pending until another one arrives. On the
// primary screen the snapshot already shows the cursor where that character will land, at the
// start of the next row.
TEST(TerminalANSIEmulatorSnapshot, PendingWrapCursor) {
    auto parser = fed(20, 8, {"\x1b[4;1H" + std::string(20, 'x')});
    auto snapshot = parser.makeSnapshot(true);
    EXPECT_EQ(snapshot.cursor, (CursorState{4, 0, CursorState::Shape::block}));
    EXPECT_TRUE(snapshot.lines[4].isSoftWrappedFromPrevious);

    // The pending wrap is on the last of the 8 rows, so the next row does not exist in the buffer
    // yet. The snapshot adds it as a ninth line, with the identity that follows on from the line
    // above.
    auto bottom = fed(20, 8, {"\x1b[8;1H" + std::string(20, 'x')});
    snapshot = bottom.makeSnapshot(true);
    ASSERT_EQ(snapshot.lines.size(), 9u);
    const auto& virtualRow = snapshot.lines[8];
    EXPECT_EQ(virtualRow.id, 8);
    // The added row has no text of its own, yet it counts one cell so that the cursor has a place
    // to stand.
    EXPECT_EQ(virtualRow.plainText, "");
    EXPECT_EQ(virtualRow.segments.size(), 1u);
    EXPECT_EQ(virtualRow.cellCount(), 1u);

    // The alternate screen gets no added row: the cursor stays on the last column it filled, and
    // the line count remains the screen's 8 rows.
    auto alternate = fed(20, 8, {"\x1b[?1049h\x1b[4;1H" + std::string(20, 'x')});
    snapshot = alternate.makeSnapshot(true);
    EXPECT_EQ(snapshot.cursor, (CursorState{3, 19, CursorState::Shape::block}));
    EXPECT_EQ(snapshot.lines.size(), 8u);

    // The same input as in the first case, but with a scroll region of rows 2 to 6 set. The cursor
    // is then reported on the filled column as well.
    auto region = fed(20, 8, {"\x1b[2;6r\x1b[4;1H" + std::string(20, 'x')});
    EXPECT_EQ(region.makeSnapshot(true).cursor, (CursorState{3, 19, CursorState::Shape::block}));
}

TEST(TerminalANSIEmulatorSnapshot, CellsCarryCharacterAndStyle) {
    // Columns: a (red), wide 中 and its continuation (red), é (default), a family emoji cluster (bold, wide).
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    auto parser = fed(40, 8, {"\x1b[31ma\u4E2D\x1b[0m\u00E9\x1b[1m" + family + "\x1b[0m"});
    const auto snapshot = parser.makeSnapshot(false);
    const auto& line = snapshot.lines[0];
    // One cell for "a", two for the wide character, one for the accented letter and two for the
    // cluster make 6.
    ASSERT_EQ(line.cellCount(), 6u);
    Style red;
    red.foreground = ANSIColor::named(NamedColor::red);
    Style bold;
    bold.bold = true;
    // An empty string stands for the second cell of a wide character. That cell still carries the
    // style of the character it belongs to.
    const std::vector<std::string> characters{"a", "\u4E2D", "", "\u00E9", family, ""};
    const std::vector<Style> styles{red, red, red, Style{}, bold, bold};
    for (std::size_t x = 0; x < line.cellCount(); ++x) {
        SCOPED_TRACE(x);
        if (!line.cell(x).isWideContinuation) {
            EXPECT_EQ(line.character(x), characters[x]);
        }
        EXPECT_EQ(line.cell(x).isWideContinuation, characters[x].empty());
        EXPECT_EQ(line.style(x), styles[x]);
    }
    // Continuation cells add nothing to the text, so these 6 cells read as four characters.
    EXPECT_EQ(line.plainText, "a\u4E2D\u00E9" + family);
    ASSERT_EQ(line.segments.size(), 3u);
    EXPECT_EQ(line.segmentText(0), "a\u4E2D");
    EXPECT_EQ(line.segmentStyle(0), red);
    EXPECT_EQ(line.segmentText(2), family);
    EXPECT_EQ(line.segmentStyle(2), bold);

    // Equal pictures give equal lines; a different style of one cell does not.
    auto same = fed(40, 8, {"\x1b[31ma\u4E2D\x1b[0m\u00E9\x1b[1m" + family + "\x1b[0m"});
    auto other = fed(40, 8, {"\x1b[31ma\u4E2D\x1b[0m\u00E9\x1b[2m" + family + "\x1b[0m"});
    // Two different emulators made these lines, so they are equal by content and not because they
    // share storage.
    EXPECT_EQ(same.makeSnapshot(false).lines[0], line);
    EXPECT_NE(other.makeSnapshot(false).lines[0], line);

    // The virtual row after a pending wrap has an empty plainText but a blank segment " ".
    auto bottom = fed(20, 8, {"\x1b[8;1H" + std::string(20, 'x')});
    const auto wrapped = bottom.makeSnapshot(true);
    ASSERT_EQ(wrapped.lines.size(), 9u);
    EXPECT_EQ(wrapped.lines[8].segmentText(0), " ");
    EXPECT_EQ(wrapped.lines[8].character(0), " ");
    EXPECT_EQ(wrapped.lines[8].style(0), Style{});
}

// A segment ends where the style changes and also where the prompt ends, even if the style stays
// the same, as it does between the first two segments here.
TEST(TerminalANSIEmulatorSnapshot, SegmentsSplitOnStyleAndPrompt) {
    auto parser = fed(40, 8, {"user@host:~$ ls \x1b[31mred\x1b[0m"});
    const auto snapshot = parser.makeSnapshot(false);
    const auto& line = snapshot.lines[0];
    ASSERT_EQ(line.segments.size(), 3u);
    EXPECT_EQ(line.segmentText(0), "user@host:~$ ");
    EXPECT_TRUE(line.segments[0].isPrompt);
    EXPECT_EQ(line.segmentText(1), "ls ");
    EXPECT_FALSE(line.segments[1].isPrompt);
    EXPECT_EQ(line.segmentText(2), "red");
    EXPECT_EQ(line.segmentStyle(2).foreground, ANSIColor::named(NamedColor::red));
    // The prompt "user@host:~$ " takes 13 cells including its space, so cell 12 is the last of it
    // and cell 13 is the first of the input.
    EXPECT_TRUE(line.cell(0).isPrompt);
    EXPECT_FALSE(line.cell(13).isPrompt);
}

// Unlike the primary screen, the alternate screen is not cut after its last text: one character
// still gives all 24 rows.
TEST(TerminalANSIEmulatorSnapshot, AlternateScreenShowsEveryRow) {
    auto parser = fed(20, 24, {"\x1b[?1049hx"});
    EXPECT_EQ(parser.makeSnapshot(true).lines.size(), 24u);
}

TEST(TerminalANSIEmulatorSnapshot, BlankAndPending) {
    const auto blank = Snapshot::blank(5, 3);
    // The requested size of 5 by 3 is raised to the minimum of 20 columns and 8 rows.
    EXPECT_EQ(blank.columns, 20);
    EXPECT_EQ(blank.rows, 8);
    ASSERT_EQ(blank.lines.size(), 1u);
    EXPECT_TRUE(blank.lines[0].segments.empty());
    EXPECT_FALSE(blank.cursor.has_value());
    auto parser = fed(20, 8, {"\x1b[3"});
    // The escape character, the bracket and the digit are 3 characters held back until the
    // sequence is completed.
    EXPECT_EQ(parser.makeSnapshot(true).pendingControlSequenceCharacterCount, 3);
}

// Lines of ASCII keep no cells of their own; either way a snapshot cell says what the screen cell holds.
TEST(TerminalANSIEmulatorSnapshot, CellsMatchTheScreen) {
    for (const auto& name : test::fixtureNames()) {
        SCOPED_TRACE(name);
        auto parser = fed(80, 24, {test::readFixture(name)}, 1000);
        const auto snapshot = parser.makeSnapshot(false);
        // Read live from the emulator, so nothing may be consumed between taking the snapshot and
        // this comparison. Line r of the snapshot is then row r of the buffer, history included.
        const auto& screen = parser.currentScreen();
        for (std::size_t r = 0; r < snapshot.lines.size(); ++r) {
            const auto& line = snapshot.lines[r];
            const auto& cells = screen.lines[r].cells();
            for (std::size_t x = 0; x < line.cellCount(); ++x) {
                // A shown line may reach past the cells its row stores. Such a cell has to read as
                // a blank, but there is no stored style to compare it with.
                const auto cell = x < cells.size() ? cells[x] : Cell{};
                EXPECT_EQ(line.cell(x).isWideContinuation, cell.isWideContinuation()) << r << ":" << x;
                if (!cell.isWideContinuation()) {
                    EXPECT_EQ(line.character(x), parser.cellCharacter(cell)) << r << ":" << x;
                }
                if (x < cells.size()) {
                    EXPECT_EQ(line.style(x), parser.cellStyle(cell)) << r << ":" << x;
                }
            }
        }
    }
}

// Segments tile a line's text in maximal runs of one style and prompt state, and the styles are listed once
// each in order of first use.
void expectMaximalSegments(const SnapshotLine& line) {
    // Two positions advance at different speeds: column counts cells, offset counts bytes of
    // plainText. A wide CJK character moves column by 2 and offset by 3.
    std::size_t column = 0;
    std::size_t offset = 0;
    std::vector<SnapshotStyle> firstUse;
    for (std::size_t s = 0; s < line.segments.size(); ++s) {
        SCOPED_TRACE(s);
        const auto& segment = line.segments[s];
        // A segment starting at kBlankText does not point into plainText, so it cannot take part
        // in the tiling. Callers must leave such lines out.
        ASSERT_NE(segment.start, SnapshotSegment::kBlankText);
        EXPECT_EQ(segment.start, offset);
        offset += segment.length;
        if (s > 0) {
            const auto& before = line.segments[s - 1];
            // Two neighbours with the same style and prompt state would be one run cut in two.
            EXPECT_FALSE(before.styleIndex == segment.styleIndex && before.isPrompt == segment.isPrompt);
        }
        const auto& style = line.segmentStyle(s);
        if (std::find(firstUse.begin(), firstUse.end(), style) == firstUse.end()) firstUse.push_back(style);
        // Rebuilt from the cells, then held against the segment's own text, so an error in either
        // shows up.
        std::string text;
        // A wide character's second cell belongs to the character's segment and adds no text.
        for (; column < line.cellCount() &&
               (text.size() < segment.length || line.cell(column).isWideContinuation);
             ++column) {
            EXPECT_EQ(line.style(column), style) << column;
            EXPECT_EQ(line.cell(column).isPrompt, segment.isPrompt) << column;
            if (!line.cell(column).isWideContinuation) text += line.character(column);
        }
        EXPECT_EQ(text, line.segmentText(s));
    }
    // Together with the start checks above, these totals prove that no byte and no cell is left
    // over after the last segment.
    EXPECT_EQ(offset, line.plainText.size());
    EXPECT_EQ(column, line.cellCount());
    // Equal sizes rule out unused and repeated entries in the line's list; the loop then checks
    // their order.
    ASSERT_EQ(line.styles.size(), firstUse.size());
    for (std::size_t i = 0; i < firstUse.size(); ++i) EXPECT_EQ(line.styles[i], firstUse[i]);
}

TEST(TerminalANSIEmulatorSnapshot, SegmentsAreMaximalRuns) {
    for (const auto& name : test::fixtureNames()) {
        SCOPED_TRACE(name);
        auto parser = fed(80, 24, {test::readFixture(name)}, 1000);
        // The cursor is shown here, so the blanks that pad a row up to it take part in the check
        // too.
        const auto snapshot = parser.makeSnapshot(true);
        for (std::size_t r = 0; r < snapshot.lines.size(); ++r) {
            SCOPED_TRACE(r);
            // Passes over the row added after a pending wrap and rows whose blank is not part of
            // the text. The empty test comes first, so segments[0] is read just for lines that
            // have text.
            if (snapshot.lines[r].plainText.empty() || snapshot.lines[r].segments[0].start == SnapshotSegment::kBlankText) {
                continue;
            }
            expectMaximalSegments(snapshot.lines[r]);
        }
    }
}

TEST(TerminalANSIEmulatorSnapshot, PlainLineSegments) {
    Style red;
    red.foreground = ANSIColor::named(NamedColor::red);
    Style blueBack;
    blueBack.background = ANSIColor::named(NamedColor::blue);
    struct Case {
        const char* name;
        std::string input;
        std::vector<Segment> segments;
        std::size_t styleCount;
    };
    // The cursor's blank takes the style in force when the input ends: after a trailing red "d" it
    // joins that run as "d ", while after "ab" followed by a blue background it forms its own
    // segment. A style that returns is listed once, so four segments can share 2 styles. The blank
    // after a bare prompt is not part of the prompt.
    const std::vector<Case> cases{
        {"one style", "plain text", {{"plain text ", Style{}, false}}, 1},
        {"a style used twice", "a\x1b[31mbb\x1b[0mc\x1b[31md",
         {{"a", Style{}, false}, {"bb", red, false}, {"c", Style{}, false}, {"d ", red, false}}, 2},
        {"cursor cell in the current background", "ab\x1b[44m",
         {{"ab", Style{}, false}, {" ", blueBack, false}}, 2},
        {"padding in the current background continues its run", "\x1b[44mab",
         {{"ab ", blueBack, false}}, 1},
        {"prompt, then input in the same style", "user@host:~$ ls",
         {{"user@host:~$ ", Style{}, true}, {"ls ", Style{}, false}}, 1},
        {"style change inside the prompt", "\x1b[31muser@host\x1b[0m:~$ ls",
         {{"user@host", red, true}, {":~$ ", Style{}, true}, {"ls ", Style{}, false}}, 2},
        {"prompt alone", "user@host:~$ ", {{"user@host:~$ ", Style{}, true}, {" ", Style{}, false}}, 1},
        {"short runs coming back to earlier styles", "\x1b[31mab\x1b[0;44mcd\x1b[0mef\x1b[31mgh\x1b[0;44mij\x1b[0mk",
         {{"ab", red, false},
          {"cd", blueBack, false},
          {"ef", Style{}, false},
          {"gh", red, false},
          {"ij", blueBack, false},
          {"k ", Style{}, false}},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = fed(40, 8, {c.input});
        const auto snapshot = parser.makeSnapshot(true);
        const auto& line = snapshot.lines[0];
        EXPECT_EQ(segmentsOf(line), c.segments);
        EXPECT_EQ(line.styles.size(), c.styleCount);
        // A line of plain ASCII keeps no cells; they are worked out from its text and segments.
        // The check after this one reads them that way.
        EXPECT_TRUE(line.storedCells.empty());
        expectMaximalSegments(line);
    }
}

// The same for lines with characters beyond ASCII, which keep their cells: prompts, wide characters, clusters
// and the blanks up to the cursor in the current style.
TEST(TerminalANSIEmulatorSnapshot, NonASCIILineSegments) {
    Style red;
    red.foreground = ANSIColor::named(NamedColor::red);
    Style blueBack;
    blueBack.background = ANSIColor::named(NamedColor::blue);
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // Two regional indicators, which form a single character of two cells.
    const std::string flag = "\U0001F1E9\U0001F1EA";
    struct Case {
        const char* name;
        std::string input;
        std::vector<Segment> segments;
        // The text of each cell that is not a wide continuation, in order.
        std::vector<std::string> characters;
        std::size_t cells;
    };
    // The cell counts include continuation cells and the cursor. The first case has 13 cells of
    // prompt, 4 for two wide characters and 1 for the cursor, 18 in all. In the case of the cursor
    // moved right, the letter fills column 0 and the cursor goes from column 1 to 4, which leaves
    // 4 blue blanks and 5 cells in total.
    const std::vector<Case> cases{
        {"prompt, then wide input", "user@host:~$ \u4E2D\u6587",
         {{"user@host:~$ ", Style{}, true}, {"\u4E2D\u6587 ", Style{}, false}},
         {"u", "s", "e", "r", "@", "h", "o", "s", "t", ":", "~", "$", " ", "\u4E2D", "\u6587", " "}, 18},
        {"wide characters in a style, then the cursor cell in the current background",
         "\x1b[31m\u4E2D\x1b[0ma\x1b[44m", {{"\u4E2D", red, false}, {"a", Style{}, false}, {" ", blueBack, false}},
         {"\u4E2D", "a", " "}, 4},
        {"blanks up to a cursor moved right, in the current background", "\u00E9\x1b[44m\x1b[3C",
         {{"\u00E9", Style{}, false}, {"    ", blueBack, false}}, {"\u00E9", " ", " ", " ", " "}, 5},
        {"clusters in runs of their own style and of the text around them",
         "a" + family + "\x1b[31mb" + flag + "\x1b[0m\u00E9",
         {{"a" + family, Style{}, false}, {"b" + flag, red, false}, {"\u00E9 ", Style{}, false}},
         {"a", family, "b", flag, "\u00E9", " "}, 8},
        {"a style coming back after a wide character", "\x1b[31ma\x1b[0m\u4E2D\x1b[31mb",
         {{"a", red, false}, {"\u4E2D", Style{}, false}, {"b ", red, false}}, {"a", "\u4E2D", "b", " "}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = fed(40, 8, {c.input});
        const auto snapshot = parser.makeSnapshot(true);
        const auto& line = snapshot.lines[0];
        EXPECT_EQ(segmentsOf(line), c.segments);
        // A single character beyond ASCII is enough for the line to store its cells, since bytes
        // and columns no longer match.
        EXPECT_FALSE(line.storedCells.empty());
        ASSERT_EQ(line.cellCount(), c.cells);
        std::vector<std::string> characters;
        for (std::size_t x = 0; x < line.cellCount(); ++x) {
            if (!line.cell(x).isWideContinuation) characters.push_back(line.character(x));
        }
        EXPECT_EQ(characters, c.characters);
        expectMaximalSegments(line);
    }
}

// A character beyond ASCII or a change of style is found wherever it stands in a line, whether the line is
// read many cells at a time or one by one.
TEST(TerminalANSIEmulatorSnapshot, EveryColumnCountsForTextAndStyle) {
    // Moves one odd character through 40 columns. Such a character is easily missed at the edge of
    // a block when cells are compared several at a time, and every place in a block gets its turn
    // here.
    for (std::size_t column = 0; column < 40; ++column) {
        SCOPED_TRACE(column);
        const std::string before(column, 'a');
        // Keeps the text at 40 characters whatever the column, which leaves room for the cursor in
        // a row of 60 and avoids a wrap.
        const std::string after(39 - column, 'b');
        struct Case {
            const char* name;
            std::string input;
            std::string text;
            std::size_t segments;
            bool plain;
        };
        // The red character usually stands between two default runs, which gives 3 segments. At
        // column 0 nothing precedes it, so there are 2. At column 39 the run after it is just the
        // cursor's blank, and the count is still 3.
        const Case cases[] = {
            {"ASCII", before + "x" + after, before + "x" + after + " ", 1, true},
            {"one character beyond ASCII", before + "\u00E9" + after, before + "\u00E9" + after + " ", 1, false},
            {"one character in red", before + "\x1b[31mx\x1b[0m" + after, before + "x" + after + " ", column > 0 ? 3u : 2u,
             true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto parser = fed(60, 8, {c.input});
            const auto snapshot = parser.makeSnapshot(true);
            const auto& line = snapshot.lines[0];
            EXPECT_EQ(line.plainText, c.text);
            EXPECT_EQ(line.segments.size(), c.segments);
            EXPECT_EQ(line.storedCells.empty(), c.plain);
            expectMaximalSegments(line);
        }
    }
}

// Text of more bytes than cells: four-byte scalars a column each, and long clusters.
TEST(TerminalANSIEmulatorSnapshot, TextLongerThanItsCells) {
    std::string bold;
    // Each of these letters is four bytes in UTF-8 but one column wide, so the row holds 160 bytes
    // in 40 cells. Space reserved by the number of cells would be too small.
    for (int i = 0; i < 40; ++i) bold += "\U0001D400";
    // The base letter counts towards the limit of scalars in a cell, which is why the loop that
    // adds the marks starts at 1.
    std::string marks = "e";
    // As many marks as a cell keeps.
    for (std::size_t i = 1; i < kMaximumClusterScalars; ++i) marks += "\u0301";
    struct Case {
        const char* name;
        std::string input;
        std::size_t cells;
    };
    // The lengths passed to substr are multiples of 4, so no letter is cut: 40 bytes are ten
    // letters and 8 bytes are two. The mixed case therefore has 1 + 10 + 1 + 2 = 14 cells, the
    // last one 2 + 1 + 2 = 5.
    const std::vector<Case> cases{
        {"four-byte scalars fill the row", bold, 40},
        {"a cluster of many marks", "ab" + marks + "cd", 5},
        {"clusters and four-byte scalars mixed", marks + bold.substr(0, 40) + marks + "\u4E2D", 14},
        {"styles change between them", "\x1b[31m" + bold.substr(0, 8) + "\x1b[0m" + marks + "\x1b[1m" + bold.substr(0, 8), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = fed(40, 8, {c.input});
        // Without the cursor no blank is added at the end, so the text must equal the input's
        // printable part.
        const auto snapshot = parser.makeSnapshot(false);
        const auto& line = snapshot.lines[0];
        std::string expected;
        for (std::size_t i = 0; i < c.input.size();) {
            // The input without its escape sequences.
            if (c.input[i] == '\x1b') {
                // Skipping to the next "m" is sufficient because the cases contain no escape
                // sequences other than style changes.
                i = c.input.find('m', i) + 1;
                continue;
            }
            expected += c.input[i++];
        }
        EXPECT_EQ(line.plainText, expected);
        EXPECT_EQ(line.cellCount(), c.cells);
        expectMaximalSegments(line);
    }
}

TEST(TerminalANSIEmulatorSnapshot, SaysWhichLineIsTheScreenTop) {
    std::string thirty;
    for (int i = 1; i <= 30; ++i) thirty += std::to_string(i) + "\r\n";
    struct Case {
        const char* name;
        std::string input;
        std::int64_t screenTopLine;
        std::string topText;
    };
    // Clearing the screen from its top left corner leaves the history in place, so the top line
    // stays at 23 and now holds the new prompt. The alternate screen has no history and starts at
    // 0 whatever lies under it.
    const std::vector<Case> cases{
        {"short buffer", "a\r\nb", 0, "a"},
        {"history above the screen", thirty, 23, "24"},
        {"ctrl-l on history", thirty + "\x1b[H\x1b[2J$ ", 23, "$"},
        {"ctrl-l on a short buffer", "a\r\nb\r\n\x1b[H\x1b[2J$ ", 0, "$"},
        {"alternate screen over history", thirty + "\x1b[?1049hvi", 0, "vi"},
    };
    for (const auto& c : cases) {
        auto parser = fed(20, 8, {c.input});
        const auto snapshot = parser.makeSnapshot(true);
        EXPECT_EQ(snapshot.screenTopLine, c.screenTopLine) << c.name;
        // Stops before the lookup below if the number does not name an existing line.
        ASSERT_LT(static_cast<std::size_t>(snapshot.screenTopLine), snapshot.lines.size()) << c.name;
        EXPECT_EQ(test::trimRight(snapshot.lines[static_cast<std::size_t>(snapshot.screenTopLine)].plainText), c.topText)
            << c.name;
    }
}

TEST(TerminalANSIEmulatorSnapshot, UnchangedLinesAreShared) {
    auto parser = fed(20, 8, {"one\r\ntwo\r\nthree"});
    const auto first = parser.makeSnapshot(true);
    const auto second = parser.makeSnapshot(true);
    EXPECT_EQ(first, second);
    // Equal pointers mean that both snapshots hold the very same line object, which is stronger
    // than equal content.
    for (std::size_t i = 0; i < first.lines.size(); ++i) EXPECT_EQ(first.lines.pointer(i), second.lines.pointer(i));
    // Returning the cursor matters: its cell pads the row it is on, so leaving it elsewhere would
    // change further lines. "three" ends at column 5, which is 6 in the sequence.
    parser.consume("\x1b[1;1HX\x1b[3;6H");  // one cell changes; the cursor returns to its column
    const auto third = parser.makeSnapshot(true);
    EXPECT_NE(third.lines.pointer(0), second.lines.pointer(0));
    EXPECT_EQ(third.lines.pointer(1), second.lines.pointer(1));
    EXPECT_EQ(third.lines[0].plainText, "Xne");
}

TEST(TerminalANSIEmulatorSnapshot, SharesHistoryWhileScrolling) {
    Emulator parser(80, 24, 10'000);
    std::string lines;
    // 12,000 lines overfill a buffer limited to 10,000, so from here on a new row at the bottom
    // pushes one out at the top.
    for (int i = 0; i < 12'000; ++i) lines += "line " + std::to_string(i) + "\r\n";
    parser.consume(lines);
    const auto before = parser.makeSnapshot(true);
    parser.consume("more\r\n");
    const auto after = parser.makeSnapshot(true);
    // The size stays the same because the buffer is full. The loop below leaves out the last two
    // lines: the row that has just received "more" and the fresh row under it where the cursor is.
    ASSERT_EQ(after.lines.size(), before.lines.size());
    // Everything moved up by one row and is the same shared line.
    for (std::size_t i = 0; i + 2 < after.lines.size(); ++i) ASSERT_EQ(after.lines.pointer(i), before.lines.pointer(i + 1)) << i;
    EXPECT_EQ(after.lines[after.lines.size() - 2].plainText, "more");
}

// A new snapshot may take over storage of the last one once nobody else holds it; a snapshot that is kept must
// stay as it was. Some snapshots are kept and some dropped, while lines scroll into and out of the history.
TEST(TerminalANSIEmulatorSnapshot, KeptSnapshotsStayAsTheyWere) {
    // The limit of 100 rows is far below the number of lines fed, so old rows leave the buffer
    // while kept snapshots still show them.
    Emulator parser(20, 8, 100);
    std::vector<std::pair<Snapshot, std::vector<std::string>>> kept;
    for (int chunk = 0; chunk < 90; ++chunk) {
        std::string text;
        // Adds 1 to 7 lines in turn, so the distance scrolled between two snapshots keeps
        // changing.
        for (int i = 0; i < 1 + chunk % 7; ++i) text += "c" + std::to_string(chunk) + " r" + std::to_string(i) + "\r\n";
        // Some chunks also rewrite a row above the cursor or leave a partial row.
        if (chunk % 3 == 0) text += "\x1b[2;1Hedit " + std::to_string(chunk) + "\x1b[8;1H";
        if (chunk % 4 == 1) text += "part";
        parser.consume(text);
        auto snapshot = parser.makeSnapshot(true);
        // Snapshots of even chunks are kept. Those of odd chunks die at the end of the pass, which
        // frees their storage for later ones.
        if (chunk % 2 == 0) {
            // The text is copied before the snapshot is moved away. It serves as the record of how
            // the snapshot looked when it was made.
            auto lines = snapshot.plainTextLines();
            kept.emplace_back(std::move(snapshot), std::move(lines));
        }
    }
    // Compared after all chunks, when storage has been reused many times; a kept line overwritten
    // on the way would show here.
    for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k].first.plainTextLines(), kept[k].second) << k;
}

// Each thread keeps the storage of the snapshot lines it drops for the next ones it makes. Lines made on one
// thread and dropped on another, or after the thread that made them ended, must keep their text and be freed
// once (the sanitizers watch the storage).
TEST(TerminalANSIEmulatorSnapshot, LinesOutliveAndCrossTheThreadsThatMadeThem) {
    std::string output;
    for (int i = 0; i < 600; ++i) output += "row " + std::to_string(i) + "\r\n";
    std::optional<Snapshot> madeThere;
    std::thread maker([&] {
        Emulator parser(30, 8, 200);
        for (int round = 0; round < 3; ++round) {
            parser.consume(output);
            // From the second round on, this assignment drops the previous round's snapshot on the
            // thread that made it, so its storage can serve again while the thread is running.
            madeThere = parser.makeSnapshot(true);
        }
    });
    // After the join the maker has ended and its snapshot can be read here without a race. Its
    // lines now outlive their thread.
    maker.join();
    ASSERT_TRUE(madeThere.has_value());
    // The last line is the empty row with the cursor, so the last text is one line above it.
    EXPECT_EQ(madeThere->lines[madeThere->lines.size() - 2].plainText, "row 599");

    Emulator parser(30, 8, 200);
    parser.consume(output);
    auto madeHere = std::make_optional(parser.makeSnapshot(true));
    std::thread dropper([&] {
        // One emulator consumed the output three times and the other once, but both are limited to
        // 200 rows and thus end on the same rows. After 600 lines and the cursor's row, the first
        // one kept is "row 401".
        EXPECT_EQ(madeHere->lines[0].plainText, madeThere->lines[0].plainText);
        // One snapshot was made on the main thread, which is still running, the other on a thread
        // that has ended. Both are released on a third thread.
        madeHere.reset();
        madeThere.reset();
    });
    dropper.join();
    // Lines made after others were dropped on this thread and on the others read as lines made afresh.
    Emulator reference(30, 8, 200);
    reference.consume(output);
    for (int round = 0; round < 3; ++round) {
        // Both emulators consume the same output the same number of times, so whole snapshots can
        // be compared and not just their text.
        parser.consume(output);
        reference.consume(output);
        const auto again = parser.makeSnapshot(true);
        EXPECT_EQ(again.lines[again.lines.size() - 2].plainText, "row 599");
        EXPECT_EQ(again, reference.makeSnapshot(true));
    }
}

// Snapshot storage carves pieces from slabs, hands pieces given back on the carving thread out again, and carves a
// slab again once all its pieces are back. Pieces of every size, taken on threads that end and given back there
// or on others, must never overlap pieces still in use.
TEST(TerminalANSIEmulatorSnapshot, StoragePiecesNeverOverlapLiveOnes) {
    // A piece of storage filled throughout with one byte value. If another piece overlapped it,
    // filling that one would change bytes here.
    struct Piece {
        unsigned char* at;
        std::size_t bytes;
        unsigned char mark;
    };
    // Sizes from a single byte to 20000, with values just below, at and just above 4096.
    const std::size_t sizes[] = {1, 16, 24, 100, 1000, 4095, 4096, 4097, 20000};
    std::vector<Piece> live;
    // Runs on across calls and threads, so sizes and marks continue in turn instead of restarting.
    // It needs no lock because each helper thread is joined before the counter is used again.
    std::size_t made = 0;
    auto take = [&](std::size_t count) {
        std::vector<Piece> pieces;
        for (std::size_t i = 0; i < count; ++i, ++made) {
            const auto bytes = sizes[made % std::size(sizes)];
            auto* at = static_cast<unsigned char*>(snapshotStorage::take(bytes));
            // Pieces made one after another differ in their mark, and a value returns only after
            // 251 pieces, so an overlap between near neighbours cannot go unnoticed.
            const auto mark = static_cast<unsigned char>(made % 251);
            std::fill(at, at + bytes, mark);
            pieces.push_back({at, bytes, mark});
        }
        return pieces;
    };
    auto giveHere = [](const std::vector<Piece>& pieces) {
        // Storage is given back with the same size it was taken with, which is why Piece records
        // it.
        for (const auto& piece : pieces) snapshotStorage::give(piece.at, piece.bytes);
    };
    // Joined before it returns, so the pieces referenced by the thread stay alive and the storage
    // calls of two threads never run at once in this test.
    auto giveOnAnotherThread = [&](std::vector<Piece> pieces) { std::thread([&] { giveHere(pieces); }).join(); };
    auto intact = [&] {
        return std::all_of(live.begin(), live.end(), [](const Piece& piece) {
            return std::all_of(piece.at, piece.at + piece.bytes, [&](unsigned char c) { return c == piece.mark; });
        });
    };
    // Everything given back: the slab being carved is carved again from its start.
    giveOnAnotherThread(take(100));
    // Pieces made by a thread that has ended, given back here.
    std::vector<Piece> fromEnded;
    // Another short-lived thread takes these 60 pieces. They stay in use through all the rounds
    // below and are checked after them.
    std::thread([&] { fromEnded = take(60); }).join();
    // Every third piece of each round stays while later rounds fill and empty slabs around it; the others go back
    // here, to be handed out again, or on another thread.
    for (int round = 0; round < 8; ++round) {
        auto pieces = take(150);
        std::vector<Piece> back;
        // The conditional picks one of the two vectors by reference. Of 150 pieces, 50 stay in
        // live and 100 go back, so freed pieces lie between ones still in use.
        for (std::size_t i = 0; i < pieces.size(); ++i) (i % 3 == 0 ? live : back).push_back(pieces[i]);
        if (round % 2 == 0) {
            giveHere(back);
        } else {
            giveOnAnotherThread(std::move(back));
        }
        // Checks the pieces of all earlier rounds as well as the latest, so damage is reported in
        // the round in which it appears.
        ASSERT_TRUE(intact()) << round;
    }
    for (const auto& piece : fromEnded) EXPECT_TRUE(std::all_of(piece.at, piece.at + piece.bytes, [&](unsigned char c) { return c == piece.mark; }));
    // Taken by a thread that no longer exists and given back on this one.
    for (const auto& piece : fromEnded) snapshotStorage::give(piece.at, piece.bytes);
    giveOnAnotherThread(std::move(live));
}

// Sharing must never show a stale row: after every chunk of every recording the shared snapshot equals
// one built from scratch.
TEST(TerminalANSIEmulatorSnapshot, SharedSnapshotsEqualRebuiltOnes) {
    for (const auto& name : test::fixtureNames()) {
        SCOPED_TRACE(name);
        const auto bytes = test::readFixture(name);
        Emulator shared(80, 24, 1000);
        Emulator rebuilt(80, 24, 1000);
        // With reuse off this emulator serves as the reference: it gets the same input and
        // resizes, but takes no lines over from earlier snapshots.
        rebuilt.setSnapshotReuseEnabled(false);
        const auto pieces = splitTextElements(bytes);
        std::string chunk;
        std::size_t chunkIndex = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Chunks are built from whole elements until they reach a threshold that moves between
            // 7 and 67 bytes with i. The last element is consumed however short its chunk is, so
            // no input is left over.
            chunk.append(pieces[i]);
            // Chunks of varying length, small enough to stop inside every kind of redraw.
            if (chunk.size() < 7 + (i * 13) % 61 && i + 1 < pieces.size()) continue;
            shared.consume(chunk);
            rebuilt.consume(chunk);
            chunk.clear();
            const auto a = shared.makeSnapshot(true);
            // Both emulators make a snapshot after every chunk. A line wrongly taken for unchanged
            // in the shared one differs from its rebuilt counterpart right here.
            const auto b = rebuilt.makeSnapshot(true);
            ASSERT_EQ(a, b) << "chunk " << chunkIndex;
            ++chunkIndex;
            if (chunkIndex % 5 == 0) {
                // Chunks 5, 15, 25 narrow the screen to 60 columns, and chunks 10, 20, 30 widen it
                // to 80 again, so each of these calls changes the width. Rewrapping moves text
                // between rows, which is when a reused line is most easily stale.
                shared.resize(chunkIndex % 10 == 0 ? 80 : 60, 24);
                rebuilt.resize(chunkIndex % 10 == 0 ? 80 : 60, 24);
                ASSERT_EQ(shared.makeSnapshot(true), rebuilt.makeSnapshot(true)) << "after resize " << chunkIndex;
            }
        }
    }
}

// The length counts cells and includes one space after the sign, if there is one. No value means
// that the row does not begin with a prompt. The limit bounds how many cells may be looked at.
TEST(TerminalANSIEmulatorPrompt, PromptPrefixLength) {
    struct Case {
        const char* name;
        std::string row;
        std::int64_t limit;
        std::optional<std::int64_t> length;
    };
    // In "[bob@host1 ~]$ ls -la" the sign is cell 14 and its space cell 15, hence 15. A sign with
    // nothing before it needs a space after it, while a name followed by a sign does not: "$ls"
    // fails but "host$" gives 5. A name without a host may have up to 64 characters. The
    // greater-than sign counts just at the start of a row. A wide character in the path adds 2.
    const std::vector<Case> cases{
        {"bracketed prompt", "[bob@host1 ~]$ ls -la", 40, 15},
        {"user at host with path", "bob@host:~/src/abc$ make", 40, 20},
        {"root prompt with hash", "bob@host:~/src/abc# make", 40, 20},
        {"named prompt", "my-host0.1$ ls", 40, 12},
        {"bare dollar", "$ ls", 40, 2},
        {"dollar without space", "$ls", 40, std::nullopt},
        {"greater than with space", "> ", 40, 2},
        {"greater than alone", ">", 40, std::nullopt},
        {"limit cuts the prompt", "bob@host:~/a$ x", 5, std::nullopt},
        {"limit one", "$ ls", 1, std::nullopt},
        {"wide characters count twice", "bob@h:~/\u4E2D$ x", 40, 12},
        {"plain text", "total 328", 40, std::nullopt},
        {"number ended by a sign", "100% done", 40, 5},
        {"sign after other text", "total: 5$ x", 40, std::nullopt},
        {"greater than after a name", "ab> x", 40, std::nullopt},
        {"at sign after a space", "see a@b$ x", 40, std::nullopt},
        {"longest name before a sign", std::string(64, 'n') + "$ x", 80, 66},
        {"name too long before a sign", std::string(65, 'n') + "$ x", 80, std::nullopt},
        {"long name and no sign", std::string(40, 'n') + " done", 80, std::nullopt},
        {"long name then a sign after a space", std::string(20, 'n') + " x$ y", 80, std::nullopt},
        {"long name at a host with a path", std::string(20, 'n') + "@host:~$ x", 80, 29},
        {"long name at a host and no sign", std::string(20, 'n') + "@host done", 80, std::nullopt},
        {"sign ends the row", "host$", 40, 5},
        {"one space taken after the sign", "host#  x", 40, 6},
        {"second sign is not a space", "ab$$ x", 40, 3},
        {"limit drops the space", "ab$ x", 3, 3},
        {"limit inside the match", "abcd$ x", 6, 6},
        {"wide character after the sign", "ab%\u4E2D x", 40, 3},
        {"wide character before the sign", "\u4E2D$ x", 40, std::nullopt},
        {"percent and a space", "% x", 40, 2},
        {"hash without space", "#x", 40, std::nullopt},
        {"bracket without at sign", "[host]$ x", 40, std::nullopt},
        {"space with a mark after the sign", "ab$ \u0301x", 40, 4},
        {"mark on the sign", "ab$\u0301 x", 40, std::nullopt},
        {"at sign after the name", "ab@cd$ x", 40, 7},
        {"at sign later in the line", "ab$ x@y", 40, 4},
        {"no sign and a mark", "ab\u0301 x", 40, std::nullopt},
    };
    for (const auto& c : cases) {
        auto parser = fed(80, 8, {c.row});
        EXPECT_EQ(parser.promptPrefixLength(parser.primaryScreen.lines[0].cells(), c.limit), c.length) << c.name;
    }
}

// Rows are first searched for a sign, several cells at a time: a sign must be found wherever it sits, in the
// first cells, in later ones and in the last cell looked at, and only up to the limit.
TEST(TerminalANSIEmulatorPrompt, SignFoundAtEveryPlace) {
    for (const char sign : std::string("#$%")) {
        // Names up to 70 characters reach past the limit of 64, so both outcomes are tested around
        // it.
        for (std::int64_t name = 1; name <= 70; ++name) {
            const auto row = std::string(static_cast<std::size_t>(name), 'n') + sign + " x";
            auto parser = fed(80, 8, {row});
            const auto& cells = parser.primaryScreen.lines[0].cells();
            SCOPED_TRACE(row);
            const auto fits = name <= 64;
            // For a name of 10 characters the prompt is 12 cells with the sign and the space. With
            // a limit of 11 the space is cut off and the length is 11; with 10 the sign itself is
            // out of reach and there is no prompt.
            EXPECT_EQ(parser.promptPrefixLength(cells, 80), fits ? std::optional<std::int64_t>(name + 2) : std::nullopt);
            // The sign is the last cell looked at, then just past it.
            EXPECT_EQ(parser.promptPrefixLength(cells, name + 1),
                      fits ? std::optional<std::int64_t>(name + 1) : std::nullopt);
            EXPECT_EQ(parser.promptPrefixLength(cells, name), std::nullopt);
        }
    }
    // A prompt of "> " contains none of the three signs, so it must not be lost when a search for
    // them finds nothing, however long the rest of the row is.
    for (std::size_t rest = 0; rest <= 20; ++rest) {
        auto parser = fed(80, 8, {"> " + std::string(rest, 'n')});
        EXPECT_EQ(parser.promptPrefixLength(parser.primaryScreen.lines[0].cells(), 80), 2) << rest;
    }
}

TEST(TerminalANSIEmulatorPrompt, EditableRegion) {
    struct Case {
        const char* name;
        std::int64_t columns;
        std::string input;
        std::optional<std::string> text;
        std::optional<SnapshotPoint> anchor;
    };
    // The anchor is the first cell after the prompt: "bob@host:~/a$ " is 14 cells long, so input
    // starts in column 14. At 20 columns six letters fit on the first row and the other six wrap,
    // and the text is joined without a break. Input of nothing but spaces gives no region. "sql> "
    // is not matched as a prompt, and turning on bracketed paste after it yields no region either.
    const std::vector<Case> cases{
        {"command after a prompt", 40, "bob@host:~/a$ git status", "git status", SnapshotPoint{0, 14}},
        {"nothing typed", 40, "bob@host:~/a$ ", std::nullopt, std::nullopt},
        {"only spaces", 40, "bob@host:~/a$    ", std::nullopt, std::nullopt},
        {"trailing spaces trimmed", 40, "bob@host:~/a$ ls  ", "ls", SnapshotPoint{0, 14}},
        {"input wrapped past the edge", 20, "bob@host:~/a$ abcdefghijkl", "abcdefghijkl", SnapshotPoint{0, 14}},
        {"anchor taken when bracketed paste starts", 40, "sql> \x1b[?2004hselect", std::nullopt, std::nullopt},
        {"anchor from bracketed paste after a prompt", 40, "db$ \x1b[?2004hselect 1", "select 1", SnapshotPoint{0, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = fed(c.columns, 8, {c.input});
        const auto snapshot = parser.makeSnapshot(true);
        EXPECT_EQ(snapshot.currentEditableInput, c.text);
        if (c.anchor) {
            // Stops the test before the optional is read below.
            ASSERT_TRUE(snapshot.currentEditableRegion.has_value());
            EXPECT_EQ(snapshot.currentEditableRegion->anchor, *c.anchor);
            EXPECT_EQ(snapshot.currentEditableRegion->text, *c.text);
        } else {
            EXPECT_FALSE(snapshot.currentEditableRegion.has_value());
        }
    }
}

TEST(TerminalANSIEmulatorPrompt, AnchorAndSoftWrappedRows) {
    auto parser = fed(20, 8, {"\x1b[6;1Habc"});
    // Anchor and cursor are set by hand, which tests the region alone, without prompt recognition.
    // "abc" stands in columns 0 to 2 of row 5, so the anchor is on the "c".
    parser.promptTracker().setAnchor(CursorPosition{5, 2});
    parser.primaryScreen.cursor = {5, 2};
    // With the cursor on the anchor there is nothing between them and hence no region. One column
    // further, the region holds the single letter "c".
    EXPECT_FALSE(parser.editableRegion().has_value());
    parser.primaryScreen.cursor = {5, 3};
    EXPECT_EQ(parser.editableInputText(), "c");

    // The prompt and 18 letters fill all 20 columns, so the second "$ " lands at the start of a
    // row that continues the first.
    auto wrapped = fed(20, 8, {"$ " + std::string(18, 'a') + "$ b"});
    const auto snapshot = wrapped.makeSnapshot(false);
    EXPECT_TRUE(snapshot.lines[0].cell(0).isPrompt);
    EXPECT_FALSE(snapshot.lines[1].cell(0).isPrompt);  // "$ " at the start of a continuation row is not a prompt
    // The current prompt line is the text of the cursor's row, even though that row is not marked
    // as a prompt.
    EXPECT_EQ(snapshot.currentPromptLine, "$ b");
}

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
