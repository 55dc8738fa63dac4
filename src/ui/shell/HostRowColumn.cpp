#include "ui/shell/HostRowColumn.hpp"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QResizeEvent>

#include "ui/shell/HostRowView.hpp"

namespace kestrix {
namespace {

// The height of the row made last; rows not yet made are placed at it. Every row uses the same fonts, so a
// made row that differs is rare and the column is placed again when it happens.
int madeRowHeight = -1;

}  // namespace

HostRowColumn::HostRowColumn(int spacing, int leftMargin, QWidget* parent)
    : QWidget(parent), spacing_(spacing), leftMargin_(leftMargin) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void HostRowColumn::setRows(std::vector<HostRowView*> made, RowMaker make) {
    for (auto* row : made) {
        if (row != nullptr && row->parentWidget() != this) row->setParent(this);
    }
    rows_ = std::move(made);
    make_ = std::move(make);
    place();
}

HostRowView* HostRowColumn::rowAt(std::size_t index) {
    auto*& row = rows_.at(index);
    if (row == nullptr) {
        row = make_(index);
        if (row->parentWidget() != this) row->setParent(this);
        madeRowHeight = row->heightHint();
        // A row unlike the others moves those under it.
        if (index < tops_.size()) {
            const int bottom = index + 1 < tops_.size() ? tops_[index + 1] - spacing_ : height_;
            if (bottom - tops_[index] != madeRowHeight) place();
        }
    }
    return row;
}

QSize HostRowColumn::sizeHint() const { return {0, height_}; }

int HostRowColumn::rowHeight(std::size_t index) const {
    return rows_[index] != nullptr ? rows_[index]->heightHint() : madeRowHeight;
}

void HostRowColumn::place() {
    ++placements_;
    if (madeRowHeight < 0 && !rows_.empty()) rowAt(0);
    // Only the tops here; a row takes its geometry when it comes near the view.
    tops_.clear();
    tops_.reserve(rows_.size());
    int top = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        tops_.push_back(top);
        top += rowHeight(i) + spacing_;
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
    // Until the column is on screen its place in the view is not known yet: it makes nothing.
    if (rows_.empty() || !isVisible()) return;
    const QRect window = viewWindow();
    for (std::size_t i = 0; i < rows_.size() && i < tops_.size(); ++i) {
        const int top = tops_[i];
        const bool near = top + rowHeight(i) - 1 >= window.top() && top <= window.bottom();
        if (!near) {
            if (rows_[i] != nullptr && !rows_[i]->isHidden()) rows_[i]->hide();
            continue;
        }
        const int placements = placements_;
        auto* row = rowAt(i);
        // Making the row placed the column again, and that showed what is near.
        if (placements_ != placements) return;
        const QRect place(leftMargin_, tops_[i], std::max(0, width() - leftMargin_), row->heightHint());
        if (row->geometry() != place) row->setGeometry(place);
        if (row->isHidden()) row->show();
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

void HostRowColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showRowsInView();
}

void HostRowColumn::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    showRowsInView();
}

}  // namespace kestrix
