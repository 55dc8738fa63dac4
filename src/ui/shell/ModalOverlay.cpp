/*
 * Paints a translucent black layer, centres the widget built by the content factory on it, and
 * turns a full click outside that widget, or Escape, into a call of the dismiss callback. The
 * press handler notes where a click began and the release handler decides, so the two share one
 * flag. The overlay does not hide or delete itself; that is left to the callback.
 */
#include "ui/shell/ModalOverlay.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "ui/widgets/KestrixKeyPress.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

KestrixModalOverlay::KestrixModalOverlay(std::function<void()> onDismiss, const ContentFactory& content, QWidget* parent)
    : QWidget(parent), onDismiss_(std::move(onDismiss)) {
    setObjectName(QStringLiteral("modalOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(formPadding, formPadding, formPadding, formPadding);
    if (content) content_ = content(this);
    if (content_) layout->addWidget(content_, 0, 0, Qt::AlignCenter);
}

void KestrixModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrixTheme::rgb(0x000000, 0.7));
}

void KestrixModalOverlay::mousePressEvent(QMouseEvent* event) {
    // Presses on the form that its controls did not take arrive here too; only the dimmed area dismisses.
    pressedOnDimmedArea_ = !(content_ && content_->geometry().contains(event->position().toPoint()));
    event->accept();
}

void KestrixModalOverlay::mouseReleaseEvent(QMouseEvent* event) {
    const bool onDimmedArea = !(content_ && content_->geometry().contains(event->position().toPoint()));
    // A drag from the form to the dimmed area, or back, must not dismiss. The rect test drops
    // releases outside the overlay, which still arrive while Qt holds the mouse grab.
    const bool dismiss = pressedOnDimmedArea_ && onDimmedArea && rect().contains(event->position().toPoint());
    pressedOnDimmedArea_ = false;
    event->accept();
    // Comes last because the callback may destroy the overlay; no member is used after it.
    if (dismiss && onDismiss_) onDismiss_();
}

void KestrixModalOverlay::keyPressEvent(QKeyEvent* event) {
    const auto result = handleMappedKeyPress(*event, [this](const KestrixKeyPress& press) {
        if (press.key == KestrixKeyPress::Key::escape && onDismiss_) onDismiss_();
    });
    if (result == KeyPressResult::ignored) QWidget::keyPressEvent(event);
}

void KestrixModalOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus waits one turn, until the overlay is in its window.
    QTimer::singleShot(0, this, [self = QPointer<KestrixModalOverlay>(this)] {
        if (!self || !self->window() || !self->isVisible()) return;
        // A field of the form that already has the focus keeps it; otherwise the overlay takes it,
        // so that Escape arrives here.
        if (!self->isAncestorOf(QApplication::focusWidget())) self->setFocus(Qt::OtherFocusReason);
    });
}

}  // namespace kestrix
