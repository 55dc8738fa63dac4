#include "ui/settings/SettingsPageKit.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {

namespace {

SettingsFieldChip* numberChip(SettingsPageView* page, std::function<double()> read, std::function<void(double)> write,
                              int fractionDigits, const QString& unit, int width, const QString& objectName,
                              std::function<bool()> enabled) {
    auto* field = new SettingsNumberField(std::move(read), std::move(write), fractionDigits);
    field->setObjectName(objectName);
    auto* chip = new SettingsFieldChip(field, unit, width, page);
    page->addRefresher([chip, field, enabled = std::move(enabled)] {
        if (enabled) chip->setFieldEnabled(enabled());
        field->refresh();
    });
    return chip;
}

}  // namespace

SettingsFieldChip* integerChip(SettingsPageView* page, std::function<long long()> read, std::function<void(long long)> write,
                               const QString& unit, int width, const QString& objectName, std::function<bool()> enabled) {
    return numberChip(
        page, [read = std::move(read)] { return static_cast<double>(read()); },
        [write = std::move(write)](double value) { write(static_cast<long long>(value)); }, -1, unit, width, objectName,
        std::move(enabled));
}

SettingsFieldChip* decimalChip(SettingsPageView* page, std::function<double()> read, std::function<void(double)> write,
                               int fractionDigits, const QString& unit, int width, const QString& objectName) {
    return numberChip(page, std::move(read), std::move(write), fractionDigits, unit, width, objectName, {});
}

KestrixToggle* toggle(SettingsPageView* page, std::function<bool()> read, std::function<void(bool)> write,
                      const QString& objectName, std::function<bool()> enabled) {
    auto* control = boundToggle(read, std::move(write), page);
    control->setObjectName(objectName);
    page->addRefresher([control, read = std::move(read), enabled = std::move(enabled)] {
        refreshToggle(control, read());
        if (enabled) control->setEnabled(enabled());
    });
    return control;
}

SettingsMenuPicker* menuPicker(SettingsPageView* page, int width, std::function<QString()> label,
                               std::function<std::vector<SettingsMenuPicker::Item>()> items, const QString& objectName) {
    auto* picker = new SettingsMenuPicker(width, std::move(items), page);
    picker->setObjectName(objectName);
    page->addRefresher([picker, label = std::move(label)] { picker->setLabel(label()); });
    return picker;
}

QLabel* boundLabel(SettingsPageView* page, std::function<QString()> read, const QFont& font, const QColor& colour,
                   const QString& objectName) {
    auto* label = plainTextLabel(read(), font, colour, page);
    label->setObjectName(objectName);
    page->addRefresher([label, read = std::move(read)] { label->setText(read()); });
    return label;
}

KestrixSmallButton* button(const QString& title, KestrixSmallButton::Style style, std::function<void()> action,
                           const QString& objectName) {
    auto* result = new KestrixSmallButton(title, style, std::move(action));
    result->setObjectName(objectName);
    return result;
}

QLabel* valueChip(const QString& text, const QString& objectName) {
    auto* chip = plainTextLabel(text, KestrixTheme::mono(11, QFont::Medium), KestrixTheme::textSecondary);
    chip->setObjectName(objectName);
    chip->setContentsMargins(10, 5, 10, 5);
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; }")
                            .arg(KestrixTheme::surfaceRaised.name(QColor::HexArgb), KestrixTheme::border.name(QColor::HexArgb)));
    return chip;
}

SettingsRow* settingsRow(SettingsScreen& screen, std::string_view icon, std::string_view title, std::string_view subtitle,
                         bool isLast, QWidget* accessory, bool accessoryFixedSize) {
    return new SettingsRow(qs(icon), screen.text(title), subtitle.empty() ? QString() : screen.text(subtitle), isLast,
                           accessoryFixedSize, accessory);
}

SettingsGroup* settingsGroup(SettingsScreen& screen, std::string_view title, const std::vector<QWidget*>& rows) {
    auto* group = new SettingsGroup(screen.text(title));
    for (auto* row : rows) group->addContent(row);
    return group;
}

QWidget* hbox(const std::vector<QWidget*>& widgets, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* widget : widgets) layout->addWidget(widget);
    return box;
}

}  // namespace kestrix
