/*
 * Converts the raw bytes of a previewed file to UTF-8 text and back to bytes in the encoding they
 * came in. decodePreviewText picks an encoding from the byte order mark, the zero bytes and UTF-8
 * validity, and returns it along with the text. The document keeps that encoding, and encodedData
 * later passes the edited text through encode, so a save retains the original encoding and mark.
 * Saving throws when the document is truncated or when a character does not fit the encoding.
 */
#include "session/SFTPPreviewDocument.hpp"

#include "platform/Text.hpp"

namespace kestrix {

namespace {

// The first byte carries the sequence length and each later byte six bits: U+20AC becomes E2 82
// AC. Surrogates and values above 0x10FFFF are not checked here, so callers must pass valid
// scalars; decodeUTF16 and decodeLatin1 both do.
void appendUTF8(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

std::optional<std::string> decodeUTF8(std::span<const std::uint8_t> bytes) {
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text::isValidUTF8(text)) return std::nullopt;
    return text;
}

// Unpaired surrogates or an odd byte count make the bytes not UTF-16.
std::optional<std::string> decodeUTF16(std::span<const std::uint8_t> bytes, bool littleEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string text;
    text.reserve(bytes.size());
    // Reads the two bytes at i and i + 1, so i must be even and below the size; the even length
    // checked above then keeps i + 1 in range.
    const auto unit = [&](std::size_t i) -> char32_t {
        return littleEndian ? static_cast<char32_t>(bytes[i] | (bytes[i + 1] << 8))
                            : static_cast<char32_t>((bytes[i] << 8) | bytes[i + 1]);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto first = unit(i);
        if (first >= 0xD800 && first <= 0xDBFF) {
            // i + 3 is the last byte of the second unit, so a high surrogate at the very end is
            // rejected before anything is read past the data.
            if (i + 3 >= bytes.size()) return std::nullopt;
            const auto second = unit(i + 2);
            if (second < 0xDC00 || second > 0xDFFF) return std::nullopt;
            // Each half carries ten bits. For D83D DE00: 0x3D shifted left by 10 is 0xF400, plus
            // 0x200, plus 0x10000, gives U+1F600.
            appendUTF8(text, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
            // Skips the low surrogate just used; the loop's own step then moves past the high one.
            i += 2;
        } else if (first >= 0xDC00 && first <= 0xDFFF) {
            return std::nullopt;
        } else {
            appendUTF8(text, first);
        }
    }
    return text;
}

// Each Latin-1 byte equals its code point, so this cannot reject input: E9 becomes C3 A9. Two
// output bytes per input byte is the maximum, hence the reserved size.
std::string decodeLatin1(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto byte : bytes) appendUTF8(text, byte);
    return text;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    if (bytes.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (const auto byte : prefix) {
        if (bytes[i++] != byte) return false;
    }
    return true;
}

}  // namespace

std::string SFTPPreviewTextEncoding::title() const {
    std::string name;
    switch (kind) {
    case Kind::utf8: name = "UTF-8"; break;
    case Kind::utf16LittleEndian: name = "UTF-16 LE"; break;
    case Kind::utf16BigEndian: name = "UTF-16 BE"; break;
    // Returns directly so that the BOM suffix below cannot be added to this name.
    case Kind::isoLatin1: return "ISO-8859-1";
    }
    return hasByteOrderMark ? name + " BOM" : name;
}

// Counterpart of decodePreviewText: the mark was cut from the text on reading and is put back
// here. The UTF-8 case copies the text unchanged and does not validate it.
std::optional<std::string> SFTPPreviewTextEncoding::encode(std::string_view text) const {
    std::string out;
    switch (kind) {
    case Kind::utf8:
        if (hasByteOrderMark) out = "\xEF\xBB\xBF";
        out += text;
        return out;
    case Kind::utf16LittleEndian:
    case Kind::utf16BigEndian: {
        const bool little = kind == Kind::utf16LittleEndian;
        if (hasByteOrderMark) out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
        // Writes one 16-bit unit in the chosen byte order: U+0041 becomes 41 00 in little endian
        // and 00 41 in big endian.
        const auto put = [&](char32_t unit) {
            const auto high = static_cast<char>((unit >> 8) & 0xFF);
            const auto low = static_cast<char>(unit & 0xFF);
            out += little ? low : high;
            out += little ? high : low;
        };
        for (std::size_t i = 0; i < text.size();) {
            const auto scalar = text::decodeUTF8Scalar(text, i);
            i += scalar.length;
            // Values beyond 16 bits need a surrogate pair. U+1F600 minus 0x10000 is 0xF600, whose
            // upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            if (scalar.value >= 0x10000) {
                const auto value = scalar.value - 0x10000;
                put(0xD800 + (value >> 10));
                put(0xDC00 + (value & 0x3FF));
            } else {
                put(scalar.value);
            }
        }
        return out;
    }
    case Kind::isoLatin1:
        for (std::size_t i = 0; i < text.size();) {
            const auto scalar = text::decodeUTF8Scalar(text, i);
            i += scalar.length;
            // One character above 0xFF rejects the whole text instead of being replaced, so
            // nothing is lost silently: "é" (E9) fits, "ș" (U+0219) does not.
            if (scalar.value > 0xFF) return std::nullopt;
            out += static_cast<char>(scalar.value);
        }
        return out;
    }
    return std::nullopt;
}

// Characters below U+0100 have a zero high byte, which sits at odd offsets in little endian and
// even offsets in big endian. "Hi" as 48 00 69 00 has two pairs and two odd zeros, so it is taken
// as little endian. Data shorter than two units or of odd length gets no guess.
std::optional<SFTPPreviewTextEncoding> guessUTF16ByteOrder(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes.size() % 2 != 0) return std::nullopt;
    const auto pairs = bytes.size() / 2;
    std::size_t oddZeros = 0;
    std::size_t evenZeros = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) continue;
        (i % 2 == 1 ? oddZeros : evenZeros) += 1;
    }
    // Multiplying by 3 tests for at least a third of the pairs without integer division rounding
    // the limit down. Little endian is tested first, so it wins when both counts reach the limit.
    if (3 * oddZeros >= pairs) return SFTPPreviewTextEncoding::utf16LittleEndian(false);
    if (3 * evenZeros >= pairs) return SFTPPreviewTextEncoding::utf16BigEndian(false);
    return std::nullopt;
}

// The order of tests decides the result. A mark is binding: if the bytes after it do not decode,
// the answer is none and no other encoding is tried. Without a mark, the answer is none just for
// data with zero bytes that does not pass as UTF-16.
std::optional<std::pair<std::string, SFTPPreviewTextEncoding>> decodePreviewText(std::span<const std::uint8_t> bytes) {
    using Result = std::pair<std::string, SFTPPreviewTextEncoding>;
    const auto with = [](std::optional<std::string> text, SFTPPreviewTextEncoding encoding) -> std::optional<Result> {
        if (!text) return std::nullopt;
        return Result{std::move(*text), encoding};
    };
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) return with(decodeUTF8(bytes.subspan(3)), SFTPPreviewTextEncoding::utf8(true));
    if (startsWith(bytes, {0xFF, 0xFE})) {
        return with(decodeUTF16(bytes.subspan(2), true), SFTPPreviewTextEncoding::utf16LittleEndian(true));
    }
    if (startsWith(bytes, {0xFE, 0xFF})) {
        return with(decodeUTF16(bytes.subspan(2), false), SFTPPreviewTextEncoding::utf16BigEndian(true));
    }
    // A zero byte is valid UTF-8, so this must run before the UTF-8 attempt. Otherwise 48 00 69 00
    // would be accepted as UTF-8 text with NUL characters in it.
    bool hasZero = false;
    for (const auto byte : bytes) hasZero = hasZero || byte == 0;
    if (hasZero) {
        const auto guess = guessUTF16ByteOrder(bytes);
        if (!guess) return std::nullopt;
        return with(decodeUTF16(bytes, guess->kind == SFTPPreviewTextEncoding::Kind::utf16LittleEndian), *guess);
    }
    // UTF-8 has to be tried before Latin-1, which accepts every byte sequence and would hide it.
    if (auto text = decodeUTF8(bytes)) return Result{std::move(*text), SFTPPreviewTextEncoding::utf8(false)};
    return Result{decodeLatin1(bytes), SFTPPreviewTextEncoding::isoLatin1()};
}

// The total size travels with the error for callers to read; the message does not mention it.
SFTPPreviewSaveError SFTPPreviewSaveError::truncated(std::optional<std::uint64_t> totalBytes) {
    return SFTPPreviewSaveError(Case::truncated, totalBytes,
                                "Fișierul depășește limita de preview și editorul este doar read-only.");
}

SFTPPreviewSaveError SFTPPreviewSaveError::unrepresentableText(std::string encodingTitle) {
    return SFTPPreviewSaveError(Case::unrepresentableText, std::nullopt,
                                "Textul conține caractere care nu pot fi salvate în encoding-ul original " + encodingTitle + ".");
}

std::string SFTPPreviewDocument::encodedData() const {
    // Checked before encoding because the text of a truncated document lacks the rest of the file,
    // and writing it would store just that part.
    if (isTruncated) throw SFTPPreviewSaveError::truncated(totalBytes);
    auto bytes = encoding.encode(text);
    if (!bytes) throw SFTPPreviewSaveError::unrepresentableText(encoding.title());
    return std::move(*bytes);
}

}  // namespace kestrix
