#pragma once

#include <QWidget>

class QHBoxLayout;

namespace kestrix {

// A row drawn in an accent-tinted rounded capsule (accent at 11 % fill, 30 % outline), following the current
// accent palette.
class SFTPSessionCapsule : public QWidget {
    Q_OBJECT

public:
    SFTPSessionCapsule(double cornerRadius, int height, int spacing, QWidget* parent = nullptr);

    QHBoxLayout* row() const { return row_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
    QHBoxLayout* row_ = nullptr;
};

}  // namespace kestrix
