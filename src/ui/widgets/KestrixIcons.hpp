#pragma once

#include <QColor>
#include <QIcon>

namespace kestrix {

// Copy: two overlapping pages in `colour`, the front one filled with `ground`; drawn, so it needs no icon
// theme or font glyph.
QIcon copyIcon(const QColor& colour, const QColor& ground);

}  // namespace kestrix
