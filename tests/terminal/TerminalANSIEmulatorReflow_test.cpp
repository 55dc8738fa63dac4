#include "EmulatorTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrix::TerminalANSIEmulator {
namespace {

using test::cursorOf;
using test::fed;

std::vector<std::int64_t> ids(const ScreenBuffer& screen, std::size_t count) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < count && i < screen.lines.size(); ++i) out.push_back(screen.lines[i].id);
    return out;
}

std::vector<std::size_t> lengths(const ScreenBuffer& screen, std::size_t count) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < count && i < screen.lines.size(); ++i) out.push_back(screen.lines[i].cells().size());
    return out;
}

TEST(TerminalANSIEmulatorReflow, JoinsAndSplitsSoftWrappedRows) {
    auto parser = fed(20, 8, {std::string(30, 'x')});
    EXPECT_EQ(lengths(parser.primaryScreen, 2), (std::vector<std::size_t>{20, 10}));
    EXPECT_EQ(cursorOf(parser), (CursorPosition{1, 10}));
    parser.resize(40, 8);
    EXPECT_EQ(lengths(parser.primaryScreen, 2), (std::vector<std::size_t>{30, 0}));
    EXPECT_EQ(parser.primaryScreen.lines[0].id, 0);
    EXPECT_NE(parser.primaryScreen.lines[1].id, 1);  // the second row's identity is gone
    EXPECT_EQ(cursorOf(parser), (CursorPosition{0, 30}));
}

// A full-screen program running while the window narrows: both screens keep their row limits at once.
TEST(TerminalANSIEmulatorReflow, NarrowingDuringAFullScreenProgramKeepsTheLimits) {
    std::string history;
    for (int i = 0; i < 120; ++i) history += std::string(70, static_cast<char>('a' + i % 26)) + "\r\n";
    auto parser = fed(40, 10, {history}, 100);
    ASSERT_LE(parser.primaryScreen.lineCount(), 100);
    parser.consume("\x1b[?1049h\x1b[H" + std::string(380, 'v') + "\x1b[3;1H");
    for (const std::int64_t width : {30, 20}) {
        parser.resize(width, 10);
        EXPECT_LE(parser.primaryScreen.lineCount(), 100) << width;
        EXPECT_EQ(parser.alternateScreen.lineCount(), 10) << width;
        EXPECT_LT(cursorOf(parser).row, 10) << width;
        const auto snapshot = parser.makeSnapshot(true);
        EXPECT_LE(snapshot.lines.size(), 10u) << width;
    }
    parser.consume("\x1b[?1049l");
    EXPECT_LE(parser.primaryScreen.lineCount(), 100);
    EXPECT_EQ(parser.rowText(parser.primaryScreen.lineCount() - 2), std::string(10, 'p'));
}

// The alternate screen keeps its rows when the window loses some, with the cursor below the new last row:
// a relative move starts from that last row.
TEST(TerminalANSIEmulatorReflow, MovesBelowTheShrunkAlternateScreenStartFromItsLastRow) {
    struct Case {
        const char* name;
        const char* input;
        CursorPosition cursor;
    };
    const std::vector<Case> cases{
        {"up", "\x1b[A", {8, 5}},
        {"down", "\x1b[B", {9, 5}},
        {"forward", "\x1b[C", {9, 6}},
        {"erase to the end of the row", "\x1b[K", {9, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = fed(20, 24, {"\x1b[?1049h\x1b[20;5Hx"});
        parser.resize(20, 10);
        ASSERT_GT(parser.alternateScreen.lineCount(), 10);
        ASSERT_EQ(cursorOf(parser).row, 19);
        parser.consume(c.input);
        EXPECT_EQ(cursorOf(parser), c.cursor);
    }
}

// A line ended by a real line break and longer than a narrower width wraps, so none of it lies past the
// grid; widening again joins it back into its one line. Lines that fit, and their blanks, stay as they are.
TEST(TerminalANSIEmulatorReflow, HardLinesLongerThanTheWidthWrapAndComeBackWhole) {
    auto parser = fed(40, 8, {std::string(30, 'x') + "\r\n" + "short   \x1b[44m \x1b[0m\r\n" + "$ "});
    parser.resize(20, 8);
    EXPECT_EQ(lengths(parser.primaryScreen, 4), (std::vector<std::size_t>{20, 10, 9, 2}));
    EXPECT_TRUE(parser.primaryScreen.lines[1].softWrappedFromPrevious);
    EXPECT_FALSE(parser.primaryScreen.lines[2].softWrappedFromPrevious);
    EXPECT_EQ(cursorOf(parser), (CursorPosition{3, 2}));
    for (auto r = 0; r < parser.primaryScreen.lineCount(); ++r) {
        EXPECT_LE(parser.usedLength(parser.primaryScreen.lines[static_cast<std::size_t>(r)]), 20) << r;
    }
    parser.resize(40, 8);
    EXPECT_EQ(lengths(parser.primaryScreen, 3), (std::vector<std::size_t>{30, 9, 2}));
    EXPECT_EQ(parser.rowText(0), std::string(30, 'x'));
    EXPECT_EQ(cursorOf(parser), (CursorPosition{2, 2}));
}

// A full history of lines longer than the new width grows past the row limit when it wraps again: the
// cursor keeps its row counted from the bottom, and the next output lands on the screen, not in the history.
TEST(TerminalANSIEmulatorReflow, NarrowingAFullHistoryKeepsTheCursorOnTheScreen) {
    struct Case {
        std::int64_t from;
        std::int64_t lineLength;
        std::int64_t to;
        std::int64_t rows;
    };
    const std::vector<Case> cases{{200, 190, 80, 50}, {200, 190, 20, 24}, {120, 119, 100, 30}, {80, 80, 79, 24}, {200, 60, 80, 24}};
    constexpr std::int64_t scrollback = 10'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " columns, lines of " << c.lineLength);
        Emulator parser(c.from, c.rows, scrollback);
        std::string history;
        for (std::int64_t i = 0; i < scrollback + 50; ++i) {
            auto line = std::to_string(i) + ":";
            line += std::string(static_cast<std::size_t>(c.lineLength) - line.size(), 'h');
            history += line + "\r\n";
        }
        parser.consume(history + "$ ");
        ASSERT_EQ(parser.primaryScreen.lineCount(), scrollback);
        const auto fromBottom = parser.primaryScreen.lineCount() - 1 - cursorOf(parser).row;
        parser.resize(c.to, c.rows);
        const auto& screen = parser.primaryScreen;
        EXPECT_EQ(screen.lineCount(), scrollback);
        EXPECT_EQ(screen.lineCount() - 1 - cursorOf(parser).row, fromBottom);
        EXPECT_EQ(parser.rowText(cursorOf(parser).row).substr(0, 2), "$ ");
        const auto before = parser.rowText(screen.lineCount() - 2);
        parser.consume("after-resize\r\n$ ");
        const auto last = screen.lineCount() - 1;
        EXPECT_EQ(test::trimRight(parser.rowText(last - 1)), "$ after-resize");
        EXPECT_EQ(parser.rowText(last - 2), before);
        EXPECT_EQ(cursorOf(parser), (CursorPosition{last, 2}));
    }
}

// Narrowing wraps the rows under the cursor, or under a saved cursor, into more rows than the screen has,
// with the history far from full: every cursor stays on the screen and the next output shows there. Blank rows
// at the foot make room first, so the cursor keeps its own line when they are enough.
TEST(TerminalANSIEmulatorReflow, NarrowingKeepsEveryCursorOnTheScreen) {
    enum class Saved { none, withDECSC, byTheAlternateScreen };
    struct Case {
        const char* name;
        std::int64_t row;         // the cursor's row (1-based), or the saved cursor's
        std::size_t lineLength;   // every written row holds this many characters
        std::int64_t blankRows;   // rows left blank at the foot of the screen
        Saved saved;
        bool keepsItsLine;        // the cursor (restored) is still on the line it was on
    };
    const std::vector<Case> cases{
        {"third row, long rows under it", 3, 35, 0, Saved::none, false},
        {"first row, long rows under it", 1, 35, 0, Saved::none, false},
        {"sixth row, long rows under it", 6, 35, 0, Saved::none, true},
        {"bottom row", 10, 35, 0, Saved::none, true},
        {"third row, rows that do not wrap", 3, 15, 0, Saved::none, true},
        {"second row, blank rows make room", 2, 35, 4, Saved::none, true},
        {"third row, too few blank rows", 3, 35, 2, Saved::none, false},
        {"saved with DECSC on the third row", 3, 35, 0, Saved::withDECSC, false},
        {"saved with DECSC, rows that do not wrap", 3, 15, 0, Saved::withDECSC, true},
        {"kept while the alternate screen is shown", 3, 35, 0, Saved::byTheAlternateScreen, false},
        {"kept while the alternate screen is shown, near the bottom", 9, 35, 0, Saved::byTheAlternateScreen, true},
    };
    const auto label = [](std::int64_t row) { return "row" + std::to_string(row) + ":"; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emulator parser(40, 10, 500);
        std::string input;
        for (std::int64_t row = 1; row <= 10 - c.blankRows; ++row) {
            auto text = label(row);
            text.resize(c.lineLength, static_cast<char>('a' + row));
            input += "\x1b[" + std::to_string(row) + ";1H" + text;
        }
        input += "\x1b[" + std::to_string(c.row) + ";3H";
        if (c.saved == Saved::withDECSC) input += "\x1b" "7\x1b[10;1H";
        if (c.saved == Saved::byTheAlternateScreen) input += "\x1b[?1049h\x1b[5;5Hfull-screen";
        parser.consume(input);

        parser.resize(20, 10);
        const auto& primary = parser.primaryScreen;
        const auto top = primary.lineCount() - parser.rowCount;
        ASSERT_GE(top, 0);
        const auto onScreen = [&](const CursorPosition& position) {
            return position.row >= top && position.row < primary.lineCount() && position.column < parser.columnCount;
        };
        EXPECT_TRUE(onScreen(primary.cursor)) << primary.cursor.row << " above " << top;
        if (primary.savedCursor) {
            EXPECT_TRUE(onScreen(*primary.savedCursor)) << primary.savedCursor->row << " above " << top;
        }
        if (primary.savedState) {
            EXPECT_TRUE(onScreen(primary.savedState->cursor)) << primary.savedState->cursor.row << " above " << top;
        }

        if (c.saved == Saved::withDECSC) parser.consume("\x1b" "8");
        if (c.saved == Saved::byTheAlternateScreen) parser.consume("\x1b[?1049l");
        ASSERT_FALSE(parser.usingAlternateScreen);
        const auto cursor = cursorOf(parser);
        EXPECT_EQ(parser.rowText(cursor.row).starts_with(label(c.row)), c.keepsItsLine) << parser.rowText(cursor.row);
        parser.consume("@@");
        const auto shownTop = primary.lineCount() - parser.rowCount;
        bool shown = false;
        for (auto row = shownTop; row < primary.lineCount(); ++row) shown = shown || parser.rowText(row).find("@@") != std::string::npos;
        EXPECT_TRUE(shown) << "written at row " << cursorOf(parser).row << ", the screen starts at " << shownTop;
    }
}

// The screen's rows, each labelled with its number and filled to `length` characters.
std::string labelledRows(std::int64_t rows, std::size_t length) {
    std::string input;
    for (std::int64_t row = 1; row <= rows; ++row) {
        auto text = "row" + std::to_string(row) + ":";
        text.resize(length, static_cast<char>('a' + row));
        input += "\x1b[" + std::to_string(row) + ";1H" + text;
    }
    return input;
}

std::vector<std::string> historyRows(const Emulator& parser) {
    std::vector<std::string> rows;
    for (std::int64_t r = 0; r < parser.screenTop(); ++r) rows.push_back(parser.rowText(r));
    return rows;
}

// The line editor at its prompt redraws it after the window narrows (a carriage return, an erase, another
// carriage return, the prompt and the input): the redraw, and what comes after it, stays on the screen and leaves the history alone.
TEST(TerminalANSIEmulatorReflow, LineEditorRedrawAfterAResizeStaysOnTheScreen) {
    struct Case {
        const char* name;
        std::int64_t promptRow;  // 1-based, on the 40-column, 10-row screen whose rows hold 35 characters
        std::string input;       // typed after the prompt
        std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
    };
    const std::vector<Case> cases{
        {"prompt on the third row", 3, "", {{20, 10}}},
        {"prompt on the first row", 1, "", {{20, 10}}},
        {"prompt with input", 3, "ls -l", {{20, 10}}},
        {"narrower and shorter", 3, "", {{20, 8}}},
        {"narrowed in two steps", 4, "", {{30, 10}, {20, 10}}},
        {"prompt on the sixth row", 6, "", {{20, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = fed(40, 10, {labelledRows(10, 35) + "\x1b[" + std::to_string(c.promptRow) + ";1H\x1b[K$ \x1b[?2004h" + c.input});
        ASSERT_EQ(parser.promptTracker().anchor(), (CursorPosition{c.promptRow - 1, 2}));
        for (const auto& [width, rows] : c.sizes) parser.resize(width, rows);
        const auto top = parser.screenTop();
        const auto history = historyRows(parser);

        // The redraw bash makes on a window change, then the echo of what is typed next.
        const auto line = "$ " + c.input + "echo";
        parser.consume("\r\x1b[K\r$ " + c.input + "echo");
        ASSERT_EQ(parser.screenTop(), top);
        const auto prompt = cursorOf(parser);
        EXPECT_GE(prompt.row, top);
        EXPECT_EQ(prompt.column, static_cast<std::int64_t>(line.size()));
        EXPECT_EQ(test::trimRight(parser.rowText(prompt.row)), line);
        EXPECT_EQ(historyRows(parser), history);

        parser.consume("\x1b" "7\x1b[1;1HTOPROW\x1b" "8");
        EXPECT_EQ(parser.rowText(top).find("TOPROW"), 0u);
        EXPECT_EQ(cursorOf(parser), prompt);
        parser.consume("\r\nout\r\n$ ");
        EXPECT_EQ(parser.rowText(prompt.row + 1).find("out"), 0u);
        EXPECT_GE(prompt.row + 1, parser.screenTop());
        auto after = historyRows(parser);
        ASSERT_GE(after.size(), history.size());
        after.resize(history.size());
        EXPECT_EQ(after, history);
    }
}

TEST(TerminalANSIEmulatorReflow, WidthsKeepIdentitiesAsFarAsTheyReach) {
    struct Case {
        std::int64_t width;
        std::vector<std::size_t> rows;
        std::vector<std::int64_t> identities;  // -1: a fresh identity
    };
    for (const auto& c : std::vector<Case>{{25, {25, 25, 10}, {0, 1, 2}}, {50, {50, 10}, {0, 1}}, {20, {20, 20, 20}, {0, 1, 2}}}) {
        auto parser = fed(20, 8, {std::string(60, 'y') + "\r\n"});
        parser.resize(c.width, 8);
        EXPECT_EQ(lengths(parser.primaryScreen, c.rows.size()), c.rows) << c.width;
        EXPECT_EQ(ids(parser.primaryScreen, c.identities.size()), c.identities) << c.width;
    }
    std::vector<Cell> cells(60, Cell::make('z', 0));
    const auto pieces = Emulator::splitCells(cells, 15);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[3].size(), 15u);
}

TEST(TerminalANSIEmulatorReflow, WideCharacterMovesWhole) {
    auto parser = fed(20, 8, {std::string(24, 'a') + "\u4E2D" + std::string(10, 'b') + "\r\n"});
    parser.resize(25, 8);
    EXPECT_EQ(parser.primaryScreen.lines[0].cells().size(), 24u);
    EXPECT_EQ(parser.rowText(1).substr(0, 3), "\u4E2D");
}

TEST(TerminalANSIEmulatorReflow, CursorAndRegionsAreClamped) {
    auto parser = fed(80, 24, {"abcde\x1b[13G"});
    parser.resize(60, 24);
    EXPECT_EQ(cursorOf(parser), (CursorPosition{0, 5}));

    auto small = fed(80, 24, {"\x1b[11;20r"});
    small.resize(10, 5);
    EXPECT_EQ(small.columnCount, 20);
    EXPECT_EQ(small.rowCount, 8);
    EXPECT_EQ(small.primaryScreen.scrollRegionTop, 7);
    EXPECT_EQ(small.primaryScreen.scrollRegionBottom, 7);
}

// No line with text goes. The primary screen's blank rows under its cursor make room, so that the cursor it
// keeps while the alternate screen is shown stays on its screen.
TEST(TerminalANSIEmulatorReflow, ShrinkingRowsRemovesNoLine) {
    auto parser = fed(80, 24, {"one\r\ntwo\r\n\x1b[?1049h\x1b[20;1Hx"});
    parser.resize(80, 10);
    EXPECT_EQ(parser.alternateScreen.lineCount(), 24);
    EXPECT_EQ(parser.primaryScreen.lineCount(), 10);
    EXPECT_EQ(cursorOf(parser).row, 19);
    parser.consume("\x1b[?1049l");
    EXPECT_EQ(test::visibleRows(parser), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(cursorOf(parser), (CursorPosition{2, 0}));
}

TEST(TerminalANSIEmulatorReflow, AlternateScreenReflowsAndPrimaryFollowsTheWidth) {
    auto parser = fed(20, 8, {std::string(30, 'p') + "\x1b[?1049h" + std::string(30, 'a')});
    parser.resize(40, 8);
    EXPECT_EQ(parser.alternateScreen.lines[0].cells().size(), 30u);
    parser.consume("\x1b[?1049l");
    EXPECT_EQ(parser.primaryScreen.lines[0].cells().size(), 30u);
}

TEST(TerminalANSIEmulatorReflow, MapPoint) {
    const std::vector<SoftWrapReflowMapping> mappings{
        {0, {20, 10}, 0, {30}},
        {2, {5}, 1, {5}},
    };
    EXPECT_EQ(Emulator::mapPoint(1, 4, mappings), (CursorPosition{0, 24}));
    EXPECT_EQ(Emulator::mapPoint(2, 12, mappings), (CursorPosition{1, 5}));
    EXPECT_EQ(Emulator::mapPoint(9, 3, mappings), (CursorPosition{9, 3}));
    const std::vector<SoftWrapReflowMapping> split{{0, {30}, 0, {20, 10}}};
    EXPECT_EQ(Emulator::mapPoint(0, 20, split), (CursorPosition{0, 20}));  // the end of a row stays there
    EXPECT_EQ(Emulator::mapPoint(0, 21, split), (CursorPosition{1, 1}));
}

TEST(TerminalANSIEmulatorReflow, PromptAnchorFollowsItsText) {
    auto parser = fed(20, 8, {"\r\n" + std::string(16, 'q') + "$ \x1b[?2004h" + std::string(10, 'c')});
    ASSERT_EQ(parser.promptTracker().anchor(), (CursorPosition{1, 18}));
    parser.resize(40, 8);
    EXPECT_EQ(parser.promptTracker().anchor(), (CursorPosition{1, 18}));
    EXPECT_EQ(cursorOf(parser), (CursorPosition{1, 28}));
    EXPECT_EQ(parser.editableInputText(), std::string(10, 'c'));
}

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
