/*
 * Checks how pasted text is cleaned and measured, when it needs confirmation, and how the
 * confirmation sentence is put together. The payload made from the raw text carries the cleaned
 * text and its counts, and both the confirmation rule and the sentence work from that payload. A
 * line break, a removed control or a size of 1,048,576 bytes is each enough to ask.
 */
#include "terminal/TerminalPasteText.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {
namespace {

TEST(TerminalPasteText, CleansAndCountsThePaste) {
    struct Case {
        const char* name;
        std::string text;
        std::string sanitized;
        std::int64_t removed;
        std::int64_t lines;
        bool newline;
        std::int64_t scalars;
        bool asks;
    };
    // An escape sequence counts as one removal however many bytes it has, so the five bytes of ESC
    // [31m give 1. Lines are the breaks left after cleaning plus one, so "ls\n" has 2, but an
    // empty result has 0. Scalars are counted after cleaning too: "a\r\nb\r\n" leaves 4.
    const std::vector<Case> cases{
        {"one clean line", "ls -la /tmp", "ls -la /tmp", 0, 1, false, 11, false},
        {"trailing line break", "ls\n", "ls\n", 0, 2, true, 3, true},
        {"crlf pairs become one lf", "a\r\nb\r\n", "a\nb\n", 0, 3, true, 4, true},
        {"lone cr becomes lf", "a\rb", "a\nb", 0, 2, true, 3, true},
        {"colour sequence removed and counted", "\x1b[31mred", "red", 1, 1, false, 3, true},
        {"tab kept", "a\tb", "a\tb", 0, 1, false, 3, false},
        {"only a bell", "\x07", "", 1, 0, false, 0, true},
        {"wide and emoji characters", "\u6F22\U0001F600", "\u6F22\U0001F600", 0, 1, false, 2, false},
        {"c1 control dropped", "a\u0085b", "ab", 1, 1, false, 2, true},
    };
    for (const auto& c : cases) {
        const auto payload = makeTerminalPastePayload(c.text);
        EXPECT_EQ(payload.sanitizedUTF8, c.sanitized) << c.name;
        EXPECT_EQ(payload.removedControlCharacterCount, c.removed) << c.name;
        EXPECT_EQ(payload.lineCount, c.lines) << c.name;
        EXPECT_EQ(payload.containsNewline, c.newline) << c.name;
        EXPECT_EQ(payload.utf8ByteCount, static_cast<std::int64_t>(c.sanitized.size())) << c.name;
        EXPECT_EQ(payload.unicodeScalarCount, c.scalars) << c.name;
        // The rule is compared only where cleaning leaves some text.
        if (!payload.sanitizedUTF8.empty()) {
            EXPECT_EQ(terminalPasteNeedsConfirmation(payload), c.asks) << c.name;
        }
    }
}

TEST(TerminalPasteText, SizeLimitAndConfirmationText) {
    // One plain line with nothing removed, so size alone decides; the limit itself already asks.
    const auto below = makeTerminalPastePayload(std::string(1'048'575, 'x'));
    const auto at = makeTerminalPastePayload(std::string(1'048'576, 'x'));
    EXPECT_FALSE(terminalPasteNeedsConfirmation(below));
    EXPECT_TRUE(terminalPasteNeedsConfirmation(at));
    // Returning the key as its own text makes the expected sentences below consist of the keys
    // themselves.
    const auto asKey = [](std::string_view key) { return std::string(key); };
    EXPECT_EQ(terminalPasteConfirmationText(at, "1 MB", asKey),
              "Clipboardul conține 1 MB. Trimite doar dacă ai verificat conținutul.");
    EXPECT_EQ(terminalPasteConfirmationText(makeTerminalPastePayload("\x1b[1ma\nb\nc"), "", asKey),
              "Clipboardul conține 3 linii și 1 caractere de control eliminate. Trimite doar dacă ai verificat conținutul.");
}

// Every part of the body is looked up, so a table that has them gives the whole sentence in its language.
TEST(TerminalPasteText, ConfirmationTextIsMadeOfTheTablesTexts) {
    const std::map<std::string, std::string, std::less<>> english{
        {"%d linii", "%d lines"},
        {"%d caractere de control eliminate", "%d control characters removed"},
        {"%@ și %@", "%@ and %@"},
        {"Clipboardul conține %@. Trimite doar dacă ai verificat conținutul.",
         "The clipboard holds %@. Send it only once you have checked it."},
    };
    // The result of find is used without a test, so each key asked for must be in the map, byte
    // for byte.
    const auto inEnglish = [&](std::string_view key) { return english.find(key)->second; };
    // All three parts are present here, so the joining text "%@ and %@" is applied twice, in the
    // order lines, controls, size.
    const auto big = makeTerminalPastePayload("\x1b[1ma\nb\nc" + std::string(1'048'576, 'x'));
    EXPECT_EQ(terminalPasteConfirmationText(big, "1 MB", inEnglish),
              "The clipboard holds 3 lines and 1 control characters removed and 1 MB. Send it only once you have checked it.");
}

}  // namespace
}  // namespace kestrix
