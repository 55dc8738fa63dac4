/*
 * Builds one window showing the widgets in their various states and saves a picture of it for
 * three accents. The gallery's constructor lays out a grid with a caption and a row of widgets per
 * kind, reading the theme's colours as it goes. The test therefore sets the accent first, then
 * builds, shows and focuses the window, and takes the picture once the clear button has finished
 * fading in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixCompactSelectLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;
using Style = KestrixSmallButton::Style;

// Every component in its states, one kind per row, on the theme's background.
class Gallery : public QWidget {
public:
    // Points to the field that holds text, so the test can wait for its clear button. The field
    // belongs to the gallery's widget tree and must not be deleted through this pointer.
    KestrixSearchField* typedSearch = nullptr;

    Gallery() {
        setAutoFillBackground(true);
        // Lets the window itself take the focus, which keeps a blinking text cursor out of the
        // pictures.
        setFocusPolicy(Qt::StrongFocus);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(12);
        // Both lambdas below share this counter by reference. A caption is placed on the current
        // line, and `row` moves on only after placing its holder, so the two stay side by side.
        int line = 0;
        const auto caption = [&](const char* text) {
            auto* label = new QLabel(QString::fromUtf8(text));
            label->setFont(T::mono(11, QFont::Normal));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, T::textSecondary);
            label->setPalette(palette);
            grid->addWidget(label, line, 0, Qt::AlignLeft | Qt::AlignVCenter);
        };
        // Returns the layout of a fresh holder widget for the caller to fill. Adding the holder to
        // the grid gives it the gallery as parent, so nothing has to be deleted by hand.
        const auto row = [&](const char* text) {
            caption(text);
            auto* holder = new QWidget;
            auto* layout = new QHBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(8);
            grid->addWidget(holder, line++, 1);
            return layout;
        };

        auto* pills = row("pills");
        pills->addWidget(new KestrixPill(QStringLiteral("PROD"), T::rgb(0xF87171), T::redTint, T::withAlpha(T::red, 0.3)));
        pills->addWidget(new KestrixPill(QStringLiteral("STAGING"), T::amber, T::amberTint, T::withAlpha(T::amber, 0.3)));
        pills->addWidget(new KestrixPill(QStringLiteral("3"), T::accentLight(), T::withAlpha(T::accent(), 0.11),
                                         T::withAlpha(T::accent(), 0.3)));
        // Text that looks like markup shows in the picture whether tags are drawn as typed.
        pills->addWidget(new KestrixPill(QStringLiteral("<b>x</b>"), T::greenLight, T::greenTint,
                                         T::withAlpha(T::green, 0.3)));
        pills->addWidget(new KestrixPill(QStringLiteral("REPLICA-EU-WEST-07 🚀"), T::textSecondary, T::surfaceRaised,
                                         T::border));
        // The stretch takes the spare width, so the pills stay together at the left.
        pills->addStretch();

        auto* buttons = row("buttons");
        buttons->addWidget(new KestrixSmallButton(QStringLiteral("Anulează"), Style::defaultStyle, {}));
        buttons->addWidget(new KestrixSmallButton(QStringLiteral("Salvează"), Style::primary, {}));
        buttons->addWidget(new KestrixSmallButton(QStringLiteral("Conectează"), Style::green, {}));
        buttons->addWidget(new KestrixSmallButton(QStringLiteral("Reîncearcă"), Style::amber, {}));
        buttons->addWidget(new KestrixSmallButton(QStringLiteral("Șterge"), Style::danger, {}));
        buttons->addStretch();

        auto* squeezed = row("narrow buttons");
        const QString longTitle = QStringLiteral("Deconectează toate sesiunile");
        auto* shrunk = new KestrixSmallButton(longTitle, Style::primary, {});
        // The side padding stays as it is, so the whole loss falls on the title: a hint of 200
        // pixels gives a width of 176, and the title has 24 pixels less.
        shrunk->setFixedWidth(static_cast<int>(shrunk->sizeHint().width() * 0.88));
        auto* cut = new KestrixSmallButton(longTitle, Style::danger, {});
        // This leaves less than the 82 % to which a title may shrink, so it ends in an ellipsis.
        cut->setFixedWidth(static_cast<int>(cut->sizeHint().width() * 0.55));
        squeezed->addWidget(new KestrixSmallButton(longTitle, Style::defaultStyle, {}));
        squeezed->addWidget(shrunk);
        squeezed->addWidget(cut);
        squeezed->addStretch();

        auto* searches = row("search fields");
        searches->addWidget(new KestrixSearchField(
            {QStringLiteral("Caută gazde…"), QStringLiteral("⚲"), T::sans(12, QFont::Normal), T::textPrimary, 30, 8, 10, 6}));
        // With no glyph given, the text starts at the left inset, where the field above has its
        // glyph.
        auto* typed = new KestrixSearchField(
            {QStringLiteral("Caută"), QString(), T::mono(12, QFont::Normal), T::textPrimary, 30, 8, 10, 6});
        typed->setText(QStringLiteral("<b>db-01</b>"));
        searches->addWidget(typed);
        typedSearch = typed;

        auto* selects = row("select labels");
        // The numbers are the least width, the greatest width and the height. The three titles are
        // a short one, a middling one and one too long for 160 pixels.
        selects->addWidget(new KestrixCompactSelectLabel(QStringLiteral("ro"), 70, 160, 26));
        selects->addWidget(new KestrixCompactSelectLabel(QStringLiteral("Toate gazdele"), 70, 160, 26));
        selects->addWidget(new KestrixCompactSelectLabel(QStringLiteral("Toate gazdele din folderul Producție"), 70, 160, 26));
        selects->addStretch();

        auto* toggles = row("toggles");
        toggles->addWidget(new KestrixToggle(false));
        toggles->addWidget(new KestrixToggle(true));
        toggles->addStretch();
        // The second column gets the spare width, which leaves the captions as narrow as their
        // text.
        grid->setColumnStretch(1, 1);
    }
};

TEST(ComponentGallery, SavesPicturesOfEveryComponentPerAccent) {
    struct Case {
        const char* state;
        int accentIndex;
    };
    // Fades and toggles then show their final look at once, so no picture catches them half way.
    T::setAnimationsEnabled(false);
    for (const auto& c : {Case{"gallery", 0}, Case{"gallery-accent-cyan", 5}, Case{"gallery-accent-amber", 2}}) {
        SCOPED_TRACE(c.state);
        // Must come before the gallery is built: its constructor copies the accent into the
        // colours of a pill, and a later change would not reach those copies.
        T::setAccentIndex(c.accentIndex);
        Gallery gallery;
        gallery.resize(760, 300);
        gallery.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
        gallery.setFocus();
        // The clear button fades in once the field has text.
        const auto buttons = gallery.typedSearch->lineEdit()->findChildren<QToolButton*>();
        // all_of holds for an empty list, so without this check a field with no button would pass
        // the wait below.
        ASSERT_FALSE(buttons.isEmpty());
        // This fade belongs to QLineEdit itself and does not follow the theme's animation switch.
        // The macro keeps the event loop running while it waits, so the opacity can advance.
        QTRY_VERIFY(std::ranges::all_of(buttons, [](QToolButton* b) { return b->property("opacity").toDouble() >= 1.0; }));
        test::saveScreenshot(gallery, std::string("widgets-") + c.state);
    }
    T::setAccentIndex(0);
    T::setAnimationsEnabled(true);
}

}  // namespace
}  // namespace kestrix
