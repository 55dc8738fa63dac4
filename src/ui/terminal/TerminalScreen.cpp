/*
 * Shows either an empty page or the view of the active tab's session. Changes of navigation or
 * hosts schedule a refresh that picks one of the two; a session view is kept while its session
 * stays the same and is deleted and rebuilt for another. The session view builds its bars,
 * terminal and panels once and afterwards shows and hides them, except the trust bar, which is
 * made anew for each different pending host key. The screen state belongs to the outer widget, so
 * it outlives a single session view, and its composer part is copied to the application's draft.
 */
#include "ui/terminal/TerminalScreen.hpp"

#include <algorithm>

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/AIComposerView.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"
#include "ui/terminal/KeyringLockedBar.hpp"
#include "ui/terminal/SessionHeaderBar.hpp"
#include "ui/terminal/TerminalScreenSupport.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

using terminal_screen::plainLabel;

// A plain container on a theme colour, with optional 1 px lines along its edges.
class Panel : public QWidget {
public:
    Panel(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {}
    // An unset colour draws no line. These are plain fields that trigger no repaint, so they are
    // set while the screen is being built.
    std::optional<QColor> top, bottom, leading;
    // Rounds the two top corners; the bottom ones stay square.
    double topRadius = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (topRadius > 0) {
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box(rect());
            QPainterPath shape;
            // The rounded box rounds all four corners, and the rectangle from topRadius downwards
            // squares the lower two again. With a radius of 10 only the top 10 rows keep their
            // curve. The winding fill joins the overlapping shapes; the default odd-even rule
            // would cut the overlap out.
            shape.addRoundedRect(box, topRadius, topRadius);
            shape.addRect(box.adjusted(0, topRadius, 0, 0));
            shape.setFillRule(Qt::WindingFill);
            painter.setClipPath(shape.simplified());
        }
        // The clip set above still applies here and to the lines that follow, so the top line ends
        // where the corners curve away.
        painter.fillRect(rect(), fill_);
        if (top) terminal_screen::drawEdgeLine(painter, rect(), *top, true);
        if (bottom) terminal_screen::drawEdgeLine(painter, rect(), *bottom, false);
        if (leading) painter.fillRect(QRect(0, 0, 1, height()), *leading);
    }

private:
    QColor fill_;
};

// A slot holding one piece built elsewhere, shown and hidden by the session view.
QWidget* slotFor(QWidget* piece, Panel* frame, int topMargin, int bottomMargin, int leftMargin) {
    auto* layout = new QVBoxLayout(frame);
    // The frame paints its 1 px line itself and a child would cover it, so the margin leaves that
    // pixel free: at the bottom for the search bar, on the left for the info panel, at the top for
    // the history.
    layout->setContentsMargins(leftMargin, topMargin, 0, bottomMargin);
    layout->setSpacing(0);
    layout->addWidget(piece);
    return frame;
}

// The session view: header, trust bar, search bar, terminal with its overlays and side panel, history drawer.
class ActiveTerminalScreen : public QWidget, public TerminalFocusHost {
public:
    ActiveTerminalScreen(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, Host host,
                         ActiveTerminalScreenState& screen, const TerminalScreenParts& parts, QWidget* parent)
        : QWidget(parent), state_(state), session_(std::move(session)), screen_(screen) {
        setObjectName(QStringLiteral("activeTerminalScreen"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        const auto bind = [&](const TerminalScreenParts::Factory& factory) -> std::function<QWidget*(QWidget*)> {
            if (!factory) return {};
            // Takes a copy of the factory, so the function stays valid even if it is called after
            // the constructor's parts have gone.
            return [this, factory](QWidget* parent) { return factory(state_, session_, parent); };
        };
        header_ = new SessionHeaderBar(state_, session_, screen_, std::move(host),
                                       {bind(parts.streamingDetails), bind(parts.moreActionsMenu)}, this);
        column->addWidget(header_);

        // Holds the trust bar's place in the column while bars come and go inside it;
        // rebuildTrustBar fills it and hides it when it is empty.
        trustSlot_ = new QWidget(this);
        trustSlot_->setObjectName(QStringLiteral("activeTerminalScreen.trustSlot"));
        trustLayout_ = new QVBoxLayout(trustSlot_);
        trustLayout_->setContentsMargins(0, 0, 0, 0);
        column->addWidget(trustSlot_);

        // A failed connection says why over the terminal, which holds nothing live.
        auto* failure = new Panel(KestrixTheme::redTint, this);
        failure->bottom = KestrixTheme::borderSubtle;
        failure->setObjectName(QStringLiteral("activeTerminalScreen.failure"));
        auto* failureRow = new QVBoxLayout(failure);
        failureRow->setContentsMargins(14, 8, 14, 8);
        failureRow->setSpacing(0);
        failureText_ = plainLabel(KestrixTheme::sans(11, QFont::DemiBold), KestrixTheme::red, failure,
                                  "activeTerminalScreen.failureText");
        failureText_->setWordWrap(true);
        failureText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        failureRow->addWidget(failureText_, 1);
        // A connect that stopped at a locked keyring offers the ways in.
        keyringLocked_ = new KeyringLockedBar(state_, session_, failure);
        // As a child of the failure panel it is in sight only while that panel is.
        failureRow->addWidget(keyringLocked_);
        failureSlot_ = failure;
        column->addWidget(failureSlot_);

        // Credentials a save could not keep after its form was gone: said here, where it stays in sight.
        auto* notKept = new Panel(KestrixTheme::amberTint, this);
        notKept->bottom = KestrixTheme::borderSubtle;
        notKept->setObjectName(QStringLiteral("activeTerminalScreen.credentialsNotKept"));
        auto* notKeptRow = new QHBoxLayout(notKept);
        notKeptRow->setContentsMargins(14, 8, 14, 8);
        notKeptText_ = plainLabel(KestrixTheme::sans(11, QFont::DemiBold), KestrixTheme::amber, notKept,
                                  "activeTerminalScreen.credentialsNotKeptText");
        notKeptText_->setWordWrap(true);
        notKeptRow->addWidget(notKeptText_, 1);
        // The button hides nothing itself; refreshNotKept does that once the state no longer has
        // the notice.
        auto* dismiss = new KestrixSmallButton(QStringLiteral("×"), KestrixSmallButton::Style::defaultStyle,
                                               [this] { state_.dismissSSHCredentialsNotKeptNotice(session_->host().id); }, notKept);
        dismiss->setObjectName(QStringLiteral("activeTerminalScreen.credentialsNotKeptClose"));
        notKeptRow->addWidget(dismiss, 0, Qt::AlignTop);
        notKeptSlot_ = notKept;
        column->addWidget(notKeptSlot_);

        if (parts.searchBar) {
            auto* frame = new Panel(KestrixTheme::surface, this);
            frame->bottom = KestrixTheme::borderSubtle;
            // The bar is kept apart from its slot, because refresh shows and hides the slot but
            // gives the keyboard to the bar.
            searchBar_ = parts.searchBar(state_, session_, frame);
            searchSlot_ = slotFor(searchBar_, frame, 0, 1, 0);
            searchSlot_->setObjectName(QStringLiteral("activeTerminalScreen.searchSlot"));
            column->addWidget(searchSlot_);
        }

        auto* mainRow = new QHBoxLayout;
        mainRow->setContentsMargins(0, 0, 0, 0);
        mainRow->setSpacing(0);
        // The terminal area has the stretch in both directions, so a bar or panel that opens takes
        // its room from the terminal and nothing else moves out of the window for it.
        mainRow->addWidget(makeTerminalArea(parts), 1);
        if (parts.infoPanel) {
            auto* frame = new Panel(KestrixTheme::surface, this);
            frame->leading = KestrixTheme::borderSubtle;
            infoSlot_ = slotFor(parts.infoPanel(state_, session_, frame), frame, 0, 0, 1);
            infoSlot_->setObjectName(QStringLiteral("activeTerminalScreen.infoSlot"));
            infoSlot_->setFixedWidth(240);
            mainRow->addWidget(infoSlot_);
        }
        column->addLayout(mainRow, 1);

        if (parts.historyPanel) {
            auto* frame = new Panel(KestrixTheme::surfaceRaised, this);
            frame->top = KestrixTheme::borderStrong;
            frame->topRadius = 10;
            auto* shadow = new QGraphicsDropShadowEffect(frame);
            shadow->setColor(QColor(0, 0, 0, 128));
            shadow->setBlurRadius(15);
            // The negative offset casts the shadow upwards, towards the terminal above the drawer.
            shadow->setOffset(0, -8);
            frame->setGraphicsEffect(shadow);
            historySlot_ = slotFor(parts.historyPanel(state_, session_, frame), frame, 1, 0, 0);
            historySlot_->setObjectName(QStringLiteral("activeTerminalScreen.historySlot"));
            column->addWidget(historySlot_);
        }

        // Starting from the present values lets the refresh at the end of the constructor see no
        // change, so building the view moves no focus; showEvent does that.
        lastCanSend_ = canSendInput(*session_);
        lastSearchOpen_ = screen_.values().isSearchOpen;
        lastLocalAIEnabled_ = state_.preferences().localAIEnabled;
        // A new exchange or search query goes into the screen state at once. Connection and
        // host-key changes affect which bars are visible, so they schedule a refresh.
        sessionChanged_ = session_->changed.connect([this](TerminalSessionViewModel::Property property) {
            using P = TerminalSessionViewModel::Property;
            if (property == P::latestAIExchange) screen_.sessionExchangeChanged(session_->latestAIExchange());
            if (property == P::terminalSearchQuery) screen_.sessionSearchQueryChanged(session_->terminalSearchQuery());
            if (property == P::connectionState || property == P::pendingHostKeyState) refresher_.schedule();
        });
        stateChanged_ = state_.changed.connect([this](AppStateField field) {
            if (field == AppStateField::preferences) {
                // The signal comes for every kind of preference, so the last value is kept and
                // only the switch from on to off reaches the screen state.
                const bool enabled = state_.preferences().localAIEnabled;
                if (lastLocalAIEnabled_ && !enabled) screen_.localAIDisabled();
                lastLocalAIEnabled_ = enabled;
            }
            if (field == AppStateField::viewFlags || field == AppStateField::preferences ||
                field == AppStateField::sshCredentialSave) {
                refresher_.schedule();
            }
        });
        screenChanged_ = screen_.changed.connect([this] { refresher_.schedule(); });
        // Once the screen has caught up with the tab brought to the front.
        focusRequested_ = state_.terminalFocusRequested.connect(
            [this] { QTimer::singleShot(0, this, [this] { focusKeyboardTarget(); }); });
        // Runs directly and not through the refresher, so each slot has its proper visibility
        // before the view is first shown.
        refresh();
    }

    void setHost(Host host) { header_->setHost(std::move(host)); }

    // Needs the binding that makeTerminalArea creates. The header is built earlier, so nothing in
    // it may ask for the focus while it is being constructed.
    void requestTerminalFocus() override { binding_->requestFocus(); }
    // Valid from the start of the constructor body, as the reference is set in the initialiser
    // list before a part is built.
    ActiveTerminalScreenState* screenState() override { return &screen_; }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        focusKeyboardTarget();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A press on the terminal takes the keyboard back from an open composer or search bar. The
        // event is passed on, so the terminal still handles the click.
        if (event->type() == QEvent::MouseButtonPress) focusTerminalIfReady(this, *session_);
        return QWidget::eventFilter(watched, event);
    }

private:
    // An open composer keeps the keyboard, so text meant for the assistant never reaches the shell; otherwise
    // the terminal takes it when it can.
    void focusKeyboardTarget() {
        // isVisibleTo asks whether the composer would be visible if this view were, so the answer
        // is right even before the window is on screen.
        if (composer_ && composer_->isVisibleTo(this)) {
            composer_->setFocus(Qt::OtherFocusReason);
            // After a new terminal view's own first focus, which waits for the next turn of the loop.
            QTimer::singleShot(0, composer_, [composer = composer_] {
                // Asked again because the composer may have been hidden in the meantime. As the
                // timer's context object it also cancels the call if it is deleted first.
                if (composer->isVisible()) composer->setFocus(Qt::OtherFocusReason);
            });
            return;
        }
        focusTerminalIfReady(this, *session_);
    }

    QWidget* makeTerminalArea(const TerminalScreenParts& parts) {
        auto* area = new Panel(KestrixTheme::background, this);
        area->setObjectName(QStringLiteral("activeTerminalScreen.terminalArea"));
        auto* grid = new QGridLayout(area);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        binding_ = new TerminalSessionViewBinding(session_, area);
        // The callback is handed over before the overlay exists; applyTerminalLooks allows for
        // that and reserves no room while there is none.
        binding_->setLooks([this](TerminalViewRepresentable& value) { applyTerminalLooks(value); });
        auto* view = binding_->view();
        grid->addWidget(view, 0, 0);
        // Qt delivers a press to the innermost widget first, so the canvas needs the filter as
        // well as the view around it.
        view->installEventFilter(this);
        view->canvas()->installEventFilter(this);

        if (parts.aiExchangeCard || parts.aiComposer) {
            overlay_ = new QWidget(area);
            overlay_->setObjectName(QStringLiteral("activeTerminalScreen.aiOverlay"));
            auto* stack = new QVBoxLayout(overlay_);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            if (parts.aiExchangeCard) {
                // The card is made before the composer: it stands above it, and makeComposer
                // searches the overlay's children for cards to connect to.
                card_ = parts.aiExchangeCard(state_, session_, overlay_);
                stack->addWidget(card_);
            }
            if (parts.aiComposer) {
                composer_ = parts.aiComposer(state_, session_, overlay_);
                stack->addWidget(composer_);
            }
            // Shares the terminal's grid cell, so the overlay lies over the lower part of the
            // terminal and takes no height from it. The text is kept clear of it through
            // bottomInset.
            grid->addWidget(overlay_, 0, 0, Qt::AlignBottom);
        }
        return area;
    }

    // The preferences' font and colours, and the room the AI overlays keep free under the text.
    void applyTerminalLooks(TerminalViewRepresentable& value) const {
        const auto& preferences = state_.preferences();
        value.fontSize = preferences.terminalFontSize;
        value.lineHeight = state_.terminalLinePadding();
        switch (preferences.terminalSemanticColorMode) {
            case TerminalSemanticColorMode::off: value.semanticColorMode = TerminalSemanticHighlighter::Mode::off; break;
            case TerminalSemanticColorMode::minimal: value.semanticColorMode = TerminalSemanticHighlighter::Mode::minimal; break;
            case TerminalSemanticColorMode::rich: value.semanticColorMode = TerminalSemanticHighlighter::Mode::rich; break;
        }
        // The cursor is where the shell or the program puts it (hidden only when it hides it), whether or not
        // the prompt was recognised.
        value.cursorVisible = canSendInput(*session_);
        value.themeVariant = preferences.appearanceAccentChoice;
        const auto& values = screen_.values();
        // The state can say that the composer is open or an exchange exists although this screen
        // has no such part. Each flag therefore counts only together with its widget, so no empty
        // room is left under the text.
        value.bottomInset = overlay_ ? aiOverlayBottomInset(preferences.localAIEnabled, values.isAIComposerOpen && composer_,
                                                            values.aiExchange.has_value() && card_)
                                     : 0;
    }

    void rebuildTrustBar() {
        const auto& pending = session_->pendingHostKeyState();
        // A refresh comes for many unrelated reasons. While the same key is still pending the bar
        // stays, so it is not replaced under the user's pointer.
        if (trustBar_ && pending && trustBar_->pending() == *pending) return;
        // The bar may be inside its own click handler; it goes once that has returned.
        if (trustBar_) {
            // Deletion waits for the event loop, and until then the old bar is still in the
            // layout; hiding it keeps two bars from showing together.
            trustBar_->hide();
            trustBar_->deleteLater();
            trustBar_ = nullptr;
        }
        if (pending) {
            trustBar_ = new HostKeyTrustBar(state_, session_, *pending, trustSlot_);
            trustLayout_->addWidget(trustBar_);
        }
        trustSlot_->setVisible(trustBar_ != nullptr);
    }

    void refreshFailure() {
        const auto& state = session_->connectionState();
        // While a host-key decision is pending, the trust bar says what happened.
        const bool failed = state.stateCase() == SSHConnectionState::Case::failed && !session_->pendingHostKeyState();
        if (failed) {
            // A failed state that carries no error still gets a text, the one for an unknown
            // error.
            const auto error = state.error().value_or(SSHError::unknown());
            terminal_screen::setData(*failureText_, session_->texts().sshErrorDescription(error));
        }
        // Tied to the visible failure, so the keyring bar stays away while a host-key decision is
        // pending. It is refreshed before it is shown.
        const bool locked = failed && state_.sshKeyringLocked(session_->host().id);
        if (locked) keyringLocked_->refresh();
        keyringLocked_->setVisible(locked);
        failureSlot_->setVisible(failed);
    }

    void refreshNotKept() {
        // The notice is looked up by the host and not by the session, so views of other sessions
        // on the same host find it too. A null pointer means there is none.
        const auto* notice = state_.sshCredentialsNotKeptNotice(session_->host().id);
        if (notice) terminal_screen::setData(*notKeptText_, *notice);
        notKeptSlot_->setVisible(notice != nullptr);
    }

    // Brings the bars, panels and overlays into line with the session, application and screen
    // state. It works from the current values, not from what changed, so one run can stand for
    // several changes. Slots whose factory was empty are null and are skipped.
    void refresh() {
        rebuildTrustBar();
        refreshFailure();
        refreshNotKept();
        const auto& values = screen_.values();
        const auto& flags = state_.viewFlags();
        if (searchSlot_) searchSlot_->setVisible(values.isSearchOpen);
        if (infoSlot_) infoSlot_->setVisible(flags.isRightPanelOpen);
        if (historySlot_) historySlot_->setVisible(flags.isHistoryPanelOpen);
        if (overlay_) {
            const bool enabled = state_.preferences().localAIEnabled;
            // Card and composer are set first, because the overlay's visibility follows from
            // theirs. isVisibleTo leaves the overlay's own state out of the question; with
            // isVisible a hidden overlay would find its children hidden and never come back.
            if (card_) card_->setVisible(enabled && values.aiExchange.has_value());
            if (composer_) composer_->setVisible(enabled && values.isAIComposerOpen);
            overlay_->setVisible(enabled && ((card_ && card_->isVisibleTo(overlay_)) ||
                                             (composer_ && composer_->isVisibleTo(overlay_))));
        }
        const bool canSend = canSendInput(*session_);
        // Only the change from no input to input moves the focus, for example when a connect
        // completes. Doing it on each refresh would pull the keyboard out of the search bar while
        // the user types. It comes after the overlay was updated, since the composer's visibility
        // decides the target.
        if (canSend && !lastCanSend_) focusKeyboardTarget();
        lastCanSend_ = canSend;
        // The bar that just opened takes the keyboard, so the first letters typed search, not reach the shell.
        if (searchBar_ && values.isSearchOpen && !lastSearchOpen_) searchBar_->setFocus(Qt::OtherFocusReason);
        // Stored after the comparison, so a bar that stays open does not take the keyboard again.
        lastSearchOpen_ = values.isSearchOpen;
        // The cursor and the room under the text depend on the values handled here, so the
        // terminal is refreshed along with them.
        binding_->scheduleRefresh();
    }

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    // Owned by TerminalScreen, which deletes this view before the state goes.
    ActiveTerminalScreenState& screen_;
    SessionHeaderBar* header_;
    QWidget* trustSlot_;
    QVBoxLayout* trustLayout_;
    // Null while no host-key decision is pending.
    HostKeyTrustBar* trustBar_ = nullptr;
    QWidget* failureSlot_ = nullptr;
    QLabel* failureText_ = nullptr;
    KeyringLockedBar* keyringLocked_ = nullptr;
    QWidget* notKeptSlot_ = nullptr;
    QLabel* notKeptText_ = nullptr;
    // From here to the composer, a null pointer means that the screen was given no factory for the
    // part.
    QWidget* searchSlot_ = nullptr;
    QWidget* searchBar_ = nullptr;
    QWidget* infoSlot_ = nullptr;
    QWidget* historySlot_ = nullptr;
    QWidget* overlay_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* composer_ = nullptr;
    TerminalSessionViewBinding* binding_ = nullptr;
    // The values last seen, kept to tell a change from a state that merely goes on.
    bool lastCanSend_ = false;
    bool lastSearchOpen_ = false;
    bool lastLocalAIEnabled_ = true;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    // Members are destroyed in reverse order, so the connections declared at the end are cut first
    // and no signal reaches a view that is already partly gone.
    boost::signals2::scoped_connection sessionChanged_;
    boost::signals2::scoped_connection stateChanged_;
    boost::signals2::scoped_connection screenChanged_;
    boost::signals2::scoped_connection focusRequested_;
};

QWidget* makeEmptyState(AppState& state, QWidget* parent) {
    auto* empty = new Panel(KestrixTheme::background, parent);
    empty->setObjectName(QStringLiteral("terminalScreen.empty"));
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(16);
    // This stretch and the one after the last item share the spare height equally, which centres
    // the group.
    column->addStretch(1);
    auto* icon = new QLabel(empty);
    icon->setObjectName(QStringLiteral("terminalScreen.empty.icon"));
    const auto themed = QIcon::fromTheme(QStringLiteral("utilities-terminal"));
    // A desktop theme without this icon gets a prompt sign drawn as text at the same size of 40
    // pixels.
    if (!themed.isNull()) {
        icon->setPixmap(themed.pixmap(40, 40));
    } else {
        QFont font = icon->font();
        font.setPixelSize(40);
        font.setWeight(QFont::Light);
        icon->setFont(font);
        icon->setTextFormat(Qt::PlainText);
        icon->setText(QStringLiteral(">_"));
        terminal_screen::setTextColour(*icon, KestrixTheme::textMuted);
    }
    auto* title = plainLabel(KestrixTheme::sans(18, QFont::Bold), KestrixTheme::textPrimary, empty, "terminalScreen.empty.title");
    title->setText(QString::fromStdString(state.localizedText("Niciun host SSH selectat")));
    auto* hint = plainLabel(KestrixTheme::sans(12, QFont::Normal), KestrixTheme::textMuted, empty, "terminalScreen.empty.hint");
    hint->setText(QString::fromStdString(state.localizedText("Alege un host din sidebar sau deschide o conexiune nouă.")));
    // The click handler keeps a reference to the state, which has to outlive the page.
    auto* button = new KestrixSmallButton(QString::fromStdString(state.localizedText("＋ Consolă Nouă")),
                                          KestrixSmallButton::Style::primary, [&state] { state.openNewConsole(); }, empty);
    button->setObjectName(QStringLiteral("terminalScreen.empty.newConsole"));
    // The casts give the braced list a single element type, as the four pointers differ in theirs.
    for (QWidget* item : {static_cast<QWidget*>(icon), static_cast<QWidget*>(title), static_cast<QWidget*>(hint),
                          static_cast<QWidget*>(button)}) {
        column->addWidget(item, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return empty;
}

}  // namespace

TerminalScreen::TerminalScreen(AppState& state, TerminalScreenParts parts, QWidget* parent)
    : QWidget(parent), state_(state), parts_(std::move(parts)) {
    setObjectName(QStringLiteral("terminalScreen"));
    stack_ = new QStackedLayout(this);
    empty_ = makeEmptyState(state_, this);
    stack_->addWidget(empty_);
    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        // The session is looked up at once and the widgets follow in the scheduled refresh, which
        // then finds the new session. A change of the hosts leaves the session alone but may alter
        // or remove the host shown.
        if (field == AppStateField::navigation) refreshCurrentSession();
        if (field == AppStateField::navigation || field == AppStateField::hosts) refresher_.schedule();
    });
    // The composer comes back as the user left it on another screen: open or closed, with its text.
    const auto& draft = state_.aiComposerDraft();
    // With local AI switched off the composer stays closed whatever the draft says; its text is
    // taken over all the same.
    const bool localAIEnabled = state_.preferences().localAIEnabled;
    screenState_.change([&](ActiveTerminalScreenState::Values& values) {
        values.isAIComposerOpen = localAIEnabled && draft.isOpen;
        values.aiInputFocused = values.isAIComposerOpen;
        values.aiInput = draft.text;
    });
    // Connected after the draft was taken over, so restoring it does not write it straight back.
    // Later changes of the screen state each store the open flag and the text.
    screenChanged_ = screenState_.changed.connect([this] {
        const auto& values = screenState_.values();
        state_.setAIComposerDraft({values.isAIComposerOpen, values.aiInput});
    });
    // The session has to be looked up first, because refresh compares and shows what is stored
    // here.
    refreshCurrentSession();
    refresh();
}

// As a child widget the view would otherwise be deleted by the QWidget base, after the members of
// this class have already been destroyed.
TerminalScreen::~TerminalScreen() {
    // The session view's connections go before the state they read.
    delete sessionView_;
}

// Goes from the active tab's ID to the tab, then to its host ID and the host. A missing link
// anywhere gives none, for example a tab without a host or a host no longer in the list. The
// result is a copy, so it stays valid when the list changes.
std::optional<Host> TerminalScreen::activeHost(const AppState& state) {
    const auto& tabID = state.activeTabID();
    if (!tabID) return std::nullopt;
    const auto& tabs = state.tabs();
    const auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const SessionTab& listed) { return listed.id == *tabID; });
    if (tab == tabs.end() || !tab->hostID) return std::nullopt;
    const auto& hosts = state.hosts();
    const auto host = std::find_if(hosts.begin(), hosts.end(), [&](const Host& listed) { return listed.id == *tab->hostID; });
    if (host == hosts.end()) return std::nullopt;
    return *host;
}

void TerminalScreen::refreshCurrentSession() { currentSession_ = state_.activeTerminalSessionModel(); }

void TerminalScreen::refresh() {
    const auto host = activeHost(state_);
    if (!host || !currentSession_) {
        if (sessionView_) {
            // Deleted and not merely hidden, so its connections and its hold on the session end
            // here.
            delete sessionView_;
            sessionView_ = nullptr;
            shownSession_.reset();
        }
        // Once the empty page has been shown, the next session view starts afresh.
        restoredFromDraft_ = false;
        stack_->setCurrentWidget(empty_);
        return;
    }
    // For the same session only the host's details can differ, so the view keeps its terminal,
    // panels and focus. The cast holds because the pointer is only ever given an
    // ActiveTerminalScreen.
    if (sessionView_ && shownSession_ == currentSession_) {
        static_cast<ActiveTerminalScreen*>(sessionView_)->setHost(*host);
        return;
    }
    // A view built after the empty state starts afresh, but not the first one of a screen that took up the
    // composer where another screen left it.
    if (!sessionView_ && !restoredFromDraft_) screenState_.startAfresh();
    // The exception serves one view. Going straight from one session to another does not reach
    // startAfresh either, since a view still exists at that point.
    restoredFromDraft_ = false;
    // The old view goes before the new one is made, so two views are never connected to the same
    // screen state. Deleting a null pointer does nothing.
    delete sessionView_;
    shownSession_ = currentSession_;
    sessionView_ = new ActiveTerminalScreen(state_, currentSession_, *host, screenState_, parts_, this);
    stack_->addWidget(sessionView_);
    // The empty page stays in the stack, so adding the view does not bring it to the front by
    // itself. Being shown also triggers the view's showEvent, which places the keyboard focus.
    stack_->setCurrentWidget(sessionView_);
}

}  // namespace kestrix
