/*
 * Paints a tinted rounded capsule behind the widgets that callers add to its horizontal row; the
 * height is fixed at construction, the width is left to layout.
 */
#include "ui/sftp/SFTPSessionCapsule.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

SFTPSessionCapsule::SFTPSessionCapsule(double cornerRadius, int height, int spacing, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(10, 0, 10, 0);
    row_->setSpacing(spacing);
    setFixedHeight(height);
}

void SFTPSessionCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-wide outline is centred on the path, so the half-unit inset keeps its outer half from
    // being clipped.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius_, cornerRadius_);
    painter.fillPath(path, T::withAlpha(T::accent(), 0.11));
    painter.setPen(QPen(T::withAlpha(T::accent(), 0.30), 1));
    painter.drawPath(path);
}

}  // namespace kestrix
