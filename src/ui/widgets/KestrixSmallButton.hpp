#pragma once

#include <functional>

#include <QAbstractButton>
#include <QColor>

namespace kestrix {

// Answers a tool-tip event of `widget` with `text`, or hides the tip when `text` is empty.
void answerToolTip(QEvent* event, const QString& text, QWidget* widget);

// A compact text button in one of five colour styles; its title shrinks to 82 % before it is cut with an ellipsis.
class KestrixSmallButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Style { defaultStyle, primary, green, amber, danger };

    struct Colors {
        QColor text;
        QColor fill;
        QColor outline;
        friend bool operator==(const Colors&, const Colors&) = default;
    };

    // Read at each paint, so `primary` follows the current accent palette.
    static Colors colors(Style style);

    static constexpr int labelHeight = 22;
    static constexpr int horizontalPadding = 9;
    static constexpr double minimumScale = 0.82;
    static constexpr double disabledOpacity = 0.4;

    KestrixSmallButton(const QString& title, Style style, std::function<void()> action, QWidget* parent = nullptr);

    Style style() const { return style_; }
    void setStyle(Style style);
    // How strongly a disabled button is dimmed (disabledOpacity unless set).
    void setDisabledOpacity(double opacity);
    double currentDisabledOpacity() const { return disabledOpacity_; }

    // The scale the title is drawn at and whether it still has to be cut, for the current width.
    struct TitleFit {
        double scale = 1;
        bool elided = false;
    };
    TitleFit titleFit() const;
    // What hovering shows: the button's own tool tip, else its whole title while the title is cut.
    QString hoverText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    std::function<void()> action_;
    double disabledOpacity_ = disabledOpacity;
};

}  // namespace kestrix
