/*
 * Supplies the painted controls and label helpers from which the RDP views are put together.
 * Session data becomes a label through dataLabel, and the info card sends its lines that way after
 * looking them up. The metric bar clamps its fraction once and leaves the conversion to pixels to
 * its track, which does it from the current width, so a resize needs no extra step.
 */
#include "ui/rdp/RDPWidgets.hpp"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/rdp/RDPFrame.hpp"
#include "ui/rdp/RDPScreenState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {
constexpr int gradientButtonHeight = 38;
}

RDPGradientButton::RDPGradientButton(const QString& title, int horizontalPadding, QWidget* parent)
    : QAbstractButton(parent), horizontalPadding_(horizontalPadding) {
    setText(title);
    setFont(KestrixTheme::sans(13, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Fixed in both directions, so a layout keeps the button at its sizeHint() and does not
    // stretch the gradient.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The padding counts on both sides: a title 100 wide with a padding of 24 gives 148 by 38.
QSize RDPGradientButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 2 * horizontalPadding_, gradientButtonHeight};
}

// Equal to the hint, so a tight layout cannot squeeze the title.
QSize RDPGradientButton::minimumSizeHint() const { return sizeHint(); }

// Paints the whole button itself, back to front: gradient, a dark veil while pressed, the focus
// ring, then the title. The ring is inset by 1.5 with a slightly smaller radius so that it runs
// inside the rounded edge.
void RDPGradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), 0));
    gradient.setColorAt(0, KestrixTheme::accent());
    gradient.setColorAt(1, KestrixTheme::accentLight());
    painter.fillPath(shape, gradient);
    if (isDown()) painter.fillPath(shape, QColor(0, 0, 0, 40));
    if (hasFocus()) {
        painter.setPen(QPen(KestrixTheme::withAlpha(Qt::white, 0.6), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// Draws the groove and the fill. It expects a fraction from 0 to 1 and does not check it;
// RDPMetricBar clamps before passing it on.
class RDPMetricBar::Track : public QWidget {
public:
    Track(double fraction, QColor color, QWidget* parent) : QWidget(parent), fraction_(fraction), color_(color) {
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Computed from the current width on each call. A width of 120 at 0.42 gives 50.4, rounded to
    // 50.
    int filledWidth() const { return static_cast<int>(std::lround(width() * fraction_)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KestrixTheme::rgb(0xFFFFFF, 0.06));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
        // A share that rounds to zero pixels leaves the bare groove: 0.004 of 100 is 0.4, which
        // becomes 0.
        if (filledWidth() <= 0) return;
        painter.setBrush(color_);
        painter.drawRoundedRect(QRectF(0, 0, filledWidth(), height()), 3, 3);
    }

private:
    double fraction_;
    QColor color_;
};

// Only the bar is clamped, not the text: a fraction of 1.3 with the text "130%" fills the track
// and still reads 130%.
RDPMetricBar::RDPMetricBar(const QString& title, double fraction, const QString& valueText, QColor color, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* name = plainTextLabel(title, KestrixTheme::sans(9, QFont::Bold), KestrixTheme::rgb(0xFFFFFF, 0.42), this);
    // Title and value have fixed widths, so the tracks of bars stacked in one column start and end
    // at the same places.
    name->setFixedWidth(28);
    row->addWidget(name);
    track_ = new Track(fraction_, color, this);
    row->addWidget(track_, 1, Qt::AlignVCenter);
    value_ = plainTextLabel(valueText, KestrixTheme::mono(9, QFont::Normal), KestrixTheme::rgb(0xFFFFFF, 0.72), this);
    value_->setFixedWidth(34);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value_);
}

QString RDPMetricBar::valueText() const { return value_->text(); }

int RDPMetricBar::filledWidth() const { return track_->filledWidth(); }

int RDPMetricBar::trackWidth() const { return track_->width(); }

// Sets fixed sizes from the text and font the label has now, so it has to be called again after
// either changes.
void wrapWithin(QLabel* label, int maxWidth, int maxLines) {
    label->setWordWrap(true);
    const auto metrics = label->fontMetrics();
    int widest = 0;
    for (const auto& line : label->text().split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    // The 2 extra pixels keep text that just fits from wrapping. With a limit of 300, a widest
    // line of 180 gives 182, and one of 420 gives 300 and wraps.
    const int width = std::min(widest + 2, maxWidth);
    label->setFixedWidth(width);
    int height = label->heightForWidth(width);
    // With a line spacing of 16 and two lines allowed, the height stops at 32 and later lines are
    // cut off.
    if (maxLines > 0) height = std::min(height, metrics.lineSpacing() * maxLines);
    label->setFixedHeight(height);
}

QLabel* dataLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent) {
    return plainTextLabel(visibleText(QString::fromStdString(text)), font, colour, parent);
}

QWidget* rdpInfoCard(const AppState& state, const RDPScreenState::InfoCard& card, QWidget* parent) {
    RDPFrame::Look look;
    look.fill = KestrixTheme::rgb(0x000000, 0.18);
    look.stroke = KestrixTheme::rgb(0xFFFFFF, 0.08);
    look.radius = 10;
    auto* frame = new RDPFrame(look, parent);
    // Named after the title key rather than the shown title, so the name is the same in each
    // language.
    frame->setObjectName(QString::fromStdString("rdpInfoCard" + card.titleKey));
    // The card may widen with its row but does not grow taller than its content.
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    const auto title = QString::fromStdString(state.localizedText(card.titleKey)).toUpper();
    column->addWidget(plainTextLabel(title, letterSpaced(KestrixTheme::sans(9, QFont::Bold), 1.2),
                                     KestrixTheme::rgb(0xFFFFFF, 0.42), frame));
    // Each line goes through the text lookup first and dataLabel second, so fixed phrases can
    // follow the interface language and control characters in session values become visible.
    for (const auto& line : card.lines) {
        auto* label = dataLabel(state.localizedText(line), KestrixTheme::sans(11, QFont::DemiBold), KestrixTheme::rgb(0xFFFFFF, 0.82), frame);
        // The label's own width is ignored in the layout, so a long line is cut at the card's edge
        // instead of widening the card.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(label);
    }
    return frame;
}

}  // namespace kestrix
