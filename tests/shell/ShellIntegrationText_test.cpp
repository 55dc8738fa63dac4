#include "shell/ShellIntegrationText.hpp"

#include <gtest/gtest.h>

#include <string>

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

    // A long text of multi-byte characters: the suffix is counted in characters, not bytes.
    std::string accents;
    for (int i = 0; i < 10'000; ++i) accents += "ă";
    EXPECT_EQ(countTextElements(std::string_view(accents).substr(characterSuffixStart(accents, 4'000))), 4'000u);

    std::string text = "0123456789";
    EXPECT_EQ(takeCharacterPrefix(text, 4), "0123");
    EXPECT_EQ(text, "456789");
    EXPECT_EQ(singleLineText("  a\r\nb\n "), "a  b");
}

}  // namespace
}  // namespace kestrix
