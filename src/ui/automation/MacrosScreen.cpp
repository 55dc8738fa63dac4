/*
 * Shows the saved macros as expandable cards, edits them in an overlay and starts or stops their
 * runs. The screen rebuilds its cards from the state on each refresh, and clicks on a card come
 * back as callbacks that look the macro up again by id. The editor works on its own draft, which
 * its inputs write to directly; Save hands that draft to the screen, which stores it and then
 * closes the overlay or shows the failure in it. Widgets that may be the source of the current
 * click are retired with deleteLater.
 */
#include "ui/automation/MacrosScreen.hpp"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "automation/DefaultCatalogues.hpp"
#include "automation/MacroRunEngine.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixKeyPress.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixUIText.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

const QColor lightRed = T::rgb(0xF87171);

// Data as plain text with its control characters made visible.
QLabel* dataLabel(std::string_view text, const QFont& font, const QColor& colour, QWidget* parent) {
    return plainTextLabel(visibleUTF8Text(text), font, colour, parent);
}

// Several lines of data, each made visible, at most `limit` of them.
QString visibleLines(std::string_view text, int limit) {
    QStringList lines = qs(text).split(QLatin1Char('\n'));
    if (lines.size() > limit) lines = lines.mid(0, limit);
    for (auto& line : lines) line = visibleText(line);
    return lines.join(QLatin1Char('\n'));
}

KestrixPill* pill(const MacroPillStyle& style, QWidget* parent) {
    auto* label = new KestrixPill(uiTextPieces(style.text), style.foreground, style.fill, style.stroke, parent);
    label->setContentsMargins(7, 3, 7, 3);
    return label;
}

// The three strings are filled in one pass, which leaves %4 for the integer radius. The selector
// keeps the frame on the named widget, because a rule without one would also reach the labels
// inside it; the widget's object name therefore has to match the selector passed here.
QString framedStyle(const QString& selector, const QColor& fill, const QColor& stroke, int radius) {
    return QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
        .arg(selector, colour(fill), colour(stroke))
        .arg(radius);
}

QToolButton* squareIconButton(const QString& glyph, int side, int radius, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(glyph);
    button->setFixedSize(side, side);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                                         " border-radius: %4px; font-size: 10px; font-weight: 700; }")
                              .arg(colour(T::textSecondary), colour(T::surfaceRaised), colour(T::border))
                              .arg(radius));
    return button;
}

// Reuses the opacity effect a widget already has, so repeated calls, such as those
// MacroEditorPanel::changed() makes for the save button, adjust one value instead of building a
// new effect. A widget holds a single graphics effect, and Qt deletes the old one when another is
// set, so an effect of a different kind would be lost here.
void setOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

QFrame* horizontalRule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colour(T::borderSubtle)));
    return line;
}

}  // namespace

// MARK: - Step row

namespace {

// A round marker with the step's number, painted by hand in the colours of the step's state.
// Positions count from zero and are shown from one, so position 0 reads "1". The style is stored
// by value, so the badge does not depend on the caller's local variable.
class StepBadge final : public QWidget {
public:
    StepBadge(const MacroStepStyle& style, std::size_t position, QWidget* parent)
        : QWidget(parent), style_(style), number_(QString::number(position + 1)) {
        setFixedSize(22, 22);
        setObjectName(QStringLiteral("macroStepBadge"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style_.badgeOutline, 1));
        painter.setBrush(style_.badgeFill);
        // In the 22 px square the circle runs from 0.5 to 21.5, so its 1 px outline covers 0 to 22
        // and is not cut at the edges.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(style_.badgeNumber);
        painter.setFont(T::sans(9, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, number_);
    }

private:
    MacroStepStyle style_;
    QString number_;
};

}  // namespace

// Lays out one step as a badge beside a column: title, state pill and duration on the first line,
// then the command, the expected pattern and the output. The row is a snapshot; it does not keep
// the step, so a new state or output needs a new row. duration_ and output_ are assigned only when
// there is something to show.
MacroStepRow::MacroStepRow(const Macro::Step& step, std::size_t position, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("macroStepRow"));
    const auto style = macroStepStyle(step.state);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);
    auto* badgeColumn = new QVBoxLayout;
    badgeColumn->setContentsMargins(0, 2, 0, 0);
    badgeColumn->addWidget(new StepBadge(style, position, this));
    badgeColumn->addStretch(1);
    row->addLayout(badgeColumn);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* title = dataLabel(step.title, T::sans(11, QFont::DemiBold), T::textPrimary, this);
    title->setObjectName(QStringLiteral("macroStepTitle"));
    header->addWidget(title);
    pill_ = pill({style.pillText, style.pillTextColour, style.pillFill, style.pillOutline}, this);
    pill_->setObjectName(QStringLiteral("macroStepState"));
    header->addWidget(pill_);
    // A duration of zero or less is treated like a missing one and gets no label.
    if (step.duration && *step.duration > 0) {
        duration_ = plainTextLabel(qs(macroDurationText(*step.duration)), T::sans(10, QFont::Normal), T::textMuted, this);
        duration_->setObjectName(QStringLiteral("macroStepDuration"));
        header->addWidget(duration_);
    }
    header->addStretch(1);
    column->addLayout(header);
    auto* command = dataLabel(step.command, T::codeMono(10.5, QFont::Normal), T::textSecondary, this);
    command->setObjectName(QStringLiteral("macroStepCommand"));
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setToolTip(visibleUTF8Text(step.command));
    column->addWidget(command);
    if (step.expectedPattern && !step.expectedPattern->empty()) {
        auto* expect = plainTextLabel(QStringLiteral("expect: ") + visibleUTF8Text(*step.expectedPattern),
                                      T::mono(10, QFont::Normal), T::textMuted, this);
        expect->setObjectName(QStringLiteral("macroStepExpect"));
        column->addWidget(expect);
    }
    if (step.shortOutput && !step.shortOutput->empty()) {
        // The style of the step's state sets both the colour of the output and how many of its
        // lines are shown, so the same output can take more room in one state than in another.
        output_ = plainTextLabel(visibleLines(*step.shortOutput, style.outputLines), T::mono(10, QFont::Normal),
                                 style.output, this);
        output_->setObjectName(QStringLiteral("macroStepOutput"));
        output_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(output_);
    }
    row->addLayout(column, 1);
}

// MARK: - Card

MacroCard::MacroCard(const Macro& macro, const Content& content, Actions actions, QWidget* parent)
    : QFrame(parent), expanded_(content.expanded), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("macroCard"));
    // paintEvent draws the rounded surface and its border, so the style-sheet background is
    // switched off. The 1 px margins further down keep the children off that border.
    setAttribute(Qt::WA_StyledBackground, false);
    // A card keeps its whole height; the list scrolls instead of squeezing it. Its texts stay on their
    // lines (cut at the card's edge, whole in their tooltips), so the height never depends on the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 12);
    header->setSpacing(12);
    toggleArea_ = new QWidget(this);
    toggleArea_->setObjectName(QStringLiteral("macroCardToggle"));
    toggleArea_->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal, so the card watches this area's mouse events in
    // eventFilter. The area holds the icon, name, description and pills; the buttons stay outside
    // it and keep their own clicks.
    toggleArea_->installEventFilter(this);
    auto* label = new QHBoxLayout(toggleArea_);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(10);
    auto* icon = dataLabel(macro.icon, T::sans(20, QFont::Normal), T::textPrimary, toggleArea_);
    icon->setFixedWidth(26);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(5);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto* name = dataLabel(macro.name, T::sans(13, QFont::Bold), T::textPrimary, toggleArea_);
    name->setObjectName(QStringLiteral("macroName"));
    nameLine->addWidget(name);
    nameLine->addWidget(pill(macroCategoryPill(macro.category), toggleArea_));
    nameLine->addStretch(1);
    text->addLayout(nameLine);
    if (!macro.description.empty()) {
        // A built-in description is looked up in the interface language, while one that is not
        // built in is shown as it was stored.
        const auto shown = isBuiltInMacroDescription(macro.description) ? uiText(macro.description).toStdString()
                                                                         : macro.description;
        auto* description = dataLabel(shown, T::sans(11, QFont::Normal), T::textMuted, toggleArea_);
        description->setObjectName(QStringLiteral("macroDescription"));
        description->setToolTip(visibleUTF8Text(shown));
        text->addWidget(description);
    }
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    meta->addWidget(pill(macroStepsPill(macro, content.format), toggleArea_));
    target_ = pill(macroTargetPill(content.targetLabel, content.targetAvailable), toggleArea_);
    target_->setObjectName(QStringLiteral("macroTargetPill"));
    meta->addWidget(target_);
    meta->addStretch(1);
    text->addLayout(meta);
    label->addLayout(text, 1);
    header->addWidget(toggleArea_, 1);
    header->addSpacing(8);

    auto* side = new QVBoxLayout;
    side->setSpacing(7);
    status_ = pill(macroStatusPill(macro), this);
    status_->setObjectName(QStringLiteral("macroStatusPill"));
    side->addWidget(status_, 0, Qt::AlignRight);
    if (content.caption) {
        caption_ = plainTextLabel(QString(), T::sans(10, QFont::Normal), T::textMuted, this);
        caption_->setObjectName(QStringLiteral("macroLastRunCaption"));
        caption_->setAlignment(Qt::AlignRight);
        // The label is created empty so that its own font can measure the text. The text is then
        // shortened with an ellipsis to 180 px, the same limit as the maximum width below, and the
        // tooltip keeps the whole of it. The connection wait line is handled in the same way.
        caption_->setText(caption_->fontMetrics().elidedText(visibleUTF8Text(*content.caption), Qt::ElideRight, 180));
        caption_->setToolTip(visibleUTF8Text(*content.caption));
        caption_->setMaximumWidth(180);
        side->addWidget(caption_, 0, Qt::AlignRight);
    }
    if (content.connectionWait) {
        connectionWait_ = plainTextLabel(QString(), T::sans(10, QFont::DemiBold), T::amber, this);
        connectionWait_->setObjectName(QStringLiteral("macroConnectionWait"));
        connectionWait_->setAlignment(Qt::AlignRight);
        connectionWait_->setText(connectionWait_->fontMetrics().elidedText(visibleUTF8Text(*content.connectionWait), Qt::ElideRight, 180));
        connectionWait_->setToolTip(visibleUTF8Text(*content.connectionWait));
        connectionWait_->setMaximumWidth(180);
        side->addWidget(connectionWait_, 0, Qt::AlignRight);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Read once, so that the edit lock, the button's wording and its colours agree: a running
    // macro has a disabled edit button and a red Stop, another has a green Run.
    const bool running = macro.isRunning();
    edit_ = squareIconButton(QStringLiteral("✎"), 24, 6, this);
    edit_->setObjectName(QStringLiteral("macroEdit"));
    edit_->setEnabled(!running);
    if (running) setOpacity(edit_, 0.45);
    // Calling an empty std::function throws, so each button tests its callback first and a card
    // can be built without some of its actions.
    connect(edit_, &QToolButton::clicked, this, [this] { if (actions_.onEdit) actions_.onEdit(); });
    buttons->addWidget(edit_);
    run_ = new QToolButton(this);
    run_->setObjectName(QStringLiteral("macroRunOrStop"));
    run_->setText(uiText(running ? "■ Stop" : "▶ Run"));
    run_->setFixedHeight(26);
    run_->setCursor(Qt::PointingHandCursor);
    const QColor runText = running ? lightRed : T::greenLight;
    const QColor runFill = running ? T::redTint : T::greenTint;
    const QColor runStroke = T::withAlpha(running ? T::red : T::green, 0.30);
    run_->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 7px;"
                                       " padding: 0 12px; font-size: 11px; font-weight: 700; }")
                            .arg(colour(runText), colour(runFill), colour(runStroke)));
    run_->setFont(T::sans(11, QFont::Bold));
    // One flag governs both Run and Stop, so the caller has to set it for a running macro too. The
    // style sheet has a single colour for enabled and disabled, and the lowered opacity is what
    // makes a disabled button look disabled.
    run_->setEnabled(content.targetAvailable);
    if (!content.targetAvailable) setOpacity(run_, 0.5);
    connect(run_, &QToolButton::clicked, this, [this] { if (actions_.onRunOrStop) actions_.onRunOrStop(); });
    buttons->addWidget(run_);
    expand_ = new QToolButton(this);
    expand_->setObjectName(QStringLiteral("macroExpand"));
    expand_->setText(expanded_ ? QStringLiteral("▴") : QStringLiteral("▾"));
    expand_->setFixedSize(24, 24);
    expand_->setCursor(Qt::PointingHandCursor);
    expand_->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                                          " font-size: 11px; font-weight: 700; }")
                               .arg(colour(T::textMuted), colour(T::surfaceRaised), colour(T::border)));
    // The card does not open or close itself. It reports the click, and the screen builds a new
    // card with the other value of expanded.
    connect(expand_, &QToolButton::clicked, this, [this] { if (actions_.onToggle) actions_.onToggle(); });
    buttons->addWidget(expand_);
    side->addLayout(buttons);
    side->addStretch(1);
    header->addLayout(side);
    column->addLayout(header);

    // A collapsed card ends here, with its header complete, no step widgets made and rows_ left
    // empty.
    if (!expanded_) return;
    auto* details = new QFrame(this);
    details->setObjectName(QStringLiteral("macroDetails"));
    details->setStyleSheet(QStringLiteral("#macroDetails { background: %1; border: none; border-top: 1px solid %2;"
                                          " border-bottom: 1px solid %2; }")
                               .arg(colour(T::withAlpha(T::surfaceRaised, 0.55)), colour(T::borderSubtle)));
    auto* detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(14, 10, 14, 10);
    detailColumn->setSpacing(8);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    for (const auto& style : macroOptionPills(macro)) badges->addWidget(pill(style, details));
    badges->addStretch(1);
    detailColumn->addLayout(badges);
    auto* targetText = dataLabel(content.targetText, T::mono(10.5, QFont::Normal), T::textSecondary, details);
    targetText->setObjectName(QStringLiteral("macroTargetText"));
    detailColumn->addWidget(targetText);
    // The wait line is built from the wait's numbers on each refresh, so it follows the interface language.
    auto runOutput = content.connectionWaitLine;
    // A wait line takes the place of the last run's output, even an empty one: a line that is set
    // but empty shows nothing instead of falling back to the older output.
    if (!runOutput && macro.lastRun) runOutput = macro.lastRun->shortOutput;
    if (runOutput && !runOutput->empty()) {
        auto* output = plainTextLabel(visibleLines(*runOutput, 3), T::mono(10.5, QFont::Normal),
                                      T::textMuted, details);
        output->setObjectName(QStringLiteral("macroLastOutput"));
        detailColumn->addWidget(output);
    }
    column->addWidget(details);
    for (std::size_t index = 0; index < macro.steps.size(); ++index) {
        auto* row = new MacroStepRow(macro.steps[index], index, this);
        rows_.push_back(row);
        column->addWidget(row);
        // Rules go between rows and not after the last one, so three steps get two rules.
        if (index + 1 < macro.steps.size()) column->addWidget(horizontalRule(this));
    }
}

void MacroCard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(expanded_ ? T::borderStrong : T::border, 1));
    // The surface is painted here, before Qt paints the child widgets on top of it. An open card
    // gets the stronger border.
    painter.setBrush(T::surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QFrame::paintEvent(event);
}

// The toggle happens when the left button is released inside the area, so pressing and then
// sliding off cancels it. The press itself is consumed, which keeps it from travelling on to the
// card. The callback can lead to this very card being replaced; that works because the screen
// retires old cards with deleteLater, so the card still exists when the callback returns.
bool MacroCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toggleArea_ && event->type() == QEvent::MouseButtonPress) return true;
    if (watched == toggleArea_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && toggleArea_->rect().contains(mouse->position().toPoint()) && actions_.onToggle) {
            actions_.onToggle();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// MARK: - Modal cancel button

ModalCancelButton::ModalCancelButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The button starts from the inherited font and changes its size and weight, which keeps the
    // family. sizeHint and paintEvent measure with this same font, so the width asked for fits the
    // text that is drawn.
    QFont font = QWidget::font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    setFont(font);
}

// The hint is the title's width plus 24 px, so a 60 px title asks for 84 px. Painting shortens the
// title to the width minus 8, which leaves it whole at 84 px and cuts it to 42 px in a button that
// is 50 px wide.
QSize ModalCancelButton::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 24, 34}; }

// A minimum width of zero lets a narrow layout shrink the button below its title, and the
// shortened text in paintEvent takes care of the rest. The height stays at 34 px.
QSize ModalCancelButton::minimumSizeHint() const { return {0, 34}; }

void ModalCancelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The clip holds the pressed fill, the outline and the text inside the rounded corners.
    painter.setClipPath(shape);
    if (isDown()) painter.fillPath(shape, T::surfaceRaised);
    painter.setPen(QPen(T::border, 1));
    painter.drawPath(shape);
    painter.setPen(T::textSecondary);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
}

// MARK: - Editor panel

MacroEditorPanel::MacroEditorPanel(AppState& state, const MacroEditorPresentation& presentation, std::vector<Host> sshHosts,
                                   std::function<void(const MacroDraft&)> onSave, std::function<void()> onCancel,
                                   QWidget* parent)
    : QFrame(parent), state_(state), draft_(presentation.draft), sshHosts_(std::move(sshHosts)), onSave_(std::move(onSave)) {
    // The panel edits its own copy of the draft and offers the hosts it was given when it was
    // opened. The inputs made below keep references into draft_, so they write to it as the user
    // types and there is no separate step that collects the values at Save.
    setObjectName(QStringLiteral("macroEditor"));
    setStyleSheet(QStringLiteral("#macroEditor { background: %1; border: 1px solid %2; border-radius: 16px; }")
                      .arg(colour(T::surface), colour(T::borderStrong)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    // A presentation without a macro id stands for a new macro. This changes the title and the
    // subtitle; the form below is the same in both cases.
    const bool isNew = !presentation.macroID.has_value();
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(22, 18, 22, 18);
    headerRow->setSpacing(12);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    title_ = plainTextLabel(text(isNew ? "Macro nou" : "Editează macro"), T::sans(17, QFont::Bold), T::textPrimary, header);
    title_->setObjectName(QStringLiteral("macroEditorTitle"));
    titleBlock->addWidget(title_);
    auto* subtitle = plainTextLabel(
        text(isNew ? "Workflow SSH salvat, secvential, cu status pe pasi si target controlat."
                   : "Actualizează targetul, pașii și regulile de execuție pentru macro-ul existent."),
        T::sans(11, QFont::Normal), T::textMuted, header);
    subtitle->setWordWrap(true);
    titleBlock->addWidget(subtitle);
    headerRow->addLayout(titleBlock, 1);
    close_ = squareIconButton(QStringLiteral("✕"), 28, 8, header);
    close_->setObjectName(QStringLiteral("macroEditorClose"));
    // The callback is captured by copy, because the constructor's parameter is gone by the time
    // the button is clicked.
    connect(close_, &QToolButton::clicked, this, [onCancel] { onCancel(); });
    headerRow->addWidget(close_, 0, Qt::AlignTop);
    column->addWidget(header);
    column->addWidget(horizontalRule(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("macroEditorForm"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* form = new QWidget(scroll);
    form->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(22, 22, 22, 22);
    sections->setSpacing(16);

    auto* general = new QHBoxLayout;
    general->setSpacing(12);
    name_ = textField("Deploy frontend", draft_.name, form);
    name_->setObjectName(QStringLiteral("macroEditorName"));
    general->addWidget(labeledField("Nume", name_, form), 1);
    icon_ = textField("🔧", draft_.icon, form);
    icon_->setObjectName(QStringLiteral("macroEditorIcon"));
    auto* iconField = labeledField("Icon", icon_, form);
    iconField->setFixedWidth(86);
    general->addWidget(iconField);
    sections->addLayout(general);
    auto* description = textArea("Git pull, build, restart si health check final.", draft_.description, 82, form);
    description->setObjectName(QStringLiteral("macroEditorDescription"));
    sections->addWidget(labeledField("Descriere", description, form));

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    category_ = menuField(form);
    category_->setObjectName(QStringLiteral("macroEditorCategory"));
    for (const auto category : macroCategories) {
        // The category is captured by value: each action needs its own, and the loop variable no
        // longer exists when the menu is used.
        category_->menu()->addAction(text(macroCategoryLabel(category)), this, [this, category] { setCategory(category); });
    }
    pickers->addWidget(labeledField("Categorie", category_, form), 1);
    targetType_ = menuField(form);
    targetType_->setObjectName(QStringLiteral("macroEditorTargetType"));
    for (const auto type : macroTargetTypes) {
        targetType_->menu()->addAction(text(macroTargetTypeLabel(type)), this, [this, type] { setTargetType(type); });
    }
    pickers->addWidget(labeledField("Target", targetType_, form), 1);
    sections->addLayout(pickers);
    // An empty place in the form that rebuildTarget fills and refills. Changing the target
    // replaces what is inside it and leaves the fields around it, with their text and focus,
    // alone.
    targetSlot_ = new QWidget(form);
    auto* targetLayout = new QVBoxLayout(targetSlot_);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    sections->addWidget(targetSlot_);

    auto* options = new QWidget(form);
    auto* optionRow = new QHBoxLayout(options);
    optionRow->setContentsMargins(0, 0, 0, 0);
    optionRow->setSpacing(8);
    chips_ = {chip(QStringLiteral("Stop on error"), draft_.stopOnError, options),
              chip(QStringLiteral("Confirmare"), draft_.requiresConfirmation, options),
              chip(QStringLiteral("Run as sudo"), draft_.runAsSudo, options)};
    for (auto* each : chips_) optionRow->addWidget(each);
    optionRow->addStretch(1);
    sections->addWidget(labeledField("Opțiuni", options, form));

    auto* stepsHeader = new QHBoxLayout;
    auto* stepsTitle = new QVBoxLayout;
    stepsTitle->setSpacing(3);
    stepsTitle->addWidget(plainTextLabel(text("PAȘI"), letterSpaced(T::sans(10, QFont::Bold), 1.1), T::textMuted, form));
    auto* hint = plainTextLabel(
        text("Fiecare pas rulează secvențial. La fail, runner-ul se oprește dacă `stopOnError` este activ."),
        T::sans(11, QFont::Normal), T::textMuted, form);
    hint->setWordWrap(true);
    stepsTitle->addWidget(hint);
    stepsHeader->addLayout(stepsTitle, 1);
    // Adding a step can move the existing ones in memory, which leaves the references held by the
    // old inputs stale. rebuildSteps therefore has to follow straight away and bind new inputs to
    // the steps where they are now.
    addStep_ = new KestrixSmallButton(text("+ Pas"), KestrixSmallButton::Style::primary, [this] {
        draft_.addStep();
        rebuildSteps();
        changed();
    }, form);
    addStep_->setObjectName(QStringLiteral("macroEditorAddStep"));
    stepsHeader->addWidget(addStep_, 0, Qt::AlignVCenter);
    sections->addLayout(stepsHeader);
    stepsBox_ = new QWidget(form);
    auto* stepsLayout = new QVBoxLayout(stepsBox_);
    stepsLayout->setContentsMargins(0, 0, 0, 0);
    stepsLayout->setSpacing(12);
    sections->addWidget(stepsBox_);
    sections->addStretch(1);
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    column->addWidget(horizontalRule(this));
    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(22, 14, 22, 14);
    footerRow->setSpacing(8);
    auto* cancel = new KestrixSmallButton(text("Anulează"), KestrixSmallButton::Style::defaultStyle, [onCancel] { onCancel(); },
                                          footer);
    cancel->setObjectName(QStringLiteral("macroEditorCancel"));
    cancel_ = cancel;
    footerRow->addWidget(cancel);
    footerRow->addStretch(1);
    save_ = new KestrixSmallButton(text("Salvează"), KestrixSmallButton::Style::primary, [this] {
        // The draft is tested again at the click, so saving does not rest on the button's enabled
        // state alone.
        if (draft_.canSave()) onSave_(draft_);
    }, footer);
    save_->setObjectName(QStringLiteral("macroEditorSave"));
    footerRow->addWidget(save_);
    saveFailure_ = plainTextLabel(QString(), T::sans(11, QFont::Medium), T::red, this);
    saveFailure_->setObjectName(QStringLiteral("macroEditorSaveFailure"));
    saveFailure_->setWordWrap(true);
    saveFailure_->setContentsMargins(22, 0, 22, 12);
    saveFailure_->hide();
    column->addWidget(footer);
    column->addWidget(saveFailure_);

    setFixedWidth(panelWidth);
    setMaximumHeight(maximumHeight);
    // These calls come last because they use the target slot, the steps box, both pickers and the
    // save button without null checks.
    rebuildTarget();
    rebuildSteps();
    changed();
}

QString MacroEditorPanel::text(std::string_view key) const { return localized(state_, key); }

// The draft takes on the id under which the macro was stored, so that the next Save sends the same
// id. Without this a new macro whose first save failed would be handed over again with the id it
// had before. The panel stays open with the user's text in it.
void MacroEditorPanel::showSaveFailure(const UUID& macroID, const std::string& message) {
    draft_.id = macroID;
    saveFailure_->setText(qs(message));
    saveFailure_->show();
}

// The input is moved under the returned field, so the parent it was created with is provisional,
// and hiding or deleting the field takes the input along. rebuildTarget depends on that when it
// clears its slot. The label is upper-cased after translation, so the key stays in its normal
// spelling: "Nume" is looked up and "NUME" is shown in Romanian.
QWidget* MacroEditorPanel::labeledField(std::string_view label, QWidget* content, QWidget* parent) {
    auto* field = new QWidget(parent);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(plainTextLabel(text(label).toUpper(), letterSpaced(T::sans(10, QFont::Bold), 1.1), T::textMuted, field));
    content->setParent(field);
    column->addWidget(content);
    return field;
}

QLineEdit* MacroEditorPanel::textField(std::string_view placeholder, std::string& bound, QWidget* parent) {
    auto* field = new QLineEdit(qs(bound), parent);
    field->setPlaceholderText(text(placeholder));
    field->setFont(T::sans(13, QFont::Medium));
    field->setFixedHeight(38);
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 9px;"
                                        " padding: 0 12px; }")
                             .arg(colour(T::textPrimary), colour(T::background), colour(T::border)));
    // textEdited fires when the user types and not on setText, so filling the field from code
    // leaves the draft as it was. The string is captured by reference and has to outlive the
    // field; it belongs to draft_ or to one of its steps.
    connect(field, &QLineEdit::textEdited, this, [this, &bound](const QString& value) {
        bound = value.toStdString();
        changed();
    });
    return field;
}

QPlainTextEdit* MacroEditorPanel::textArea(std::string_view placeholder, std::string& bound, int minimumHeight, QWidget* parent) {
    auto* area = new QPlainTextEdit(qs(bound), parent);
    area->setPlaceholderText(text(placeholder));
    area->setFont(T::codeMono(12, QFont::Normal));
    area->setMinimumHeight(minimumHeight);
    // The height is fixed at the larger of the requested minimum and 82: the description asks for
    // 82 and gets it, a step's command asks for 88 and gets 88. Longer text scrolls inside the
    // area.
    area->setFixedHeight(std::max(minimumHeight, 82));
    // Tab moves on to the next input instead of typing a tab character.
    area->setTabChangesFocus(true);
    area->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 9px;"
                                       " padding: 6px; }")
                            .arg(colour(T::textPrimary), colour(T::background), colour(T::border)));
    connect(area, &QPlainTextEdit::textChanged, this, [this, area, &bound] {
        const auto value = area->toPlainText().toStdString();
        // textChanged also fires for changes made from code and does not carry the text, so the
        // content is read back and compared. When it equals the draft there is nothing to store
        // and the buttons need no update.
        if (value == bound) return;
        bound = value;
        changed();
    });
    return area;
}

// The button is returned without a caption. changed() writes it for the category and the target
// type, and rebuildTarget for the host. The menu is a child of the button and is deleted with it.
QPushButton* MacroEditorPanel::menuField(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setMenu(new QMenu(button));
    button->setFixedHeight(38);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFont(T::sans(12, QFont::Medium));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 9px;"
                                         " padding: 0 12px; text-align: left; }"
                                         "QPushButton::menu-indicator { subcontrol-origin: padding;"
                                         " subcontrol-position: right center; right: 12px; }")
                              .arg(colour(T::textPrimary), colour(T::background), colour(T::border)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QToolButton* MacroEditorPanel::chip(const QString& title, bool& bound, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("macroEditorChip"));
    button->setText(text(title.toStdString()));
    button->setCheckable(true);
    // The initial value is set before toggled is connected, so it does not reach the handler
    // below. That matters in the constructor, where the option chips are made before save_ exists
    // and changed() would use it.
    button->setChecked(bound);
    button->setFixedHeight(32);
    button->setFont(T::sans(11, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    // Keeps the untranslated title on the chip, so that optionChip finds it whatever the interface
    // language is.
    button->setProperty("chipTitle", title);
    const auto restyle = [button] {
        const bool on = button->isChecked();
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 16px;"
                                             " padding: 0 10px; }")
                                  .arg(colour(on ? T::textPrimary : T::textSecondary),
                                       colour(on ? T::withAlpha(T::accent(), 0.11) : T::background),
                                       colour(on ? T::withAlpha(T::accent(), 0.30) : T::border)));
    };
    restyle();
    // The flag is captured by reference, like the strings in textField. For a step's chip it lies
    // inside an element of draft_.steps, so the chip has to be replaced when the steps move.
    connect(button, &QToolButton::toggled, this, [this, &bound, restyle](bool on) {
        bound = on;
        restyle();
        changed();
    });
    return button;
}

// Searches the option chips made in the constructor. A step's "Continue on failure" chip is not in
// that list, so its title gives null, just as an unknown title does.
QToolButton* MacroEditorPanel::optionChip(const QString& title) const {
    for (auto* each : chips_) {
        if (each->property("chipTitle").toString() == title) return each;
    }
    return nullptr;
}

// Choosing the present type again does nothing, so a host that was already picked is not
// disturbed. Otherwise the draft has to change first, because rebuildTarget reads the type and the
// host from it.
void MacroEditorPanel::setTargetType(Macro::TargetType type) {
    if (type == draft_.targetType) return;
    draft_.changeTargetType(type, sshHosts_);
    rebuildTarget();
    changed();
}

void MacroEditorPanel::setCategory(Macro::Category category) {
    draft_.category = category;
    changed();
}

// This is called from an action of the very menu that rebuildTarget replaces. The deferred
// deletion there keeps the menu alive until its handler has returned.
void MacroEditorPanel::setTargetHost(const UUID& hostID) {
    draft_.targetHostID = hostID;
    rebuildTarget();
    changed();
}

// Fills the slot with one of three things: a note for the active session, a red note when there
// are no SSH hosts, or a menu of hosts. hostMenu_ and hostNote_ are cleared before that, since the
// widgets they point to are being retired and just one of the two is set again.
void MacroEditorPanel::rebuildTarget() {
    auto* layout = targetSlot_->layout();
    // takeAt hands over the layout item, which has to be deleted here, while its widget is hidden
    // at once and deleted when control is back in the event loop. The slot holds nothing but
    // labelled fields, so each item has a widget.
    while (auto* item = layout->takeAt(0)) {
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    hostMenu_ = nullptr;
    hostNote_ = nullptr;
    const auto noteStyle = [](QLabel* note, const QColor& fill, const QColor& stroke) {
        note->setObjectName(QStringLiteral("macroEditorHostNote"));
        note->setFixedHeight(38);
        note->setContentsMargins(12, 0, 12, 0);
        note->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 9px; }")
                                .arg(colour(fill), colour(stroke)));
    };
    if (draft_.targetType == Macro::TargetType::currentHost) {
        hostNote_ = plainTextLabel(text("Macro-ul va rula pe sesiunea SSH activă la momentul execuției."),
                                   T::sans(11, QFont::Normal), T::textSecondary, targetSlot_);
        noteStyle(hostNote_, T::background, T::border);
        layout->addWidget(labeledField("Host activ", hostNote_, targetSlot_));
        return;
    }
    if (sshHosts_.empty()) {
        hostNote_ = plainTextLabel(text("Nu exista hosturi SSH configurate."), T::sans(11, QFont::Normal), lightRed, targetSlot_);
        noteStyle(hostNote_, T::redTint, T::withAlpha(T::red, 0.24));
        layout->addWidget(labeledField("Host țintă", hostNote_, targetSlot_));
        return;
    }
    hostMenu_ = menuField(targetSlot_);
    hostMenu_->setObjectName(QStringLiteral("macroEditorHost"));
    // A draft without a target id, or with the id of a host that is not in the list, matches
    // nothing, and the button shows the prompt. The draft's id is left as it is.
    const auto chosen = std::ranges::find_if(sshHosts_, [&](const Host& host) { return draft_.targetHostID == host.id; });
    hostMenu_->setText(chosen != sshHosts_.end() ? visibleUTF8Text(chosen->name) : text("Selecteaza host"));
    for (const auto& host : sshHosts_) {
        hostMenu_->menu()->addAction(menuDataText(host.name + " · " + host.user + "@" + host.address, hostMenu_->menu()->font()), this,
                                     [this, id = host.id] { setTargetHost(id); });
    }
    layout->addWidget(labeledField("Host țintă", hostMenu_, targetSlot_));
}

// Makes one card for each draft step and binds its inputs to that step. It has to run whenever
// steps are added or removed: after the first of three is removed, the former second step sits at
// index 0, and a card kept from before would edit and delete by its old place.
void MacroEditorPanel::rebuildSteps() {
    // The old cards go after this turn: the click that asked for the rebuild may come from one of them.
    auto* layout = stepsBox_->layout();
    while (auto* item = layout->takeAt(0)) {
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    steps_.clear();
    for (std::size_t index = 0; index < draft_.steps.size(); ++index) {
        // This has to be a reference into the draft and not a copy, because textField, textArea
        // and chip keep it for as long as the card exists.
        auto& step = draft_.steps[index];
        auto* card = new QFrame(stepsBox_);
        card->setObjectName(QStringLiteral("macroEditorStep"));
        card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        card->setStyleSheet(framedStyle(QStringLiteral("#macroEditorStep"), T::surfaceRaised, T::border, 12));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(12);
        StepFields fields{};
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        fields.title = plainTextLabel(qs(state_.localizedFormat("macros.stepTitle", {static_cast<std::int64_t>(index + 1)})),
                                      T::sans(12, QFont::Bold), T::textPrimary, card);
        fields.title->setObjectName(QStringLiteral("macroEditorStepTitle"));
        header->addWidget(fields.title);
        header->addStretch(1);
        // A lone step gets no remove button, so the list cannot be emptied from here.
        // fields.remove stays null in that case.
        if (draft_.steps.size() >= 2) {
            // The index is captured by value and holds until the next rebuild, which gives the
            // remaining cards new buttons with new indices.
            fields.remove = new KestrixSmallButton(text("Șterge"), KestrixSmallButton::Style::danger, [this, index] {
                draft_.removeStep(index);
                rebuildSteps();
                changed();
            }, card);
            fields.remove->setObjectName(QStringLiteral("macroEditorRemoveStep"));
            header->addWidget(fields.remove);
        }
        column->addLayout(header);
        auto* first = new QHBoxLayout;
        first->setSpacing(12);
        fields.name = textField("Health endpoint", step.title, card);
        first->addWidget(labeledField("Titlu", fields.name, card), 1);
        fields.timeout = textField("15", step.timeout, card);
        auto* timeout = labeledField("Timeout", fields.timeout, card);
        timeout->setFixedWidth(92);
        first->addWidget(timeout, 0, Qt::AlignTop);
        column->addLayout(first);
        fields.command = textArea("curl -fsS http://127.0.0.1/health", step.command, 88, card);
        column->addWidget(labeledField("Comandă", fields.command, card));
        auto* second = new QHBoxLayout;
        second->setSpacing(12);
        fields.expectedPattern = textField("ok", step.expectedPattern, card);
        second->addWidget(labeledField("Expected pattern", fields.expectedPattern, card), 1);
        fields.successMessage = textField("Health check passed", step.successMessage, card);
        second->addWidget(labeledField("Success message", fields.successMessage, card), 1);
        column->addLayout(second);
        auto* behaviour = new QWidget(card);
        auto* behaviourRow = new QHBoxLayout(behaviour);
        behaviourRow->setContentsMargins(0, 0, 0, 0);
        fields.continueOnFailure = chip(QStringLiteral("Continue on failure"), step.continueOnFailure, behaviour);
        behaviourRow->addWidget(fields.continueOnFailure);
        behaviourRow->addStretch(1);
        column->addWidget(labeledField("Comportament", behaviour, card));
        layout->addWidget(card);
        steps_.push_back(fields);
    }
}

// Brings what depends on the draft up to date: the captions of the two pickers and the save
// button. Edits end with this call. It reads the draft and changes nothing in it, so calling it
// twice gives the same result.
void MacroEditorPanel::changed() {
    category_->setText(text(macroCategoryLabel(draft_.category)));
    targetType_->setText(text(macroTargetTypeLabel(draft_.targetType)));
    const bool canSave = draft_.canSave();
    save_->setEnabled(canSave);
    setOpacity(save_, canSave ? 1.0 : 0.55);
}

// MARK: - Overlay

MacroEditorOverlay::MacroEditorOverlay(std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("macroEditorOverlay"));
    // The overlay can take the keyboard focus itself, for example after a click on the backdrop,
    // so Escape still reaches keyPressEvent when no input in the panel has the focus.
    setFocusPolicy(Qt::StrongFocus);
}

void MacroEditorOverlay::setPanel(MacroEditorPanel* panel) {
    panel_ = panel;
    // Setting a parent leaves a widget hidden, so show() has to follow it. place() then replaces
    // the size the panel gave itself with one that fits the overlay.
    panel_->setParent(this);
    panel_->show();
    place();
}

// Centres the panel at its full size, or at what is left after the padding on both sides if that
// is smaller. The lower bound of zero avoids a negative size in an overlay narrower or shorter
// than its two paddings. It does nothing until a panel is set, because a resize can arrive before
// that.
void MacroEditorOverlay::place() {
    if (panel_ == nullptr) return;
    const int width = std::min(MacroEditorPanel::panelWidth, std::max(0, this->width() - 2 * padding));
    const int height = std::min(MacroEditorPanel::maximumHeight, std::max(0, this->height() - 2 * padding));
    panel_->setFixedWidth(width);
    panel_->setFixedHeight(height);
    panel_->move((this->width() - width) / 2, (this->height() - height) / 2);
}

void MacroEditorOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::black(0.56));
    if (panel_ == nullptr) return;
    // The panel's shadow, drawn here: a graphics effect on the panel would hide its buttons' own effects.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF below = QRectF(panel_->geometry()).translated(0, 10);
    // Twelve rounded rectangles are stacked, each with an alpha of 0.7 / 12, about 0.058. Where
    // they overlap fully the darkness comes to 1 - 0.942^12, about 0.51, and it fades to a single
    // layer at the outer ring. Because of the shift by 10 px, the shadow reaches 2 px above the
    // panel and 22 px below it.
    for (int ring = 12; ring >= 1; --ring) {
        painter.setBrush(T::black(0.7 / 12));
        painter.drawRoundedRect(below.adjusted(-ring, -ring, ring, ring), 16 + ring, 16 + ring);
    }
}

// A press that the panel's plain areas do not handle travels up to the overlay as well, so the
// position is compared with the panel's geometry to tell the backdrop from the panel.
void MacroEditorOverlay::mousePressEvent(QMouseEvent* event) {
    pressedOnBackdrop_ = event->button() == Qt::LeftButton && (panel_ == nullptr || !panel_->geometry().contains(event->position().toPoint()));
}

// Cancelling takes both a press and a release on the backdrop. A text selection that starts in a
// field and ends outside the panel therefore leaves the editor open.
void MacroEditorOverlay::mouseReleaseEvent(QMouseEvent* event) {
    const bool onBackdrop = panel_ == nullptr || !panel_->geometry().contains(event->position().toPoint());
    if (pressedOnBackdrop_ && onBackdrop && event->button() == Qt::LeftButton) onCancel_();
    // This write comes after the callback, so onCancel_ must not delete the overlay directly.
    // dismissEditor hides it and uses deleteLater.
    pressedOnBackdrop_ = false;
}

void MacroEditorOverlay::keyPressEvent(QKeyEvent* event) {
    const auto result = handleMappedKeyPress(*event, [this](const KestrixKeyPress& press) {
        if (press.key == KestrixKeyPress::Key::escape) onCancel_();
    });
    // Keys the helper reports as ignored go to the base class, which lets them travel on to the
    // parent widget.
    if (result == KeyPressResult::ignored) QWidget::keyPressEvent(event);
}

void MacroEditorOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// MARK: - Screen

MacrosScreen::MacrosScreen(AppState& state, std::shared_ptr<MacroRunEngine> engine, QWidget* parent)
    : QWidget(parent), state_(state), engine_(std::move(engine)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, T::background);
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("macrosHeader"));
    header->setFixedHeight(34);
    header->setStyleSheet(QStringLiteral("#macrosHeader { background: %1; border: none; border-bottom: 1px solid %2; }")
                              .arg(colour(T::surface), colour(T::borderSubtle)));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(plainTextLabel(QStringLiteral("🔧"), T::sans(12, QFont::Medium), T::textPrimary, header));
    headerRow->addWidget(plainTextLabel(localized(state_, "Macro Runner"), T::sans(11, QFont::DemiBold), T::textSecondary, header));
    headerRow->addStretch(1);
    newButton_ = new KestrixSmallButton(localized(state_, "+ Macro nou"), KestrixSmallButton::Style::primary,
                                        [this] { presentNewMacroEditor(); }, header);
    newButton_->setObjectName(QStringLiteral("macroNew"));
    headerRow->addWidget(newButton_);
    column->addWidget(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("macroList"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll_);
    list_ = new QVBoxLayout(body);
    list_->setContentsMargins(12, 12, 12, 12);
    list_->setSpacing(8);
    scroll_->setWidget(body);
    column->addWidget(scroll_, 1);

    // Made once as a child of the list's body and kept across refreshes. refresh() puts it into
    // the layout when there are no macros and hides it otherwise.
    empty_ = new QFrame(body);
    empty_->setObjectName(QStringLiteral("macroEmptyState"));
    empty_->setStyleSheet(framedStyle(QStringLiteral("#macroEmptyState"), T::surface, T::border, 10));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(12, 24, 12, 24);
    emptyColumn->setSpacing(10);
    auto* emptyIcon = plainTextLabel(QStringLiteral("🔧"), T::sans(28, QFont::Normal), T::textFaint, empty_);
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    auto* emptyTitle = plainTextLabel(localized(state_, "Nu exista macro-uri configurate"), T::sans(13, QFont::DemiBold),
                                      T::textPrimary, empty_);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyText = plainTextLabel(localized(state_, "MVP-ul foloseste macro-uri locale salvate si ruleaza secvential pe SSH."),
                                     T::sans(11, QFont::Normal), T::textMuted, empty_);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyColumn->addWidget(emptyText);
    auto* create = new KestrixSmallButton(localized(state_, "+ Macro nou"), KestrixSmallButton::Style::primary,
                                          [this] { presentNewMacroEditor(); }, empty_);
    create->setObjectName(QStringLiteral("macroEmptyCreate"));
    emptyColumn->addWidget(create, 0, Qt::AlignHCenter);

    // The preferences are among the watched fields because the captions on the cards are built in
    // the app language. Changes go through refresh_ rather than calling refresh() for each signal.
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::macros || field == AppStateField::hosts || field == AppStateField::navigation ||
            field == AppStateField::preferences) {
            refresh_.schedule();
        }
    });
    // The first fill is direct and comes last, since refresh() needs list_ and empty_ to exist.
    refresh();
}

MacrosScreen::~MacrosScreen() {
    // The box is a child of the screen and is destroyed by QWidget's destructor, after the members
    // of this class are gone. Cutting the connection first keeps its finished handler from
    // touching them.
    if (confirmation_) confirmation_->disconnect(this);
}

std::vector<Host> MacrosScreen::sshHosts() const { return macroSSHHosts(state_.hosts(), state_.listOrders()); }

// cards_ and cardIDs_ run in parallel: the same index stands for the same macro. refresh() clears
// and fills them together and has to go on doing so. An id without a card gives null.
MacroCard* MacrosScreen::card(const UUID& macroID) const {
    for (std::size_t index = 0; index < cardIDs_.size(); ++index) {
        if (cardIDs_[index] == macroID) return cards_[index];
    }
    return nullptr;
}

// Drops the old cards and builds new ones from the state, so whatever has to survive is kept
// outside the cards, such as the ids of the open ones in expandedMacros_. The old cards are hidden
// at once, as their deletion waits for the event loop and they would otherwise show beside the new
// ones.
void MacrosScreen::refresh() {
    for (auto* each : cards_) {
        each->hide();
        each->deleteLater();
    }
    cards_.clear();
    cardIDs_.clear();
    while (auto* item = list_->takeAt(0)) delete item;
    const auto& macros = state_.macros();
    empty_->setVisible(macros.empty());
    if (macros.empty()) list_->addWidget(empty_);
    for (const auto& macro : macros) {
        MacroCard::Content content;
        content.expanded = expandedMacros_.contains(macro.id);
        // A running macro counts as available even if its target host can no longer be resolved,
        // so its Stop button stays enabled. Without an engine this is the sole way for a card to
        // be enabled.
        content.targetAvailable = macro.isRunning();
        if (engine_) {
            content.targetAvailable = content.targetAvailable || engine_->macroTargetHost(macro).has_value();
            content.targetLabel = engine_->macroTargetLabel(macro);
            content.targetText = engine_->macroRunBlockedReason(macro);
        }
        content.format = [this](std::string_view key, const std::vector<LocalizedArgument>& arguments) {
            return state_.localizedFormat(key, arguments);
        };
        const auto language = state_.preferences().appLanguage;
        // The caption uses the target label, so it has to be built after the engine has supplied
        // that label. Without an engine the label passed here is empty.
        content.caption = macroLastRunCaption(macro, content.targetLabel, language, Date::now(), content.format);
        if (engine_ && macro.isRunning()) {
            const auto wait = engine_->connectionWait(macro.id);
            content.connectionWait = macroConnectionWaitText(wait, content.format);
            content.connectionWaitLine = macroConnectionWaitLine(wait, content.format);
        }
        MacroCard::Actions actions;
        const auto id = macro.id;
        // The callbacks keep the id and look the macro up at the click, so they act on its present
        // content rather than on what the card was drawn from. If the macro has been deleted in
        // the meantime, the click does nothing.
        const auto find = [this, id]() -> std::optional<Macro> {
            const auto& all = state_.macros();
            const auto found = std::ranges::find(all, id, &Macro::id);
            return found == all.end() ? std::nullopt : std::optional<Macro>(*found);
        };
        actions.onToggle = [this, id] { toggleExpanded(id); };
        actions.onEdit = [this, find] { if (const auto found = find()) presentEditor(*found); };
        actions.onRunOrStop = [this, find] { if (const auto found = find()) runOrStop(*found); };
        auto* card = new MacroCard(macro, content, std::move(actions), list_->parentWidget());
        cards_.push_back(card);
        cardIDs_.push_back(id);
        list_->addWidget(card);
        // A child created after its parent became visible starts hidden, so the card is shown
        // explicitly.
        card->show();
    }
    // The stretch takes the leftover height and keeps the cards at the top. It is a layout item
    // without a widget, which is why the clearing loop above deletes items and does not ask for
    // their widgets.
    list_->addStretch(1);
}

void MacrosScreen::toggleExpanded(const UUID& macroID) {
    // erase returns how many ids it removed: 1 means the card was open and is now closed, 0 means
    // it was closed, so its id is added.
    if (!expandedMacros_.erase(macroID)) expandedMacros_.insert(macroID);
    refresh_.schedule();
}

void MacrosScreen::presentNewMacroEditor() {
    // The missing macro id is what makes the panel show its wording for a new macro. The blank
    // draft starts with the default target host taken from the state.
    editorPresentation_ = MacroEditorPresentation{UUID::random(), std::nullopt, MacroDraft::blank(defaultMacroTargetHostID(state_))};
    showEditor();
}

void MacrosScreen::presentEditor(const Macro& macro) {
    // The draft is made from the macro as it is now. Edits stay in the draft until saveDraft, so
    // cancelling leaves the stored macro unchanged.
    editorPresentation_ = MacroEditorPresentation{UUID::random(), macro.id, MacroDraft::fromMacro(macro)};
    showEditor();
}

// Expects editorPresentation_ to be set, which both callers do just before. The overlay is not
// part of a layout, so it gets its geometry here and is raised above the list. An overlay that is
// still open is retired first, so one editor at a time is current.
void MacrosScreen::showEditor() {
    if (overlay_ != nullptr) overlay_->deleteLater();
    overlay_ = new MacroEditorOverlay([this] { dismissEditor(); }, this);
    overlay_->setGeometry(rect());
    auto* panel = new MacroEditorPanel(state_, *editorPresentation_, sshHosts(),
                                       [this](const MacroDraft& draft) { saveDraft(draft); }, [this] { dismissEditor(); },
                                       overlay_);
    overlay_->setPanel(panel);
    overlay_->show();
    overlay_->raise();
    panel->nameField()->setFocus();
}

// Reached from the overlay's own mouse and key handlers and from the panel's buttons, so the
// overlay is hidden now and deleted once those have returned. Clearing the pointer keeps
// resizeEvent and saveDraft from using it afterwards.
void MacrosScreen::dismissEditor() {
    editorPresentation_.reset();
    if (overlay_ != nullptr) {
        overlay_->hide();
        overlay_->deleteLater();
    }
    overlay_ = nullptr;
}

void MacrosScreen::saveDraft(const MacroDraft& draft) {
    std::optional<UUID> stored;
    std::vector<Macro> macros = state_.macros();
    // The draft is stored into a copy of the list. If no id comes back, the function ends with the
    // state unchanged and the editor still open.
    stored = storeMacroDraft(macros, draft, Date::now());
    if (!stored) return;
    // The list in memory is replaced before it is saved, and the failure text is asked for after
    // that, so the order of these calls matters.
    state_.updateMacros([&](std::vector<Macro>& all) { all = std::move(macros); });
    state_.saveMacros();
    expandedMacros_.insert(*stored);
    // On a failure the macro stays in the list in memory and the editor stays open with the
    // message and the stored id. Otherwise the editor closes. In both cases the list is refreshed
    // and the macro appears expanded.
    if (const auto failure = state_.saveFailureText(StoredData::macros); failure && overlay_ && overlay_->panel()) {
        overlay_->panel()->showSaveFailure(*stored, *failure);
    } else {
        dismissEditor();
    }
    refresh_.schedule();
}

void MacrosScreen::runOrStop(const Macro& macro) {
    if (!engine_) return;
    // macroRunAction picks the branch from the macro, so the same button stops a running macro,
    // asks first or starts at once. In the confirm case nothing has started when this function
    // returns.
    switch (macroRunAction(macro)) {
    case MacroRunAction::stop: engine_->stopMacro(macro); break;
    case MacroRunAction::confirm:
        pendingConfirmation_ = macro;
        confirmRunDialog(macro);
        break;
    case MacroRunAction::run: engine_->runMacro(macro); break;
    }
}

void MacrosScreen::confirmRunDialog(const Macro& macro) {
    // A question that is still open is dropped, so the newest one is the one confirmation_ points
    // to.
    if (confirmation_) confirmation_->deleteLater();
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("macroConfirmRun"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // Plain text keeps a macro name that contains tags from being read as markup in the question.
    box->setTextFormat(Qt::PlainText);
    const auto target = engine_ ? engine_->macroTargetLabel(macro) : std::string();
    box->setWindowTitle(qs(state_.localizedFormat("macros.confirmRun.title", {visibleUTF8Text(macro.name).toStdString()})));
    box->setText(box->windowTitle());
    box->setInformativeText(qs(state_.localizedFormat("macros.confirmRun.message", {visibleUTF8Text(target).toStdString()})));
    auto* run = box->addButton(localized(state_, "Ruleaza"), QMessageBox::DestructiveRole);
    auto* cancel = box->addButton(localized(state_, "Anulează"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so neither Enter on the untouched box nor
    // Escape starts the run.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    confirmation_ = box;
    // The run starts with the macro as it was when the question was asked.
    connect(box, &QMessageBox::finished, this, [this, box, run, macro] {
        // A box closed by Cancel or Escape does not report run as the clicked button and so counts
        // as a refusal. The pending macro is cleared either way, before the engine is called.
        const bool confirmed = box->clickedButton() == run;
        pendingConfirmation_.reset();
        if (confirmed && engine_) engine_->runMacro(macro);
    });
    // open() returns at once and does not wait for the answer, which is why the run is started
    // from the finished handler. The box deletes itself when it closes.
    box->open();
}

void MacrosScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay lies outside the layout and has to be told the new size by hand. Its own
    // resizeEvent then places the panel again.
    if (overlay_ != nullptr) overlay_->setGeometry(rect());
}

}  // namespace kestrix
