#pragma once

#include <QColor>

#include "shell/TerminalSemanticHighlighter.hpp"
#include "terminal/TerminalANSIEmulator.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::TerminalViewColors {

using KestrixTheme::rgb;
using KestrixTheme::withAlpha;

inline const QColor terminalBackground = QColor(10, 10, 15);
// The interface colours the terminal shares with the rest of the window.
using KestrixTheme::background;
using KestrixTheme::textPrimary;
using KestrixTheme::textSecondary;
using KestrixTheme::textMuted;
using KestrixTheme::textFaint;
using KestrixTheme::greenLight;
using KestrixTheme::amber;
using KestrixTheme::red;
using KestrixTheme::cyan;
using KestrixTheme::violet;
using KestrixTheme::violetLight;
using KestrixTheme::blue;
using KestrixTheme::greenTint;
using KestrixTheme::amberTint;
using KestrixTheme::redTint;
inline const QColor lightRed = rgb(0xF87171);
inline const QColor lightAmber = rgb(0xFCD34D);
inline const QColor systemYellow = rgb(0xFFCC00);
// The light colour of the first accent palette, the default appearance.
inline const QColor defaultAccentLight = rgb(0x818CF8);

// The 16 named colours; bright blue follows the accent.
QColor namedColor(int index, const QColor& accentLight);
// 0 … 15 named, 16 … 231 the colour cube, 232 … 255 the grey ramp; clamped.
QColor indexedColor(std::int64_t index, const QColor& accentLight);
QColor ansiColor(const TerminalANSIEmulator::ANSIColor& colour, const QColor& accentLight);

struct RoleColors {
    QColor foreground;
    std::optional<QColor> background;
};
RoleColors roleColors(TerminalSemanticHighlighter::Role role, const QColor& accentLight);

}  // namespace kestrix::TerminalViewColors
