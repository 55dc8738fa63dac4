#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmulatorTestSupport.hpp"

namespace kestrix::TerminalANSIEmulator {
namespace {

const std::string kAcuteMark = "\u0301";
const std::string kZeroWidthJoiner = "\u200D";
const std::string kThumbsUpEmoji = "\U0001F44D";

std::string repeatText(const std::string& text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

std::size_t cellScalarCount(const std::string& text) {
    std::size_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// The most scalars any cell of either screen holds, history included.
std::size_t largestCell(const Emulator& parser) {
    std::size_t largest = 0;
    for (const auto* screen : {&parser.primaryScreen, &parser.alternateScreen}) {
        for (const auto& line : screen->lines) {
            for (const auto& cell : parser.readCells(line)) largest = std::max(largest, cellScalarCount(parser.cellCharacter(cell)));
        }
    }
    return largest;
}

// Marks and joiners that would join one cell without end, alone and through REP: every cell keeps a bounded
// element, the table of elements stays small, and what follows is still printed.
TEST(TerminalClusterBound, HostileMarksLeaveEveryCellBounded) {
    const auto fullElement = "a" + repeatText(kAcuteMark, static_cast<int>(kMaximumClusterScalars) - 1);
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string firstRow;  // empty: not checked
    };
    std::vector<std::string> acuteChunks{"a"};
    for (int i = 0; i < 4'000; ++i) acuteChunks.push_back(kAcuteMark);
    acuteChunks.push_back("|");
    std::string zalgo;
    for (int line = 0; line < 1'000; ++line) zalgo += "a" + repeatText(kAcuteMark, 40) + "b" + repeatText(kZeroWidthJoiner, 40) + "\r\n";
    const std::vector<Case> cases{
        {"a run of combining marks", {"a" + repeatText(kAcuteMark, 20'000) + "|"}, fullElement + "|"},
        {"combining marks one per chunk", acuteChunks, fullElement + "|"},
        {"combining marks between renditions", {"a" + repeatText("\x1b[1m" + kAcuteMark + "\x1b[m", 4'000) + "|"}, fullElement + "|"},
        {"a run of joiners", {kThumbsUpEmoji + repeatText(kZeroWidthJoiner, 20'000)}, ""},
        {"a lone joiner repeated", {"a\x1b[m" + kZeroWidthJoiner + "\x1b[65535b|"}, ""},
        {"a lone mark repeated with the largest count", {"e\x1b[m" + kAcuteMark + "\x1b[99999999999999999999b|"}, ""},
        {"a joined emoji repeated", {kThumbsUpEmoji + kZeroWidthJoiner + "\x1b[65535b"}, ""},
        {"an accented letter repeated", {"e" + kAcuteMark + "\x1b[2147483647b"}, ""},
        {"lines of marks into the history", {zalgo}, ""},
    };
    for (const auto& c : cases) {
        const auto parser = test::fed(80, 24, c.chunks);
        EXPECT_LE(largestCell(parser), kMaximumClusterScalars) << c.name;
        EXPECT_LE(parser.clusterTableSize(), 2 * kMaximumClusterScalars) << c.name;
        if (!c.firstRow.empty()) {
            EXPECT_EQ(test::visibleRows(parser).at(0), c.firstRow) << c.name;
        }
    }
}

// An element cut at the bound still ends where the marks end: the next letter takes a cell of its own.
TEST(TerminalClusterBound, TheElementAfterDroppedMarksStartsAFreshCell) {
    const auto parser = test::fed(80, 24, {"a" + repeatText(kAcuteMark, 100) + "b" + kAcuteMark + "c"});
    EXPECT_EQ(test::visibleRows(parser).at(0),
              "a" + repeatText(kAcuteMark, static_cast<int>(kMaximumClusterScalars) - 1) + "b" + kAcuteMark + "c");
    EXPECT_EQ(test::cursorOf(parser), (CursorPosition{0, 3}));
}

// Without wrapping, REP stops at what one row can place.
TEST(TerminalClusterBound, RepeatWithoutWrappingStaysOnTheRow) {
    const auto parser = test::fed(80, 24, {"\x1b[?7lx\x1b[99999999b"});
    EXPECT_EQ(test::visibleRows(parser), std::vector<std::string>{std::string(80, 'x')});
    EXPECT_EQ(test::cellCount(parser, 0), 80);
    EXPECT_EQ(test::cursorOf(parser).row, 0);
}

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
