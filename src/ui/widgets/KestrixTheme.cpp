/*
 * Turns font weights and the accent choice into the fonts, colours and palette that widgets draw
 * with. A requested weight becomes a face, the face's style name is looked up in Qt's font
 * database through a cache, and a system font steps in when no style matches. The accent index and
 * the animation switch are plain file-level variables without locking, as is the style cache, so
 * all of them belong to the GUI thread.
 */
#include "ui/widgets/KestrixTheme.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QStyleFactory>

namespace kestrix::KestrixTheme {

namespace {

// Starts at a valid index, so `accent()` works before any choice is stored; `setAccentIndex` is
// the only writer.
int currentAccentIndex = 0;
bool currentAnimationsEnabled = true;

enum class FaceWeight { regular, medium, semibold, bold };

// The cases match named weights exactly: a number between them cast to QFont::Weight, 650 for
// instance, gives regular and not the nearest face.
FaceWeight faceWeight(QFont::Weight weight) {
    switch (weight) {
    case QFont::Bold:
    case QFont::ExtraBold:
    case QFont::Black:
        return FaceWeight::bold;
    case QFont::DemiBold:
        return FaceWeight::semibold;
    case QFont::Medium:
        return FaceWeight::medium;
    default:
        return FaceWeight::regular;
    }
}

// Stores the weight of the chosen face, not the one asked for, because the style lookup compares
// it with the database. JetBrains Mono at QFont::Black gives "JetBrainsMono-Bold" with
// QFont::Bold.
Face faceOf(const QString& family, const QString& postScriptFamily, QFont::Weight weight) {
    switch (faceWeight(weight)) {
    case FaceWeight::bold:
        return {family, postScriptFamily + QStringLiteral("-Bold"), QFont::Bold};
    case FaceWeight::semibold:
        return {family, postScriptFamily + QStringLiteral("-SemiBold"), QFont::DemiBold};
    case FaceWeight::medium:
        return {family, postScriptFamily + QStringLiteral("-Medium"), QFont::Medium};
    case FaceWeight::regular:
        break;
    }
    return {family, postScriptFamily + QStringLiteral("-Regular"), QFont::Normal};
}

// The upright style of the family whose weight is the face's, if the database lists one.
QString lookUpUprightStyle(const Face& face) {
    // An empty result is what makes `fontOf` fall back to a system font.
    if (!QFontDatabase::hasFamily(face.family)) return {};
    for (const auto& style : QFontDatabase::styles(face.family)) {
        // An italic style can have the same weight as the upright one, so without this skip it
        // could be returned first.
        if (QFontDatabase::italic(face.family, style)) continue;
        // The weight has to match exactly. A family installed with only Regular and Bold yields
        // nothing for a medium face.
        if (QFontDatabase::weight(face.family, style) == face.weight) return style;
    }
    return {};
}

// Asking the font database goes through fontconfig and is slow; a list of many rows asks for the same few
// faces over and over. The answers hold for one application object until its fonts change.
QString uprightStyleOf(const Face& face) {
    // Keyed by family and weight, the only parts of a face the lookup reads. Empty answers are
    // kept too, so a missing family is searched for once and not at every call.
    static std::map<std::pair<QString, int>, QString> styles;
    static QPointer<QCoreApplication> owner;
    auto* application = QCoreApplication::instance();
    // With no application there is no owner to tie the answers to, so nothing is cached.
    if (!application) return lookUpUprightStyle(face);
    // The QPointer turns null when its application is destroyed, so a successor counts as new even
    // at the same address. The check also keeps the signal from being connected more than once per
    // application.
    if (owner != application) {
        styles.clear();
        owner = application;
        if (auto* gui = qobject_cast<QGuiApplication*>(application)) {
            // With `gui` as context object the connection ends together with the application. The
            // lambda captures nothing because `styles` is static.
            QObject::connect(gui, &QGuiApplication::fontDatabaseChanged, gui, [] { styles.clear(); });
        }
    }
    const std::pair key{face.family, static_cast<int>(face.weight)};
    if (const auto found = styles.find(key); found != styles.end()) return found->second;
    return styles.emplace(key, lookUpUprightStyle(face)).first->second;
}

// Rounds to the nearest whole pixel and never goes below 1, since QFont accepts only pixel sizes
// above zero: 12.5 gives 13, 0.3 gives 1.
int pixels(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

}  // namespace

const std::array<AccentPalette, accentPaletteCount>& accentPalettes() {
    static const std::array<AccentPalette, accentPaletteCount> palettes{{
        {rgb(0x6366F1), rgb(0x818CF8)},
        {rgb(0x10B981), rgb(0x34D399)},
        {rgb(0xF59E0B), rgb(0xFCD34D)},
        {rgb(0xEF4444), rgb(0xF87171)},
        {rgb(0x8B5CF6), rgb(0xA78BFA)},
        {rgb(0x06B6D4), rgb(0x67E8F9)},
    }};
    return palettes;
}

// The count is unsigned, so it is cast before the subtraction to keep both bounds of type int. A
// choice of 9 gives 5.
int clampedAccentIndex(int choice) { return std::clamp(choice, 0, static_cast<int>(accentPaletteCount) - 1); }

int accentIndex() { return currentAccentIndex; }
void setAccentIndex(int choice) { currentAccentIndex = clampedAccentIndex(choice); }
QColor accent() { return accentPalettes()[static_cast<std::size_t>(currentAccentIndex)].accent; }
QColor accentLight() { return accentPalettes()[static_cast<std::size_t>(currentAccentIndex)].accentLight; }

bool animationsEnabled() { return currentAnimationsEnabled; }
void setAnimationsEnabled(bool enabled) { currentAnimationsEnabled = enabled; }

Face sansFace(QFont::Weight weight) { return faceOf(QStringLiteral("Inter"), QStringLiteral("Inter"), weight); }
Face monoFace(QFont::Weight weight) {
    return faceOf(QStringLiteral("JetBrains Mono"), QStringLiteral("JetBrainsMono"), weight);
}
QString sansFontName(QFont::Weight weight) { return sansFace(weight).postScriptName; }
QString monoFontName(QFont::Weight weight) { return monoFace(weight).postScriptName; }

QFont fontOf(const Face& face, double size, QFont::Weight weight, Design design) {
    const QString style = uprightStyleOf(face);
    if (!style.isEmpty()) {
        // The 12 is only the point size this call demands; the pixel size set next replaces it.
        // The weight comes from the style, so `weight` plays no part on this path.
        QFont font = QFontDatabase::font(face.family, style, 12);
        font.setPixelSize(pixels(size));
        return font;
    }
    QFont font = QFontDatabase::systemFont(design == Design::monospaced ? QFontDatabase::FixedFont
                                                                         : QFontDatabase::GeneralFont);
    font.setPixelSize(pixels(size));
    // Here the requested weight applies, not the face's: a QFont::Black request stays black, while
    // the bundled family would draw it bold.
    font.setWeight(weight);
    return font;
}

QFont sans(double size, QFont::Weight weight) { return fontOf(sansFace(weight), size, weight, Design::standard); }
QFont mono(double size, QFont::Weight weight) { return fontOf(monoFace(weight), size, weight, Design::monospaced); }

QFont codeMono(double size, QFont::Weight weight) {
    QFont font = mono(size, weight);
    // Unshaped Latin text takes the font's own glyph for every character, which leaves the contextual
    // alternates that draw ligatures out.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QPalette darkPalette() {
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor& colour) {
        palette.setColor(QPalette::All, role, colour);
    };
    set(QPalette::Window, background);
    set(QPalette::WindowText, textPrimary);
    set(QPalette::Base, surfaceRaised);
    set(QPalette::AlternateBase, surface);
    set(QPalette::Text, textPrimary);
    set(QPalette::PlaceholderText, textMuted);
    set(QPalette::Button, surfaceRaised);
    set(QPalette::ButtonText, textPrimary);
    set(QPalette::BrightText, QColor(Qt::white));
    set(QPalette::ToolTipBase, surfaceHighlight);
    set(QPalette::ToolTipText, textPrimary);
    set(QPalette::Highlight, accent());
    set(QPalette::HighlightedText, QColor(Qt::white));
    set(QPalette::Link, accentLight());
    set(QPalette::LinkVisited, accentLight());
    set(QPalette::Light, surfaceActive);
    set(QPalette::Midlight, surfaceHighlight);
    set(QPalette::Mid, surfaceRaised);
    set(QPalette::Dark, surface);
    set(QPalette::Shadow, QColor(Qt::black));
    // Has to come after the roles above: QPalette::All includes the disabled group, so setting
    // these earlier would see them overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, textMuted);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, surfaceActive);
    return palette;
}

// Needs a constructed application, since the font lookup asks its font database. The palette holds
// copies of the accent colours, so a later `setAccentIndex` shows in it only after another call.
void apply(QApplication& application) {
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(darkPalette());
    application.setFont(sans(13, QFont::Normal));
}

}  // namespace kestrix::KestrixTheme
