#pragma once

#include <optional>

#include <QColor>
#include <QWidget>

namespace kestrix {

class AppState;

// The drag handle on the sidebar's trailing edge: an 8-px strip whose drag sets the sidebar width,
// counted from the width at the drag's start and kept within 160 to 400.
class SidebarResizer final : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripWidth = 8;
    static constexpr double minimumWidth = 160;
    static constexpr double maximumWidth = 400;

    explicit SidebarResizer(AppState& state, QWidget* parent = nullptr);

    // One change of the drag, with its horizontal travel since it began.
    void dragChanged(double translation);
    void dragEnded();

    bool isDragging() const { return dragging_; }
    bool isHovering() const { return hovering_; }
    // The drawn line: 4 px in the accent while dragging, 4 px faint accent while hovered, else 1 px clear.
    double lineWidth() const;
    QColor lineColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AppState& state_;
    bool dragging_ = false;
    bool hovering_ = false;
    std::optional<double> startWidth_;
    double pressX_ = 0;
};

}  // namespace kestrix
