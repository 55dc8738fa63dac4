#pragma once

#include <optional>

#include <QColor>
#include <QWidget>

namespace kestrix {

// A painted panel: a solid or two-colour gradient fill in a rounded shape, an optional 1 pt stroke and an
// optional hairline over its top or bottom edge. Children are laid out by the caller.
class RDPFrame : public QWidget {
    Q_OBJECT

public:
    enum class Gradient { none, diagonal, horizontal };
    enum class Edge { none, top, bottom };

    struct Look {
        QColor fill;
        std::optional<QColor> fillEnd;  // the gradient's end colour, with `gradient`
        Gradient gradient = Gradient::none;
        std::optional<QColor> stroke;
        double strokeWidth = 1;
        double radius = 0;  // a radius past half the height draws a capsule
        Edge hairline = Edge::none;
        QColor hairlineColor;
    };

    explicit RDPFrame(Look look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

}  // namespace kestrix
