/*
 * Lets the user drag the sidebar's edge and shows a line as feedback. A left press records the
 * pointer position and starts the drag with zero travel, moves pass the total travel to
 * dragChanged(), and the release calls dragEnded(). The width itself lives in the application
 * state's view flags; the strip keeps just the width at the start of the drag.
 */
#include "ui/shell/SidebarResizer.hpp"

#include <algorithm>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

SidebarResizer::SidebarResizer(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("sidebarResizer"));
    setFixedWidth(stripWidth);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void SidebarResizer::dragChanged(double translation) {
    // Captured once per drag because the travel is a total, not a step: from 240, travels of 30
    // and then 50 give 270 and 290, not 320.
    if (!startWidth_) startWidth_ = state_.viewFlags().sidebarWidth;
    dragging_ = true;
    // The travel itself is not clamped: from 240, -120 gives 160, and the edge moves again once
    // the travel is above -80.
    const double width = std::max(std::min(*startWidth_ + translation, maximumWidth), minimumWidth);
    state_.updateViewFlags([width](AppStateViewFlags& flags) { flags.sidebarWidth = width; });
    update();
}

void SidebarResizer::dragEnded() {
    dragging_ = false;
    startWidth_.reset();
    update();
}

double SidebarResizer::lineWidth() const { return dragging_ || hovering_ ? 4.0 : 1.0; }

QColor SidebarResizer::lineColour() const {
    if (dragging_) return KestrixTheme::accent();
    if (hovering_) return KestrixTheme::withAlpha(KestrixTheme::accent(), 0.35);
    return Qt::transparent;
}

void SidebarResizer::paintEvent(QPaintEvent*) {
    const auto colour = lineColour();
    if (colour.alpha() == 0) return;
    QPainter painter(this);
    const double line = lineWidth();
    // Centred in the strip: a line of 4 in a width of 8 starts at 2.
    painter.fillRect(QRectF((width() - line) / 2.0, 0, line, height()), colour);
}

void SidebarResizer::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void SidebarResizer::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

// Travel is measured in window coordinates: the strip itself moves with the edge it drags.
void SidebarResizer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressX_ = event->scenePosition().x();
    dragChanged(0);
    event->accept();
}

void SidebarResizer::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    dragChanged(event->scenePosition().x() - pressX_);
    event->accept();
}

void SidebarResizer::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseReleaseEvent(event);
    // At a width limit the strip stops while the pointer goes on, so hovering is worked out again
    // from the release position.
    hovering_ = rect().contains(event->position().toPoint());
    dragEnded();
    event->accept();
}

}  // namespace kestrix
