#pragma once

#include <vector>

#include <QWidget>

namespace kestrix {

class HostRowView;

// A column of host rows, one under the other with even spacing. Only the rows within the enclosing scroll
// area's view (and one view's height around it) are shown; the others keep their places hidden, so a
// search that brings back many rows shows only those a person can see.
class HostRowColumn : public QWidget {
public:
    HostRowColumn(int spacing, int leftMargin, QWidget* parent = nullptr);

    // Takes the rows in order (reparenting them here) and places them.
    void setRows(const std::vector<HostRowView*>& rows);
    const std::vector<HostRowView*>& rows() const { return rows_; }
    // Shows the rows near the view and hides the rest.
    void showRowsInView();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void place();
    // The part of this column the scroll area shows, grown by one view's height on each side.
    QRect viewWindow() const;

    int spacing_;
    int leftMargin_;
    int height_ = 0;
    std::vector<HostRowView*> rows_;
    std::vector<int> tops_;
};

}  // namespace kestrix
