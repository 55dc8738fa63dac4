#include "ui/shell/HostRowColumn.hpp"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QResizeEvent>

#include "ui/shell/HostRowView.hpp"

namespace kestrix {

HostRowColumn::HostRowColumn(int spacing, int leftMargin, QWidget* parent)
    : QWidget(parent), spacing_(spacing), leftMargin_(leftMargin) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void HostRowColumn::setRows(const std::vector<HostRowView*>& rows) {
    for (auto* row : rows) {
        if (row->parentWidget() != this) row->setParent(this);
    }
    rows_ = rows;
    place();
}

QSize HostRowColumn::sizeHint() const { return {0, height_}; }

void HostRowColumn::place() {
    // Only the tops here; a row takes its geometry when it comes near the view.
    tops_.clear();
    tops_.reserve(rows_.size());
    int top = 0;
    for (auto* row : rows_) {
        tops_.push_back(top);
        top += row->heightHint() + spacing_;
    }
    const int total = rows_.empty() ? 0 : top - spacing_;
    if (total != height_) {
        height_ = total;
        updateGeometry();
    }
    showRowsInView();
}

QRect HostRowColumn::viewWindow() const {
    for (QWidget* widget = parentWidget(); widget != nullptr; widget = widget->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(widget);
        if (area == nullptr) continue;
        const QWidget* view = area->viewport();
        const QRect shown(mapFrom(view, QPoint(0, 0)), view->size());
        return shown.adjusted(0, -shown.height(), 0, shown.height());
    }
    return rect();
}

void HostRowColumn::showRowsInView() {
    const QRect window = viewWindow();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto* row = rows_[i];
        const QRect place(leftMargin_, tops_[i], std::max(0, width() - leftMargin_), row->heightHint());
        const bool near = place.bottom() >= window.top() && place.top() <= window.bottom();
        if (near && row->geometry() != place) row->setGeometry(place);
        if (near == row->isHidden()) row->setVisible(near);
    }
}

void HostRowColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        place();
    } else {
        showRowsInView();
    }
}

void HostRowColumn::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    showRowsInView();
}

}  // namespace kestrix
