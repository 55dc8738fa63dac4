/*
 * Helpers that feed text to a terminal emulator and read its current screen back as trimmed rows,
 * cells or a cursor position. A test usually gets its parser from fed() and passes it to the
 * readers, which leave it unchanged. Fixture bytes are read whole from the test data folder.
 */
#pragma once

#include "terminal/TerminalEmulator.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrix::TerminalANSIEmulator::test {

inline std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The rows of the current screen without trailing blanks, trailing empty rows dropped.
inline std::vector<std::string> visibleRows(const Emulator& parser) {
    // Blank rows between texts stay, so an index still matches its screen row: "a  ", "", "b", ""
    // gives "a", "", "b".
    std::vector<std::string> rows;
    for (std::int64_t r = 0; r < parser.currentScreen().lineCount(); ++r) rows.push_back(trimRight(parser.rowText(r)));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

inline CursorPosition cursorOf(const Emulator& parser) { return parser.currentScreen().cursor; }

// The result is a reference, so keep parser in a variable while using it; a temporary from fed()
// would be gone.
inline const Cell& cellAt(const Emulator& parser, std::int64_t row, std::int64_t column) {
    return parser.currentScreen().lines.at(static_cast<std::size_t>(row)).cells().at(static_cast<std::size_t>(column));
}

inline std::int64_t cellCount(const Emulator& parser, std::int64_t row) {
    return static_cast<std::int64_t>(parser.currentScreen().lines.at(static_cast<std::size_t>(row)).cells().size());
}

inline std::string readFixture(const std::string& name) {
    const auto path = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "fixtures" / (name + ".bin");
    // A missing fixture gives an empty string and no error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const std::vector<std::string>& fixtureNames() {
    static const std::vector<std::string> names{"vim",      "less",     "top",     "readline", "lscolor",
                                                "progress", "tputcup",  "unicode", "rawtmux"};
    return names;
}

inline Emulator fed(std::int64_t columns, std::int64_t rows, const std::vector<std::string>& chunks,
                  std::int64_t scrollback = 500) {
    Emulator parser(columns, rows, scrollback);
    // Each chunk is a consume() call of its own, so a test can split an escape sequence between
    // two chunks.
    for (const auto& chunk : chunks) parser.consume(chunk);
    return parser;
}

}  // namespace kestrix::TerminalANSIEmulator::test
