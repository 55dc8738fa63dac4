#pragma once

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "ui/forwarding/PortForwardFilterChipsState.hpp"

namespace kestrix {

class AppState;

// One filter chip: a clear capsule with the theme's border, or accent-tinted while selected.
class PortForwardFilterChip final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int height = 24;
    static constexpr int horizontalPadding = 10;

    PortForwardFilterChip(PortForwardFilter filter, const QString& title, QWidget* parent = nullptr);

    PortForwardFilter filter() const { return filter_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PortForwardFilter filter_;
    bool selected_ = false;
};

// The chips of every filter in order; a click picks its filter.
class PortForwardFilterChips final : public QWidget {
    Q_OBJECT

public:
    PortForwardFilterChips(AppState& state, std::function<void(PortForwardFilter)> onChoose, QWidget* parent = nullptr);

    void setFilter(PortForwardFilter filter);
    PortForwardFilterChip* chip(PortForwardFilter filter) const;

private:
    std::vector<PortForwardFilterChip*> chips_;
};

}  // namespace kestrix
