/*
 * Builds the appearance settings page: a strip of six accent swatches and a switch for interface
 * animations. A click on a swatch stores its index in the app state, and the swatches compare that
 * stored index with their own while painting, so none keeps a selected flag. The page's refresher
 * repaints the whole strip, because a new choice changes both the old and the new swatch.
 */
#include <QAbstractButton>
#include <QPainter>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

QColor accentSwatchColor(int index) {
    switch (index) {
        case 0: return T::rgb(0x6366F1);
        case 1: return T::rgb(0x10B981);
        case 2: return T::rgb(0xF59E0B);
        case 3: return T::rgb(0xEF4444);
        case 4: return T::rgb(0x8B5CF6);
        // Index 5 lands here, and so does any index outside the range: 7 gives the same colour as
        // 5.
        default: return T::rgb(0x06B6D4);
    }
}

namespace {

// A 20-point accent circle; the chosen one carries a white ring and is drawn 1.12 times larger.
class AccentSwatch : public QAbstractButton {
public:
    AccentSwatch(AppState& state, int index, QWidget* parent) : QAbstractButton(parent), state_(state), index_(index) {
        setObjectName(QStringLiteral("settings.accentSwatch.%1").arg(index));
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { state_.setAppearanceAccentChoice(index_); });
    }
    bool selected() const { return state_.preferences().appearanceAccentChoice == index_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The chosen circle is 20 * 1.12 = 22.4 wide, which still fits the 24-point widget with
        // 0.8 to spare on either side.
        const double diameter = 20 * (selected() ? 1.12 : 1.0);
        const QRectF circle((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accentSwatchColor(index_));
        painter.drawEllipse(circle);
        if (selected()) {
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(Qt::NoBrush);
            // The ring's pen is 2 wide and centred on its path, so an inset of 1 puts its outer
            // edge on the circle's edge.
            painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
    }

private:
    AppState& state_;
    int index_;
};

}  // namespace

SettingsPageView* makeAppearancePage(SettingsScreen& screen) {
    auto& state = screen.state();
    auto* page = makePageFrame(screen, SettingsPage::appearance);
    std::vector<QWidget*> swatches;
    // The indexes must match the cases of accentSwatchColor; a seventh swatch without a case of
    // its own would repeat the default colour.
    for (int index = 0; index < 6; ++index) swatches.push_back(new AccentSwatch(state, index, nullptr));
    auto* strip = hbox(swatches, 5);
    page->addRefresher([strip] {
        for (auto* swatch : strip->findChildren<QAbstractButton*>()) swatch->update();
    });
    auto* animations = toggle(
        page, [&state] { return state.preferences().uiAnimationsEnabled; },
        [&state](bool on) { storeAnimationsEnabled(state, on); }, "settings.animations");
    page->addSection(settingsGroup(
        screen, "Culoare accent",
        {settingsRow(screen, "🎨", "Culoare primară", "Aspectul butoanelor și highlight-urilor", false, strip),
         settingsRow(screen, "✨", "Animații UI", "Tranziții și efecte vizuale", true, animations)}));
    return page;
}

}  // namespace kestrix
