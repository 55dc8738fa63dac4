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
    // What hovering shows: the label's own tool tip, else its whole title while the title is cut.
    QString hoverText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont glyphFont_;
};

}  // namespace kestrix
