#pragma once

#include <QColor>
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

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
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
    void resizeEvent(QResizeEvent* event) override;

private:
    QString fitted(int width) const;

    QString full_;
    int lines_;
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
