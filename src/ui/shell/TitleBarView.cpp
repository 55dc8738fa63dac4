/*
 * Builds and paints the strip at the top of the window: a search pill, the version text and four
 * icon buttons. Clicks only change AppState or its notification centre and never touch a button's
 * active look. That look comes back through the state's change signal, which schedules a refresh
 * that reads the route and the notifications anew and pushes them into the buttons. The buttons
 * and the pill paint themselves, with colours from the theme and, for the buttons, the levels of
 * two fades.
 */
#include "ui/shell/TitleBarView.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "state/AppState.hpp"
#include "ui/widgets/KestrixFade.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

// Shared by the icon buttons and the search pill, so that they line up in the row.
constexpr int buttonHeight = 22;
constexpr int buttonPadding = 7;
// Given to both fades of a button, so fill and outline change at the same pace.
constexpr int lookMilliseconds = 150;


}  // namespace

// Two fades drive the look: `lit_` covers fill and label, `outlined_` the border. A press touches
// `lit_` alone, so a button that is merely held down gets the raised fill without an outline.
TitlebarButton::TitlebarButton(const QString& icon, QWidget* parent) : QAbstractButton(parent) {
    setText(icon);
    setFont(KestrixTheme::sans(12, QFont::Normal));
    setFixedHeight(buttonHeight);
    setCursor(Qt::ArrowCursor);
    lit_ = new KestrixFade(*this, lookMilliseconds);
    outlined_ = new KestrixFade(*this, lookMilliseconds);
    connect(this, &QAbstractButton::pressed, this, [this] { lit_->setOn(true); });
    // Falls back to the active state rather than to off, or an active button would go dark after
    // each click.
    connect(this, &QAbstractButton::released, this, [this] { lit_->setOn(active_); });
}

void TitlebarButton::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    // `isDown()` keeps a button lit if it loses its active state while the mouse still holds it.
    // The release handler then turns the fill off.
    lit_->setOn(active_ || isDown());
    outlined_->setOn(active_);
    update();
}

void TitlebarButton::setBadgeShown(bool shown) {
    if (badge_ == shown) return;
    badge_ = shown;
    update();
}

// This and the next two give the settled colours, without regard to a running fade. `paintEvent`
// blends between the same theme colours by fade level, so a change of colour has to be made in
// both places.
QColor TitlebarButton::labelColour() const {
    return active_ || isDown() ? KestrixTheme::textSecondary : KestrixTheme::textMuted;
}

QColor TitlebarButton::fillColour() const { return active_ || isDown() ? KestrixTheme::surfaceRaised : Qt::transparent; }

QColor TitlebarButton::outlineColour() const { return active_ ? KestrixTheme::border : Qt::transparent; }

// Text width plus 7 on both sides: a label 16 wide asks for 16 + 14 = 30 by 22. The badge is left
// out, so showing it never shifts the neighbouring buttons.
QSize TitlebarButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 2 * buttonPadding, buttonHeight};
}

void TitlebarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the edges in by half a pixel centres the 1-wide pen on pixel centres, which keeps the
    // straight edges sharp and inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Pressed and active looks fade in and out with the fades' levels.
    const QColor outline = fadedColour(KestrixTheme::border, outlined_->level());
    // At level 0 the outline is fully transparent and the pen is dropped altogether.
    painter.setPen(outline.alpha() ? QPen(outline, 1) : Qt::NoPen);
    painter.setBrush(fadedColour(KestrixTheme::surfaceRaised, lit_->level()));
    painter.drawRoundedRect(shape, 6, 6);
    painter.setPen(mixedColour(KestrixTheme::textMuted, KestrixTheme::textSecondary, lit_->level()));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (!badge_) return;
    // The dot sits on the label's top-trailing corner, 5 right and 3 up, without changing the label's size.
    const auto metrics = fontMetrics();
    // Must use the same rectangle, alignment and text as the `drawText` above, since the dot is
    // placed relative to where the label really landed.
    const QRect label = metrics.boundingRect(rect(), Qt::AlignCenter, text());
    // The y term puts the dot's top edge 3 above the label: with the label's top at 4 the centre
    // is 4.5, and a radius of 3.5 makes it span 1 to 8.
    const QPointF centre(label.right() + 5, label.top() - 3 + 3.5);
    // A ring in the bar's own colour sets the dot apart from the icon beneath it, which is why the
    // badge is painted last.
    painter.setPen(QPen(KestrixTheme::surface, 2));
    painter.setBrush(KestrixTheme::red);
    painter.drawEllipse(centre, 3.5, 3.5);
}

TitleBarSearchPill::TitleBarSearchPill(QString placeholder, QWidget* parent)
    : QAbstractButton(parent), placeholder_(std::move(placeholder)) {
    setFixedHeight(buttonHeight);
    setToolTip(QString());
}

namespace {

const QString magnifier = QStringLiteral("🔍");
// The palette key: Command is Ctrl+Shift here.
const QString keyHint = QStringLiteral("Ctrl+Shift+K");

QFont placeholderFont() { return KestrixTheme::sans(11, QFont::DemiBold); }
QFont hintFont() { return KestrixTheme::mono(9, QFont::Bold); }

}  // namespace

// Adds up the same gaps that `paintEvent` walks through, so the two have to change together. With
// text widths of 14, 80 and 60 the sum is 12 + 14 + 7 + 80 + 7 + 60 + 10 + 12 = 202.
QSize TitleBarSearchPill::sizeHint() const {
    const int width = 12 + QFontMetrics(font()).horizontalAdvance(magnifier) + 7 +
                      QFontMetrics(placeholderFont()).horizontalAdvance(placeholder_) + 7 +
                      QFontMetrics(hintFont()).horizontalAdvance(keyHint) + 10 + 12;
    return {width, buttonHeight};
}

void TitleBarSearchPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(KestrixTheme::border, 1));
    painter.setBrush(KestrixTheme::surfaceRaised);
    // A radius of half the height turns both ends into half circles.
    painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);

    // `x` is the left edge of the next piece. With text widths of 14 and 80 the placeholder starts
    // at 33 and the key hint at 120.
    double x = 12;
    painter.setPen(KestrixTheme::textMuted);
    painter.setFont(font());
    const int magnifierWidth = QFontMetrics(font()).horizontalAdvance(magnifier);
    painter.drawText(QRectF(x, 0, magnifierWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, magnifier);
    x += magnifierWidth + 7;

    painter.setFont(placeholderFont());
    const int placeholderWidth = QFontMetrics(placeholderFont()).horizontalAdvance(placeholder_);
    painter.drawText(QRectF(x, 0, placeholderWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, placeholder_);
    x += placeholderWidth + 7;

    painter.setFont(hintFont());
    const QFontMetrics hintMetrics(hintFont());
    // The hint's box is its text plus 5 on the left and right and 1 above and below, centred
    // vertically. Dividing by 2.0 keeps the half pixel when the remainder is odd.
    const QRectF hint(x, (height() - hintMetrics.height() - 2) / 2.0, hintMetrics.horizontalAdvance(keyHint) + 10,
                      hintMetrics.height() + 2);
    painter.setPen(QPen(KestrixTheme::borderStrong, 1));
    painter.setBrush(KestrixTheme::surfaceActive);
    painter.drawRoundedRect(hint.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setPen(KestrixTheme::textMuted);
    painter.drawText(hint, Qt::AlignCenter, keyHint);
}

TitleBarView::TitleBarView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(barHeight);

    search_ = new TitleBarSearchPill(localized(state, "Caută orice…"), this);
    search_->setObjectName(QStringLiteral("titleBarSearch"));
    version_ = plainTextLabel({}, letterSpaced(KestrixTheme::sans(13, QFont::DemiBold), 0.7), KestrixTheme::textMuted, this);
    version_->setObjectName(QStringLiteral("titleBarVersion"));

    recordings_ = new TitlebarButton(QStringLiteral("⏺"), this);
    recordings_->setObjectName(QStringLiteral("titleBarRecordings"));
    macros_ = new TitlebarButton(QStringLiteral("🔧"), this);
    macros_->setObjectName(QStringLiteral("titleBarMacros"));
    logs_ = new TitlebarButton(QStringLiteral("📋"), this);
    logs_->setObjectName(QStringLiteral("titleBarLogs"));
    bell_ = new TitlebarButton(QStringLiteral("🔔"), this);
    bell_->setObjectName(QStringLiteral("titleBarBell"));

    auto* row = new QHBoxLayout(this);
    // The bottom margin keeps the children off the last pixel row, where `paintEvent` draws the
    // hairline.
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(8);
    row->addSpacing(92 - 8);
    row->addWidget(search_);
    // The equal stretches on both sides centre the version in the space between the pill and the
    // buttons, not in the window as a whole.
    row->addStretch(1);
    row->addWidget(version_);
    row->addStretch(1);
    row->addWidget(recordings_);
    row->addWidget(macros_);
    row->addWidget(logs_);
    row->addWidget(bell_);
    row->addSpacing(12 - 8);

    connect(search_, &QAbstractButton::clicked, this, [this] {
        state_.updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = true; });
    });
    connect(recordings_, &QAbstractButton::clicked, this, [this] { state_.navigate(AppRoute::recordings); });
    connect(macros_, &QAbstractButton::clicked, this, [this] { state_.navigate(AppRoute::macros); });
    connect(logs_, &QAbstractButton::clicked, this, [this] { state_.navigate(AppRoute::logs); });
    connect(bell_, &QAbstractButton::clicked, this, [this] { state_.notificationCenter().toggleNotifications(); });

    // Fields outside this list leave the bar as it is, so anything new that `refresh` reads needs
    // its field added here. The connection is scoped and ends with the view, before the refresher
    // it uses is destroyed.
    changed_ = state_.changed.connect([this](AppStateField field) {
        switch (field) {
            case AppStateField::navigation:
            case AppStateField::notifications:
            case AppStateField::preferences:
            case AppStateField::appUpdate:
            case AppStateField::hosts:
            case AppStateField::sshConnectionStates:
            case AppStateField::rdpSessionSnapshots:
            case AppStateField::dashboardToastAlerts: scheduleRefresh(); break;
            default: break;
        }
    });
    // Called directly, so the bar has its version text and button states before it is first shown.
    refresh();
}

void TitleBarView::scheduleRefresh() {
    refresher_.schedule();
}

// Safe to repeat, as the button setters return early when nothing changed. The route lights at
// most one of the first three buttons, while the bell follows its own state: with 3 unseen
// notifications and the list closed it shows the dot but no raised fill.
void TitleBarView::refresh() {
    const auto route = state_.route();
    recordings_->setActive(route == AppRoute::recordings);
    macros_->setActive(route == AppRoute::macros);
    logs_->setActive(route == AppRoute::logs);
    auto& notifications = state_.notificationCenter();
    bell_->setActive(notifications.notifOpen());
    bell_->setBadgeShown(notifications.unseenNotificationCount() > 0);
    version_->setText(QString::fromStdString(state_.localizedFormat("Kestrix %@", {state_.appVersionDisplayText()})));
}

void TitleBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrixTheme::surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), KestrixTheme::borderSubtle);
}

}  // namespace kestrix
