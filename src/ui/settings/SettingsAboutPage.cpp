/*
 * Builds the About settings page: a painted card with a gradient tile on the left and the product
 * name, version line and feature list stacked to its right. The two small widgets only paint and
 * take their theme colours anew at each paint, so a repaint is enough to follow a changed accent.
 * The version label is bound to the app state, while the other two texts are looked up once, when
 * the page is built.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// The 54-point tile in the accent gradient.
class ProductTile : public QWidget {
public:
    ProductTile() { setFixedSize(54, 54); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, T::accent());
        gradient.setColorAt(1, T::accentLight());
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
        painter.setFont(T::sans(26, QFont::Normal));
        // The tile's shape was filled with the pen switched off; text is drawn with the pen, so it
        // needs one again.
        painter.setPen(T::textPrimary);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("🖥"));
    }
};

class ProductCard : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(T::border, 1));
        painter.setBrush(T::surface);
        // The one-pixel outline is centred on its path, so the half-pixel inset keeps it inside
        // the widget: at width 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

}  // namespace

SettingsPageView* makeAboutPage(SettingsScreen& screen) {
    auto& state = screen.state();
    auto* page = makePageFrame(screen, SettingsPage::about);
    auto* card = new ProductCard;
    card->setObjectName(QStringLiteral("settings.about.card"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(16);
    auto* tile = new ProductTile;
    layout->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainTextLabel(screen.text("Kestrix"), T::sans(20, QFont::Bold), T::textPrimary, card));
    auto* version = boundLabel(page, [&state] { return qs(aboutVersionLine(state)); }, T::mono(11, QFont::Normal), T::textMuted,
                               "settings.about.version");
    texts->addWidget(version);
    texts->addSpacing(4);
    texts->addWidget(plainTextLabel(screen.text("SSH · RDP · SFTP · Multi-Exec · AI · Recordings · Health Dashboard"),
                                    T::sans(12, QFont::Normal), T::textMuted, card));
    layout->addLayout(texts, 1);
    page->addRefresher([tile] { tile->update(); });
    page->addSection(card);
    return page;
}

}  // namespace kestrix
