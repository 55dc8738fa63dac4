#pragma once

#include <QAbstractButton>

namespace kestrix {

// The violet button of the AI composer and the AI exchange card.
class AIComposerButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int height = 22;
    static constexpr int horizontalPadding = 10;
    static constexpr double cornerRadius = 5;

    explicit AIComposerButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrix
