#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kestrix {

class KestrixToggle;

// A titled card holding rows.
class SettingsGroup : public QWidget {
    Q_OBJECT

public:
    SettingsGroup(const QString& title, QWidget* parent = nullptr);
    void addContent(QWidget* content);
    QVBoxLayout* contentLayout() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_ = nullptr;
};

// One row of a card: icon, title over subtitle, then the accessory at the trailing edge. Every row but
// the last draws the divider under it.
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    SettingsRow(const QString& icon, const QString& title, const QString& subtitle, bool isLast,
                bool accessoryFixedSize, QWidget* accessory, QWidget* parent = nullptr);
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    bool isLast() const { return isLast_; }
    void setLast(bool isLast) {
        isLast_ = isLast;
        update();
    }
    QWidget* accessory() const { return accessory_; }
    // The note of a number field in the accessory, under the subtitle; empty when there is none.
    QString note() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isLast_;
    QLabel* subtitle_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* accessory_ = nullptr;
};

// The text of a localisation key with its values filled in, in the interface language.
using SettingsNoteFormat = std::function<QString(std::string_view key, const std::vector<std::string>& values)>;

// The values a number field takes; no maximum for a field with only a lower bound.
struct SettingsNumberRange {
    double minimum;
    std::optional<double> maximum;
};

// A number entry that commits its text only when editing finishes (Return or focus loss), so that
// typing "14" never stores 1 on the way. Text that is not a number in the system locale, or a number outside
// the field's range, changes nothing, and the field's note says what it kept.
class SettingsNumberField : public QLineEdit {
    Q_OBJECT

public:
    // Integer field: `fractionDigits` < 0.
    SettingsNumberField(std::function<double()> read, std::function<void(double)> write, int fractionDigits,
                        std::optional<SettingsNumberRange> range = std::nullopt, SettingsNoteFormat format = {},
                        QWidget* parent = nullptr);
    // The stored value, unless the user is typing into the field.
    void refresh();
    int fractionDigits() const { return fractionDigits_; }
    // Why the last text committed was not stored and what was kept; empty after one that was.
    const QString& note() const { return note_; }

signals:
    void noteChanged(const QString& note);

private:
    void commit();
    QString shown(double value) const;
    void setNote(const QString& note);

    std::function<double()> read_;
    std::function<void(double)> write_;
    int fractionDigits_;
    std::optional<SettingsNumberRange> range_;
    SettingsNoteFormat format_;
    QString note_;
};

// A single-line text entry bound to a getter and a setter. Like the number fields it hands its text over
// when editing finishes, never keystroke by keystroke, and as typed (a password keeps its blanks).
class SettingsTextField : public QLineEdit {
    Q_OBJECT

public:
    SettingsTextField(std::function<std::string()> read, std::function<void(const std::string&)> write,
                      const QString& placeholder, int width, QWidget* parent = nullptr);
    void refresh();
    // Dims the field (opacity 0.62, fill at 75 %) and makes it read-only while disabled.
    void setFieldEnabled(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commit();

    std::function<std::string()> read_;
    std::function<void(const std::string&)> write_;
};

// The rounded chip around a number field and its unit caption; drawn dimmed while the field is disabled.
class SettingsFieldChip : public QWidget {
    Q_OBJECT

public:
    // An integer field keeps its caption even when the unit is empty; a decimal one shows none then.
    SettingsFieldChip(SettingsNumberField* field, const QString& unit, int width, QWidget* parent = nullptr);
    void setFieldEnabled(bool enabled);
    bool fieldEnabled() const;
    SettingsNumberField* field() const { return field_; }
    QLabel* unitCaption() const { return unit_; }
    double chipOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsNumberField* field_;
    QLabel* unit_ = nullptr;
};

// A menu picker: the closed label shows the current choice and "▼"; the menu's items are asked for each
// time it opens.
class SettingsMenuPicker : public QAbstractButton {
    Q_OBJECT

public:
    struct Item {
        QString title;
        std::function<void()> action;
        QString objectName;
    };

    SettingsMenuPicker(int width, std::function<std::vector<Item>()> items, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const { return text(); }
    // The items the menu would show now.
    std::vector<Item> currentItems() const { return items_(); }
    // Runs the action of the item with that title, as choosing it in the menu does.
    bool choose(const QString& title);
    // The whole label while it is cut to the picker's width, shown when hovered; empty while it fits.
    QString hoverText() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();
    // The width the label may take beside the chevron.
    int labelRoom() const;

    int width_;
    std::function<std::vector<Item>()> items_;
};

// Takes a replaced widget out of the screen at once and deletes it once the event that replaced it is done.
void discardWidget(QWidget* widget);

// A toggle bound to a getter and a setter.
KestrixToggle* boundToggle(std::function<bool()> read, std::function<void(bool)> write, QWidget* parent);
// Sets the toggle from the value without reporting it.
void refreshToggle(KestrixToggle* toggle, bool value);

// A page: header, then its cards; `refresh` re-reads every bound control.
class SettingsPageView : public QWidget {
    Q_OBJECT

public:
    SettingsPageView(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    void addSection(QWidget* section);
    void addRefresher(std::function<void()> refresher) { refreshers_.push_back(std::move(refresher)); }
    void refresh();
    void setTextFormat(SettingsNoteFormat format) { format_ = std::move(format); }
    const SettingsNoteFormat& textFormat() const { return format_; }

private:
    QVBoxLayout* layout_ = nullptr;
    SettingsNoteFormat format_;
    std::vector<std::function<void()>> refreshers_;
};

}  // namespace kestrix
