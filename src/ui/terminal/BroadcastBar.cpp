/*
 * Builds a fixed-height strip where the user types a command and starts it, but leaves running it
 * to the callback given at construction. Return in the field and the Run button both invoke that
 * callback, whose owner can read the text through command(). The owner also switches the wording
 * with setBroadcast and reports a held-back command with showNotice. The child widgets are created
 * once, in the constructor, and the other methods only read them or change their text, colour or
 * visibility.
 */
#include "ui/terminal/BroadcastBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "state/AppState.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

// Changes one role in a copy of the widget's palette and sets it back, so roles set earlier
// survive; the field relies on this for its text and placeholder colours.
void setTextColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
    auto palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}

}  // namespace

BroadcastBar::BroadcastBar(AppState& state, std::function<void()> onRun, QWidget* parent)
    : QWidget(parent), state_(state), onRun_(std::move(onRun)) {
    setObjectName("splitScreen.commandBar");
    setFixedHeight(34);
    setAutoFillBackground(true);
    setTextColour(*this, QPalette::Window, KestrixTheme::surface);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);

    icon_ = new QLabel(this);
    icon_->setObjectName("splitScreen.modeIcon");
    icon_->setTextFormat(Qt::PlainText);
    icon_->setFont(KestrixTheme::sans(13, QFont::Bold));
    layout->addWidget(icon_, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(this);
    field_->setObjectName("splitScreen.commandField");
    field_->setFrame(false);
    field_->setFont(KestrixTheme::mono(11, QFont::Normal));
    field_->setStyleSheet("QLineEdit { background: transparent; border: none; }");
    setTextColour(*field_, QPalette::Text, KestrixTheme::textPrimary);
    setTextColour(*field_, QPalette::PlaceholderText, KestrixTheme::textMuted);
    // The callback is called unchecked here and by the Run button, so onRun must hold a callable.
    connect(field_, &QLineEdit::returnPressed, this, [this] { onRun_(); });
    // textEdited reports only the user's own edits, so setCommand can replace the text without
    // hiding a notice.
    connect(field_, &QLineEdit::textEdited, this, [this] { showNotice(std::nullopt); });
    layout->addWidget(field_, 1, Qt::AlignVCenter);

    notice_ = new QLabel(this);
    notice_->setObjectName("splitScreen.notice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setFont(KestrixTheme::sans(10, QFont::Medium));
    setTextColour(*notice_, QPalette::WindowText, KestrixTheme::amber);
    notice_->hide();
    layout->addWidget(notice_, 0, Qt::AlignVCenter);

    mode_ = new QLabel(this);
    mode_->setObjectName("splitScreen.modeLabel");
    mode_->setTextFormat(Qt::PlainText);
    mode_->setFont(KestrixTheme::sans(10, QFont::Medium));
    setTextColour(*mode_, QPalette::WindowText, KestrixTheme::textMuted);
    layout->addWidget(mode_, 0, Qt::AlignVCenter);

    run_ = new KestrixSmallButton(QString::fromStdString(state_.localizedText("▶ Run")),
                                  KestrixSmallButton::Style::primary, [this] { onRun_(); }, this);
    run_->setObjectName("splitScreen.run");
    layout->addWidget(run_, 0, Qt::AlignVCenter);
    // Fills in the icon, placeholder and mode label, so it has to follow the creation of all
    // three.
    setBroadcast(false);
}

QString BroadcastBar::command() const { return field_->text(); }

void BroadcastBar::setCommand(const QString& command) { field_->setText(command); }

void BroadcastBar::setBroadcast(bool on) {
    icon_->setText(on ? QStringLiteral("📡") : QStringLiteral("▣"));
    setTextColour(*icon_, QPalette::WindowText, on ? KestrixTheme::amber : KestrixTheme::textMuted);
    field_->setPlaceholderText(QString::fromStdString(
        state_.localizedText(on ? "Rulează comanda în toate panourile SSH…" : "Rulează comanda în panoul activ…")));
    mode_->setText(QString::fromStdString(state_.localizedText(on ? "Broadcast" : "Panou activ")));
}

// An optional holding an empty string still shows the label; only nullopt hides it.
void BroadcastBar::showNotice(const std::optional<QString>& notice) {
    notice_->setText(notice ? visibleText(*notice) : QString());
    notice_->setVisible(notice.has_value());
}

void BroadcastBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    // One pixel along the top edge; the window colour is already filled in through
    // autoFillBackground.
    painter.fillRect(QRect(0, 0, width(), 1), KestrixTheme::borderSubtle);
}

}  // namespace kestrix
