#pragma once

#include <algorithm>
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

// Cut at the end with an ellipsis when narrower than its text, the whole text then in its tool tip;
// text() keeps the whole text. It gives way down to `keptWidth` (or its whole text, when narrower).
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr, int keptWidth = 0) : QLabel(parent), keptWidth_(keptWidth) {}
    QSize minimumSizeHint() const override {
        return {std::min(keptWidth_, QLabel::sizeHint().width()), QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const auto shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
        const auto tip = shown == text() ? QString() : text();
        if (toolTip() != tip) setToolTip(tip);
    }

private:
    int keptWidth_;
};

// A full-width 1 px line along the top or bottom edge.
inline void drawEdgeLine(QPainter& painter, const QRect& rect, const QColor& colour, bool top) {
    painter.fillRect(QRect(rect.left(), top ? rect.top() : rect.bottom(), rect.width(), 1), colour);
}

}  // namespace kestrix::terminal_screen
