#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QStaticText>
#include <QString>

#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix {

// How a cell is drawn: its colours, font (bit 0 bold, bit 1 italic) and lines.
struct TerminalCellLook {
    QColor foreground;
    std::optional<QColor> background;
    std::uint8_t font = 0;
    bool underline = false;
    bool doubleUnderline = false;
    bool strikethrough = false;
    std::optional<QColor> underlineColor;

    bool operator==(const TerminalCellLook&) const = default;
};

// One drawn row: runs of cells that share their look. A run of plain ASCII cells is drawn as one string;
// any other character is a run of its own, drawn at its column so wide characters keep the grid.
struct TerminalTextView::Row {
    struct Run {
        std::int64_t column = 0;
        std::int64_t cells = 0;
        QString text;
        TerminalCellLook look;
        bool single = false;
        double advance = 0;  // drawn width of a single character
        QStaticText prepared;  // the laid-out text of a run of ASCII cells
    };
    std::vector<Run> runs;
};

}  // namespace kestrix
