#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QString>

#include "ui/settings/SettingsBuildingBlocks.hpp"
#include "ui/settings/SettingsScreen.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixToggle.hpp"

class QBoxLayout;
class QLabel;

namespace kestrix {

class KestrixToggle;

// A folder path in a rounded box, 180 to 340 wide, shortened in the middle when it does not fit; it gives
// up width before its neighbours do.
class FolderPathBox : public QWidget {
    Q_OBJECT

public:
    explicit FolderPathBox(QWidget* parent = nullptr);
    void setPath(const QString& path);
    const QString& path() const { return path_; }
    QSize sizeHint() const override { return {340, 28}; }
    QSize minimumSizeHint() const override { return {180, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
};

// Two parts side by side while the row is at least `wideWidth()` wide, otherwise the second under the
// first, indented. `adjust` is told the layout each time it changes.
class SettingsAdaptiveRow : public QWidget {
    Q_OBJECT

public:
    SettingsAdaptiveRow(QWidget* first, QWidget* second, int wideSpacing, int narrowSpacing, int narrowIndent,
                        std::function<int()> wideWidth, std::function<void(bool wide)> adjust = {},
                        QWidget* parent = nullptr);
    bool isWide() const { return wide_; }
    // As narrow as the stacked layout allows, so that a narrower page can switch to it.
    QSize minimumSizeHint() const override;
    // Draws the divider along the bottom edge.
    void setDivider(bool divider) {
        divider_ = divider;
        update();
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply(bool wide);

    QWidget* first_;
    QWidget* second_;
    QBoxLayout* layout_;
    int wideSpacing_;
    int narrowSpacing_;
    int narrowIndent_;
    std::function<int()> wideWidth_;
    std::function<void(bool)> adjust_;
    bool wide_ = true;
    bool divider_ = false;
};

// The icon and the title over the subtitle, as a settings row shows them.
QWidget* rowLabelBlock(SettingsScreen& screen, std::string_view icon, std::string_view title, std::string_view subtitle);

// A page's status line (sans semibold 11, muted, wrapped), shown while `read` gives text.
QLabel* statusMessageLine(SettingsPageView* page, std::function<std::string()> read, const QString& objectName);

// A pill's text and colours.
struct SettingsPillLook {
    std::string text;
    QColor foreground;
    QColor background;
    QColor border;
    friend bool operator==(const SettingsPillLook&, const SettingsPillLook&) = default;
};

// Controls bound to the state; each registers its refresher with the page, so the page re-reads them. A number
// outside `range` is not stored and the row says what was kept; without a range the setter limits the value.
SettingsFieldChip* integerChip(SettingsPageView* page, std::function<long long()> read, std::function<void(long long)> write,
                               std::optional<SettingsNumberRange> range, const QString& unit, int width,
                               const QString& objectName, std::function<bool()> enabled = {});
SettingsFieldChip* decimalChip(SettingsPageView* page, std::function<double()> read, std::function<void(double)> write,
                               int fractionDigits, SettingsNumberRange range, const QString& unit, int width,
                               const QString& objectName);
KestrixToggle* toggle(SettingsPageView* page, std::function<bool()> read, std::function<void(bool)> write,
                      const QString& objectName, std::function<bool()> enabled = {});
SettingsMenuPicker* menuPicker(SettingsPageView* page, int width, std::function<QString()> label,
                               std::function<std::vector<SettingsMenuPicker::Item>()> items, const QString& objectName);
// A label whose plain text follows `read`.
QLabel* boundLabel(SettingsPageView* page, std::function<QString()> read, const QFont& font, const QColor& colour,
                   const QString& objectName);
KestrixSmallButton* button(const QString& title, KestrixSmallButton::Style style, std::function<void()> action,
                           const QString& objectName);

// A read-only value in a rounded chip (mono 11, secondary text).
QLabel* valueChip(const QString& text, const QString& objectName = {});

// A row with localised title and subtitle keys.
SettingsRow* settingsRow(SettingsScreen& screen, std::string_view icon, std::string_view title, std::string_view subtitle,
                         bool isLast, QWidget* accessory, bool accessoryFixedSize = true);
SettingsGroup* settingsGroup(SettingsScreen& screen, std::string_view title, const std::vector<QWidget*>& rows);
// A row of widgets side by side, spacing 6.
QWidget* hbox(const std::vector<QWidget*>& widgets, int spacing = 6);

}  // namespace kestrix
