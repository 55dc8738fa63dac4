/*
 * Turns key presses into a new shortcut inside a small drawn field. Construction, showing and new
 * callbacks each ask for the keyboard focus through a zero-delay timer, so that the keys arrive
 * here. event() claims shortcut overrides and key presses before Qt's default handling, and
 * keyPressEvent() sorts each press into cancel, capture, lone modifier or refused key. Results
 * leave through the two callbacks alone; nothing here hides or closes the field after either of
 * them.
 */
#include "ui/shell/ShortcutRecorder.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

ShortcutRecorderField::ShortcutRecorderField(AppState& state, CaptureHandler onCapture, CancelHandler onCancel, QWidget* parent)
    : QWidget(parent), onCapture_(std::move(onCapture)), onCancel_(std::move(onCancel)), beep_([] { QApplication::beep(); }) {
    setObjectName(QStringLiteral("shortcutRecorderField"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    prompt_ = new QLabel(QString::fromStdString(state.localizedText("shortcutRecorder.prompt")), this);
    prompt_->setObjectName(QStringLiteral("shortcutRecorderPrompt"));
    prompt_->setFont(KestrixTheme::sans(11, QFont::DemiBold));
    hint_ = new QLabel(QString::fromStdString(state.localizedText("shortcutRecorder.hint")), this);
    hint_->setObjectName(QStringLiteral("shortcutRecorderHint"));
    hint_->setFont(KestrixTheme::mono(10, QFont::Normal));
    // Clicks pass through the labels to the field, whose strong focus policy then takes the focus.
    for (auto* label : {prompt_, hint_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // One palette copy serves both labels, so each colour must be set just before its own
    // setPalette call.
    auto palette = prompt_->palette();
    palette.setColor(QPalette::WindowText, KestrixTheme::textPrimary);
    prompt_->setPalette(palette);
    palette.setColor(QPalette::WindowText, KestrixTheme::textMuted);
    hint_->setPalette(palette);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(10);
    layout->addWidget(prompt_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(hint_, 0, Qt::AlignVCenter);
    scheduleFocus();
}

void ShortcutRecorderField::setCallbacks(CaptureHandler onCapture, CancelHandler onCancel) {
    onCapture_ = std::move(onCapture);
    onCancel_ = std::move(onCancel);
    scheduleFocus();
}

void ShortcutRecorderField::scheduleFocus() {
    // A new field is not in a window yet: the focus waits for the next turn of the loop.
    QTimer::singleShot(0, this, [self = QPointer<ShortcutRecorderField>(this)] {
        // Checked when the timer fires, not when it is set: a field still hidden is skipped, and
        // its showEvent schedules another try.
        if (!self || !self->isVisible() || self->hasFocus()) return;
        self->setFocus(Qt::OtherFocusReason);
    });
}

void ShortcutRecorderField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleFocus();
}

bool ShortcutRecorderField::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every key belongs to the recorder while it records.
        event->accept();
        // An accepted override makes Qt send the key on as a normal KeyPress instead of firing a
        // matching shortcut.
        return true;
    case QEvent::KeyPress:
        // Tab and Backtab too, which the focus chain would take otherwise.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    default:
        return QWidget::event(event);
    }
}

void ShortcutRecorderField::keyPressEvent(QKeyEvent* event) {
    event->accept();
    // Tested before the capture, so Escape can never be recorded; with modifiers held, as in
    // Ctrl+Escape, it cancels too.
    if (event->key() == Qt::Key_Escape) {
        if (onCancel_) onCancel_();
        return;
    }
    if (const auto combination = CapturedShortcutCombination::fromEvent(*event)) {
        if (onCapture_) onCapture_(*combination);
        return;
    }
    // A lone modifier is the start of a combination, not a refused key.
    switch (event->key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
        return;
    default:
        break;
    }
    if (beep_) beep_();
}

void ShortcutRecorderField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the outline inside the
    // widget: a width of 200 gives edges at 0.5 and 199.5.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 7, 7);
    const auto accent = KestrixTheme::accent();
    painter.fillPath(path, KestrixTheme::withAlpha(accent, 0.11));
    painter.setPen(QPen(KestrixTheme::withAlpha(accent, 0.3), 1));
    painter.drawPath(path);
}

}  // namespace kestrix
