#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QWidget>

#include "ui/dashboard/DashboardScreenState.hpp"

namespace kestrix {

class KestrixPill;

// The theme colour of a dashboard tint, the accent read now.
QColor dashboardColor(DashboardTint tint);

// An alert's message in the interface language: the monitor writes it in Romanian, fixed or as a name or
// figure around one of a few phrases.
QString dashboardAlertMessageText(const std::string& message);

// The answers of a measurement by width for the few widths one relayout asks for, the oldest dropped first.
template <typename Value>
class DashboardWidthMemo {
public:
    const Value* find(int width) const {
        for (const auto& [known, value] : entries_) {
            if (known == width) return &value;
        }
        return nullptr;
    }
    const Value& remember(int width, Value value) {
        if (entries_.size() >= kept) entries_.erase(entries_.begin());
        return entries_.emplace_back(width, std::move(value)).second;
    }
    void clear() { entries_.clear(); }

private:
    static constexpr std::size_t kept = 4;
    std::vector<std::pair<int, Value>> entries_;
};

// Sets a figure's or an age's text in place. The label keeps its size hint as a fixed size (`width` wide when
// given), taken anew only when the text needs another size, so that a text that moves on repaints the label
// and lays out nothing else: Qt lays out every card of the grid again for a label of a changed size hint.
void setFigureText(QLabel* label, const QString& text, int width = 0);

// A pill whose text is drawn in `colour`, on that colour at 12 % with an outline at 24 %.
KestrixPill* dashboardTintedPill(const QString& text, QColor colour, QWidget* parent);

// Equal columns at least `minimumColumnWidth` wide, as many as fit; rows as tall as their tallest item.
class DashboardGridLayout final : public QLayout {
public:
    DashboardGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent = nullptr);
    ~DashboardGridLayout() override;

    int columnCount(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    // Heights by width since the last invalidation: one relayout asks for them many times, and each
    // answer asks every item.
    mutable DashboardWidthMemo<int> heights_;
    int minimumColumnWidth_;
    int columnSpacing_;
    int rowSpacing_;
};

// A rounded panel: a fill (or a top-leading to bottom-trailing gradient) and a one-point outline.
class DashboardPanel : public QWidget {
public:
    DashboardPanel(double radius, QWidget* parent = nullptr);

    void setColors(QColor fill, QColor outline, QColor gradientStart = QColor());
    QColor fill() const { return fill_; }
    QColor outline() const { return outline_; }
    QColor gradientStart() const { return gradientStart_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    QColor fill_;
    QColor outline_;
    QColor gradientStart_;
};

// A line along the bottom edge under a list row, when asked for.
class DashboardListRow final : public QWidget {
public:
    explicit DashboardListRow(QWidget* parent = nullptr) : QWidget(parent) {}
    void setDivider(bool shown);
    bool hasDivider() const { return divider_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool divider_ = false;
};

// A capsule 4 wide, as tall as its row.
class DashboardStripe final : public QWidget {
public:
    DashboardStripe(QColor colour, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// A track with a fill of the percentage's share of the width.
class DashboardResourceBar final : public QWidget {
public:
    DashboardResourceBar(std::int64_t percent, QColor colour, QWidget* parent = nullptr);
    void setReading(std::int64_t percent, QColor colour);
    std::int64_t percent() const { return percent_; }
    QColor colour() const { return colour_; }
    QSize sizeHint() const override { return {80, 7}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t percent_;
    QColor colour_;
};

// A label as wide as its column whose text is cut at the tail, the whole text then in the tool tip, on a
// capsule of a fill and an outline.
class DashboardChip final : public QLabel {
public:
    DashboardChip(const QString& text, QColor textColour, QColor fill, QColor outline, QWidget* parent = nullptr);
    QString fullText() const { return full_; }
    QColor fill() const { return fill_; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString full_;
    QColor fill_;
    QColor outline_;
};

// Wrapped text cut to a number of lines, the last one ending in an ellipsis when more would follow; the
// whole text is then in the tool tip.
class DashboardLinesLabel final : public QLabel {
public:
    DashboardLinesLabel(const QString& text, int lines, QWidget* parent = nullptr);
    QString fullText() const { return full_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString fitted(int width) const;

    QString full_;
    int lines_;
    // The text as fitted by width, for the font in use: a relayout of the cards asks every card's label
    // at a few widths, and each fitting shapes the text again.
    mutable DashboardWidthMemo<QString> fittings_;
};

// The soft shadow of a rounded widget, a sibling stacked right under it that follows its place, size and
// visibility; it paints an image blurred once per size. A graphics effect would do the same, but Qt makes
// every paint of a widget with an effect walk the whole window's widgets first.
class DashboardShadow final : public QWidget {
public:
    DashboardShadow(QWidget* target, double radius, int blurRadius, QPoint offset, QColor colour);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QWidget* target_;
    double radius_;
    int blurRadius_;
    QPoint offset_;
    QColor colour_;
    QImage image_;
};

// A circle in one colour with a soft glow of the same colour around it.
class DashboardGlowDot final : public QWidget {
public:
    DashboardGlowDot(int diameter, QColor colour, QColor glow, int glowRadius, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
    QColor colour_;
    QColor glow_;
    int glowRadius_;
};

}  // namespace kestrix
