/*
 * Feeds byte streams to a terminal emulator and compares the rows, cursor, style, modes and prompt
 * tracking that result with written expectations, or with a second emulator that reached the same
 * state by another route. Most tests loop over a table of named cases: an emulator is built, the
 * chunks are consumed in order, and small helpers read the screen back. How input is cut into
 * chunks is part of what is tested, since sequences, characters and remembered rendition lists
 * carry over from one call to the next. Expected positions count from zero, while the numbers
 * inside escape sequences count from one, so "\x1b[3;4H" is expected at {2, 3}. On the primary
 * screen, rows count from the oldest buffered line, not from the top of the visible screen.
 */
#include "EmulatorTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrix::TerminalANSIEmulator {
namespace {

using test::cellAt;
using test::cellCount;
using test::cursorOf;
using test::fed;
using test::visibleRows;

// A count of zero or less gives an empty string, because the loop body does not run.
std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// Both ends are included and each number is followed by a line break, so the cursor ends on an
// empty line below the last number. numberedLines(1, 30) therefore fills 31 lines, with row r
// holding the number r + 1; the row numbers expected in the history tests depend on this.
std::string numberedLines(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += std::to_string(i) + "\r\n";
    return out;
}

// A byte stream in, the screen's rows and the cursor out.
struct StreamCase {
    const char* name;
    // The emulator raises sizes below 20 columns and 8 rows to that minimum, as
    // CreationAndLineIdentities checks, so a case with smaller numbers would run on a larger
    // screen than it states.
    std::int64_t columns;
    std::int64_t rows;
    // One consume call per string. Moving a boundary changes the case: a device control string is
    // ended by the end of its chunk, while an operating system command waits for the next one.
    std::vector<std::string> chunks;
    // Trailing blanks and trailing empty rows are left out, so {} stands for a screen that shows
    // nothing, and {"", "X"} for an empty row followed by one with text.
    std::vector<std::string> expectedRows;
    // The column may equal the number of columns: {0, 20} on a 20-column screen means the row is
    // full and the wrap waits for the next printed character.
    CursorPosition expectedCursor;
};

// Uses EXPECT rather than ASSERT, so one failing case does not hide those after it; the name is
// attached because the failing line is the same for the whole table.
void runStreamCases(const std::vector<StreamCase>& cases) {
    for (const auto& c : cases) {
        auto parser = fed(c.columns, c.rows, c.chunks);
        EXPECT_EQ(visibleRows(parser), c.expectedRows) << c.name;
        EXPECT_EQ(cursorOf(parser), c.expectedCursor) << c.name;
    }
}

// Exactly as long as the 20-column rows it is used on. With another length the cases about a full
// row and a pending wrap would no longer reach the edge.
const std::string twenty = "abcdefghijklmnopqrst";

// The edge cases turn on the pending wrap: after twenty characters the cursor is at {0, 20}, a
// further "x" lands on the next row and leaves {1, 1}, while "\r\n" moves down just one row to {1,
// 0}. Tabs go to multiples of eight: from column 3 to 8, so the "x" leaves the cursor at 9. From
// column 17 the next stop would be 24, past the row, so the tab ends on column 19.
TEST(TerminalANSIEmulatorWalk, ControlsAndPrinting) {
    // Literals are split after a hex escape when the next character is itself a hex digit, as in
    // "\x1b" "Dc". Written together, C++ would read the digits that follow as part of the same
    // escape.
    runStreamCases({
        {"carriage return overwrites", 20, 8, {"abc\rd"}, {"dbc"}, {0, 1}},
        {"full row leaves the cursor pending", 20, 8, {twenty}, {twenty}, {0, 20}},
        {"pending wrap completes on the next character", 20, 8, {twenty + "x"}, {twenty, "x"}, {1, 1}},
        {"cr lf after a full row moves one row", 20, 8, {twenty + "\r\n"}, {twenty}, {1, 0}},
        {"backspace after a full row", 20, 8, {twenty + "\b"}, {twenty}, {0, 19}},
        {"spaces do not complete a wrap", 20, 8, {std::string(20, ' ') + "\r"}, {}, {0, 0}},
        {"bare line feed returns the carriage on the normal screen", 20, 8, {"abc\n"}, {"abc"}, {1, 0}},
        {"wide character fits the last two columns", 20, 8, {std::string(18, 'a') + "\u4E2D"}, {std::string(18, 'a') + "\u4E2D"}, {0, 20}},
        {"wide character never starts in the last column", 20, 8, {std::string(19, 'a') + "\u4E2D"}, {std::string(19, 'a'), "\u4E2D"}, {1, 2}},
        {"overwriting the right half blanks the left half", 20, 8, {"\u4E2D\x1b[2Gx"}, {" x"}, {0, 2}},
        {"combining mark in its own chunk joins the previous cell", 20, 8, {"e", "\u0301"}, {"e\u0301"}, {0, 1}},
        {"combining mark skips blanks", 20, 8, {"e  ", "\u0301"}, {"e\u0301"}, {0, 3}},
        {"combining mark in the same chunk is one element", 20, 8, {"e\u0301x"}, {"e\u0301x"}, {0, 2}},
        {"tab to the next stop", 20, 8, {"abc\tx"}, {"abc     x"}, {0, 9}},
        {"tab stops at the last column", 20, 8, {"\x1b[18G\t"}, {}, {0, 19}},
        {"vertical tab and form feed do nothing", 20, 8, {"a\x0b\x0c" "b"}, {"ab"}, {0, 2}},
        {"character sets are never switched", 20, 8, {"\x1b(0lqk"}, {"lqk"}, {0, 3}},
        {"delete is printed", 20, 8, {"a\x7f"}, {"a\x7f"}, {0, 2}},
        {"index moves down keeping the column", 20, 8, {"ab\x1b" "Dc"}, {"ab", "  c"}, {1, 3}},
        {"next line goes to the start of the next row", 20, 8, {"ab\x1b" "Ec"}, {"ab", "c"}, {1, 1}},
        {"esc with a mark attached is ignored", 20, 8, {"\x1b\u0301x"}, {"x"}, {0, 1}},
    });
}

// Runs of ideographs and ASCII in non-ASCII text are written together; where they meet the row's end, other
// cells or marks that join them, they must land as one at a time would.
TEST(TerminalANSIEmulatorWalk, IdeographRuns) {
    // Twelve ideographs need 24 columns: ten fill a 20-column row and two wrap, leaving the cursor
    // at {1, 4}. With one "a" in front only nine fit in the 19 columns left, so column 19 stays
    // empty and three wrap, giving {1, 6}.
    const std::string twelve = "\u4E2D\u6587\u5B57\u7B26\u6D4B\u8BD5\u4E2D\u6587\u5B57\u7B26\u6D4B\u8BD5";
    // The run over earlier cells starts at "\x1b[3G", which is column 2, the left half of the
    // second ideograph. The two new ones cover exactly the second and third, so no half is left
    // over and the fourth stays whole.
    runStreamCases({
        {"a run wraps at the row end", 20, 8, {twelve},
         {"\u4E2D\u6587\u5B57\u7B26\u6D4B\u8BD5\u4E2D\u6587\u5B57\u7B26", "\u6D4B\u8BD5"}, {1, 4}},
        {"the last column stays empty when two do not fit", 20, 8, {"a" + twelve},
         {"a\u4E2D\u6587\u5B57\u7B26\u6D4B\u8BD5\u4E2D\u6587\u5B57", "\u7B26\u6D4B\u8BD5"}, {1, 6}},
        {"a mark joins the run's last ideograph", 20, 8, {"\u4E2D\u6587\u0301x"}, {"\u4E2D\u6587\u0301x"}, {0, 5}},
        {"hangul and kana", 20, 8, {"\uD55C\uAD6D\uC5B4\u30C6\u30AD\u30B9\u30C8"},
         {"\uD55C\uAD6D\uC5B4\u30C6\u30AD\u30B9\u30C8"}, {0, 14}},
        {"a run over earlier cells", 20, 8, {"\u4E2D\u6587\u5B57\u7B26\x1b[3G\u6D4B\u8BD5"},
         {"\u4E2D\u6D4B\u8BD5\u7B26"}, {0, 6}},
        {"repeat after a run of two", 20, 8, {"\u4E2D\u6587\x1b[b"}, {"\u4E2D\u6587\u6587"}, {0, 6}},
        {"repeat after a run of three", 20, 8, {"\u4E2D\u6587\u5B57\x1b[2b"},
         {"\u4E2D\u6587\u5B57\u5B57\u5B57"}, {0, 10}},
        {"a run split across chunks", 20, 8, {"\u4E2D\u6587", "\u5B57\u7B26"}, {"\u4E2D\u6587\u5B57\u7B26"}, {0, 8}},
        {"an ideograph after ascii wraps when two columns are not left", 20, 8, {"\u4E2Dabcdefghijklmnopq\u6587x"},
         {"\u4E2Dabcdefghijklmnopq", "\u6587x"}, {1, 3}},
        {"a mixed run filling the row leaves the wrap pending", 20, 8, {"\u4E2D" + std::string(18, 'a') + "x"},
         {"\u4E2D" + std::string(18, 'a'), "x"}, {1, 1}},
        {"a mark joins ascii inside a mixed run", 20, 8, {"\u4E2Dab\u0301c"}, {"\u4E2Dab\u0301c"}, {0, 5}},
        {"delete inside a mixed run", 20, 8, {"\u4E2D\x7f" "a"}, {"\u4E2D\x7f" "a"}, {0, 4}},
        {"repeat after ascii in a mixed run", 20, 8, {"\u4E2Dab\x1b[2b"}, {"\u4E2Dabbb"}, {0, 6}},
    });
}

// A cluster printed again takes the columns it took the first time, whichever clusters came in between.
TEST(TerminalANSIEmulatorWalk, ClustersSeenBefore) {
    // Five scalars, three emoji held together by two zero-width joiners, that must take two
    // columns as one cluster and not two for each emoji.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string flag = "\U0001F1E9\U0001F1EA";
    const std::string accented = "e\u0301";
    // The cursor column is the sum of the cluster widths. In the first case family, accented and
    // flag take 2 + 1 + 2 columns, twice that is 10, and "x" makes 11. In the wrapping case 2 + 17
    // columns leave one free, too few for the family, which moves to the next row.
    runStreamCases({
        {"wide and narrow clusters, each twice", 20, 8, {family + accented + flag + family + accented + flag + "x"},
         {family + accented + flag + family + accented + flag + "x"}, {0, 11}},
        {"again in later chunks", 20, 8, {accented + family, flag, accented, family + "x"},
         {accented + family + flag + accented + family + "x"}, {0, 9}},
        {"a wide cluster seen before wraps when one column is left", 20, 8, {family + std::string(17, 'a') + family},
         {family + std::string(17, 'a'), family}, {1, 2}},
        {"a narrow cluster seen before fills the last column", 20, 8, {accented + std::string(18, 'a') + accented},
         {accented + std::string(18, 'a') + accented}, {0, 20}},
    });
}

// The eighth line feed comes on the last of the eight rows. The primary screen answers by adding a
// ninth line, so the first one stays in the buffer as history.
TEST(TerminalANSIEmulatorWalk, PrimaryScreenGrowsInsteadOfScrolling) {
    auto parser = fed(20, 8, {repeat("x\r\n", 8)});
    EXPECT_EQ(parser.primaryScreen.lineCount(), 9);
    // Row 8 on an 8-row screen is possible because cursor rows index the whole buffer, history
    // included.
    EXPECT_EQ(cursorOf(parser), (CursorPosition{8, 0}));
    // Ids follow the order of creation, and as nothing has been trimmed they still equal the row
    // indexes.
    for (std::int64_t r = 0; r < 9; ++r) EXPECT_EQ(parser.primaryScreen.lines[static_cast<std::size_t>(r)].id, r);
}

TEST(TerminalANSIEmulatorWalk, AlternateScreenScrollsInsideItsRegion) {
    auto parser = fed(20, 8, {"\x1b[?1049h\x1b[8;1H\r\n"});
    const auto& lines = parser.alternateScreen.lines;
    // The line feed on the last row drops the top line, id 8, and brings in a new one, id 16, so
    // the size stays at 8. The check is an ASSERT because front and back need a line to read.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.front().id, 9);  // the entry cleared the screen with fresh ids 8 … 15
    EXPECT_EQ(lines.back().id, 16);
}

// "ab" starts at column 5 and ends at 7; the line feed moves down without touching the column, so
// "cd" covers 7 and 8 and the cursor stops at 9. On the primary screen the same bare line feed
// also returns to column 0, as the first table of this suite expects.
TEST(TerminalANSIEmulatorWalk, BareLineFeedKeepsTheColumnOnTheAlternateScreen) {
    auto parser = fed(20, 8, {"\x1b[?1049h\x1b[3;6Hab\ncd"});
    EXPECT_EQ(cursorOf(parser), (CursorPosition{3, 9}));
    EXPECT_EQ(visibleRows(parser), (std::vector<std::string>{"", "", "     ab", "       cd"}));
}

// The flag sits on the row that continues, not on the one that overflowed. Row 1 holds the "xy"
// that did not fit and is marked; row 2 was reached through "\r\n" and is not.
TEST(TerminalANSIEmulatorWalk, WrapMarksTheContinuationRow) {
    auto parser = fed(20, 8, {twenty + "xy\r\nz"});
    EXPECT_FALSE(parser.primaryScreen.lines[0].softWrappedFromPrevious);
    EXPECT_TRUE(parser.primaryScreen.lines[1].softWrappedFromPrevious);
    EXPECT_FALSE(parser.primaryScreen.lines[2].softWrappedFromPrevious);
}

TEST(TerminalANSIEmulatorWalk, FragmentsCarryAcrossChunks) {
    auto parser = fed(20, 8, {"a\x1b[3"});
    // The three waiting bytes are the escape, the bracket and the "3". The "1m" of the next call
    // completes them to "\x1b[31m".
    EXPECT_EQ(parser.parser().pendingSequenceLength(), 3u);
    parser.consume("1mb");
    EXPECT_EQ(parser.parser().pendingSequenceLength(), 0u);
    // "a" was written before the colour was complete, so it must keep the default foreground while
    // "b" turns red.
    EXPECT_FALSE(parser.cellStyle(cellAt(parser, 0, 0)).foreground.has_value());
    EXPECT_EQ(parser.cellStyle(cellAt(parser, 0, 1)).foreground, ANSIColor::named(NamedColor::red));
}

TEST(TerminalANSIEmulatorWalk, UnfinishedSequencesWaitAndOverlongOnesAreDropped) {
    Emulator parser(20, 8, 500);
    parser.consume("\x1b]" + std::string(10'000, 'p'));
    // The two bytes that open the sequence count as well, hence 10,002 for a payload of 10,000.
    EXPECT_EQ(parser.parser().pendingSequenceLength(), 10'002u);
    EXPECT_EQ(parser.makeSnapshot(true).pendingControlSequenceCharacterCount, 10'002);
    // The bell ends the waiting sequence, and the whole payload goes with it: "ok" is the first
    // text to reach the screen.
    parser.consume("\x07ok");
    EXPECT_EQ(visibleRows(parser), std::vector<std::string>{"ok"});

    Emulator overlong(20, 8, 500);
    overlong.consume("\x1b]" + std::string(20'000, 'p'));
    // What is left of the payload may wrap over many rows, so the row lengths are added up. The
    // text is all "p", so bytes equal characters and no trailing blank can be trimmed from the
    // count.
    std::size_t printed = 0;
    for (const auto& row : visibleRows(overlong)) printed += row.size();
    // The part dropped is the two opening bytes and kSequenceLimit characters of payload; what
    // follows is printed as ordinary text.
    EXPECT_EQ(printed, 20'000u - kSequenceLimit);
}

// \xC3 announces a two-byte character, but \x28, an opening parenthesis, cannot continue it. The
// first byte alone turns into U+FFFD and the parenthesis is still printed, not swallowed with it.
TEST(TerminalANSIEmulatorWalk, InvalidUTF8IsShownAsReplacementCharacters) {
    auto parser = fed(20, 8, {"a\xC3\x28" "b"});
    EXPECT_EQ(visibleRows(parser), std::vector<std::string>{"a\uFFFD(b"});
}

// Zero counts as one for motions: from row 9, "\x1b[A" and "\x1b[0A" go up twice to row 7. A value
// above the largest 64-bit integer reads as zero, so the address falls back to home, while the
// largest one that fits is clamped to {7, 19}. In "\x1b[2:5;4H" the piece with the colon reads as
// zero too, giving row 0, and the 4 still gives column 3. The overlong case drops 16,384 digits
// and prints what remains, "1m".
TEST(TerminalANSIEmulatorControlSequences, ReadingAndDispatch) {
    // In origin mode the address counts from the region: "\x1b[6;11r" covers rows 5 to 10, so row
    // 1 lands on 5 and row 99 stops at 10. A bell ends an operating system command but not a
    // device control string, which is why "text" vanishes in one case; a line feed cuts both short
    // and still moves the cursor down.
    runStreamCases({
        {"csi split after the bracket", 20, 8, {"\x1b[", "2Cx"}, {"  x"}, {0, 3}},
        {"control inside a csi abandons it", 20, 8, {"\x1b[1;2\nX"}, {"", "X"}, {1, 1}},
        {"overlong csi is shown as text", 20, 8, {"\x1b[" + std::string(16'385, '1') + "m"}, {"1m"}, {0, 2}},
        {"cursor up defaults to one", 20, 24, {"\x1b[10;1H\x1b[A\x1b[0A"}, {}, {7, 0}},
        {"a sign is an intermediate, not part of the number", 20, 24, {"\x1b[10;1H\x1b[-3A"}, {}, {6, 0}},
        {"cursor up stops at the top", 20, 24, {"\x1b[10;1H\x1b[500A"}, {}, {0, 0}},
        {"cursor down never scrolls", 20, 24, {"\x1b[24;1H\x1b[5B"}, {}, {23, 0}},
        {"cursor position home", 20, 8, {"\x1b[3;4H\x1b[H"}, {}, {0, 0}},
        {"leading zeros past eighteen digits", 20, 8, {"\x1b[0000000000000000000003;00000000000000000000004H"}, {}, {2, 3}},
        {"largest value clamps", 20, 8, {"\x1b[9223372036854775807;9223372036854775807H"}, {}, {7, 19}},
        {"eighteen-digit values clamp", 20, 8, {"\x1b[999999999999999999;999999999999999999H"}, {}, {7, 19}},
        {"values past the second are ignored", 20, 8, {"\x1b[3;4;5H"}, {}, {2, 3}},
        {"values that do not fit read as zero", 20, 8, {"\x1b[3;3H\x1b[9223372036854775808;99999999999999999999H"}, {}, {0, 0}},
        {"pieces with other characters read as zero", 20, 8, {"\x1b[3;3H\x1b[2:5;4H"}, {}, {0, 3}},
        {"trailing separator gives an empty piece", 20, 8, {"\x1b[3;3H\x1b[4;H"}, {}, {3, 0}},
        {"origin mode addresses the region", 20, 24, {"\x1b[6;11r\x1b[?6h\x1b[1;1H"}, {}, {5, 0}},
        {"origin mode clamps to the region", 20, 24, {"\x1b[6;11r\x1b[?6h\x1b[99;1H"}, {}, {10, 0}},
        {"column absolute zero and one", 80, 24, {"\x1b[9G\x1b[0G"}, {}, {0, 0}},
        {"column absolute clamps", 80, 24, {"\x1b[5000G"}, {}, {0, 79}},
        {"vertical position absolute", 20, 8, {"\x1b[5;5H\x1b[2d"}, {}, {1, 4}},
        {"next and previous line", 20, 8, {"\x1b[3;5H\x1b[2E"}, {}, {4, 0}},
        {"previous line", 20, 8, {"\x1b[6;5H\x1b[2F"}, {}, {3, 0}},
        {"cursor forward stops at the last column", 20, 8, {"\x1b[50C"}, {}, {0, 19}},
        {"cursor backward", 20, 8, {"abcdef\x1b[3D"}, {"abcdef"}, {0, 3}},
        {"intermediates are ignored for motions", 20, 8, {"\x1b[6;1H\x1b[5 A"}, {}, {0, 0}},
        {"queries produce nothing", 20, 8, {"\x1b[c\x1b[>c\x1b[6n\x1b[18tok"}, {"ok"}, {0, 2}},
        {"unknown finals are consumed", 20, 8, {"\x1b[!p\x1b[?2026$p\x1b[3b\x1b[2a\x1b[3e\x1b[3g\x1b[2I\x1b[2Z\x1b[5`ok"}, {"ok"}, {0, 2}},
        {"final carrying a mark does nothing", 20, 8, {"\x1b[5A\u0301ok"}, {"ok"}, {0, 2}},
        {"save and restore with any parameters", 20, 8, {"\x1b[2;3H\x1b[1;80s\x1b[5;5H\x1b[>1u"}, {}, {1, 2}},
        {"osc with bel", 20, 8, {"\x1b]0;title\x07ok"}, {"ok"}, {0, 2}},
        {"osc with string terminator", 20, 8, {"\x1b]8;;http://x\x1b\\ok"}, {"ok"}, {0, 2}},
        {"osc cut by a line feed", 20, 8, {"\x1b]0;a\nb"}, {"", "b"}, {1, 1}},
        {"osc across chunks", 20, 8, {"\x1b]0;ti", "tle\x07ok"}, {"ok"}, {0, 2}},
        {"dcs skips past bel", 20, 8, {"\x1bPq\x07text"}, {}, {0, 0}},
        {"dcs ended by the chunk end", 20, 8, {"\x1bPabc", "def\x1b\\"}, {"def"}, {0, 3}},
        {"dcs dropped at a line feed", 20, 8, {"\x1bPabc\ndef"}, {"", "def"}, {1, 3}},
    });
}

// The cursor shows whether a region was accepted, since a valid one homes it. Each input first
// goes to {3, 3}: still being there means the region was ignored, {0, 0} means it was taken.
TEST(TerminalANSIEmulatorControlSequences, InvalidScrollRegionsAreIgnored) {
    struct Case {
        const char* name;
        std::string input;
        // Zero-based and inclusive like bottom: "\x1b[5;10r" gives 4 and 9, and no region on 24
        // rows gives 0 and 23.
        std::int64_t top;
        std::int64_t bottom;
        CursorPosition cursor;
    };
    const std::vector<Case> cases{
        {"inverted", "\x1b[4;4H\x1b[10;5r", 0, 23, {3, 3}},
        {"inverted keeps the earlier region", "\x1b[5;10r\x1b[4;4H\x1b[10;5r", 4, 9, {3, 3}},
        {"one row", "\x1b[4;4H\x1b[7;7r", 0, 23, {3, 3}},
        {"top below the screen", "\x1b[4;4H\x1b[30;40r", 0, 23, {3, 3}},
        {"bottom past the screen is its last row", "\x1b[4;4H\x1b[5;99r", 4, 23, {0, 0}},
        {"valid region homes the cursor", "\x1b[4;4H\x1b[5;10r", 4, 9, {0, 0}},
    };
    for (const auto& c : cases) {
        // The rules must hold on both screens. The alternate screen is entered before the case's
        // own input, so that the region is set on it.
        for (const bool alternate : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (alternate ? " on the alternate screen" : ""));
            auto p = fed(20, 24, {(alternate ? "\x1b[?1049h" : "") + c.input});
            EXPECT_EQ(p.currentScreen().scrollRegionTop, c.top);
            EXPECT_EQ(p.currentScreen().scrollRegionBottom, c.bottom);
            EXPECT_EQ(cursorOf(p), c.cursor);
        }
    }
    // Output after an ignored region scrolls the whole screen instead of overwriting one row.
    auto p = fed(20, 24, {"\x1b[?1049h\x1b[10;5r\x1b[24;1Hx\r\ny"});
    // "x" is written on row 23, the last one. The line feed scrolls the whole screen, moving it to
    // row 22 and leaving row 23 free for "y". Had the inverted region been stored, other rows
    // would have scrolled.
    EXPECT_EQ(p.rowText(22), "x");
    EXPECT_EQ(p.rowText(23), "y");
    // The alternate screen keeps no history, so scrolling must not add a line.
    EXPECT_EQ(p.alternateScreen.lineCount(), 24);
}

TEST(TerminalANSIEmulatorControlSequences, ModesShapesAndSavedState) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        // Runs on the emulator after all chunks are consumed, so it sees the final state and not
        // the steps between.
        std::function<void(const Emulator&)> check;
    };
    const std::vector<Case> cases{
        {"cursor shapes", {"\x1b[3 q"}, [](const Emulator& p) { EXPECT_EQ(p.cursorShape, CursorShape::underline); }},
        {"bar shape", {"\x1b[6 q"}, [](const Emulator& p) { EXPECT_EQ(p.cursorShape, CursorShape::bar); }},
        {"unknown shape is a block", {"\x1b[6 q\x1b[7 q"}, [](const Emulator& p) { EXPECT_EQ(p.cursorShape, CursorShape::block); }},
        {"shape needs the space", {"\x1b[3q"}, [](const Emulator& p) { EXPECT_EQ(p.cursorShape, CursorShape::block); }},
        {"hide cursor", {"\x1b[?25l"}, [](const Emulator& p) { EXPECT_TRUE(p.cursorHidden); }},
        {"ansi modes are ignored", {"\x1b[4h\x1b[20l\x1b[2004h"}, [](const Emulator& p) {
             // Without the question mark 2004 is a different mode, so bracketed paste must stay
             // off.
             EXPECT_FALSE(p.bracketedPasteEnabled);
             EXPECT_TRUE(p.autoWrapEnabled);
         }},
        {"several private modes", {"\x1b[?1;2004;9999h"}, [](const Emulator& p) {
             // One sequence may carry several modes. The unknown 9999 in the list must not undo
             // the two known ones before it.
             EXPECT_TRUE(p.applicationCursorKeysEnabled);
             EXPECT_TRUE(p.bracketedPasteEnabled);
         }},
        {"any mouse reset turns tracking off", {"\x1b[?1000h\x1b[?1003l"}, [](const Emulator& p) {
             // Tracking is a single mode rather than a flag for each number, so resetting 1003
             // also ends what 1000 started.
             EXPECT_EQ(p.mouseTrackingMode, MouseTrackingMode::disabled);
         }},
        {"mouse modes", {"\x1b[?1002h\x1b[?1006h\x1b[?1004h"}, [](const Emulator& p) {
             // 1002 picks the tracking mode, while 1006 and 1004 are switches of their own; the
             // later two must not replace the first.
             EXPECT_EQ(p.mouseTrackingMode, MouseTrackingMode::drag);
             EXPECT_TRUE(p.mouseSGREnabled);
             EXPECT_TRUE(p.focusReportingEnabled);
         }},
        {"origin mode off homes", {"\x1b[5;10r\x1b[?6h\x1b[?6l"}, [](const Emulator& p) {
             // Leaving origin mode homes to the top of the screen, not to the region's first row,
             // which would be row 4 here.
             EXPECT_EQ(cursorOf(p), (CursorPosition{0, 0}));
             EXPECT_FALSE(p.originMode);
         }},
        {"save and restore bring back style and position", {"\x1b[3;4H\x1b" "7\x1b[1m\x1b[6;6H\x1b" "8"}, [](const Emulator& p) {
             EXPECT_EQ(cursorOf(p), (CursorPosition{2, 3}));
             // The save came before "\x1b[1m", so restoring also takes the bold away and not just
             // the cursor's move.
             EXPECT_FALSE(p.currentStyle.bold);
         }},
        {"restore twice repeats", {"\x1b[3;4H\x1b" "7\x1b[6;6H\x1b" "8\x1b[7;7H\x1b" "8"}, [](const Emulator& p) {
             // A restore does not use up the save: the second one goes back to the same place
             // after another move.
             EXPECT_EQ(cursorOf(p), (CursorPosition{2, 3}));
         }},
        {"restore without save does nothing", {"\x1b[3;4H\x1b" "8"}, [](const Emulator& p) {
             EXPECT_EQ(cursorOf(p), (CursorPosition{2, 3}));
         }},
        {"region beyond the screen is ignored", {"\x1b[30;40r"}, [](const Emulator& p) {
             // Row 30 lies below the 24-row screen, so the region stays the full one, 0 to 23, and
             // is not clamped into it.
             EXPECT_EQ(p.primaryScreen.scrollRegionTop, 0);
             EXPECT_EQ(p.primaryScreen.scrollRegionBottom, 23);
             EXPECT_EQ(cursorOf(p), (CursorPosition{0, 0}));
         }},
        {"alternate screen keeps the primary rows", {"one\r\ntwo\x1b[31m\x1b[?1049halt\x1b[32m\x1b[?1049l"}, [](const Emulator& p) {
             EXPECT_FALSE(p.usingAlternateScreen);
             EXPECT_EQ(visibleRows(p), (std::vector<std::string>{"one", "two"}));
             EXPECT_EQ(cursorOf(p), (CursorPosition{1, 3}));
             // 1049 saves the style together with the cursor. Red was set before entering and
             // comes back; the green set on the alternate screen is lost.
             EXPECT_EQ(p.currentStyle.foreground, ANSIColor::named(NamedColor::red));
         }},
        {"47 keeps the style set on the alternate screen", {"ab\x1b[?47h\x1b[1mx\x1b[?47l"}, [](const Emulator& p) {
             EXPECT_EQ(cursorOf(p), (CursorPosition{0, 2}));
             // Unlike 1049, 47 brings back the cursor of the primary screen but not its style, so
             // the bold set on the other screen stays.
             EXPECT_TRUE(p.currentStyle.bold);
         }},
        {"entering twice clears again", {"\x1b[?1049hxyz\x1b[1m\x1b[?1049h"}, [](const Emulator& p) {
             EXPECT_TRUE(p.usingAlternateScreen);
             EXPECT_TRUE(visibleRows(p).empty());
             // The second entry saves again even though the alternate screen is already shown.
             // Bold was set after the first entry, so finding it in the primary screen's saved
             // state shows the save was overwritten.
             EXPECT_TRUE(p.primaryScreen.savedState->style.bold);
         }},
        {"leaving without entering restores the last save", {"\x1b[2;2H\x1b" "7\x1b[5;5H\x1b[?1049l"}, [](const Emulator& p) {
             // Leaving restores the cursor even when the alternate screen was not in use, from the
             // save made by "\x1b" "7" at {1, 1}.
             EXPECT_EQ(cursorOf(p), (CursorPosition{1, 1}));
         }},
        {"full reset on the alternate screen", {"\x1b[?1049habc\x1b[1m\x1b" "c"}, [](const Emulator& p) {
             EXPECT_FALSE(p.usingAlternateScreen);
             EXPECT_EQ(p.primaryScreen.lineCount(), 24);
             // A full reset builds the buffer anew, so line ids start from 0 again instead of
             // going on.
             EXPECT_EQ(p.primaryScreen.lines[0].id, 0);
             EXPECT_EQ(p.currentStyle, Style{});
         }},
        {"bracketed paste at column 0 requests a capture", {"\x1b[?2004h"}, [](const Emulator& p) {
             EXPECT_FALSE(p.promptTracker().anchor().has_value());
             // At column 0 there is no prompt text yet to place an anchor behind, so the tracker
             // asks for one to be captured later.
             EXPECT_TRUE(p.promptTracker().captureRequested());
         }},
        {"bracketed paste after a prompt anchors it", {"user@host:~$ \x1b[?2004h"}, [](const Emulator& p) {
             // The prompt has 13 characters, trailing space included, so the input begins at
             // column 13 and the anchor goes there.
             EXPECT_EQ(p.promptTracker().anchor(), (CursorPosition{0, 13}));
         }},
        {"bracketed paste off drops the anchor", {"user@host:~$ \x1b[?2004h\x1b[?2004l"}, [](const Emulator& p) {
             EXPECT_FALSE(p.promptTracker().anchor().has_value());
             EXPECT_FALSE(p.promptTracker().captureRequested());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The emulator is a temporary that lives until check returns, so a check must not keep a
        // reference to it.
        c.check(fed(80, 24, c.chunks));
    }
}

TEST(TerminalANSIEmulatorAttributes, SelectGraphicRendition) {
    // Colours in a style are optional, with no value meaning the default, so the expected colour
    // is wrapped to compare alike.
    const auto named = [](NamedColor c) { return std::optional(ANSIColor::named(c)); };
    struct Case {
        const char* name;
        std::string sequence;
        std::function<void(const Style&)> check;
    };
    // Semicolons separate codes and colons separate the parts of one code. Most of the cases ask
    // which pieces a colour takes up, since whatever it does not take is applied as a code of its
    // own, and what an empty or unreadable piece counts as: zero, which resets.
    const std::vector<Case> cases{
        {"empty resets", "\x1b[1m\x1b[m", [](const Style& s) { EXPECT_EQ(s, Style{}); }},
        {"zero resets", "\x1b[1m\x1b[0m", [](const Style& s) { EXPECT_EQ(s, Style{}); }},
        {"lone separator resets", "\x1b[1m\x1b[;m", [](const Style& s) { EXPECT_EQ(s, Style{}); }},
        {"empty piece resets in the middle", "\x1b[1;;4m", [](const Style& s) {
             // The empty piece between the separators is a 0. It clears the bold set just before
             // it, and the 4 after it still applies.
             EXPECT_FALSE(s.bold);
             EXPECT_TRUE(s.underline);
         }},
        {"indexed", "\x1b[38;5;196m", [](const Style& s) { EXPECT_EQ(s.foreground, ANSIColor::indexed(196)); }},
        {"indexed clamps", "\x1b[38;5;300m", [](const Style& s) { EXPECT_EQ(s.foreground, ANSIColor::indexed(255)); }},
        {"rgb clamps", "\x1b[48;2;300;0;128m", [](const Style& s) { EXPECT_EQ(s.background, ANSIColor::rgb(255, 0, 128)); }},
        {"short indexed applies the rest", "\x1b[38;5m", [](const Style& s) {
             // With the index missing, 38 is passed over alone and the 5 is then read as blink.
             EXPECT_TRUE(s.blink);
             EXPECT_FALSE(s.foreground.has_value());
         }},
        {"short rgb applies the rest", "\x1b[38;2;10;20m", [](const Style& s) {
             // One component short of a full colour, so 38 is skipped and the 2 is read as dim.
             EXPECT_TRUE(s.dim);
             EXPECT_FALSE(s.foreground.has_value());
         }},
        {"colon indexed", "\x1b[48:5:21m", [](const Style& s) { EXPECT_EQ(s.background, ANSIColor::indexed(21)); }},
        {"colon rgb with empty colour space", "\x1b[58:2::255:128:0m", [](const Style& s) {
             // The empty part after the 2 is the colour space. It has to be stepped over, or the
             // components would shift by one place.
             EXPECT_EQ(s.underlineColor, ANSIColor::rgb(255, 128, 0));
         }},
        {"colon rgb with colour space", "\x1b[58:2:1:255:128:0m", [](const Style& s) {
             EXPECT_EQ(s.underlineColor, ANSIColor::rgb(255, 128, 0));
         }},
        {"colon rgb too short", "\x1b[38:2:1:2m", [](const Style& s) { EXPECT_EQ(s, Style{}); }},
        {"curly underline is single", "\x1b[4:3m", [](const Style& s) {
             EXPECT_TRUE(s.underline);
             EXPECT_FALSE(s.doubleUnderline);
         }},
        {"double underline", "\x1b[4:2m", [](const Style& s) { EXPECT_TRUE(s.doubleUnderline); }},
        {"underline off", "\x1b[4m\x1b[4:0m", [](const Style& s) { EXPECT_FALSE(s.underline); }},
        {"21 then 4", "\x1b[21m\x1b[4m", [](const Style& s) {
             // Single and double underline exclude each other: the later code wins.
             EXPECT_TRUE(s.underline);
             EXPECT_FALSE(s.doubleUnderline);
         }},
        {"colon with empty first part resets", "\x1b[1m\x1b[:3m", [](const Style& s) { EXPECT_EQ(s, Style{}); }},
        {"colon with another code", "\x1b[1:2m", [](const Style& s) {
             // For a code without colon forms the first part counts alone, so the 2 does not
             // become dim.
             EXPECT_TRUE(s.bold);
             EXPECT_FALSE(s.dim);
         }},
        {"mixed forms", "\x1b[1;38:5:82;4m", [](const Style& s) {
             EXPECT_TRUE(s.bold);
             EXPECT_TRUE(s.underline);
             EXPECT_EQ(s.foreground, ANSIColor::indexed(82));
         }},
        {"colon piece counts as zero after 38", "\x1b[38;5;82:1m", [](const Style& s) {
             // Between semicolons the index must be a plain number. "82:1" is not one and reads as
             // 0, giving indexed colour 0 instead of 82.
             EXPECT_EQ(s.foreground, ANSIColor::indexed(0));
         }},
        // vim asks for and sets the key modifiers with these; none is a rendition.
        {"key modifier setting leaves the pen", "\x1b[3m\x1b[>4;1m", [](const Style& s) {
             // With the ">" ignored, "4;1" would underline the text and make it bold.
             EXPECT_TRUE(s.italic);
             EXPECT_FALSE(s.bold);
         }},
        {"key modifier query leaves the pen", "\x1b[3m\x1b[?4m\x1b[?1m", [](const Style& s) {
             EXPECT_TRUE(s.italic);
             EXPECT_FALSE(s.underline);
             EXPECT_FALSE(s.bold);
         }},
        {"a final with an intermediate leaves the pen", "\x1b[4m\x1b[0%m", [](const Style& s) { EXPECT_TRUE(s.underline); }},
        {"huge code resets", "\x1b[1m\x1b[12345678901234567890m", [](const Style& s) { EXPECT_EQ(s, Style{}); }},
        {"out of range codes", "\x1b[1m\x1b[108m\x1b[-1m", [](const Style& s) { EXPECT_TRUE(s.bold); }},
        {"22 clears bold and dim", "\x1b[1;2;22m", [](const Style& s) {
             EXPECT_FALSE(s.bold);
             EXPECT_FALSE(s.dim);
         }},
        {"named colours", "\x1b[31;102m", [&](const Style& s) {
             EXPECT_EQ(s.foreground, named(NamedColor::red));
             EXPECT_EQ(s.background, named(NamedColor::brightGreen));
         }},
        {"bright foreground", "\x1b[97m", [&](const Style& s) { EXPECT_EQ(s.foreground, named(NamedColor::brightWhite)); }},
        {"attributes and their resets", "\x1b[3;5;7;8;9m\x1b[23;25;27;28;29m", [](const Style& s) { EXPECT_EQ(s, Style{}); }},
        {"default colours", "\x1b[31;41;58;5;3m\x1b[39;49;59m", [](const Style& s) { EXPECT_EQ(s, Style{}); }},
        {"extended colours between codes", "\x1b[1;38;5;9;48;2;1;2;3;4m", [](const Style& s) {
             // The list splits as 1, then 38;5;9, then 48;2;1;2;3, then 4. A colour that took one
             // piece too few or too many would disturb the codes after it.
             EXPECT_TRUE(s.bold);
             EXPECT_TRUE(s.underline);
             EXPECT_EQ(s.foreground, ANSIColor::indexed(9));
             EXPECT_EQ(s.background, ANSIColor::rgb(1, 2, 3));
         }},
        {"trailing separator is an empty index", "\x1b[38;5;m", [](const Style& s) {
             // The separator at the end supplies an empty index, which reads as 0. Without it, as
             // in the short indexed case above, the 5 would mean blink.
             EXPECT_EQ(s.foreground, ANSIColor::indexed(0));
         }},
        {"introducer alone at the end is dropped", "\x1b[1;48m", [](const Style& s) {
             EXPECT_TRUE(s.bold);
             EXPECT_FALSE(s.background.has_value());
         }},
        {"eighteen digits read as a number", "\x1b[1m\x1b[000000000000000004m", [](const Style& s) {
             EXPECT_TRUE(s.bold);
             EXPECT_TRUE(s.underline);
         }},
        {"nineteen digits read as a number", "\x1b[1m\x1b[0000000000000000004m", [](const Style& s) {
             EXPECT_TRUE(s.bold);
             EXPECT_TRUE(s.underline);
         }},
        {"sixteen values", "\x1b[1;2;3;4;5;7;8;9;39;49;59;23;25;27;28;29m", [](const Style& s) {
             // The first eight values switch attributes on, the next three set default colours,
             // and the last five clear italic, blink, inverse, hidden and strikethrough. Bold, dim
             // and underline have no reset in the list and remain.
             EXPECT_TRUE(s.bold);
             EXPECT_TRUE(s.dim);
             EXPECT_TRUE(s.underline);
             EXPECT_FALSE(s.strikethrough);
             EXPECT_FALSE(s.italic);
             EXPECT_FALSE(s.hidden);
         }},
        {"seventeen values with a colour at the end", "\x1b[1;2;3;4;5;7;8;9;23;25;27;28;29;48;5;21;22m", [](const Style& s) {
             // The 22 is the seventeenth value. Bold and dim can be off only if it was read too,
             // after the colour that ends at the sixteenth.
             EXPECT_FALSE(s.bold);
             EXPECT_FALSE(s.dim);
             EXPECT_TRUE(s.underline);
             EXPECT_FALSE(s.strikethrough);
             EXPECT_FALSE(s.italic);
             EXPECT_EQ(s.background, ANSIColor::indexed(21));
         }},
        {"colour split across the value limit", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;38;2;10;20;30m", [](const Style& s) {
             // Fourteen ones put 38 and 2 in places fifteen and sixteen and the three components
             // after them, so the colour must be joined across the boundary between the sixteenth
             // and seventeenth value.
             EXPECT_TRUE(s.bold);
             EXPECT_EQ(s.foreground, ANSIColor::rgb(10, 20, 30));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(fed(20, 8, {c.sequence}).currentStyle);
    }
    // The raw values of the named colours end at 15, bright white; 16 must give no colour rather
    // than wrap round or clamp.
    EXPECT_EQ(namedColorFromRawValue(15), NamedColor::brightWhite);
    EXPECT_EQ(namedColorFromRawValue(16), std::nullopt);
}

// A list seen before from the same style is not read again; the outcome must still depend on the style it
// starts from. Each step is checked against one list holding every step so far, read afresh.
TEST(TerminalANSIEmulatorAttributes, RepeatedRenditionListsFollowTheirStartingStyle) {
    // The pool mixes resets, colours, colon forms, a marked list and lists of up to 26 characters,
    // so that lists both within and beyond the remembered length follow one another.
    const std::vector<std::string> pool{"1",  "31",  "0",       "38;5;82", "48;2;1;2;3", "22", "4",   "24;39",
                                        "7",  "27",  "1;4",     "39",      "2",          "",   "9;41", "38:5:9",
                                        "49", "4:2", ">4;1",    "21",      "5",          "25", "38;5;82;48;2;1;2;3;1;4;7",
                                        "38;5;82;48;2;1;2;3;1;4;7;9"};
    Emulator parser(80, 24, 500);
    // All lists so far, in one. Reading it in a fresh emulator starts from the default style and
    // uses nothing remembered, so it serves as the reference.
    std::string joined;
    // A fixed seed gives the same order on every run, so a failing step can be reproduced from its
    // number.
    std::uint32_t state = 12345;
    // The joined list must remain short enough to be read as one sequence. 600 lists of at most 26
    // characters with a separator make at most 16,200, while a list of 16,385 is shown as text
    // instead. More steps or longer lists would break the reference, not the emulator under test.
    for (int step = 0; step < 600; ++step) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which this generator relies on; a
        // signed type would overflow.
        state = state * 1103515245u + 12345u;
        // The upper bits pick the list because the low bits of such a generator repeat after very
        // few steps.
        const auto& list = pool[(state >> 16) % pool.size()];
        // The "x" leaves a cell behind, so the style that reaches the screen can be checked
        // besides the current one.
        parser.consume("\x1b[" + list + "mx");
        // An empty list is a reset, which "0" is inside a longer list; a marked list is no rendition.
        if (list.empty() || list[0] != '>') joined += (joined.empty() ? "" : ";") + (list.empty() ? std::string("0") : list);
        const auto expected = fed(80, 24, {"\x1b[" + joined + "m"}).currentStyle;
        SCOPED_TRACE("step " + std::to_string(step) + " list " + list);
        // An ASSERT, because each step starts from the style of the one before and a wrong style
        // would make the later steps fail as well.
        ASSERT_EQ(parser.currentStyle, expected);
        const auto cursor = cursorOf(parser);
        // The cell left of the cursor is the "x" just written. This holds at a full row too, where
        // the cursor is at column 80 and the cell at 79.
        ASSERT_EQ(parser.cellStyle(cellAt(parser, cursor.row, cursor.column - 1)), expected);
    }
}

// Lists repeated in one order are found through the one that came before them; when the order or the starting
// style changes, each list must still lead to the style a fresh emulator reads from all of them in one list.
TEST(TerminalANSIEmulatorAttributes, RenditionListsInARepeatedOrder) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> passes;  // lists fed in turn, each pass after the one before
    };
    // Five resets of attributes that are off serve as padding to pass the remembered length; the
    // colour and the underline are what the list changes.
    const std::string longList = "23;25;27;28;29;38;2;1;2;3;4";
    const std::vector<std::string> cycle{"1", "31", "0", "38;5;82", "48;2;1;2;3"};
    // A guess from the previous order is right in the first table and wrong, in different ways, in
    // the others: the starting style differs, the lists swap places, or a list that cannot be
    // remembered stands between two that can.
    const std::vector<Case> cases{
        {"one order again and again", {cycle, cycle, cycle, cycle}},
        // The list that came after "1" last time comes after it again, but from the default style.
        {"the same list from another style", {{"1", "4"}, {"0", "1", "0", "4"}, {"0", "1", "4"}}},
        {"the order changes", {{"1", "31", "4"}, {"1", "31", "4"}, {"1", "4", "31"}, {"31", "1", "4"}}},
        {"a list too long to remember in between", {{"1", longList, "4"}, {"1", longList, "4"}, {"1", "4"}}},
        {"a list of the remembered length and one longer",
         {{"38;5;82;48;5;1;1;4;7;9", "38;5;82;48;5;1;1;4;7;9;", "2"}, {"38;5;82;48;5;1;1;4;7;9", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emulator parser(80, 24, 500);
        std::string joined;
        for (std::size_t pass = 0; pass < c.passes.size(); ++pass) {
            for (const auto& list : c.passes[pass]) {
                parser.consume("\x1b[" + list + "mx");
                // Joining keeps an empty piece at the end of a list: "…7;9;" followed by "2" gives
                // "…7;9;;2", where the empty piece resets just as it does when the list stands
                // alone. No list here is empty or marked, so none needs special treatment.
                joined += (joined.empty() ? "" : ";") + list;
                SCOPED_TRACE("pass " + std::to_string(pass) + " list " + list);
                const auto expected = fed(80, 24, {"\x1b[" + joined + "m"}).currentStyle;
                ASSERT_EQ(parser.currentStyle, expected);
                const auto cursor = cursorOf(parser);
                ASSERT_EQ(parser.cellStyle(cellAt(parser, cursor.row, cursor.column - 1)), expected);
            }
        }
    }
}

// More list and style pairs than are remembered: pairs that share a place push each other out, and each must
// still lead to its own style.
TEST(TerminalANSIEmulatorAttributes, RenditionListsBeyondTheRememberedOnes) {
    Emulator parser(80, 24, 500);
    // The second pass meets the same pairs again, after the first has filled the places and pushed
    // earlier pairs out.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 3000; ++i) {
            const auto background = i % 256;
            // Each block of 256 steps shifts the foreground by 37 against the background, so no
            // pair repeats within 3000 steps: step 0 gives background 0 with foreground 0, step
            // 256 gives background 0 with foreground 37.
            const auto foreground = (i / 256 * 37 + i) % 256;
            // The leading 0 makes the first list give the same style whatever came before. The
            // second list is then read from a different background at each step, so it cannot be
            // remembered by its text alone.
            parser.consume("\x1b[0;48;5;" + std::to_string(background) + "m\x1b[38;5;" + std::to_string(foreground) +
                           "mx");
            // Built by hand rather than by a second emulator, so a fault shared by two emulators
            // could not hide here.
            Style expected;
            expected.background = ANSIColor::indexed(background);
            expected.foreground = ANSIColor::indexed(foreground);
            SCOPED_TRACE("pass " + std::to_string(pass) + " step " + std::to_string(i));
            ASSERT_EQ(parser.currentStyle, expected);
        }
    }
}

// Short runs that go on where the last text ended are appended directly; at the edge of the row, after a move
// and around wide characters they must come out as any other write.
TEST(TerminalANSIEmulatorAttributes, ShortRunsAfterText) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> rows;
        std::string bold;  // per cell of the first two rows, '1' for bold
        CursorPosition cursor;
    };
    const std::vector<Case> cases{
        {"style changes between runs", "\x1b[1mab\x1b[4mcd\x1b[0mef", {"abcdef"}, "111100", {0, 6}},
        {"a run that fills the row", "abcdefgh\x1b[0mijkl\x1b[1mmnopqrst", {"abcdefghijklmnopqrst"},
         "00000000000011111111", {0, 20}},
        {"a full row wraps on the next run", "abcdefgh\x1b[0mijkl\x1b[1mmnopqrst\x1b[0mu", {"abcdefghijklmnopqrst", "u"},
         "000000000000111111110", {1, 1}},
        {"a run one longer than the room", "abcdefgh\x1b[0mijklmnop\x1b[1mqrstu", {"abcdefghijklmnopqrst", "u"},
         "000000000000000011111", {1, 1}},
        {"eight and nine characters", "ab\x1b[1mcdefghij\x1b[0mklmnopqrs", {"abcdefghijklmnopqrs"},
         "0011111111000000000", {0, 19}},
        {"after a wide character", "\xe4\xb8\xad\x1b[1mab\x1b[0mcd", {"\xe4\xb8\xad" "abcd"}, "001100", {0, 6}},
        {"back where the text ended", "abc\x1b[2D\x1b[2C\x1b[1mde", {"abcde"}, "00011", {0, 5}},
        {"over text after a move back", "abcd\x1b[3D\x1b[1mxy", {"axyd"}, "0110", {0, 3}},
        {"after a carriage return", "abcd\r\x1b[1mxy", {"xycd"}, "1100", {0, 2}},
        // Runs written over cells or past the end of the row after a move.
        {"inside a longer row", "abcdefgh\x1b[3G\x1b[1mxy", {"abxyefgh"}, "00110000", {0, 4}},
        {"over the end of a longer row", "abcdef\x1b[5G\x1b[1mxyz", {"abcdxyz"}, "0000111", {0, 7}},
        {"past the end after a gap", "ab\x1b[6G\x1b[1mxy", {"ab   xy"}, "0011111", {0, 7}},
        {"over the second half of a wide character", "ab\xe4\xb8\xad" "cd\x1b[4G\x1b[1mx", {"ab xcd"}, "001100",
         {0, 4}},
        {"ending on the first half of a wide character", "ab\xe4\xb8\xad" "cd\x1b[2G\x1b[1mxy", {"axy cd"},
         "011100", {0, 3}},
        {"from the second half of a wide character to the end", "ab\xe4\xb8\xad\x1b[4G\x1b[1mxy", {"ab xy"},
         "00111", {0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parser = fed(20, 8, {c.input});
        EXPECT_EQ(visibleRows(parser), c.rows);
        std::string bold;
        // The line count is checked as well, since no row may be read that the screen does not
        // have.
        for (std::int64_t row = 0; row < 2 && row < parser.currentScreen().lineCount(); ++row) {
            // One digit per cell and no break between rows: a wide character gives two digits, and
            // the digits of row 1 follow directly on those of row 0.
            for (std::int64_t column = 0; column < cellCount(parser, row); ++column) {
                bold += parser.cellStyle(cellAt(parser, row, column)).bold ? '1' : '0';
            }
        }
        EXPECT_EQ(bold, c.bold);
        EXPECT_EQ(cursorOf(parser), c.cursor);
    }
}

// A run that goes on where the last one ended on the same row is appended without the checks, until any other
// event. Fed one byte at a time no run follows another in the same call, so every one is checked: both ways must
// give the same screen, after each kind of event that moves the cursor, changes the style or the row, or fills it.
TEST(TerminalANSIEmulatorAttributes, RunsFollowingRunsMatchCheckedRuns) {
    const std::string longList = "\x1b[38;2;10;20;30;48;2;40;50;60;4m";  // longer than a remembered list
    // Each input writes a run, lets one kind of event happen and writes on. An event that failed
    // to end the unchecked appending would put the next run in the wrong place or style.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"a list too long to remember", "ab\x1b[1mcd" + longList + "ef\x1b[0mgh"},
        {"a list first seen", "ab\x1b[1mcd\x1b[3;4;5;7mef\x1b[0mgh"},
        {"a carriage return", "ab\x1b[1mcd\rxy\x1b[0mzz"},
        {"a move back", "ab\x1b[1mcd\x1b[3Dxy\x1b[0mz"},
        {"a move up", "ab\r\ncd\x1b[1mef\x1b[Agh\x1b[0mij"},
        {"a backspace and a tab", "ab\x1b[1mcd\x08" "ef\tgh\x1b[0mij"},
        {"a character beyond ASCII", "ab\xc3\xa9" "cd\x1b[1mef\xe4\xb8\xad" "gh"},
        {"the end of the row", "abcdefghijklmnopq\x1b[1mrs\x1b[0mtuvw\x1b[4mxyz"},
        {"the alternate screen", "ab\x1b[?1049hcd\x1b[1mef\x1b[?1049lgh\x1b[4mij"},
        {"a saved and restored cursor", "ab\x1b" "7cd\x1b[1mef\x1b" "8gh\x1b[0mij"},
        {"a restored style", "\x1b[1mab\x1b" "7cd\x1b[4mef\x1b" "8\x1b[5Cgh"},
        {"an operating system command", "ab\x1b]0;title\x07" "cd\x1b[1mef"},
        {"a rendition with a marker", "ab\x1b[1;4mcd\x1b[>5mef\x1b[0mgh"},
        {"a repeated character", "ab\x1b[1mc\x1b[3bde\x1b[0mf"},
        {"an erased row", "ab\x1b[1mcd\x1b[2Kef\x1b[0mgh"},
        {"inserted characters", "ab\x1b[1mcd\x1b[3D\x1b[2@ef\x1b[0mgh"},
        {"a full reset", "ab\x1b[1mcd\x1b" "cef\x1b[4mgh"},
        {"scrolled rows", repeat("ab\x1b[1mcd\x1b[0mef\r\n", 30) + "gh\x1b[4mij"},
        {"long runs", "ab\x1b[1mcdefghijkl\x1b[0mmnopqrstuvwx\x1b[4myz"},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        // Ten buffered rows for an 8-row screen are few enough that the case with 30 scrolled
        // lines also trims old rows while runs are being written.
        auto whole = fed(20, 8, {input}, 10);
        Emulator bytewise(20, 8, 10);
        // The view covers a single byte, so sequences and multi-byte characters arrive in pieces
        // and must be put together across calls.
        for (const char byte : input) bytewise.consume(std::string_view(&byte, 1));
        EXPECT_EQ(cursorOf(whole), cursorOf(bytewise));
        EXPECT_EQ(whole.currentStyle, bytewise.currentStyle);
        // The snapshots are compared besides cursor and style because they also cover the rows.
        EXPECT_EQ(whole.makeSnapshot(true), bytewise.makeSnapshot(true));
        // A copy made between two calls goes on from its own rows.
        Emulator first(20, 8, 10);
        // The cut can fall inside a sequence: "a move back" has 19 bytes, and its first nine end
        // on the escape byte of "\x1b[3D". The copy must therefore take over the waiting bytes as
        // well as the screen.
        first.consume(input.substr(0, input.size() / 2));
        Emulator copy(first);
        // Writing to the original after the copy was made would show in the copy if the two still
        // shared rows.
        first.consume("zz");
        copy.consume(input.substr(input.size() / 2));
        EXPECT_EQ(copy.makeSnapshot(true), whole.makeSnapshot(true));
    }
}

// Remembered lists are told apart by every byte: for each length around the remembered limit and each place in
// the list, lists that differ only there, one after the other from the same style, must each lead to the style a
// fresh emulator reads from it.
TEST(TerminalANSIEmulatorAttributes, RenditionListsDifferingInOneByte) {
    // A new emulator for each list, so that nothing remembered can influence the reference styles.
    const auto styleOf = [](const std::string& list) { return fed(20, 8, {"\x1b[" + list + "m"}).currentStyle; };
    for (std::size_t length = 1; length <= 26; ++length) {
        // "01;1;1…" or "1;1;1…": bold. A '4' for a digit or a '0' for a separator changes the outcome.
        std::string base = length % 2 == 0 ? "01" : "1";
        while (base.size() < length) base += ";1";
        const auto baseStyle = styleOf(base);
        // Starting from underline tells apart lists that contain a reset and lists that do not:
        // plain bold codes keep the underline, a 0 removes it.
        const auto baseFromUnderline = styleOf("4;" + base);
        Emulator parser(20, 8, 100);
        for (std::size_t at = 0; at < length; ++at) {
            int changed = 0;
            // Two digits and the separator: together they can turn a digit into another code or a
            // separator, and a separator into part of a longer number.
            for (const char replacement : std::string("04;")) {
                auto other = base;
                other[at] = replacement;
                // Skips changes that would prove nothing. In "01" the first place replaced by ";"
                // gives ";1", a reset followed by bold, which from the default style is bold
                // again; "4" gives "41", a red background, and is kept.
                if (other == base || styleOf(other) == baseStyle) continue;
                ++changed;
                SCOPED_TRACE("length " + std::to_string(length) + " list " + other);
                const auto otherFromUnderline = styleOf("4;" + other);
                // On the first pass the lists may be new; on the second both have been seen from
                // this same style, so mixing them up would show.
                for (int pass = 0; pass < 2; ++pass) {
                    // "0;4" brings back the same starting style before both lists. Without it the
                    // second would start from the outcome of the first.
                    parser.consume("\x1b[0;4m\x1b[" + base + "m");
                    ASSERT_EQ(parser.currentStyle, baseFromUnderline);
                    parser.consume("\x1b[0;4m\x1b[" + other + "m");
                    ASSERT_EQ(parser.currentStyle, otherFromUnderline);
                }
            }
            // Guards the test itself: were all replacements at a place skipped, that place would
            // pass without any comparison.
            EXPECT_GT(changed, 0) << "length " << length << " place " << at;
        }
    }
}

TEST(TerminalANSIEmulatorAttributes, RenditionListsAfterTableCompaction) {
    Emulator parser(80, 24, 500);
    // Lets the emulator meet the lists "1", "0;4" and "0" before the flood; the same three come
    // again at the end, from the same starting styles.
    parser.consume("\x1b[1mx\x1b[0;4my\x1b[0m");
    // Lists too long to be remembered, so the ones above stay remembered through the flood.
    std::string input;
    // i is spread over the three components, so the 70,000 backgrounds all differ and each needs a
    // style of its own.
    for (int i = 0; i < 70'000; ++i) {
        input += "\x1b[23;25;27;28;29;48;2;" + std::to_string(i % 256) + ";" + std::to_string((i / 256) % 256) + ";" +
                 std::to_string(i / 65536) + "mx";
        // Feeding in batches keeps the input string small; the order of the bytes is the same as
        // in one long call.
        if (input.size() > 60'000) {
            parser.consume(input);
            input.clear();
        }
    }
    parser.consume(input + "\x1b[2J\x1b[H");
    // Confirms that compaction did take place. With 70,000 different styles and none removed, the
    // table could not be smaller than this, and the checks below would test nothing.
    ASSERT_LT(parser.styleTableSize(), 70'000u);
    // The lists are now found among the remembered ones while the table has been rebuilt. If they
    // still led to a style's old place, these two cells would come out in another style.
    parser.consume("\x1b[0m\x1b[1ma\x1b[0;4mb");
    Style bold;
    bold.bold = true;
    Style underline;
    underline.underline = true;
    // Home is the top of the visible screen, which lies below the history left by the flood, so
    // the row is asked for rather than taken as 0.
    const auto row = cursorOf(parser).row;
    EXPECT_EQ(parser.cellStyle(cellAt(parser, row, 0)), bold);
    EXPECT_EQ(parser.cellStyle(cellAt(parser, row, 1)), underline);
}

TEST(TerminalANSIEmulatorAttributes, RenditionListsAfterOtherStyleChanges) {
    struct Case {
        const char* name;
        std::string input;
        Style expected;  // of the last cell
    };
    Style boldRed;
    boldRed.bold = true;
    boldRed.foreground = ANSIColor::named(NamedColor::red);
    Style bold;
    bold.bold = true;
    // In each case the list "1" is seen from one style and repeated from another that was reached
    // without a rendition list, by a restore, a change of screen or a reset, or by a different
    // list. In the first, "1" is read from the default style, the restore brings back bold red,
    // and "1" must then keep the red.
    const std::vector<Case> cases{
        {"restored style", "\x1b[1ma\x1b[31m\x1b" "7\x1b[0m\x1b[1mb\x1b" "8\x1b[1mc", boldRed},
        {"saved state of the alternate screen", "\x1b[1ma\x1b[0;31m\x1b[?1049h\x1b[0m\x1b[1mb\x1b[?1049l\x1b[1mc", boldRed},
        {"reset by RIS", "\x1b[31m\x1b[1ma\x1b[31m\x1b" "c\x1b[1mb", bold},
        {"same list from two styles", "\x1b[1ma\x1b[0;31m\x1b[1mb", boldRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parser = fed(20, 8, {c.input});
        const auto cursor = cursorOf(parser);
        EXPECT_EQ(parser.cellStyle(cellAt(parser, cursor.row, cursor.column - 1)), c.expected);
    }
}

TEST(TerminalANSIEmulatorEditing, EraseInsertDeleteAndScroll) {
    runStreamCases({
        {"erase characters at the end", 20, 8, {"abcd\x1b[4G\x1b[5X"}, {"abc"}, {0, 3}},
        {"erase characters past the row", 20, 8, {"abcd\x1b[11G\x1b[X"}, {"abcd"}, {0, 10}},
        {"delete characters", 20, 8, {"abcdef\x1b[2G\x1b[2P"}, {"adef"}, {0, 1}},
        {"insert characters", 20, 8, {"abcdef\x1b[3G\x1b[3@"}, {"ab   cdef"}, {0, 2}},
        {"insert characters cut at the margin", 20, 8, {twenty + "\x1b[3G\x1b[3@"}, {"ab   cdefghijklmnopq"}, {0, 2}},
        {"insert at the last column", 20, 8, {twenty + "\x1b[20G\x1b[5@"}, {"abcdefghijklmnopqrs"}, {0, 19}},
        {"erase on the right half takes the left half", 20, 8, {"a\u4E2Db\x1b[3G\x1b[X"}, {"a  b"}, {0, 2}},
        {"delete on the right half takes the left half", 20, 8, {"a\u4E2Db\x1b[3G\x1b[P"}, {"ab"}, {0, 2}},
        {"erase line to the end", 20, 8, {"abcdef\x1b[3G\x1b[K"}, {"ab"}, {0, 2}},
        {"erase line to the end leaves nothing behind", 20, 8, {"\x1b[41mabcdef\x1b[0m\x1b[3G\x1b[K\x1b[6Gx"}, {"ab   x"}, {0, 6}},
        {"erase line to the end from a right half", 20, 8, {"a\u4E2Db\x1b[3G\x1b[K\x1b[5Gx"}, {"a   x"}, {0, 5}},
        {"erase line to the start", 20, 8, {"abcdef\x1b[3G\x1b[1K"}, {"   def"}, {0, 2}},
        {"erase whole line", 20, 8, {"abcdef\x1b[2K"}, {}, {0, 6}},
        {"erase line at a pending wrap erases the full row", 20, 8, {twenty + "\x1b[K\r\nx"}, {"abcdefghijklmnopqrs", "x"}, {1, 1}},
        {"erase display below", 20, 8, {"aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[J"}, {"aaa", "b"}, {1, 1}},
        {"erase display above", 20, 8, {"aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[1J"}, {"", "  b", "ccc"}, {1, 1}},
        {"erase display all", 20, 8, {"aaa\r\nbbb\x1b[2J"}, {}, {1, 3}},
        {"insert lines inside the region", 20, 8, {"1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[2L"}, {"1", "", "", "2", "3", "4"}, {1, 0}},
        {"delete lines inside the region", 20, 8, {"1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[2M"}, {"1", "4"}, {1, 0}},
        {"insert lines outside the region does nothing", 20, 8, {"1\r\n2\x1b[3;5r\x1b[1;1H\x1b[L"}, {"1", "2"}, {0, 0}},
        {"insert lines keep rows below the region", 20, 8, {"1\r\n2\r\n3\r\n4\r\n5\x1b[2;3r\x1b[2;1H\x1b[L"}, {"1", "", "2", "4", "5"}, {1, 0}},
        {"scroll up in a region", 20, 8, {"1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[S"}, {"1", "3", "4", "", "5"}, {0, 0}},
        {"scroll down in a region", 20, 8, {"1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[T"}, {"1", "", "2", "3", "5"}, {0, 0}},
        {"reverse index at the top inserts a row", 20, 8, {"1\r\n2\r\n3\x1b[H\x1bM"}, {"", "1", "2", "3"}, {0, 0}},
        {"reverse index below the top moves up", 20, 8, {"1\r\n2\r\n3\x1bM"}, {"1", "2", "3"}, {1, 1}},
        {"line feed in a region scrolls it", 20, 8, {"1\r\n2\r\n3\r\n4\r\n5\x1b[2;3r\x1b[3;1H\nx"}, {"1", "3", "x", "4", "5"}, {2, 1}},
    });
}

// Writing past the end of a row fills the gap with blanks in the current style.
TEST(TerminalANSIEmulatorEditing, GapsBeforeWritesTakeTheCurrentStyle) {
    struct Case {
        const char* name;
        std::string input;
        // The first column after the existing text. "ab" ends at column 1, so the gap covers
        // columns 2 to 4 before the write at 5.
        std::int64_t gapFrom;
        std::int64_t gapTo;  // the written cell
        // No value stands for the default background, which the first case expects even though its
        // blanks were also filled in.
        std::optional<ANSIColor> background;
    };
    const std::vector<Case> cases{
        {"short ASCII write, default style", "ab\x1b[6Gxy", 2, 5, std::nullopt},
        {"short ASCII write, coloured", "ab\x1b[44m\x1b[6Gxy", 2, 5, ANSIColor::named(NamedColor::blue)},
        {"long ASCII write, coloured", "ab\x1b[44m\x1b[6Gxxxxxxxxxxxx", 2, 5, ANSIColor::named(NamedColor::blue)},
        {"wide character, coloured", "ab\x1b[44m\x1b[6G\u4E2D", 2, 5, ANSIColor::named(NamedColor::blue)},
        {"inserted blanks, coloured", "ab\x1b[44m\x1b[6G\x1b[2@", 2, 5, ANSIColor::named(NamedColor::blue)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = fed(20, 8, {c.input});
        // Stops the case before cells are read that may not exist, should the gap not have been
        // filled.
        ASSERT_GT(cellCount(p, 0), c.gapTo);
        for (auto x = c.gapFrom; x < c.gapTo; ++x) {
            EXPECT_TRUE(cellAt(p, 0, x).isSpace()) << x;
            EXPECT_EQ(p.cellStyle(cellAt(p, 0, x)).background, c.background) << x;
        }
        // In the case with inserted blanks the cell at gapTo is itself a blank, so its background
        // is what can be checked, not its character.
        EXPECT_EQ(p.cellStyle(cellAt(p, 0, c.gapTo)).background, c.background);
    }
}

TEST(TerminalANSIEmulatorEditing, EraseStyleAndTrimming) {
    {
        // Erasing to the end of the line with a background set leaves coloured blanks in place of
        // "cdef", so the row keeps its six cells instead of being cut to two.
        auto p = fed(20, 8, {"abcdef\x1b[3G\x1b[41m\x1b[K"});
        EXPECT_EQ(cellCount(p, 0), 6);  // red blanks are used cells and stay
        EXPECT_EQ(p.cellStyle(cellAt(p, 0, 5)).background, ANSIColor::named(NamedColor::red));
    }
    {
        // Erasing the whole display drops the cells even though a background is set, unlike the
        // erase to the end of a line above.
        auto p = fed(20, 8, {"abc\r\ndef\x1b[41m\x1b[2J"});
        EXPECT_EQ(cellCount(p, 0), 0);
        EXPECT_EQ(cellCount(p, 1), 0);
    }
    {
        // With the default style the erased cells are not kept as blanks; the row goes back to
        // having none.
        auto p = fed(20, 8, {"abc\x1b[H\x1b[K"});
        EXPECT_EQ(cellCount(p, 0), 0);
    }
}

TEST(TerminalANSIEmulatorEditing, EraseScrollbackKeepsTheScreenRows) {
    // 499 numbered lines and "last" make 500, well within the limit of 1000, so all of them are
    // still there before the erase.
    auto p = fed(20, 24, {numberedLines(1, 499) + "last"}, 1000);
    ASSERT_EQ(p.primaryScreen.lineCount(), 500);
    p.consume("\x1b[3J");
    EXPECT_EQ(p.primaryScreen.lineCount(), 24);
    EXPECT_EQ(cursorOf(p), (CursorPosition{23, 4}));
    // The 24 rows kept are the numbers 477 to 499, which are 23, and "last". The cursor moves with
    // its line from row 499 to 23.
    EXPECT_EQ(p.rowText(0), "477");
    // The alternate screen has no scrollback to erase, and its visible text must not be taken for
    // it.
    auto alternate = fed(20, 8, {"\x1b[?1049habc\x1b[3J"});
    EXPECT_EQ(visibleRows(alternate), std::vector<std::string>{"abc"});
}

TEST(TerminalANSIEmulatorEditing, ClearLeavesNoHistory) {
    // Three lines fit on the 8-row screen, 30 leave a little history and 499 leave a lot; the
    // outcome has to be the same.
    for (const std::int64_t lines : {3, 30, 499}) {
        SCOPED_TRACE(lines);
        auto p = fed(20, 8, {numberedLines(1, static_cast<int>(lines))}, 1000);
        // The order matters: home and "\x1b[2J" empty the visible rows, "\x1b[3J" then removes
        // what is above them, and the new prompt is written on what remains.
        p.consume("\x1b[H\x1b[2J\x1b[3J$ ");
        EXPECT_EQ(p.primaryScreen.lineCount(), 8);
        EXPECT_EQ(visibleRows(p), std::vector<std::string>{"$"});
        EXPECT_EQ(cursorOf(p), (CursorPosition{0, 2}));
        const auto snapshot = p.makeSnapshot(true);
        // With no history left, the visible screen starts at the first line of the buffer.
        EXPECT_EQ(snapshot.screenTopLine, 0);
        ASSERT_EQ(snapshot.lines.size(), 1u);
        // The row still carries the space typed after "$", so it is trimmed before comparing.
        EXPECT_EQ(test::trimRight(snapshot.lines[0].plainText), "$");
    }
}

// Cursor addressing, regions and erasing on a primary screen with history act on its last rowCount lines.
TEST(TerminalANSIEmulatorVisibleScreen, AddressesTheVisibleRowsOfAGrownScreen) {
    const auto history = numberedLines(1, 30);  // 31 lines on an 8-row screen: rows 23 … 30 are visible
    struct Case {
        const char* name;
        std::string tail;
        std::function<void(const Emulator&)> check;
    };
    const std::vector<Case> cases{
        {"home goes to the top visible row", "\x1b[HX", [](const Emulator& p) {
             // 31 lines less the 8 visible ones leave the top at row 23. That row holds "24", and
             // the "X" written at its first column makes "X4".
             EXPECT_EQ(p.screenTop(), 23);
             EXPECT_EQ(p.rowText(23), "X4");
             EXPECT_EQ(p.rowText(0), "1");
         }},
        {"row addressing", "\x1b[3;2HX\x1b[5dY", [](const Emulator& p) {
             // "\x1b[3;2H" is visible row 2, buffer row 25, which holds "26"; its second digit is
             // replaced. "\x1b[5d" changes the row alone, so "Y" goes to column 2 of row 27,
             // behind "28".
             EXPECT_EQ(p.rowText(25), "2X");
             EXPECT_EQ(p.rowText(27), "28Y");
         }},
        {"erase display keeps the history", "\x1b[H\x1b[2J", [](const Emulator& p) {
             EXPECT_EQ(p.rowText(22), "23");
             for (std::int64_t r = 23; r < 31; ++r) EXPECT_EQ(p.rowText(r), "");
             EXPECT_EQ(p.primaryScreen.lineCount(), 31);
         }},
        {"erase above stops at the visible top", "\x1b[3;1H\x1b[1J", [](const Emulator& p) {
             EXPECT_EQ(p.rowText(22), "23");
             EXPECT_EQ(p.rowText(23), "");
             EXPECT_EQ(p.rowText(26), "27");
         }},
        {"scroll region scrolls visible rows only", "\x1b[2;4r\x1b[4;1H\nA\nB", [](const Emulator& p) {
             // The region covers buffer rows 24 to 26 with 25, 26 and 27. Each of the two line
             // feeds at its bottom drops its first row, leaving 27, A and B. The row dropped must
             // not go to the history, so the count stays at 31.
             EXPECT_EQ(p.primaryScreen.lineCount(), 31);
             EXPECT_EQ(p.rowText(22), "23");
             EXPECT_EQ(p.rowText(23), "24");
             EXPECT_EQ(p.rowText(24), "27");
             EXPECT_EQ(p.rowText(25), "A");
             EXPECT_EQ(p.rowText(26), "B");
             EXPECT_EQ(p.rowText(27), "28");
         }},
        {"origin mode counts from the visible region", "\x1b[3;6r\x1b[?6h\x1b[1;1HX", [](const Emulator& p) {
             EXPECT_EQ(p.rowText(25), "X6");
         }},
        {"insert and delete lines", "\x1b[2;1H\x1b[L", [](const Emulator& p) {
             // Inserting at row 24 pushes "25" down to row 25. The empty last row drops out at the
             // bottom, so the buffer does not grow.
             EXPECT_EQ(p.rowText(23), "24");
             EXPECT_EQ(p.rowText(24), "");
             EXPECT_EQ(p.rowText(25), "25");
             EXPECT_EQ(p.primaryScreen.lineCount(), 31);
             EXPECT_EQ(p.rowText(0), "1");
         }},
        {"cursor up stops at the visible top", "\x1b[99AX", [](const Emulator& p) { EXPECT_EQ(p.rowText(23), "X4"); }},
        {"region beyond the screen still never writes history", "\x1b[7;8r\x1b[8;1H\n\nZ", [](const Emulator& p) {
             EXPECT_EQ(p.rowText(0), "1");
             EXPECT_EQ(p.rowText(30), "Z");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(fed(20, 8, {history, c.tail}));
    }
}

TEST(TerminalANSIEmulatorScreenModel, CreationAndLineIdentities) {
    // All three numbers are below the smallest allowed and are raised: 10 to 20 columns, 4 to 8
    // rows, and the limit of 5 to the 8 rows the screen itself needs.
    Emulator parser(10, 4, 5);
    EXPECT_EQ(parser.columnCount, 20);
    EXPECT_EQ(parser.rowCount, 8);
    EXPECT_EQ(parser.maximumBufferedRows, 8);
    for (auto* screen : {&parser.primaryScreen, &parser.alternateScreen}) {
        ASSERT_EQ(screen->lineCount(), 8);
        for (std::int64_t r = 0; r < 8; ++r) EXPECT_EQ(screen->lines[static_cast<std::size_t>(r)].id, r);
        EXPECT_EQ(screen->nextLineID, 8);
    }
    // A request far past the cap fills the buffer up to 20,000 lines and no further.
    parser.primaryScreen.ensureRow(25'000);
    EXPECT_EQ(parser.primaryScreen.lineCount(), 20'000);
    // The two screens number their lines separately, so growing one must not use up ids of the
    // other.
    EXPECT_EQ(parser.alternateScreen.nextLineID, 8);
}

TEST(TerminalANSIEmulatorScreenModel, TrimmingAndRemoval) {
    struct Case {
        std::int64_t lines;
        std::int64_t limit;
        bool force;
        std::int64_t removed;
    };
    // Without force a small excess is tolerated: 100 lines over the limit stay, 129 over are all
    // removed, down to the limit itself. With force even a single line over goes.
    for (const auto& c : std::vector<Case>{{1100, 1000, false, 0}, {1129, 1000, false, 129}, {1001, 1000, true, 1},
                                           {20'000, 20'000, false, 0}}) {
        ScreenBuffer screen;
        screen.ensureRow(c.lines - 1);
        EXPECT_EQ(screen.trimScrollback(c.limit, c.force), c.removed) << c.lines;
        EXPECT_EQ(screen.lineCount(), c.lines - c.removed);
    }
    ScreenBuffer screen;
    screen.ensureRow(19);
    screen.cursor = {3, 0};
    screen.savedCursor = CursorPosition{15, 2};
    EXPECT_EQ(screen.trimScrollback(10, true), 10);
    // Ten lines go from the top. The cursor's own line, row 3, is among them, so it stops at 0
    // instead of turning negative; the saved cursor moves with its line from 15 to 5.
    EXPECT_EQ(screen.cursor.row, 0);
    EXPECT_EQ(screen.savedCursor->row, 5);

    ScreenBuffer single;
    // A buffer keeps at least one line, so nothing can be taken from the top of a single one.
    // Removing that line by index replaces it with a new one, which is why its id becomes 1.
    EXPECT_EQ(single.removeTopLines(3), 0);
    single.removeLine(0);
    EXPECT_EQ(single.lineCount(), 1);
    EXPECT_EQ(single.lines[0].id, 1);
}

TEST(TerminalANSIEmulatorScreenModel, TrimmingMovesOrDropsThePromptAnchor) {
    auto parser = fed(20, 8, {numberedLines(1, 10) + "user@host:~$ "}, 500);
    auto& tracker = parser.promptTracker();
    // The order of these calls matters. The return on the anchor's row starts a redraw that
    // remembers {5, 2}; the second setAnchor then moves the anchor alone, so one position lies
    // inside the rows to be trimmed and the other below them.
    tracker.setAnchor(CursorPosition{5, 2});
    tracker.carriageReturn(CursorPosition{5, 0});  // a redraw of the input after row 5's prompt begins
    tracker.setAnchor(CursorPosition{2, 2});
    ASSERT_EQ(tracker.redrawAnchor(), (CursorPosition{5, 2}));
    parser.setMaximumBufferedRows(8);  // 11 lines: the oldest 3 go
    // The anchor's row 2 is among the three removed, so the anchor is dropped rather than left on
    // another line. Row 5 survives as row 2, and the redraw anchor follows it.
    EXPECT_FALSE(parser.promptTracker().anchor().has_value());
    EXPECT_EQ(parser.promptTracker().redrawAnchor(), (CursorPosition{2, 2}));
}

// A blank counts as used through its background, not its foreground: one red-on-default blank
// gives 0, while a red background at column 4 makes the row five cells long, the plain blanks
// before it included.
TEST(TerminalANSIEmulatorScreenModel, UsedLength) {
    auto red = fed(20, 8, {"\x1b[31m \x1b[0m\r\n    \x1b[41m \x1b[0m"});
    EXPECT_EQ(red.usedLength(red.primaryScreen.lines[0]), 0);
    EXPECT_EQ(red.usedLength(red.primaryScreen.lines[1]), 5);
}

TEST(TerminalANSIEmulatorScreenModel, ScrollbackIsKeptAtItsLimit) {
    // 2000 numbers and the empty last line make 2001 lines. Keeping 500 drops the first 1501, so
    // the buffer begins with 1502.
    auto parser = fed(20, 8, {numberedLines(1, 2000)}, 500);
    EXPECT_EQ(parser.primaryScreen.lineCount(), 500);
    EXPECT_EQ(parser.rowText(0), "1502");
    EXPECT_EQ(cursorOf(parser), (CursorPosition{499, 0}));
}

TEST(TerminalANSIEmulatorScreenModel, RowCapMakesRoomInsteadOfOverwriting) {
    // 20,101 lines against a cap of 20,000: 101 go from the top, and row 19,998, the last before
    // the empty line, holds the final number. Overwriting in place would have left other numbers
    // next to each other.
    auto parser = fed(20, 8, {numberedLines(1, 20'100)}, 20'000);
    EXPECT_EQ(parser.primaryScreen.lineCount(), 20'000);
    EXPECT_EQ(parser.rowText(19'998), "20100");
    EXPECT_EQ(parser.rowText(19'997), "20099");
}

TEST(TerminalANSIEmulatorRedraw, LineEditorRedrawTracking) {
    // A prompt "$ " at row 5 with input wrapped over rows 5 to 7 of a 20-column screen.
    const std::string setup = "\x1b[6;1H$ \x1b[?2004h" + std::string(18, 'a') + std::string(20, 'b') + "ccc";
    struct Case {
        const char* name;
        std::string tail;
        std::function<void(const Emulator&)> check;
    };
    // After the setup the cursor is at {7, 3} and the anchor at {5, 2}. Moving up two rows and
    // returning makes a redraw; it is carried out, clearing the old input, once printing or an
    // erase takes place at the anchor's column, and is given up on a move backward. Four
    // backspaces from {7, 3} go over the soft wrap to {6, 19}.
    const std::vector<Case> cases{
        {"reprinting at the anchor blanks the old input", "\x1b[2A\r$ x", [](const Emulator& p) {
             // "$ " brings the cursor to column 2, where the anchor is, and the "x" printed there
             // clears the rest of the old input on all three rows.
             EXPECT_EQ(p.rowText(5), "$ x");
             EXPECT_EQ(test::trimRight(p.rowText(6)), "");
             EXPECT_EQ(test::trimRight(p.rowText(7)), "");
             EXPECT_FALSE(p.promptTracker().redrawAnchor().has_value());
         }},
        {"printing before the anchor keeps it pending", "\x1b[2A\r$", [](const Emulator& p) {
             EXPECT_TRUE(p.promptTracker().redrawAnchor().has_value());
             // "$" alone stops at column 1, one short of the anchor, so the old rows must still be
             // there.
             EXPECT_EQ(test::trimRight(p.rowText(7)), "ccc");
         }},
        {"moving up starts a redraw awaiting a return", "\x1b[2A", [](const Emulator& p) {
             // The redraw records where the input began and row 7, where it ended. It has not been
             // confirmed yet: a program that merely moves up sends no return.
             EXPECT_EQ(p.promptTracker().redrawAnchor(), (CursorPosition{5, 2}));
             EXPECT_EQ(p.promptTracker().redrawEndRow(), 7);
             EXPECT_TRUE(p.promptTracker().redrawAwaitsCarriageReturn());
         }},
        {"forward to the anchor then erase ends the redraw", "\x1b[2A\r\x1b[2C\x1b[K", [](const Emulator& p) {
             // Two steps forward reach the anchor without printing, so the erase there clears rows
             // 5 to 7 as printing would.
             EXPECT_EQ(test::trimRight(p.rowText(5)), "$");
             EXPECT_EQ(test::trimRight(p.rowText(6)), "");
             EXPECT_EQ(test::trimRight(p.rowText(7)), "");
             EXPECT_FALSE(p.promptTracker().redrawAnchor().has_value());
         }},
        {"erase before the anchor keeps it pending", "\x1b[2A\r\x1b[1C\x1b[K", [](const Emulator& p) {
             EXPECT_TRUE(p.promptTracker().redrawAnchor().has_value());
             // The erase came at column 1, so it touches row 5 alone; the continuation rows stay
             // for the redraw still to come.
             EXPECT_EQ(test::trimRight(p.rowText(6)), std::string(20, 'b'));
         }},
        {"cursor backward gives the redraw up", "\x1b[2A\r\x1b[D", [](const Emulator& p) {
             EXPECT_FALSE(p.promptTracker().redrawAnchor().has_value());
             EXPECT_EQ(test::trimRight(p.rowText(7)), "ccc");
         }},
        {"one step forward at the prompt sets right redisplay", "\x1b[C", [](const Emulator& p) {
             EXPECT_TRUE(p.promptTracker().rightRedisplayPending());
         }},
        {"three steps forward clear it", "\x1b[C\x1b[3C", [](const Emulator& p) { EXPECT_FALSE(p.promptTracker().rightRedisplayPending()); }},
        {"right redisplay swallows one space and one backspace", "\x1b[C \b", [](const Emulator& p) {
             EXPECT_EQ(p.promptTracker().ignoredBackspaces(), 0);
             // The step forward goes from column 3 to 4. The space and the backspace after it are
             // both swallowed, so the cursor is still at 4 and neither is carried over to later
             // input.
             EXPECT_EQ(cursorOf(p), (CursorPosition{7, 4}));
         }},
        {"backspace stops at the prompt", "\r\n$ \x1b[?2004l\x1b[?2004h\b\b\b", [](const Emulator& p) {
             EXPECT_EQ(cursorOf(p), (CursorPosition{8, 2}));
         }},
        {"backspace crosses a soft wrap", "\b\b\b\b", [](const Emulator& p) { EXPECT_EQ(cursorOf(p), (CursorPosition{6, 19})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = fed(20, 24, {setup});
        // Checks the setup before the tail is sent; without this anchor the cases would fail for
        // reasons that have nothing to do with their tails.
        ASSERT_EQ(parser.promptTracker().anchor(), (CursorPosition{5, 2}));
        parser.consume(c.tail);
        c.check(parser);
    }
}

// What bash prints while a command longer than the row is typed: at the right edge a space that wraps and a
// return to the start of the new row, where the input goes on. Every row keeps its part of the command.
TEST(TerminalANSIEmulatorRedraw, ALineEditorWrappingItsInputKeepsEveryRow) {
    // "$ " and the first 18 characters fill the row. The space after them wraps and marks column 0
    // of the next row, and the return goes back there so that the "B"s overwrite it. Taken for the
    // start of a redraw, that return could clear rows that still belong to the command.
    const std::string echoed = "echo AAAAAAAAAABBB \rBBBBBBBCCCCCCCCCCDDD \rDDDDDDDEEEEEEEEEEFFF \rFFFFFFF";
    // Typed one key at a time, the echo comes in pieces: each typed character with what follows it.
    std::vector<std::string> typed;
    for (std::size_t i = 0; i < echoed.size(); ++i) {
        if (echoed.compare(i, 2, " \r") == 0) {
            // The wrap marker belongs to the key that filled the row, so it joins the piece before
            // it. There is one, because the text starts with a letter.
            typed.back() += " \r";
            // Skips the return, which has just been added together with the space.
            ++i;
        } else {
            typed.emplace_back(1, echoed[i]);
        }
    }
    for (const auto& chunks : {std::vector<std::string>{echoed}, typed}) {
        SCOPED_TRACE(chunks.size());
        auto parser = fed(20, 8, {"\r\n$ \x1b[?2004h"});
        // The wrapping is a risk only while a prompt is being tracked, so without an anchor the
        // rest would show nothing.
        ASSERT_TRUE(parser.promptTracker().anchor().has_value());
        for (const auto& chunk : chunks) parser.consume(chunk);
        EXPECT_EQ(parser.rowText(1), "$ echo AAAAAAAAAABBB");
        EXPECT_EQ(parser.rowText(2), "BBBBBBBCCCCCCCCCCDDD");
        EXPECT_EQ(parser.rowText(3), "DDDDDDDEEEEEEEEEEFFF");
        EXPECT_EQ(test::trimRight(parser.rowText(4)), "FFFFFFF");
        EXPECT_EQ(cursorOf(parser), (CursorPosition{4, 7}));
        // Enter: the command stays whole in the history.
        parser.consume("\r\n");
        EXPECT_EQ(parser.rowText(1), "$ echo AAAAAAAAAABBB");
        EXPECT_EQ(test::trimRight(parser.rowText(4)), "FFFFFFF");
    }
}

// No bracketed paste has placed an anchor, so moving up is an ordinary cursor motion, not the
// start of an input redraw.
TEST(TerminalANSIEmulatorRedraw, UpwardMotionWithoutAnchorStartsNothing) {
    auto parser = fed(20, 24, {"\x1b[5;1Habc\x1b[2A"});
    EXPECT_FALSE(parser.promptTracker().redrawAnchor().has_value());
}

// Every fixture gives the same state whether fed whole or one text element at a time.
TEST(TerminalANSIEmulatorSplit, FeedingSplitAtEveryTextElementGivesTheSameState) {
    for (const auto& name : test::fixtureNames()) {
        SCOPED_TRACE(name);
        const auto bytes = test::readFixture(name);
        // An empty fixture would leave two untouched emulators, which compare equal and show
        // nothing.
        ASSERT_FALSE(bytes.empty());
        auto whole = fed(80, 24, {bytes}, 1000);
        Emulator split(80, 24, 1000);
        for (const auto element : splitTextElements(bytes)) split.consume(element);
        EXPECT_EQ(split.usingAlternateScreen, whole.usingAlternateScreen);
        EXPECT_EQ(cursorOf(split), cursorOf(whole));
        EXPECT_EQ(split.currentStyle, whole.currentStyle);
        EXPECT_EQ(split.cursorHidden, whole.cursorHidden);
        EXPECT_EQ(split.bracketedPasteEnabled, whole.bracketedPasteEnabled);
        EXPECT_EQ(split.applicationCursorKeysEnabled, whole.applicationCursorKeysEnabled);
        for (const bool alternate : {false, true}) {
            const auto& a = alternate ? whole.alternateScreen : whole.primaryScreen;
            const auto& b = alternate ? split.alternateScreen : split.primaryScreen;
            // An ASSERT, since the loop below reads both buffers with the same row numbers. The
            // cell count of each row is checked in the same way before its cells.
            ASSERT_EQ(a.lineCount(), b.lineCount());
            for (std::int64_t r = 0; r < a.lineCount(); ++r) {
                const auto& la = a.lines[static_cast<std::size_t>(r)];
                const auto& lb = b.lines[static_cast<std::size_t>(r)];
                EXPECT_EQ(la.id, lb.id) << "row " << r;
                EXPECT_EQ(la.softWrappedFromPrevious, lb.softWrappedFromPrevious) << "row " << r;
                ASSERT_EQ(la.cells().size(), lb.cells().size()) << "row " << r;
                for (std::size_t x = 0; x < la.cells().size(); ++x) {
                    // Each cell is looked up through its own emulator and the results are
                    // compared, because the two may have stored the same character or style
                    // differently.
                    EXPECT_EQ(whole.cellCharacter(la.cells()[x]), split.cellCharacter(lb.cells()[x]));
                    EXPECT_EQ(whole.cellStyle(la.cells()[x]), split.cellStyle(lb.cells()[x]));
                    EXPECT_EQ(la.cells()[x].isWideContinuation(), lb.cells()[x].isWideContinuation());
                }
            }
        }
    }
}

TEST(TerminalANSIEmulatorSplit, CharactersSplitAcrossCallsDecodeAsWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> expectedRows;
    };
    // A character cut off is held until the next call decides: a continuation byte completes it,
    // while text or a control turns the bytes held into one U+FFFD, even when there were two. An
    // empty call decides nothing and must leave them waiting.
    const std::vector<Case> cases{
        {"two-byte letter", {"a\xC3", "\xA9" "b"}, {"a\u00E9b"}},
        {"wide character after its first byte", {"\xE4", "\xB8\xAD"}, {"\u4E2D"}},
        {"wide character after two bytes", {"\xE4\xB8", "\xAD"}, {"\u4E2D"}},
        {"emoji one byte at a time", {"\xF0", "\x9F", "\x98", "\x80"}, {"\U0001F600"}},
        {"combining mark split inside", {"e\xCC", "\x81x"}, {"e\u0301x"}},
        {"truncated character before text", {"\xE4\xB8", "x"}, {"\uFFFDx"}},
        {"truncated character before a control", {"\xE4", "\r\nx"}, {"\uFFFD", "x"}},
        {"character split around an empty call", {"\xC3", "", "\xA9"}, {"\u00E9"}},
    };
    for (const auto& c : cases) {
        auto parser = fed(20, 8, c.chunks);
        EXPECT_EQ(visibleRows(parser), c.expectedRows) << c.name;
    }
}

// Every byte of a character in a call of its own; characters made of several scalars stay whole.
TEST(TerminalANSIEmulatorSplit, FeedingEveryByteAloneGivesTheSameRows) {
    for (const auto& name : test::fixtureNames()) {
        SCOPED_TRACE(name);
        const auto bytes = test::readFixture(name);
        auto whole = fed(80, 24, {bytes}, 1000);
        Emulator split(80, 24, 1000);
        for (const auto element : splitTextElements(bytes)) {
            std::size_t length = 0;
            decodeUTF8Scalar(element, 0, length);
            // The first scalar does not cover the whole element, so it consists of several. It is
            // fed whole, since splitting it would also test how marks and joiners arrive alone,
            // which is a different matter.
            if (length != element.size()) {
                split.consume(element);
                continue;
            }
            for (const char byte : element) split.consume(std::string_view(&byte, 1));
        }
        EXPECT_EQ(cursorOf(split), cursorOf(whole));
        EXPECT_EQ(split.makeSnapshot(true), whole.makeSnapshot(true));
    }
}

TEST(TerminalANSIEmulatorLimits, HostileTablesAreCompacted) {
    Emulator parser(80, 24, 500);
    std::string input;
    // 70,000 different backgrounds, with i spread over the three colour components, so no style
    // can be reused.
    for (int i = 0; i < 70'000; ++i) {
        input += "\x1b[48;2;" + std::to_string(i % 256) + ";" + std::to_string((i / 256) % 256) + ";" + std::to_string(i / 65536) + "mx";
        if (input.size() > 60'000) {
            parser.consume(input);
            input.clear();
        }
    }
    parser.consume(input);
    // Fewer styles than were used means that those no longer on screen or in the history were
    // dropped along the way.
    EXPECT_LT(parser.styleTableSize(), 70'000u);
    // 70,000 characters fill exactly 875 rows of 80, so the cursor ends at column 80 with the wrap
    // pending and still on the row of the last "x", at column 79.
    const auto& last = parser.currentScreen().lines[static_cast<std::size_t>(cursorOf(parser).row)];
    ASSERT_FALSE(last.cells().empty());
    // The last step, 69,999, gives the colour 111, 17, 1. Finding it shows that cells written
    // after a compaction still lead to their own style.
    EXPECT_EQ(parser.cellStyle(last.cells()[static_cast<std::size_t>(cursorOf(parser).column - 1)]).background,
              ANSIColor::rgb(69'999 % 256, (69'999 / 256) % 256, 69'999 / 65'536));
}

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
