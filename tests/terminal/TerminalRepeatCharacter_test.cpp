#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmulatorTestSupport.hpp"

namespace kestrix::TerminalANSIEmulator {
namespace {

// ncurses programs (htop among them) print runs of one character with REP, CSI Ps b.
TEST(TerminalRepeatCharacter, RepeatsTheLastPrintedCharacter) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string row;
    };
    const std::vector<Case> cases{
        {"letters", "ab\x1b[3b|", "abbbb|"},
        {"default count is one", "x\x1b[bY", "xxY"},
        {"spaces keep the columns", "PID\x1b[46m \x1b[5bUSER", "PID      USER"},
        {"wide character", "\u6F22\x1b[2b|", "\u6F22\u6F22\u6F22|"},
        {"letter with accent", "e\u0301\x1b[1b|", "e\u0301e\u0301|"},
        {"nothing printed yet", "\x1b[4b|", "|"},
    };
    for (const auto& c : cases) {
        const auto parser = test::fed(40, 4, {c.bytes});
        EXPECT_EQ(test::visibleRows(parser).at(0), c.row) << c.name;
    }
    // A huge count prints at most one screenful: 1 + 160 characters on a 20 x 8 screen.
    const auto parser = test::fed(20, 8, {"a\x1b[99999999b"}, 0);
    std::vector<std::string> expected(7, std::string(20, 'a'));
    expected.push_back("a");
    EXPECT_EQ(test::visibleRows(parser), expected);
}

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
