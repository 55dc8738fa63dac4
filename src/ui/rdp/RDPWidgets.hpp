#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;

namespace kestrix {

// A wide call-to-action: bold white title on the accent gradient, rounded 8, 38 high.
class RDPGradientButton : public QAbstractButton {
    Q_OBJECT

public:
    RDPGradientButton(const QString& title, int horizontalPadding, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int horizontalPadding_;
};

// A percent figure as a title, a bar filled up to the value (clamped to 0…100) and the value as text.
class RDPMetricBar : public QWidget {
    Q_OBJECT

public:
    RDPMetricBar(const QString& title, double fraction, const QString& valueText, QColor color, QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    QString valueText() const;
    // The width of the filled part for the track's current width.
    int filledWidth() const;
    int trackWidth() const;

private:
    class Track;
    double fraction_;
    QLabel* value_;
    Track* track_;
};

// Wraps the label's text within `maxWidth`: as wide as the text needs up to that, and tall enough for every
// line up to `maxLines` (0: all of them).
void wrapWithin(QLabel* label, int maxWidth, int maxLines = 0);

// A plain-text label of data with control characters made visible.
QLabel* dataLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

}  // namespace kestrix

namespace kestrix {

class AppState;
namespace RDPScreenState {
struct InfoCard;
}

// The info card: the title in capitals, spaced, then one truncated line per text; in its black 18 % frame.
QWidget* rdpInfoCard(const AppState& state, const RDPScreenState::InfoCard& card, QWidget* parent);

}  // namespace kestrix
