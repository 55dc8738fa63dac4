#include "terminal/TerminalControlSequenceSanitizer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Text.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

constexpr char32_t escape = 0x1B;
constexpr char32_t bell = 0x07;

bool isControlStringIntroducer(char32_t scalar) {
    return scalar == U'P' || scalar == U'X' || scalar == U'^' || scalar == U'_';
}

bool isCharacterSetIntroducer(std::string_view element) {
    return element.size() == 1 && std::string_view("()*+-./%#").find(element[0]) != std::string_view::npos;
}

bool isKeptScalar(char32_t scalar) {
    return scalar > 0x1F || scalar == U'\t' || scalar == U'\n' || scalar == U'\r';
}

constexpr char backspace = 0x08;

// A CSI sequence (ESC [ parameters final) that moves along the line or erases in it, with plain parameters.
bool isLineEdit(std::string_view sequence) {
    if (sequence.size() < 3 || sequence[0] != '\x1b' || sequence[1] != '[') return false;
    const char final = sequence.back();
    if (final != 'C' && final != 'D' && final != 'K' && final != 'P') return false;
    const auto parameters = sequence.substr(2, sequence.size() - 3);
    return std::all_of(parameters.begin(), parameters.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// One walk over `pending` + new text; the result of a call is the kept text and the held-back tail.
class SanitizerWalk {
public:
    explicit SanitizerWalk(std::string_view input) : input_(input), walker_(input) {}

    std::string_view input() const { return input_; }
    std::size_t size() const { return input_.size(); }

    // End of the element starting at `position`.
    std::size_t next(std::size_t position) { return walker_.next(position); }

    char32_t firstScalarAt(std::size_t position) const {
        std::size_t length = 0;
        return decodeUTF8Scalar(input_, position, length);
    }

    // Skips an ESC \ terminated string body from `position`; the end after the terminator, or none when the
    // input ends first. With `bellEnds`, a BEL ends it too (OSC).
    std::optional<std::size_t> skipStringBody(std::size_t position, bool bellEnds) {
        while (position < size()) {
            const auto scalar = firstScalarAt(position);
            const auto end = next(position);
            if (bellEnds && scalar == bell) return end;
            if (scalar == escape) {
                if (end >= size()) return std::nullopt;
                if (firstScalarAt(end) == U'\\') return next(end);
            }
            position = end;
        }
        return std::nullopt;
    }

    // Skips a CSI body up to and including its final character.
    std::optional<std::size_t> skipControlSequenceBody(std::size_t position) {
        while (position < size()) {
            const auto scalar = firstScalarAt(position);
            position = next(position);
            if (scalar >= 0x40 && scalar <= 0x7E) return position;
        }
        return std::nullopt;
    }

private:
    std::string_view input_;
    TextElementWalker walker_;
};

// Keeps ESC and its introducer plus the newest characters of a held-back sequence that grew too long.
std::string cappedPending(std::string_view sequence) {
    if (sequence.size() <= TerminalControlSequenceSanitizer::maximumPendingCharacters) return std::string(sequence);
    const auto count = countTextElements(sequence);
    if (count <= TerminalControlSequenceSanitizer::maximumPendingCharacters) return std::string(sequence);
    TextElementWalker walker(sequence);
    std::size_t headEnd = 0;
    for (int i = 0; i < 2; ++i) headEnd = walker.next(headEnd);
    std::size_t tailStart = headEnd;
    for (std::size_t i = 2; i < count - (TerminalControlSequenceSanitizer::maximumPendingCharacters - 2); ++i) {
        tailStart = walker.next(tailStart);
    }
    std::string capped(sequence.substr(0, headEnd));
    capped += sequence.substr(tailStart);
    return capped;
}

template <typename Byte>
std::string escapedControlTextOf(std::span<const Byte> bytes) {
    constexpr std::size_t maximumLength = 240;
    std::string out;
    std::size_t run = 0;
    auto flushRun = [&] {
        if (run == 0) return;
        out += "<data:" + std::to_string(run) + "b>";
        run = 0;
    };
    for (const Byte raw : bytes) {
        const auto byte = static_cast<std::uint8_t>(raw);
        if (byte >= 0x20 && byte != 0x7F) {
            ++run;
            continue;
        }
        flushRun();
        switch (byte) {
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0D: out += "\\r"; break;
        case 0x1B: out += "\\e"; break;
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
            out += hex;
        }
        }
    }
    flushRun();
    if (out.size() > maximumLength) {
        out.resize(maximumLength);
        out += "...";
    }
    return out;
}

template <typename Byte>
std::string hexEncodedStringOf(std::span<const Byte> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const Byte raw : bytes) {
        const auto byte = static_cast<std::uint8_t>(raw);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::optional<long long> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string TerminalControlSequenceSanitizer::sanitize(std::string_view text) {
    if (text.empty() && pending.empty()) return {};
    std::string input = std::move(pending);
    pending.clear();
    input += text;

    std::string output;
    output.reserve(input.size());
    SanitizerWalk walk(input);

    std::size_t position = 0;
    while (position < walk.size()) {
        if (input[position] != '\x1b') {
            // Up to the next ESC. A control character is an element of its own, so an element is kept or not
            // by its first byte alone, and every byte outside the C0 controls belongs to a kept element.
            const auto escapeAt = input.find('\x1b', position);
            const auto stop = escapeAt == std::string::npos ? input.size() : escapeAt;
            for (; position < stop; ++position) {
                const auto byte = static_cast<unsigned char>(input[position]);
                if (isKeptScalar(byte) || (keepsLineEdits && byte == backspace)) output += input[position];
            }
            continue;
        }
        const auto end = walk.next(position);

        const std::size_t sequenceStart = position;
        auto holdBack = [&] {
            pending = cappedPending(walk.input().substr(sequenceStart));
            return std::move(output);
        };
        if (end >= walk.size()) return holdBack();

        const auto introducer = walk.input().substr(end, walk.next(end) - end);
        const auto introducerEnd = end + introducer.size();
        const auto t = walk.firstScalarAt(end);
        std::optional<std::size_t> resume;
        if (isControlStringIntroducer(t)) {
            resume = walk.skipStringBody(introducerEnd, false);
        } else if (t == U'[') {
            resume = walk.skipControlSequenceBody(introducerEnd);
        } else if (t == U']') {
            resume = walk.skipStringBody(introducerEnd, true);
        } else if (isCharacterSetIntroducer(introducer)) {
            if (introducerEnd < walk.size()) resume = walk.next(introducerEnd);
        } else if (t >= 0x30 && t <= 0x7E) {
            resume = introducerEnd;
        } else {
            // Only the ESC goes; what follows is judged on its own.
            resume = end;
        }
        if (!resume) return holdBack();
        if (keepsLineEdits && t == U'[') {
            const auto sequence = walk.input().substr(sequenceStart, *resume - sequenceStart);
            if (isLineEdit(sequence)) output += sequence;
        }
        position = *resume;
    }
    return output;
}

std::string withoutLineEdits(std::string_view sanitized) {
    std::string out;
    out.reserve(sanitized.size());
    for (std::size_t i = 0; i < sanitized.size();) {
        if (sanitized[i] == backspace) {
            ++i;
            continue;
        }
        if (sanitized[i] == '\x1b' && i + 1 < sanitized.size() && sanitized[i + 1] == '[') {
            auto end = i + 2;
            while (end < sanitized.size() && !(sanitized[end] >= 0x40 && sanitized[end] <= 0x7E)) ++end;
            i = std::min(end + 1, sanitized.size());
            continue;
        }
        out += sanitized[i++];
    }
    return out;
}

std::string rowLeftOfCursor(std::string_view sanitizedRow) {
    std::vector<std::string_view> cells;
    std::size_t column = 0;
    for (std::size_t i = 0; i < sanitizedRow.size();) {
        const char byte = sanitizedRow[i];
        if (byte == '\r' || byte == backspace) {
            column = byte == '\r' ? 0 : column - std::min<std::size_t>(column, 1);
            ++i;
            continue;
        }
        if (byte == '\x1b' && i + 1 < sanitizedRow.size() && sanitizedRow[i + 1] == '[') {
            auto end = i + 2;
            while (end < sanitizedRow.size() && !(sanitizedRow[end] >= 0x40 && sanitizedRow[end] <= 0x7E)) ++end;
            if (end >= sanitizedRow.size()) break;
            const auto parameter = parseDecimal(sanitizedRow.substr(i + 2, end - i - 2));
            const auto count = static_cast<std::size_t>(std::max<std::int64_t>(parameter.value_or(1), 1));
            switch (sanitizedRow[end]) {
            case 'C': column += count; break;
            case 'D': column -= std::min(count, column); break;
            case 'K':
                if (parameter.value_or(0) == 0 && column < cells.size()) cells.resize(column);
                break;
            case 'P':
                if (column < cells.size()) {
                    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(column),
                                cells.begin() + static_cast<std::ptrdiff_t>(std::min(cells.size(), column + count)));
                }
                break;
            default: break;
            }
            i = end + 1;
            continue;
        }
        auto length = std::size_t{1};
        while (i + length < sanitizedRow.size() && (static_cast<unsigned char>(sanitizedRow[i + length]) & 0xC0) == 0x80) ++length;
        if (cells.size() <= column) cells.resize(column + 1, " ");
        cells[column++] = sanitizedRow.substr(i, length);
        i += length;
    }
    std::string shown;
    for (std::size_t index = 0; index < column; ++index) shown += index < cells.size() ? cells[index] : " ";
    return shown;
}

OSCCommandParts oscCommandParts(std::string_view payload) {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(payload);
    const auto separator = trimmed.find(';');
    const auto command =
        text::trimmingWhitespaceAndNewlines(separator == std::string_view::npos ? trimmed : trimmed.substr(0, separator));
    OSCCommandKind kind = OSCCommandKind::other(std::string(command));
    if (const auto number = parseDecimal(command)) {
        if (*number == 52) kind = OSCCommandKind::clipboard();
        if (*number == 8) kind = OSCCommandKind::hyperlink();
    }
    return {std::move(kind), std::string(trimmed)};
}

std::string escapedControlText(std::span<const std::uint8_t> bytes) { return escapedControlTextOf(bytes); }

std::string escapedControlText(std::string_view bytes) {
    return escapedControlTextOf(std::span<const char>(bytes.data(), bytes.size()));
}

std::string hexEncodedString(std::span<const std::uint8_t> bytes) { return hexEncodedStringOf(bytes); }

std::string hexEncodedString(std::string_view bytes) {
    return hexEncodedStringOf(std::span<const char>(bytes.data(), bytes.size()));
}

}  // namespace kestrix
