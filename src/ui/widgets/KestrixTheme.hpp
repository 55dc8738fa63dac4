#pragma once

#include <array>
#include <cstddef>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace kestrix::KestrixTheme {

inline QColor rgb(unsigned value, double alpha = 1.0) {
    QColor colour((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

inline QColor white(double alpha) { return rgb(0xFFFFFF, alpha); }
inline QColor black(double alpha) { return rgb(0x000000, alpha); }

inline QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

inline const QColor background = rgb(0x0A0A0F);
inline const QColor surface = rgb(0x111118);
inline const QColor surfaceRaised = rgb(0x18181F);
inline const QColor surfaceHighlight = rgb(0x1E1E28);
inline const QColor surfaceActive = rgb(0x232330);
inline const QColor borderSubtle = rgb(0xFFFFFF, 0.04);
inline const QColor border = rgb(0xFFFFFF, 0.08);
inline const QColor borderStrong = rgb(0xFFFFFF, 0.13);
inline const QColor textPrimary = rgb(0xE4E4F0);
inline const QColor textSecondary = rgb(0x8080A0);
inline const QColor textMuted = rgb(0x40405A);
inline const QColor textFaint = rgb(0x28283A);
inline const QColor green = rgb(0x10B981);
inline const QColor greenLight = rgb(0x34D399);
inline const QColor greenTint = rgb(0x10B981, 0.11);
inline const QColor amber = rgb(0xF59E0B);
inline const QColor amberTint = rgb(0xF59E0B, 0.11);
inline const QColor red = rgb(0xEF4444);
inline const QColor redTint = rgb(0xEF4444, 0.11);
inline const QColor cyan = rgb(0x06B6D4);
inline const QColor violet = rgb(0x8B5CF6);
inline const QColor violetLight = rgb(0xA78BFA);
inline const QColor blue = rgb(0x3B82F6);

struct AccentPalette {
    QColor accent;
    QColor accentLight;
    friend bool operator==(const AccentPalette&, const AccentPalette&) = default;
};

inline constexpr std::size_t accentPaletteCount = 6;

const std::array<AccentPalette, accentPaletteCount>& accentPalettes();

// The palette index for a stored accent choice: below 0 gives 0, past the last palette gives the last.
int clampedAccentIndex(int choice);

int accentIndex();
// Clamps before storing, so readers index the palettes without a check.
void setAccentIndex(int choice);
QColor accent();
QColor accentLight();

bool animationsEnabled();
void setAnimationsEnabled(bool enabled);

// One face of a family, found in the font database by family and weight.
struct Face {
    QString family;
    QString postScriptName;
    QFont::Weight weight = QFont::Normal;
    friend bool operator==(const Face&, const Face&) = default;
};

enum class Design { standard, monospaced };

// Lighter weights draw with the regular face; bold, extra bold and black share the bold face.
Face sansFace(QFont::Weight weight);
Face monoFace(QFont::Weight weight);
QString sansFontName(QFont::Weight weight);
QString monoFontName(QFont::Weight weight);

// The face at `size` pixels when the database has it, otherwise the system font of that design, size and weight.
QFont fontOf(const Face& face, double size, QFont::Weight weight, Design design);
QFont sans(double size, QFont::Weight weight);
QFont mono(double size, QFont::Weight weight);
// The monospaced face for commands and code as typed: no ligatures, so `!=` stays two characters.
QFont codeMono(double size, QFont::Weight weight);

// The dark palette drawn from the colours above and the current accent.
QPalette darkPalette();
// Fusion with the dark palette and the interface face.
void apply(QApplication& application);

}  // namespace kestrix::KestrixTheme
