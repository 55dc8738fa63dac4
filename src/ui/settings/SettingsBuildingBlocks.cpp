/*
 * Builds the reusable pieces of a settings page: cards, rows, number and text entries, a menu
 * picker, toggles and the page that stacks them. Controls keep no copy of the setting; they hold a
 * getter and a setter, read through the first in refresh() and write through the second once the
 * user finishes. A number field that refuses its text emits a note, which the SettingsRow around
 * it shows under its subtitle. A page refreshes by running the callbacks registered with it, and a
 * field being typed into skips that refresh, so unfinished text survives.
 */
#include "ui/settings/SettingsBuildingBlocks.hpp"

#include <cmath>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/settings/SettingsScreenState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// Shared by the text field and the number chip, so both dim equally when disabled.
constexpr double disabledChipOpacity = 0.62;

}  // namespace

SettingsGroup::SettingsGroup(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settings.group"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = plainTextLabel(title.toUpper(), letterSpaced(T::sans(10, QFont::Bold), 1.0), T::textMuted, this);
    // paintEvent finds the header by this name, so the two strings must stay equal or the rule
    // under the title vanishes.
    header->setObjectName(QStringLiteral("settings.group.title"));
    header->setContentsMargins(14, 9, 14, 9);
    layout->addWidget(header);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    layout->addLayout(content_);
}

void SettingsGroup::addContent(QWidget* content) { content_->addWidget(content); }

void SettingsGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel pen on whole pixels: at a width of 100 the outline
    // runs from 0.5 to 99.5 and the stroke fills exactly the first and last columns. Without it
    // the antialiased border would blur over two pixels and be cut at the widget's edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(T::border, 1));
    painter.setBrush(T::surface);
    painter.drawRoundedRect(shape, 11, 11);
    // The header's bottom rule.
    const auto* header = findChild<QLabel*>(QStringLiteral("settings.group.title"), Qt::FindDirectChildrenOnly);
    // QRect::bottom() is the last row inside the header, so adding 1 gives the first row below it.
    // The rule starts at 1 and is 2 narrower than the card to leave the side borders intact. It
    // shares that row with the top of the content, so a child that fills its background would
    // cover it.
    if (header) painter.fillRect(QRectF(1, header->geometry().bottom() + 1, width() - 2, 1), T::borderSubtle);
}

SettingsRow::SettingsRow(const QString& icon, const QString& title, const QString& subtitle, bool isLast,
                         bool accessoryFixedSize, QWidget* accessory, QWidget* parent)
    : QWidget(parent), isLast_(isLast), accessory_(accessory) {
    setObjectName(QStringLiteral("settings.row"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 11, 14, 11);
    layout->setSpacing(10);
    auto* iconLabel = plainTextLabel(icon, T::sans(15, QFont::Normal), T::textPrimary, this);
    iconLabel->setFixedWidth(20);
    iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* titleLabel = plainTextLabel(title, T::sans(13, QFont::Medium), T::textPrimary, this);
    titleLabel->setObjectName(QStringLiteral("settings.row.title"));
    texts->addWidget(titleLabel);
    subtitle_ = plainTextLabel(subtitle, T::sans(11, QFont::Normal), T::textMuted, this);
    subtitle_->setObjectName(QStringLiteral("settings.row.subtitle"));
    subtitle_->setWordWrap(true);
    texts->addWidget(subtitle_);
    // Starts empty and hidden, so it takes no height in the layout until a field reports a note.
    note_ = plainTextLabel({}, T::sans(11, QFont::DemiBold), T::amber, this);
    note_->setObjectName(QStringLiteral("settings.row.note"));
    note_->setWordWrap(true);
    note_->hide();
    texts->addWidget(note_);
    layout->addLayout(texts, 1);
    if (accessory) {
        // The row becomes the accessory's parent and deletes it with itself. A null accessory is
        // allowed and leaves the row with its icon and texts.
        accessory->setParent(this);
        if (accessoryFixedSize) {
            accessory->setSizePolicy(QSizePolicy::Fixed, accessory->sizePolicy().verticalPolicy());
            layout->addWidget(accessory, 0, Qt::AlignVCenter);
        } else {
            accessory->setSizePolicy(QSizePolicy::Preferred, accessory->sizePolicy().verticalPolicy());
            // The accessory gets the same stretch factor as the texts, so the two share the spare
            // width. In the fixed case above its stretch is 0 and the texts take all of it.
            layout->addWidget(accessory, 1, Qt::AlignVCenter);
        }
        // findChildren looks at descendants, so a number field is connected when it sits inside
        // the accessory, as in a SettingsFieldChip, and must already be there when the row is
        // built. Several fields would share the one label, with the latest signal deciding its
        // text.
        for (auto* field : accessory->findChildren<SettingsNumberField*>()) {
            connect(field, &SettingsNumberField::noteChanged, this, [this](const QString& note) {
                note_->setText(note);
                note_->setVisible(!note.isEmpty());
            });
        }
    }
}

QString SettingsRow::note() const { return note_->text(); }

void SettingsRow::setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }

QString SettingsRow::subtitle() const { return subtitle_->text(); }

void SettingsRow::paintEvent(QPaintEvent*) {
    if (isLast_) return;
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
}

// The getter is called from here through refresh(), so whatever it reads must be ready before the
// field is constructed.
SettingsNumberField::SettingsNumberField(std::function<double()> read, std::function<void(double)> write,
                                         int fractionDigits, std::optional<SettingsNumberRange> range,
                                         SettingsNoteFormat format, QWidget* parent)
    : QLineEdit(parent),
      read_(std::move(read)),
      write_(std::move(write)),
      fractionDigits_(fractionDigits),
      range_(range),
      format_(std::move(format)) {
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setFont(T::mono(12, QFont::Normal));
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }"
                                 "QLineEdit:disabled { color: %2; }")
                      .arg(T::textPrimary.name(QColor::HexArgb), T::textFaint.name(QColor::HexArgb)));
    connect(this, &QLineEdit::editingFinished, this, &SettingsNumberField::commit);
    refresh();
}

void SettingsNumberField::refresh() {
    // Qt sets the modified flag on user edits and clears it in setText(), so this skips the reload
    // just while there is uncommitted typing. A focused but untouched field still follows the
    // stored value.
    if (hasFocus() && isModified()) return;
    setText(shown(read_()));
    setModified(false);
}

QString SettingsNumberField::shown(double value) const {
    const auto locale = QLocale::system();
    // A negative digit count selects whole numbers, rounded half away from zero: 2.5 is shown as
    // 3. Zero digits is not the integer case and goes through the decimal formatter.
    return fractionDigits_ < 0 ? integerFieldText(std::llround(value), locale) : decimalFieldText(value, fractionDigits_, locale);
}

void SettingsNumberField::setNote(const QString& note) {
    // Repeating a note emits nothing, so listeners hear about changes alone.
    if (note == note_) return;
    note_ = note;
    emit noteChanged(note_);
}

// Runs when editing finishes. Text is parsed, checked against the range, then either written or
// explained in a note; in both cases the field ends up showing what the getter returns. A disabled
// or read-only field skips the write and the note but still drops its text.
void SettingsNumberField::commit() {
    if (!isReadOnly() && isEnabled()) {
        const auto locale = QLocale::system();
        const auto typed = text().trimmed();
        std::optional<double> value;
        if (fractionDigits_ < 0) {
            if (const auto integer = parseIntegerFieldText(typed, locale)) value = static_cast<double>(*integer);
        } else {
            value = parseDecimalFieldText(typed, locale);
        }
        // Read before any write, so a refusal note names the value that stays in force.
        const auto kept = shown(read_()).toStdString();
        const auto text = [&](std::string_view key, const std::vector<std::string>& values) {
            // Without a formatter the bare key becomes the note and its values are dropped.
            return format_ ? format_(key, values) : QString::fromStdString(std::string(key));
        };
        if (!value) {
            setNote(text("settings.number.notANumber", {typed.toStdString(), kept}));
        } else if (range_ && (*value < range_->minimum || (range_->maximum && *value > *range_->maximum))) {
            const auto minimum = shown(range_->minimum).toStdString();
            setNote(range_->maximum ? text("settings.number.outOfRange",
                                           {typed.toStdString(), minimum, shown(*range_->maximum).toStdString(), kept})
                                    : text("settings.number.belowMinimum", {typed.toStdString(), minimum, kept}));
        } else {
            setNote({});
            // The setter gets the parsed number, not the rounded text. It may store something
            // else, such as a clamped value, and the refresh below then shows that result.
            write_(*value);
        }
    }
    // Must come before refresh(): after Return the field still has focus, and with the flag set
    // the guard there would leave the refused text standing.
    setModified(false);
    refresh();
}

SettingsTextField::SettingsTextField(std::function<std::string()> read, std::function<void(const std::string&)> write,
                                     const QString& placeholder, int width, QWidget* parent)
    : QLineEdit(parent), read_(std::move(read)), write_(std::move(write)) {
    setFrame(false);
    setPlaceholderText(placeholder);
    setFont(T::mono(12, QFont::Normal));
    setFixedSize(width, 28);
    setTextMargins(9, 0, 9, 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }"
                                 "QLineEdit:disabled { color: %2; }")
                      .arg(T::textPrimary.name(QColor::HexArgb), T::textFaint.name(QColor::HexArgb)));
    // setFieldEnabled casts graphicsEffect() back to this type without a check, so the effect must
    // not be replaced by another kind or removed.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    connect(this, &QLineEdit::editingFinished, this, &SettingsTextField::commit);
    refresh();
}

void SettingsTextField::refresh() {
    if (hasFocus() && isModified()) return;
    const auto value = QString::fromStdString(read_());
    // setText() moves the cursor and clears the selection and undo history, so an equal value is
    // left alone.
    if (text() != value) setText(value);
    setModified(false);
}

void SettingsTextField::setFieldEnabled(bool enabled) {
    setEnabled(enabled);
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(enabled ? 1.0 : disabledChipOpacity);
}

void SettingsTextField::commit() {
    // The text is neither trimmed nor compared with the stored value, so the setter has to cope
    // with blanks and with receiving what it already holds.
    if (isEnabled()) write_(text().toStdString());
    setModified(false);
    refresh();
}

// Draws the rounded background first, then lets QLineEdit put text and cursor on top; the
// transparent style sheet keeps the background visible. The inner block ends this painter before
// the base class opens its own, since a widget takes one active painter at a time.
void SettingsTextField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(T::border, 1));
        painter.setBrush(isEnabled() ? T::surfaceRaised : T::withAlpha(T::surfaceRaised, 0.75));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    QLineEdit::paintEvent(event);
}

SettingsFieldChip::SettingsFieldChip(SettingsNumberField* field, const QString& unit, int width, QWidget* parent)
    : QWidget(parent), field_(field) {
    setObjectName(QStringLiteral("settings.fieldChip"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 0, 9, 0);
    layout->setSpacing(6);
    field->setParent(this);
    const bool isInteger = field->fractionDigits() < 0;
    const bool showsCaption = isInteger || !unit.isEmpty();
    // The side margins take 18 pixels, and a caption reserves 10 more. A width of 92 gives a field
    // of 64 with a caption and 74 without; the floor of 20 keeps a very narrow chip usable. With a
    // caption, the final chip width also depends on the caption's own size.
    field->setFixedWidth(std::max(20, width - (showsCaption ? 28 : 18)));
    layout->addWidget(field);
    if (showsCaption) {
        unit_ = plainTextLabel(unit, T::sans(11, QFont::DemiBold), T::textMuted, this);
        unit_->setObjectName(QStringLiteral("settings.fieldChip.unit"));
        layout->addWidget(unit_);
    }
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    // A new QGraphicsOpacityEffect starts at 0.7, so this call is what brings an enabled chip to
    // full opacity.
    setFieldEnabled(true);
}

// Keeps the field, caption colour and opacity in step; enabling the field directly would leave the
// last two behind. The caption is null for a decimal field without a unit.
void SettingsFieldChip::setFieldEnabled(bool enabled) {
    field_->setEnabled(enabled);
    if (unit_) {
        QPalette palette = unit_->palette();
        palette.setColor(QPalette::WindowText, enabled ? T::textMuted : T::textFaint);
        unit_->setPalette(palette);
    }
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(enabled ? 1.0 : disabledChipOpacity);
    update();
}

bool SettingsFieldChip::fieldEnabled() const { return field_->isEnabled(); }

double SettingsFieldChip::chipOpacity() const { return static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->opacity(); }

void SettingsFieldChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(T::border, 1));
    painter.setBrush(field_->isEnabled() ? T::surfaceRaised : T::withAlpha(T::surfaceRaised, 0.75));
    painter.drawRoundedRect(shape, 6, 6);
}

SettingsMenuPicker::SettingsMenuPicker(int width, std::function<std::vector<Item>()> items, QWidget* parent)
    : QAbstractButton(parent), width_(width), items_(std::move(items)) {
    setFont(T::sans(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(width, 28);
    connect(this, &QAbstractButton::clicked, this, &SettingsMenuPicker::openMenu);
}

void SettingsMenuPicker::setLabel(const QString& label) {
    setText(label);
    update();
}

bool SettingsMenuPicker::choose(const QString& title) {
    // The list is built afresh and compared with the raw titles, before any ampersand is doubled
    // for the menu. The first match wins if titles repeat; with no match nothing runs and the
    // result is false.
    for (const auto& item : items_()) {
        if (item.title == title) {
            item.action();
            return true;
        }
    }
    return false;
}

QSize SettingsMenuPicker::sizeHint() const { return {width_, 28}; }

void SettingsMenuPicker::openMenu() {
    auto* menu = new QMenu(this);
    // Each opening creates a new menu, so closing must delete it or they would pile up as children
    // of the picker.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& item : items_()) {
        QString title = item.title;
        // QMenu reads a single ampersand as a shortcut marker, so "R&D" is passed as "R&&D" to
        // appear unchanged. The replacement edits its string in place, hence the copy.
        auto* action = menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (!item.objectName.isEmpty()) action->setObjectName(item.objectName);
        // popup() returns at once and the item list is gone after the loop, so the action is
        // copied into the connection rather than referenced.
        connect(action, &QAction::triggered, this, [run = item.action] { run(); });
    }
    menu->popup(mapToGlobal(QPoint(0, height())));
}

int SettingsMenuPicker::labelRoom() const {
    // Takes off 9 pixels of padding per side, a gap of 5 and the chevron. With a chevron 8 wide, a
    // picker of 104 leaves 73 for the label. paintEvent and hoverText both rely on this, so the
    // tooltip appears exactly when the label is cut.
    return width() - 18 - 5 - QFontMetrics(T::sans(8, QFont::Bold)).horizontalAdvance(QStringLiteral("▼"));
}

QString SettingsMenuPicker::hoverText() const {
    return QFontMetrics(font()).horizontalAdvance(text()) > labelRoom() ? text() : QString();
}

bool SettingsMenuPicker::event(QEvent* event) {
    // A tooltip set explicitly takes precedence and goes through the default handling.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        answerToolTip(event, hoverText(), this);
        return true;
    }
    return QAbstractButton::event(event);
}

void SettingsMenuPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(T::border, 1));
    painter.setBrush(T::surfaceRaised);
    painter.drawRoundedRect(shape, 6, 6);
    const QFont glyphFont = T::sans(8, QFont::Bold);
    const QString glyph = QStringLiteral("▼");
    const int glyphWidth = QFontMetrics(glyphFont).horizontalAdvance(glyph);
    const QFontMetrics metrics(font());
    const int available = labelRoom();
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, available);
    const int used = metrics.horizontalAdvance(shown) + 5 + glyphWidth;
    // Centres label, gap and chevron as one block. At width 104 with a label of 40 and a chevron
    // of 8, used is 53, left is 9 + 33 / 2 = 25 and the chevron starts at 70.
    const int left = 9 + std::max(0, (width() - 18 - used) / 2);
    painter.setPen(T::textSecondary);
    painter.setFont(font());
    painter.drawText(QRect(left, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    painter.setFont(glyphFont);
    painter.drawText(QRect(left + metrics.horizontalAdvance(shown) + 5, 0, glyphWidth + 2, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, glyph);
}

void discardWidget(QWidget* widget) {
    widget->hide();
    // Once detached, the widget is no longer found by searches from its old parent, and
    // deleteLater() alone frees it. Deferring the deletion lets a click handler inside the widget
    // finish first.
    widget->setParent(nullptr);
    widget->deleteLater();
}

KestrixToggle* boundToggle(std::function<bool()> read, std::function<void(bool)> write, QWidget* parent) {
    // The getter is read once and not kept, so later changes must arrive through refreshToggle.
    auto* toggle = new KestrixToggle(read(), parent);
    // Only the user's click writes; a refresh from the state moves the knob without writing back.
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [write = std::move(write)](bool on) { write(on); });
    return toggle;
}

void refreshToggle(KestrixToggle* toggle, bool value) {
    if (toggle->isChecked() != value) toggle->setChecked(value);
}

SettingsPageView::SettingsPageView(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(18);
    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    auto* titleLabel = plainTextLabel(title, T::sans(17, QFont::Bold), T::textPrimary, this);
    titleLabel->setObjectName(QStringLiteral("settings.page.title"));
    header->addWidget(titleLabel);
    auto* subtitleLabel = plainTextLabel(subtitle, T::sans(12, QFont::Normal), T::textMuted, this);
    subtitleLabel->setObjectName(QStringLiteral("settings.page.subtitle"));
    header->addWidget(subtitleLabel);
    layout_->addLayout(header);
}

void SettingsPageView::addSection(QWidget* section) {
    // Sections appear in the order they are added, and the page owns them from here.
    section->setParent(this);
    layout_->addWidget(section);
}

void SettingsPageView::refresh() {
    // Runs in registration order. A refresher must not register another one, because growing the
    // vector would invalidate this loop.
    for (const auto& refresher : refreshers_) refresher();
}

}  // namespace kestrix
