/*
 * Runs the bar in which the user types prompts for the assistant, with suggestions above it. Two
 * flags steer it: `open_`, which together with the preference decides visibility, and `sending_`,
 * which lets one prompt out at a time. Typed prompts and risk checks both end in
 * `sendAssistantPrompt`, which starts a coroutine on the main executor and clears `sending_` when
 * that finishes. `refresh` derives visibility and suggestions from the current state, so methods
 * change the flags first and call it afterwards.
 */
#include "ui/terminal/AIComposerView.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <exception>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <boost/asio/co_spawn.hpp>

#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/AIComposerButton.hpp"
#include "ui/terminal/AIExchangePanel.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/terminal/SlashSuggestionStrip.hpp"
#include "ui/widgets/KestrixKeyPress.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;
namespace asio = boost::asio;

namespace {

constexpr int exchangeCardInset = 244;



// The bar's violet-to-accent wash with its top line.
class ComposerBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient wash(rect().topLeft(), rect().bottomRight());
        wash.setColorAt(0, T::withAlpha(T::violet, 0.12));
        wash.setColorAt(1, T::withAlpha(T::accent(), 0.07));
        // The base colour goes down first because the wash over it is translucent.
        painter.fillRect(rect(), T::surface);
        painter.fillRect(rect(), wash);
        painter.fillRect(QRect(0, 0, width(), 1), T::withAlpha(T::violet, 0.2));
    }
};

// The parameters are taken by value so that they live in the coroutine's frame. The shared pointer
// thus keeps the session alive until the answer is complete, even if the view is gone by then.
asio::awaitable<void> askAssistant(std::shared_ptr<TerminalSessionViewModel> session, std::string prompt,
                                   LocalAIConfiguration local, AIProviderConfiguration provider) {
    auto answer = session->submitAssistantPrompt(std::move(prompt), std::move(local), std::move(provider));
    co_await std::move(answer);
}

}  // namespace

// With the preference off nothing is reserved, even if an exchange exists. With it on, an exchange
// alone gives 244, and an open composer adds the bar's height to that.
int aiOverlayBottomInset(bool localAIEnabled, bool composerOpen, bool hasExchange) {
    if (!localAIEnabled) return 0;
    return (composerOpen ? AIComposerView::barHeight : 0) + (hasExchange ? exchangeCardInset : 0);
}

// The child widgets start without a parent. Adding them to the layouts gives the strip and the bar
// to this view, and the input, labels and buttons to the bar.
AIComposerView::AIComposerView(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session)),
      strip_(new SlashSuggestionStrip([this](const TerminalSuggestion& suggestion) { applySuggestion(suggestion); })),
      bar_(new ComposerBar), input_(new QLineEdit), hint_(new QLabel), send_(new AIComposerButton(localized(state_, "▶ AI"))),
      close_(new AIComposerButton(QStringLiteral("×"))), refresh_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("aiComposer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(10, 0, 10, 0);
    stripRow->addWidget(strip_);
    column->addLayout(stripRow);
    column->addWidget(bar_);
    bar_->setFixedHeight(barHeight);

    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(14, 7, 14, 7);
    row->setSpacing(8);
    auto* mark = new QLabel(QStringLiteral("🤖"));
    mark->setFont(T::sans(14, QFont::Normal));
    row->addWidget(mark);

    input_->setObjectName(QStringLiteral("aiComposerInput"));
    input_->setFrame(false);
    input_->setFont(T::mono(12, QFont::Normal));
    input_->setPlaceholderText(localized(state_, "/explain  /fix  /suggest  /summarize  /security-check ..."));
    QPalette palette = input_->palette();
    // A transparent base lets the bar's wash show through the input field.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, T::textPrimary);
    palette.setColor(QPalette::PlaceholderText, T::textMuted);
    input_->setPalette(palette);
    row->addWidget(input_, 1);

    hint_->setText(localized(state_, "Enter → trimite · sugestii după /"));
    hint_->setTextFormat(Qt::PlainText);
    hint_->setFont(T::sans(10, QFont::Normal));
    // The colour is written with its alpha, since the default form of `name()` would drop it and
    // show the hint at full strength.
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(T::withAlpha(T::violet, 0.35).name(QColor::HexArgb)));
    row->addWidget(hint_);

    send_->setObjectName(QStringLiteral("aiComposerSend"));
    close_->setObjectName(QStringLiteral("aiComposerClose"));
    row->addWidget(send_);
    row->addWidget(close_);

    connect(input_, &QLineEdit::returnPressed, this, [this] { submitAIInput(); });
    // Fires for changes made in code as well, so clearing the input or applying a suggestion also
    // updates the strip.
    connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
        refresh_.schedule();
        emit inputTextChanged(text);
    });
    connect(send_, &QAbstractButton::clicked, this, [this] { submitAIInput(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { closeAIComposer(); });
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) localAIEnabledChanged();
    });
    // Focus given to the composer goes to its input.
    setFocusProxy(input_);
    setVisible(false);
    refresh();
}

AIComposerView::~AIComposerView() = default;

QString AIComposerView::inputText() const { return input_->text(); }

void AIComposerView::setInputText(const QString& text) {
    // Setting equal text again would still move the cursor to the end and drop the undo history.
    if (input_->text() != text) input_->setText(text);
}

std::vector<TerminalSuggestion> AIComposerView::currentSuggestions() const {
    const auto& preferences = state_.preferences();
    return terminalSuggestions(preferences.localAIEnabled, preferences.localAIEnabledCommands, input_->text().toStdString());
}

// Calling it while already open just returns the focus to the input and emits no signal. `refresh`
// has to run before `setFocus`, because a hidden input cannot take the keyboard.
void AIComposerView::openComposer() {
    if (!state_.preferences().localAIEnabled) return;
    const bool changed = !open_;
    open_ = true;
    refresh();
    input_->setFocus(Qt::OtherFocusReason);
    if (changed) emit composerOpenChanged(true);
}

// Typed text is kept and is there again on reopening. The terminal is offered the focus only if
// its session can take input, and this happens even when the composer was already closed.
void AIComposerView::closeAIComposer() {
    const bool changed = open_;
    open_ = false;
    input_->clearFocus();
    refresh();
    if (changed) emit composerOpenChanged(false);
    if (canSendInput(*session_)) emit terminalFocusRequested();
}

// Receives the keys that the input field leaves unhandled, such as Escape. Those ignored here too
// go to the base class, so a parent can still act on them.
void AIComposerView::keyPressEvent(QKeyEvent* event) {
    const auto result = handleMappedKeyPress(*event, [this](const KestrixKeyPress& key) {
        if (key.key == KestrixKeyPress::Key::escape) closeAIComposer();
    });
    if (result == KeyPressResult::ignored) QWidget::keyPressEvent(event);
}

void AIComposerView::toggleAIComposer() {
    if (open_) {
        closeAIComposer();
    } else {
        openComposer();
    }
}

void AIComposerView::submitAIInput() {
    const auto typed = input_->text().toStdString();
    const auto trimmed = std::string(text::trimmingWhitespaceAndNewlines(typed));
    // While a prompt is under way the method returns before clearing, so the text typed meanwhile
    // stays in the field.
    if (trimmed.empty() || sending_) return;
    // Lower case is used for the comparison only: "/Find Error" opens the search and is still sent
    // as typed. A bare "/find " is trimmed to "/find" and does not match.
    if (text::lowercased(trimmed).starts_with("/find ")) emit searchRequested();
    input_->clear();
    input_->setFocus(Qt::OtherFocusReason);
    // Set before the prompt leaves, so that no second one can start in between.
    setSending(true);
    sendAssistantPrompt(trimmed);
}

// Only fills in the text; nothing is sent until the user submits it.
void AIComposerView::applySuggestion(const TerminalSuggestion& suggestion) {
    input_->setText(QString::fromStdString(suggestion.value));
    input_->setFocus(Qt::OtherFocusReason);
}

// Sends a command for checking as if "/security-check" had been typed before it. The composer need
// not be open, and a draft in the input is discarded. Does nothing while another prompt is under
// way.
void AIComposerView::checkDraftRisk(const std::string& command) {
    if (sending_) return;
    input_->clear();
    input_->setFocus(Qt::OtherFocusReason);
    setSending(true);
    sendAssistantPrompt("/security-check " + command);
}

void AIComposerView::sendAssistantPrompt(std::string prompt) {
    // The settings of the moment the prompt leaves; the answer reaches the exchange card through the session.
    QPointer<AIComposerView> self(this);
    // The completion handler runs whether the coroutine returns or throws, so the send button
    // comes back in both cases. The guarded pointer covers a view destroyed while the answer was
    // pending.
    asio::co_spawn(state_.mainExecutor(),
                   askAssistant(session_, std::move(prompt), state_.localAIConfiguration(), state_.aiProviderConfiguration()),
                   [self](const std::exception_ptr&) {
                       if (self) self->finishAssistantSend();
                   });
}

void AIComposerView::finishAssistantSend() {
    setSending(false);
    // If the composer was closed while waiting, the focus stays where the user has moved it.
    if (isVisible()) input_->setFocus(Qt::OtherFocusReason);
}

// Returns early on an unchanged value, so `sendingChanged` reports real changes only.
void AIComposerView::setSending(bool sending) {
    if (sending_ == sending) return;
    sending_ = sending;
    send_->setText(sending_ ? QStringLiteral("...") : localized(state_, "▶ AI"));
    send_->setEnabled(!sending_);
    send_->updateGeometry();
    emit sendingChanged(sending_);
}

// Switching the preference off discards the draft and closes the composer at once, without asking
// for terminal focus as `closeAIComposer` does. While it is on, a scheduled refresh is enough to
// pick up a changed set of enabled commands.
void AIComposerView::localAIEnabledChanged() {
    if (state_.preferences().localAIEnabled) {
        refresh_.schedule();
        return;
    }
    input_->clear();
    if (open_) {
        open_ = false;
        emit composerOpenChanged(false);
    }
    refresh();
}

void AIComposerView::refresh() {
    const bool shown = open_ && state_.preferences().localAIEnabled;
    auto suggestions = shown ? currentSuggestions() : std::vector<TerminalSuggestion>{};
    // Has to come before the next line, which moves the list away.
    strip_->setVisible(!suggestions.empty());
    strip_->setSuggestions(std::move(suggestions));
    setVisible(shown);
    updateGeometry();
}

void connectAIExchangePanel(AIComposerView& composer, AIExchangePanel& panel) {
    // Passing the composer as context ends the connection when either object is destroyed, so the
    // captured reference is never used after the composer is gone.
    QObject::connect(&panel, &AIExchangePanel::checkRiskRequested, &composer,
                     [&composer](const QString& command) { composer.checkDraftRisk(command.toStdString()); });
}

}  // namespace kestrix
