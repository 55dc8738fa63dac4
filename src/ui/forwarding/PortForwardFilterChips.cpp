/*
 * Offers the filters as a row of chips of which one is marked, each chip painting itself. A click
 * only hands the chip's filter to the callback and leaves the mark where it is; the owner moves it
 * by calling setFilter. The titles are looked up in the state once, during construction, so
 * showing them in another language takes a new row.
 */
#include "ui/forwarding/PortForwardFilterChips.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

PortForwardFilterChip::PortForwardFilterChip(PortForwardFilter filter, const QString& title, QWidget* parent)
    : QAbstractButton(parent), filter_(filter) {
    setText(title);
    setFont(KestrixTheme::sans(11, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by a click, so the ring drawn in paintEvent marks keyboard use.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The name uses the raw value, so it does not depend on the title. The length is passed along
    // because the data need not end in a zero byte.
    setObjectName(QStringLiteral("portForwardFilter.") + QString::fromUtf8(rawValue(filter).data(),
                                                                           static_cast<int>(rawValue(filter).size())));
}

void PortForwardFilterChip::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QSize PortForwardFilterChip::sizeHint() const {
    const double textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    // Rounded up, so a text 41.2 wide gets 42 and is not squeezed by a fraction of a pixel.
    return {static_cast<int>(std::ceil(textWidth)) + 2 * horizontalPadding, height};
}

void PortForwardFilterChip::paintEvent(QPaintEvent*) {
    const auto look = portForwardFilterChipLook(selected_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 7, 7);
    painter.setClipPath(path);
    painter.fillPath(path, look.fill);
    painter.setPen(QPen(look.outline, 1));
    painter.drawPath(path);
    if (hasFocus()) {
        painter.setPen(QPen(KestrixTheme::withAlpha(KestrixTheme::accentLight(), 0.6), 1));
        // The ring lies one pixel inside the outline, and its radius is one smaller to keep the
        // corners parallel.
        painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), 6, 6);
    }
    painter.setPen(look.text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PortForwardFilterChips::PortForwardFilterChips(AppState& state, std::function<void(PortForwardFilter)> onChoose,
                                               QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const auto filter : allCases<PortForwardFilter>()) {
        auto* chip = new PortForwardFilterChip(
            filter, QString::fromStdString(state.localizedText(portForwardFilterChipLabel(filter))), this);
        // Callback and filter are copied, since both outlive the constructor only inside the
        // lambda. An empty callback would throw on the first click.
        connect(chip, &QAbstractButton::clicked, this, [onChoose, filter] { onChoose(filter); });
        row->addWidget(chip);
        chips_.push_back(chip);
    }
    // Sets the first mark without calling the callback.
    setFilter(PortForwardFilter::all);
}

void PortForwardFilterChips::setFilter(PortForwardFilter filter) {
    // Going over every chip clears the old mark as it sets the new one; chips whose state stays
    // the same do not repaint.
    for (auto* chip : chips_) chip->setSelected(chip->filter() == filter);
}

PortForwardFilterChip* PortForwardFilterChips::chip(PortForwardFilter filter) const {
    for (auto* chip : chips_) {
        if (chip->filter() == filter) return chip;
    }
    // Callers have to be ready for null when no chip has the filter.
    return nullptr;
}

}  // namespace kestrix
