#pragma once

#include <QColor>
#include <QIcon>

namespace kestrix {

// Copy: two overlapping pages in `colour`, the front one filled with `ground`; drawn, so it needs no icon
// theme or font glyph.
QIcon copyIcon(const QColor& colour, const QColor& ground);

// Clear: a filled disc in `colour` with a cross cut out of it, for a text field's clear button. The style's
// own clear icon reads the desktop's icon themes on first use, milliseconds at start.
QIcon clearIcon(const QColor& colour);

}  // namespace kestrix
