/*
 * Finds where a shell prompt ends on the screen and remembers that spot while output moves, so
 * that typed input can be read back from the cells. The spot is anchor_; the event methods update
 * it, ask for a new one through captureRequested_, or keep a copy in the redraw fields while a
 * line editor repaints. The text readers prefer the anchor and otherwise use promptPrefixLength(),
 * which tries a learned prompt, then cheap cell tests, and regular expressions last. Rows are
 * indexes into the screen's lines, so linesRemoved() and reflowed() must be called when lines
 * leave or rewrap.
 */
#include "terminal/TerminalPromptTracker.hpp"

#include "terminal/TerminalScreen.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrix::TerminalANSIEmulator {

namespace {

// Bounds the work per row: a prompt whose sign stands beyond this many cells is not recognised,
// learned or not.
constexpr std::int64_t kPromptExaminedCells = 220;

// Other code relies on this order and these forms: promptPrefixLength() singles out the first and
// last by index, anySign() counts on a sign or '>' in each, mayStartPrompt() lists their possible
// first characters, and simplePromptLength() repeats the last two by hand. A new or changed
// pattern has to be carried into those.
const char* const kPromptPatterns[] = {
    R"(\A\[[^\]\r\n]+@[^\]\r\n]+[^\]\r\n]*\][#$%] ?)",
    R"(\A[A-Za-z0-9._-]+@[A-Za-z0-9._-]+(?::[^#$%\r\n]{0,160})?[#$%] ?)",
    // fish's own: user@host, a blank, the folder (a branch, a failed status), then '>' or '#'.
    R"(\A[A-Za-z0-9._-]+@[A-Za-z0-9._-]+ [^#$%>\r\n]{1,160}[#$%>] )",
    R"(\A[A-Za-z0-9._-]{1,64}[#$%] ?)",
    R"(\A[#$%>] )",
};

// Patterns are compiled once; matchers are per thread because they carry match state.
icu::RegexMatcher* promptMatcher(std::size_t index) {
    struct Patterns {
        std::unique_ptr<icu::RegexPattern> patterns[std::size(kPromptPatterns)];
        Patterns() {
            for (std::size_t i = 0; i < std::size(kPromptPatterns); ++i) {
                UErrorCode status = U_ZERO_ERROR;
                UParseError parseError;
                patterns[i].reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kPromptPatterns[i]), 0,
                                                             parseError, status));
                // A pattern that fails to compile stays null; promptMatcher() then returns null
                // for it and the matching loop moves on to the next.
                if (U_FAILURE(status)) patterns[i].reset();
            }
        }
    };
    static const Patterns compiled;
    thread_local std::unique_ptr<icu::RegexMatcher> matchers[std::size(kPromptPatterns)];
    // Created on first use in each thread. If creation fails the slot stays null, and the next
    // call tries again.
    if (!matchers[index] && compiled.patterns[index]) {
        UErrorCode status = U_ZERO_ERROR;
        matchers[index].reset(compiled.patterns[index]->matcher(status));
        if (U_FAILURE(status)) matchers[index].reset();
    }
    return matchers[index].get();
}

bool mayStartPrompt(std::uint32_t c) {
    return c == '[' || c == '#' || c == '$' || c == '%' || c == '>' || c == '.' || c == '_' || c == '-' ||
           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isNameCharacter(std::uint32_t c) {
    static constexpr auto names = [] {
        std::array<bool, 128> table{};
        for (std::uint32_t x = 0; x < 128; ++x) {
            table[x] = x == '.' || x == '_' || x == '-' || (x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') ||
                       (x >= '0' && x <= '9');
        }
        return table;
    }();
    // The bound has to be tested first: cell values can be far larger than the 128 entries of the
    // table.
    return c < 128 && names[c];
}

bool isSign(std::uint32_t c) { return c == '#' || c == '$' || c == '%'; }

// Whether any of cells[from, examined) holds a sign or '>'.
bool anySignFrom(const Cell* cells, std::size_t from, std::size_t examined) {
    // Without branches, so the compiler can vectorise it.
    std::uint32_t sign = 0;
    for (std::size_t x = from; x < examined; ++x) {
        const auto c = cells[x].character;
        sign |= static_cast<std::uint32_t>(c == '#') | static_cast<std::uint32_t>(c == '$') |
                static_cast<std::uint32_t>(c == '%') | static_cast<std::uint32_t>(c == '>');
    }
    return sign != 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Eight cells at a time: their characters gathered into one register (in an order that does not matter here)
// and compared with the four at once.
__attribute__((target("avx2"))) bool anySignWide(const Cell* cells, std::size_t examined) {
    // Eight cells are read as two 32-byte loads, which needs 8-byte cells with the character in
    // the first four bytes. A change to the layout of Cell breaks the shuffle below.
    static_assert(sizeof(Cell) == 8);
    const auto hash = _mm256_set1_epi32('#');
    const auto dollar = _mm256_set1_epi32('$');
    const auto percent = _mm256_set1_epi32('%');
    const auto greater = _mm256_set1_epi32('>');
    auto found = _mm256_setzero_si256();
    std::size_t x = 0;
    for (; x + 8 <= examined; x += 8) {
        const auto* p = reinterpret_cast<const __m256i*>(cells + x);
        const auto a = _mm256_castsi256_ps(_mm256_loadu_si256(p));
        const auto b = _mm256_castsi256_ps(_mm256_loadu_si256(p + 1));
        // 0x88 picks words 0 and 2 from each half of both registers, which are the characters; the
        // style words are left out.
        const auto c = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
        found = _mm256_or_si256(found, _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(c, hash), _mm256_cmpeq_epi32(c, dollar)),
                                                       _mm256_or_si256(_mm256_cmpeq_epi32(c, percent), _mm256_cmpeq_epi32(c, greater))));
    }
    // testz gives 1 when no bit is set, so the negation means a hit. The cells left over go to the
    // plain loop: with 220 examined, 216 are compared here and 4 there.
    if (!_mm256_testz_si256(found, found)) return true;
    return anySignFrom(cells, x, examined);
}
#endif

// Whether any of the first `examined` cells holds a sign or '>': every pattern needs one.
bool anySign(const std::vector<Cell>& cells, std::size_t examined) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Checked at run time because only anySignWide() is built for AVX2; a processor without it
    // would stop on an illegal instruction.
    if (examined >= 8 && __builtin_cpu_supports("avx2")) return anySignWide(cells.data(), examined);
#endif
    return anySignFrom(cells.data(), 0, examined);
}

// Whether a cell holds an '@' or a cluster, either of which the first two patterns need (a cluster might hide one).
bool mayNeedPatterns(const std::vector<Cell>& cells, std::size_t first, std::size_t examined) {
    // Without branches, so the compiler can vectorise it.
    std::uint32_t atOrCluster = 0;
    for (auto x = first; x < examined; ++x) {
        const auto c = cells[x].character;
        atOrCluster |= static_cast<std::uint32_t>(c == '@') | static_cast<std::uint32_t>(c >= Cell::kClusterBase);
    }
    return atOrCluster != 0;
}

enum class SimpleMatch : std::uint8_t { none, found, undecided };

// A line that does not start with '[' can match the first pattern in no case and the second only with an '@'
// right after its leading run of name characters; without one, the last two patterns remain: that run (1 to 64
// characters) ended by a sign, or a sign or '>' then a space; an optional space follows a sign. They are
// matched here on the cells, where each character is ASCII and one column. Undecided when an '@' follows the
// run, or a cluster or a stray wide continuation sits where the patterns look: those take the patterns.
SimpleMatch simplePromptLength(const std::vector<Cell>& cells, std::size_t first, std::size_t examined,
                               std::int64_t& length) {
    auto isCluster = [&](std::size_t x) { return cells[x].character >= Cell::kClusterBase; };
    // The patterns read the text without wide continuations.
    auto next = [&](std::size_t x) {
        while (x < examined && cells[x].isWideContinuation()) ++x;
        return x;
    };
    const auto c0 = cells[first].character;
    // A leading sign or '>' fits only the last pattern, which insists on the space: "$ ls" gives
    // 2, "$ls" gives none.
    if (isSign(c0) || c0 == '>') {
        const auto x = next(first + 1);
        // The patterns see the separate characters of a cluster, and its first could be the space
        // they want, so the cells alone cannot settle it.
        if (x < examined && isCluster(x)) return SimpleMatch::undecided;
        if (x < examined && cells[x].character == ' ') {
            length = 2;
            return SimpleMatch::found;
        }
        return SimpleMatch::none;
    }
    // A wide continuation's bit puts its key beyond every name character, so one test covers both.
    auto isName = [&](std::size_t x) {
        return isNameCharacter(cells[x].character | (cells[x].styleBits & Cell::kContinuationBit));
    };
    auto x = first;
    while (x < examined && isName(x)) ++x;
    // An '@' may lead into the user@host patterns, and a cluster or continuation hides what the
    // patterns would read there, so none of these may be answered with a plain "none".
    if (x < examined && (cells[x].character == '@' || isCluster(x) || cells[x].isWideContinuation())) {
        return SimpleMatch::undecided;
    }
    const auto run = x - first;
    if (run < 1 || run > 64 || x >= examined || !isSign(cells[x].character)) return SimpleMatch::none;
    const auto after = next(x + 1);
    if (after < examined && isCluster(after)) return SimpleMatch::undecided;
    const bool space = after < examined && cells[after].character == ' ';
    // Run, sign and optional space: "web-1$ ls" has a run of 5, so the length is 5 + 1 + 1 = 7,
    // the column where "ls" begins. Without the space it would be 6.
    length = static_cast<std::int64_t>(run) + 1 + (space ? 1 : 0);
    return SimpleMatch::found;
}

}  // namespace

// --- prompt matching ------------------------------------------------------------------------------------------

std::optional<std::int64_t> PromptTracker::promptPrefixLength(const Screen& model, const std::vector<Cell>& cells,
                                                               std::int64_t limit) const {
    // The shortest prompts the patterns accept, such as "a$" or "$ ", take two columns.
    if (limit < 2) return std::nullopt;
    const auto examined = std::min<std::int64_t>({limit, kPromptExaminedCells, static_cast<std::int64_t>(cells.size())});
    if (examined <= 0) return std::nullopt;
    // Tried before the filters below, because a learned prompt may begin with a character that
    // mayStartPrompt() refuses.
    if (const auto learned = learnedPromptLength(cells, static_cast<std::size_t>(examined))) return std::min(*learned, limit);
    std::size_t firstIndex = 0;
    while (firstIndex < static_cast<std::size_t>(examined) && cells[firstIndex].isWideContinuation()) ++firstIndex;
    if (firstIndex >= static_cast<std::size_t>(examined) || !mayStartPrompt(cells[firstIndex].character)) return std::nullopt;
    // Every way to a prompt needs a sign or '>' among the cells: most lines of output have none.
    if (!anySign(cells, static_cast<std::size_t>(examined))) return std::nullopt;
    if (cells[firstIndex].character != '[') {
        std::int64_t length = 0;
        switch (simplePromptLength(cells, firstIndex, static_cast<std::size_t>(examined), length)) {
        case SimpleMatch::none:
            return std::nullopt;
        case SimpleMatch::found:
            return std::min(length, limit);
        case SimpleMatch::undecided:
            break;
        }
    }
    // A line starting with '[' can match only the first pattern, which needs an '@' (a cluster might hide one).
    if (cells[firstIndex].character == '[' && !mayNeedPatterns(cells, firstIndex, static_cast<std::size_t>(examined))) {
        return std::nullopt;
    }

    // The text is gathered in a plain buffer and handed to the matchers as a read-only alias.
    std::u16string units;
    units.reserve(static_cast<std::size_t>(examined));
    // A match ends at a UTF-16 offset but callers need columns, and the two drift apart: a wide
    // character may be one unit and two columns, and one outside the basic plane takes two units.
    std::vector<std::pair<std::int32_t, int>> ends;  // UTF-16 end and width of each character
    ends.reserve(static_cast<std::size_t>(examined));
    for (std::int64_t x = 0; x < examined; ++x) {
        const auto& cell = cells[static_cast<std::size_t>(x)];
        if (cell.isWideContinuation()) continue;
        if (cell.character < 0x80) {
            // One byte: one UTF-16 unit, one column.
            units.push_back(static_cast<char16_t>(cell.character));
            ends.emplace_back(static_cast<std::int32_t>(units.size()), 1);
            continue;
        }
        const auto character = model.cellCharacter(cell);
        const auto converted = icu::UnicodeString::fromUTF8(character);
        units.append(converted.getBuffer(), static_cast<std::size_t>(converted.length()));
        ends.emplace_back(static_cast<std::int32_t>(units.size()), terminalCellWidth(character));
    }
    if (units.empty()) return std::nullopt;
    const icu::UnicodeString text(false, units.data(), static_cast<std::int32_t>(units.size()));
    for (std::size_t p = 0; p < std::size(kPromptPatterns); ++p) {
        // The first pattern starts with a bracket and the last with a sign and a space.
        if (p == 0 && units[0] != u'[') continue;
        if (p == std::size(kPromptPatterns) - 1 && (units.size() < 2 || units[1] != u' ')) continue;
        auto* matcher = promptMatcher(p);
        if (matcher == nullptr) continue;
        // The matcher refers to this text instead of copying it, and it outlives the call as a
        // thread_local. It must therefore be reset before each match, or it would read a buffer
        // that is gone.
        matcher->reset(text);
        UErrorCode status = U_ZERO_ERROR;
        // Every pattern is anchored at the start, so a match there is the only one.
        if (!matcher->lookingAt(status) || U_FAILURE(status)) continue;
        const auto matchEnd = matcher->end(status);
        std::int64_t width = 0;
        std::int32_t start = 0;
        // Adds up the widths of the characters that begin before the end of the match. For "[用@h]$
        // " the match ends at unit 7 and the sum is 8 columns.
        for (const auto& [end, w] : ends) {
            if (start >= matchEnd) break;
            width += w;
            start = end;
        }
        if (width >= 2) return std::min(width, limit);
    }
    return std::nullopt;
}

// Looks for a prompt that ends at or before the cursor on its row. The cursor column is the limit,
// so cells to its right cannot become part of the prompt: with "user@host:~$ " on row 7 and the
// cursor at column 13, the anchor is {7, 13}. At column 0 there is nothing to the left, hence no
// anchor.
std::optional<CursorPosition> PromptTracker::anchorAtCursor(const Screen& model) const {
    const auto& screen = model.currentScreen();
    if (screen.lines.empty()) return std::nullopt;
    const auto row = clampValue<std::int64_t>(screen.cursor.row, 0, screen.lineCount() - 1);
    const auto column = screen.cursor.column;
    if (column <= 0) return std::nullopt;
    const auto limit = std::min(std::max<std::int64_t>(model.columnCount, 1), column);
    const auto p = promptPrefixLength(model, model.readCells(screen.lines[static_cast<std::size_t>(row)]), limit);
    if (!p) return std::nullopt;
    return CursorPosition{row, std::min(limit, std::max<std::int64_t>(*p, 0))};
}

// Joins the cells from row a, column u up to but not including row b, column l. Rows are joined
// without a line break, as parts of one wrapped line. The first row starts at u, the last stops at
// l, and rows between are taken whole; missing rows and empty ones add nothing.
std::string PromptTracker::collectText(const Screen& model, std::int64_t a, std::int64_t u, std::int64_t b,
                                       std::int64_t l) const {
    const auto& screen = model.currentScreen();
    const auto width = model.columnCount >= 2 ? model.columnCount : 1;
    std::string out;
    for (auto r = a; r <= b; ++r) {
        if (!screen.hasRow(r)) continue;
        const auto& cells = model.readCells(screen.lines[static_cast<std::size_t>(r)]);
        if (cells.empty()) continue;
        const auto count = static_cast<std::int64_t>(cells.size());
        std::int64_t from = 0;
        std::int64_t to = 0;
        if (a == b) {
            from = u;
            to = std::min(l, count);
        } else if (r == a) {
            from = u;
            to = std::min(width, std::max(count, u));
        } else if (r == b) {
            to = std::min(l, count);
        } else {
            to = std::min(width, count);
        }
        for (auto x = std::max<std::int64_t>(from, 0); x < to && x < count; ++x) {
            const auto& cell = cells[static_cast<std::size_t>(x)];
            // The character's first cell already supplied the whole text, so its continuation is
            // passed over.
            if (!cell.isWideContinuation()) out += model.cellCharacter(cell);
        }
    }
    return out;
}

namespace {

// Climbs while the row is marked as wrapped from the one above. A row that is not wrapped is its
// own start, and row 0 ends the climb.
std::int64_t logicalLineStart(const ScreenBuffer& screen, std::int64_t row) {
    auto r = row;
    while (r > 0 && screen.hasRow(r) && screen.lines[static_cast<std::size_t>(r)].softWrappedFromPrevious) --r;
    return r;
}

}  // namespace

// Reads the input from the prompt to the cursor, trying three places for the prompt's end: the
// anchor, the first row of the wrapped line, then the cursor's own row. An anchor below the cursor
// is passed over. editableRegion() repeats these branches in the same order, so a change here
// belongs there too.
std::optional<std::string> PromptTracker::editableInputText(const Screen& model) const {
    const auto& screen = model.currentScreen();
    if (screen.lines.empty()) return std::nullopt;
    const auto n = screen.lineCount();
    const auto width = model.columnCount >= 2 ? model.columnCount : 1;
    const auto row = clampValue<std::int64_t>(screen.cursor.row, 0, n - 1);
    const auto col = screen.cursor.column;
    if (const auto& anchor = anchor_; anchor && anchor->row <= row) {
        const auto a = clampValue<std::int64_t>(anchor->row, 0, n - 1);
        const auto u = clampValue<std::int64_t>(anchor->column, 0, width);
        const auto l = clampValue<std::int64_t>(col, 0, width);
        // The cursor stands on the prompt or right at its end, so nothing lies between them.
        if (a == row && u >= l) return std::nullopt;
        return trimmedTrailing(collectText(model, a, u, row, l));
    }
    if (row > 0) {
        const auto s = logicalLineStart(screen, row);
        if (s < row) {
            const auto& line = screen.lines[static_cast<std::size_t>(s)];
            // A wrapped line shows its prompt on the first row only; on the cursor's row there
            // would be just the continued input.
            if (auto p = promptPrefixLength(model, model.readCells(line), model.usedLength(line))) {
                return trimmedTrailing(collectText(model, s, *p, row, clampValue<std::int64_t>(col, 0, width)));
            }
        }
    }
    const auto& line = screen.lines[static_cast<std::size_t>(row)];
    const auto p = promptPrefixLength(model, model.readCells(line), model.usedLength(line));
    if (!p) return std::nullopt;
    const auto e = std::min(std::max(col, *p), width);
    // With "$ make" and the cursor at column 6, *p is 2 and columns 2 to 5 are read, giving
    // "make". A cursor at column 2 or before leaves an empty range and no text.
    if (*p >= e) return std::nullopt;
    std::string out;
    const auto& cells = model.readCells(line);
    const auto end = std::min<std::int64_t>(e, static_cast<std::int64_t>(cells.size()));
    for (auto x = *p; x < end; ++x) {
        const auto& cell = cells[static_cast<std::size_t>(x)];
        if (!cell.isWideContinuation()) out += model.cellCharacter(cell);
    }
    return trimmedTrailing(std::move(out));
}

// Pairs the text from editableInputText() with the positions it was read between. The text is
// fetched first, so a row without a prompt or without input gives no region, and the branches
// below then find the start that this text came from.
std::optional<EditableRegion> PromptTracker::editableRegion(const Screen& model) const {
    auto text = editableInputText(model);
    if (!text) return std::nullopt;
    const auto& screen = model.currentScreen();
    if (screen.lines.empty()) return std::nullopt;
    const auto n = screen.lineCount();
    const auto width = model.columnCount >= 2 ? model.columnCount : 1;
    const auto row = clampValue<std::int64_t>(screen.cursor.row, 0, n - 1);
    const auto col = clampValue<std::int64_t>(screen.cursor.column, 0, width);
    EditableRegion region;
    region.cursor = {row, col};
    region.text = std::move(*text);
    if (const auto& anchor = anchor_; anchor && anchor->row <= row) {
        const auto a = std::max<std::int64_t>(anchor->row, 0);
        const auto u = std::max<std::int64_t>(anchor->column, 0);
        // The region must not be empty: the anchor has to lie on an earlier row than the cursor or
        // to its left.
        if (!(a < row || u < col)) return std::nullopt;
        region.anchor = {std::min(a, n - 1), std::min(u, width)};
        return region;
    }
    if (row > 0) {
        const auto s = logicalLineStart(screen, row);
        if (s < row) {
            const auto& line = screen.lines[static_cast<std::size_t>(s)];
            if (auto p = promptPrefixLength(model, model.readCells(line), model.usedLength(line))) {
                region.anchor = {s, *p};
                return region;
            }
        }
    }
    const auto& line = screen.lines[static_cast<std::size_t>(row)];
    const auto p = promptPrefixLength(model, model.readCells(line), model.usedLength(line)).value_or(0);
    if (p < col) {
        region.anchor = {row, p};
        return region;
    }
    return std::nullopt;
}

// Reads the whole logical line, including what stands to the right of the cursor, since a shell
// runs the full line wherever the cursor is. No value means that no prompt was found or the
// alternate screen is in use; an empty string means a prompt with nothing typed after it.
std::optional<std::string> PromptTracker::submittedLineText(const Screen& model) const {
    if (model.usingAlternateScreen) return std::nullopt;
    const auto& screen = model.currentScreen();
    if (screen.lines.empty()) return std::nullopt;
    const auto n = screen.lineCount();
    const auto width = model.columnCount >= 2 ? model.columnCount : 1;
    const auto row = clampValue<std::int64_t>(screen.cursor.row, 0, n - 1);
    const auto start = logicalLineStart(screen, row);
    auto end = row;
    while (end + 1 < n && screen.lines[static_cast<std::size_t>(end + 1)].softWrappedFromPrevious) ++end;
    CursorPosition from;
    // The anchor counts only if it lies on this logical line and not below the cursor; one left on
    // another line would bring in unrelated rows.
    if (anchor_ && anchor_->row >= start && anchor_->row <= row) {
        from = {anchor_->row, clampValue<std::int64_t>(anchor_->column, 0, width)};
    } else {
        const auto& line = screen.lines[static_cast<std::size_t>(start)];
        const auto p = promptPrefixLength(model, model.readCells(line), model.usedLength(line));
        if (!p) return std::nullopt;
        from = {start, *p};
    }
    const auto last = model.usedLength(screen.lines[static_cast<std::size_t>(end)]);
    // On a single row the end is kept from falling before the start: a bare "$ " whose used length
    // is 1 gives the empty range 2 to 2.
    auto text = collectText(model, from.row, from.column, end, end == from.row ? std::max(last, from.column) : last);
    // A shell that draws its prompt twice on one row (after a line it answered with no output) leaves the
    // first copy in front of the input.
    const auto promptText = collectText(model, from.row, 0, from.row, from.column);
    const auto leadingSpaces = [](const std::string& value) { return value.find_first_not_of(' '); };
    // Strips copies at the front one by one. With promptText "$ " and text "$ ls", the first pass
    // leaves "ls" and the loop ends. The test for an empty promptText is needed because an empty
    // string matches everywhere and would keep the loop going.
    for (auto at = leadingSpaces(text); !promptText.empty() && at != std::string::npos &&
                                        text.compare(at, promptText.size(), promptText) == 0;
         at = leadingSpaces(text)) {
        text.erase(0, at + promptText.size());
    }
    // So does a prompt drawn again while the line was typed; a short one ("$ ") may be part of the command.
    if (const auto prompt = trimmedTrailing(promptText).value_or(""); prompt.size() >= 4) {
        // The search resumes at the place of the erased copy, so two copies side by side both go.
        for (auto at = text.find(promptText); at != std::string::npos; at = text.find(promptText, at)) {
            text.erase(at, promptText.size());
        }
        // A copy at the very end may lack its trailing space and so escape the search above; here
        // both sides are compared trimmed.
        if (const auto kept = trimmedTrailing(text).value_or(""); kept.ends_with(prompt)) text = kept.substr(0, kept.size() - prompt.size());
    }
    const auto first = leadingSpaces(text);
    if (first == std::string::npos) return std::string();
    return trimmedTrailing(text.substr(first)).value_or("");
}

// --- bookkeeping ----------------------------------------------------------------------------------------------

void PromptTracker::reset() { *this = PromptTracker(); }

// Matches the learned stem cell by cell from column 0, then looks for the learned sign in the text
// that follows, so the part between them may vary. With stem "user@host:" and sign '$', the row
// "user@host:~/src$ ls" gives 16, the column after the sign; the space is not included.
std::optional<std::int64_t> PromptTracker::learnedPromptLength(const std::vector<Cell>& cells, std::size_t examined) const {
    const auto& stem = learnedPrompt_.stem;
    if (stem.empty() || stem.size() > examined) return std::nullopt;
    for (std::size_t x = 0; x < stem.size(); ++x) {
        if (cells[x].character != static_cast<unsigned char>(stem[x])) return std::nullopt;
    }
    // Starts on the stem's last character, so a stem that already ends with the sign is accepted.
    // A blank or empty cell before the sign ends the search without a prompt.
    for (std::size_t x = stem.size() - 1; x < examined; ++x) {
        const auto character = cells[x].character;
        if (character == static_cast<unsigned char>(learnedPrompt_.sign)) return static_cast<std::int64_t>(x + 1);
        if (character == ' ' || character == 0) return std::nullopt;
    }
    return std::nullopt;
}

// Answers a pending request as well, even when the new anchor is empty.
void PromptTracker::setAnchor(std::optional<CursorPosition> anchor) {
    anchor_ = anchor;
    captureRequested_ = false;
}

void PromptTracker::requestCapture() { captureRequested_ = true; }

// Returns true for a space that directly follows a one-column move to the right, and notes one
// backspace to ignore for it. backspace() uses up that note later, so the pair leaves the redraw
// state alone.
bool PromptTracker::printed(bool isSpace) {
    if (rightRedisplay_ && isSpace) {
        rightRedisplay_ = false;
        ignoredBackspaces_ += 1;
        return true;
    }
    rightRedisplay_ = false;
    lastWasCarriageReturn_ = false;
    return false;
}

// Returns true while noted backspaces remain. One without a note is a real step back and ends the
// redraw under way.
bool PromptTracker::backspace() {
    lastWasCarriageReturn_ = false;
    if (ignoredBackspaces_ >= 1) {
        ignoredBackspaces_ -= 1;
        return true;
    }
    clearRedraw();
    return false;
}

void PromptTracker::tab() {
    rightRedisplay_ = false;
    lastWasCarriageReturn_ = false;
}

// The input line is over, so the anchor, the noted backspaces and the redraw all go. Whether a
// prompt is looked for next depends on bare alone, which also overwrites an earlier request.
void PromptTracker::lineFeed(bool bare) {
    rightRedisplay_ = false;
    anchor_.reset();
    captureRequested_ = bare;
    ignoredBackspaces_ = 0;
    clearRedraw();
    lastWasCarriageReturn_ = false;
}

void PromptTracker::carriageReturn(CursorPosition cursor, bool onWrappedRow) {
    rightRedisplay_ = false;
    // A line editor crossing the right edge prints a space that wraps and returns to the start of the new row:
    // the input goes on there, it is not redrawn from the prompt.
    if (!(onWrappedRow && anchor_ && cursor.row > anchor_->row)) returnedToLineStart(cursor);
    // Set last and regardless of the branch above; printed text, a tab, a backspace or a line feed
    // clears it again.
    lastWasCarriageReturn_ = true;
}

// Without an anchor a return to column 0 asks for a capture, as a prompt may be about to appear.
// With one, it begins a redraw: the anchor is copied and stays in force, and the two flags start
// afresh.
void PromptTracker::returnedToLineStart(CursorPosition cursor) {
    if (!anchor_) {
        captureRequested_ = true;
        clearRedraw();
        return;
    }
    const auto previousEnd = redrawEndRow_.value_or(anchor_->row);
    redrawAnchor_ = anchor_;
    // The end row only grows during a redraw. With the anchor on row 10, a return from row 12 sets
    // it to 12, and a later one on row 10 leaves it there, so the lower rows still count as part
    // of the input.
    redrawEndRow_ = std::max(cursor.row, previousEnd);
    captureRequested_ = false;
    redrawAwaitsCarriageReturn_ = false;
    redrawSawVerticalMove_ = false;
}

void PromptTracker::otherControl() {
    rightRedisplay_ = false;
    lastWasCarriageReturn_ = false;
}

// Forgets the same state as a line feed but also withdraws a capture request, whatever came
// before.
void PromptTracker::index() {
    anchor_.reset();
    captureRequested_ = false;
    rightRedisplay_ = false;
    ignoredBackspaces_ = 0;
    clearRedraw();
}

// Moving up from below the anchor starts a redraw of the input, or extends the one under way.
void PromptTracker::cursorMovedUp(std::int64_t oldRow) {
    // Recorded before the early return, so a move up is noted even when it does not start below
    // the anchor.
    if (redrawAnchor_ && !redrawAwaitsCarriageReturn_) redrawSawVerticalMove_ = true;
    if (!anchor_ || anchor_->row >= oldRow) return;
    const bool wasPending = redrawAnchor_.has_value();
    if (!wasPending) redrawAnchor_ = anchor_;
    redrawEndRow_ = std::max(redrawEndRow_.value_or(oldRow), oldRow);
    // A redraw begun by this move still waits for its carriage return; one already begun by a
    // carriage return does not start waiting again. With the anchor on row 4, a first move from
    // row 6 sets end row 6 and the wait, and a second from row 5 changes neither.
    redrawAwaitsCarriageReturn_ = !wasPending || redrawAwaitsCarriageReturn_;
}

// One step right over the input is how a line editor redisplays a character: the space it may print next
// redraws nothing.
void PromptTracker::cursorForward(std::int64_t parameter) {
    // A count of 0 means one column in ANSI cursor moves, so it is treated like 1. A longer move
    // clears the flag.
    rightRedisplay_ = anchor_.has_value() && (parameter == 0 || parameter == 1);
}

// Ends only the redraw; the anchor stays valid.
void PromptTracker::cursorBackward() { clearRedraw(); }

// Follows lines dropped from the top of the screen's list. With 3 removed, row 10 becomes 7 and
// row 3 becomes 0, while a position on row 2 is gone with its line.
void PromptTracker::linesRemoved(std::int64_t removed) {
    if (removed <= 0) return;
    auto shift = [removed](std::optional<CursorPosition>& position) {
        if (!position) return;
        if (position->row - removed < 0) {
            position.reset();
        } else {
            position->row -= removed;
        }
    };
    shift(anchor_);
    shift(redrawAnchor_);
    if (redrawEndRow_) {
        if (*redrawEndRow_ - removed < 0) {
            redrawEndRow_.reset();
        } else {
            *redrawEndRow_ -= removed;
        }
    }
    // The end row and flags mean nothing without the redraw's anchor, so they go with it.
    if (!redrawAnchor_) {
        redrawEndRow_.reset();
        redrawAwaitsCarriageReturn_ = false;
        redrawSawVerticalMove_ = false;
    }
}

void PromptTracker::reflowed(const std::vector<SoftWrapReflowMapping>& mappings) {
    if (mappings.empty()) return;
    if (anchor_) anchor_ = mapReflowedPoint(anchor_->row, anchor_->column, mappings);
    if (redrawAnchor_) redrawAnchor_ = mapReflowedPoint(redrawAnchor_->row, redrawAnchor_->column, mappings);
    // Only the row is kept, so column 0 stands in for the position.
    if (redrawEndRow_) redrawEndRow_ = mapReflowedPoint(*redrawEndRow_, 0, mappings).row;
}

// Unlike linesRemoved(), this drops nothing: a position above top is moved down to it and keeps
// its column.
void PromptTracker::keepOnScreen(std::int64_t top) {
    if (anchor_ && anchor_->row < top) anchor_->row = top;
    if (redrawAnchor_ && redrawAnchor_->row < top) redrawAnchor_->row = top;
    if (redrawEndRow_ && *redrawEndRow_ < top) redrawEndRow_ = top;
}

// A missing anchor means that none was found this time, and the old one is kept; in both cases the
// redraw is over.
void PromptTracker::redrawCompleted(std::optional<CursorPosition> anchor) {
    if (anchor) setAnchor(anchor);
    clearRedraw();
}

// Also withdraws a pending capture, but leaves the anchor where it was.
void PromptTracker::redrawErased() {
    clearRedraw();
    captureRequested_ = false;
}

// The four fields describe one redraw and are cleared together, so that no end row or flag is left
// for the next.
void PromptTracker::clearRedraw() {
    redrawAnchor_.reset();
    redrawEndRow_.reset();
    redrawAwaitsCarriageReturn_ = false;
    redrawSawVerticalMove_ = false;
}

// Carries a point through a change of width by turning it into an offset within its logical line
// and laying that offset over the new rows. With old lengths 80 and 30 from row 5, the point {6,
// 10} is offset 90; over new lengths 60 and 50 from row 5 it becomes {6, 30}. Mappings must be
// sorted by oldStartRow.
CursorPosition mapReflowedPoint(std::int64_t row, std::int64_t column,
                                const std::vector<SoftWrapReflowMapping>& mappings) {
    // Mappings are in row order; find the one covering the row by binary search.
    auto it = std::upper_bound(mappings.begin(), mappings.end(), row,
                               [](std::int64_t r, const SoftWrapReflowMapping& m) { return r < m.oldStartRow; });
    if (it == mappings.begin()) return {row, column};
    const auto& mapping = *(it - 1);
    const auto oldRows = static_cast<std::int64_t>(mapping.oldRowLengths.size());
    // The mapping found starts at or before the row but may end before it; such a point belongs to
    // no rewrapped line and stays unchanged.
    if (row < mapping.oldStartRow || row >= mapping.oldStartRow + oldRows) return {row, column};
    if (mapping.newRowLengths.empty()) return {mapping.newStartRow, 0};
    const auto i = row - mapping.oldStartRow;
    auto offset = std::clamp<std::int64_t>(column, 0, mapping.oldRowLengths[static_cast<std::size_t>(i)]);
    for (std::int64_t k = 0; k < i; ++k) offset += mapping.oldRowLengths[static_cast<std::size_t>(k)];
    std::size_t n = 0;
    // The comparison is strict, so an offset equal to a row's length stays at the end of that row
    // instead of moving to the start of the next: offset 60 over lengths 60 and 50 gives column 60
    // of the first.
    while (offset > mapping.newRowLengths[n] && n + 1 < mapping.newRowLengths.size()) {
        offset -= mapping.newRowLengths[n];
        ++n;
    }
    return {mapping.newStartRow + static_cast<std::int64_t>(n),
            std::clamp<std::int64_t>(offset, 0, mapping.newRowLengths[n])};
}

}  // namespace kestrix::TerminalANSIEmulator
