#pragma once

#include <functional>

#include <QColor>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace kestrix {

struct SFTPSessionFrameState;

// The session's error text under the search bar, cut to three lines, with a button that dismisses it.
class SFTPErrorBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumLines = 3;

    SFTPErrorBanner(std::function<void()> dismiss, QWidget* parent = nullptr);

    void apply(const SFTPSessionFrameState& frame);

    QLabel* message() const { return message_; }
    QAbstractButton* dismissButton() const { return dismiss_; }
    QColor fill() const { return fill_; }
    QColor bottomLine() const { return bottomLine_; }
    // The whole error text, before it is cut to fit.
    const QString& fullText() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitText();

    QLabel* message_ = nullptr;
    QAbstractButton* dismiss_ = nullptr;
    QString text_;
    QColor fill_;
    QColor bottomLine_;
};

}  // namespace kestrix
