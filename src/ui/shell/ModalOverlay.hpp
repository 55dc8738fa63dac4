#pragma once

#include <functional>

#include <QWidget>

namespace kestrix {

// Dims the whole window and hosts one form over it. A click on the dimmed area or Escape calls
// `onDismiss`; Return, the arrows and Tab stop here; other keys go on to the next handler.
class KestrixModalOverlay final : public QWidget {
    Q_OBJECT

public:
    using ContentFactory = std::function<QWidget*(QWidget* parent)>;
    static constexpr int formPadding = 24;

    KestrixModalOverlay(std::function<void()> onDismiss, const ContentFactory& content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> onDismiss_;
    QWidget* content_ = nullptr;
    bool pressedOnDimmedArea_ = false;
};

}  // namespace kestrix
