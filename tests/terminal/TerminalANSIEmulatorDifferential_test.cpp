// Feeds recorded output of real programs to the emulator and to libvterm and compares the visible screens.
#include "terminal/TerminalEmulator.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrix::TerminalANSIEmulator {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;

std::string readFixture(const std::string& name) {
    const auto path = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "fixtures" / (name + ".bin");
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

int paletteIndex(const std::optional<ANSIColor>& color) {
    if (!color) return -1;
    if (color->kind() == ANSIColor::Kind::named) return static_cast<int>(color->namedColor());
    if (color->kind() == ANSIColor::Kind::indexed) return static_cast<int>(color->index());
    return 1000 + static_cast<int>(color->red() * 65536 + color->green() * 256 + color->blue());
}

std::vector<std::vector<ScreenCell>> ourScreen(Emulator& parser) {
    const auto& screen = parser.currentScreen();
    const auto top = parser.screenTop();
    std::vector<std::vector<ScreenCell>> rows;
    for (auto r = top; r < top + kRows; ++r) {
        std::vector<ScreenCell> row(kColumns, ScreenCell{" "});
        if (screen.hasRow(r)) {
            const auto& cells = screen.lines[static_cast<std::size_t>(r)].cells();
            for (std::size_t x = 0; x < cells.size() && x < static_cast<std::size_t>(kColumns); ++x) {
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

int vtermIndex(const VTermColor& color, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
    return 1000 + color.rgb.red * 65536 + color.rgb.green * 256 + color.rgb.blue;
}

class Reference {
public:
    Reference() : vt_(vterm_new(kRows, kColumns)) {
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
        for (int r = 0; r < kRows; ++r) {
            std::vector<ScreenCell> row;
            for (int c = 0; c < kColumns; ++c) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
                ScreenCell out;
                if (cell.chars[0] == static_cast<uint32_t>(-1)) {
                    out.text = "";
                } else if (cell.chars[0] == 0) {
                    out.text = " ";
                } else {
                    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) appendUTF8(out.text, cell.chars[k]);
                }
                out.bold = cell.attrs.bold;
                out.italic = cell.attrs.italic;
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
    VTerm* vt_;
    VTermScreen* screen_;
};

// Chunks end on character boundaries: the session hands the emulator decoded text.
std::vector<std::string_view> chunks(std::string_view bytes, std::size_t size) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = std::min(start + size, bytes.size());
        while (end < bytes.size() && end > start + 1 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
        out.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return out;
}

void expectSameScreen(const std::vector<std::vector<ScreenCell>>& ours,
                      const std::vector<std::vector<ScreenCell>>& reference) {
    for (int r = 0; r < kRows; ++r) {
        EXPECT_EQ(rowString(ours[r]), rowString(reference[r])) << "row " << r;
        if (rowString(ours[r]) != rowString(reference[r])) continue;
        for (int c = 0; c < kColumns; ++c) {
            const auto& a = ours[r][c];
            const auto& b = reference[r][c];
            if (a.text != b.text || a.text.empty()) continue;
            SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
            EXPECT_EQ(a.inverse, b.inverse);
            EXPECT_EQ(a.background, b.background);
            if (a.text == " ") continue;
            EXPECT_EQ(a.bold, b.bold);
            EXPECT_EQ(a.italic, b.italic);
            EXPECT_EQ(a.underline, b.underline);
            EXPECT_EQ(a.strike, b.strike);
            EXPECT_EQ(a.foreground, b.foreground);
        }
    }
}

class DifferentialTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DifferentialTest, VisibleScreenMatchesLibvterm) {
    const auto bytes = readFixture(GetParam());
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << GetParam();
    Emulator parser(kColumns, kRows, 1000);
    Reference reference;
    // Uneven chunks, as the network delivers them; the screens must agree after every one.
    const auto pieces = chunks(bytes, 397);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        parser.consume(pieces[i]);
        reference.write(pieces[i]);
        SCOPED_TRACE("after chunk " + std::to_string(i) + " of " + std::to_string(pieces.size()));
        expectSameScreen(ourScreen(parser), reference.screen());
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(RecordedPrograms, DifferentialTest,
                         ::testing::Values("vim", "less", "top", "readline", "lscolor", "progress", "tputcup",
                                           "unicode", "rawtmux"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
