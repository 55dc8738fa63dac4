#pragma once

#include <QTimer>
#include <QWidget>

namespace kestrix {

// An indeterminate circular progress indicator in accentLight, at 85 % of its natural 32-point size.
class SFTPSessionBusyIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int naturalSize = 32;
    static constexpr double scale = 0.85;

    explicit SFTPSessionBusyIndicator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer spin_;
    int angle_ = 0;
};

}  // namespace kestrix
