#include "ui/sftp/SFTPErrorBanner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QToolButton>

#include "ui/sftp/SFTPSessionScreenState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// The text wrapped at `width`, its last kept line ending in an ellipsis when more would follow.
QString fittedLines(const QString& text, const QFont& font, int width, int lines) {
    if (width <= 0) return text;
    QTextLayout layout(text, font);
    // A long path without spaces breaks inside itself instead of running off the line.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList kept;
    int shown = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (shown == lines - 1) {
            const QString rest = text.mid(line.textStart());
            kept << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        kept << text.mid(line.textStart(), line.textLength()).trimmed();
        ++shown;
    }
    layout.endLayout();
    return kept.join(QLatin1Char('\n'));
}

}  // namespace

SFTPErrorBanner::SFTPErrorBanner(std::function<void()> dismiss, QWidget* parent) : QWidget(parent) {
    setObjectName("sftpErrorBanner");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 9);
    row->setSpacing(8);

    auto* sign = plainTextLabel(QStringLiteral("⚠"), T::sans(13, QFont::Bold), T::textPrimary, this);
    row->addWidget(sign, 0, Qt::AlignVCenter);
    message_ = plainTextLabel(QString(), T::sans(11, QFont::Normal), T::textSecondary, this);
    message_->setObjectName("sftpErrorText");
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(message_, 1, Qt::AlignVCenter);

    auto* close = new QToolButton(this);
    close->setObjectName("sftpDismissErrorButton");
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setFixedSize(18, 18);
    close->setFont(T::sans(11, QFont::Bold));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                             .arg(T::textMuted.name(QColor::HexArgb)));
    connect(close, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
    dismiss_ = close;
    row->addWidget(close, 0, Qt::AlignVCenter);
}

void SFTPErrorBanner::apply(const SFTPSessionFrameState& frame) {
    fill_ = frame.banner.fill;
    bottomLine_ = frame.banner.bottomLine;
    const auto text = visibleText(QString::fromStdString(frame.errorText));
    if (text != text_) {
        text_ = text;
        fitText();
    }
    update();
}

void SFTPErrorBanner::fitText() {
    message_->setText(fittedLines(text_, message_->font(), message_->width(), maximumLines));
}

void SFTPErrorBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitText();
}

void SFTPErrorBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), fill_);
    painter.fillRect(QRect(0, height() - 1, width(), 1), bottomLine_);
}

}  // namespace kestrix
