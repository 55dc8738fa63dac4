/*
 * Supplies the shared parts from which the settings pages are put together: bound controls, rows
 * and groups, and two custom widgets. A bound control takes a read and a write function; the
 * factory creates the widget, names it and registers a refresher with the page that pulls the
 * current value in again. These refreshers hold plain pointers to their widgets, so a widget has
 * to live as long as the page may refresh it. The adaptive row works apart from this and chooses
 * its layout from its own width.
 */
#include "ui/settings/SettingsPageKit.hpp"

#include <algorithm>

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {

namespace {

// Common base of the integer and decimal chips. The field does the reading and writing, the chip
// wraps it with the unit and the width. Without an enabled function the refresher leaves the
// enabled state untouched.
SettingsFieldChip* numberChip(SettingsPageView* page, std::function<double()> read, std::function<void(double)> write,
                              int fractionDigits, std::optional<SettingsNumberRange> range, const QString& unit, int width,
                              const QString& objectName, std::function<bool()> enabled) {
    auto* field = new SettingsNumberField(std::move(read), std::move(write), fractionDigits, range, page->textFormat());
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
                               std::optional<SettingsNumberRange> range, const QString& unit, int width,
                               const QString& objectName, std::function<bool()> enabled) {
    // Integers travel through the field as doubles, which hold whole numbers exactly up to 2^53.
    // On the way back the cast cuts off a fraction, so 2.7 would be written as 2.
    return numberChip(
        page, [read = std::move(read)] { return static_cast<double>(read()); },
        [write = std::move(write)](double value) {
            // Within the range a long long holds both ways, so the conversion is defined for any number typed.
            write(static_cast<long long>(std::clamp(value, -9.0e18, 9.0e18)));
        }, -1, range, unit, width, objectName, std::move(enabled));
}

SettingsFieldChip* decimalChip(SettingsPageView* page, std::function<double()> read, std::function<void(double)> write,
                               int fractionDigits, SettingsNumberRange range, const QString& unit, int width,
                               const QString& objectName) {
    return numberChip(page, std::move(read), std::move(write), fractionDigits, range, unit, width, objectName, {});
}

KestrixToggle* toggle(SettingsPageView* page, std::function<bool()> read, std::function<void(bool)> write,
                      const QString& objectName, std::function<bool()> enabled) {
    // The read function is passed on without a move because the refresher still needs it; moved
    // here, it could be left empty for the lambda below.
    auto* control = boundToggle(read, std::move(write), page);
    control->setObjectName(objectName);
    page->addRefresher([control, read = std::move(read), enabled = std::move(enabled)] {
        refreshToggle(control, read());
        if (enabled) control->setEnabled(enabled());
    });
    return control;
}

// Items and label are separate functions: the picker keeps the one for the items, and the
// refresher calls the one for the label. No label is set before the first refresh.
SettingsMenuPicker* menuPicker(SettingsPageView* page, int width, std::function<QString()> label,
                               std::function<std::vector<SettingsMenuPicker::Item>()> items, const QString& objectName) {
    auto* picker = new SettingsMenuPicker(width, std::move(items), page);
    picker->setObjectName(objectName);
    page->addRefresher([picker, label = std::move(label)] { picker->setLabel(label()); });
    return picker;
}

QLabel* boundLabel(SettingsPageView* page, std::function<QString()> read, const QFont& font, const QColor& colour,
                   const QString& objectName) {
    // Reads once for the initial text, and only then moves the function into the refresher.
    auto* label = plainTextLabel(read(), font, colour, page);
    label->setObjectName(objectName);
    page->addRefresher([label, read = std::move(read)] { label->setText(read()); });
    return label;
}

// Has no parent and no refresher; the caller places it in a layout and changes it when needed.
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
    // The colours are written with their alpha part, since the default form of QColor::name drops
    // it and a translucent colour would turn opaque.
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; }")
                            .arg(KestrixTheme::surfaceRaised.name(QColor::HexArgb), KestrixTheme::border.name(QColor::HexArgb)));
    return chip;
}

SettingsRow* settingsRow(SettingsScreen& screen, std::string_view icon, std::string_view title, std::string_view subtitle,
                         bool isLast, QWidget* accessory, bool accessoryFixedSize) {
    // An empty subtitle skips the text lookup and reaches the row as an empty string.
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
    // The layout is installed on the box, so each added widget becomes a child of the box and is
    // deleted with it, whatever parent it had before.
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* widget : widgets) layout->addWidget(widget);
    return box;
}

FolderPathBox::FolderPathBox(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(180);
    setMaximumWidth(340);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FolderPathBox::setPath(const QString& path) {
    // An unchanged path costs no repaint, so this can be called on every refresh.
    if (path == path_) return;
    path_ = path;
    // The tooltip holds the full path, because the painted one may be shortened.
    setToolTip(path);
    update();
}

void FolderPathBox::paintEvent(QPaintEvent*) {
    namespace T = KestrixTheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(T::border, 1));
    painter.setBrush(T::surfaceRaised);
    // The half pixel inset centres the 1 wide pen on whole pixels and keeps the border within the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setFont(T::mono(11, QFont::Normal));
    painter.setPen(T::textPrimary);
    // With 9 free on each side, a box 340 wide leaves 322 for the path. Eliding in the middle
    // keeps both the root and the last folder readable.
    const QRect inner = rect().adjusted(9, 0, -9, 0);
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignRight,
                     QFontMetrics(painter.font()).elidedText(path_, Qt::ElideMiddle, inner.width()));
}

// The adjust function may be empty, but wideWidth must be callable, as each resize calls it.
// Adjust already runs once during construction, so whatever it captures has to be ready before the
// row is created.
SettingsAdaptiveRow::SettingsAdaptiveRow(QWidget* first, QWidget* second, int wideSpacing, int narrowSpacing,
                                         int narrowIndent, std::function<int()> wideWidth,
                                         std::function<void(bool wide)> adjust, QWidget* parent)
    : QWidget(parent),
      first_(first),
      second_(second),
      layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)),
      wideSpacing_(wideSpacing),
      narrowSpacing_(narrowSpacing),
      narrowIndent_(narrowIndent),
      wideWidth_(std::move(wideWidth)),
      adjust_(std::move(adjust)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    // Keeps the layout from imposing size limits of its own on the row; the smallest width is to
    // come from minimumSizeHint().
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    layout_->addWidget(first_);
    layout_->addWidget(second_);
    // Starts wide without measuring, in line with the initial value of wide_; the first resize
    // switches to the stacked form if the width is too small.
    apply(true);
}

// Sets the flag before calling adjust, so isWide() already gives the new answer inside it. The
// geometry update at the end makes the parent layout ask for the size hints again, as the stacked
// form needs another height.
void SettingsAdaptiveRow::apply(bool wide) {
    wide_ = wide;
    if (adjust_) adjust_(wide);
    layout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout_->setSpacing(wide ? wideSpacing_ : narrowSpacing_);
    // Stacked, the first part has no alignment and fills the full width; side by side, the parts
    // are pushed to opposite edges.
    layout_->setAlignment(first_, wide ? Qt::AlignVCenter | Qt::AlignLeft : Qt::Alignment());
    layout_->setAlignment(second_, wide ? Qt::AlignVCenter | Qt::AlignRight : Qt::AlignLeft);
    second_->setContentsMargins(wide ? 0 : narrowIndent_, 0, 0, 0);
    updateGeometry();
}

QSize SettingsAdaptiveRow::minimumSizeHint() const {
    const auto margins = contentsMargins();
    // Takes the wider part rather than the sum. With parts of 200 and 150 and an indent of 30 this
    // gives max(200, 180) = 200; the sum of 350 would stop the page from ever becoming narrow
    // enough for the stacked form.
    const int width = std::max(first_->minimumSizeHint().width(), second_->minimumSizeHint().width() + narrowIndent_);
    return {width + margins.left() + margins.right(), QWidget::minimumSizeHint().height()};
}

void SettingsAdaptiveRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const auto margins = contentsMargins();
    // The limit itself counts as wide: without margins and with a limit of 480, a width of 480 is
    // wide and 479 is stacked. The limit is asked for again on each resize, so it may change with
    // the texts.
    const bool wide = event->size().width() - margins.left() - margins.right() >= wideWidth_();
    // Applied only on a change, since apply() requests a new layout, which can lead to another
    // resize.
    if (wide != wide_) apply(wide);
}

void SettingsAdaptiveRow::paintEvent(QPaintEvent*) {
    if (!divider_) return;
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), KestrixTheme::borderSubtle);
}

QWidget* rowLabelBlock(SettingsScreen& screen, std::string_view icon, std::string_view title, std::string_view subtitle) {
    namespace T = KestrixTheme;
    auto* block = new QWidget;
    auto* layout = new QHBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* iconLabel = plainTextLabel(qs(icon), T::sans(15, QFont::Normal), T::textPrimary, block);
    iconLabel->setFixedWidth(20);
    iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(plainTextLabel(screen.text(title), T::sans(13, QFont::Medium), T::textPrimary, block));
    auto* sub = plainTextLabel(screen.text(subtitle), T::sans(11, QFont::Normal), T::textMuted, block);
    sub->setToolTip(sub->text());
    // The ignored width policy keeps a long subtitle from widening the row. It takes the space
    // that is left, down to 40, and the tooltip still gives the whole text when it is cut off.
    sub->setMinimumWidth(40);
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    return block;
}

// Starts with no text; both the text and the visibility are set by the refresher. It calls read
// once and uses that result for both, so an empty line is never left showing after a refresh.
QLabel* statusMessageLine(SettingsPageView* page, std::function<std::string()> read, const QString& objectName) {
    auto* line = plainTextLabel(QString(), KestrixTheme::sans(11, QFont::DemiBold), KestrixTheme::textMuted, page);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    page->addRefresher([line, read = std::move(read)] {
        const auto text = read();
        line->setText(qs(text));
        line->setVisible(!text.empty());
    });
    return line;
}

}  // namespace kestrix
