#pragma once

#include <QColor>
#include <QLabel>

namespace kestrix {

// A small capsule label; it keeps the width of its whole text and shows the text as given.
class KestrixPill : public QLabel {
    Q_OBJECT

public:
    KestrixPill(const QString& text, QColor fg, QColor bg, QColor border, QWidget* parent = nullptr);

    void setColors(QColor fg, QColor bg, QColor border);
    QColor fill() const { return bg_; }
    QColor outline() const { return border_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor bg_;
    QColor border_;
};

}  // namespace kestrix
