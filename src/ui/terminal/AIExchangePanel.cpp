/*
 * Shows one AI exchange as a card and lets its command be inserted, checked or copied. The
 * session's change signal leads to showExchange, which stores the exchange, derives the draft from
 * it and has refresh fill the widgets. Insertion needs a session that can take input, then a
 * confirmation if the risk label asks for caution; both ways end in insertConfirmed. The exchange
 * and its draft are set and cleared together, so a draft implies an exchange. Turning local AI off
 * dismisses the card.
 */
#include "ui/terminal/AIExchangePanel.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <algorithm>

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/Clipboard.hpp"
#include "platform/qt/QtClipboard.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/AIComposerButton.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

constexpr double cornerRadius = 8;
// Half of the card's maximumHeight of 220, which leaves the rest for the header and the draft row.
constexpr int answerMaximumHeight = 110;



QString fromUTF8(const std::string& text) { return QString::fromStdString(text); }

// Replaces the widget's whole style sheet. HexArgb keeps the alpha: red at alpha 128 is written as
// "#80ff0000".
void setColour(QWidget& widget, const QColor& colour) {
    widget.setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
}

QLabel* plainLabel(const QFont& font, const QColor& colour) {
    auto* label = new QLabel;
    // Without this QLabel guesses the format, and text that looks like markup would be rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setColour(*label, colour);
    return label;
}

// An answer keeps its line breaks and tabs; every other control character is made visible.
QString visibleAnswer(const std::string& response) {
    // Splitting at line breaks and then at tabs keeps both away from visibleText: "a\tb\nc" is
    // handled as "a", "b" and "c", then joined again with the same separators.
    auto lines = fromUTF8(response).split(QLatin1Char('\n'));
    for (auto& line : lines) {
        auto parts = line.split(QLatin1Char('\t'));
        for (auto& part : parts) part = visibleText(part);
        line = parts.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// One line of text, cut in the middle to the width it is given; selectable.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel() {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    // Keeps the uncut text beside the shown one, so a later, wider size can bring back what was
    // cut; the tooltip shows it in full. Calling setText directly would be undone at the next
    // resize.
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        elide();
    }
    const QString& fullText() const { return full_; }
    // QLabel's own hint grows with the text; a fixed 40 lets the layout squeeze a long command
    // instead of widening the card.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, width()))); }
    QString full_;
};

}  // namespace

// The answer: wrapped, selectable plain text that scrolls past 110 points.
class AIExchangePanel::AnswerView : public QScrollArea {
public:
    AnswerView() : label_(new QLabel) {
        setObjectName(QStringLiteral("aiExchangeAnswer"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(true);
        label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label_->setFont(T::mono(11.5, QFont::Medium));
        setColour(*label_, T::textSecondary);
        // The scroll area takes ownership of the label here.
        setWidget(label_);
    }
    void setAnswer(const QString& text) {
        label_->setText(text);
        fitHeight();
    }
    QString answer() const { return label_->text(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fitHeight();
    }

private:
    // The view is as high as its wrapped text needs, up to the limit: text needing 48 gets 48,
    // text needing 300 gets 110 and scrolls. The height depends on the width, so this runs after a
    // new answer and after each resize. Setting the height causes another resize event, and the
    // comparison keeps that from repeating.
    void fitHeight() {
        const int wanted = std::min(answerMaximumHeight, label_->heightForWidth(std::max(1, viewport()->width())));
        if (wanted != height()) setFixedHeight(std::max(wanted, label_->fontMetrics().height()));
    }
    QLabel* label_;
};

// Builds the whole widget tree once; later changes only refill, show or hide its parts. The
// signals are connected after the widgets they touch exist, and the closing refresh hides the
// card, since there is no exchange yet.
AIExchangePanel::AIExchangePanel(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session)) {
    setObjectName(QStringLiteral("aiExchangePanel"));
    setMaximumSize(maximumWidth, maximumHeight);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* mark = plainLabel(T::sans(11, QFont::Bold), T::textPrimary);
    mark->setText(QStringLiteral("🤖"));
    header->addWidget(mark);
    auto kindFont = T::sans(9, QFont::Bold);
    kindFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    kind_ = plainLabel(kindFont, T::withAlpha(T::violetLight, 0.72));
    kind_->setObjectName(QStringLiteral("aiExchangeKind"));
    header->addWidget(kind_);
    source_ = plainLabel(T::sans(10, QFont::Medium), T::textMuted);
    source_->setObjectName(QStringLiteral("aiExchangeSource"));
    header->addWidget(source_);
    header->addStretch(1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("aiExchangeClose"));
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    close->setFont(T::sans(12, QFont::Bold));
    close->setCursor(Qt::PointingHandCursor);
    setColour(*close, T::textMuted);
    connect(close, &QToolButton::clicked, this, [this] { dismissAIExchange(); });
    header->addWidget(close);
    column->addLayout(header);

    answer_ = new AnswerView;
    column->addWidget(answer_);

    // Separator, command row and refusal share one parent, so an exchange without a command hides
    // them in one step.
    draftSection_ = new QWidget;
    auto* draftColumn = new QVBoxLayout(draftSection_);
    draftColumn->setContentsMargins(0, 0, 0, 0);
    draftColumn->setSpacing(7);
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(T::withAlpha(T::violet, 0.12).name(QColor::HexArgb)));
    draftColumn->addWidget(line);
    auto* draftRow = new QHBoxLayout;
    draftRow->setSpacing(8);
    mode_ = plainLabel(T::sans(9, QFont::Bold), T::textMuted);
    mode_->setObjectName(QStringLiteral("aiExchangeMode"));
    draftRow->addWidget(mode_);
    auto* command = new MiddleElidedLabel;
    command->setObjectName(QStringLiteral("aiExchangeCommand"));
    command->setFont(T::mono(10.5, QFont::Medium));
    setColour(*command, T::violetLight);
    command_ = command;
    draftRow->addWidget(command_, 1);
    risk_ = plainLabel(T::sans(9, QFont::Bold), T::greenLight);
    risk_->setObjectName(QStringLiteral("aiExchangeRisk"));
    draftRow->addWidget(risk_);
    insert_ = new AIComposerButton(localized(state_, "Insert"));
    insert_->setObjectName(QStringLiteral("aiExchangeInsert"));
    checkRisk_ = new AIComposerButton(localized(state_, "Check risk"));
    checkRisk_->setObjectName(QStringLiteral("aiExchangeCheckRisk"));
    copy_ = new AIComposerButton(localized(state_, "Copy"));
    copy_->setObjectName(QStringLiteral("aiExchangeCopy"));
    draftRow->addWidget(insert_);
    draftRow->addWidget(checkRisk_);
    draftRow->addWidget(copy_);
    draftColumn->addLayout(draftRow);
    refusal_ = plainLabel(T::sans(9, QFont::DemiBold), T::amber);
    refusal_->setObjectName(QStringLiteral("aiExchangeRefusal"));
    refusal_->setVisible(false);
    draftColumn->addWidget(refusal_);
    column->addWidget(draftSection_);

    connect(insert_, &QAbstractButton::clicked, this, [this] { insertDraft(); });
    connect(checkRisk_, &QAbstractButton::clicked, this, [this] { checkDraftRisk(); });
    connect(copy_, &QAbstractButton::clicked, this, [this] { copyDraft(); });

    // The session is shared and may outlive the card; the scoped connection ends with the card, so
    // this captured pointer is not used afterwards.
    sessionConnection_ = session_->changed.connect([this](TerminalSessionViewModel::Property property) {
        if (property != TerminalSessionViewModel::Property::latestAIExchange) return;
        // The signal names only the property, so the value is read here. An absent exchange leaves
        // the card as it is; closing it is up to dismissAIExchange.
        if (const auto& latest = session_->latestAIExchange(); latest && state_.preferences().localAIEnabled) showExchange(*latest);
    });
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) localAIEnabledChanged();
    });
    refresh();
}

AIExchangePanel::~AIExchangePanel() = default;

QString AIExchangePanel::answerText() const { return answer_->answer(); }

// isVisible also depends on the parents, so a hidden card or draft section reports no refusal even
// if the label still holds text.
QString AIExchangePanel::refusalText() const { return refusal_->isVisible() ? refusal_->text() : QString(); }

// Replaces whatever the card shows. The signal tells of the card appearing, not of new content:
// two exchanges in a row emit exchangeChanged(true) once.
void AIExchangePanel::showExchange(TerminalSessionViewModel::AIExchange exchange) {
    if (!state_.preferences().localAIEnabled) return;
    const bool appeared = !exchange_;
    exchange_ = std::move(exchange);
    // Reads the stored exchange, because the parameter has just been moved from.
    draft_ = aiExchangeDraft(*exchange_);
    // An earlier refusal concerned the previous draft.
    refusal_->setVisible(false);
    refresh();
    // Emitted after refresh, so a listener that asks for the card's state finds the new one.
    if (appeared) emit exchangeChanged(true);
}

// A second call does nothing, which keeps exchangeChanged(false) paired with an earlier true.
void AIExchangePanel::dismissAIExchange() {
    if (!exchange_) return;
    exchange_.reset();
    draft_.reset();
    refresh();
    emit exchangeChanged(false);
}

void AIExchangePanel::localAIEnabledChanged() {
    if (!state_.preferences().localAIEnabled) dismissAIExchange();
}

// Inserts at once or opens a confirmation, depending on the risk label. While a confirmation is
// open further calls are ignored, so there is one box at a time.
void AIExchangePanel::insertDraft() {
    if (!draft_ || confirmation_) return;
    if (!canSendInput(*session_)) {
        refusal_->setText(localized(state_, "Sesiunea nu primește input acum; draftul nu a fost inserat."));
        refusal_->setVisible(true);
        return;
    }
    refusal_->setVisible(false);
    // A copy, because draft_ can be replaced or reset while the box is open.
    const auto checked = draft_->checkedCommand;
    if (!draft_->risk.needsCaution) {
        insertConfirmed(checked);
        return;
    }
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("aiDraftConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(draft_->risk.label == "destructive" ? QMessageBox::Critical : QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(localized(state_, "Confirmă inserarea draftului AI"));
    // Host name, label and command are shown with their control characters made visible; what is
    // inserted stays the unaltered checked command.
    const auto visible = [](const std::string& data) { return visibleText(fromUTF8(data)).toStdString(); };
    box->setInformativeText(fromUTF8(state_.localizedFormat(
        aiDraftConfirmationKey, {visible(draft_->risk.label), visible(session_->host().name), visible(checked)})));
    auto* accept = box->addButton(localized(state_, "Inserează draftul"), QMessageBox::AcceptRole);
    auto* cancel = box->addButton(localized(state_, "Anulează"), QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    box->setEscapeButton(cancel);
    confirmation_ = box;
    // The command is captured now: the card may show another exchange by the time the answer comes.
    connect(box, &QMessageBox::finished, this, [this, box, accept, checked] {
        // Cleared before any return, since the box deletes itself on close and a leftover pointer
        // would block every later insertion.
        confirmation_ = nullptr;
        // Cancel, Escape and closing the box all end here.
        if (box->clickedButton() != accept) return;
        // The box does not block the program, so the session may have disconnected since the first
        // check.
        if (!canSendInput(*session_)) {
            refusal_->setText(localized(state_, "Sesiunea nu primește input acum; draftul nu a fost inserat."));
            refusal_->setVisible(true);
            return;
        }
        insertConfirmed(checked);
    });
    // Returns at once; the answer arrives through the finished signal above.
    box->open();
}

void AIExchangePanel::insertConfirmed(const std::string& checkedCommand) {
    session_->insertAIDraftCommand(checkedCommand);
    // Asked again after the insertion, so focus is requested only if the session can still take
    // input.
    if (canSendInput(*session_)) emit terminalFocusRequested();
}

void AIExchangePanel::checkDraftRisk() {
    if (!draft_) return;
    // Passes the command as shown in the draft, not the trimmed copy; the receiver of the signal
    // builds the prompt.
    emit checkRiskRequested(fromUTF8(draft_->command));
}

void AIExchangePanel::copyDraft() {
    if (!draft_) return;
    // Created on first use, so a clipboard given through setClipboard beforehand is kept.
    if (!clipboard_) clipboard_ = std::make_shared<QtClipboard>();
    // Copies the command itself, not the label's text, which may be cut in the middle or have
    // characters replaced.
    clipboard_->setText(draft_->command);
}

// Brings every widget in line with exchange_ and draft_. With no exchange the old texts stay in
// the hidden widgets and are overwritten by the next one.
void AIExchangePanel::refresh() {
    setVisible(exchange_.has_value() && state_.preferences().localAIEnabled);
    if (!exchange_) return;
    kind_->setText(visibleText(QStringLiteral("AI - ") + fromUTF8(aiExchangeKindLabel(exchange_->prompt))));
    source_->setText(visibleText(fromUTF8(aiExchangeSourceLine(*exchange_))));
    answer_->setAnswer(visibleAnswer(exchange_->response));
    draftSection_->setVisible(draft_.has_value());
    if (!draft_) return;
    const bool isDraft = draft_->mode == AIExchangeDraft::Mode::draft;
    mode_->setText(localized(state_, isDraft ? "Draft" : "Checked"));
    // The header knows command_ only as a QLabel because the eliding class is local to this file;
    // the constructor puts nothing else there, so the cast holds.
    static_cast<MiddleElidedLabel*>(command_)->setFullText(visibleText(fromUTF8(draft_->command)));
    risk_->setText(fromUTF8(draft_->risk.label));
    setColour(*risk_, draft_->risk.needsCaution ? T::amber : T::greenLight);
    // The title announces the extra step: a label that needs caution makes insertDraft ask first.
    insert_->setText(localized(state_, draft_->risk.needsCaution ? "Review Insert" : "Insert"));
    insert_->updateGeometry();
    // A checked command came from a security check already, so the button is offered for drafts
    // alone.
    checkRisk_->setVisible(isDraft);
    // Titles changed width; place the row now rather than on the next turn.
    layout()->activate();
}

void AIExchangePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the one-pixel border fully inside the widget: at a width of 980
    // the outline runs from 0.5 to 979.5 and the pen covers 0 to 980.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, T::withAlpha(T::violet, 0.08));
    wash.setColorAt(1, T::withAlpha(T::accent(), 0.05));
    painter.fillPath(shape, T::surface);
    // The wash is translucent and needs the surface colour painted beneath it; the border goes on
    // last.
    painter.fillPath(shape, wash);
    painter.setPen(QPen(T::withAlpha(T::violet, 0.15), 1));
    painter.drawPath(shape);
}

}  // namespace kestrix
