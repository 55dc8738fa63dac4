#pragma once

#include <QColor>
#include <QWidget>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

// A strip in one fill (none: clear) with a one-pixel line along each of the chosen edges.
class KestrixRuledStrip : public QWidget {
public:
    KestrixRuledStrip(QColor fill, Qt::Edges lines, QWidget* parent = nullptr,
                      QColor line = KestrixTheme::borderSubtle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    Qt::Edges lines_;
    QColor line_;
};

}  // namespace kestrix
