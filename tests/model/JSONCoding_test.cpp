/*
 * Fixes the forms in which identifiers, dates and numbers appear in stored JSON, and how much of a
 * damaged array can still be read. The first half goes through single values: each table pairs an
 * input with the expected result or with a refusal. The second half covers recovery, where
 * readableArrayElements returns the raw elements that still parse and readableRecords also decodes
 * them into a type. A small record type with its own fromJSON specialisation serves that last
 * step.
 */
#include "model/JSONCoding.hpp"
#include "model/LogRow.hpp"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

// Only the hyphenated form with groups of 8, 4, 4, 4 and 12 hex digits is accepted. Braces, a
// trailing blank, missing hyphens, a short last group or a stray character are refused; nothing is
// trimmed or repaired.
TEST(UUIDText, ParsesEitherCaseAndWritesUpperCase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
        {"6Ba7B810-9dAd-11d1-80B4-00c04fD430c8", true},
        {"6ba7b8109dad11d180b400c04fd430c8", false},
        {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8 ", false},
        {"6ba7b810-9dad-11d1-80b4_00c04fd430c8", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        const auto uuid = UUID::parse(text);
        EXPECT_EQ(uuid.has_value(), valid) << text;
        if (uuid) {
            // The three valid rows spell one identifier in different cases, so a single expected
            // text serves them.
            EXPECT_EQ(uuid->uuidString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
        }
    }
}

TEST(UUIDText, RandomIdentifiersAreVersion4AndDistinct) {
    const auto a = UUID::random();
    const auto b = UUID::random();
    EXPECT_NE(a, b);
    // Index 14 is the first digit of the third group (8 digits, a hyphen, 4 digits, a hyphen),
    // which is where a UUID carries its version.
    EXPECT_EQ(a.uuidString()[14], '4');
    EXPECT_EQ(UUID::parse(a.uuidString()), a);
}

// Seconds count from 2001-01-01 UTC and are rounded down, not to the nearest: .999 stays in second
// 09. Before the reference date this still means earlier, so -0.5 gives 23:59:59 of the previous
// day, where cutting towards zero would give midnight. The last row spans 36 years with nine leap
// days, so 36 times 365 days ends nine days before 2037.
TEST(DateText, ISO8601WritesWholeSecondsInUTC) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "2001-01-01T00:00:00Z"},
        {762520509.999, "2025-03-01T11:15:09Z"},
        {-0.5, "2000-12-31T23:59:59Z"},
        {-978307200, "1970-01-01T00:00:00Z"},
        {36.0 * 365 * 86400, "2036-12-23T00:00:00Z"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Date{seconds}.iso8601String(), text) << seconds;
}

// A zone is required, either Z or an offset with a colon, and it is taken off to reach UTC:
// 13:15:09+02:00 and 06:00:09-05:15 are both 11:15:09Z. Fractions, a blank in place of T, hour 24
// and days that don't exist, such as 29 February 2023, are refused.
TEST(DateText, ISO8601Reading) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"2001-01-01T00:00:00Z", 0.0},
        {"2025-03-01T11:15:09Z", 762520509.0},
        {"2025-03-01T13:15:09+02:00", 762520509.0},
        {"2025-03-01T06:00:09-05:15", 762520509.0},
        {"2024-02-29T00:00:00Z", 730857600.0},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2025-03-01T11:15:09", std::nullopt},
        {"2025-03-01 11:15:09Z", std::nullopt},
        {"2025-03-01T11:15:09.500Z", std::nullopt},
        {"2025-13-01T11:15:09Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T11:15:09+0200", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        const auto date = Date::fromISO8601(text);
        // This has to stop the test on a mismatch, because the next check dereferences seconds
        // whenever a date was read.
        ASSERT_EQ(date.has_value(), seconds.has_value()) << text;
        if (date) {
            EXPECT_EQ(date->secondsSinceReferenceDate, *seconds) << text;
        }
    }
}

// Each form refuses the other's values, so a document read with the wrong coding fails loudly and
// doesn't yield a wrong date. The ISO form loses the quarter second; the numeric form keeps it and
// also reads plain integers.
TEST(DateCodingForms, EachDocumentReadsItsOwnForm) {
    const Date date{762520509.25};
    EXPECT_EQ(encodeDate(date, DateCoding::secondsSinceReferenceDate), nlohmann::json(762520509.25));
    EXPECT_EQ(encodeDate(date, DateCoding::iso8601), nlohmann::json("2025-03-01T11:15:09Z"));
    EXPECT_EQ(decodeDate(nlohmann::json(762520509.25), DateCoding::secondsSinceReferenceDate), date);
    EXPECT_EQ(decodeDate(nlohmann::json(10), DateCoding::secondsSinceReferenceDate), Date{10});
    EXPECT_THROW(decodeDate(nlohmann::json("2025-03-01T11:15:09Z"), DateCoding::secondsSinceReferenceDate), JSONDecodingError);
    EXPECT_THROW(decodeDate(nlohmann::json(762520509.25), DateCoding::iso8601), JSONDecodingError);
}

// A float is accepted if it is whole, so 30.0 reads as 30, while text and booleans are never
// converted. Values outside the signed 64-bit range throw and don't wrap. The largest such value
// must come back exactly, which rules out a detour through double, where it would round up to one
// too many.
TEST(JSONReading, IntegersMustBeWhole) {
    const std::vector<std::pair<nlohmann::json, std::optional<std::int64_t>>> cases = {
        {30, 30},
        {-30, -30},
        {30.0, 30},
        {30.5, std::nullopt},
        {"30", std::nullopt},
        {true, std::nullopt},
        {nlohmann::json(18446744073709551615ULL), std::nullopt},
        {nlohmann::json(9223372036854775807LL), 9223372036854775807LL},
        {1e300, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        const nlohmann::json object = {{"n", value}};
        const JSONObjectReader reader(object, DateCoding::secondsSinceReferenceDate, "Test");
        if (expected) {
            EXPECT_EQ(reader.integer("n"), *expected) << value.dump();
        } else {
            EXPECT_THROW(reader.integer("n"), JSONDecodingError) << value.dump();
        }
    }
}

// The message must contain the key in quotes, so that a user can find the faulty entry in a
// document.
TEST(JSONReading, ErrorsNameTheKey) {
    const nlohmann::json object = {{"kind", 3}};
    const JSONObjectReader reader(object, DateCoding::secondsSinceReferenceDate, "Host");
    try {
        reader.string("kind");
        FAIL() << "no error";
    } catch (const JSONDecodingError& error) {
        EXPECT_NE(std::string(error.what()).find("\"kind\""), std::string::npos) << error.what();
    }
    // A container of the wrong type is refused at once: an object reader given an array, and an
    // array reader given an object.
    EXPECT_THROW(JSONObjectReader(nlohmann::json::array(), DateCoding::iso8601, "Host"), JSONDecodingError);
    EXPECT_THROW(arrayFromJSON<LogRow>(nlohmann::json::object(), DateCoding::iso8601), JSONDecodingError);
}

// Both limits belong to the range. The rows above it include fractional and float values, so the
// check can't be passed by cutting 70000.9 to an integer that happens to fit.
TEST(JSONReading, IntegersWithinARange) {
    const std::vector<std::pair<nlohmann::json, bool>> cases = {
        {1, true}, {65535, true}, {65535.0, true}, {0, false}, {-5, false}, {70000, false}, {70000.9, false}, {1e10, false},
    };
    for (const auto& [value, readable] : cases) {
        const nlohmann::json object = {{"port", value}};
        const JSONObjectReader reader(object, DateCoding::secondsSinceReferenceDate, "Test");
        if (readable) {
            // Comparing as double lets the integer rows and 65535.0 share one check; these values
            // are exact in a double.
            EXPECT_EQ(reader.integer("port", 1, 65535), value.get<double>()) << value.dump();
        } else {
            EXPECT_THROW(reader.integer("port", 1, 65535), JSONDecodingError) << value.dump();
        }
    }
}

TEST(JSONText, MalformedTextAndInvalidUTF8) {
    EXPECT_THROW(parseJSONText("{\"a\": "), JSONDecodingError);
    // The parser alone would stop at the NUL and drop the rest.
    EXPECT_THROW(parseJSONText(std::string("{\"a\":1}\0{\"b\":2}", 15)), JSONDecodingError);
    // The explicit lengths here and above keep the NUL in the string, as a plain literal would end
    // at it. Even a NUL with nothing after it is an error.
    EXPECT_THROW(parseJSONText(std::string("[1]\0", 4)), JSONDecodingError);
    // The byte 0xFF can't occur in UTF-8. Writing replaces it with U+FFFD, the three bytes EF BF
    // BD, and doesn't throw. Keys come out sorted, which is why "a" precedes "b".
    EXPECT_EQ(dumpJSONText(nlohmann::json{{"b", 1}, {"a", "x\xff"}}), "{\"a\":\"x\xEF\xBF\xBD\",\"b\":1}");
}

// After a damaged element, reading resumes at the next whole element of the outer array. Steps
// inside a damaged record must not surface as elements of their own: the record "b" holding s1 and
// s2 counts as one loss, and they are not returned. A number at the cut, as in "[1, 23", is
// dropped too, since more digits may have followed.
TEST(ReadableArrayElements, SkipsEachDamagedElementAndReadsOnKeepingTheWholeOnesBeforeACut) {
    const struct {
        const char* name;
        std::string text;
        std::vector<nlohmann::json> elements;
        // False if the text doesn't begin as an array; no elements are returned then.
        bool array;
        // Also true when no element was lost, as with text after the closing bracket or a comma
        // before it.
        bool problem;
        // Counts lost elements, including one that the end of the text cuts through.
        std::size_t damaged;
        std::vector<std::string> damagedNames;
        // True only if the text ends before the array is closed. A cut right after a comma sets it
        // with no element damaged.
        bool cutShort;
    } cases[] = {
        {"whole", R"([{"a":1}, "x", 2])", {{{"a", 1}}, "x", 2}, true, false, 0, {}, false},
        {"empty", " [ ] ", {}, true, false, 0, {}, false},
        {"cut inside an element", R"([{"a":"]},{"}, {"a":[1,2]}, {"name":"cut)", {{{"a", "]},{"}}, {{"a", {1, 2}}}}, true, true, 1, {}, true},
        {"cut after a comma", R"([{"a":"\"q\""},)", {{{"a", "\"q\""}}}, true, true, 0, {}, true},
        {"cut inside a number", "[1, 23", {1}, true, true, 1, {}, true},
        {"a damaged element", R"([1, {"a" 2}, 3])", {1, 3}, true, true, 1, {}, false},
        {"a bare word in the second of four", R"([{"name":"a"},{"name":"b","user":u4b},{"name":"c"},{"name":"d"}])",
         {{{"name", "a"}}, {{"name", "c"}}, {{"name", "d"}}}, true, true, 1, {"b"}, false},
        {"the last one damaged", R"([{"title":"a"},{"title":"b\u00e9" "x"}])", {{{"title", "a"}}}, true, true, 1, {"bé"}, false},
        {"a stray quote: read on at the next whole element", R"([{"name":"a"},{"name":"b,"port":1},{"name":"c"}])",
         {{{"name", "a"}}, {{"name", "c"}}}, true, true, 1, {"b,"}, false},
        {"cut inside a record holding records", R"([{"name":"a","steps":[]},{"name":"b","steps":[{"title":"s1"},{"title":"s2"},{"title":"s)",
         {{{"name", "a"}, {"steps", nlohmann::json::array()}}}, true, true, 1, {"b"}, true},
        {"a NUL inside the first", std::string("[{\"name\":\"a\0\"},{\"name\":\"b\"}]", 28), {{{"name", "b"}}}, true, true, 1, {}, false},
        {"two damaged apart", R"([{"name":"a",},{"name":"b"},{"name":"c" 1},{"name":"d"}])", {{{"name", "b"}}, {{"name", "d"}}}, true, true, 2,
         {"a", "c"}, false},
        {"damage after the end", "[1, 2] trailing", {1, 2}, true, true, 0, {}, false},
        {"a comma before the end", "[1, 2,]", {1, 2}, true, true, 0, {}, false},
        {"an object", R"({"a":1})", {}, false, true, 0, {}, false},
        {"no JSON", "\x01\x02garbage", {}, false, true, 0, {}, false},
        {"nothing", "", {}, false, true, 0, {}, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto found = readableArrayElements(testCase.text);
        EXPECT_EQ(found.elements, testCase.elements);
        EXPECT_EQ(found.array, testCase.array);
        EXPECT_EQ(found.problem.has_value(), testCase.problem);
        EXPECT_EQ(found.damaged, testCase.damaged);
        EXPECT_EQ(found.damagedNames, testCase.damagedNames);
        EXPECT_EQ(found.cutShort, testCase.cutShort);
    }
}

// A record of one text member, enough to tell records that decode from those that do not.
struct Named {
    std::string name;
};

}  // namespace

// A specialisation must be declared in a namespace that encloses the template, so the unnamed
// namespace is closed around it. It also has to come before the test below, whose call to
// readableRecords would otherwise instantiate the general template first.
template <>
Named fromJSON<Named>(const nlohmann::json& json, DateCoding dates) {
    return Named{JSONObjectReader(json, dates, "Named").string("name")};
}

namespace {

TEST(ReadableRecords, CountsAndNamesTheRecordsThatDoNotParseOrDoNotDecode) {
    // The second does not parse, the fourth parses but does not decode, the sixth is cut.
    const std::string text = R"([{"name":"a"},{"name":"b","user":u4b},{"name":"c"},{"name":7,"title":"d"},{"name":"e"},{"name":"f)";
    const auto read = readableRecords<Named>(text, DateCoding::secondsSinceReferenceDate);
    std::vector<std::string> names;
    for (const auto& record : read.records) names.push_back(record.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "e"}));
    // The losses are b, d and the cut record, hence three lost but only two names.
    EXPECT_EQ(read.lost, 3u);
    EXPECT_EQ(read.lostNames, (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(read.cutShort);
    EXPECT_TRUE(read.array);
    ASSERT_TRUE(read.problem.has_value());
}

}  // namespace
}  // namespace kestrix
