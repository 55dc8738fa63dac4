#include "shell/ShellIntegrationText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "terminal/TextElement.hpp"

namespace kestrix {
namespace {

TEST(ShellIntegrationText, CharacterCutsTable) {
    const std::string mixed = "a\r\nb" + std::string("é") + "e\xCC\x81" + "z";  // a, CRLF, b, é, e+accent, z
    EXPECT_EQ(characterPrefixEnd(mixed, 2), 3u);
    EXPECT_EQ(characterPrefixEnd(mixed, 100), mixed.size());
    EXPECT_EQ(mixed.substr(characterSuffixStart(mixed, 2)), "e\xCC\x81z");
    EXPECT_EQ(characterSuffixStart(mixed, 6), 0u);
    EXPECT_EQ(characterSuffixStart(mixed, 50), 0u);

    // ASCII is counted back a byte a character, CR LF once; a cut next to other text is left to the walker.
    const std::vector<std::tuple<std::string, std::size_t, std::string>> suffixes = {
        {"ab\r\ncd\r\n", 3, "cd\r\n"},
        {"ab\r\ncd\r\n", 4, "\r\ncd\r\n"},
        {"ab\r\ncd", 4, "b\r\ncd"},
        {"\r\n\r\n", 1, "\r\n"},
        {"\xC3\xA9xy", 2, "xy"},
        {"e\xCC\x81xyz", 4, "e\xCC\x81xyz"},
        {"\xF0\x9F\x87\xB7\xF0\x9F\x87\xB4" "abc", 4, "\xF0\x9F\x87\xB7\xF0\x9F\x87\xB4" "abc"},
    };
    for (const auto& [text, count, suffix] : suffixes) {
        EXPECT_EQ(text.substr(characterSuffixStart(text, count)), suffix) << text << " " << count;
    }
    // A prepended mark joins the character after it: the cut never lands between them.
    const std::string prepended = "x\xD8\x80" "12";
    const auto elements = splitTextElements(prepended);
    ASSERT_GE(elements.size(), 2u);
    const auto lastTwo = elements[elements.size() - 2].size() + elements.back().size();
    EXPECT_EQ(characterSuffixStart(prepended, 2), prepended.size() - lastTwo);

    // A long text of multi-byte characters: the suffix is counted in characters, not bytes.
    std::string accents;
    for (int i = 0; i < 10'000; ++i) accents += "ă";
    EXPECT_EQ(countTextElements(std::string_view(accents).substr(characterSuffixStart(accents, 4'000))), 4'000u);

    std::string text = "0123456789";
    EXPECT_EQ(takeCharacterPrefix(text, 4), "0123");
    EXPECT_EQ(text, "456789");
    EXPECT_EQ(singleLineText("  a\r\nb\n "), "a  b");
}


// The session's former trim of its recent output, which walked back over the whole text on every call.
void trimCodePointsWalkingBack(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t characters = 0;
    std::size_t cut = text.size();
    while (cut > 0 && characters < limit) {
        std::size_t start = cut - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (text[start] == '\n' && start > 0 && text[start - 1] == '\r') --start;
        cut = start;
        ++characters;
    }
    if (characters < limit || cut == 0) return;
    for (std::size_t p = cut; p < text.size(); ++p) {
        if (text[p] == '\n' && !(p > 0 && text[p - 1] == '\r')) {
            text.erase(0, p + 1);
            return;
        }
    }
    text.erase(0, cut);
}

std::size_t codePointCount(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (i == 0 || (!continuation && !(text[i] == '\n' && text[i - 1] == '\r'))) ++count;
    }
    return count;
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece + std::to_string(i);
    return text;
}

// Pieces of `every` code points each, so CR LF pairs, flag pairs and joined emoji are split too.
std::vector<std::string> splitEvery(const std::string& text, std::size_t every) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        for (std::size_t taken = 0; taken < every && end < text.size(); ++taken) {
            ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

struct BacklogText {
    const char* name;
    std::string text;
};

std::vector<BacklogText> backlogTexts() {
    return {
        {"plain lines", repeated("\nline ", 60)},
        {"CR LF lines", repeated("\r\nrow ", 60)},
        {"a long line, then lines", std::string(300, 'x') + repeated("\nend ", 10)},
        {"progress redrawn with CR", repeated("\r progress ", 80) + "\n"},
        {"accents and combining marks", repeated("\năé e\xCC\x81 ", 50)},
        {"joined emoji and flags", repeated("\n\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                                            "\xF0\x9F\x87\xB7\xF0\x9F\x87\xB4\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA ", 30)},
        {"flags only", repeated("\xF0\x9F\x87\xB7\xF0\x9F\x87\xB4\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 40)},
        {"wide text", repeated("\n漢字かなカナ한글 ", 50)},
    };
}

// After every piece the backlog holds what the plain trim leaves of the same appends, and says so for
// each split of the text and each bound.
TEST(TextBacklog, TrimsEachPieceAsThePlainTrimDoes) {
    for (const auto& [name, text] : backlogTexts()) {
        for (const std::size_t every : {1u, 2u, 3u, 7u, 64u, 100'000u}) {
            for (const std::size_t limit : {16u, 45u, 100'000u}) {
                SCOPED_TRACE(std::string(name) + ", pieces of " + std::to_string(every) + ", limit " + std::to_string(limit));
                TextBacklog elements;
                TextBacklog codePoints(TextBacklog::Unit::codePoint);
                std::string plainElements;
                std::string plainCodePoints;
                for (const auto& piece : splitEvery(text, every)) {
                    elements.append(piece);
                    plainElements += piece;
                    ASSERT_EQ(elements.trimAfterLineFeed(limit), trimTextBacklogAfterLineFeed(plainElements, limit));
                    ASSERT_EQ(elements.text(), plainElements);
                    ASSERT_EQ(elements.characterCount(), countTextElements(plainElements));

                    codePoints.append(piece);
                    plainCodePoints += piece;
                    codePoints.trimAfterLineFeed(limit);
                    trimCodePointsWalkingBack(plainCodePoints, limit);
                    ASSERT_EQ(codePoints.text(), plainCodePoints);
                    ASSERT_EQ(codePoints.characterCount(), codePointCount(plainCodePoints));
                }
            }
        }
    }
}

// Unbounded, a text taken in pieces counts what it counts taken whole; cleared, it starts again.
TEST(TextBacklog, PiecesCountAsTheWholeText) {
    for (const auto& [name, text] : backlogTexts()) {
        for (const std::size_t every : {1u, 2u, 5u, 64u}) {
            TextBacklog pieces;
            for (const auto& piece : splitEvery(text, every)) pieces.append(piece);
            EXPECT_EQ(pieces.text(), text) << name;
            EXPECT_EQ(pieces.characterCount(), countTextElements(text)) << name << ", pieces of " << every;
            pieces.clear();
            pieces.append("a\r\nb");
            EXPECT_EQ(pieces.characterCount(), 3u) << name;
        }
    }
}

}  // namespace
}  // namespace kestrix
