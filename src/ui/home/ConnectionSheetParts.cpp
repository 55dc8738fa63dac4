/*
 * Builds the styled pieces of a connection form: titled sections, labelled fields, chips, notes
 * and a row that reports a connection test. The builders hand back widgets parented to the
 * caller's widget, which the caller then places in a layout. Styling is written into each widget's
 * style sheet when it is built or updated, so a later change of theme colours or chip state shows
 * only after the styling code runs again. The test row is the one part that keeps state, and it
 * changes through its display call.
 */
#include "ui/home/ConnectionSheetParts.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/home/ConnectionTestText.hpp"
#include "ui/widgets/KestrixFieldMark.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixUIText.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace ConnectionSheetParts {

namespace {

// Keeps the alpha channel, which the translucent chip colours depend on. Qt writes alpha first, so
// opaque red becomes "#ffff0000", and its style sheets read the same order.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

}  // namespace

// Passing the size keeps embedded null characters, where a bare pointer would stop at the first
// one.
QString fromUTF8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string toUTF8(const QString& text) { return text.toStdString(); }

// Overwrites `content` with a new, empty layout that the section owns; the caller fills that
// layout and places the returned section. `spacing` separates the rows inside it, while the gap
// between header and content stays at 8.
QWidget* formSection(const QString& title, int spacing, QVBoxLayout*& content, QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QLabel(title.toUpper(), section);
    auto font = KestrixTheme::sans(10, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    header->setFont(font);
    header->setStyleSheet("color: " + css(KestrixTheme::textMuted) + ";");
    column->addWidget(header);
    content = new QVBoxLayout();
    content->setSpacing(spacing);
    column->addLayout(content);
    return section;
}

// Takes `field` over: it becomes a child of the returned box and is deleted with it, so it must
// not be null. `labelOut` may be null; otherwise it receives the title label, which lives as long
// as the box.
QWidget* labeled(const QString& label, QWidget* field, QWidget* parent, QLabel** labelOut) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new QLabel(label, box);
    title->setFont(KestrixTheme::sans(11, QFont::DemiBold));
    title->setStyleSheet("color: " + css(KestrixTheme::textSecondary) + ";");
    column->addWidget(title);
    field->setParent(box);
    column->addWidget(field);
    if (labelOut) *labelOut = title;
    return box;
}

// The returned layout has no parent yet, so the caller must add it to another layout, though the
// two boxes already belong to `parent`. Only the host box stretches: in a row 400 wide it gets 400
// - 88 - 10 = 302.
QHBoxLayout* hostPortRow(const QString& hostLabel, QLineEdit* host, const QString& portLabel, QLineEdit* port,
                         QWidget* parent) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(labeled(hostLabel, host, parent), 1);
    auto* portBox = labeled(portLabel, port, parent);
    portBox->setFixedWidth(88);
    row->addWidget(portBox);
    return row;
}

QLineEdit* textField(const QString& placeholder, bool mono, const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    field->setFont(mono ? KestrixTheme::mono(12, QFont::Normal) : KestrixTheme::sans(12, QFont::Normal));
    field->setMinimumHeight(34);
    field->setStyleSheet("QLineEdit { background: " + css(KestrixTheme::surfaceRaised) + "; color: " +
                         css(KestrixTheme::textPrimary) + "; border: 1px solid " + css(KestrixTheme::border) +
                         "; border-radius: 7px; padding: 0 10px; }");
    return field;
}

QLineEdit* secureField(const QString& placeholder, const QString& objectName, QWidget* parent) {
    auto* field = textField(placeholder, false, objectName, parent);
    // Masks the display only; `text()` still returns what was typed.
    field->setEchoMode(QLineEdit::Password);
    return field;
}

// Read the choice from the item data, since the visible text changes with the language. The first
// option added becomes current before the caller can connect a signal, and an empty list leaves
// the index at -1.
QComboBox* menuField(const std::vector<std::string>& options, const QString& objectName, QWidget* parent) {
    auto* menu = new QComboBox(parent);
    menu->setObjectName(objectName);
    // Each entry shows in the interface language and keeps its option as data.
    for (const auto& option : options) menu->addItem(uiText(option), fromUTF8(option));
    menu->setFont(KestrixTheme::sans(12, QFont::Normal));
    menu->setMinimumHeight(34);
    return menu;
}

QLabel* boxedNote(const QString& text, int fontSize, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    note->setFont(KestrixTheme::sans(fontSize, QFont::Normal));
    note->setStyleSheet("QLabel { color: " + css(KestrixTheme::textMuted) + "; background: " +
                        css(KestrixTheme::surfaceRaised) + "; border: 1px solid " + css(KestrixTheme::border) +
                        "; border-radius: 8px; padding: 10px; }");
    return note;
}

void syncText(QLineEdit* field, const std::string& value) {
    const auto text = fromUTF8(value);
    // `setText` moves the cursor to the end and drops the selection and undo history even for
    // equal text, so writing back what the user has just typed must not reach it.
    if (field->text() != text) field->setText(text);
}

// Reads the enabled state at the time of the call, so call it again after enabling, disabling or
// selecting a chip. Disabled takes precedence: a chip that is both disabled and selected gets the
// faint look.
void styleChip(QPushButton* chip, ChipLook look, bool selected) {
    const bool enabled = chip->isEnabled();
    QColor text, fill, outline;
    if (!enabled) {
        text = KestrixTheme::withAlpha(KestrixTheme::textFaint, 0.55);
        fill = Qt::transparent;
        // Scales the border's own alpha instead of replacing it, so an already translucent border
        // gets fainter: an alpha of 0.5 would become 0.275.
        outline = KestrixTheme::withAlpha(KestrixTheme::borderSubtle, 0.55 * KestrixTheme::borderSubtle.alphaF());
    } else if (selected) {
        text = look == ChipLook::capability ? KestrixTheme::textPrimary : KestrixTheme::accentLight();
        fill = KestrixTheme::withAlpha(KestrixTheme::accent(), 0.11);
        outline = KestrixTheme::withAlpha(KestrixTheme::accent(), 0.3);
    } else {
        text = look == ChipLook::capability ? KestrixTheme::textSecondary : KestrixTheme::textMuted;
        fill = look == ChipLook::capability ? KestrixTheme::surfaceRaised : QColor(Qt::transparent);
        outline = KestrixTheme::border;
    }
    const bool capsule = look == ChipLook::capability;
    chip->setFont(KestrixTheme::sans(11, QFont::DemiBold));
    // The fixed height goes with the radius of 16 below, half of 32, which rounds the ends fully.
    // It also sets the vertical size, so that look has no vertical padding; the other takes its
    // height from the text plus 4 above and below.
    if (capsule) chip->setFixedHeight(32);
    // A disabled chip reports false here even when `selected` was passed as true.
    chip->setProperty("selected", enabled && selected);
    chip->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: %4px; "
                                "padding: %5px 10px; }")
                            .arg(css(text), css(fill), css(outline), capsule ? "16" : "5", capsule ? "0" : "4"));
}

QColor statusColor(NewConsoleTestStatus status) {
    switch (status) {
        case NewConsoleTestStatus::idle: return KestrixTheme::textMuted;
        case NewConsoleTestStatus::testing: return KestrixTheme::amber;
        case NewConsoleTestStatus::success: return KestrixTheme::green;
        // Leaves the switch so that failure shares the final return, which also gives a value
        // outside the enumerators a colour.
        case NewConsoleTestStatus::failure: break;
    }
    return KestrixTheme::red;
}

QLineEdit* refusedField(const RefusableFields& fields, ConnectionFormField which) {
    switch (which) {
        case ConnectionFormField::host: return fields.host;
        case ConnectionFormField::port: return fields.port;
        case ConnectionFormField::user: return fields.user;
        case ConnectionFormField::password: return fields.password;
        case ConnectionFormField::jumpHost: return fields.jumpHost;
        // A refused timeout has no line edit in `RefusableFields`, so the caller gets null.
        case ConnectionFormField::timeout: break;
    }
    return nullptr;
}

// Visits all five fields on every call, so marking one clears the mark left on another. An empty
// `which` clears them all; the test before `*which` keeps the empty optional from being read.
void markRefusedField(const RefusableFields& fields, std::optional<ConnectionFormField> which) {
    for (auto* field : {fields.host, fields.port, fields.user, fields.password, fields.jumpHost}) {
        markFieldInvalid(field, which && field == refusedField(fields, *which));
    }
}

}  // namespace ConnectionSheetParts

// `prefix` starts the object names of the row and its children, so "ssh" gives "sshTestRow" and
// "sshTestButton". It also ends up in a style sheet selector and must be valid there. `test` must
// hold a callable, because a click invokes it unchecked.
NewConsoleTestStatusRow::NewConsoleTestStatusRow(const QString& prefix, const QString& testTitle, std::function<void()> test, QWidget* parent)
    : QWidget(parent) {
    setObjectName(prefix + "TestRow");
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // Needs the object name set above. Selecting by that name keeps the border and background off
    // the child labels.
    setStyleSheet("#" + objectName() + " { background: " + KestrixTheme::surfaceRaised.name(QColor::HexArgb) +
                  "; border: 1px solid " + KestrixTheme::border.name(QColor::HexArgb) + "; border-radius: 8px; }");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    dot_ = new QLabel(this);
    dot_->setObjectName(prefix + "TestDot");
    dot_->setFixedSize(7, 7);
    message_ = new QLabel(this);
    message_->setObjectName(prefix + "TestMessage");
    // Shows markup in a message literally; the default format would render text that looks like
    // HTML.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(KestrixTheme::sans(11, QFont::Normal));
    message_->setStyleSheet("color: " + KestrixTheme::textSecondary.name(QColor::HexArgb) + "; background: transparent;");
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* button = new QPushButton(testTitle, this);
    button->setObjectName(prefix + "TestButton");
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(KestrixTheme::sans(11, QFont::DemiBold));
    button->setStyleSheet("QPushButton { color: " + KestrixTheme::textPrimary.name(QColor::HexArgb) + "; background: " +
                          KestrixTheme::surfaceHighlight.name(QColor::HexArgb) + "; border: 1px solid " +
                          KestrixTheme::borderStrong.name(QColor::HexArgb) + "; border-radius: 6px; padding: 5px 14px; }");
    connect(button, &QPushButton::clicked, this, [test = std::move(test)] { test(); });
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(message_, 1);
    row->addWidget(button, 0, Qt::AlignVCenter);
    // Comes last because `display` uses both labels, which must exist by then.
    display(NewConsoleTestStatus::idle, "");
}

void NewConsoleTestStatusRow::display(NewConsoleTestStatus status, const std::string& message) {
    // Stored before the dot is styled, since `dotColor()` takes no argument and is not handed the
    // new status.
    status_ = status;
    dot_->setStyleSheet("background: " + dotColor().name(QColor::HexArgb) + "; border-radius: 3px;");
    message_->setText(visibleText(connectionTestText(message)));
}

}  // namespace kestrix
