#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include <QString>

#include "ui/settings/SettingsBuildingBlocks.hpp"
#include "ui/settings/SettingsScreen.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixToggle.hpp"

class QLabel;

namespace kestrix {

class KestrixToggle;

// Controls bound to the state; each registers its refresher with the page, so the page re-reads them.
SettingsFieldChip* integerChip(SettingsPageView* page, std::function<long long()> read, std::function<void(long long)> write,
                               const QString& unit, int width, const QString& objectName,
                               std::function<bool()> enabled = {});
SettingsFieldChip* decimalChip(SettingsPageView* page, std::function<double()> read, std::function<void(double)> write,
                               int fractionDigits, const QString& unit, int width, const QString& objectName);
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
