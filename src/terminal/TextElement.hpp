#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UBreakIterator;
struct UText;

namespace kestrix {

// Text elements are extended grapheme clusters of UTF-8 text (CR LF is one element).

// Decodes one scalar at `position`; invalid or truncated sequences decode as U+FFFD of length 1.
char32_t decodeUTF8Scalar(std::string_view text, std::size_t position, std::size_t& length);

void appendUTF8(std::string& out, char32_t scalar);

// `text` without its trailing white space; none when nothing is left.
std::optional<std::string> trimmedTrailing(std::string text);

bool isWellFormedUTF8(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repairUTF8(std::string_view text);

// The first Unicode scalar of the text, none for an empty text.
std::optional<char32_t> firstUnicodeScalar(std::string_view text);

// Han, kana and precomposed Hangul syllables: two columns each, and never joined to a neighbour of the same
// kind.
inline bool isPlainIdeographic(char32_t c) {
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3041 && c <= 0x3096) ||
           (c >= 0x30A1 && c <= 0x30FA);
}

// Grid columns taken by one text element: 0, 1 or 2.
int terminalCellWidth(std::string_view textElement);
// The same for a text element made of the one scalar.
int scalarCellWidth(char32_t scalar);

// Walks UTF-8 text text element by text element; plain ASCII never touches the break iterator.
// Reusable: reset() installs a new text and keeps the break iterator.
class TextElementWalker {
public:
    TextElementWalker();
    explicit TextElementWalker(std::string_view text);
    ~TextElementWalker();
    // Copies share nothing: each opens its own break iterator when it needs one.
    TextElementWalker(const TextElementWalker& other) : text_(other.text_) {}
    TextElementWalker& operator=(const TextElementWalker& other);

    void reset(std::string_view text);
    std::string_view text() const { return text_; }

    // End of the text element that starts at `position` (a boundary); text().size() at the end.
    std::size_t next(std::size_t position);

private:
    std::size_t nextSlow(std::size_t position);

    std::string_view text_;
    UBreakIterator* iterator_ = nullptr;
    UText* utext_ = nullptr;
    bool iteratorHasText_ = false;
};

std::size_t countTextElements(std::string_view text);
// True when a text element surely ends between two adjacent scalars; false when it may go on.
bool graphemeBreakCertain(char32_t current, char32_t following);

// What a text element read so far says about the scalar after it (the extended grapheme cluster rules).
struct GraphemeState {
    std::int32_t last = 0;              // break class of the last scalar
    bool pictographic = false;          // ends in an extended pictographic and extenders
    bool pictographicJoiner = false;    // ... and a zero-width joiner
    std::uint32_t regionalIndicators = 0;  // trailing regional indicators
    bool afterVirama = false;
};
GraphemeState graphemeStart(char32_t scalar);
enum class GraphemeJoin { joins, breaks, unknown };
// Whether `next` continues the element; when it joins, the state then includes it. Unknown after a virama,
// where conjunct rules beyond these need the break iterator.
GraphemeJoin graphemeContinues(GraphemeState& state, char32_t next);
std::vector<std::string_view> splitTextElements(std::string_view text);

}  // namespace kestrix
