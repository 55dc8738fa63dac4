/*
 * Checks the theme's accents, its dark palette and the fonts it hands out. The accent is shared
 * state that the palette reads when it is built, so the fixture resets it after a test. The font
 * tests go in steps: from a weight to a face name, from a font request to the face Qt really
 * picks, from text to glyphs, and last to the fallback for a family that is not installed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QStyle>

#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;

// Puts the accent back, so a failed case does not colour the next one.
class ThemeTest : public testing::Test {
protected:
    // Index 0 is the indigo accent.
    void TearDown() override { T::setAccentIndex(0); }
};

// Accents run from 0 to 5, and a choice outside that range takes the nearer end: 7 becomes 5,
// which gives the cyan pair, and -3 becomes 0. The extreme int values would show an overflow in
// the clamping.
TEST_F(ThemeTest, StoredAccentChoiceSelectsAClampedPalette) {
    struct Case {
        const char* name;
        int choice;
        int index;
        // QColor::name() writes lower-case hex digits, so the expected strings must be in lower
        // case as well.
        const char* accent;
        const char* accentLight;
    };
    const std::vector<Case> cases{
        {"far below", INT_MIN, 0, "#6366f1", "#818cf8"},
        {"below", -3, 0, "#6366f1", "#818cf8"},
        {"indigo", 0, 0, "#6366f1", "#818cf8"},
        {"green", 1, 1, "#10b981", "#34d399"},
        {"amber", 2, 2, "#f59e0b", "#fcd34d"},
        {"red", 3, 3, "#ef4444", "#f87171"},
        {"violet", 4, 4, "#8b5cf6", "#a78bfa"},
        {"cyan", 5, 5, "#06b6d4", "#67e8f9"},
        {"one past", 6, 5, "#06b6d4", "#67e8f9"},
        {"above", 7, 5, "#06b6d4", "#67e8f9"},
        {"far above", INT_MAX, 5, "#06b6d4", "#67e8f9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(T::clampedAccentIndex(c.choice), c.index);
        // Gets the raw choice, not the clamped one, so the setter has to clamp by itself.
        T::setAccentIndex(c.choice);
        EXPECT_EQ(T::accentIndex(), c.index);
        EXPECT_EQ(T::accent().name().toStdString(), c.accent);
        EXPECT_EQ(T::accentLight().name().toStdString(), c.accentLight);
        // The palette is built anew here, after the accent changed, and must carry the new colour
        // as its highlight.
        EXPECT_EQ(T::darkPalette().color(QPalette::Active, QPalette::Highlight), T::accent());
    }
}

TEST_F(ThemeTest, DarkPaletteDrawsWithTheThemeColours) {
    struct Case {
        const char* name;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        QColor expected;
    };
    // The expected colours are spelled out instead of taken from the theme's named constants, so
    // changing a constant does not silently change the test with it. The inactive row guards
    // against a window that changes colour when it loses focus.
    const std::vector<Case> cases{
        {"window", QPalette::Active, QPalette::Window, T::rgb(0x0A0A0F)},
        {"window text", QPalette::Active, QPalette::WindowText, T::rgb(0xE4E4F0)},
        {"field", QPalette::Active, QPalette::Base, T::rgb(0x18181F)},
        {"placeholder", QPalette::Active, QPalette::PlaceholderText, T::rgb(0x40405A)},
        {"inactive window", QPalette::Inactive, QPalette::Window, T::rgb(0x0A0A0F)},
        {"disabled text", QPalette::Disabled, QPalette::Text, T::rgb(0x40405A)},
        {"disabled button text", QPalette::Disabled, QPalette::ButtonText, T::rgb(0x40405A)},
    };
    const QPalette palette = T::darkPalette();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(palette.color(c.group, c.role), c.expected);
    }
    // The last two checks look at the running application, not at the palette built above, so the
    // theme must have been applied to it before this test runs.
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), T::background);
}

TEST(ThemeFonts, WeightPicksOneOfFourFaces) {
    struct Case {
        QFont::Weight weight;
        const char* sans;
        const char* mono;
    };
    // Weights below Medium (500) share the regular face, also 450, which lies between two named
    // weights. Those above Bold share the bold face.
    const std::vector<Case> cases{
        {QFont::Thin, "Inter-Regular", "JetBrainsMono-Regular"},
        {QFont::Light, "Inter-Regular", "JetBrainsMono-Regular"},
        {QFont::Normal, "Inter-Regular", "JetBrainsMono-Regular"},
        {static_cast<QFont::Weight>(450), "Inter-Regular", "JetBrainsMono-Regular"},
        {QFont::Medium, "Inter-Medium", "JetBrainsMono-Medium"},
        {QFont::DemiBold, "Inter-SemiBold", "JetBrainsMono-SemiBold"},
        {QFont::Bold, "Inter-Bold", "JetBrainsMono-Bold"},
        {QFont::ExtraBold, "Inter-Bold", "JetBrainsMono-Bold"},
        {QFont::Black, "Inter-Bold", "JetBrainsMono-Bold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        EXPECT_EQ(T::sansFontName(c.weight).toStdString(), c.sans);
        EXPECT_EQ(T::monoFontName(c.weight).toStdString(), c.mono);
    }
}

TEST(ThemeFonts, InstalledFacesResolveAtTheAskedPixelSize) {
    struct Case {
        const char* name;
        QFont font;
        const char* family;
        int weight;
        int pixelSize;
    };
    // The expected weight is that of the face, not the one asked for: Light comes back as Normal,
    // ExtraBold and Black as Bold. The size 10.6 rounds to 11 pixels.
    const std::vector<Case> cases{
        {"sans 9 heavy", T::sans(9, QFont::ExtraBold), "Inter", QFont::Bold, 9},
        {"sans 11 light", T::sans(11, QFont::Light), "Inter", QFont::Normal, 11},
        {"sans 11 medium", T::sans(11, QFont::Medium), "Inter", QFont::Medium, 11},
        {"sans 10.6 semibold", T::sans(10.6, QFont::DemiBold), "Inter", QFont::DemiBold, 11},
        {"mono 12 semibold", T::mono(12, QFont::DemiBold), "JetBrains Mono", QFont::DemiBold, 12},
        {"mono 13 black", T::mono(13, QFont::Black), "JetBrains Mono", QFont::Bold, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QFontInfo reports the font that was really matched, while QFont would only repeat the
        // request.
        const QFontInfo info(c.font);
        EXPECT_EQ(info.family().toStdString(), c.family);
        EXPECT_EQ(info.weight(), c.weight);
        EXPECT_FALSE(info.italic());
        EXPECT_EQ(info.pixelSize(), c.pixelSize);
    }
}

// Commands and code show each character with its own glyph: `!=` is no `≠`, `->` no arrow. The plain
// monospaced face draws those pairs as ligatures, which shows the check sees them.
TEST(ThemeFonts, TheCodeFaceDrawsNoLigatures) {
    const QFont code = T::codeMono(12, QFont::Normal);
    ASSERT_EQ(QFontInfo(code).family().toStdString(), "JetBrains Mono");
    bool plainFaceJoins = false;
    for (const QString& text : {QStringLiteral("a != b"), QStringLiteral("x -> y"), QStringLiteral("a == b && c >= d")}) {
        SCOPED_TRACE(text.toStdString());
        // This looks up one glyph per character without any shaping, so it is what a face without
        // ligatures has to give. A ligature makes the shaped list differ from it.
        const auto own = QRawFont::fromFont(code).glyphIndexesForString(text);
        EXPECT_EQ(test::shapedGlyphs(code, text), own);
        // One joined text is enough, and once it is found the plain face is not shaped again.
        plainFaceJoins = plainFaceJoins || test::shapedGlyphs(T::mono(12, QFont::Normal), text) != own;
    }
    EXPECT_TRUE(plainFaceJoins);
}

// The fallback takes the family from the system font of the same design, but keeps the size and
// weight that were asked for.
TEST(ThemeFonts, MissingFaceFallsBackToTheSystemFontOfItsDesign) {
    struct Case {
        const char* name;
        T::Design design;
        double size;
        QFont::Weight weight;
        QFontDatabase::SystemFont system;
    };
    const std::vector<Case> cases{
        {"mono 12 semibold", T::Design::monospaced, 12, QFont::DemiBold, QFontDatabase::FixedFont},
        {"sans 11 medium", T::Design::standard, 11, QFont::Medium, QFontDatabase::GeneralFont},
    };
    // The face's own weight is Bold, which neither case asks for, so the weight check below tells
    // the two apart.
    const T::Face absent{QStringLiteral("Kestrix Absent Family"), QStringLiteral("KestrixAbsent-Bold"), QFont::Bold};
    // If such a family were installed, the fallback would not be reached and the test would prove
    // nothing.
    ASSERT_FALSE(QFontDatabase::families().contains(absent.family));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = T::fontOf(absent, c.size, c.weight, c.design);
        EXPECT_EQ(font.family(), QFontDatabase::systemFont(c.system).family());
        // Both sizes are whole numbers, so the cast loses nothing.
        EXPECT_EQ(font.pixelSize(), static_cast<int>(c.size));
        EXPECT_EQ(font.weight(), c.weight);
    }
}

}  // namespace
}  // namespace kestrix
