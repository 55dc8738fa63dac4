#include "ui/home/HomeFormFields.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixUIText.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

QString rgba(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

}  // namespace

QFont KestrixTextFieldStyle::font(bool mono) {
    return mono ? T::mono(fontSize, QFont::Normal) : T::sans(fontSize, QFont::Normal);
}

int KestrixTextFieldStyle::height(bool mono) {
    return static_cast<int>(std::ceil(QFontMetricsF(font(mono)).height())) + 2 * verticalPadding;
}

void KestrixTextFieldStyle::apply(QLineEdit& field, bool mono) {
    field.setFont(font(mono));
    field.setFrame(false);
    field.setFixedHeight(height(mono));
    field.setTextMargins(0, 0, 0, 0);
    // Padding inside the border: the border takes one of the eleven.
    field.setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; "
                                       "border-radius: %4px; padding: 0px %5px; selection-background-color: %6; }")
                            .arg(rgba(T::textPrimary), rgba(T::surfaceRaised), rgba(T::border))
                            .arg(cornerRadius)
                            .arg(horizontalPadding - 1)
                            .arg(rgba(T::withAlpha(T::accent(), 0.45))));
    QPalette palette = field.palette();
    palette.setColor(QPalette::PlaceholderText, T::textMuted);
    palette.setColor(QPalette::Text, T::textPrimary);
    field.setPalette(palette);
}

KestrixTextField::KestrixTextField(const QString& placeholder, const QString& text, bool mono, QWidget* parent)
    : QLineEdit(parent), mono_(mono) {
    KestrixTextFieldStyle::apply(*this, mono);
    setPlaceholderText(uiText(placeholder.toStdString()));
    setText(text);
}

KestrixSecureField::KestrixSecureField(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    KestrixTextFieldStyle::apply(*this, false);
    setEchoMode(QLineEdit::Password);
    setPlaceholderText(uiText(placeholder.toStdString()));
}

KestrixMenuField::KestrixMenuField(const QStringList& options, const QString& value, QWidget* parent)
    : QAbstractButton(parent), options_(options), value_(value), menu_(new QMenu(this)) {
    setFont(T::sans(12, QFont::Normal));
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const auto& option : options_) {
        // Menu texts escape "&" so an entry shows as written.
        auto* action = menu_->addAction(shownText(option).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, option] {
            setValue(option);
            emit valueChosen(option);
        });
    }
    connect(this, &QAbstractButton::clicked, this, [this] { menu_->popup(mapToGlobal(QPoint(0, height()))); });
}

QString KestrixMenuField::shownText(const QString& option) { return visibleText(uiText(option.toStdString())); }

void KestrixMenuField::setValue(const QString& value) {
    if (value_ == value) return;
    value_ = value;
    update();
}

QSize KestrixMenuField::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double mark = QFontMetricsF(T::sans(9, QFont::Bold)).horizontalAdvance(QStringLiteral("▼"));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(shownText(value_)) + mark)) + 6 +
                2 * horizontalPadding,
            fieldHeight};
}

QSize KestrixMenuField::minimumSizeHint() const { return {2 * horizontalPadding + 40, fieldHeight}; }

void KestrixMenuField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(shape, cornerRadius, cornerRadius);
    painter.fillPath(outline, T::surfaceRaised);
    painter.setClipPath(outline);

    const QFont markFont = T::sans(9, QFont::Bold);
    const double markWidth = QFontMetricsF(markFont).horizontalAdvance(QStringLiteral("▼"));
    const QRectF content = QRectF(rect()).adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    const QRectF valueBox = content.adjusted(0, 0, -(markWidth + 6), 0);
    painter.setFont(font());
    painter.setPen(T::textPrimary);
    const QString shown = QFontMetricsF(font()).elidedText(shownText(value_), Qt::ElideRight, valueBox.width());
    painter.drawText(valueBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    painter.setFont(markFont);
    painter.setPen(T::textMuted);
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, QStringLiteral("▼"));

    painter.setClipping(false);
    painter.setPen(QPen(hasFocus() ? T::withAlpha(T::accent(), 0.8) : T::border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

}  // namespace kestrix
