#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "EmulatorTestSupport.hpp"

namespace kestrix::TerminalANSIEmulator {
namespace {

Style styleWith(std::optional<ANSIColor> foreground, bool bold = false, bool dim = false, bool italic = false) {
    Style style;
    style.foreground = foreground;
    style.bold = bold;
    style.dim = dim;
    style.italic = italic;
    return style;
}

// Every style comes back as it went in, whether its index holds it or the table does; only truecolour
// foregrounds, which can be countless, are held in the index.
TEST(TerminalStyleTable, StylesComeBackFromTheirIndex) {
    struct Case {
        const char* name;
        Style style;
        bool inIndex;
    };
    Style background = styleWith(ANSIColor::rgb(1, 2, 3));
    background.background = ANSIColor::indexed(4);
    Style underline = styleWith(ANSIColor::named(NamedColor::red));
    underline.underline = true;
    Style inverse = styleWith(ANSIColor::rgb(255, 255, 255), true);
    inverse.inverse = true;
    Style underlineColor = styleWith(ANSIColor::indexed(9));
    underlineColor.underlineColor = ANSIColor::rgb(9, 9, 9);
    Style boldOnly;
    boldOnly.bold = true;
    const std::vector<Case> cases{
        {"truecolour", styleWith(ANSIColor::rgb(0x12, 0x34, 0x56)), true},
        {"white truecolour, bold, dim and italic", styleWith(ANSIColor::rgb(255, 255, 255), true, true, true), true},
        {"black truecolour", styleWith(ANSIColor::rgb(0, 0, 0)), true},
        {"palette colour 255, italic", styleWith(ANSIColor::indexed(255), false, false, true), false},
        {"palette colour 0", styleWith(ANSIColor::indexed(0)), false},
        {"bright white, dim", styleWith(ANSIColor::named(NamedColor::brightWhite), false, true), false},
        {"black", styleWith(ANSIColor::named(NamedColor::black)), false},
        {"a background too", background, false},
        {"underlined", underline, false},
        {"inverse", inverse, false},
        {"an underline colour", underlineColor, false},
        {"bold without a colour", boldOnly, false},
        {"the default", Style{}, false},
    };
    StyleTable table;
    std::vector<std::uint32_t> indexes;
    for (const auto& c : cases) {
        const auto index = table.intern(c.style);
        indexes.push_back(index);
        EXPECT_EQ(StyleTable::isInline(index), c.inIndex) << c.name;
        EXPECT_EQ(index & Cell::kContinuationBit, 0u) << c.name;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(table[indexes[i]], cases[i].style) << cases[i].name;
        EXPECT_EQ(table.intern(cases[i].style), indexes[i]) << cases[i].name;
    }
    EXPECT_EQ(table.intern(Style{}), 0u);
    // Only the styles the indexes cannot hold are kept.
    EXPECT_EQ(table.size(), 10u);
}

// Renditions between short runs on one row, read straight away or through the remembered lists: each run
// takes the style its rendition made.
TEST(TerminalStyleTable, RunsAppendedBetweenRenditionsTakeTheirStyles) {
    Style bright = styleWith(ANSIColor::indexed(9), true);
    Style onBackground = bright;
    onBackground.background = ANSIColor::rgb(4, 5, 6);
    const std::vector<std::pair<std::string, Style>> runs{
        {"ab", Style{}},
        {"\x1b[38;2;1;2;3mcd", styleWith(ANSIColor::rgb(1, 2, 3))},
        {"\x1b[1;38;5;9mef", bright},
        {"\x1b[48;2;4;5;6mgh", onBackground},
        {"\x1b[0mij", Style{}},
        {"\x1b[23;25;27;28;29;38;2;7;8;9mkl", styleWith(ANSIColor::rgb(7, 8, 9))},
        {"\x1b[1;38;5;9mmn", bright},
        {"\x1b[0mop", Style{}},
    };
    std::string input;
    for (const auto& run : runs) input += run.first;
    // Twice, so the second time the lists that are kept are found.
    for (int pass = 0; pass < 2; ++pass) {
        Emulator parser(80, 24, 100);
        parser.consume(pass == 0 ? input : input + "\r\n" + input);
        const auto row = test::cursorOf(parser).row;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            for (const auto column : {2 * i, 2 * i + 1}) {
                EXPECT_EQ(parser.cellStyle(test::cellAt(parser, row, static_cast<std::int64_t>(column))), runs[i].second)
                    << "pass " << pass << " column " << column;
            }
        }
    }
}

// Truecolour lists met once and lists that come again, over many thousands of them and from varied styles:
// every cell has the colour its list gave.
TEST(TerminalStyleTable, FreshAndRepeatedTruecolourListsGiveTheirColours) {
    Emulator parser(80, 24, 100);
    std::mt19937 random(11);
    std::vector<Style> row;
    for (int line = 0; line < 150; ++line) {
        std::string input;
        row.clear();
        for (int column = 0; column < 80; ++column) {
            const bool fresh = random() % 2 == 0;
            const auto pick = static_cast<std::int64_t>(random() % 5);
            const auto red = fresh ? static_cast<std::int64_t>(random() % 256) : pick * 40;
            const auto green = fresh ? static_cast<std::int64_t>(random() % 256) : 200 - pick * 40;
            const auto blue = fresh ? static_cast<std::int64_t>(random() % 256) : 7;
            const bool bold = random() % 3 == 0;
            if (random() % 4 == 0) input += "\x1b[0m";
            input += std::string(bold ? "\x1b[1;38;2;" : "\x1b[22;38;2;") + std::to_string(red) + ";" +
                     std::to_string(green) + ";" + std::to_string(blue) + "mx";
            row.push_back(styleWith(ANSIColor::rgb(red, green, blue), bold));
        }
        parser.consume(input + "\r\n");
    }
    const auto last = test::cursorOf(parser).row - 1;
    for (std::size_t column = 0; column < row.size(); ++column) {
        EXPECT_EQ(parser.cellStyle(test::cellAt(parser, last, static_cast<std::int64_t>(column))), row[column]) << column;
    }
}

// Foreground lists of every shape near the usual "38;2;r;g;b" and "38;5;n", over styles of each kind: each gives
// the style the same list gives after a restatement of the style before it, which reads it value by value.
TEST(TerminalStyleTable, ForegroundListsGiveTheStyleTheirValuesMake) {
    const std::vector<std::string> before{"0", "3;38;2;9;9;9", "1;38;2;200;0;1", "2", "1;38;5;4", "48;5;1"};
    const std::vector<std::string> lists{
        "38;2;1;22;255", "1;38;2;300;0;7", "38;2;999;1000;5", "38;2;001;02;3", "38;2;1;2", "38;2;1;2;3;",
        "38;2;;2;3",     "38;2;1;2;3;4",   "1;38;2;0;0;0",    "38;5;9",        "1;38;5;255", "38;5;999",
        "38;5;",         "38;5;0",         "1;38;5;7;1",      "38;5;2;1",      "38;2;1;2;3;;1",
    };
    for (const auto& base : before) {
        for (const auto& list : lists) {
            // Twice, so the second one may come from whatever the first left behind.
            Emulator shortcut(80, 24, 100);
            shortcut.consume("\x1b[" + base + "mA\x1b[" + list + "mB\x1b[" + base + "mC\x1b[" + list + "mD");
            Emulator restated(80, 24, 100);
            restated.consume("\x1b[" + base + "mA\x1b[" + base + ";" + list + "mB");
            const auto row = test::cursorOf(shortcut).row;
            const auto expected = restated.cellStyle(test::cellAt(restated, row, 1));
            EXPECT_EQ(shortcut.cellStyle(test::cellAt(shortcut, row, 1)), expected) << base << " then " << list;
            EXPECT_EQ(shortcut.cellStyle(test::cellAt(shortcut, row, 3)), expected) << base << " then " << list << ", again";
            EXPECT_EQ(shortcut.cellStyle(test::cellAt(shortcut, row, 0)), restated.cellStyle(test::cellAt(restated, row, 0)));
        }
    }
}

std::string colourWords(std::mt19937& random, int words, bool background) {
    std::string out;
    for (int i = 0; i < words; ++i) {
        out += random() % 4 == 0 ? "\x1b[1;" : "\x1b[";
        out += background ? "48;2;" : "38;2;";
        out += std::to_string(random() % 256) + ";" + std::to_string(random() % 256) + ";" + std::to_string(random() % 256) +
               "mword\x1b[0m ";
        if (i % 10 == 9) out += "\r\n";
    }
    return out;
}

// A long stream of words, each in a truecolour of its own, keeps the style table within bounds; the last
// words keep their styles.
TEST(TerminalStyleTable, DistinctColoursKeepTheTableBounded) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background colours" : "foreground colours");
        Emulator parser(80, 24, 1'000);
        std::mt19937 random(7);
        std::size_t largest = 0;
        for (int chunk = 0; chunk < 300; ++chunk) {
            parser.consume(colourWords(random, 500, background));
            largest = std::max(largest, parser.styleTableSize());
            if (chunk % 50 == 0) parser.makeSnapshot(true);
        }
        // Foreground colours never enter the table; others are reclaimed once no line holds them.
        EXPECT_LE(largest, background ? std::size_t{70'000} : std::size_t{4});
        parser.consume("\x1b[1;38;2;10;20;30mlast\x1b[0m");
        const auto snapshot = parser.makeSnapshot(true);
        const auto row = test::cursorOf(parser).row;
        const auto style = parser.cellStyle(test::cellAt(parser, row, 0));
        EXPECT_EQ(style, styleWith(ANSIColor::rgb(10, 20, 30), true));
        const auto& line = snapshot.lines[static_cast<std::size_t>(row)];
        EXPECT_EQ(line.style(0), style);
        EXPECT_EQ(line.style(4), Style{});
    }
}

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
