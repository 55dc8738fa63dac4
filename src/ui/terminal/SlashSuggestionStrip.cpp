#include "ui/terminal/SlashSuggestionStrip.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

constexpr int chipPaddingX = 8;
constexpr int chipPaddingY = 5;
constexpr int chipSpacing = 5;
constexpr double chipRadius = 6;

QFont badgeFont() { return T::sans(8, QFont::Bold); }
QFont titleFont() { return T::mono(10.5, QFont::Normal); }

}  // namespace

SlashSuggestionChip::SlashSuggestionChip(const TerminalSuggestion& suggestion, QWidget* parent)
    : QAbstractButton(parent), value_(suggestion.value), badge_(QString::fromStdString(suggestion.badge)),
      badgeColor_(suggestion.badgeColor) {
    setText(visibleText(QString::fromStdString(suggestion.title)));
    setObjectName(QStringLiteral("aiSuggestionChip"));
    setToolTip(text());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SlashSuggestionChip::sizeHint() const {
    const QFontMetricsF badge(badgeFont());
    const QFontMetricsF title(titleFont());
    const double width = badge.horizontalAdvance(badge_) + chipSpacing + title.horizontalAdvance(text()) + 2 * chipPaddingX;
    const double height = std::max(badge.height(), title.height()) + 2 * chipPaddingY;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void SlashSuggestionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), chipRadius, chipRadius);
    painter.fillPath(shape, isDown() ? T::surfaceHighlight : T::surfaceRaised);
    painter.setPen(QPen(T::withAlpha(T::accent(), hasFocus() ? 0.6 : 0.2), 1));
    painter.drawPath(shape);
    painter.setClipPath(shape);

    const QFontMetricsF badgeMetrics(badgeFont());
    const double badgeWidth = badgeMetrics.horizontalAdvance(badge_);
    QRectF area = QRectF(rect()).adjusted(chipPaddingX, 0, -chipPaddingX, 0);
    painter.setFont(badgeFont());
    painter.setPen(badgeColor_);
    painter.drawText(QRectF(area.left(), area.top(), badgeWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter, badge_);
    area.setLeft(area.left() + badgeWidth + chipSpacing);
    painter.setFont(titleFont());
    painter.setPen(T::textSecondary);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

SlashSuggestionStrip::SlashSuggestionStrip(std::function<void(const TerminalSuggestion&)> choose, QWidget* parent)
    : QWidget(parent), choose_(std::move(choose)), scroll_(new QScrollArea(this)), row_(new QWidget),
      rowLayout_(new QHBoxLayout(row_)) {
    setObjectName(QStringLiteral("aiSuggestionStrip"));
    auto* layout = new QVBoxLayout(this);
    // The lines along the top and bottom edges stay clear of the scrolling row.
    layout->setContentsMargins(0, 1, 0, 1);
    layout->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    rowLayout_->setContentsMargins(12, 7, 12, 7);
    rowLayout_->setSpacing(6);
    rowLayout_->addStretch(1);
    scroll_->setWidget(row_);
    // The scroll area fills its widget's background; the strip paints its own.
    row_->setAutoFillBackground(false);
    const SlashSuggestionChip sample(TerminalSuggestion{UUID::random(), "/", "/", "AI", T::accentLight()});
    setFixedHeight(sample.sizeHint().height() + 7 + 7 + 2);
}

void SlashSuggestionStrip::setSuggestions(std::vector<TerminalSuggestion> suggestions) {
    const auto sameValues = std::equal(suggestions.begin(), suggestions.end(), suggestions_.begin(), suggestions_.end(),
                                       [](const auto& a, const auto& b) { return a.value == b.value; });
    suggestions_ = std::move(suggestions);
    if (sameValues) return;
    for (auto* chip : chips()) delete chip;
    for (std::size_t index = 0; index < suggestions_.size(); ++index) {
        auto* chip = new SlashSuggestionChip(suggestions_[index], row_);
        connect(chip, &QAbstractButton::clicked, this, [this, value = suggestions_[index].value] {
            const auto found = std::find_if(suggestions_.begin(), suggestions_.end(), [&](const auto& s) { return s.value == value; });
            if (found != suggestions_.end() && choose_) choose_(*found);
        });
        rowLayout_->insertWidget(static_cast<int>(index), chip);
    }
}

std::vector<SlashSuggestionChip*> SlashSuggestionStrip::chips() const {
    auto found = row_->findChildren<SlashSuggestionChip*>(Qt::FindDirectChildrenOnly);
    std::vector<SlashSuggestionChip*> ordered(found.begin(), found.end());
    std::sort(ordered.begin(), ordered.end(), [this](auto* a, auto* b) { return rowLayout_->indexOf(a) < rowLayout_->indexOf(b); });
    return ordered;
}

void SlashSuggestionStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::surface);
    painter.fillRect(QRect(0, 0, width(), 1), T::borderSubtle);
    painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
}

}  // namespace kestrix
