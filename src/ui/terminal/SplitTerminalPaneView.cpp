/*
 * Shows one terminal session in a split pane, with a strip above it and an outline while the pane
 * is active. Session changes, preference changes and a new host all schedule refresh(), which
 * pushes a fresh set of values into the text view and updates the strip. Keyboard focus is asked
 * for by giving focusRequestID_ a new value and refreshing, and only when the session can take
 * input. Connecting waits for the first show, and both it and focus requests from clicks or
 * activation run on a later loop turn through runOnMainQueue().
 */
#include "ui/terminal/SplitTerminalPaneView.hpp"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/terminal/SplitScreenState.hpp"
#include "ui/terminal/TerminalScreenSupport.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

TerminalSemanticHighlighter::Mode highlighterMode(TerminalSemanticColorMode mode) {
    switch (mode) {
        case TerminalSemanticColorMode::off: return TerminalSemanticHighlighter::Mode::off;
        case TerminalSemanticColorMode::minimal: return TerminalSemanticHighlighter::Mode::minimal;
        case TerminalSemanticColorMode::rich: return TerminalSemanticHighlighter::Mode::rich;
    }
    // Reached only by a value outside the enumerators, which is then treated as rich.
    return TerminalSemanticHighlighter::Mode::rich;
}

}  // namespace

// The strip over the top of the terminal: a fading surface behind "user@name" and the status pill.
class SplitTerminalPaneView::Strip final : public QWidget {
public:
    explicit Strip(QWidget* parent) : QWidget(parent) { setObjectName("splitPane.strip"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, KestrixTheme::withAlpha(KestrixTheme::surface, 0.92));
        fade.setColorAt(1, KestrixTheme::withAlpha(KestrixTheme::surface, 0.15));
        painter.fillRect(rect(), fade);
    }
};

// The active pane's 1-point accent outline, drawn over everything and letting clicks through.
class SplitTerminalPaneView::Outline final : public QWidget {
public:
    explicit Outline(QWidget* parent) : QWidget(parent) {
        setObjectName("splitPane.outline");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Kept apart from the widget's visibility: the outline stays in place above the pane and
    // paints nothing while this is false.
    bool shown = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!shown) return;
        QPainter painter(this);
        painter.setPen(QPen(KestrixTheme::withAlpha(KestrixTheme::accent(), 0.25), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// The session must not be null; it is used during construction and kept for the life of the view.
// The connections to session and state come after the widgets are built, because refresh() touches
// all of them.
SplitTerminalPaneView::SplitTerminalPaneView(AppState& state, Host host, std::shared_ptr<TerminalSessionViewModel> session,
                                             std::function<void()> onActivate, QWidget* parent)
    : QWidget(parent), state_(state), host_(std::move(host)), session_(std::move(session)),
      onActivate_(std::move(onActivate)), focusRequestID_(UUID::random()) {
    setObjectName("splitPane.terminal");
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, KestrixTheme::background);
    setPalette(palette);

    // Built without the factory's focus grab: only the active pane takes the keyboard.
    view_ = new TerminalTextView(this);
    view_->setObjectName("splitPane.terminalTextView");
    const auto initial = representable();
    // Made once and handed to each updateView() call, so the text view is updated against the same
    // coordinator throughout.
    coordinator_ = initial.makeCoordinator();
    initial.updateView(*view_, coordinator_);
    // Presses on the terminal go to the canvas, not to this widget, so a filter is needed to
    // notice them; the strip gets one for the same reason.
    view_->canvas()->installEventFilter(this);

    strip_ = new Strip(this);
    strip_->installEventFilter(this);
    auto* stripLayout = new QHBoxLayout(strip_);
    stripLayout->setContentsMargins(10, 8, 10, 8);
    stripLayout->setSpacing(6);
    title_ = new QLabel(strip_);
    title_->setObjectName("splitPane.userHost");
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(KestrixTheme::mono(10.5, QFont::Normal));
    auto titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, KestrixTheme::textSecondary);
    title_->setPalette(titlePalette);
    pill_ = new KestrixPill("SYNC", KestrixTheme::textMuted, KestrixTheme::surfaceActive, KestrixTheme::border, strip_);
    pill_->setObjectName("splitPane.status");
    wait_ = new terminal_screen::ElidedLabel(strip_);
    wait_->setObjectName("splitPane.wait");
    wait_->setTextFormat(Qt::PlainText);
    wait_->setFont(KestrixTheme::sans(10, QFont::Medium));
    terminal_screen::setTextColour(*wait_, KestrixTheme::textMuted);
    // The horizontal size hint is ignored, so a long wait text takes whatever room is left and
    // cannot force the pane wider.
    wait_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wait_->hide();
    stripLayout->addWidget(title_, 0, Qt::AlignVCenter);
    stripLayout->addWidget(pill_, 0, Qt::AlignVCenter);
    stripLayout->addWidget(wait_, 1, Qt::AlignVCenter);
    stripLayout->addStretch(0);

    outline_ = new Outline(this);

    sessionChanged_ = session_->changed.connect([this](TerminalSessionViewModel::Property) { refresher_.schedule(); });
    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) refresher_.schedule();
    });
    refresh();
}

SplitTerminalPaneView::~SplitTerminalPaneView() = default;

void SplitTerminalPaneView::setFocused(bool focused) {
    // Without a change there is nothing to redraw, and repeated display() calls do not take the
    // keyboard again.
    if (focused_ == focused) return;
    focused_ = focused;
    outline_->shown = focused;
    outline_->update();
    if (focused) runOnMainQueue([](SplitTerminalPaneView& pane) { pane.requestFocusIfReady(); });
}

void SplitTerminalPaneView::setHost(Host host) {
    host_ = std::move(host);
    refresher_.schedule();
}

TerminalViewRepresentable SplitTerminalPaneView::representable() const {
    const auto& preferences = state_.preferences();
    // The session supplies the base values; the split pane then sets its own font size, spacing,
    // colours and inset over them.
    auto value = sessionRepresentable(session_, focusRequestID_);
    value.fontSize = preferences.terminalFontSize;
    value.lineHeight = state_.terminalLinePadding();
    value.semanticColorMode = highlighterMode(preferences.terminalSemanticColorMode);
    value.cursorVisible = value.inputEnabled;  // whether or not the prompt was recognised
    value.themeVariant = preferences.appearanceAccentChoice;
    value.bottomInset = 0;
    return value;
}

void SplitTerminalPaneView::refresh() {
    const auto shown = representable();
    shown.updateView(*view_, coordinator_);
    // A connect drops a size the view reported before it, so the session hears the size again at each step
    // of the connection until it holds it.
    const auto stateCase = session_->connectionState().stateCase();
    if (stateCase != seenStateCase_) {
        // Recorded before the size is sent, so one connection state leads to at most one size
        // report here, even if the report itself causes another refresh.
        seenStateCase_ = stateCase;
        const auto viewport = view_->computeViewport(shown.fontSize, shown.lineHeight, shown.bottomInset);
        const auto& held = session_->lastViewport();
        // Sent only when it differs: a view of 120 by 40 against a held 80 by 24 is reported, an
        // equal size is not. With no viewport to compute, nothing is sent until a later state
        // change.
        if (viewport && (!held || held->columns != viewport->columns || held->rows != viewport->rows)) {
            session_->updateViewport(viewport->columns, viewport->rows);
        }
    }
    title_->setText(visibleText(QString::fromStdString(split::strip(host_))));
    const auto status = split::paneStatus(canSendInput(*session_), session_->isAwaitingPrompt());
    pill_->setText(QString::fromStdString(status.text));
    switch (status.look) {
        case split::PaneStatus::Look::stream:
            pill_->setColors(KestrixTheme::amber, KestrixTheme::amberTint, KestrixTheme::withAlpha(KestrixTheme::amber, 0.2));
            break;
        case split::PaneStatus::Look::live:
            pill_->setColors(KestrixTheme::greenLight, KestrixTheme::greenTint, KestrixTheme::withAlpha(KestrixTheme::green, 0.2));
            break;
        case split::PaneStatus::Look::sync:
            pill_->setColors(KestrixTheme::textMuted, KestrixTheme::surfaceActive, KestrixTheme::border);
            break;
    }
    // The words the tab's header uses for the same wait.
    if (const auto& wait = session_->connectionSlotWait()) {
        wait_->setText(QString::fromStdString(state_.localizedFormat(
            "connectionLimit.waiting", {static_cast<std::int64_t>(wait->inUse), static_cast<std::int64_t>(wait->limit)})));
        wait_->show();
    } else {
        wait_->hide();
    }
    outline_->update();
}

void SplitTerminalPaneView::requestFocusIfReady() {
    // A request made too early is dropped, not stored; a later click or activation makes a new
    // one.
    if (!canSendInput(*session_)) return;
    focusRequestID_ = UUID::random();
    refresh();
}

void SplitTerminalPaneView::runOnMainQueue(std::function<void(SplitTerminalPaneView&)> block) {
    // The timer is bound to this view, so the block is dropped if the view is deleted first, as
    // happens when the pane swaps its body.
    QTimer::singleShot(0, this, [this, block = std::move(block)] { block(*this); });
}

bool SplitTerminalPaneView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && (watched == view_->canvas() || watched == strip_)) {
        if (onActivate_) onActivate_();
        // Needed besides onActivate_: on a pane that is already active, setFocused() returns
        // early, and this request is what brings the keyboard back. It runs after the press has
        // been handled.
        runOnMainQueue([](SplitTerminalPaneView& pane) { pane.requestFocusIfReady(); });
    }
    // The press is only observed, not consumed, so the canvas still receives it and can start a
    // selection.
    return QWidget::eventFilter(watched, event);
}

void SplitTerminalPaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The terminal starts under the strip, so the strip never covers its first row.
    const int stripHeight = strip_->sizeHint().height();
    strip_->setGeometry(0, 0, width(), stripHeight);
    // With a height of 300 and a strip of 30, the terminal starts at 30 and is 270 tall; a pane
    // shorter than the strip gives it height 0, not a negative one.
    view_->setGeometry(0, stripHeight, width(), std::max(height() - stripHeight, 0));
    outline_->setGeometry(rect());
    strip_->raise();
    // Raised last, so the outline lies over the strip as well as the terminal.
    outline_->raise();
}

void SplitTerminalPaneView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show connects; hiding and showing the pane again does not start another
    // attempt from here.
    if (appeared_) return;
    appeared_ = true;
    runOnMainQueue([](SplitTerminalPaneView& pane) {
        // Connecting comes first, so the focus request sees the state that the call leaves behind.
        // An inactive pane connects too but leaves the keyboard where it is.
        pane.session_->connectIfNeeded();
        if (pane.focused_) pane.requestFocusIfReady();
    });
}

}  // namespace kestrix
