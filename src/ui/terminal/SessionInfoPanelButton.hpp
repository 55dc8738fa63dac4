#pragma once

#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QSize>
#include <QWidget>

namespace kestrix {

// A plain panel button: its title on a rounded box with an optional fill and a 1 px outline; a fixed box
// size, or the title plus padding. The pressed look, when set, replaces the colours while held down.
class PanelButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Colors {
        QColor text;
        QColor fill = Qt::transparent;
        QColor outline = Qt::transparent;
        friend bool operator==(const Colors&, const Colors&) = default;
    };
    struct Look {
        QFont font;
        Colors rest;
        std::optional<Colors> pressed;
        double cornerRadius = 4;
        QSize fixedSize;  // invalid: title plus padding
        QMargins padding;
    };

    PanelButton(const QString& title, Look look, QWidget* parent = nullptr);

    void setLook(Look look);
    const Look& look() const { return look_; }
    // The colours drawn now.
    Colors currentColors() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Look look_;
    // The ring shows for focus reached from the keyboard only.
    bool keyboardFocus_ = false;
};

}  // namespace kestrix
