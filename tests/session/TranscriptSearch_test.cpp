#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/TranscriptSearch.hpp"

namespace kestrix {
namespace {

using Hit = TranscriptSearch::Hit;

std::vector<Hit> allHits(const TranscriptSearch& search) {
    std::vector<Hit> hits;
    for (std::int64_t i = 0; i < search.count(); ++i) hits.push_back(*search.hit(i));
    return hits;
}

// Hits are found again from the matched lines alone: in order, without overlap, at UTF-16 offsets, in ASCII lines
// and in lines of other characters alike.
TEST(TranscriptSearch, HitsInTranscriptOrderAtTheirUTF16Places) {
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> lines;
        std::vector<Hit> hits;
    };
    const std::vector<Case> cases{
        {"case folds both ways", "ErR", {"Error: error", "none", "ERR"}, {{0, 0, 3}, {0, 7, 3}, {2, 0, 3}}},
        {"hits do not overlap", "aa", {"aaaaa", "a a"}, {{0, 0, 2}, {0, 2, 2}}},
        {"accents stay distinct", "err", {"\u00C9RR \u2014 err"}, {{0, 6, 3}}},
        {"after a character outside the BMP", "x", {"\U0001F600x\U0001F600X"}, {{0, 2, 1}, {0, 5, 1}}},
        {"a query beyond ASCII in an ASCII line", "\u00E9", {"ete", "\u00C9t\u00E9"}, {{1, 0, 1}, {1, 2, 1}}},
        // The Kelvin sign folds to k, which an ASCII line holds.
        {"a sign that folds to a letter", "\u212A", {"kilo", "OK"}, {{0, 0, 1}, {1, 1, 1}}},
        {"a query longer than the line", "long query", {"long"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriptSearch search(c.query);
        for (std::size_t i = 0; i < c.lines.size(); ++i) search.searchLine(static_cast<std::int64_t>(i), c.lines[i]);
        EXPECT_EQ(allHits(search), c.hits);
        EXPECT_FALSE(search.hit(search.count()));
        EXPECT_FALSE(search.hit(-1));
    }
}

// Only lines that hold the query are kept, each once however many hits it has; a hit's id stays while the search
// goes on and differs between searches.
TEST(TranscriptSearch, KeepsEachMatchedLineOnce) {
    TranscriptSearch search("0");
    const std::string zeros(100, '0');
    for (int i = 0; i < 50; ++i) search.searchLine(i, i % 5 == 0 ? zeros : "no match here");
    EXPECT_EQ(search.count(), 1000);
    ASSERT_EQ(search.matchedLines().size(), 10u);
    EXPECT_EQ(search.matchedLines()[3].index, 15);
    EXPECT_EQ(search.matchedLines()[3].firstHit, 300);
    EXPECT_EQ(search.hit(357), (Hit{15, 57, 1}));
    ASSERT_NE(search.line(15), nullptr);
    EXPECT_EQ(search.line(16), nullptr);
    const auto id = search.hitID(357);
    search.searchLine(50, zeros);
    EXPECT_EQ(search.hitID(357), id);
    EXPECT_NE(search.hitID(358), id);
    EXPECT_NE(TranscriptSearch("0").hitID(357), id);
}

// Rows scrolled off the top are forgotten and the others numbered from the new top; rows from a changed one on
// are forgotten to be searched again.
TEST(TranscriptSearch, ForgetsRowsAtEitherEnd) {
    TranscriptSearch search("ab");
    for (int i = 0; i < 6; ++i) search.searchLine(i, i % 2 == 0 ? "ab ab" : "x");
    ASSERT_EQ(search.count(), 6);
    EXPECT_EQ(search.dropFirstLines(3), 4);
    EXPECT_EQ(search.count(), 2);
    EXPECT_EQ(search.hit(0), (Hit{1, 0, 2}));
    EXPECT_EQ(search.hit(1), (Hit{1, 3, 2}));
    search.searchLine(3, "ab");
    search.forgetLinesFrom(2);
    EXPECT_EQ(search.count(), 2);
    EXPECT_EQ(search.line(3), nullptr);
    search.searchLine(2, "xab");
    EXPECT_EQ(search.hit(2), (Hit{2, 1, 2}));
    EXPECT_EQ(search.dropFirstLines(10), 3);
    EXPECT_EQ(search.count(), 0);
    EXPECT_TRUE(search.matchedLines().empty());
}

TEST(TranscriptSearch, ExcerptsCutAfter140Characters) {
    EXPECT_EQ(TranscriptSearch::excerptOf(std::string(140, 'x')), std::string(140, 'x'));
    EXPECT_EQ(TranscriptSearch::excerptOf(std::string(141, 'x')), std::string(140, 'x') + "\u2026");
    std::string wide;
    for (int i = 0; i < 141; ++i) wide += "\u00E9";
    std::string cut;
    for (int i = 0; i < 140; ++i) cut += "\u00E9";
    EXPECT_EQ(TranscriptSearch::excerptOf(wide), cut + "\u2026");
}

}  // namespace
}  // namespace kestrix
