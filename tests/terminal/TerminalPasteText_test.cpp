#include "terminal/TerminalPasteText.hpp"

#include <gtest/gtest.h>

#include <string>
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
        if (!payload.sanitizedUTF8.empty()) {
            EXPECT_EQ(terminalPasteNeedsConfirmation(payload), c.asks) << c.name;
        }
    }
}

TEST(TerminalPasteText, SizeLimitAndConfirmationText) {
    const auto below = makeTerminalPastePayload(std::string(1'048'575, 'x'));
    const auto at = makeTerminalPastePayload(std::string(1'048'576, 'x'));
    EXPECT_FALSE(terminalPasteNeedsConfirmation(below));
    EXPECT_TRUE(terminalPasteNeedsConfirmation(at));
    EXPECT_EQ(terminalPasteConfirmationText(at, "1 MB"),
              "Clipboardul conține 1 MB. Trimite doar dacă ai verificat conținutul.");
    EXPECT_EQ(terminalPasteConfirmationText(makeTerminalPastePayload("\x1b[1ma\nb\nc"), ""),
              "Clipboardul conține 3 linii și 1 caractere de control eliminate. Trimite doar dacă ai verificat conținutul.");
}

}  // namespace
}  // namespace kestrix
