#pragma once

#include <QAbstractButton>

namespace kestrix {

// The face of a compact drop-down: the current choice, cut at the tail when too long, and a "▼" glyph.
// The caller opens its menu on `clicked`.
class KestrixCompactSelectLabel : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 10;
    static constexpr int spacing = 5;

    KestrixCompactSelectLabel(const QString& title, int minWidth, int maxWidth, int height, QWidget* parent = nullptr);

    // The title as drawn at the current width.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont glyphFont_;
};

}  // namespace kestrix
