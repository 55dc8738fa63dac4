#pragma once

#include <QColor>
#include <QWidget>

namespace kestrix {

// A filled circle of one colour, as wide as it is high.
class KestrixDot : public QWidget {
public:
    KestrixDot(int diameter, QColor colour, QWidget* parent = nullptr);

    const QColor& colour() const { return colour_; }
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

}  // namespace kestrix
