/*
 * Stores values in an InMemoryPreferencesStore and reads them back through the typed getters, both
 * when the stored type differs from the one asked for and when the key is absent.
 */
#include "platform/PreferencesStore.hpp"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(PreferencesStoreTest, TypedReadsConvertWhatWasStoredWithAnotherType) {
    struct Case {
        const char* name;
        PreferenceValue stored;
        std::int64_t integer;
        double number;
        bool boolean;
        std::optional<std::string> text;
    };
    // Fractions are cut toward zero (12.75 reads as 12) and 1e300 is clamped to the largest int64.
    // Text must be a number as a whole, apart from blanks around it: " 17 " gives 17, "12px" gives
    // 0. Words such as "YES" count for the boolean read alone, and lists and bytes convert to
    // nothing.
    const std::vector<Case> cases = {
        {"integer", std::int64_t{42}, 42, 42.0, true, "42"},
        {"zero", std::int64_t{0}, 0, 0.0, false, "0"},
        {"double", 12.75, 12, 12.75, true, "12.75"},
        {"boolean", true, 1, 1.0, true, "1"},
        {"numeric text", std::string(" 17 "), 17, 17.0, true, " 17 "},
        {"decimal text", std::string("2.5"), 2, 2.5, true, "2.5"},
        {"word true", std::string("true"), 0, 0.0, true, "true"},
        {"word yes", std::string("YES"), 0, 0.0, true, "YES"},
        {"other text", std::string("large"), 0, 0.0, false, "large"},
        {"number then text", std::string("12px"), 0, 0.0, false, "12px"},
        {"huge", 1e300, std::numeric_limits<std::int64_t>::max(), 1e300, true, "1e+300"},
        {"list", std::vector<std::string>{"a"}, 0, 0.0, false, std::nullopt},
        {"data", std::vector<std::uint8_t>{'7'}, 0, 0.0, false, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh store per row keeps one row's value from answering for the next.
        InMemoryPreferencesStore store;
        store.setValue("k", testCase.stored);
        EXPECT_EQ(store.integer("k"), testCase.integer);
        EXPECT_DOUBLE_EQ(store.number("k"), testCase.number);
        EXPECT_EQ(store.boolean("k"), testCase.boolean);
        EXPECT_EQ(store.string("k"), testCase.text);
    }
}

// An absent key reads as 0, false or nullopt, so contains() is what tells it from a stored zero.
// The second remove must do nothing.
TEST(PreferencesStoreTest, AbsentKeysAndRemoval) {
    InMemoryPreferencesStore store;
    EXPECT_FALSE(store.contains("app.preferences.x"));
    EXPECT_EQ(store.integer("app.preferences.x"), 0);
    EXPECT_FALSE(store.boolean("app.preferences.x"));
    EXPECT_EQ(store.string("app.preferences.x"), std::nullopt);
    store.setValue("app.preferences.x", std::vector<std::string>{"a", "b"});
    EXPECT_TRUE(store.contains("app.preferences.x"));
    EXPECT_EQ(store.strings("app.preferences.x"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store.data("app.preferences.x"), std::nullopt);
    store.remove("app.preferences.x");
    store.remove("app.preferences.x");
    EXPECT_FALSE(store.contains("app.preferences.x"));
}

}  // namespace
}  // namespace kestrix
