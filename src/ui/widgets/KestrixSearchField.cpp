/*
 * Builds a search box from a Look and paints the rounded frame behind its children. The inner line
 * edit holds the text; text() and setText() go straight to it, and its textChanged signal is
 * passed on as the widget's own. Typing, setText() and the clear action therefore all reach
 * listeners by the same route.
 */
#include "ui/widgets/KestrixSearchField.hpp"

#include <cmath>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/KestrixIcons.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

KestrixSearchField::KestrixSearchField(Look look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    auto* row = new QHBoxLayout(this);
    // Layout margins are whole pixels, so fractional paddings are rounded to the nearest one: 6.5
    // becomes 7.
    const int horizontal = static_cast<int>(std::lround(look_.horizontalPadding));
    const int vertical = static_cast<int>(std::lround(look_.verticalPadding));
    row->setContentsMargins(horizontal, vertical, horizontal, vertical);
    row->setSpacing(8);
    // Without a glyph, icon_ stays null and the text field starts at the left padding.
    if (!look_.icon.isEmpty()) {
        icon_ = new QLabel(visibleText(look_.icon), this);
        icon_->setObjectName(QStringLiteral("searchIcon"));
        icon_->setTextFormat(Qt::PlainText);
        icon_->setFont(T::sans(11, QFont::Normal));
        QPalette palette = icon_->palette();
        palette.setColor(QPalette::WindowText, T::textMuted);
        icon_->setPalette(palette);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
    }
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("searchText"));
    edit_->setFrame(false);
    edit_->setPlaceholderText(look_.placeholder);
    edit_->setFont(look_.font);
    auto* clear = edit_->addAction(clearIcon(T::textMuted), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("searchClear"));
    // The field starts empty and no textChanged has fired yet, so the action is hidden by hand;
    // from then on the connection below follows the text.
    clear->setVisible(false);
    connect(clear, &QAction::triggered, edit_, &QLineEdit::clear);
    connect(edit_, &QLineEdit::textChanged, clear, [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    edit_->setTextMargins(0, 0, 0, 0);
    QPalette palette = edit_->palette();
    // A transparent base lets the box painted by the parent show behind the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, look_.foreground);
    palette.setColor(QPalette::PlaceholderText, T::textMuted);
    edit_->setPalette(palette);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    row->addWidget(edit_, 1, Qt::AlignVCenter);
    setFixedHeight(static_cast<int>(std::lround(look_.height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Focus given to the box lands in the text field, so callers can focus the widget without
    // reaching for lineEdit().
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &KestrixSearchField::textChanged);
}

QString KestrixSearchField::text() const { return edit_->text(); }

void KestrixSearchField::setText(const QString& text) { edit_->setText(text); }

void KestrixSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel centres the one-pixel border on whole pixels and keeps it inside
    // the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(T::border, 1));
    painter.setBrush(T::surfaceRaised);
    painter.drawRoundedRect(shape, look_.cornerRadius, look_.cornerRadius);
}

}  // namespace kestrix
