/*
 * Converts between characters, terminal columns and UTF-16 units for a line of UTF-8 text. The
 * column functions add up terminalCellWidth from the left, so each lookup takes time in proportion
 * to the line. Two of them share walkToColumn and differ only in what they return past the end.
 * The UTF-16 functions decode scalar by scalar and split or join surrogate pairs.
 */
#include "terminal/TerminalTextColumns.hpp"

#include "terminal/TextElement.hpp"

namespace kestrix {

TerminalCharacters terminalCharacters(std::string_view text) { return splitTextElements(text); }

int stringCellWidth(std::string_view text) {
    TextElementWalker walker(text);
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto end = walker.next(i);
        width += terminalCellWidth(text.substr(i, end - i));
        i = end;
    }
    return width;
}

int prefixCellWidth(std::int64_t count, const TerminalCharacters& characters) {
    if (count <= 0) return 0;
    // The count is known to be positive here; a negative one would turn into a huge unsigned
    // number.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(count), characters.size());
    int width = 0;
    for (std::size_t i = 0; i < n; ++i) width += terminalCellWidth(characters[i]);
    return width;
}

namespace {

// The first index whose character ends after c or is zero-width at c; none when the walk runs out.
std::optional<std::size_t> walkToColumn(std::int64_t column, const TerminalCharacters& characters) {
    std::int64_t start = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto width = terminalCellWidth(characters[i]);
        const auto end = start + width;
        // With widths 1, 2, 1, column 2 falls inside the second character, which ends at 3, so the
        // index is 1.
        if (end > column || (width == 0 && start == column)) return i;
        start = end;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> characterIndexAtColumn(std::int64_t column, const TerminalCharacters& characters) {
    if (characters.empty()) return std::nullopt;
    // For widths 1, 2, 1 and column 9 this gives 2, the last character, while characterStartIndex
    // gives 3.
    return walkToColumn(column, characters).value_or(characters.size() - 1);
}

std::size_t characterStartIndex(std::int64_t column, const TerminalCharacters& characters) {
    return walkToColumn(column, characters).value_or(characters.size());
}

std::size_t characterEndIndex(std::int64_t column, const TerminalCharacters& characters) {
    if (column <= 0) return 0;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto end = start + terminalCellWidth(characters[i]);
        // Tested before the cut check, so a character starting exactly at the column stays out.
        // With widths 1, 2, 1, column 1 gives 1, and column 2 cuts the second character and gives
        // 2.
        if (start >= column) return i;
        if (end > column) return i + 1;
        start = end;
    }
    return characters.size();
}

bool isLowercaseHexString(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool isTokenTerminator(char16_t c) {
    return c == u':' || c == u',' || c == u';' || c == u'!' || c == u'?' || c == u')';
}

std::int64_t utf16Length(std::string_view text) {
    std::int64_t length = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++length;
            ++i;
            continue;
        }
        std::size_t size = 0;
        // Scalars from 0x10000 up take a surrogate pair in UTF-16.
        length += decodeUTF8Scalar(text, i, size) >= 0x10000 ? 2 : 1;
        i += size;
    }
    return length;
}

std::u16string toUTF16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        const auto c = decodeUTF8Scalar(text, i, length);
        i += length;
        if (c >= 0x10000) {
            // U+1F600 minus 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten
            // bits 0x200 give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string toUTF8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the low surrogate just consumed, which would otherwise be read again as a lone
            // one.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner can't be written as valid UTF-8, so U+FFFD takes its
            // place.
            c = 0xFFFD;
        }
        appendUTF8(out, c);
    }
    return out;
}

}  // namespace kestrix
