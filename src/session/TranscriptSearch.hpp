#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UUID.hpp"

namespace kestrix {

// The hits of one query in the lines of a transcript. Only the lines that hold the query are kept, each with
// its text and the number of its hits; where a hit lies in its line is found again when asked for, so the
// search costs memory in proportion to the text it matched, not to the number of hits. The query is looked
// for case-insensitively (simple Unicode case folding; accents and widths stay significant), hits of one line
// in order and without overlap; locations and lengths count UTF-16 code units of the line's text.
class TranscriptSearch {
public:
    struct Hit {
        std::int64_t lineIndex = 0;
        std::int64_t location = 0;
        std::int64_t length = 0;
        friend bool operator==(const Hit&, const Hit&) = default;
    };

    struct MatchedLine {
        std::int64_t index = 0;     // the line's position in the searched list
        std::int64_t firstHit = 0;  // the position of its first hit among all hits
        std::int64_t hitCount = 0;
        std::string text;
    };

    // `query` is searched as given; it must not be empty.
    explicit TranscriptSearch(std::string query);

    const std::string& query() const { return query_; }
    // Searches one line, which comes after every line searched before.
    void searchLine(std::int64_t index, std::string_view text);
    // Forgets the hits of the lines from `index` on, to search them again.
    void forgetLinesFrom(std::int64_t index);
    // Forgets the first `count` lines and numbers the others from 0 again; returns the number of hits forgotten.
    std::int64_t dropFirstLines(std::int64_t count);

    std::int64_t count() const { return count_; }
    const std::vector<MatchedLine>& matchedLines() const { return lines_; }
    // The hit at `position` in transcript order.
    std::optional<Hit> hit(std::int64_t position) const;
    // The matched line of that index, or none.
    const MatchedLine* line(std::int64_t index) const;
    // The hits of a matched line, in order.
    std::vector<Hit> hitsOf(const MatchedLine& line) const;
    // An identifier of the hit at `position`, the same for as long as this search lasts.
    UUID hitID(std::int64_t position) const;

    // The line's text when it has at most 140 characters, else its first 140 followed by "…".
    static std::string excerptOf(const std::string& line);

private:
    // Calls found(location) for every hit in `text`; returns their number.
    template <typename Found>
    std::int64_t scan(std::string_view text, Found&& found) const;

    std::string query_;
    std::u16string folded_;
    bool asciiQuery_ = true;
    UUID base_ = UUID::random();
    std::vector<MatchedLine> lines_;
    std::int64_t count_ = 0;
};

}  // namespace kestrix
