/*
 * Feeds terminal output to a sanitizer that removes control sequences and compares what comes back
 * with the expected text. The sanitizer is stateful: a sequence still open at the end of one call
 * is held in its pending field and put before the next chunk, so chunks of one stream must go to
 * the same object in order. Some tests give it a whole text at once, others cut the text and look
 * at both the output and what is held. The rest cover the text helpers used around it: carrying
 * out line edits on a row, classifying OSC payloads, and showing bytes in escaped or hex form.
 */
#include "terminal/TerminalControlSequenceSanitizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/TextElement.hpp"

namespace kestrix {
namespace {

// Kept as a separate string because a hex escape in a literal takes in all the hex digits that
// follow: "\x1bc" would be read as one escape, while ESC + "c" is two characters.
const std::string ESC = "\x1b";
const std::string BEL = "\x07";

TEST(TerminalControlSequenceSanitizer, OneOffTexts) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain text passes", "hello, world", "hello, world"},
        {"SGR colour", ESC + "[1;32mok" + ESC + "[0m", "ok"},
        {"OSC ended by BEL", "a" + ESC + "]0;title" + BEL + "b", "ab"},
        {"OSC ended by ST", "a" + ESC + "]0;title" + ESC + "\\b", "ab"},
        {"ESC BEL inside OSC still ends at the BEL", "a" + ESC + "]0;x" + ESC + BEL + "b", "ab"},
        {"BEL does not end a control string", "a" + ESC + "Pq" + BEL + "junk" + ESC + "\\b", "ab"},
        {"SOS, PM and APC strings", ESC + "Xs" + ESC + "\\" + ESC + "^p" + ESC + "\\" + ESC + "_a" + ESC + "\\z", "z"},
        {"character set designation", "x" + ESC + "(By", "xy"},
        {"ESC # form", ESC + "#8done", "done"},
        {"two-character escapes", ESC + "=" + ESC + "7a" + ESC + "8" + ESC + "c", "a"},
        {"ESC space drops only the ESC", ESC + " x", " x"},
        {"ESC before a non-ASCII character drops only the ESC", ESC + "é", "é"},
        {"ESC ESC [ m", ESC + ESC + "[0mz", "z"},
        {"CSI swallows controls and ESC up to its final", ESC + "[1" + BEL + ESC + "2mq", "q"},
        {"stray controls go", "a" + BEL + "\b" + std::string(1, '\0') + "\x0b" + "\x0c" + "b", "ab"},
        {"TAB, LF, CR, CR LF and DEL stay", "a\tb\nc\rd\r\ne\x7f", "a\tb\nc\rd\r\ne\x7f"},
        {"8-bit CSI and other C1 controls stay as text", "\xc2\x9b" "31m\xc2\x85", "\xc2\x9b" "31m\xc2\x85"},
        {"non-ASCII text stays", "żółw 🐢 日本", "żółw 🐢 日本"},
        {"a mark stays with its letter, the controls around it go", "\x01" "e\xCC\x81" + BEL + "\xCC\x81x", "e\xCC\x81\xCC\x81x"},
        {"text on both sides of several sequences", "a" + ESC + "[1mb" + ESC + "]0;t" + BEL + "c" + ESC + "(Bd", "abcd"},
        {"final with a combining mark goes whole", ESC + "[31m\xcc\x81" + "x", "x"},
        {"unterminated CSI at the end disappears", "text" + ESC + "[1;3", "text"},
        {"lone ESC at the end disappears", "text" + ESC, "text"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        // A new sanitizer for each row, since rows such as the unterminated CSI leave text in
        // pending that would swallow the start of the next row.
        TerminalControlSequenceSanitizer sanitizer;
        EXPECT_EQ(sanitizer.sanitize(c.input), c.expected) << c.name;
    }
}

TEST(TerminalControlSequenceSanitizer, SequencesSplitAcrossChunks) {
    // One call: the chunk fed, the text it must return at once, and what must be held back
    // afterwards.
    struct Step {
        std::string chunk;
        std::string output;
        std::string pendingAfter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Held text accumulates across calls. In the OSC row, the first chunk holds ESC ]0;ti, the
    // second adds tle and an ESC that may begin the terminator, and the third supplies the
    // backslash, so only b comes out. A CR at a chunk's end is passed on at once and does not wait
    // for a possible LF.
    const std::vector<Case> cases = {
        {"ESC at the end of a chunk", {{"abc" + ESC, "abc", ESC}, {"[31mred", "red", ""}}},
        {"CSI parameters split", {{"text" + ESC + "[1;32", "text", ESC + "[1;32"}, {"mok", "ok", ""}}},
        {"OSC split inside its payload and before ST",
         {{"a" + ESC + "]0;ti", "a", ESC + "]0;ti"}, {"tle" + ESC, "", ESC + "]0;title" + ESC}, {"\\b", "b", ""}}},
        {"character set split after its introducer", {{"x" + ESC + "(", "x", ESC + "("}, {"By", "y", ""}}},
        {"DCS split before the backslash", {{ESC + "Pdata" + ESC, "", ESC + "Pdata" + ESC}, {"\\after", "after", ""}}},
        {"CR LF split across chunks stays", {{"a\r", "a\r", ""}, {"\nb", "\nb", ""}}},
        {"still open after two chunks", {{ESC + "]8;;", "", ESC + "]8;;"}, {"http://x", "", ESC + "]8;;http://x"}}},
        {"empty chunk re-scans what is held back", {{"q" + ESC + "[2", "q", ESC + "[2"}, {"", "", ESC + "[2"}}},
        {"a new chunk with a fresh sequence completes the old one first",
         {{ESC + "[", "", ESC + "["}, {"1m" + ESC + "[2mz", "z", ""}}},
    };
    for (const auto& c : cases) {
        TerminalControlSequenceSanitizer sanitizer;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(sanitizer.sanitize(c.steps[i].chunk), c.steps[i].output) << c.name << " chunk " << i;
            // Output alone cannot tell a held sequence from a discarded one, so pending is
            // compared after each chunk as well.
            EXPECT_EQ(sanitizer.pending, c.steps[i].pendingAfter) << c.name << " chunk " << i;
        }
    }
}

TEST(TerminalControlSequenceSanitizer, ByteWiseFeedingMatchesOneShot) {
    const std::string stream = "ls" + ESC + "[0m\r\n" + ESC + "]0;user@host" + BEL + "dir" + ESC + "(B\tz" + ESC +
                               "P1$r" + BEL + ESC + "\\" + "é" + ESC + "[38;5;196mend" + ESC + "7";
    TerminalControlSequenceSanitizer oneShot;
    const std::string expected = oneShot.sanitize(stream);
    // Fixes the one-shot result to a literal; without it, the comparison below would also pass if
    // both ways of feeding were wrong in the same way.
    EXPECT_EQ(expected, "ls\r\ndir\tzéend");

    // Split at every byte boundary that keeps each piece valid UTF-8.
    TerminalControlSequenceSanitizer piecewise;
    std::string collected;
    // One text element per call cuts the escape sequences at nearly every position, while the two
    // bytes of é stay together.
    for (const auto element : splitTextElements(stream)) collected += piecewise.sanitize(element);
    EXPECT_EQ(collected, expected);
    // The stream ends in the complete sequence ESC 7, so nothing may remain held.
    EXPECT_TRUE(piecewise.pending.empty());
}

TEST(TerminalControlSequenceSanitizer, RunawayOSCIsCappedKeepingHeadAndNewestTail) {
    TerminalControlSequenceSanitizer sanitizer;
    std::string payload;
    // A repeating alphabet instead of one letter, so that a tail taken from a slightly wrong
    // offset does not compare equal.
    for (int i = 0; i < 19'998; ++i) payload += static_cast<char>('a' + i % 26);
    EXPECT_EQ(sanitizer.sanitize("before" + ESC + "]" + payload), "before");
    ASSERT_EQ(sanitizer.pending.size(), 16'384u);
    // The two introducer characters and the newest 16,382 payload characters make up the 16,384
    // limit; the oldest 3,616 of the 19,998 are dropped.
    EXPECT_EQ(sanitizer.pending, ESC + "]" + payload.substr(payload.size() - 16'382));

    // Counting is in characters, not bytes.
    TerminalControlSequenceSanitizer wide;
    std::string wideBody;
    for (int i = 0; i < 20'000; ++i) wideBody += "é";
    EXPECT_EQ(wide.sanitize(ESC + "]" + wideBody), "");
    EXPECT_EQ(countTextElements(wide.pending), 16'384u);
    // Each é takes two bytes, so 16,382 kept characters are 2 * 16,382 bytes of the body.
    EXPECT_EQ(wide.pending, ESC + "]" + wideBody.substr(wideBody.size() - 2 * 16'382));

    // Because the cap kept the ESC ] head, the sanitizer still knows it is inside an OSC, and the
    // BEL closes it without any payload coming out as text.
    EXPECT_EQ(sanitizer.sanitize(BEL + "after"), "after");
    EXPECT_TRUE(sanitizer.pending.empty());
}

// A reader that replays line edits gets backspaces and the moves and erasures along the line; every other
// sequence still goes, and withoutLineEdits gives the plain sanitized text back.
TEST(TerminalControlSequenceSanitizer, LineEditsPassWhenKept) {
    struct Case {
        const char* name;
        std::string input;
        std::string kept;
        std::string plain;
    };
    // The plain form removes the edits without carrying them out: "x\b \b" becomes "x " with the
    // space left in. A private marker rules a sequence out even when its final is that of an
    // erase, as ESC [?1K shows.
    const std::vector<Case> cases = {
        {"backspace erase of an echo", "x\b \b", "x\b \b", "x "},
        {"erase to the end, back and forward", "ab" + ESC + "[2D" + ESC + "[K" + ESC + "[C", "ab" + ESC + "[2D" + ESC + "[K" + ESC + "[C",
         "ab"},
        {"delete characters", "abc" + ESC + "[D" + ESC + "[2P", "abc" + ESC + "[D" + ESC + "[2P", "abc"},
        {"colours and private modes still go", ESC + "[31mred" + ESC + "[?25l" + ESC + "[?1K", "red", "red"},
        {"other controls still go", "a" + BEL + "b", "ab", "ab"},
    };
    for (const auto& c : cases) {
        TerminalControlSequenceSanitizer sanitizer;
        sanitizer.keepsLineEdits = true;
        const auto kept = sanitizer.sanitize(c.input);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(withoutLineEdits(kept), c.plain) << c.name;
        // The default mode must give the same text as keeping the edits and stripping them
        // afterwards.
        EXPECT_EQ(TerminalControlSequenceSanitizer().sanitize(c.input), c.plain) << c.name << " (not kept)";
    }
    // A sequence cut at the chunk's end comes out whole with the next chunk.
    TerminalControlSequenceSanitizer sanitizer;
    sanitizer.keepsLineEdits = true;
    EXPECT_EQ(sanitizer.sanitize("ab" + ESC + "["), "ab");
    EXPECT_EQ(sanitizer.sanitize("Kc"), ESC + "[Kc");
}

// The row left of the cursor once its edits are carried out: what a shell's prompt row shows where it draws a line.
TEST(TerminalControlSequenceSanitizer, RowLeftOfTheCursorCarriesOutTheEdits) {
    // The result is cut at the cursor's final column. In the fish row the prompt is 9 characters
    // long, the return goes to column 0 and ESC [9C goes back to 9, so the whole prompt shows. In
    // the deletion row the cursor moves from 4 to 1, the b is deleted, and two steps right reach
    // 3, giving "acd". Moving past the text fills the gap with spaces.
    const struct {
        const char* name;
        std::string row;
        std::string shown;
    } cases[] = {
        {"plain text", "u@peer:$ ", "u@peer:$ "},
        {"moved past the prompt after a return (fish)", "u@peer:$ " + ESC + "[K\r" + ESC + "[9C", "u@peer:$ "},
        {"a mark overwritten, then erased", "\xe2\x8f\x8e   \r\xe2\x8f\x8e \r" + ESC + "[Ku@peer:$ ", "u@peer:$ "},
        {"moved past what the row holds", "ab" + ESC + "[3C", "ab   "},
        {"back over a character", "abc\b\b", "a"},
        {"a character deleted", "abcd" + ESC + "[3D" + ESC + "[P" + ESC + "[2C", "acd"},
        {"back to the start", "read> bob\r", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rowLeftOfCursor(c.row), c.shown) << c.name;
}

TEST(OSCCommandParts, ClassifiesByLeadingNumber) {
    struct Case {
        std::string payload;
        OSCCommandKind kind;
        std::string trimmed;
    };
    // The part before the first semicolon must be a number as a whole: one leading plus and
    // surrounding spaces are accepted, but "++8" and "8a" fall to other, which carries that part
    // as text. Trimming affects only the ends of the payload, so "52 ;c;" keeps its inner space.
    const std::vector<Case> cases = {
        {" 52;c;aGVsbG8= \n", OSCCommandKind::clipboard(), "52;c;aGVsbG8="},
        {"8;;https://example.org", OSCCommandKind::hyperlink(), "8;;https://example.org"},
        {"+8;;x", OSCCommandKind::hyperlink(), "+8;;x"},
        {" 52 ;c;", OSCCommandKind::clipboard(), "52 ;c;"},
        {"0;title", OSCCommandKind::other("0"), "0;title"},
        {"633;A", OSCCommandKind::other("633"), "633;A"},
        {"-8;x", OSCCommandKind::other("-8"), "-8;x"},
        {"title;x", OSCCommandKind::other("title"), "title;x"},
        {"++8", OSCCommandKind::other("++8"), "++8"},
        {"8a", OSCCommandKind::other("8a"), "8a"},
        {";x", OSCCommandKind::other(""), ";x"},
        {"   ", OSCCommandKind::other(""), ""},
    };
    for (const auto& c : cases) {
        // The parentheses around the braced value are needed because the preprocessor would
        // otherwise split the macro's arguments at the comma inside the braces.
        EXPECT_EQ(oscCommandParts(c.payload), (OSCCommandParts{c.kind, c.trimmed})) << c.payload;
    }
}

TEST(EscapedControlText, ShowsControlsAndCountsData) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Runs of printable and non-ASCII bytes appear only as a length, so the content itself is not
    // shown. The length is in bytes: é counts as 2b.
    const std::vector<Case> cases = {
        {"ls\r\n", "<data:2b>\\r\\n"},
        {ESC + "[0m", "\\e<data:3b>"},
        {BEL, "\\x07"},
        {std::string(300, 'x'), "<data:300b>"},
        {"\t\x7f\xc3\xa9", "\\t\\x7F<data:2b>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapedControlText(c.bytes), c.expected);
    }
    const std::string many(100, '\x01');
    const std::string shown = escapedControlText(many);
    // Each byte becomes the four characters \x01, 400 in total; the text is cut at 240, which is
    // 60 whole escapes, and three dots follow.
    EXPECT_EQ(shown.size(), 243u);
    EXPECT_EQ(shown.substr(240), "...");
}

TEST(HexEncodedString, LowerCasePairs) {
    // The explicit length of 3 is needed because the first byte is NUL, where construction from a
    // plain literal would stop.
    EXPECT_EQ(hexEncodedString(std::string("\x00\xab\x10", 3)), "00ab10");
    const std::vector<std::uint8_t> bytes{0xFF, 0x01};
    EXPECT_EQ(hexEncodedString(std::span<const std::uint8_t>(bytes)), "ff01");
    EXPECT_EQ(hexEncodedString(std::string_view()), "");
}

}  // namespace
}  // namespace kestrix
