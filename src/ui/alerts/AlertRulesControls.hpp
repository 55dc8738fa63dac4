#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>

#include "ui/alerts/AlertRulesModalState.hpp"

class QLabel;
class QMenu;
class QTimer;

namespace kestrix {

// Fill and outline of a selectable piece: the accent at 11 % then 55 % over an accent outline at 30 % when
// selected, the raised surface and the plain border otherwise.
QColor alertSelectedFill();
QColor alertSelectedOutline();

// A rounded rectangle with a fill and a 1-point outline, behind whatever is laid out in it.
class AlertRoundedPanel : public QWidget {
    Q_OBJECT

public:
    AlertRoundedPanel(QColor fill, QColor outline, double radius, QWidget* parent = nullptr);
    void setColors(QColor fill, QColor outline);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor outline_;
    double radius_;
};

// An option card: a title over a subtitle, drawn selected or not.
class AlertOptionCard : public QAbstractButton {
    Q_OBJECT

public:
    struct Metrics {
        int minimumHeight = 68;
        int horizontalPadding = 14;
        int verticalPadding = 12;
        double radius = 12;
        int spacing = 5;
        double titleSize = 13;
        double subtitleSize = 11;
        int subtitleLines = 2;  // 0: no limit
    };
    static Metrics scopeMetrics();
    static Metrics customModeMetrics();
    static Metrics metricMetrics();

    AlertOptionCard(const QString& title, const QString& subtitle, Metrics metrics, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QLabel* titleLabel() const { return title_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Metrics metrics_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    bool selected_ = false;
};

// A small capsule button with the selected look.
class AlertSelectionChip : public QAbstractButton {
    Q_OBJECT

public:
    AlertSelectionChip(const QString& text, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
};

// A pop-up menu over (value, title) options. The face shows the chosen option's title, else the first
// option's, else the placeholder; it is disabled while there is no option.
class AlertMenuField : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int fieldHeight = 38;
    static constexpr int horizontalPadding = 11;

    explicit AlertMenuField(QWidget* parent = nullptr);
    // `shown` replaces the label rule when given (the host menu shows the draft's own host).
    void setOptions(std::vector<MenuOption> options, const std::string& selection, const QString& placeholder,
                    std::optional<QString> shown = std::nullopt);
    const std::vector<MenuOption>& options() const { return options_; }
    QString shownTitle() const { return shown_; }
    // The whole label while it is cut to the field's width, shown when hovered; empty while it fits.
    QString hoverText() const;
    // One action per option, in order; triggering one chooses it.
    QMenu* menu() const { return menu_; }
    std::function<void(const std::string& value)> onChoose;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect labelRect() const;

    std::vector<MenuOption> options_;
    QString shown_;
    QMenu* menu_ = nullptr;
};

// A text button: a flat or gradient fill, or an outline only; a busy one shows a turning arc before its text.
class AlertActionButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Fill { none, flat, gradient };
    struct Look {
        Fill fill = Fill::none;
        QColor flatColour;
        QColor text;
        QColor outline;  // transparent: none
    };

    AlertActionButton(const QString& text, QFont font, int height, int horizontalPadding, QWidget* parent = nullptr);
    void setLook(Look look);
    const Look& look() const { return look_; }
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    int height_;
    int padding_;
    bool busy_ = false;
    int angle_ = 0;
    QTimer* spin_ = nullptr;
};

// A section card: its title, then a raised, outlined card holding the subtitle and the content.
QWidget* alertSectionCard(const QString& title, const QString& subtitle, const std::vector<QWidget*>& content,
                          QWidget* parent);

// A small label over one control, then any further views.
QWidget* alertLabelledColumn(const QString& label, int spacing, const std::vector<QWidget*>& views, QWidget* parent);

// Children one under the other, leading-aligned, 8 points apart.
class AlertFlowLayout : public QWidget {
    Q_OBJECT

public:
    explicit AlertFlowLayout(QWidget* parent = nullptr, int spacing = 8);
    void setItems(const std::vector<QWidget*>& items);
    std::vector<QWidget*> items() const;

private:
    int spacing_;
};

}  // namespace kestrix
