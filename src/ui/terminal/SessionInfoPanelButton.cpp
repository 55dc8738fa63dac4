#include "ui/terminal/SessionInfoPanelButton.hpp"

#include <cmath>
#include <utility>

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

PanelButton::PanelButton(const QString& title, Look look, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setLook(std::move(look));
}

void PanelButton::setLook(Look look) {
    look_ = std::move(look);
    setFont(look_.font);
    if (look_.fixedSize.isValid()) {
        setFixedSize(look_.fixedSize);
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    updateGeometry();
    update();
}

PanelButton::Colors PanelButton::currentColors() const {
    return isDown() && look_.pressed ? *look_.pressed : look_.rest;
}

QSize PanelButton::sizeHint() const {
    if (look_.fixedSize.isValid()) return look_.fixedSize;
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + look_.padding.left() + look_.padding.right(),
            static_cast<int>(std::ceil(metrics.height())) + look_.padding.top() + look_.padding.bottom()};
}

QSize PanelButton::minimumSizeHint() const { return sizeHint(); }

void PanelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto colors = currentColors();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(colors.outline.alpha() > 0 ? QPen(colors.outline, 1) : Qt::NoPen);
    painter.setBrush(colors.fill);
    painter.drawRoundedRect(box, look_.cornerRadius, look_.cornerRadius);
    if (hasFocus() && keyboardFocus_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), look_.cornerRadius, look_.cornerRadius);
    }
    if (!icon().isNull()) {
        // An icon button draws its icon in the middle instead of a title.
        const QSize size = iconSize().boundedTo(this->size());
        icon().paint(&painter, QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
        return;
    }
    painter.setPen(colors.text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, width()));
}

void PanelButton::focusInEvent(QFocusEvent* event) {
    const auto reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PanelButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

}  // namespace kestrix
