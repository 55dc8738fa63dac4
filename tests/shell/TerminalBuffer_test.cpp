/*
 * Checks how TerminalBuffer turns chunks of raw shell output into stored lines, limits what it
 * stores and reads it back. Text given to appendOutput waits in pendingOutput until a line break
 * moves it to lines, while appendLines adds finished status lines directly. The pending text and
 * the carriage return flag carry over from one chunk to the next, so the chunks of a case must go
 * in order. Tables whose rows feed a buffer build a new one for each row.
 */
#include "shell/TerminalBuffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/TextElement.hpp"

namespace kestrix {
namespace {

using Kind = TerminalBuffer::Line::Kind;

std::vector<std::string> texts(const TerminalBuffer& buffer) {
    std::vector<std::string> out;
    for (const auto& line : buffer.lines) out.push_back(line.text);
    return out;
}

// Numbers the texts from 0, so the first text left shows how many were dropped: s100 in front
// means s0 to s99 are gone.
std::vector<TerminalBuffer::Line> statusLines(int count, const std::string& prefix = "s") {
    std::vector<TerminalBuffer::Line> lines;
    for (int i = 0; i < count; ++i) lines.push_back(TerminalBuffer::Line::make(prefix + std::to_string(i), Kind::dim));
    return lines;
}

TEST(TerminalBuffer, LineBreaksAcrossChunks) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::string pending;
        bool crFlag;
    };
    // A CR ends a line at once and an LF right after it adds nothing, even in the next chunk, so x
    // CR CR LF gives x and one blank line. Blank lines are stored as a single space. The last
    // literal is split after \x07 because c and d are hex digits and would otherwise join the
    // escape.
    const std::vector<Case> cases = {
        {"CR LF and LF", {"a\r\nb\n"}, {"a", "b"}, "", false},
        {"bare CR ends a line", {"a\rb"}, {"a"}, "b", false},
        {"CR then LF in the next chunk is one break", {"x\r", "\ny"}, {"x"}, "y", false},
        {"CR then other text", {"x\r", "z"}, {"x"}, "z", false},
        {"CR CR LF ends two lines", {"x\r\r\n"}, {"x", " "}, "", false},
        {"two LFs give two blank lines", {"\n\n"}, {" ", " "}, "", false},
        {"CR at the end leaves the flag set", {"p\r"}, {"p"}, "", true},
        {"progress bar redraws are lines", {"10%\r20%\r30%\n"}, {"10%", "20%", "30%"}, "", false},
        {"partial line grows across chunks", {"ab", "cd", "e\n"}, {"abcde"}, "", false},
        {"a mark joins the letter before it", {"abe\xCC\x81x\r\nyz\xC3\xA9"}, {"abe\xCC\x81x"}, "yz\xC3\xA9", false},
        {"a control after letters", {"ab\x07" "cd\n"}, {"ab\x07" "cd"}, "", false},
    };
    for (const auto& c : cases) {
        TerminalBuffer buffer;
        for (const auto& chunk : c.chunks) buffer.appendOutput(chunk);
        EXPECT_EQ(texts(buffer), c.lines) << c.name;
        EXPECT_EQ(buffer.pendingOutput, c.pending) << c.name;
        EXPECT_EQ(buffer.pendingOutputCharacterCount, static_cast<std::int64_t>(countTextElements(c.pending))) << c.name;
        EXPECT_EQ(buffer.pendingOutputEndedWithCarriageReturn, c.crFlag) << c.name;
    }
}

// Echoed input edited by the shell's line editor leaves the line the terminal shows, not the keys typed.
TEST(TerminalBuffer, LineEditsReplayOnThePendingLine) {
    const std::string ESC = "\x1b";
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::string pending;
    };
    // The edits move a cursor over the pending line. In the first row five groups of backspace,
    // blank, backspace overwrite five of the 7 columns, and those blanks stay in the stored text.
    // In the delete row the cursor goes back 3 from column 6 to b and two characters go, which
    // leaves $ ad. The last row needs the cursor to survive between chunks, so that c replaces b.
    const std::vector<Case> cases = {
        {"typed and erased with backspace", {"$ x x x", "\b \b\b \b\b \b\b \b\b \b", "\r\n$ "}, {"$      "}, "$ "},
        {"erased and typed again", {"$ ls -x", "\b \b", "la\r\n"}, {"$ ls -la"}, ""},
        {"erase to the end of the line", {"$ x x x" + ESC + "[5D" + ESC + "[K" + "echo hi\r\n"}, {"$ echo hi"}, ""},
        {"delete in the middle", {"$ abcd" + ESC + "[3D" + ESC + "[2P"}, {}, "$ ad"},
        {"forward past the end pads with blanks", {"ab" + ESC + "[2Cc\n"}, {"ab  c"}, ""},
        {"erase the whole line", {"noise" + ESC + "[2K\rok\n"}, {" ", "ok"}, ""},
        {"backspace at the start stays there", {"\b\bab\n"}, {"ab"}, ""},
        {"an edit in one chunk and text in the next", {"$ ab\b", "c\n"}, {"$ ac"}, ""},
    };
    for (const auto& c : cases) {
        TerminalBuffer buffer;
        for (const auto& chunk : c.chunks) buffer.appendOutput(chunk);
        EXPECT_EQ(texts(buffer), c.lines) << c.name;
        EXPECT_EQ(buffer.pendingOutput, c.pending) << c.name;
        EXPECT_EQ(buffer.pendingOutputCharacterCount, static_cast<std::int64_t>(countTextElements(c.pending))) << c.name;
    }
}

// The result tells whether lines grew, not whether the chunk had an effect. The calls build on
// each other: the empty chunk must leave the CR flag alone, or the LF after it would add a blank
// line.
TEST(TerminalBuffer, AppendOutputReportsWhetherLinesWereAdded) {
    TerminalBuffer buffer;
    EXPECT_FALSE(buffer.appendOutput("partial"));
    EXPECT_TRUE(buffer.appendOutput(" end\r"));
    EXPECT_TRUE(buffer.pendingOutputEndedWithCarriageReturn);
    EXPECT_FALSE(buffer.appendOutput("")) << "an empty chunk changes nothing";
    EXPECT_TRUE(buffer.pendingOutputEndedWithCarriageReturn) << "the CR flag survives an empty chunk";
    EXPECT_FALSE(buffer.appendOutput("\n")) << "the LF completes the earlier CR";
    EXPECT_EQ(texts(buffer), std::vector<std::string>{"partial end"});
}

TEST(TerminalBuffer, LongPartialLineIsForcedOutAndTruncated) {
    TerminalBuffer buffer;
    EXPECT_TRUE(buffer.appendOutput(std::string(40'000, 'x')));
    ASSERT_EQ(buffer.lines.size(), 1u);
    EXPECT_EQ(buffer.lines[0].text, std::string(16'384, 'x') + " ... [output line truncated]");
    // 40,000 - 7,231 = 32,769, one more than twice 16,384. That many characters leave the pending
    // text as one stored line, which keeps 16,384 of them, and the rest starts a new pending line.
    EXPECT_EQ(buffer.pendingOutput, std::string(7'231, 'x'));
    EXPECT_EQ(buffer.pendingOutputCharacterCount, 7'231);
}

TEST(TerminalBuffer, LimitsCountCharactersNotBytes) {
    // "é" is two bytes and "👍🏽" eight, each one character.
    TerminalBuffer buffer;
    std::string line;
    for (int i = 0; i < 16'384; ++i) line += "é";
    buffer.appendOutput(line + "\n");
    ASSERT_EQ(buffer.lines.size(), 1u);
    EXPECT_EQ(buffer.lines[0].text, line) << "exactly at the limit is kept whole";

    std::string thumbs;
    // One emoji over the limit: the cut removes 8 bytes, a whole character, so the base and its
    // skin tone modifier are not parted.
    for (int i = 0; i < 16'385; ++i) thumbs += "👍🏽";
    buffer.appendOutput(thumbs + "\n");
    ASSERT_EQ(buffer.lines.size(), 2u);
    EXPECT_EQ(buffer.lines[1].text, thumbs.substr(0, thumbs.size() - 8) + " ... [output line truncated]");
}

TEST(TerminalBuffer, BurstOfLinesKeepsNewest5000AfterAnOmissionNotice) {
    std::string chunk;
    for (int i = 0; i < 6'000; ++i) chunk += "l" + std::to_string(i) + "\n";

    TerminalBuffer roomy(20'000);
    EXPECT_TRUE(roomy.appendOutput(chunk));
    ASSERT_EQ(roomy.lines.size(), 5'001u);
    EXPECT_EQ(roomy.lines[0].text, "... [1000 output lines omitted]");
    EXPECT_EQ(roomy.lines[0].kind, Kind::dim);
    EXPECT_EQ(roomy.lines[1].text, "l1000");
    EXPECT_EQ(roomy.lines.back().text, "l5999");

    TerminalBuffer small(4'000);
    small.appendOutput(chunk);
    ASSERT_EQ(small.lines.size(), 4'000u);
    EXPECT_EQ(small.lines[0].text, "l2000") << "the notice is among the dropped lines";
    // The burst limit comes first and leaves 5,001 lines, then the capacity of 4,000 drops 1,001
    // of them: the notice and l1000 to l1999. The 1,000 lines the notice stood for are not in this
    // count.
    EXPECT_EQ(small.droppedLineCount, 1'001);
}

TEST(TerminalBuffer, OutputLinesAreClassifiedAndIdentified) {
    TerminalBuffer buffer;
    buffer.appendOutput("Permission DENIED\nroot@host:~$ ls\ntotal 0\n");
    ASSERT_EQ(buffer.lines.size(), 3u);
    EXPECT_EQ(buffer.lines[0].kind, Kind::error);
    EXPECT_EQ(buffer.lines[1].kind, Kind::prompt);
    EXPECT_EQ(buffer.lines[2].kind, Kind::output);
    EXPECT_NE(buffer.lines[0].id, buffer.lines[1].id);
    EXPECT_FALSE(buffer.lines[0].id.isNil());
}

TEST(TerminalBuffer, StatusLinesLandBeforeThePendingPartialLine) {
    TerminalBuffer buffer;
    buffer.appendOutput("one\npart");
    buffer.appendLines({TerminalBuffer::Line::make("Connected", Kind::success)});
    EXPECT_EQ(buffer.pendingOutput, "part");
    // The rest of the partial line arrives after the status line, so the completed line is stored
    // behind it.
    buffer.appendOutput("ial\n");
    EXPECT_EQ(texts(buffer), (std::vector<std::string>{"one", "Connected", "partial"}));
}

TEST(TerminalBuffer, CapacityTrimsFromTheFrontAndCounts) {
    struct Case {
        const char* name;
        int stored;
        int added;
        std::size_t expectedSize;
        std::int64_t expectedDropped;
        std::string expectedFirst;
    };
    // Dropped is stored plus added minus 500, or 0 if that is negative. For 480 and 600 it is 580:
    // all 480 old lines and new0 to new99.
    const std::vector<Case> cases = {
        {"room left", 100, 30, 130, 0, "old0"},
        {"overflow drops the oldest", 480, 30, 500, 10, "old10"},
        {"new lines alone fill the capacity", 480, 600, 500, 580, "new100"},
        {"exactly the capacity", 10, 500, 500, 10, "new0"},
        {"nothing added", 480, 0, 480, 0, "old0"},
    };
    for (const auto& c : cases) {
        TerminalBuffer buffer(500);
        buffer.appendLines(statusLines(c.stored, "old"));
        buffer.appendLines(statusLines(c.added, "new"));
        EXPECT_EQ(buffer.lines.size(), c.expectedSize) << c.name;
        EXPECT_EQ(buffer.droppedLineCount, c.expectedDropped) << c.name;
        EXPECT_EQ(buffer.lines.front().text, c.expectedFirst) << c.name;
    }
}

TEST(TerminalBuffer, SetMaximumLineCount) {
    TerminalBuffer buffer(100);
    // A request for 100 gives 500, in the constructor as in the setter, so a test cannot get a
    // smaller buffer this way.
    EXPECT_EQ(buffer.maximumLineCount, 500);
    buffer.setMaximumLineCount(100);
    EXPECT_EQ(buffer.maximumLineCount, 500);

    buffer.setMaximumLineCount(1'000);
    buffer.appendLines(statusLines(900));
    // Lowering the capacity trims at once, without waiting for the next append.
    buffer.setMaximumLineCount(800);
    EXPECT_EQ(buffer.lines.size(), 800u);
    EXPECT_EQ(buffer.droppedLineCount, 100);
    EXPECT_EQ(buffer.lines.front().text, "s100");
}

TEST(TerminalBuffer, RecentText) {
    TerminalBuffer buffer;
    buffer.appendOutput("one\ntwo\nthr");
    struct Case {
        std::int64_t lineCount;
        std::int64_t limit;
        std::string expected;
    };
    // The count covers finished lines and the pending thr comes on top, so 1 gives two and thr.
    // Counts of 0 and below act like 1, and a limit of 0 still returns all 7 characters.
    const std::vector<Case> cases = {
        {2, 1'000, "one\ntwo\nthr"},
        {1, 1'000, "two\nthr"},
        {0, 0, "two\nthr"},
        {-4, 1'000, "two\nthr"},
        {50, 1'000, "one\ntwo\nthr"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buffer.recentText(c.lineCount, c.limit), c.expected) << c.lineCount << "/" << c.limit;
    }
    EXPECT_EQ(TerminalBuffer().recentText(10, 1'000), "");
}

TEST(TerminalBuffer, RecentTextCutsToTheLimitAtALineBoundary) {
    std::string longLine;
    // The text runs through the alphabet, so a cut one character off would show. A limit of 256
    // removes the first 300 - 256 = 44 characters.
    for (int i = 0; i < 300; ++i) longLine += static_cast<char>('a' + i % 26);

    TerminalBuffer single;
    single.appendOutput(longLine + "\n");
    EXPECT_EQ(single.recentText(1, 256), longLine.substr(44)) << "no line break in the tail: the tail as it is";

    TerminalBuffer mixed;
    mixed.appendOutput(longLine + "\nshort\n" + std::string(100, 'z'));
    // The whole text is 300 + 1 + 5 + 1 + 100 = 407 characters. The limit of 0 is raised to one
    // whose tail starts inside the long line, so the rest of that line is dropped.
    EXPECT_EQ(mixed.recentText(5, 0), "short\n" + std::string(100, 'z'));

    TerminalBuffer wide;
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "é";
    wide.appendOutput(accents + "\n");
    EXPECT_EQ(wide.recentText(1, 256), accents.substr(2 * 44)) << "the limit counts characters";

    // Lines far past the limit above the cut change nothing; a cut right at a line break, or a tail exactly
    // as long as the limit, still drops the line it falls in.
    TerminalBuffer many;
    for (int i = 0; i < 20; ++i) many.appendOutput(std::string(TerminalBuffer::maximumLineCharacters, 'q') + "\n");
    many.appendOutput(std::string(100, 'x') + "\n" + std::string(255, 'y') + "\n");
    // 255 y and the line break before them make 256 characters, so the tail starts with the break
    // and what follows it is returned.
    EXPECT_EQ(many.recentText(30, 256), std::string(255, 'y')) << "the cut falls on the line break";
    many.appendOutput(std::string(256, 'z'));
    EXPECT_EQ(many.recentText(30, 256), std::string(256, 'z')) << "the tail is exactly the limit";
    many.appendOutput("\n" + std::string(300, 'w') + "\n");
    EXPECT_EQ(many.recentText(30, 256), std::string(300, 'w').substr(44));
}

TEST(TerminalBuffer, LinesShareIDPrefix) {
    const auto a = TerminalBuffer::Line::make("a", Kind::output);
    const auto b = TerminalBuffer::Line::make("b", Kind::output);
    const auto c = TerminalBuffer::Line::make("c", Kind::output);
    // The copy keeps the id of b, so its changed text does not matter below: ids are compared over
    // the length of the shorter list.
    auto bSameIDOtherText = b;
    bSameIDOtherText.text = "changed";
    EXPECT_TRUE(linesShareIDPrefix({}, {a, b}));
    EXPECT_TRUE(linesShareIDPrefix({a, b}, {}));
    EXPECT_FALSE(linesShareIDPrefix({a, b}, {a, c}));
    EXPECT_TRUE(linesShareIDPrefix({a, b}, {a, b, c}));
    EXPECT_TRUE(linesShareIDPrefix({a, b, c}, {a, bSameIDOtherText}));
}

}  // namespace
}  // namespace kestrix
