#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <QWidget>

namespace kestrix {

class HostRowView;

// A column of host rows, one under the other with even spacing. A row widget is made only when it first
// comes within the enclosing scroll area's view (or one view's height around it), and only those rows are
// shown; the others keep their places hidden, so a long list or a search that brings back many rows builds
// and shows only those a person can see.
class HostRowColumn : public QWidget {
public:
    // Makes the row at an index of the list last set.
    using RowMaker = std::function<HostRowView*(std::size_t)>;

    HostRowColumn(int spacing, int leftMargin, QWidget* parent = nullptr);

    // Takes the list in order: the rows already made (reparented here) and none for those `make` gives
    // when they come near the view.
    void setRows(std::vector<HostRowView*> made, RowMaker make);
    std::size_t rowCount() const { return rows_.size(); }
    // The row at an index, made now when it was not yet.
    HostRowView* rowAt(std::size_t index);
    // Shows the rows near the view, making those not yet made, and hides the rest.
    void showRowsInView();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();
    int rowHeight(std::size_t index) const;
    // The part of this column the scroll area shows, grown by one view's height on each side.
    QRect viewWindow() const;

    int spacing_;
    int leftMargin_;
    int height_ = 0;
    std::vector<HostRowView*> rows_;
    std::vector<int> tops_;
    RowMaker make_;
    int placements_ = 0;
};

}  // namespace kestrix
