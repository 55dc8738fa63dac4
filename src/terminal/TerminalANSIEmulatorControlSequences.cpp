/*
 * Turns decoded terminal events into changes on a Screen: cursor moves, erasing, scrolling,
 * private modes and text style. Handlers other than the plain style one first give up the row
 * being appended to; then all of them flush held output and notify the prompt tracker before
 * acting. A style list passes from a quick foreground reader to a table of remembered transitions,
 * then to a learning step that parses the text in full. These layers share currentStyle, its
 * interned copy and its index, which have to agree before the index can serve as the starting
 * point of a lookup.
 */
#include "terminal/TerminalScreen.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

namespace kestrix::TerminalANSIEmulator {

namespace {

// Decimal with an optional sign; anything else, or a value that does not fit, is none.
std::optional<std::int64_t> parseNumber(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (piece[0] == '+' || piece[0] == '-') {
        negative = piece[0] == '-';
        i = 1;
    }
    // A lone sign has no digits and is not a number.
    if (i >= piece.size()) return std::nullopt;
    std::uint64_t value = 0;
    // The negative range reaches one further than the positive one, so the limit depends on the
    // sign.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                         : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because afterwards the value could already have wrapped. It
        // is the rearranged form of value * 10 + digit > limit.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The magnitude of the smallest value has no positive counterpart in 64 bits, so negating it
    // would overflow; it is returned directly.
    if (negative) return value == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

// An empty or malformed piece becomes code 0, which resets the style: "4:3;;1" underlines, resets,
// then sets bold.
std::int64_t numberOrZero(std::string_view piece) { return parseNumber(piece).value_or(0); }

// A run of decimal digits too long for the quick sum: zero when the value does not fit.
std::int64_t longDigits(std::string_view digits) {
    // A long run is not necessarily a large number: twenty digits that are all zero but a final 7
    // still give 7.
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return static_cast<std::int64_t>(value);
}

// The value of the ';'-separated piece that starts at `i`, which ends on the ';' after it (or the end). A piece
// that is empty, not all digits or too large reads as zero; a ':' in it sets `colon`.
std::int64_t readPiece(std::string_view text, std::size_t& i, bool& colon) {
    const auto size = text.size();
    const auto start = i;
    std::uint64_t value = 0;
    // The cast wraps characters below '0' to large values, so one comparison rejects both sides of
    // the digit range. On a long run the sum may wrap, but that sum is then discarded.
    while (i < size && static_cast<unsigned char>(text[i] - '0') <= 9) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++i;
    }
    // Eighteen digits always fit; longer runs take the exact test.
    auto result = i - start <= 18 ? static_cast<std::int64_t>(value) : longDigits(text.substr(start, i - start));
    // Something other than a digit spoils the whole piece, not just its tail: "12x;5" reads as 0,
    // and `i` is left on the ';' for the caller to step over.
    if (i < size && text[i] != ';') {
        result = 0;
        for (; i < size && text[i] != ';'; ++i) colon = colon || text[i] == ':';
    }
    return result;
}

// Values of at most 18 digits separated by ';', into `values`, which has room for `room`. False, with the
// count unspecified, when the text holds anything else or more values.
bool readPlainValues(std::string_view text, std::int64_t* values, std::size_t room, std::size_t& count) {
    count = 0;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c == ';') {
            // A ';' promises one more value after the one it ends, so room for both is needed.
            // With room for two, "1;2;3" fails at the second ';'.
            if (count + 1 == room) return false;
            values[count++] = static_cast<std::int64_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        const auto digit = static_cast<unsigned char>(c - '0');
        if (digit > 9 || ++digits > 18) return false;
        value = value * 10 + digit;
    }
    // The last value has no ';' after it, and the test above has kept its slot free. Empty text
    // therefore gives a single zero, and "5;" gives 5 and 0.
    values[count++] = static_cast<std::int64_t>(value);
    return true;
}

// The ';'-separated values, in one pass. False when the text holds a ':'.
bool parseValues(std::string_view text, std::vector<std::int64_t>& values) {
    // The list ends up with at least one value even for empty text, so callers may read values[0].
    // It is filled completely even when the result is false.
    values.clear();
    bool colon = false;
    std::size_t i = 0;
    while (true) {
        values.push_back(readPiece(text, i, colon));
        if (i >= text.size()) break;
        ++i;
    }
    return !colon;
}

// Calls `f` on the pieces in order, empty ones included, and at least once even for empty text.
// The pieces are views into `text`, so they must not outlive it.
template <typename F>
void splitEach(std::string_view text, char separator, F&& f) {
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        f(text.substr(start, at - start));
        start = at + 1;
    }
}

// `used` counts the values taken after the 38, 48 or 58, not that code itself. For 38;5;196;1 with
// `from` at 1 it becomes 2, so the caller moves on by three and finds the 1. On failure it stays
// 0.
std::optional<ANSIColor> parseExtendedColor(const std::int64_t* list, std::size_t size, std::size_t from,
                                            std::size_t& used) {
    used = 0;
    // When the code is the last value, `from` equals `size`; the test keeps the unsigned
    // subtraction from wrapping.
    const auto count = size > from ? size - from : 0;
    if (count >= 4 && list[from] == 2) {
        used = 4;
        return ANSIColor::rgb(list[from + 1], list[from + 2], list[from + 3]);
    }
    if (count >= 2 && list[from] == 5) {
        used = 2;
        return ANSIColor::indexed(list[from + 1]);
    }
    return std::nullopt;
}

// Codes 30 to 37 map to 0 to 7 and the bright 90 to 97 to 8 to 15, so 93 becomes 11. This depends
// on the numeric order of NamedColor.
std::optional<NamedColor> namedForegroundColor(std::int64_t code) {
    if (code >= 30 && code <= 37) return static_cast<NamedColor>(code - 30);
    if (code >= 90 && code <= 97) return static_cast<NamedColor>(code - 90 + 8);
    return std::nullopt;
}

std::optional<NamedColor> namedBackgroundColor(std::int64_t code) {
    if (code >= 40 && code <= 47) return static_cast<NamedColor>(code - 40);
    if (code >= 100 && code <= 107) return static_cast<NamedColor>(code - 100 + 8);
    return std::nullopt;
}

// Copies through memcpy so that `p` needs no alignment. Eight readable bytes are required, however
// few of them the caller wants.
std::uint64_t loadWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    return word;
}

// The first `n` (at most 8) bytes at `p` in a word, zero padded as a copy into a zeroed word leaves them, read
// with loads that overlap instead of a copy of variable length.
std::uint64_t loadShort(const char* p, std::size_t n) {
    // The two halves may overlap, which is harmless because the shared bytes land in the same
    // place with the same value. With six bytes, `high` holds bytes 2 to 5 and is shifted up by 16
    // bits.
    if (n >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, p, sizeof(low));
        std::memcpy(&high, p + n - 4, sizeof(high));
        return low | (std::uint64_t{high} << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    // For one to three bytes the three reads cover all of them, some twice: with n = 2, both
    // `middle` and `last` are byte 1 and are shifted alike.
    const auto first = static_cast<unsigned char>(p[0]);
    const auto middle = static_cast<unsigned char>(p[n / 2]);
    const auto last = static_cast<unsigned char>(p[n - 1]);
    return first | (std::uint64_t{middle} << (8 * (n / 2))) | (std::uint64_t{last} << (8 * (n - 1)));
}

// `n` (1 … 24) bytes at `p` zero padded into three words. Past the first word, the last word is loaded so that
// it ends on the last byte and shifted down.
[[gnu::always_inline]] inline void loadPadded(const char* p, std::size_t n, std::uint64_t (&words)[3]) {
    // The shifts below assume that the first byte is the lowest one, so other byte orders take a
    // plain copy.
    if constexpr (std::endian::native != std::endian::little) {
        words[0] = words[1] = words[2] = 0;
        std::memcpy(words, p, n);
        return;
    }
    if (n <= 8) {
        words[0] = loadShort(p, n);
        words[1] = 0;
        words[2] = 0;
        return;
    }
    words[0] = loadWord(p);
    if (n <= 16) {
        // With n = 11 the load covers bytes 3 to 10; shifting out 40 bits drops bytes 3 to 7,
        // which the first word already has, and leaves bytes 8 to 10.
        words[1] = loadWord(p + n - 8) >> (8 * (16 - n));
        words[2] = 0;
        return;
    }
    words[1] = loadWord(p + 8);
    words[2] = loadWord(p + n - 8) >> (8 * (24 - n));
}

// Whether a list gives a truecolour ("8;2;" of 38, 48 or 58); lists are short enough for a plain loop.
bool hasTruecolour(std::string_view parameters) {
    // The test is purely textual, so "28;2;" matches as well. A false match merely means that the
    // list is not remembered the first time it is seen.
    const auto* p = parameters.data();
    for (std::size_t i = 0; i + 4 <= parameters.size(); ++i) {
        if (p[i] == '8' && p[i + 1] == ';' && p[i + 2] == '2' && p[i + 3] == ';') return true;
    }
    return false;
}

}  // namespace

// --- events ---------------------------------------------------------------------------------------------

void Screen::selectGraphicRendition(std::string_view parameters) {
    // The append target is kept here, unlike in the other handlers, because the style work below
    // leaves the style interned. Flushing comes first so that held output is dealt with under the
    // old style.
    flushHeld();
    prompt_.escapeOrSequence();
    applySelectGraphicRendition(parameters);
}

void Screen::controlSequence(const ControlSequence& sequence) {
    // Done before the sequence is examined, so even one that is ignored below ends the appending.
    dropAppendTarget();
    flushHeld();
    prompt_.escapeOrSequence();
    const auto final = sequence.final;
    // Only '?' marks DEC private modes; any other marker is read as part of the first parameter.
    const bool privateMarker = sequence.privateMarker == '?';
    auto parameters = sequence.parameters;
    if (sequence.privateMarker != 0 && !privateMarker) {
        // The joined text lives in a member because `parameters` is just a view of it. The marker
        // stops the first value from being a number, so ">4;2" reads as 0 and 2.
        markedParameters_.assign(1, sequence.privateMarker);
        markedParameters_.append(sequence.parameters);
        parameters = markedParameters_;
    }
    if (final == 'm') {
        // With a marker or an intermediate it is another control (xterm's CSI > Pp m and CSI ? Pp m set and
        // query the key modifiers, which vim sends): the pen stays as it is.
        if (sequence.privateMarker == 0 && sequence.intermediates.empty()) applySelectGraphicRendition(parameters);
        return;
    }
    const auto intermediates = sequence.intermediates;
    // Only private modes take more than two values; the others read theirs without the list.
    auto& values = valueScratch_;
    std::int64_t p0 = 0;
    std::int64_t p1 = 0;
    bool twoOrMore = false;
    std::int64_t pair[2];
    std::size_t count = 0;
    if (privateMarker && (final == 'h' || final == 'l')) {
        // The result can be ignored: a piece with a ':' reads as zero, and no private mode has
        // that number.
        parseValues(parameters, values);
        p0 = values[0];
    } else if (readPlainValues(parameters, pair, std::size(pair), count)) {
        // Most sequences carry one or two plain numbers.
        p0 = pair[0];
        if (count == 2) {
            p1 = pair[1];
            twoOrMore = true;
        }
    } else {
        // Reached with more than two values, stray characters or very long numbers. The first two
        // pieces are still read and the rest ignored, so "1;2;3" acts as "1;2".
        bool colon = false;
        std::size_t i = 0;
        p0 = readPiece(parameters, i, colon);
        if (i < parameters.size()) {
            ++i;
            p1 = readPiece(parameters, i, colon);
            twoOrMore = true;
        }
    }
    // Counts of rows or columns, worked out only by the sequences that take one.
    const auto rowN = [&] { return std::min(std::max<std::int64_t>(p0, 1), std::max<std::int64_t>(rowCount, 1)); };
    // Zero or a missing value means one, and a huge value is cut to the grid: 999999 on 80 columns
    // becomes 80. This bounds the work done by the methods that receive it.
    const auto columnN = [&] { return std::min(std::max<std::int64_t>(p0, 1), std::max<std::int64_t>(columnCount, 1)); };
    switch (final) {
    case 'r': {
        // A zero or missing bound stands for the edge of the screen, so "5" alone selects row 5
        // down to the last row.
        const auto top = p0 == 0 ? 1 : p0;
        const auto bottom = (twoOrMore && p1 != 0) ? p1 : rowCount;
        setScrollRegion(top, bottom);
        break;
    }
    case 'S':
        scrollUp(rowN());
        break;
    case 'T':
        scrollDown(rowN());
        break;
    case 'A':
        cursorUp(rowN());
        break;
    case 'B':
        cursorDown(rowN());
        break;
    case 'C':
        cursorForward(columnN());
        completeReadlineRedraw(false);
        // The tracker receives the value as sent, without raising zero to one or cutting it to the
        // width as was done for the move itself.
        prompt_.cursorForward(p0);
        break;
    case 'D':
        prompt_.cursorBackward();
        // A pending wrap is settled before the move, so the count starts from the position the
        // wrap leads to.
        completePendingWrap();
        moveCursorBackward(columnN());
        break;
    case 'G':
        currentScreen().cursor.column = std::min(std::max<std::int64_t>(std::max<std::int64_t>(p0, 1) - 1, 0), maxColumn());
        break;
    case 'H':
    case 'f':
        // Rows and columns count from one here. A missing column is 0 in p1 and becomes 1, so "5"
        // goes to the start of row 5.
        setCursorPosition(std::max<std::int64_t>(p0, 1), std::max<std::int64_t>(p1, 1));
        break;
    case 'd':
        setCursorRow(std::max<std::int64_t>(p0, 1));
        break;
    case 'E':
        cursorDown(rowN());
        currentScreen().cursor.column = 0;
        break;
    case 'F':
        cursorUp(rowN());
        currentScreen().cursor.column = 0;
        break;
    case 'J':
        eraseInDisplay(p0);
        break;
    case 'K':
        eraseInLine(p0);
        break;
    case 'X':
        eraseCharacters(columnN());
        break;
    case 'b':
        if (!privateMarker && intermediates.empty()) repeatLastCharacter(std::max<std::int64_t>(p0, 1));
        break;
    case 'P':
        deleteCharacters(columnN());
        break;
    case '@':
        insertBlankCharacters(columnN());
        break;
    case 'L':
        insertLines(rowN());
        break;
    case 'M':
        deleteLines(rowN());
        break;
    case 's':
        saveCursor();
        break;
    case 'u':
        restoreCursor();
        break;
    case 'h':
    case 'l':
        // The list was filled only for the '?' form. Without that marker it would hold leftovers
        // of an earlier sequence, so the plain form has to be ignored.
        if (privateMarker) setPrivateModes(values, final == 'h');
        break;
    case 'q':
        // The space is part of the control's identity; 'q' without it changes nothing. Blinking
        // and steady variants share a shape, and 0, 1, 2 and unknown values all give the block.
        if (intermediates == " ") {
            if (p0 == 3 || p0 == 4) {
                cursorShape = CursorShape::underline;
            } else if (p0 == 5 || p0 == 6) {
                cursorShape = CursorShape::bar;
            } else {
                cursorShape = CursorShape::block;
            }
        }
        break;
    default:
        break;
    }
}

void Screen::escapeDispatch(std::string_view intermediates, char final) {
    dropAppendTarget();
    flushHeld();
    prompt_.escapeOrSequence();
    // Character set designations and the like carry intermediates; none of them is acted on.
    if (!intermediates.empty()) return;
    switch (final) {
    case '7':
        saveCursor();
        break;
    case '8':
        restoreCursor();
        break;
    case 'D':
        index();
        break;
    case 'E':
        nextLine();
        break;
    case 'M':
        reverseIndex();
        break;
    case 'c':
        fullReset();
        break;
    default:
        break;
    }
}

void Screen::operatingSystemCommand(std::string_view) {
    // The command's text is not used, but its arrival still ends appending, flushes held output
    // and reaches the prompt tracker like the other sequences.
    dropAppendTarget();
    flushHeld();
    prompt_.escapeOrSequence();
}

void Screen::deviceControlString(const DeviceControlString&) {
    dropAppendTarget();
    flushHeld();
    prompt_.escapeOrSequence();
}

// --- cursor motion ----------------------------------------------------------------------------------------

void Screen::cursorUp(std::int64_t n) {
    clampCursor();
    auto& screen = currentScreen();
    const auto oldRow = screen.cursor.row;
    // The top of the visible screen stops the motion; rows above it are history.
    const auto top = std::min(screenTopOf(screen), oldRow);
    // A cursor already above the screen top stays where it is instead of being pulled down. With
    // the top at row 100, moving up five from 103 stops at 100, while from 98 nothing moves.
    screen.cursor.row = std::max(oldRow - n, top);
    prompt_.cursorMovedUp(oldRow);
}

void Screen::cursorDown(std::int64_t n) {
    clampCursor();
    auto& screen = currentScreen();
    // The motion stops at the last row and does not scroll. The row is ensured after the move
    // because the cursor may have landed below the lines held so far.
    screen.cursor.row = std::min(screen.cursor.row + n, lastRow());
    screen.ensureRow(screen.cursor.row);
}

void Screen::cursorForward(std::int64_t n) {
    completePendingWrap();
    clampCursor();
    auto& screen = currentScreen();
    const auto last = maxColumn();
    // Unlike a plain clamp at the right edge, the motion can run on into the next row, and
    // entering it costs one step. On 80 columns, three steps from column 78 go to 79, then to
    // column 0 of the next row, then to column 1. Each pass lowers `n` or leaves the loop.
    while (n > 0) {
        if (screen.cursor.column < last) {
            const auto step = std::min(last - screen.cursor.column, n);
            screen.cursor.column += step;
            n -= step;
            continue;
        }
        const auto r = screen.cursor.row + 1;
        // No row is created here; the motion ends with the lines that exist.
        if (r >= screen.lineCount()) break;
        const auto& line = screen.lines[static_cast<std::size_t>(r)];
        const auto& anchor = prompt_.anchor();
        // The next row counts as a continuation if it was soft wrapped from this one, or if it
        // lies below the prompt anchor and has cells, as when an edited command line spans several
        // rows.
        const bool follow = line.softWrappedFromPrevious || (anchor && anchor->row < r && line.cellCount() != 0);
        if (!follow) break;
        screen.cursor = {r, 0};
        --n;
    }
}

void Screen::setCursorPosition(std::int64_t row, std::int64_t column) {
    setCursorRow(row);
    // Just the upper bound is enforced, so `column` must be at least 1.
    currentScreen().cursor.column = std::min(column - 1, maxColumn());
}

void Screen::setCursorRow(std::int64_t row) {
    auto& screen = currentScreen();
    const auto screenTop = screenTopOf(screen);
    std::int64_t top = screenTop;
    std::int64_t bottom = screenTop + clampValue<std::int64_t>(rowCount - 1, 0, kMaximumRow);
    // In origin mode rows count from the top of the scroll region and cannot leave it. With region
    // offsets 4 to 9, row 3 lands on offset 6 and row 20 is held at offset 9.
    if (originMode) {
        top = screenTop + screen.scrollRegionTop;
        bottom = screenTop + screen.scrollRegionBottom;
    }
    const auto offset = std::min(std::max<std::int64_t>(row, 1), std::max<std::int64_t>(rowCount, 1)) - 1;
    // The inner maximum keeps the result at `top` or below it even if `bottom` came out above
    // `top`.
    screen.cursor.row = clampValue<std::int64_t>(std::min(std::max(bottom, top), std::max(top + offset, top)), 0, kMaximumRow);
    screen.ensureRow(screen.cursor.row);
}

void Screen::setScrollRegion(std::int64_t top, std::int64_t bottom) {
    auto& screen = currentScreen();
    // Input rows count from one and the stored region from zero, relative to the screen top. On 24
    // rows, "5;100" is stored as 4 to 23.
    const auto top0 = std::max<std::int64_t>(top - 1, 0);
    // As xterm: a bottom past the screen means its last row, and a region of fewer than two rows (inverted,
    // or starting below the screen) is ignored.
    const auto bottom0 = std::min(rowCount, bottom) - 1;
    if (bottom0 <= top0) return;
    screen.scrollRegionTop = top0;
    screen.scrollRegionBottom = bottom0;
    screen.ensureRow(screenTopOf(screen) + bottom0);
    // Asked for again because ensuring the row may have added lines and so moved the screen top.
    const auto screenTop = screenTopOf(screen);
    // An accepted region also homes the cursor: to the region's top in origin mode, otherwise to
    // the top of the screen.
    screen.cursor = {clampValue<std::int64_t>(originMode ? screenTop + top0 : screenTop, 0, kMaximumRow), 0};
}

void Screen::saveCursor() {
    auto& screen = currentScreen();
    screen.savedCursor = screen.cursor;
    // The save belongs to the screen in use, so the primary and alternate screens do not overwrite
    // each other's. restoreCursor prefers this fuller record over the bare position.
    screen.savedState = SavedTerminalState{screen.cursor, currentStyle, cursorShape, originMode, autoWrapEnabled};
}

void Screen::restoreCursor() {
    auto& screen = currentScreen();
    // The saved position is clamped because the grid or the number of lines may have changed since
    // it was saved.
    auto place = [&](CursorPosition position) {
        screen.cursor.row = clampValue<std::int64_t>(position.row, 0, lastRow());
        screen.cursor.column = clampValue<std::int64_t>(position.column, 0, maxColumn());
        screen.ensureRow(screen.cursor.row);
    };
    if (screen.savedState) {
        const auto state = *screen.savedState;
        place(state.cursor);
        // The interned copy and index are not updated here, so they may now disagree with the
        // style. The style code detects this by comparing the two, but skips that comparison while
        // a row is being appended to; callers must therefore drop the append target first.
        currentStyle = state.style;
        cursorShape = state.cursorShape;
        originMode = state.originMode;
        autoWrapEnabled = state.autoWrapEnabled;
    } else if (screen.savedCursor) {
        // With neither record present, nothing moves and nothing is reset.
        place(*screen.savedCursor);
    }
}

void Screen::fullReset() {
    // Replacing both buffers discards their lines and saved cursors. The grid size stays, and so
    // do the style tables, whose entries do not depend on what the screens hold.
    primaryScreen = ScreenBuffer();
    alternateScreen = ScreenBuffer();
    usingAlternateScreen = false;
    currentStyle = Style{};
    cursorHidden = false;
    cursorShape = CursorShape::block;
    applicationCursorKeysEnabled = false;
    mouseTrackingMode = MouseTrackingMode::disabled;
    mouseSGREnabled = false;
    focusReportingEnabled = false;
    originMode = false;
    bracketedPasteEnabled = false;
    autoWrapEnabled = true;
    prompt_.reset();
    // Fresh buffers do not know the grid size, so both need their region's bottom and their rows
    // set from it, including the one not shown.
    for (auto* screen : {&primaryScreen, &alternateScreen}) {
        screen->scrollRegionBottom = rowCount - 1;
        screen->ensureRow(rowCount - 1);
    }
}

// --- graphic rendition -------------------------------------------------------------------------------------

std::size_t Screen::renditionSet(const std::uint64_t (&text)[3], std::uint32_t from) {
    // The top bits of the product depend on every bit of the text.
    auto hash = (text[0] * 0x9E3779B97F4A7C15ull) ^ (text[1] * 0xC2B2AE3D27D4EB4Full) ^
                (text[2] * 0x165667B19E3779F9ull) ^ (static_cast<std::uint64_t>(from) * 0xD6E8FEB86659FD93ull);
    hash = (hash ^ (hash >> 29)) * 0xBF58476D1CE4E5B9ull;
    // kRenditionWays ways per set: the newest first.
    return static_cast<std::size_t>((hash >> (64 - kRenditionTransitionBits)) & ~std::uint64_t{kRenditionWays - 1});
}

const Screen::RenditionTransition* Screen::findRendition(const RenditionTransition* ways, const std::uint64_t (&text)[3],
                                                        std::uint32_t from) {
    // Both the text and the starting style must match, because the same list leads to different
    // results from different styles: "1" over red is not "1" over the default.
    for (std::size_t way = 0; way < kRenditionWays; ++way) {
        if (ways[way].matches(text, from)) return &ways[way];
    }
    return nullptr;
}

void Screen::useStyleIndex(std::uint32_t index) {
    // An inline index carries the whole style within itself; any other refers to an entry in the
    // style table. Either way the style, its interned copy and its index are set together.
    if (StyleTable::isInline(index)) {
        useInlineStyle(index);
        return;
    }
    currentStyle = styles_.kept(index);
    currentStyleInterned_ = currentStyle;
    currentStyleIndex_ = index;
}

void Screen::useInlineStyle(std::uint32_t index) {
    // Decoded once per slot, so the style is copied whole instead of written field by field.
    auto& slot = inlineStyles_[(index * 0x9E3779B1u) >> 28];
    // Indexes that share a slot simply replace each other. The stored index is compared first, so
    // a collision costs a decoding but cannot give the wrong style.
    if (slot.index != index) slot = InlineStyleSlot{index, StyleTable::inlineStyle(index)};
    currentStyle = slot.style;
    currentStyleInterned_ = slot.style;
    currentStyleIndex_ = index;
}

// The transition seen before, found without a call, so the lookup saves no registers; anything else is left to
// applySelectGraphicRenditionLearning.
void Screen::applySelectGraphicRendition(std::string_view parameters) {
    const auto length = parameters.size();
    // This exit takes just the empty text and a single "0"; forms such as "00" or "0;1" go through
    // the later steps and still come out right.
    if (length == 0 || (length == 1 && parameters[0] == '0')) {
        // A reset: the default style is always the table's first.
        useStyleIndex(0);
        return;
    }
    // While runs are appended to a row the style is the interned one.
    const bool interned = appendCells_ != nullptr || std::memcmp(&currentStyle, &currentStyleInterned_, sizeof(Style)) == 0;
    // Only a list shaped as "38;2;…" or a short "38;5;…", maybe after "1;", over the default or an inline style
    // is worth the call.
    if (const std::size_t k = length >= 2 && parameters[1] == ';' ? 2 : 0;
        interned && length >= k + 6 && (currentStyleIndex_ == 0 || StyleTable::isInline(currentStyleIndex_)) &&
        (parameters[k + 3] == '2' || (parameters[k + 3] == '5' && length <= k + 8)) && applyForegroundList(parameters)) {
        return;
    }
    // A list refused above has left the style unchanged, so the lookup can still start from it. A
    // long text does not fit the key, the table is empty until the first learning call, and a
    // style that is not interned has no valid index to start from.
    if (length > kRenditionTextLimit || renditionTransitions_.empty() || !interned) {
        applySelectGraphicRenditionLearning(parameters);
        return;
    }
    const auto from = currentStyleIndex_;
    std::uint64_t text[3];
    // The padded words are the lookup key, so kRenditionTextLimit must not exceed the 24 bytes
    // that loadPadded handles.
    loadPadded(parameters.data(), length, text);
    const auto* table = renditionTransitions_.data();
    // Tries the predicted entry before hashing. The prediction is checked against text and
    // starting style, so a wrong one merely costs the set lookup.
    const auto* entry = &table[expectedRendition_];
    if (!entry->matches(text, from)) [[unlikely]] {
        entry = findRendition(&table[renditionSet(text, from)], text, from);
        if (entry == nullptr) {
            applySelectGraphicRenditionLearning(parameters);
            return;
        }
    }
    // The entry is still read after this call, so followRendition must not move or rewrite the
    // table.
    followRendition(static_cast<std::size_t>(entry - table));
    useStyleIndex(entry->to);
}

bool Screen::applyForegroundList(std::string_view parameters) {
    // Reads an optional "1;" followed by one foreground colour. It returns false before changing
    // the style, so the caller can go on with another path.
    const auto from = currentStyleIndex_;
    const auto size = parameters.size();
    // The shortest list accepted is "38;5;n" with 6 bytes, and the longest is "1;38;2;255;255;255"
    // with 18.
    if ((from != 0 && !StyleTable::isInline(from)) || size < 6 || size > 18 ||
        std::endian::native != std::endian::little) {
        return false;
    }
    // The list is read from registers, four bytes at a time from any position, zero padded.
    std::uint64_t words[3];
    loadPadded(parameters.data(), size, words);
    // `at` may be any position in the text: at 7, one byte comes from the first word and three
    // from the second. Positions past the third word read as zero.
    const auto bytesAt = [&words](std::size_t at) __attribute__((always_inline)) {
        const auto i = at / 8;
        const auto shift = (at % 8) * 8;
        const auto next = i < 2 ? words[i + 1] : 0;
        // Shifting in two steps avoids a shift by 64, which is undefined, when the position falls
        // on a word boundary; the upper part then becomes zero as needed.
        return static_cast<std::uint32_t>((words[i] >> shift) | ((next << 1) << (63 - shift)));
    };
    const bool bold = (words[0] & 0xFFFF) == 0x3B31;  // "1;"
    std::size_t at = bold ? 2 : 0;
    // The first character sits in the lowest byte, which is why "38;2" compares as 0x323B3833.
    const auto head = bytesAt(at);  // "38;2" or "38;5"
    if (size - at < 6 || (head != 0x323B3833 && head != 0x353B3833) || (bytesAt(at + 4) & 0xFF) != ';') return false;
    const bool truecolour = head == 0x323B3833;
    at += 5;
    // Longer lists say more than a foreground: "r;g;b" takes at most 11 bytes, "n" 3.
    if (size - at > (truecolour ? 11u : 3u)) return false;
    // One to three digits, then ';' or, for the last value, the end of the list.
    const auto value = [&bytesAt, &at, size](std::uint32_t& out, bool last) __attribute__((always_inline)) {
        if (at >= size) return false;
        // Digits become 0 to 9 and other characters something larger. Adding 0x76 then lifts 10
        // and above to a set top bit: for "45;1" the first such byte is the third, so two digits
        // are read and give 45. A carry can disturb later bytes, hence only the first mark is
        // used.
        const auto digits = bytesAt(at) ^ 0x30303030u;
        // A byte's top bit is set from the first byte that is not a digit on.
        const auto notDigit = ((digits + 0x76767676u) | digits) & 0x80808080u;
        // Four digits in a row are left to the general parser.
        if (notDigit == 0) return false;
        const auto count = static_cast<std::size_t>(std::countr_zero(notDigit) >> 3);
        if (count == 0) return false;
        const auto a = digits & 0xFF;
        const auto b = (digits >> 8) & 0xFF;
        const auto c = (digits >> 16) & 0xFF;
        const auto v = count == 1 ? a : count == 2 ? a * 10 + b : a * 100 + b * 10 + c;
        at += count;
        if (last) {
            // The last value has to end exactly with the list. A trailing ';' would add an empty
            // code, which means a reset, so such a list is refused.
            if (at != size) return false;
        } else {
            // The separator is compared in its XORed form because `digits` has already been
            // transformed.
            if (((digits >> (8 * count)) & 0xFF) != (';' ^ 0x30)) return false;
            ++at;
        }
        // Up to 999 can be read from three digits; values above 255 are cut, so 300 becomes 255.
        out = std::min(v, 255u);
        return true;
    };
    if (truecolour) {
        std::uint32_t red = 0;
        std::uint32_t green = 0;
        std::uint32_t blue = 0;
        // All three values are read before anything is written, so a bad last one leaves the style
        // as it was.
        if (!value(red, false) || !value(green, false) || !value(blue, true)) return false;
        // The default style or an inline one with another foreground is still inline.
        const auto colour = ANSIColor::rgb(red, green, blue);
        // The same fields written in both, not a copy, which would read the fresh bytes back at once.
        for (auto* style : {&currentStyle, &currentStyleInterned_}) {
            style->foreground = colour;
            if (bold) style->bold = true;
        }
        // The new index is computed without the style table: the old bold, dim and italic bits are
        // kept and the colour is replaced. Starting from index 0 works too, since it has none of
        // these bits.
        constexpr auto attributes = StyleTable::kInlineBold | StyleTable::kInlineDim | StyleTable::kInlineItalic;
        currentStyleIndex_ = StyleTable::inlineCode(colour.packed(), (from & attributes) | (bold ? StyleTable::kInlineBold : 0u));
        return true;
    }
    std::uint32_t colour = 0;
    // The palette table below is keyed by colour and boldness alone, so its answers hold only when
    // starting from the default style.
    if (from != 0 || !value(colour, true)) return false;
    // "1;38;5;196" uses slot 256 + 196 = 452. Zero can mean "not known yet" because index 0 is the
    // default style, which a list with a foreground cannot produce.
    auto& known = paletteForegrounds_[(bold ? 256u : 0u) + colour];
    if (known != 0) {
        useStyleIndex(known);
        return true;
    }
    currentStyle.foreground = ANSIColor::indexed(colour);
    if (bold) currentStyle.bold = true;
    known = internCurrentStyle();
    return true;
}

void Screen::applySelectGraphicRenditionLearning(std::string_view parameters) {
    // Every way out leaves the style interned, so a row being appended to stays the target.
    const auto length = parameters.size();
    // Too long to be a key, so such a list is parsed each time it comes.
    if (length > kRenditionTextLimit) {
        applySelectGraphicRenditionUncached(parameters);
        internCurrentStyle();
        return;
    }
    std::uint64_t text[3];
    loadPadded(parameters.data(), length, text);
    // A truecolour list seen for the first time lately is read as it is: lists that give every word a colour of
    // its own never come again, and looking for them would only cost a miss and push out lists that do.
    if (hasTruecolour(parameters) && firstTruecolourSighting(text)) {
        applySelectGraphicRenditionUncached(parameters);
        internCurrentStyle();
        return;
    }
    // Taken before parsing, since it is the style the transition starts from. The method is called
    // rather than the field read because this path also runs when the style has been changed
    // without being interned.
    const auto from = currentStyleIndex();
    // The table is allocated on first need, so a screen that never gets here does not pay for it.
    if (renditionTransitions_.empty()) {
        renditionTransitions_.resize(kRenditionTransitions);
        lastRendition_ = 0;
        expectedRendition_ = 0;
    }
    const auto set = renditionSet(text, from);
    auto* ways = &renditionTransitions_[set];
    // A hit is still possible: the caller also comes here without searching when the style was not
    // interned.
    if (const auto* entry = findRendition(ways, text, from)) {
        followRendition(static_cast<std::size_t>(entry - renditionTransitions_.data()));
        useStyleIndex(entry->to);
        return;
    }
    applySelectGraphicRenditionUncached(parameters);
    const auto to = currentStyleIndex();
    // Moves the older entries up by one, dropping the last, to free the first place for the new
    // one. Copying from the back is required because the ranges overlap.
    std::copy_backward(ways, ways + kRenditionWays - 1, ways + kRenditionWays);
    ways[0] = RenditionTransition{{text[0], text[1], text[2]}, from, to};
    // `set` is the index of the first way, which is where the new entry was just placed.
    followRendition(set);
}

bool Screen::firstTruecolourSighting(const std::uint64_t (&text)[3]) {
    // Clearing now and then lets old sightings expire and keeps the bits from filling up until
    // every list looks familiar. It happens before the current list is recorded, so that one is
    // not lost.
    if (++truecolourSightings_ >= kTruecolourEpoch) {
        truecolourSeen_.fill(0);
        truecolourSightings_ = 0;
    }
    const auto hash = (text[0] * 0x9E3779B97F4A7C15ull) ^ (text[1] * 0xC2B2AE3D27D4EB4Full) ^ (text[2] * 0x165667B19E3779F9ull);
    // The multiplication binds tighter than the shift, so the top 12 bits remain: a number from 0
    // to 4095, spread over 64 words. Bit 130, for example, is bit 2 of word 2. Two lists sharing a
    // bit merely cause one to be remembered earlier than it need be.
    const auto bit = static_cast<std::size_t>((hash ^ (hash >> 29)) * 0xBF58476D1CE4E5B9ull >> 52);
    auto& word = truecolourSeen_[bit / 64];
    const auto mask = std::uint64_t{1} << (bit % 64);
    const bool first = (word & mask) == 0;
    word |= mask;
    return first;
}

void Screen::applySelectGraphicRenditionUncached(std::string_view parameters) {
    if (parameters.empty()) {
        applyGraphicRenditionCode(0);
        return;
    }
    // Most lists are a few short plain values, read without touching the heap.
    std::int64_t plain[16];
    // Fails for more than sixteen values, numbers over 18 digits or other characters; the slower
    // readers below then start again from the beginning of the text.
    if (std::size_t count = 0; readPlainValues(parameters, plain, std::size(plain), count)) {
        applyGraphicRenditionCodes(plain, count);
        return;
    }
    // Without a ':' the values suffice, with bad pieces read as zero. A ':' makes the list fail
    // here because its pieces need their own structure read.
    if (auto& codes = valueScratch_; parseValues(parameters, codes)) {
        applyGraphicRenditionCodes(codes.data(), codes.size());
        return;
    }
    // Mixed lists are handled piece by piece, so both notations can appear together:
    // "4:3;38;5;196" underlines through the colon reader, then takes 5 and 196 as the colour of
    // the 38.
    std::vector<std::string_view> pieces;
    splitEach(parameters, ';', [&](std::string_view piece) { pieces.push_back(piece); });
    std::size_t i = 0;
    while (i < pieces.size()) {
        if (pieces[i].find(':') != std::string_view::npos) {
            applyColonGraphicRendition(pieces[i]);
            ++i;
            continue;
        }
        const auto v = numberOrZero(pieces[i]);
        if (v == 38 || v == 48 || v == 58) {
            std::vector<std::int64_t> rest;
            for (std::size_t k = i + 1; k < pieces.size(); ++k) rest.push_back(numberOrZero(pieces[k]));
            std::size_t used = 0;
            if (auto color = parseExtendedColor(rest.data(), rest.size(), 0, used)) {
                (v == 38 ? currentStyle.foreground : v == 48 ? currentStyle.background : currentStyle.underlineColor) = color;
                i += used + 1;
                continue;
            }
        }
        // An incomplete colour also ends up here. Code 38, 48 or 58 alone changes nothing, and the
        // values after it are then read as codes in their own right.
        applyGraphicRenditionCode(v);
        ++i;
    }
}

void Screen::applyGraphicRenditionCodes(const std::int64_t* codes, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        const auto v = codes[i];
        if (v == 38 || v == 48 || v == 58) {
            std::size_t used = 0;
            if (auto color = parseExtendedColor(codes, size, i + 1, used)) {
                (v == 38 ? currentStyle.foreground : v == 48 ? currentStyle.background : currentStyle.underlineColor) = color;
                i += used + 1;
            } else {
                // Just the colour code is skipped when its values do not form a colour: "38;5"
                // leaves the foreground alone, and the 5 then turns on blinking.
                ++i;
            }
            continue;
        }
        applyGraphicRenditionCode(v);
        ++i;
    }
}

void Screen::applyGraphicRenditionCode(std::int64_t v) {
    // Only the working style is changed; interning is left to the callers further up, once the
    // whole list has been applied.
    auto& s = currentStyle;
    switch (v) {
    case 0:
        // Drops what earlier codes in the same list set as well, so "1;0;4" leaves just the
        // underline.
        s = Style{};
        return;
    case 1: s.bold = true; return;
    case 2: s.dim = true; return;
    case 3: s.italic = true; return;
    case 4:
        s.underline = true;
        s.doubleUnderline = false;
        return;
    case 5:
    case 6: s.blink = true; return;
    case 7: s.inverse = true; return;
    case 8: s.hidden = true; return;
    case 9: s.strikethrough = true; return;
    case 21:
        // `doubleUnderline` is set only along with `underline`, and the codes that end underlining
        // clear both.
        s.underline = true;
        s.doubleUnderline = true;
        return;
    case 22:
        // One code ends both intensities; neither can be switched off alone.
        s.bold = false;
        s.dim = false;
        return;
    case 23: s.italic = false; return;
    case 24:
        s.underline = false;
        s.doubleUnderline = false;
        return;
    case 25: s.blink = false; return;
    case 27: s.inverse = false; return;
    case 28: s.hidden = false; return;
    case 29: s.strikethrough = false; return;
    case 39: s.foreground.reset(); return;
    case 49: s.background.reset(); return;
    case 59: s.underlineColor.reset(); return;
    default: break;
    }
    // Codes outside the named colour ranges match neither test and are ignored.
    if (auto color = namedForegroundColor(v)) {
        s.foreground = ANSIColor::named(*color);
    } else if (auto background = namedBackgroundColor(v)) {
        s.background = ANSIColor::named(*background);
    }
}

void Screen::applyColonGraphicRendition(std::string_view piece) {
    // Parts stay optional so that an empty one can be told apart from a zero, which the rules
    // below depend on.
    std::vector<std::optional<std::int64_t>> parts;
    splitEach(piece, ':', [&](std::string_view part) { parts.push_back(parseNumber(part)); });
    // A leading part that is empty or not a number counts as code 0, so ":5" resets the style.
    if (parts.empty() || !parts[0]) {
        applyGraphicRenditionCode(0);
        return;
    }
    const auto first = *parts[0];
    auto& s = currentStyle;
    if (first == 4) {
        std::optional<std::int64_t> style;
        // Takes the first part that is present, so "4::2" is a double underline just like "4:2".
        for (std::size_t k = 1; k < parts.size() && !style; ++k) style = parts[k];
        if (!style) {
            s.underline = true;
            s.doubleUnderline = false;
        } else if (*style == 0) {
            s.underline = false;
            s.doubleUnderline = false;
        } else if (*style == 2) {
            s.underline = true;
            s.doubleUnderline = true;
        } else {
            // Curly, dotted and dashed styles have no field of their own and become a single
            // underline.
            s.underline = true;
            s.doubleUnderline = false;
        }
        return;
    }
    if (first == 38 || first == 48 || first == 58) {
        // "38:5" without a colour number changes nothing, where the ';' form would go on to read
        // the 5 as blink.
        if (parts.size() < 3 || !parts[1]) return;
        std::optional<ANSIColor> color;
        if (*parts[1] == 5) {
            // Empty parts are passed over, so "38:5::196" selects 196.
            for (std::size_t k = 2; k < parts.size(); ++k) {
                if (parts[k]) {
                    color = ANSIColor::indexed(*parts[k]);
                    break;
                }
            }
        } else if (*parts[1] == 2) {
            std::vector<std::int64_t> present;
            for (std::size_t k = 2; k < parts.size(); ++k) {
                if (parts[k]) present.push_back(*parts[k]);
            }
            // The last three present values are used because a colour space may stand before them,
            // filled or empty: "38:2:1:10:20:30" and "38:2::10:20:30" both give 10, 20, 30.
            if (present.size() >= 3) {
                const auto n = present.size();
                color = ANSIColor::rgb(present[n - 3], present[n - 2], present[n - 1]);
            }
        }
        if (color) (first == 38 ? s.foreground : first == 48 ? s.background : s.underlineColor) = color;
        return;
    }
    if (first == 59) {
        s.underlineColor.reset();
        return;
    }
    // For other codes the parts after the first are ignored.
    applyGraphicRenditionCode(first);
}

// --- modes ------------------------------------------------------------------------------------------------

void Screen::setPrivateModes(const std::vector<std::int64_t>& values, bool enabled) {
    const auto modes = values;  // the scratch list may be reused below
    for (const auto mode : modes) {
        switch (mode) {
        case 1:
            applicationCursorKeysEnabled = enabled;
            break;
        case 6: {
            // Switching in either direction homes the cursor, because row numbers now count from a
            // different place.
            originMode = enabled;
            auto& screen = currentScreen();
            const auto top = screenTopOf(screen);
            screen.cursor = {enabled ? top + screen.scrollRegionTop : top, 0};
            break;
        }
        case 7:
            autoWrapEnabled = enabled;
            break;
        case 25:
            cursorHidden = !enabled;
            break;
        case 47:
        case 1047:
            // Enabling clears the alternate screen even if it is already in use. Unlike 1049,
            // these modes neither save nor restore the cursor.
            if (enabled) {
                usingAlternateScreen = true;
                clearAlternateScreen();
            } else {
                usingAlternateScreen = false;
            }
            break;
        case 1000:
            // The three tracking modes share one field, so the latest replaces the others and
            // switching off one of them ends tracking: after enabling 1002, disabling 1000 turns
            // it off.
            mouseTrackingMode = enabled ? MouseTrackingMode::button : MouseTrackingMode::disabled;
            break;
        case 1002:
            mouseTrackingMode = enabled ? MouseTrackingMode::drag : MouseTrackingMode::disabled;
            break;
        case 1003:
            mouseTrackingMode = enabled ? MouseTrackingMode::any : MouseTrackingMode::disabled;
            break;
        case 1004:
            focusReportingEnabled = enabled;
            break;
        case 1006:
            mouseSGREnabled = enabled;
            break;
        case 1048:
            if (enabled) {
                saveCursor();
            } else {
                restoreCursor();
            }
            break;
        case 1049:
            switchAlternateScreen(enabled);
            break;
        case 2004:
            // Taken as a sign that a prompt is at hand. If the text left of the cursor is
            // recognised as one, the anchor goes to its end at once; otherwise the anchor is
            // cleared and a later capture is requested.
            if (enabled) {
                bracketedPasteEnabled = true;
                const auto& screen = currentScreen();
                const auto row = clampValue<std::int64_t>(screen.cursor.row, 0, screen.lineCount() - 1);
                const auto column = screen.cursor.column;
                if (screen.hasRow(row) && column >= 1) {
                    // Cells at or right of the cursor are not considered, and the anchor cannot
                    // end up past the cursor.
                    const auto limit = std::min(std::max<std::int64_t>(columnCount, 1), column);
                    if (auto n = promptPrefixLength(screen.lines[static_cast<std::size_t>(row)].cells(), limit)) {
                        prompt_.setAnchor(CursorPosition{row, std::min(std::max<std::int64_t>(*n, 0), limit)});
                        // Leaves the switch, so the fallback below does not erase the anchor just
                        // set.
                        break;
                    }
                }
                prompt_.setAnchor(std::nullopt);
                prompt_.requestCapture();
            } else {
                bracketedPasteEnabled = false;
                // Without an anchor, cursorForward again follows only soft-wrapped rows.
                prompt_.setAnchor(std::nullopt);
            }
            break;
        default:
            break;
        }
    }
}

void Screen::clearAlternateScreen() {
    // Works on the alternate buffer by name, whichever screen is in use, and leaves it as tall as
    // the grid with the cursor at the top left.
    auto& screen = alternateScreen;
    screen.lines.clear();
    screen.lines.push_back(screen.makeEmptyLine());
    screen.touchAll();
    screen.cursor = {0, 0};
    // A cursor saved during an earlier use must not be restored in the new one.
    screen.savedCursor.reset();
    screen.savedState.reset();
    screen.scrollRegionTop = 0;
    screen.scrollRegionBottom = rowCount - 1;
    screen.ensureRow(rowCount - 1);
}

void Screen::switchAlternateScreen(bool enabled) {
    if (enabled) {
        // The save is made on the primary buffer directly, so it is the primary's position that is
        // stored even if the alternate screen is already showing.
        auto& primary = primaryScreen;
        primary.savedCursor = primary.cursor;
        primary.savedState = SavedTerminalState{primary.cursor, currentStyle, cursorShape, originMode, autoWrapEnabled};
        usingAlternateScreen = true;
        clearAlternateScreen();
    } else {
        // The flag has to change first, because restoreCursor works on the current screen and
        // would otherwise look for the save in the alternate one.
        usingAlternateScreen = false;
        restoreCursor();
    }
}

}  // namespace kestrix::TerminalANSIEmulator
