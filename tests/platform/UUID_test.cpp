/*
 * Draws 200 random identifiers and checks each one's text: 36 characters, the version digit at
 * index 14, the variant digit at index 19, and a parse that returns an equal value. The set then
 * shows that no two texts matched.
 */
#include <set>

#include <gtest/gtest.h>

#include "platform/UUID.hpp"

namespace kestrix {
namespace {

// Random identifiers are version 4, RFC 4122 variant, and read back as themselves.
TEST(UUIDTest, RandomIdentifiersAreVersionFourAndRoundTripThroughTheirText) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = UUID::random();
        const auto text = id.uuidString();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89abAB").find(text[19]), std::string::npos) << text;
        const auto parsed = UUID::parse(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, id);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace kestrix
