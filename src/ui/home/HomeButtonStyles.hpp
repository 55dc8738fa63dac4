#pragma once

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace kestrix {

// Pressed feedback that eases over 0.1 s while interface animations are on and jumps otherwise.
class PressedFeedbackButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int animationMilliseconds = 100;

    explicit PressedFeedbackButton(QWidget* parent = nullptr);

    // 0 at rest, 1 fully pressed; in between while it eases.
    double pressedAmount() const { return amount_; }
    bool isAnimating() const;

private:
    void follow(bool pressed);

    double amount_ = 0;
    QVariantAnimation* ease_ = nullptr;
};

// The home screen's quick-action tiles: the label at 72 % opacity while pressed.
struct QuickActionButtonStyle {
    static constexpr double pressedOpacity = 0.72;
    static constexpr int tileHeight = 32;
    static constexpr int cornerRadius = 6;
    static double opacity(double pressedAmount) { return 1.0 - (1.0 - pressedOpacity) * pressedAmount; }
};

// A quick-action tile: its text centred, accent-tinted when highlighted.
class QuickActionButton : public PressedFeedbackButton {
    Q_OBJECT

public:
    QuickActionButton(const QString& title, bool highlighted, QWidget* parent = nullptr);

    bool isHighlighted() const { return highlighted_; }
    double contentOpacity() const { return QuickActionButtonStyle::opacity(pressedAmount()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool highlighted_;
};

// The recent-host cards: the content scaled to 98 % around its centre while pressed.
struct RecentCardButtonStyle {
    static constexpr double pressedScale = 0.98;
    static double scale(double pressedAmount) { return 1.0 - (1.0 - pressedScale) * pressedAmount; }
};

// A card button whose subclass paints the content; the press scale is applied around it.
class RecentCardButton : public PressedFeedbackButton {
    Q_OBJECT

public:
    explicit RecentCardButton(QWidget* parent = nullptr);

    double contentScale() const { return RecentCardButtonStyle::scale(pressedAmount()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paintContent(QPainter& painter, const QRectF& box) = 0;
};

// The small "Test" buttons: UI 10 bold, muted, 22 high, clear until pressed, radius 4.
struct TestButtonStyle {
    static constexpr int buttonHeight = 22;
    static constexpr int horizontalPadding = 9;
    static constexpr int cornerRadius = 4;
    static QColor background(bool pressed);
};

// The "Browse…" buttons: UI 11 semibold, secondary, 34 high, raised surface, radius 7.
struct BrowseButtonStyle {
    static constexpr int buttonHeight = 34;
    static constexpr int horizontalPadding = 10;
    static constexpr int cornerRadius = 7;
    static QColor background(bool pressed);
};

// A framed text button in one of the two small form styles; the enabled state does not change its look.
class FormButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Style { test, browse };

    FormButton(const QString& title, Style style, QWidget* parent = nullptr);

    Style style() const { return style_; }
    QColor currentBackground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
};

}  // namespace kestrix
