/*
 * Checks the terminal's text measuring and splitting against fixed tables and against ICU. Cell
 * widths, first scalars, trailing trimming and UTF-8 repair have their expected answers written
 * out, while cluster boundaries are also compared with an ICU character break iterator run over
 * the same bytes. Splitting is tested in two forms: a walker that goes over whole text, and a
 * scalar-by-scalar join that carries a GraphemeState. The second form asks countTextElements
 * whenever the state can't decide and is judged by it at the end, so it relies on the walker tests
 * holding.
 */
#include "terminal/TextElement.hpp"

#include <gtest/gtest.h>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrix {
namespace {

TEST(TerminalCellWidth, FollowsTheWidthTable) {
    struct Case {
        const char* name;
        std::string element;
        int width;
    };
    const std::vector<Case> cases{
        {"empty", "", 0},
        {"ascii letter", "a", 1},
        {"combining acute alone", "\u0301", 0},
        {"zero width joiner alone", "\u200D", 0},
        {"variation selector alone", "\uFE0F", 0},
        {"variation selector supplement", "\U000E0100", 0},
        {"letter with acute", "e\u0301", 1},
        {"latin small letter with accent", "\u00E9", 1},
        {"han ideograph", "\u4E2D", 2},
        {"hangul syllable", "\uD55C", 2},
        {"hiragana", "\u3042", 2},
        {"fullwidth letter", "\uFF21", 2},
        {"thumbs up", "\U0001F44D", 2},
        {"thumbs up with skin tone", "\U0001F44D\U0001F3FD", 2},
        {"heart with emoji selector", "\u2764\uFE0F", 2},
        {"heart text style", "\u2764", 1},
        {"family sequence", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},
        {"watch has emoji presentation", "\u231A", 2},
        {"cjk extension b", "\U00020000", 2},
        {"greek letter", "\u03B1", 1},
        {"box drawing", "\u2502", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminalCellWidth(c.element), c.width) << c.name;
        std::size_t length = 0;
        // Only an element made of one scalar is also put to scalarCellWidth. length is the number
        // of bytes the first scalar took, so U+00E9 qualifies (2 bytes of 2) and "e" with a
        // combining acute does not (1 byte of 3). The empty element is ruled out first, as it has
        // no byte at offset 0 to decode.
        if (!c.element.empty() && decodeUTF8Scalar(c.element, 0, length) && length == c.element.size()) {
            EXPECT_EQ(scalarCellWidth(*firstUnicodeScalar(c.element)), c.width) << c.name;
        }
    }
}

// Scalar properties are remembered per thread in a small table where many scalars share a place; every answer
// must still be the scalar's own, whatever was asked before.
TEST(GraphemeState, PropertiesOfScalarsSharingRememberedPlaces) {
    std::vector<char32_t> scalars;
    // A step of 7 from 0x20 up to 0x20000 gives 18720 values spread over the first two planes,
    // surrogate code points included, which is enough to make many of them meet in the same
    // remembered place.
    for (char32_t c = 0x20; c < 0x20000; c += 7) scalars.push_back(c);
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto c : scalars) {
            const auto u = static_cast<UChar32>(c);
            SCOPED_TRACE(static_cast<std::uint32_t>(c));
            const auto state = graphemeStart(c);
            // The state must hold ICU's own numbering for the break property, since the two are
            // compared directly. ASSERT stops at the first mismatch instead of reporting
            // thousands.
            ASSERT_EQ(state.last, u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK));
            ASSERT_EQ(state.pictographic, static_cast<bool>(u_hasBinaryProperty(u, UCHAR_EXTENDED_PICTOGRAPHIC)));
            // 9 is the canonical combining class that Unicode gives to viramas.
            ASSERT_EQ(state.afterVirama, u_getCombiningClass(u) == 9);
            if (u_hasBinaryProperty(u, UCHAR_EMOJI_PRESENTATION)) {
                ASSERT_EQ(scalarCellWidth(c), 2);
            }
        }
        // The second pass asks in the opposite order, so a place last filled by one scalar is now
        // met by its rivals in another sequence.
        std::reverse(scalars.begin(), scalars.end());
    }
}

TEST(FirstUnicodeScalar, DecodesTheFirstScalar) {
    EXPECT_EQ(firstUnicodeScalar(""), std::nullopt);
    EXPECT_EQ(firstUnicodeScalar("abc"), U'a');
    EXPECT_EQ(firstUnicodeScalar("\r\n"), U'\r');
    EXPECT_EQ(firstUnicodeScalar("e\u0301"), U'e');
    EXPECT_EQ(firstUnicodeScalar("\U0001F44D\U0001F3FD"), U'\U0001F44D');
    // The byte 0xFF can't start a UTF-8 sequence. It decodes to the replacement character; nullopt
    // is the answer for empty text.
    EXPECT_EQ(firstUnicodeScalar("\xFF"), U'\uFFFD');
}

// Every ASCII character is kept or trimmed at the end of a line exactly as Unicode white space says, and
// white space beyond ASCII is trimmed too.
TEST(TrimmedTrailing, TrimsUnicodeWhiteSpaceOnly) {
    for (char32_t c = 0; c < 0x80; ++c) {
        const std::string text = std::string("x") + static_cast<char>(c) + "  ";
        // The text is "x", the character under test and two spaces. If the character is white
        // space, trimming runs back to "x", as with a tab; otherwise it stops after it, so "xb  "
        // becomes "xb". NUL is covered too, because the string is built from a char and not from a
        // C string.
        const auto expected = u_isUWhiteSpace(static_cast<UChar32>(c)) ? std::string("x") : text.substr(0, 2);
        EXPECT_EQ(trimmedTrailing(text), expected) << "character " << static_cast<int>(c);
    }
    // Text that is nothing but white space gives nullopt, not an empty string. White space at the
    // start stays, and U+001F ends the trimming because Unicode does not count it as white space.
    const struct {
        std::string text;
        std::optional<std::string> trimmed;
    } cases[] = {
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {"ab \u3000\u00A0", "ab"},
        {"\u3000ab\x1F\u00A0 ", "\u3000ab\x1F"},
        {"a\u00E9\u2028", "a\u00E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmedTrailing(c.text), c.trimmed) << c.text;
}

TEST(TextElementWalker, SplitsIntoGraphemeClusters) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> elements;
    };
    // A control character breaks on both sides, except that a CR directly followed by LF stays
    // with it. So CR LF CR CR LF splits into CR LF, CR, CR LF: the middle CR sees another CR after
    // it and stands alone.
    const std::vector<Case> cases{
        {"ascii", "ab c", {"a", "b", " ", "c"}},
        {"crlf is one element", "a\r\nb", {"a", "\r\n", "b"}},
        {"lone cr and lf", "\n\r", {"\n", "\r"}},
        {"crlf pairs and a cr before a cr lf", "\r\n\r\r\nx\n", {"\r\n", "\r", "\r\n", "x", "\n"}},
        {"combining mark joins its base", "e\u0301x", {"e\u0301", "x"}},
        {"mark after a control stands alone", "\x1b\u0301", {"\x1b", "\u0301"}},
        {"flags pair up", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"}},
        {"zwj sequence", "\U0001F468\u200D\U0001F469!", {"\U0001F468\u200D\U0001F469", "!"}},
        {"hangul jamo compose", "\u1100\u1161\u11A8a", {"\u1100\u1161\u11A8", "a"}},
        {"cjk run", "\u4E2D\u6587", {"\u4E2D", "\u6587"}},
        {"escape sequence bytes", "\x1b[31m", {"\x1b", "[", "3", "1", "m"}},
    };
    for (const auto& c : cases) {
        const auto parts = splitTextElements(c.text);
        std::vector<std::string> got(parts.begin(), parts.end());
        EXPECT_EQ(got, c.elements) << c.name;
        EXPECT_EQ(countTextElements(c.text), c.elements.size()) << c.name;
    }
}

// The fast paths must agree with the break iterator everywhere.
TEST(TextElementWalker, AgreesWithTheBreakIteratorOnMixedText) {
    // The kinds of text share one string so that the walker also has to cross from ASCII to
    // clusters and back, not just handle each kind from a fresh start.
    const std::string text =
        "plain ascii\r\n\u4E2D\u6587 \u00E9e\u0301 \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467 "
        "\U0001F1E9\U0001F1EA \u0915\u094D\u0937 \u1100\u1161 \uD55C\uAE00 a\u0308\u0301 \x1b[1m\u2764\uFE0F\n"
        "\u0600\u0661 \u0E01\u0E33 \u3099x";
    UErrorCode status = U_ZERO_ERROR;
    // A UText opened on UTF-8 reports byte offsets, so the boundaries can be compared with the
    // walker's without conversion. It reads the string in place, and text therefore has to stay
    // alive and unchanged until utext_close.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    ubrk_setUText(bi, ut, &status);
    // ICU calls do nothing once status holds a failure, so one check after the three calls covers
    // them all.
    ASSERT_TRUE(U_SUCCESS(status));
    std::vector<std::size_t> expected;
    for (auto b = ubrk_first(bi); b != UBRK_DONE; b = ubrk_next(bi)) expected.push_back(static_cast<std::size_t>(b));
    ubrk_close(bi);
    utext_close(ut);
    // The iterator reports the start of the text as its first boundary, while the walker returns
    // only the ends of elements, so the 0 is put in by hand.
    std::vector<std::size_t> got{0};
    TextElementWalker walker(text);
    // next takes the start of an element and returns its end, which is both recorded and used as
    // the next start. The loop ends only if each call moves forward.
    for (std::size_t i = 0; i < text.size();) got.push_back(i = walker.next(i));
    EXPECT_EQ(got, expected);
}

TEST(UTF8, RepairReplacesInvalidSequences) {
    EXPECT_TRUE(isWellFormedUTF8("abc\u4E2D"));
    EXPECT_FALSE(isWellFormedUTF8("a\xC3"));
    EXPECT_FALSE(isWellFormedUTF8("\xED\xA0\x80"));  // a surrogate
    // The literal is split because "\xC3b" would be read as one longer hex escape.
    EXPECT_EQ(repairUTF8("a\xC3" "b"), "a\uFFFD" "b");
    // A four-byte sequence cut off after three bytes gives three replacement characters, one for
    // each byte, not one for the whole fragment.
    EXPECT_EQ(repairUTF8("\xF0\x9F\x91"), "\uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// Elements counted scalar by scalar with the incremental rules, as the screen joins printed characters; an
// unknown join is settled by the break iterator on the element so far.
std::size_t countIncrementally(std::string_view text) {
    std::size_t count = 0;
    GraphemeState state;
    std::string element;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const auto scalar = decodeUTF8Scalar(text, i, length);
        const auto bytes = text.substr(i, length);
        i += length;
        // state describes the element being built and means nothing before the first scalar, which
        // therefore always starts an element.
        if (count > 0) {
            const auto join = graphemeContinues(state, scalar);
            if (join == GraphemeJoin::joins ||
                (join == GraphemeJoin::unknown && countTextElements(element + std::string(bytes)) == 1)) {
                // After a plain join the loop leaves state alone and relies on graphemeContinues
                // to have carried it forward. After an unknown one it is rebuilt from the newest
                // scalar, while element keeps all the bytes so that a later unknown is judged on
                // the whole cluster.
                if (join == GraphemeJoin::unknown) state = graphemeStart(scalar);
                element += bytes;
                continue;
            }
        }
        state = graphemeStart(scalar);
        element = bytes;
        ++count;
    }
    return count;
}

TEST(TextElement, IncrementalRulesAgreeWithTheBreakIterator) {
    // The five regional indicators must count as 3 elements in both ways: two pairs and one left
    // over. That needs the state to tell whether the previous indicator had already closed a pair.
    const std::vector<std::string> texts{
        "e\u0301x",                                        // combining mark
        "\U0001F468\u200D\U0001F469\u200D\U0001F467 x",    // family joined by ZWJ
        "\U0001F44D\U0001F3FD\U0001F44D",                  // skin tone modifier
        "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE",  // two flags and a lone indicator
        "\u2764\uFE0F\u2764",                              // variation selector
        "1\uFE0F\u20E3!",                                  // keycap
        "\u1100\u1161\u11A8\u1100",                        // Hangul jamo L V T, then L
        "\uAC00\u11A8\uAC01\u1161",                        // LV T, LVT V
        "\u0915\u093F\u0937\u094D\u0924",                  // Devanagari with spacing and virama marks
        "\u0915\u094D\u200D\u0937 \u0915\u094D\u093C",  // virama and joiner before a consonant; virama, nukta
        "\u0600\u0661x",                                   // prepended number sign
        "a\u200D\U0001F600",                               // ZWJ after a letter does not join the emoji
        "\U0001F600\u0301\u200D\U0001F680",                // pictographic, extender, joiner, pictographic
        "\u4E2D\u6587 \u3042",                             // ideographs and kana
    };
    for (const auto& text : texts) EXPECT_EQ(countIncrementally(text), countTextElements(text)) << text;
}

}  // namespace
}  // namespace kestrix
