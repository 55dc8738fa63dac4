/*
 * Assigns colour roles to ranges of terminal lines by recognising container tables, git output and
 * log messages from their text. A line is split into columns and offered to a chain of
 * recognisers; the first that answers wins, and filterRanges then removes roles the mode does not
 * show. plainLineRanges works on a line alone. For emulator rows, semanticLineContext first joins
 * soft-wrapped rows into a logical line and looks upward for a table header or diff hunk, then
 * snapshotLineRanges classifies that line and cuts the ranges to the row. Locations and lengths
 * count UTF-16 units.
 */
#include "shell/TerminalSemanticHighlighter.hpp"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "terminal/TerminalTextColumns.hpp"

namespace kestrix::TerminalSemanticHighlighter {

namespace {

using Text = std::u16string_view;

// Follows the Unicode White_Space property, so a no-break space is trimmed too, although
// tableColumns splits at U+0020 alone.
bool isSpaceUnit(char16_t c) { return u_isUWhiteSpace(c) != 0; }

// Returns a view into the argument, so the text behind it has to outlive the result.
Text trimmed(Text text) {
    std::size_t a = 0;
    std::size_t b = text.size();
    while (a < b && isSpaceUnit(text[a])) ++a;
    while (b > a && isSpaceUnit(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// Maps unit by unit, so the length stays the same and surrogate halves pass unchanged. A mapping
// that needs more than one unit is not applied.
std::u16string lower(Text text) {
    std::u16string out(text);
    for (auto& c : out) c = static_cast<char16_t>(u_tolower(c));
    return out;
}

std::u16string upper(Text text) {
    std::u16string out(text);
    for (auto& c : out) c = static_cast<char16_t>(u_toupper(c));
    return out;
}

// substr clamps to the text, so a text shorter than the prefix compares unequal instead of reading
// past its end.
bool startsWith(Text text, Text prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(Text text, Text part) { return text.find(part) != Text::npos; }

// Compared with a whole column in upper case, so "Image ID" matches while "IMAGE NAME" does not. A
// name added here also needs a branch in headerAlignedRowRanges, or the cells below it get no
// role.
constexpr std::array<Text, 29> knownHeaders{
    u"CONTAINER ID", u"IMAGE", u"IMAGE ID", u"COMMAND", u"CREATED", u"CREATED AT", u"STATUS", u"STATE", u"PORTS",
    u"NAMES", u"NAME", u"SERVICE", u"REPOSITORY", u"TAG", u"SIZE", u"CPU %", u"MEM %", u"MEM USAGE / LIMIT",
    u"NET I/O", u"BLOCK I/O", u"PIDS", u"TYPE", u"TOTAL", u"ACTIVE", u"RECLAIMABLE", u"NETWORK ID", u"DRIVER",
    u"SCOPE", u"VOLUME NAME"};

bool isKnownHeader(Text name) { return std::find(knownHeaders.begin(), knownHeaders.end(), name) != knownHeaders.end(); }

bool isHexUnit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// Accepts the 12-digit short form up to the 64-digit full digest, with or without "sha256:". The
// prefix goes first because its letters and colon would fail the hex test.
bool looksLikeIdentifier(Text cell) {
    auto text = lower(trimmed(cell));
    if (startsWith(text, u"sha256:")) text.erase(0, 7);
    return text.size() >= 12 && text.size() <= 64 && std::all_of(text.begin(), text.end(), isHexUnit);
}

// Errors are tested first because "Up 3 minutes (unhealthy)" also starts with "up". The
// parentheses in "(healthy)" matter as well, since "unhealthy" contains "healthy". The result
// doubles as the test for whether a cell is a status at all.
std::optional<Role> statusRole(Text cell) {
    const auto text = lower(trimmed(cell));
    const Text t(text);
    if (contains(t, u"unhealthy") || startsWith(t, u"exited") || startsWith(t, u"dead") || startsWith(t, u"error")) {
        return Role::dockerStatusError;
    }
    if (startsWith(t, u"restarting") || startsWith(t, u"paused") || startsWith(t, u"created") || startsWith(t, u"removing")) {
        return Role::dockerStatusWarning;
    }
    if (startsWith(t, u"up") || startsWith(t, u"running") || contains(t, u"(healthy)")) return Role::dockerStatusOK;
    return std::nullopt;
}

bool looksLikePorts(Text cell) {
    const auto text = lower(cell);
    const Text t(text);
    return contains(t, u"/tcp") || contains(t, u"/udp") || contains(t, u"->") || contains(t, u"0.0.0.0:");
}

bool isNameUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' ||
           c == u'-';
}

// Requires a hyphen, underscore or dot besides the permitted characters: "my-app" passes, a plain
// word such as "web" does not. This keeps ordinary words in a row from being taken for names.
bool looksLikeContainerName(Text cell) {
    const auto text = trimmed(cell);
    if (text.size() < 2 || text.size() > 128) return false;
    if (u_isalnum(text[0]) == 0) return false;
    if (!std::all_of(text.begin(), text.end(), isNameUnit)) return false;
    return contains(text, u"-") || contains(text, u"_") || contains(text, u".");
}

bool looksLikeImageReference(Text cell) {
    const auto text = trimmed(cell);
    if (text.empty()) return false;
    const auto lowered = lower(text);
    // These words fill the second column of service listings. Without the exclusion "ssh.service
    // loaded  active  running" would pass composeRowRanges, with "loaded" as the image and
    // "running" as the status.
    for (const Text word : {Text(u"loaded"), Text(u"not-found"), Text(u"masked"), Text(u"static"), Text(u"generated")}) {
        if (lowered == word) return false;
    }
    if (text == u"<none>") return true;
    if (contains(text, u":") || contains(text, u"/") || contains(text, u"-") || contains(text, u"_")) return true;
    // Last resort for bare names: "redis" equals its lower-case form and passes, "Redis" does not.
    return lowered == text;
}

SemanticRange rangeOf(Role role, const TableColumn& column) { return {role, column.location, column.length}; }

// Finds the status by its wording, not its position, because an empty cell before it shifts the
// column index.
std::optional<std::size_t> statusColumn(const std::vector<TableColumn>& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (statusRole(columns[i].text)) return i;
    }
    return std::nullopt;
}

// Recognises a row that starts with an identifier. Image, command and creation time have fixed
// places before the status; without a status those three are still marked.
std::optional<std::vector<SemanticRange>> containerRowRanges(const std::vector<TableColumn>& columns) {
    if (columns.size() < 4 || !looksLikeIdentifier(columns[0].text)) return std::nullopt;
    std::vector<SemanticRange> out{rangeOf(Role::dockerIdentifier, columns[0])};
    const auto status = statusColumn(columns);
    // Four columns without a status are read as a network row: identifier, name, driver and, left
    // without a role, scope.
    if (columns.size() == 4 && !status) {
        out.push_back(rangeOf(Role::dockerName, columns[1]));
        out.push_back(rangeOf(Role::dockerDriver, columns[2]));
        return out;
    }
    out.push_back(rangeOf(Role::dockerImage, columns[1]));
    out.push_back(rangeOf(Role::dockerCommand, columns[2]));
    out.push_back(rangeOf(Role::dockerCreated, columns[3]));
    if (!status) return out;
    out.push_back(rangeOf(*statusRole(columns[*status].text), columns[*status]));
    // An empty ports cell vanishes when the row is split at runs of spaces, so what follows the
    // status is told apart by its look and not by its index.
    for (auto i = *status + 1; i < columns.size(); ++i) {
        if (looksLikePorts(columns[i].text)) {
            out.push_back(rangeOf(Role::dockerPorts, columns[i]));
        } else if (looksLikeContainerName(columns[i].text)) {
            out.push_back(rangeOf(Role::dockerName, columns[i]));
        }
    }
    return out;
}

// The identifier in the third column is the one content test here; the other roles follow from the
// order repository, tag, identifier, creation time, size.
std::optional<std::vector<SemanticRange>> imageRowRanges(const std::vector<TableColumn>& columns) {
    if (columns.size() < 5 || !looksLikeIdentifier(columns[2].text)) return std::nullopt;
    return std::vector<SemanticRange>{rangeOf(Role::dockerImage, columns[0]), rangeOf(Role::dockerName, columns[1]),
                                      rangeOf(Role::dockerIdentifier, columns[2]), rangeOf(Role::dockerCreated, columns[3]),
                                      rangeOf(Role::dockerSize, columns[4])};
}

// Without an identifier to go by, three signs must agree: a name with punctuation, an image-like
// second column and a recognised status somewhere. The identifier test on the first column leaves
// container rows to containerRowRanges.
std::optional<std::vector<SemanticRange>> composeRowRanges(const std::vector<TableColumn>& columns) {
    if (columns.size() < 4 || looksLikeIdentifier(columns[0].text) || !looksLikeContainerName(columns[0].text) ||
        !looksLikeImageReference(columns[1].text)) {
        return std::nullopt;
    }
    const auto status = statusColumn(columns);
    if (!status) return std::nullopt;
    std::vector<SemanticRange> out{rangeOf(Role::dockerName, columns[0]), rangeOf(Role::dockerImage, columns[1]),
                                   rangeOf(*statusRole(columns[*status].text), columns[*status])};
    for (auto i = *status + 1; i < columns.size(); ++i) {
        if (looksLikePorts(columns[i].text)) out.push_back(rangeOf(Role::dockerPorts, columns[i]));
    }
    return out;
}

// The trimmed slice [from, to) of the row, clamped to it; none when empty.
std::optional<TableColumn> trimmedSlice(Text row, std::int64_t from, std::int64_t to) {
    const auto size = static_cast<std::int64_t>(row.size());
    // A row can end before a header column starts. Both ends then clamp to the row's size and the
    // slice comes out empty.
    from = std::clamp<std::int64_t>(from, 0, size);
    to = std::clamp<std::int64_t>(to, from, size);
    while (from < to && isSpaceUnit(row[static_cast<std::size_t>(from)])) ++from;
    while (to > from && isSpaceUnit(row[static_cast<std::size_t>(to - 1)])) --to;
    if (from == to) return std::nullopt;
    return TableColumn{std::u16string(row.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))),
                       from, to - from};
}

// Cuts the row at the positions of the header's columns, so empty cells keep their place, unlike
// in tableColumns. With NAME at 15 and DRIVER at 25, units 15 to 24 are the name; the last column
// runs to the end of the row.
std::optional<std::vector<SemanticRange>> headerAlignedRowRanges(Text row, Text header) {
    const auto columns = tableColumns(header);
    if (!headerRanges(columns)) return std::nullopt;
    std::vector<SemanticRange> out;
    bool strong = false;
    bool anyCell = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto end = i + 1 < columns.size() ? columns[i + 1].location : static_cast<std::int64_t>(row.size());
        const auto cell = trimmedSlice(row, columns[i].location, end);
        if (!cell) continue;
        anyCell = true;
        const auto name = upper(trimmed(columns[i].text));
        const Text n(name);
        // Strong marks a cell whose content confirms its column, such as a hex identifier or a
        // known status. Other cells are taken on the header's word, which alone is not enough to
        // accept the row.
        auto add = [&](Role role, bool isStrong) {
            out.push_back(rangeOf(role, *cell));
            strong = strong || isStrong;
        };
        if (n == u"CONTAINER ID" || n == u"IMAGE ID" || n == u"NETWORK ID") {
            if (looksLikeIdentifier(cell->text)) add(Role::dockerIdentifier, true);
        } else if (n == u"IMAGE" || n == u"REPOSITORY") {
            if (looksLikeImageReference(cell->text)) add(Role::dockerImage, false);
        } else if (n == u"COMMAND") {
            add(Role::dockerCommand, false);
        } else if (n == u"CREATED" || n == u"CREATED AT") {
            add(Role::dockerCreated, false);
        } else if (n == u"STATUS" || n == u"STATE") {
            if (const auto role = statusRole(cell->text)) add(*role, true);
        } else if (n == u"PORTS") {
            if (looksLikePorts(cell->text)) add(Role::dockerPorts, true);
        } else if (n == u"NAMES" || n == u"NAME" || n == u"SERVICE" || n == u"TAG" || n == u"VOLUME NAME") {
            add(Role::dockerName, false);
        } else if (n == u"SIZE" || n == u"CPU %" || n == u"MEM %" || n == u"MEM USAGE / LIMIT" || n == u"NET I/O" ||
                   n == u"BLOCK I/O" || n == u"PIDS" || n == u"TOTAL" || n == u"ACTIVE" || n == u"RECLAIMABLE") {
            add(Role::dockerSize, false);
        } else if (n == u"TYPE" || n == u"DRIVER" || n == u"SCOPE") {
            add(Role::dockerDriver, false);
        }
    }
    // Ordinary text below a table would also be cut into cells. The row is therefore accepted with
    // one strong cell, or if the header holds one of the distinctive names below. Under a header
    // of just NAME and SIZE nothing is marked.
    if (!anyCell || out.empty()) return std::nullopt;
    if (strong) return out;
    for (const auto& column : columns) {
        const auto name = upper(trimmed(column.text));
        const Text n(name);
        if (n == u"VOLUME NAME" || n == u"NETWORK ID" || n == u"REPOSITORY" || n == u"CPU %" || n == u"TYPE") return out;
    }
    return std::nullopt;
}

// The trimmed text's first occurrence in the line.
SemanticRange trimmedRange(Role role, Text line, Text trimmedText) {
    // The trimmed text starts at the first non-space unit, so its first occurrence is its real
    // place: "  modified: a.txt" gives location 2 and length 15.
    const auto at = line.find(trimmedText);
    return {role, static_cast<std::int64_t>(at == Text::npos ? 0 : at), static_cast<std::int64_t>(trimmedText.size())};
}

// Marks the whole trimmed line with one role. A leading "+" or "-" counts just inside a hunk,
// because lists and options start that way too; "+++" and "---" are left out as the file header
// lines of a diff.
std::optional<std::vector<SemanticRange>> gitRanges(Text line, bool insideDiffHunk) {
    const auto text = trimmed(line);
    if (text.empty()) return std::nullopt;
    std::optional<Role> role;
    if (startsWith(text, u"On branch ")) {
        role = Role::gitBranch;
    } else if (startsWith(text, u"new file:")) {
        role = Role::gitAdded;
    } else if (startsWith(text, u"modified:") || startsWith(text, u"renamed:")) {
        role = Role::gitModified;
    } else if (startsWith(text, u"deleted:")) {
        role = Role::gitDeleted;
    } else if (insideDiffHunk && startsWith(text, u"+") && !startsWith(text, u"+++")) {
        role = Role::gitAdded;
    } else if (insideDiffHunk && startsWith(text, u"-") && !startsWith(text, u"---")) {
        role = Role::gitDeleted;
    }
    if (!role) return std::nullopt;
    return std::vector<SemanticRange>{trimmedRange(*role, line, text)};
}

// A dot ends a word just when it is the last unit: "failed." matches, while the dot in "error.log"
// does not end "error".
bool hasWordBoundary(Text text, std::size_t position) {
    if (position >= text.size()) return true;
    const auto c = text[position];
    if (isSpaceUnit(c) || isTokenTerminator(c)) return true;
    return c == u'.' && position + 1 == text.size();
}

bool startsWithWord(Text text, Text word) { return startsWith(text, word) && hasWordBoundary(text, word.size()); }

// Goes on after a hit inside a longer word, so a later free-standing one is still found. Before
// the word only whitespace or the start of the text counts, as in "build failed" but not
// "(failed".
bool containsWord(Text text, Text word) {
    for (auto at = text.find(word); at != Text::npos; at = text.find(word, at + 1)) {
        if ((at == 0 || isSpaceUnit(text[at - 1])) && hasWordBoundary(text, at + word.size())) return true;
    }
    return false;
}

std::optional<std::vector<SemanticRange>> logLevelRanges(Text line) {
    const auto original = trimmed(line);
    if (original.empty()) return std::nullopt;
    const auto lowered = lower(original);
    const Text t(lowered);
    std::optional<Role> role;
    // Bracketed levels come before loose words, so "[info] retry after failed login" stays
    // information. Among the words error beats warning and warning beats success: "3 passed, 1
    // failed" is an error.
    if (contains(t, u"[error]") || contains(t, u"[fatal]") || contains(t, u"[critical]")) {
        role = Role::logError;
    } else if (contains(t, u"[warn]") || contains(t, u"[warning]")) {
        role = Role::logWarning;
    } else if (startsWithWord(t, u"info") || contains(t, u"[info]")) {
        role = Role::logInfo;
    } else if (startsWith(t, u"npm err!") || startsWithWord(t, u"error") || startsWithWord(t, u"failed") ||
               startsWith(t, u"fatal:") || startsWith(t, u"panic:") || containsWord(t, u"failed") ||
               containsWord(t, u"failure") || contains(t, u"permission denied") || contains(t, u"traceback")) {
        role = Role::commandError;
    } else if (startsWith(t, u"npm warn") || startsWithWord(t, u"warning") || startsWithWord(t, u"warn") ||
               containsWord(t, u"deprecated")) {
        role = Role::commandWarning;
    } else if (startsWithWord(t, u"success") || startsWith(t, u"pass ") || startsWith(t, u"ok ") ||
               containsWord(t, u"passed") || containsWord(t, u"succeeded")) {
        role = Role::commandSuccess;
    }
    if (!role) return std::nullopt;
    // Searches with the original text, as the lowered copy need not occur in the line.
    return std::vector<SemanticRange>{trimmedRange(*role, line, original)};
}

// Runs after a recogniser has been chosen, so a line whose roles are all removed ends up empty and
// does not fall through to the next one.
std::vector<SemanticRange> filterRanges(std::vector<SemanticRange> ranges, Mode mode) {
    std::erase_if(ranges, [mode](const SemanticRange& range) { return !keepsRole(mode, range.role); });
    return ranges;
}

// True as soon as the program that wrote the text set a colour or attribute of its own.
bool isExplicitlyStyled(const TerminalANSIEmulator::SnapshotStyle& style) {
    return style.foreground || style.background || style.underlineColor || style.bold || style.dim || style.italic ||
           style.underline || style.doubleUnderline || style.inverse || style.blink || style.hidden ||
           style.strikethrough;
}

// The start must be the first row of a logical line; from a middle row the text before it would be
// lost. Rows are joined first and converted to UTF-16 once.
std::u16string logicalTextOf(const TerminalANSIEmulator::SnapshotLines& lines, std::int64_t start) {
    std::string text = lines[static_cast<std::size_t>(start)].plainText;
    for (auto r = start + 1; r < static_cast<std::int64_t>(lines.size()) && lines[static_cast<std::size_t>(r)].isSoftWrappedFromPrevious; ++r) {
        text += lines[static_cast<std::size_t>(r)].plainText;
    }
    return toUTF16(text);
}

// The first row of the logical line that holds `row`, or none when that line is longer than the highlighter
// reads (every row counts at least one byte, so the walk is bounded too).
std::optional<std::int64_t> logicalStart(const TerminalANSIEmulator::SnapshotLines& lines, std::int64_t row) {
    const auto count = static_cast<std::int64_t>(lines.size());
    const auto bytes = [&](std::int64_t r) { return std::max<std::size_t>(lines[static_cast<std::size_t>(r)].plainText.size(), 1); };
    std::size_t length = bytes(row);
    auto start = row;
    // Adds up the rows backwards to the start, then forwards to the end. Both loops stop once the
    // sum passes the limit, so a huge wrapped line costs no more than a line at the limit.
    for (; start > 0 && lines[static_cast<std::size_t>(start)].isSoftWrappedFromPrevious && length <= maximumLogicalLineBytes;
         length += bytes(start)) {
        --start;
    }
    for (auto r = row + 1; r < count && lines[static_cast<std::size_t>(r)].isSoftWrappedFromPrevious && length <= maximumLogicalLineBytes; ++r) {
        length += bytes(r);
    }
    if (length > maximumLogicalLineBytes) return std::nullopt;
    return start;
}

bool startsOutsideHunk(Text text) {
    if (text.empty()) return false;
    const auto c = text[0];
    return !(c == u' ' || c == u'+' || c == u'-' || c == u'\\' || c == u'\t');
}

}  // namespace

bool keepsRole(Mode mode, Role role) {
    switch (mode) {
        case Mode::off: return false;
        case Mode::rich: return true;
        case Mode::minimal: break;
    }
    // The minimal mode keeps headers, states and outcomes; descriptive roles such as identifiers,
    // names, images and plain information fall to the default. A new role is hidden in this mode
    // until it is listed here.
    switch (role) {
        case Role::dockerHeader: case Role::dockerStatusOK: case Role::dockerStatusWarning: case Role::dockerStatusError:
        case Role::commandSuccess: case Role::commandWarning: case Role::commandError: case Role::gitAdded:
        case Role::gitModified: case Role::gitDeleted: case Role::logWarning: case Role::logError:
            return true;
        default:
            return false;
    }
}

// Splits at runs of two or more spaces, so single spaces stay within a cell: "IMAGE ID  TAG" gives
// "IMAGE ID" at 0 with length 8 and "TAG" at 10 with length 3. Tabs do not separate.
std::vector<TableColumn> tableColumns(Text text) {
    std::vector<TableColumn> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == u' ') ++i;
        if (i >= text.size()) break;
        const auto start = i;
        auto end = i;
        while (i < text.size()) {
            if (text[i] == u' ' && i + 1 < text.size() && text[i + 1] == u' ') break;
            ++i;
            // The end moves on just after a non-space unit, so a single space at the end of the
            // text stays out of the column: "NAME " has length 4.
            if (text[i - 1] != u' ') end = i;
        }
        out.push_back({std::u16string(text.substr(start, end - start)), static_cast<std::int64_t>(start),
                       static_cast<std::int64_t>(end - start)});
    }
    return out;
}

std::optional<std::vector<SemanticRange>> headerRanges(const std::vector<TableColumn>& columns) {
    std::vector<SemanticRange> out;
    for (const auto& column : columns) {
        if (isKnownHeader(upper(trimmed(column.text)))) out.push_back(rangeOf(Role::dockerHeader, column));
    }
    // One known word is too little, as "NAME" or "SIZE" can stand in any output. Unknown columns
    // beside two known ones do not spoil the header, they merely get no range.
    if (out.size() < 2) return std::nullopt;
    return out;
}

bool isTableHeader(std::string_view text) { return headerRanges(tableColumns(toUTF16(text))).has_value(); }

std::vector<SemanticRange> plainLineRanges(std::string_view line, Mode mode) {
    if (mode == Mode::off) return {};
    const auto text = toUTF16(line);
    if (trimmed(text).empty()) return {};
    const auto columns = tableColumns(text);
    // The order runs from the strictest shape to the loosest, because a table row may also hold
    // words such as "failed" that logLevelRanges would take for a message.
    std::optional<std::vector<SemanticRange>> ranges = headerRanges(columns);
    if (!ranges) ranges = containerRowRanges(columns);
    if (!ranges) ranges = imageRowRanges(columns);
    if (!ranges) ranges = composeRowRanges(columns);
    // A line on its own carries no hunk context, so leading "+" and "-" are not coloured here.
    if (!ranges) ranges = gitRanges(text, false);
    if (!ranges) ranges = logLevelRanges(text);
    return ranges ? filterRanges(std::move(*ranges), mode) : std::vector<SemanticRange>{};
}

std::vector<SemanticRange> snapshotLineRanges(const TerminalANSIEmulator::SnapshotLine& line,
                                              const SemanticLineContext& context, std::int64_t rowUTF16Length,
                                              Mode mode) {
    if (mode == Mode::off || line.segments.empty() || rowUTF16Length <= 0) return {};
    // One prompt segment or one styled segment switches the whole row off, so colours chosen by
    // the remote program are not mixed with these.
    for (std::size_t i = 0; i < line.segments.size(); ++i) {
        if (line.segments[i].isPrompt || isExplicitlyStyled(line.segmentStyle(i))) return {};
    }
    const auto text = toUTF16(context.logicalText);
    if (trimmed(text).empty()) return {};
    const auto columns = tableColumns(text);
    std::optional<std::vector<SemanticRange>> ranges = headerRanges(columns);
    // Tried before the recognisers that guess from the row alone, since known column positions
    // also place empty cells and short names.
    if (!ranges && context.tableHeaderText) ranges = headerAlignedRowRanges(text, toUTF16(*context.tableHeaderText));
    if (!ranges) ranges = containerRowRanges(columns);
    if (!ranges) ranges = imageRowRanges(columns);
    if (!ranges) ranges = composeRowRanges(columns);
    if (!ranges) ranges = gitRanges(text, context.isInsideDiffHunk);
    if (!ranges) ranges = logLevelRanges(text);
    if (!ranges) return {};
    // Ranges refer to the logical line and are cut to this row. A range at 70 with length 30 over
    // rows of 80 units becomes 70 with length 10 on the first row and 0 with length 20 on the
    // second.
    const auto start = std::max<std::int64_t>(context.utf16Offset, 0);
    const auto end = start + rowUTF16Length;
    std::vector<SemanticRange> out;
    for (const auto& range : filterRanges(std::move(*ranges), mode)) {
        const auto a = std::max(range.location, start);
        const auto b = std::min(range.location + range.length, end);
        if (b > a) out.push_back({range.role, a - start, b - a});
    }
    return out;
}

// Gathers what a row needs from its surroundings: its joined line, its offset in that line, a
// table header above and whether a diff hunk is open. Returns none for a row outside the snapshot
// or an overlong line. A memo is keyed by row index alone, so it may be shared between calls on
// the same lines but not kept once they change.
std::optional<SemanticLineContext> semanticLineContext(const TerminalANSIEmulator::SnapshotLines& lines,
                                                       std::int64_t row, LogicalLineMemo* memo) {
    const auto count = static_cast<std::int64_t>(lines.size());
    if (row < 0 || row >= count) return std::nullopt;
    LogicalLineMemo local;
    auto& known = memo != nullptr ? *memo : local;
    // The logical line that starts at `start`, built once.
    auto logicalLine = [&](std::int64_t start) -> const LogicalLineMemo::Line& {
        if (const auto found = known.byStart.find(start); found != known.byStart.end()) return found->second;
        LogicalLineMemo::Line line;
        line.text = logicalTextOf(lines, start);
        line.isHeader = headerRanges(tableColumns(line.text)).has_value();
        return known.byStart.emplace(start, std::move(line)).first->second;
    };
    const auto found = logicalStart(lines, row);
    if (!found) return std::nullopt;
    const auto start = *found;
    SemanticLineContext context;
    std::string text = lines[static_cast<std::size_t>(start)].plainText;
    for (auto r = start + 1; r < count && lines[static_cast<std::size_t>(r)].isSoftWrappedFromPrevious; ++r) {
        // Adds the lengths of the rows before this one: for the third row of a line wrapped at 80
        // units the offset is 160.
        if (r <= row) context.utf16Offset += utf16Length(lines[static_cast<std::size_t>(r - 1)].plainText);
        text += lines[static_cast<std::size_t>(r)].plainText;
    }
    context.logicalText = std::move(text);

    auto above = start - 1;
    // Looks at up to 40 logical lines above. A blank or overlong line ends the search, so a header
    // does not reach past the end of its table.
    for (int tries = 0; above >= 0 && tries < 40; ++tries) {
        const auto aboveStart = logicalStart(lines, above);
        if (!aboveStart) break;
        const auto& candidate = logicalLine(*aboveStart);
        if (trimmed(candidate.text).empty()) break;
        if (candidate.isHeader) {
            context.tableHeaderText = toUTF8(candidate.text);
            break;
        }
        // Jumps over the whole logical line, so its wrapped rows are not examined again.
        above = *aboveStart - 1;
    }

    const auto own = toUTF16(context.logicalText);
    // A line that cannot belong to a hunk needs no search, which spares ordinary output up to 500
    // steps.
    if (own.empty() || !startsOutsideHunk(own)) {
        above = start - 1;
        for (int tries = 0; above >= 0 && tries < 500; ++tries) {
            const auto aboveStart = logicalStart(lines, above);
            if (!aboveStart) break;
            // A view into the memo's entry, used before the next entry is added.
            const Text candidate = logicalLine(*aboveStart).text;
            const auto t = trimmed(candidate);
            // Matches hunk headers such as "@@ -1,4 +1,6 @@", which need a second "@@" after the
            // first. This must come before the test below, because "@" itself counts as outside a
            // hunk.
            if (startsWith(t, u"@@") && t.size() > 4 && t.substr(2).find(u"@@") != Text::npos) {
                context.isInsideDiffHunk = true;
                break;
            }
            // Uses the untrimmed text, because the leading space is what marks a context line. A
            // line such as "diff --git" or a prompt ends the search with the flag still false.
            if (startsOutsideHunk(candidate)) break;
            above = *aboveStart - 1;
        }
    }
    return context;
}

}  // namespace kestrix::TerminalSemanticHighlighter
