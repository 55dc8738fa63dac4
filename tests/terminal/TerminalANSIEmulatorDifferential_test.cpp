// Feeds recorded output of real programs to the emulator and to libvterm and compares the visible screens.
#include "terminal/TerminalEmulator.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace kestrix::TerminalANSIEmulator {
namespace {

struct GridSize {
    int columns = 80;
    int rows = 24;
};

// Binary mode keeps the recorded carriage returns and escape bytes exactly as they are. A file
// that cannot be opened gives an empty string, which the test reports as a missing fixture.
std::string readFixture(const std::string& name) {
    const auto path = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "fixtures" / (name + ".bin");
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The common form into which both screens are converted, so that they can be compared field by
// field without knowing either emulator's own cell type.
struct ScreenCell {
    std::string text;  // empty for the right half of a wide character
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool inverse = false;
    bool strike = false;
    int foreground = -1;  // palette index, or -1 for the default colour
    int background = -1;
};

std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string rowString(const std::vector<ScreenCell>& row) {
    std::string out;
    for (const auto& cell : row) out += cell.text;
    return trimRight(out);
}

// Maps a colour to one number that can be compared with vtermIndex. A named colour counts by its
// enum value, so the enum's numbering must agree with libvterm's palette. RGB colours start at
// 1000, clear of the indices: red 1, green 2, blue 3 gives 1000 + 65536 + 512 + 3 = 67051.
int paletteIndex(const std::optional<ANSIColor>& color) {
    if (!color) return -1;
    if (color->kind() == ANSIColor::Kind::named) return static_cast<int>(color->namedColor());
    if (color->kind() == ANSIColor::Kind::indexed) return static_cast<int>(color->index());
    return 1000 + static_cast<int>(color->red() * 65536 + color->green() * 256 + color->blue());
}

// Gives exactly size.rows rows of size.columns cells, starting at the screen's top row so that
// history is left out. Cells stored past the width are ignored.
std::vector<std::vector<ScreenCell>> ourScreen(Emulator& parser, GridSize size) {
    const auto& screen = parser.currentScreen();
    const auto top = parser.screenTop();
    std::vector<std::vector<ScreenCell>> rows;
    for (auto r = top; r < top + size.rows; ++r) {
        // Rows the buffer does not hold yet, and cells past a row's stored end, stay spaces in the
        // default style. That matches what Reference makes of a cell never written.
        std::vector<ScreenCell> row(static_cast<std::size_t>(size.columns), ScreenCell{" "});
        if (screen.hasRow(r)) {
            const auto& cells = screen.lines[static_cast<std::size_t>(r)].cells();
            for (std::size_t x = 0; x < cells.size() && x < static_cast<std::size_t>(size.columns); ++x) {
                const auto& cell = cells[x];
                const auto& style = parser.cellStyle(cell);
                auto& out = row[x];
                out.text = cell.isWideContinuation() ? "" : parser.cellCharacter(cell);
                out.bold = style.bold;
                out.italic = style.italic;
                out.underline = style.underline;
                out.inverse = style.inverse;
                out.strike = style.strikethrough;
                out.foreground = paletteIndex(style.foreground);
                out.background = paletteIndex(style.background);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The default test comes first: libvterm flags a default colour on top of its indexed or RGB
// value, which would otherwise be returned as if a program had chosen it.
int vtermIndex(const VTermColor& color, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
    return 1000 + color.rgb.red * 65536 + color.rgb.green * 256 + color.rgb.blue;
}

// Owns one libvterm terminal, freed in the destructor, so copying is deleted to prevent a double
// free. The screen belongs to the terminal and goes with it.
class Reference {
public:
    explicit Reference(GridSize size) : size_(size), vt_(vterm_new(size.rows, size.columns)) {
        // UTF-8 decoding has to be on before the first input. The alternate screen must be enabled
        // explicitly, or libvterm ignores a program's switch to it, and the screen has to be reset
        // before it is used.
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~Reference() { vterm_free(vt_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void write(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    std::vector<std::vector<ScreenCell>> screen() const {
        std::vector<std::vector<ScreenCell>> rows;
        for (int r = 0; r < size_.rows; ++r) {
            std::vector<ScreenCell> row;
            for (int c = 0; c < size_.columns; ++c) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
                ScreenCell out;
                // libvterm marks the right half of a wide character with all bits set in the first
                // element, and a cell without text with 0. They become an empty string and a
                // space, as in ourScreen.
                if (cell.chars[0] == static_cast<uint32_t>(-1)) {
                    out.text = "";
                } else if (cell.chars[0] == 0) {
                    out.text = " ";
                } else {
                    // Combining marks follow the base character in the array. The list ends at the
                    // first 0, or at the array's end when it is full.
                    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) appendUTF8(out.text, cell.chars[k]);
                }
                out.bold = cell.attrs.bold;
                out.italic = cell.attrs.italic;
                // libvterm tells several underline styles apart, while ScreenCell holds just
                // whether there is one.
                out.underline = cell.attrs.underline != 0;
                out.inverse = cell.attrs.reverse;
                out.strike = cell.attrs.strike;
                out.foreground = vtermIndex(cell.fg, true);
                out.background = vtermIndex(cell.bg, false);
                row.push_back(out);
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    GridSize size_;
    VTerm* vt_;
    VTermScreen* screen_;
};

// Chunks end on character boundaries: the session hands the emulator decoded text.
std::vector<std::string_view> chunks(std::string_view bytes, std::size_t size) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Steps back while the byte at the cut is a UTF-8 continuation byte. With size 397 and a
        // three-byte character at bytes 396 to 398, the cut moves from 397 to 396 and the
        // character opens the next chunk. Keeping at least one byte guarantees progress; a size of
        // 0 would loop forever.
        auto end = std::min(start + size, bytes.size());
        while (end < bytes.size() && end > start + 1 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
        out.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return out;
}

void expectSameScreen(const std::vector<std::vector<ScreenCell>>& ours,
                      const std::vector<std::vector<ScreenCell>>& reference) {
    for (std::size_t r = 0; r < reference.size(); ++r) {
        EXPECT_EQ(rowString(ours[r]), rowString(reference[r])) << "row " << r;
        // One message about the text is enough for a row that differs; comparing styles of shifted
        // cells would bury it.
        if (rowString(ours[r]) != rowString(reference[r])) continue;
        for (std::size_t c = 0; c < reference[r].size(); ++c) {
            const auto& a = ours[r][c];
            const auto& b = reference[r][c];
            // Rows can read the same while a character sits in different cells, so styles are
            // compared just where the cell texts agree. The right half of a wide character is
            // skipped.
            if (a.text != b.text || a.text.empty()) continue;
            SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
            // A blank shows its background, inversion and lines drawn through or under it.
            EXPECT_EQ(a.inverse, b.inverse);
            EXPECT_EQ(a.background, b.background);
            EXPECT_EQ(a.underline, b.underline);
            EXPECT_EQ(a.strike, b.strike);
            // Weight, slant and foreground colour are not compared on a space.
            if (a.text == " ") continue;
            EXPECT_EQ(a.bold, b.bold);
            EXPECT_EQ(a.italic, b.italic);
            EXPECT_EQ(a.foreground, b.foreground);
        }
    }
}

// Without a size of its own, a recording is played on the 80 by 24 grid that GridSize defaults to.
struct Recording {
    std::string name;
    GridSize size = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the name as the parameter's value.
void PrintTo(const Recording& recording, std::ostream* out) { *out << recording.name; }

class DifferentialTest : public ::testing::TestWithParam<Recording> {};

TEST_P(DifferentialTest, VisibleScreenMatchesLibvterm) {
    const auto& recording = GetParam();
    const auto bytes = readFixture(recording.name);
    // Empty input would yield no chunks, and the test would pass without comparing anything.
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << recording.name;
    Emulator parser(recording.size.columns, recording.size.rows, 1000);
    Reference reference(recording.size);
    // Uneven chunks, as the network delivers them; the screens must agree after every one.
    const auto pieces = chunks(bytes, 397);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        parser.consume(pieces[i]);
        reference.write(pieces[i]);
        SCOPED_TRACE("after chunk " + std::to_string(i) + " of " + std::to_string(pieces.size()));
        expectSameScreen(ourScreen(parser, recording.size), reference.screen());
        // The expectations do not stop the test by themselves. Leaving at the first chunk that
        // differs names the point where the screens part and avoids repeating the difference for
        // later chunks.
        if (HasFailure()) break;
    }
}

// The lambda makes the recording's name part of the test's name, so names must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(RecordedPrograms, DifferentialTest,
                         ::testing::Values(Recording{"vim"}, Recording{"less"}, Recording{"top"}, Recording{"readline"},
                                           Recording{"lscolor"}, Recording{"progress"}, Recording{"tputcup"},
                                           Recording{"unicode"}, Recording{"rawtmux"},
                                           // Line numbers, syntax colours, a cursor line and a visual selection
                                           // at the size a new tab opens with.
                                           Recording{"vimcursorline", {120, 32}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
