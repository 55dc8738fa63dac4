/*
 * Checks the conversions between text, user-visible characters, terminal cell columns and UTF-16
 * units, along with two small character tests. Text is first split into characters, and the column
 * functions then work on that list by adding up cell widths. A character may cover two cells, one
 * or none, so an index in the list and a column are different numbers.
 */
#include "terminal/TerminalTextColumns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal/TextElement.hpp"

namespace kestrix {
namespace {

TEST(TerminalTextColumns, CellWidthsOfCharactersAndLines) {
    struct Case {
        const char* name;
        std::string text;
        int width;
    };
    // Width belongs to the whole character, not to its scalars: the emoji selector turns the
    // one-cell face into two cells, and a joined sequence of three scalars still takes two. The
    // mixed line adds up as 1 + 2 + 1 + 2 + 2 = 8.
    const std::vector<Case> cases{
        {"ascii", "abc", 3},
        {"combining accent joins its letter", "e\u0301x", 2},
        {"lone combining mark", "\u0301", 0},
        {"ideographic space", "\u3000", 2},
        {"smiling face text style", "\u263A", 1},
        {"smiling face with emoji selector", "\u263A\uFE0F", 2},
        {"grinning face", "\U0001F600", 2},
        {"flag of two regional indicators", "\U0001F1E9\U0001F1EA", 2},
        {"zwj sequence is one wide character", "\U0001F468\u200D\U0001F4BB", 2},
        {"mixed line", "a\u6F22b\uD55C\uFF21", 8},
    };
    for (const auto& c : cases) EXPECT_EQ(stringCellWidth(c.text), c.width) << c.name;
}

TEST(TerminalTextColumns, ColumnConversionsAroundAWideCharacter) {
    const std::string line = "a\u6F22b";
    const auto characters = terminalCharacters(line);
    ASSERT_EQ(characters.size(), 3u);
    // The count of characters is clamped to the list: two of them cover 1 + 2 = 3 cells, a
    // negative count covers 0, and 99 gives the full width of 4.
    EXPECT_EQ(prefixCellWidth(2, characters), 3);
    EXPECT_EQ(prefixCellWidth(0, characters), 0);
    EXPECT_EQ(prefixCellWidth(-3, characters), 0);
    EXPECT_EQ(prefixCellWidth(99, characters), 4);

    struct Case {
        std::int64_t column;
        std::optional<std::size_t> at;
        std::size_t start;
        std::size_t end;
    };
    // Columns: a = 0, the ideograph = 1 and 2, b = 3.
    const std::vector<Case> cases{
        {-1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 1, 1, 2}, {3, 2, 2, 2}, {4, 2, 3, 3}, {9, 2, 3, 3},
    };
    // Column 2 is the second half of the ideograph: the start index goes back to 1 and the end
    // index on to 2, so a range touching either half takes the whole character. Past the line, the
    // lookup stays on the last character, while start and end give the list's size, 3.
    for (const auto& c : cases) {
        EXPECT_EQ(characterIndexAtColumn(c.column, characters), c.at) << "column " << c.column;
        EXPECT_EQ(characterStartIndex(c.column, characters), c.start) << "column " << c.column;
        EXPECT_EQ(characterEndIndex(c.column, characters), c.end) << "column " << c.column;
    }
    EXPECT_EQ(characterIndexAtColumn(0, {}), std::nullopt);
    EXPECT_EQ(characterStartIndex(0, {}), 0u);
}

TEST(TerminalTextColumns, ZeroWidthCharacterStartsAtItsColumn) {
    // A lone combining mark after a space: it covers no cell but starts at column 1.
    const std::string line = std::string(" ") + "\u0301" + "x";
    const auto characters = terminalCharacters(line);
    ASSERT_EQ(characters.size(), 2u);  // the mark joins the space
    const std::string isolated = "\u0301";
    // Built by hand, since splitting the text would join the mark to the letter before it. The
    // mark and "b" both start at column 1, and the lookups must find the mark, which comes first.
    // Column 2 is the full width, so its end index is 3.
    const TerminalCharacters withMark{"a", isolated, "b"};
    EXPECT_EQ(characterIndexAtColumn(1, withMark), 1u);
    EXPECT_EQ(characterStartIndex(1, withMark), 1u);
    EXPECT_EQ(characterEndIndex(1, withMark), 1u);
    EXPECT_EQ(characterEndIndex(2, withMark), 3u);
}

TEST(TerminalTextColumns, LowercaseHexAndTerminators) {
    // Empty text passes, as it holds no character that breaks the rule.
    EXPECT_TRUE(isLowercaseHexString(""));
    EXPECT_TRUE(isLowercaseHexString("0123456789abcdef"));
    EXPECT_FALSE(isLowercaseHexString("4f9C2a"));
    EXPECT_FALSE(isLowercaseHexString("xyz"));
    for (const char16_t c : std::u16string(u":,;!?)")) EXPECT_TRUE(isTokenTerminator(c));
    EXPECT_FALSE(isTokenTerminator(u'.'));
    EXPECT_FALSE(isTokenTerminator(u'('));
}

TEST(TerminalTextColumns, UTF16LengthsAndConversions) {
    const std::string text = "a\u00E9\u6F22\U0001F600";
    // The first three characters take one unit each and the emoji takes a surrogate pair, so 1 + 1
    // + 1 + 2 = 5.
    EXPECT_EQ(utf16Length(text), 5);
    EXPECT_EQ(toUTF16(text), std::u16string(u"a\u00E9\u6F22\U0001F600"));
    EXPECT_EQ(toUTF8(toUTF16(text)), text);
}

}  // namespace
}  // namespace kestrix
