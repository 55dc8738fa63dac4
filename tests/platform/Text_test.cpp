/*
 * Checks Unicode upper-casing and the recognition of a line break at the start of UTF-8 text.
 */
#include "platform/Text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix {
namespace {

TEST(TextTest, UpperCasingCoversTheWholeOfUnicode) {
    struct Case {
        std::string text;
        std::string upper;
    };
    // Upper-casing can change the number of letters: "ß" becomes "SS".
    const std::vector<Case> cases{
        {"prod-1", "PROD-1"},
        {"\xc8\x9b\xc4\x83r\xc3\xa2", "\xc8\x9a\xc4\x82R\xc3\x82"},  // "țărâ"
        {"stra\xc3\x9f" "e", "STRASSE"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::uppercased(c.text), c.upper) << c.text;
}

TEST(TextTest, LineBreakLengthAtTheFront) {
    struct Case {
        std::string text;
        std::size_t length;
    };
    // Lengths are in bytes, and 0 means no break at the front. "\r\n" gives 1, covering the
    // carriage return alone. Cut-off sequences such as "\xe2\x80" give 0, as do near misses like
    // U+00A0 and U+202A.
    const std::vector<Case> cases{
        {"", 0},
        {"a\n", 0},
        {"\n", 1},
        {"\r\n", 1},
        {"\v", 1},
        {"\f", 1},
        {"\t", 0},
        {"\xc2\x85x", 2},
        {"\xc2", 0},
        {"\xc2\xa0", 0},
        {"\xe2\x80\xa8", 3},
        {"\xe2\x80\xa9", 3},
        {"\xe2\x80", 0},
        {"\xe2\x80\xaa", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(text::lineBreakLength(c.text), c.length);
    }
}

}  // namespace
}  // namespace kestrix
