/*
 * Splits UTF-8 text into grapheme clusters and measures them in terminal cells, with ICU supplying
 * the character properties and the full segmentation. decodeUTF8Scalar is the base of the
 * byte-level functions: it turns malformed bytes into U+FFFD one at a time, so the loops over it
 * keep moving. TextElementWalker settles a boundary from two neighbouring scalars where it can and
 * runs an ICU break iterator only for the rest. graphemeStart and graphemeContinues decide the
 * same question incrementally, for scalars that arrive one by one, with their memory in a
 * GraphemeState. Both ways read break classes through one small per-thread property cache.
 */
#include "terminal/TextElement.hpp"

#include <array>
#include <cstring>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace kestrix {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool isZeroWidthScalar(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// These ranges give two cells whatever the emoji property says: U+1F5A5 has no default emoji
// presentation, yet it is wide because it lies in 0x1F000 to 0x1FAFF.
bool isWideRangeScalar(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2329 && c <= 0x232A) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19) ||
           (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
           (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The properties of a scalar that width and grapheme decisions read, remembered per thread for the scalars seen
// last: text repeats its characters, and each property lookup is a call into the library.
struct ScalarProperties {
    char32_t scalar = 0xFFFFFFFF;  // none
    std::int32_t breakClass = 0;
    bool pictographic = false;
    bool emojiPresentation = false;
    bool virama = false;
};

// The reference points into the cache, so a later lookup on the same thread can overwrite it. Copy
// the fields needed before asking for a second scalar, as boundaryBetween does.
const ScalarProperties& scalarProperties(char32_t c) {
    thread_local std::array<ScalarProperties, 512> cache{};
    // One slot per hash and no probing: a colliding scalar simply replaces the entry. U+0041 gives
    // slot 65, and so does U+0240, since 0x240 ^ 1 is 0x241 and its low nine bits are 0x41.
    auto& entry = cache[(c ^ (c >> 9)) & 511];
    if (entry.scalar != c) {
        const auto u = static_cast<UChar32>(c);
        entry.scalar = c;
        entry.breakClass = u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK);
        entry.pictographic = u_hasBinaryProperty(u, UCHAR_EXTENDED_PICTOGRAPHIC);
        entry.emojiPresentation = u_hasBinaryProperty(u, UCHAR_EMOJI_PRESENTATION);
        entry.virama = u_getCombiningClass(u) == 9;
    }
    return entry;
}

bool isEmojiPresentationScalar(char32_t c) {
    // Nothing below U+231A has the property, nor do the CJK and Hangul blocks; skip the lookup there.
    if (c < 0x231A || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)) return false;
    return scalarProperties(c).emojiPresentation;
}

// `unknown` does not mean that the scalars join, only that this pair alone does not settle it.
enum class Boundary { yes, unknown };

// Whether a grapheme boundary surely lies between two scalars, judged from their break classes alone.
Boundary boundaryBetween(char32_t current, char32_t following) {
    if (isPlainIdeographic(current) && (following < 0x80 || isPlainIdeographic(following))) return Boundary::yes;
    const auto gc = scalarProperties(current).breakClass;
    const auto gn = scalarProperties(following).breakClass;
    // CR has to be judged before the general control rules below, which would report a boundary
    // inside CR LF.
    if (gc == U_GCB_CR) return gn == U_GCB_LF ? Boundary::unknown : Boundary::yes;
    if (gc == U_GCB_CONTROL || gc == U_GCB_LF) return Boundary::yes;
    if (gn == U_GCB_CONTROL || gn == U_GCB_CR || gn == U_GCB_LF) return Boundary::yes;
    // After these classes the answer can depend on the following class or on earlier scalars. Two
    // regional indicators, for example, join or break according to how many came before them.
    switch (gc) {
    case U_GCB_PREPEND:
    case U_GCB_REGIONAL_INDICATOR:
    case U_GCB_L:
    case U_GCB_V:
    case U_GCB_T:
    case U_GCB_LV:
    case U_GCB_LVT:
    case U_GCB_ZWJ:
        return Boundary::unknown;
    default:
        break;
    }
    // A following class other than OTHER, such as the EXTEND of U+0301 after 'e', is left
    // undecided.
    return gn == U_GCB_OTHER ? Boundary::yes : Boundary::unknown;
}

}  // namespace

// Scans forward and keeps `end` just past the last scalar that is not white space, then cuts once:
// "a b" with two trailing spaces ends with `end` at 3. Text that is empty or all white space gives
// nullopt. A malformed byte decodes to U+FFFD, which is not white space, so it is kept.
std::optional<std::string> trimmedTrailing(std::string text) {
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII white space is tab to carriage return and the space; no ICU call for it.
        if (const auto b = static_cast<unsigned char>(text[i]); b < 0x80) {
            ++i;
            if (b != ' ' && (b < '\t' || b > '\r')) end = i;
            continue;
        }
        std::size_t length = 0;
        const auto c = decodeUTF8Scalar(text, i, length);
        i += length;
        if (!u_isUWhiteSpace(static_cast<UChar32>(c))) end = i;
    }
    text.resize(end);
    if (text.empty()) return std::nullopt;
    return text;
}

// `position` must lie inside the text. Malformed input returns U+FFFD with `length` 1, while a
// U+FFFD really present in the text has `length` 3; callers rely on that difference. E2 82 AC goes
// 0x2, 0x82, 0x20AC and has length 3.
char32_t decodeUTF8Scalar(std::string_view text, std::size_t position, std::size_t& length) {
    const auto size = text.size();
    const auto b0 = static_cast<unsigned char>(text[position]);
    length = 1;
    if (b0 < 0x80) return b0;
    std::size_t need = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    // The last byte needed is at position + need, so a character cut off by the end of the text is
    // refused before any read past it.
    if (position + need >= size) return kReplacement;
    for (std::size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<unsigned char>(text[position + k]);
        if (!isContinuation(b)) return kReplacement;
        value = (value << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates (ED A0 80 gives 0xD800)
    // and values past Unicode (F4 90 80 80 gives 0x110000). `length` is still 1 here, so the
    // caller resumes at the very next byte.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
    length = need + 1;
    return value;
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isWellFormedUTF8(std::string_view text) {
    std::size_t i = 0;
    const auto size = text.size();
    while (i < size) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= size) {
            // Copied rather than read through a cast pointer, as the text may have any alignment.
            // The mask is the same for each byte, so byte order does not matter.
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Both tests are needed: an encoded U+FFFD is well formed and has length 3.
        if (decodeUTF8Scalar(text, i, length) == kReplacement && length == 1) return false;
        i += length;
    }
    return true;
}

// Valid characters are copied byte for byte and each malformed byte becomes its own U+FFFD, so 'a'
// FF 'b' grows from three bytes to five.
std::string repairUTF8(std::string_view text) {
    std::string out;
    // Each replacement adds two bytes, so the spare eight cover four of them before the string
    // must grow.
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        const auto c = decodeUTF8Scalar(text, i, length);
        if (c == kReplacement && length == 1) {
            appendUTF8(out, kReplacement);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::optional<char32_t> firstUnicodeScalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t length = 0;
    return decodeUTF8Scalar(text, 0, length);
}

// Judges a scalar on its own: U+0301 gives 0, U+4E00 gives 2. Everything below U+0300 counts as 1,
// controls included.
int scalarCellWidth(char32_t c) {
    if (c < 0x300) return 1;
    if (isZeroWidthScalar(c)) return 0;
    return (isEmojiPresentationScalar(c) || isWideRangeScalar(c)) ? 2 : 1;
}

// Width of one whole element, not a sum over its scalars: the result never exceeds 2, however many
// emoji a joined sequence holds.
int terminalCellWidth(std::string_view element) {
    if (element.empty()) return 0;
    if (element.size() == 1) return 1;
    bool allZero = true;
    bool emoji = false;
    bool wide = false;
    std::size_t i = 0;
    while (i < element.size()) {
        std::size_t length = 0;
        const auto c = decodeUTF8Scalar(element, i, length);
        i += length;
        // A variation selector U+FE0F or a joiner makes the element wide even if its base is
        // narrow: U+2764 alone is 1 cell, U+2764 U+FE0F is 2.
        if (!emoji && (c == 0xFE0F || c == 0x200D || isEmojiPresentationScalar(c))) emoji = true;
        if (!isZeroWidthScalar(c)) allZero = false;
        if (!wide && isWideRangeScalar(c)) wide = true;
    }
    // Must come before the emoji test, because a lone U+FE0F or U+200D sets `emoji` too and yet
    // takes no cell.
    if (allZero) return 0;
    if (emoji || wide) return 2;
    return 1;
}

TextElementWalker::TextElementWalker() = default;

TextElementWalker::TextElementWalker(std::string_view text) : text_(text) {}

TextElementWalker::~TextElementWalker() {
    if (iterator_ != nullptr) ubrk_close(iterator_);
    if (utext_ != nullptr) utext_close(utext_);
}

// Only the text is taken over. Each walker closes its own ICU handles, so copying them would close
// them twice.
TextElementWalker& TextElementWalker::operator=(const TextElementWalker& other) {
    if (this != &other) reset(other.text_);
    return *this;
}

void TextElementWalker::reset(std::string_view text) {
    text_ = text;
    // The ICU handles stay open for reuse; clearing this flag makes nextSlow attach them to the
    // new text.
    iteratorHasText_ = false;
}

// Returns the byte offset where the element starting at `position` ends. `position` should be the
// start of an element, since nothing before it is examined here. The result is greater than any
// `position` inside the text, which is what ends the callers' loops.
std::size_t TextElementWalker::next(std::size_t position) {
    const auto size = text_.size();
    if (position >= size) return size;
    const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
    const unsigned char b0 = data[position];
    if (b0 < 0x80) {
        if (position + 1 >= size) return size;
        const unsigned char b1 = data[position + 1];
        if (b1 < 0x80) return (b0 == '\r' && b1 == '\n') ? position + 2 : position + 1;
        if (b0 < 0x20 || b0 == 0x7F) return position + 1;  // controls never join what follows
        std::size_t l1 = 0;
        const auto c1 = decodeUTF8Scalar(text_, position + 1, l1);
        // 'e' before U+00E9 ends here, while 'e' before U+0301 goes on to the break iterator.
        if (boundaryBetween(b0, c1) == Boundary::yes) return position + 1;
        return nextSlow(position);
    }
    std::size_t l0 = 0;
    const auto c0 = decodeUTF8Scalar(text_, position, l0);
    const auto after = position + l0;
    if (after >= size) return size;
    std::size_t l1 = 0;
    const auto c1 = decodeUTF8Scalar(text_, after, l1);
    if (boundaryBetween(c0, c1) == Boundary::yes) return after;
    return nextSlow(position);
}

std::size_t TextElementWalker::nextSlow(std::size_t position) {
    UErrorCode status = U_ZERO_ERROR;
    if (!iteratorHasText_) {
        utext_ = utext_openUTF8(utext_, text_.data(), static_cast<int64_t>(text_.size()), &status);
        // On an ICU failure the walk still advances, by one byte. The flag stays false, so the
        // next call tries the setup again.
        if (U_FAILURE(status)) return position + 1;
        if (iterator_ == nullptr) {
            iterator_ = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
            if (U_FAILURE(status)) {
                iterator_ = nullptr;
                return position + 1;
            }
        }
        ubrk_setUText(iterator_, utext_, &status);
        if (U_FAILURE(status)) return position + 1;
        iteratorHasText_ = true;
    }
    // Over a UTF-8 UText the iterator counts in bytes, so offsets pass both ways without
    // conversion.
    const auto end = ubrk_following(iterator_, static_cast<int32_t>(position));
    // UBRK_DONE is negative and has to be caught before the cast would turn it into a huge offset.
    if (end == UBRK_DONE || static_cast<std::size_t>(end) <= position) return text_.size();
    return static_cast<std::size_t>(end);
}

std::size_t countTextElements(std::string_view text) {
    // ASCII alone is a character a byte, CR LF once.
    std::size_t pairs = 0;
    bool ascii = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            ascii = false;
            break;
        }
        if (byte == '\n' && i > 0 && text[i - 1] == '\r') ++pairs;
    }
    // CR LF 'a' 'b' is four bytes with one pair, so three elements.
    if (ascii) return text.size() - pairs;
    TextElementWalker walker(text);
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i = walker.next(i)) ++count;
    return count;
}

// The views point into the caller's text, which must outlive them. Together they cover it without
// gaps.
std::vector<std::string_view> splitTextElements(std::string_view text) {
    TextElementWalker walker(text);
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto end = walker.next(i);
        out.push_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// Begins a new element; call it again with the breaking scalar after graphemeContinues reports a
// break.
GraphemeState graphemeStart(char32_t scalar) {
    GraphemeState state;
    const auto& properties = scalarProperties(scalar);
    state.last = properties.breakClass;
    state.pictographic = properties.pictographic;
    state.regionalIndicators = state.last == U_GCB_REGIONAL_INDICATOR ? 1 : 0;
    state.afterVirama = properties.virama;
    return state;
}

// Tests the rules in order, the first match deciding, and updates `state` only when `next` joins.
// On any other answer the state still describes the element before `next`.
GraphemeJoin graphemeContinues(GraphemeState& state, char32_t next) {
    const auto p = state.last;
    const auto& properties = scalarProperties(next);
    const auto g = properties.breakClass;
    const bool pictographic = properties.pictographic;
    bool join = false;
    if (p == U_GCB_CR) {
        join = g == U_GCB_LF;
    } else if (p == U_GCB_CONTROL || p == U_GCB_LF || g == U_GCB_CONTROL || g == U_GCB_CR || g == U_GCB_LF) {
        join = false;
    } else if (p == U_GCB_L && (g == U_GCB_L || g == U_GCB_V || g == U_GCB_LV || g == U_GCB_LVT)) {
        join = true;
    } else if ((p == U_GCB_LV || p == U_GCB_V) && (g == U_GCB_V || g == U_GCB_T)) {
        join = true;
    } else if ((p == U_GCB_LVT || p == U_GCB_T) && g == U_GCB_T) {
        join = true;
    } else if (g == U_GCB_EXTEND || g == U_GCB_ZWJ || g == U_GCB_SPACING_MARK || g == U_GCB_E_MODIFIER) {
        join = true;
    } else if (p == U_GCB_PREPEND) {
        join = true;
    } else if (state.pictographicJoiner && pictographic) {
        join = true;
    } else if (p == U_GCB_REGIONAL_INDICATOR && g == U_GCB_REGIONAL_INDICATOR) {
        // Flags are pairs of indicators: the second joins at a count of 1, the third finds 2 and
        // breaks.
        join = state.regionalIndicators % 2 == 1;
    }
    // After a virama the following letter may belong to a conjunct, which these rules do not
    // settle, so the caller gets `unknown` rather than a break.
    if (!join) return state.afterVirama ? GraphemeJoin::unknown : GraphemeJoin::breaks;
    // Marks and joiners after a virama keep a conjunct open.
    state.afterVirama = properties.virama ||
                        (state.afterVirama && (g == U_GCB_EXTEND || g == U_GCB_ZWJ));
    if (g == U_GCB_EXTEND || g == U_GCB_E_MODIFIER) {
        // `pictographic` is left alone here, so U+2764 U+FE0F U+200D still counts as a pictograph
        // followed by a joiner.
        state.pictographicJoiner = false;
    } else if (g == U_GCB_ZWJ) {
        // The joiner links only to a pictograph before it. Clearing `pictographic` means that a
        // second joiner in a row no longer links.
        state.pictographicJoiner = state.pictographic;
        state.pictographic = false;
    } else {
        state.pictographic = pictographic;
        state.pictographicJoiner = false;
    }
    state.regionalIndicators = g == U_GCB_REGIONAL_INDICATOR ? state.regionalIndicators + 1 : 0;
    state.last = g;
    return GraphemeJoin::joins;
}

// False means only that the pair does not prove a break, not that the two scalars join.
bool graphemeBreakCertain(char32_t current, char32_t following) {
    // Nothing below U+0300 extends an element, and nothing below U+0600 is a prefix that joins what follows.
    if (following < 0x300 && current < 0x600) return !(current == '\r' && following == '\n');
    return boundaryBetween(current, following) == Boundary::yes;
}

}  // namespace kestrix
