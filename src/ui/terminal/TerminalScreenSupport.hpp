#pragma once

#include <string>

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix::terminal_screen {

inline void setTextColour(QWidget& widget, const QColor& colour) {
    auto palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

// A plain-text label; data shown in it has its control characters made visible.
inline QLabel* plainLabel(const QFont& font, const QColor& colour, QWidget* parent, const char* objectName) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setObjectName(QString::fromLatin1(objectName));
    setTextColour(*label, colour);
    return label;
}

inline void setData(QLabel& label, const std::string& text) {
    label.setText(visibleText(QString::fromStdString(text)));
}

// Cut at the end with an ellipsis when narrower than its text; text() keeps the whole text.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// A full-width 1 px line along the top or bottom edge.
inline void drawEdgeLine(QPainter& painter, const QRect& rect, const QColor& colour, bool top) {
    painter.fillRect(QRect(rect.left(), top ? rect.top() : rect.bottom(), rect.width(), 1), colour);
}

}  // namespace kestrix::terminal_screen
