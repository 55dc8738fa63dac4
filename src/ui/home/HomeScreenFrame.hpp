#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

namespace kestrix {

// A rounded card: filled, stroked and drawn behind its children.
class HomeCardFrame : public QWidget {
    Q_OBJECT

public:
    HomeCardFrame(QColor fill, double radius, QWidget* parent = nullptr);

    void setLook(QColor fill, QColor stroke, double strokeWidth = 1);
    QColor fill() const { return fill_; }
    QColor stroke() const { return stroke_; }
    double strokeWidth() const { return strokeWidth_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor stroke_;
    double strokeWidth_ = 1;
    double radius_;
};

// A plain-text label in a font and colour; data is shown with its control characters visible.
QLabel* homeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
void setLabelColour(QLabel& label, const QColor& colour);

}  // namespace kestrix
