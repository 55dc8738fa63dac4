/*
 * Builds the buttons, panels and layout helpers of the alert rules interface, painting the buttons
 * and panels by hand with theme colours. The selectable pieces share one pair of accent colours
 * for their selected look, and their setters store state and request a repaint, which paintEvent
 * later turns into pixels. Size hints and painting rely on the same measurements, so a change to a
 * padding or an indicator width has to be made in both. The menu field reports a choice through a
 * callback and takes its new label and check marks from the next setOptions call. The free
 * functions and the flow container take over the widgets handed to them by reparenting.
 */
#include "ui/alerts/AlertRulesControls.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixLayouts.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

// The two opacities are multiplied into one, 0.11 * 0.55 = 0.0605, so a single brush of about 6 %
// gives the tint.
QColor alertSelectedFill() { return T::withAlpha(T::accent(), 0.11 * 0.55); }

QColor alertSelectedOutline() { return T::withAlpha(T::accent(), 0.30); }

// MARK: panel

AlertRoundedPanel::AlertRoundedPanel(QColor fill, QColor outline, double radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), outline_(std::move(outline)), radius_(radius) {}

// Colours don't affect the size, so a repaint is enough and no layout pass is requested.
void AlertRoundedPanel::setColors(QColor fill, QColor outline) {
    fill_ = std::move(fill);
    outline_ = std::move(outline);
    update();
}

void AlertRoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A fully transparent outline turns the pen off altogether instead of stroking an invisible
    // line.
    painter.setPen(outline_.alpha() == 0 ? QPen(Qt::NoPen) : QPen(outline_, 1));
    painter.setBrush(fill_);
    // The half-pixel inset centres the 1-wide stroke inside the widget: at a width of 100 the path
    // runs from 0.5 to 99.5 and the stroke covers 0 to 100. Without it the outer half of the line
    // would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

// MARK: option card

AlertOptionCard::Metrics AlertOptionCard::scopeMetrics() { return {68, 14, 12, 12, 5, 13, 11, 2}; }
// The values are positional and follow the field order of Metrics, so reordering those fields
// would silently change all the presets.
AlertOptionCard::Metrics AlertOptionCard::customModeMetrics() { return {60, 12, 10, 10, 5, 12, 10, 2}; }
// The final 0 leaves the subtitle without a height cap, so it may wrap to as many lines as it
// needs.
AlertOptionCard::Metrics AlertOptionCard::metricMetrics() { return {54, 12, 10, 10, 4, 13, 10, 0}; }

AlertOptionCard::AlertOptionCard(const QString& title, const QString& subtitle, Metrics metrics, QWidget* parent)
    : QAbstractButton(parent), metrics_(metrics) {
    setCursor(Qt::PointingHandCursor);
    // The title label draws the title; the button's own text is never painted here, but it still
    // gives the button a name, for instance for accessibility.
    setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = column(metrics.spacing, this);
    layout->setContentsMargins(metrics.horizontalPadding, metrics.verticalPadding, metrics.horizontalPadding,
                               metrics.verticalPadding);
    title_ = plainTextLabel(title, T::sans(metrics.titleSize, QFont::Bold), T::textSecondary, this);
    subtitle_ = plainTextLabel(subtitle, T::sans(metrics.subtitleSize, QFont::Normal), T::textMuted, this);
    subtitle_->setWordWrap(true);
    if (metrics.subtitleLines > 0) {
        // Caps the wrapped subtitle by height, not by characters: with a line spacing of 14 and 2
        // lines the label gets at most 28 pixels.
        subtitle_->setMaximumHeight(QFontMetrics(subtitle_->font()).lineSpacing() * metrics.subtitleLines);
    }
    for (auto* label : {title_, subtitle_}) {
        // The labels cover much of the card, so they let mouse events through for the button
        // beneath to receive the clicks.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    // Takes up spare height, keeping title and subtitle together at the top of a card that is
    // stretched.
    layout->addStretch(1);
    setMinimumHeight(metrics.minimumHeight);
}

void AlertOptionCard::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    QPalette palette = title_->palette();
    // The title is a child label that draws with its own palette, so its colour is changed here
    // and not in paintEvent.
    palette.setColor(QPalette::WindowText, selected ? T::textPrimary : T::textSecondary);
    title_->setPalette(palette);
    update();
}

QSize AlertOptionCard::sizeHint() const {
    auto size = layout()->totalSizeHint();
    return {size.width(), std::max(size.height(), metrics_.minimumHeight)};
}

QSize AlertOptionCard::minimumSizeHint() const {
    // Ignores the text, so a layout may squeeze the card and let the subtitle wrap: with a
    // horizontal padding of 14 the narrowest width is 14 * 2 + 40 = 68.
    return {metrics_.horizontalPadding * 2 + 40, metrics_.minimumHeight};
}

int AlertOptionCard::heightForWidth(int width) const {
    // A narrower card wraps its subtitle onto more lines and needs more height; the preset minimum
    // still holds when the text is short.
    return std::max(layout()->totalHeightForWidth(width), metrics_.minimumHeight);
}

void AlertOptionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(selected_ ? alertSelectedOutline() : T::border, 1));
    painter.setBrush(selected_ ? alertSelectedFill() : T::surfaceRaised);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics_.radius, metrics_.radius);
}

// MARK: chip

AlertSelectionChip::AlertSelectionChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setText(text);
    setFont(T::sans(10, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AlertSelectionChip::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QSize AlertSelectionChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // Leaves 10 pixels on either side and 6 above and below. It measures the same visibleText
    // result that paintEvent draws, so the two must stay in step.
    return {metrics.horizontalAdvance(visibleText(text())) + 20, metrics.height() + 12};
}

void AlertSelectionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(selected_ ? alertSelectedOutline() : T::border, 1));
    // Selection wins over the pressed state: a selected chip keeps its accent fill while held
    // down.
    painter.setBrush(selected_ ? alertSelectedFill() : (isDown() ? T::surfaceHighlight : T::surfaceRaised));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(selected_ ? T::textPrimary : T::textSecondary);
    painter.drawText(rect(), Qt::AlignCenter, visibleText(text()));
}

// MARK: menu field

AlertMenuField::AlertMenuField(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(T::sans(12, QFont::Normal));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(fieldHeight);
    menu_ = new QMenu(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Opens at the field's lower left corner. popup returns at once, so the choice arrives
        // later through the action's triggered signal.
        if (!options_.empty()) menu_->popup(mapToGlobal(QPoint(0, height())));
    });
}

void AlertMenuField::setOptions(std::vector<MenuOption> options, const std::string& selection,
                                const QString& placeholder, std::optional<QString> shown) {
    // The menu is rebuilt only when the options differ; a change of selection alone keeps the
    // existing actions.
    if (options != options_) {
        options_ = std::move(options);
        menu_->clear();
        for (const auto& option : options_) {
            auto* action = menu_->addAction(menuDataText(option.title, menu_->font()));
            action->setCheckable(true);
            // The value is copied into the handler, so it doesn't depend on options_ staying in
            // place. onChoose is read when the action fires, so it may be set or replaced after
            // the menu is built.
            connect(action, &QAction::triggered, this, [this, value = option.value] {
                if (onChoose) onChoose(value);
            });
        }
    }
    const auto& actions = menu_->actions();
    for (std::size_t index = 0; index < options_.size() && index < static_cast<std::size_t>(actions.size()); ++index) {
        // Runs on every call, even when the menu was kept, because triggering a checkable action
        // flips its own mark. Options with equal values would all be checked.
        actions[static_cast<qsizetype>(index)]->setChecked(options_[index].value == selection);
    }
    // A given `shown` wins even when it is an empty string; only an absent one falls back to the
    // label rule.
    shown_ = shown ? *shown : qs(menuFieldLabel(options_, selection, placeholder.toStdString()));
    setText(shown_);
    setEnabled(!options_.empty());
    update();
}

QSize AlertMenuField::sizeHint() const {
    const QFontMetrics metrics(font());
    // Text counts for at most 220 pixels, so a long title asks for no more than 220 + 2 * 11 + 24
    // = 266 and is elided when painted.
    return {std::min(metrics.horizontalAdvance(visibleText(shown_)), 220) + 2 * horizontalPadding + 24, fieldHeight};
}

QSize AlertMenuField::minimumSizeHint() const { return {2 * horizontalPadding + 40, fieldHeight}; }

QRect AlertMenuField::labelRect() const {
    const int chevronWidth = QFontMetrics(T::sans(9, QFont::Bold)).horizontalAdvance(QStringLiteral("▼"));
    // Space for the text left of the chevron: with a field 200 wide and a chevron of 8, it starts
    // at 11 and is 200 - 11 - 11 - 8 - 8 = 162 wide. hoverText and paintEvent both use it, so the
    // tooltip appears just when the label is cut.
    return rect().adjusted(horizontalPadding, 0, -horizontalPadding - chevronWidth - 8, 0);
}

QString AlertMenuField::hoverText() const {
    const auto label = visibleText(shown_);
    return QFontMetrics(font()).horizontalAdvance(label) > labelRect().width() ? label : QString();
}

bool AlertMenuField::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        answerToolTip(event, hoverText(), this);
        // The event ends here even when the hover text is empty, so the base class never handles
        // tooltips.
        return true;
    }
    return QAbstractButton::event(event);
}

void AlertMenuField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(T::border, 1));
    painter.setBrush(isDown() ? T::surfaceHighlight : T::surfaceRaised);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    const QFont chevronFont = T::sans(9, QFont::Bold);
    const QRect textRect = labelRect();
    painter.setFont(font());
    painter.setPen(options_.empty() ? T::textMuted : T::textPrimary);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading,
                     QFontMetrics(font()).elidedText(visibleText(shown_), Qt::ElideRight, textRect.width()));
    painter.setFont(chevronFont);
    painter.setPen(T::textMuted);
    painter.drawText(rect().adjusted(0, 0, -horizontalPadding, 0), Qt::AlignVCenter | Qt::AlignTrailing,
                     QStringLiteral("▼"));
}

// MARK: action button

AlertActionButton::AlertActionButton(const QString& text, QFont font, int height, int horizontalPadding,
                                     QWidget* parent)
    : QAbstractButton(parent), height_(height), padding_(horizontalPadding) {
    setText(text);
    setFont(std::move(font));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spin_ = new QTimer(this);
    spin_->setInterval(60);
    connect(spin_, &QTimer::timeout, this, [this] {
        // 30 degrees every 60 ms makes a full turn in 12 ticks, or 720 ms; the remainder keeps the
        // angle below 360.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void AlertActionButton::setLook(Look look) {
    look_ = std::move(look);
    update();
}

void AlertActionButton::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    // With animations off the arc is still painted, but stands still at the last angle.
    if (busy && T::animationsEnabled()) {
        spin_->start();
    } else {
        spin_->stop();
    }
    // sizeHint grows by the indicator while busy, so the layout has to be told as well as the
    // painter.
    updateGeometry();
    update();
}

QSize AlertActionButton::sizeHint() const {
    // A 12-pixel box for the arc and a gap of 8; paintEvent repeats the same sum when placing the
    // text.
    const int indicator = busy_ ? 12 + 8 : 0;
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * padding_ + indicator, height_};
}

void AlertActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QBrush brush = Qt::NoBrush;
    if (look_.fill == Fill::flat) brush = look_.flatColour;
    if (look_.fill == Fill::gradient) {
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, T::accent());
        gradient.setColorAt(1, T::accentLight());
        brush = gradient;
    }
    painter.setPen(look_.outline.alpha() == 0 ? QPen(Qt::NoPen) : QPen(look_.outline, 1));
    painter.setBrush(brush);
    painter.drawRoundedRect(shape, 9, 9);
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        // Pressing lays a faint white film over whichever fill was drawn, so it works for each
        // look, outline-only included.
        painter.setBrush(T::white(0.06));
        painter.drawRoundedRect(shape, 9, 9);
    }
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int indicator = busy_ ? 12 + 8 : 0;
    // Centres arc and text as one group: at width 100 with text 50 wide, a busy button starts the
    // arc box at (100 - 50 - 20) / 2 = 15 and the text at 35.
    int x = (width() - textWidth - indicator) / 2;
    if (busy_) {
        painter.setPen(QPen(look_.text, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, counter-clockwise when positive, so the
        // negated angle turns the three-quarter arc clockwise. The 10-pixel box inset by 1 leaves
        // room for the 2-wide pen within 12 pixels.
        painter.drawArc(QRectF(x + 1, (height() - 12) / 2.0 + 1, 10, 10), -angle_ * 16, 270 * 16);
        x += indicator;
    }
    painter.setPen(look_.text);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeading, text());
}

// MARK: card, column, flow

QWidget* alertSectionCard(const QString& title, const QString& subtitle, const std::vector<QWidget*>& content,
                          QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* layout = column(10, section);
    layout->addWidget(plainTextLabel(title, T::sans(11, QFont::DemiBold), T::textSecondary, section));
    auto* card = new AlertRoundedPanel(T::surfaceRaised, T::border, 12, section);
    auto* inner = column(10, card);
    inner->setContentsMargins(14, 14, 14, 14);
    auto* subtitleLabel = plainTextLabel(subtitle, T::sans(11, QFont::Normal), T::textMuted, card);
    subtitleLabel->setWordWrap(true);
    inner->addWidget(subtitleLabel);
    for (auto* view : content) {
        // The card becomes the owner of each content widget, so the entries must not be null and
        // the caller must not delete them separately.
        view->setParent(card);
        inner->addWidget(view);
    }
    layout->addWidget(card);
    // Room beyond what the card needs stays below it instead of spreading inside.
    layout->addStretch(1);
    return section;
}

QWidget* alertLabelledColumn(const QString& label, int spacing, const std::vector<QWidget*>& views, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = column(spacing, holder);
    layout->addWidget(plainTextLabel(label, T::sans(11, QFont::DemiBold), T::textSecondary, holder));
    for (auto* view : views) {
        view->setParent(holder);
        // An empty alignment lets the view fill the column's width instead of shrinking to its
        // size hint.
        layout->addWidget(view, 0, Qt::Alignment());
    }
    layout->addStretch(1);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return holder;
}

AlertFlowLayout::AlertFlowLayout(QWidget* parent, int spacing) : QWidget(parent), spacing_(spacing) {
    // Installs the layout that setItems and items fetch back through layout(); both depend on it
    // being there.
    column(spacing_, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Replaces the whole list and destroys the previous widgets, so the new list must not reuse any
// widget still held here.
void AlertFlowLayout::setItems(const std::vector<QWidget*>& items) {
    auto* layout = this->layout();
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            // Deletion waits for the event loop, so a child may trigger its own replacement from a
            // signal handler; hiding it first removes it from view at once.
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting it doesn't delete the widget it
        // wrapped.
        delete item;
    }
    for (auto* widget : items) {
        widget->setParent(this);
        static_cast<QVBoxLayout*>(layout)->addWidget(widget, 0, Qt::AlignLeading);
        // Reparenting hides a widget, so one added to an already visible container has to be shown
        // explicitly.
        widget->show();
    }
}

std::vector<QWidget*> AlertFlowLayout::items() const {
    std::vector<QWidget*> result;
    for (int index = 0; index < layout()->count(); ++index) {
        // Items replaced by setItems have already left the layout, so they don't appear here even
        // while their deletion is pending.
        if (auto* widget = layout()->itemAt(index)->widget()) result.push_back(widget);
    }
    return result;
}

}  // namespace kestrix
