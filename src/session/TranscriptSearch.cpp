/*
 * Finds a query in lines without regard to case and numbers the hits across all of them. Only
 * lines with hits are stored, each with its text, its hit count and the number of its first hit;
 * the locations are found again by a second scan when a hit is asked for. Lines must be searched
 * in rising order of index, since the lookups are binary searches over the stored lines.
 */
#include "session/TranscriptSearch.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

// Simple case folding code point by code point, so UTF-16 offsets of the folded text are those of the original.
icu::UnicodeString foldedForSearch(const icu::UnicodeString& text) {
    icu::UnicodeString folded;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 scalar = text.char32At(i);
        const UChar32 fold = u_foldCase(scalar, U_FOLD_CASE_DEFAULT);
        // A fold that would take a different number of UTF-16 units is not used, which is what
        // keeps the offsets equal.
        folded.append(U16_LENGTH(fold) == U16_LENGTH(scalar) ? fold : scalar);
        i += U16_LENGTH(scalar);
    }
    return folded;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char foldedASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

TranscriptSearch::TranscriptSearch(std::string query) : query_(std::move(query)) {
    const auto folded = foldedForSearch(icu::UnicodeString::fromUTF8(query_));
    folded_.assign(folded.getBuffer(), static_cast<std::size_t>(folded.length()));
    // Judged after folding: the Kelvin sign folds to a plain k, so a query of it still finds ASCII
    // text.
    asciiQuery_ = std::all_of(folded_.begin(), folded_.end(), [](char16_t c) { return c < 0x80; });
}

// Calls found with the UTF-16 offset of each hit and returns their number. Hits do not overlap:
// "aa" in "aaaa" is found at 0 and 2.
template <typename Found>
std::int64_t TranscriptSearch::scan(std::string_view text, Found&& found) const {
    if (folded_.empty()) return 0;
    const auto length = folded_.size();
    std::int64_t hits = 0;
    if (isASCII(text)) {
        // One byte is one UTF-16 unit; a query that folds to other characters cannot be in the line.
        if (!asciiQuery_ || text.size() < length) return 0;
        std::string query(length, '\0');
        std::transform(folded_.begin(), folded_.end(), query.begin(), [](char16_t c) { return static_cast<char>(c); });
        // Only the character of the line is folded; the query was folded in the constructor.
        const auto same = [](char a, char b) { return foldedASCII(a) == b; };
        auto from = text.begin();
        while (true) {
            const auto at = std::search(from, text.end(), query.begin(), query.end(), same);
            if (at == text.end()) break;
            found(static_cast<std::int64_t>(at - text.begin()));
            ++hits;
            from = at + static_cast<std::ptrdiff_t>(length);
        }
        return hits;
    }
    const auto folded = foldedForSearch(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
    const auto step = static_cast<int32_t>(length);
    int32_t start = 0;
    while (start < folded.length()) {
        const auto at = folded.indexOf(reinterpret_cast<const UChar*>(folded_.data()), step, start);
        if (at < 0) break;
        found(static_cast<std::int64_t>(at));
        ++hits;
        start = at + step;
    }
    return hits;
}

void TranscriptSearch::searchLine(std::int64_t index, std::string_view text) {
    const auto hits = scan(text, [](std::int64_t) {});
    if (hits == 0) return;
    lines_.push_back(MatchedLine{index, count_, hits, std::string(text)});
    count_ += hits;
}

// Lines are in order, so those to forget are at the back, and the last one left gives the new
// count.
void TranscriptSearch::forgetLinesFrom(std::int64_t index) {
    while (!lines_.empty() && lines_.back().index >= index) lines_.pop_back();
    count_ = lines_.empty() ? 0 : lines_.back().firstHit + lines_.back().hitCount;
}

std::int64_t TranscriptSearch::dropFirstLines(std::int64_t count) {
    if (count <= 0) return 0;
    const auto kept = std::lower_bound(lines_.begin(), lines_.end(), count,
                                       [](const MatchedLine& line, std::int64_t wanted) { return line.index < wanted; });
    const auto dropped = kept == lines_.end() ? count_ : kept->firstHit;
    lines_.erase(lines_.begin(), kept);
    for (auto& line : lines_) {
        line.index -= count;
        line.firstHit -= dropped;
    }
    count_ -= dropped;
    return dropped;
}

std::vector<TranscriptSearch::Hit> TranscriptSearch::hitsOf(const MatchedLine& line) const {
    std::vector<Hit> hits;
    hits.reserve(static_cast<std::size_t>(line.hitCount));
    const auto length = static_cast<std::int64_t>(folded_.size());
    scan(line.text, [&](std::int64_t location) { hits.push_back(Hit{line.index, location, length}); });
    return hits;
}

std::optional<TranscriptSearch::Hit> TranscriptSearch::hit(std::int64_t position) const {
    if (position < 0 || position >= count_) return std::nullopt;
    // Finds the first line that starts after the position; the one before it holds the hit. With
    // firstHit 0 and 3, position 2 lies in the first line at offset 2. There is such a line
    // because the first stored one starts at 0.
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), position,
                                        [](std::int64_t wanted, const MatchedLine& line) { return wanted < line.firstHit; });
    const auto& line = *std::prev(after);
    const auto hits = hitsOf(line);
    const auto offset = static_cast<std::size_t>(position - line.firstHit);
    if (offset >= hits.size()) return std::nullopt;
    return hits[offset];
}

// The pointer leads into lines_, so it must not be kept once lines are added or removed.
const TranscriptSearch::MatchedLine* TranscriptSearch::line(std::int64_t index) const {
    const auto found = std::lower_bound(lines_.begin(), lines_.end(), index,
                                        [](const MatchedLine& line, std::int64_t wanted) { return line.index < wanted; });
    return found != lines_.end() && found->index == index ? &*found : nullptr;
}

UUID TranscriptSearch::hitID(std::int64_t position) const {
    auto bytes = base_.bytes();
    // Mixes the position into the last eight bytes, lowest byte first, so different positions get
    // different IDs. Position 258 changes byte 8 by 2 and byte 9 by 1.
    for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] ^= static_cast<std::uint8_t>(static_cast<std::uint64_t>(position) >> (8 * i));
    return UUID(bytes);
}

std::string TranscriptSearch::excerptOf(const std::string& line) {
    // A text element takes at least one byte, so 140 bytes cannot hold more than 140 elements and
    // need no splitting.
    if (line.size() <= 140) return line;
    const auto elements = splitTextElements(line);
    if (elements.size() <= 140) return line;
    const auto end = static_cast<std::size_t>(elements[140].data() - line.data());
    return line.substr(0, end) + "\u2026";
}

}  // namespace kestrix
