#pragma once

#include <QColor>

#include "shell/TerminalSemanticHighlighter.hpp"
#include "terminal/TerminalANSIEmulator.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::TerminalViewColors {

using KestrixTheme::rgb;
using KestrixTheme::withAlpha;

inline const QColor terminalBackground = QColor(10, 10, 15);
inline const QColor background = rgb(0x0A0A0F);
inline const QColor textPrimary = rgb(0xE4E4F0);
inline const QColor textSecondary = rgb(0x8080A0);
inline const QColor textMuted = rgb(0x40405A);
inline const QColor textFaint = rgb(0x28283A);
inline const QColor greenLight = rgb(0x34D399);
inline const QColor amber = rgb(0xF59E0B);
inline const QColor red = rgb(0xEF4444);
inline const QColor cyan = rgb(0x06B6D4);
inline const QColor violet = rgb(0x8B5CF6);
inline const QColor violetLight = rgb(0xA78BFA);
inline const QColor blue = rgb(0x3B82F6);
inline const QColor lightRed = rgb(0xF87171);
inline const QColor lightAmber = rgb(0xFCD34D);
inline const QColor greenTint = rgb(0x10B981, 0.11);
inline const QColor amberTint = rgb(0xF59E0B, 0.11);
inline const QColor redTint = rgb(0xEF4444, 0.11);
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
