/*
 * Decides what the row above a session shows and keeps its widgets in step with the session, the
 * app state and the screen state. The static functions turn state into a pill, a set of buttons or
 * a text, the constructor builds the widgets once, and refresh() writes the decisions into them.
 * Three signal connections schedule a refresh when something it reads may have changed. Button
 * clicks act on the session, the screen or the app state and leave the row's own look to that
 * refresh.
 */
#include "ui/terminal/SessionHeaderBar.hpp"

#include <algorithm>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <tuple>

#include "state/AppState.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/terminal/TerminalScreenSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

using Case = SSHConnectionState::Case;
using terminal_screen::ElidedLabel;
using terminal_screen::plainLabel;

// Shared by the failed pill and by the dot and word of the recording capsule.
const QColor failedText = KestrixTheme::rgb(0xF87171);

// The "REC" capsule: a red dot and the word on a faint red capsule.
class RecordingCapsule : public QAbstractButton {
public:
    explicit RecordingCapsule(QWidget* parent) : QAbstractButton(parent) {
        setFont(KestrixTheme::sans(10, QFont::Bold));
        setText(QStringLiteral("REC"));
        setCursor(Qt::PointingHandCursor);
    }

    // The width is an 8 pixel margin, the 7 pixel dot, a 5 pixel gap, the text and another 8 pixel
    // margin, so a 24 pixel text gives 52. paintEvent() places the dot and the text with the same
    // 8, 7 and 5, so the numbers have to change together.
    QSize sizeHint() const override {
        return {8 + 7 + 5 + fontMetrics().horizontalAdvance(text()) + 8, fontMetrics().height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset puts the one-pixel outline on pixel centres, where it stays sharp
        // and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, KestrixTheme::withAlpha(KestrixTheme::red, 0.1));
        painter.setPen(QPen(KestrixTheme::withAlpha(KestrixTheme::red, 0.2), 1));
        painter.drawPath(capsule);
        // The outline pen would make the dot larger than its 7 pixels, so it is dropped here;
        // drawText() needs a pen and sets its own below.
        painter.setPen(Qt::NoPen);
        painter.setBrush(failedText);
        painter.drawEllipse(QRectF(8, (height() - 7) / 2.0, 7, 7));
        painter.setPen(failedText);
        painter.drawText(QRect(8 + 7 + 5, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

}  // namespace

// The checks run by priority: a pending host key, then a running command, then the connection
// state. A connected session with a command running therefore reads STREAM and not LIVE. The
// diagnostics card takes its State row from this text and removes the leading mark, so the mark
// and its space belong to the format.
SessionHeaderBar::Pill SessionHeaderBar::statusPill(Case state, bool isAwaitingPrompt, bool hostKeyPending) {
    const Pill sync{"● SYNC", KestrixTheme::amber, KestrixTheme::amberTint, KestrixTheme::withAlpha(KestrixTheme::amber, 0.2)};
    if (hostKeyPending) return sync;
    if (isAwaitingPrompt) {
        return {"● STREAM", KestrixTheme::amber, KestrixTheme::amberTint, KestrixTheme::withAlpha(KestrixTheme::amber, 0.2)};
    }
    switch (state) {
        case Case::connected:
            return {"● LIVE", KestrixTheme::greenLight, KestrixTheme::greenTint, KestrixTheme::withAlpha(KestrixTheme::green, 0.2)};
        case Case::failed:
            return {"● FAILED", failedText, KestrixTheme::redTint, KestrixTheme::withAlpha(KestrixTheme::red, 0.2)};
        case Case::idle:
        case Case::disconnected:
            return {"● OFF", KestrixTheme::textSecondary, KestrixTheme::surfaceActive, KestrixTheme::border};
        // A state without a case of its own, including one added to the enum later, gets the sync
        // pill.
        default:
            return sync;
    }
}

// The reconnecting flag matters only while the state is not connected: failed with a reconnect
// gives Disconnect, failed without one gives Connect. Once connected, the choice rests on the
// running command alone.
SessionHeaderBar::Controls SessionHeaderBar::connectionControls(Case state, bool isAwaitingPrompt, bool reconnecting) {
    if (state != Case::connected) return reconnecting ? Controls::disconnect : Controls::connect;
    return isAwaitingPrompt ? Controls::stopAndDisconnect : Controls::disconnect;
}

// With local AI off the title stays "Ask" even if the composer counts as open.
SessionHeaderBar::AIButton SessionHeaderBar::aiButton(bool localAIEnabled, bool isAIComposerOpen) {
    return {localAIEnabled && isAIComposerOpen ? "🤖 AI" : "🤖 Ask",
            localAIEnabled ? KestrixSmallButton::Style::primary : KestrixSmallButton::Style::defaultStyle};
}

// The interrupt status is looked up as a localization key, just like the fixed hint, so the
// session has to store the key and not a translated text.
std::string SessionHeaderBar::activityText(const AppState& state, const std::optional<std::string>& interruptStatusText) {
    if (interruptStatusText) return state.localizedText(*interruptStatusText);
    return state.localizedText("Comandă activă · Stop = Ctrl+C");
}

std::optional<std::string> SessionHeaderBar::disconnectedText(const AppState& state, const TerminalSessionViewModel& session) {
    const auto connection = session.connectionState().stateCase();
    if (connection != Case::failed && connection != Case::disconnected) return std::nullopt;
    // Only over a screen a shell left; a first connect that failed says why in its own bar.
    if (!session.screenHasOutput() || session.pendingHostKeyState()) return std::nullopt;
    // A pending reconnect is tested first, so a session the server ended does not ask for a click
    // while it is about to come back by itself.
    if (session.isAutomaticReconnectPending()) return state.localizedText("Deconectat · reconectare automată…");
    if (session.serverEndedSessionAtOnce()) return state.localizedText("Serverul a încheiat sesiunea · ⚡ Connect reconectează");
    return state.localizedText("Deconectat · ⚡ Connect reconectează");
}

SessionHeaderBar::SessionHeaderBar(AppState& state, std::shared_ptr<TerminalSessionViewModel> session,
                                   ActiveTerminalScreenState& screen, Host host, Parts parts, QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session)), screen_(screen), host_(std::move(host)),
      parts_(std::move(parts)) {
    setObjectName(QStringLiteral("sessionHeaderBar"));
    setFixedHeight(height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 1);
    row->setSpacing(6);

    // The names give way first when the row is narrow, cut with "…"; the buttons keep their whole titles.
    for (auto [label, colour, name, kept] : {std::tuple{&user_, KestrixTheme::textSecondary, "sessionHeaderBar.user", 96},
                                             std::tuple{&hostName_, KestrixTheme::greenLight, "sessionHeaderBar.host", 0}}) {
        *label = new ElidedLabel(this, kept);
        (*label)->setTextFormat(Qt::PlainText);
        (*label)->setFont(KestrixTheme::sans(11, QFont::DemiBold));
        (*label)->setObjectName(QString::fromLatin1(name));
        terminal_screen::setTextColour(**label, colour);
    }
    pill_ = new KestrixPill(QString(), KestrixTheme::textSecondary, KestrixTheme::surfaceActive, KestrixTheme::border, this);
    pill_->setObjectName(QStringLiteral("sessionHeaderBar.pill"));
    // Calling an empty std::function throws, hence the test. Without this part streamingDetails_
    // stays null, and both the layout code below and refresh() check for that.
    if (parts_.streamingDetails) {
        streamingDetails_ = parts_.streamingDetails(this);
        streamingDetails_->setObjectName(QStringLiteral("sessionHeaderBar.streamingDetails"));
    }
    activity_ = new ElidedLabel(this);
    activity_->setObjectName(QStringLiteral("sessionHeaderBar.activity"));
    activity_->setTextFormat(Qt::PlainText);
    activity_->setFont(KestrixTheme::sans(10, QFont::Medium));
    terminal_screen::setTextColour(*activity_, KestrixTheme::textMuted);
    // The ignored width hint keeps a long text from widening the row; the label lives on the
    // stretch it shares with the spacer after the recording capsule.
    activity_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* recording = new RecordingCapsule(this);
    recording->setObjectName(QStringLiteral("sessionHeaderBar.recording"));
    // Switching off ends the running captures and says so in the log.
    connect(recording, &QAbstractButton::clicked, this, [this] { state_.setRecordingCaptureEnabled(); });
    recording_ = recording;

    // Taken from session_ because the parameter has been moved from. The Stop, Disconnect and
    // Connect handlers hold only this weak pointer, so a button does not prolong the session's
    // life. Each click locks it, which keeps the session alive for the length of the call, and
    // does nothing if it is gone.
    std::weak_ptr<TerminalSessionViewModel> weak = session_;
    // The keys typed after a Stop go to the shell, not to the button that takes Stop's place.
    stop_ = new KestrixSmallButton(QString::fromStdString(state_.localizedText("⏹ Stop")), KestrixSmallButton::Style::amber, [this, weak] {
        auto session = weak.lock();
        if (!session) return;
        session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt));
        focusTerminalIfReady(this, *session);
    }, this);
    stop_->setObjectName(QStringLiteral("sessionHeaderBar.stop"));
    disconnect_ = new KestrixSmallButton(QString::fromStdString(state_.localizedText("⏻ Disconnect")), KestrixSmallButton::Style::danger, [weak] {
        if (auto session = weak.lock()) session->disconnect();
    }, this);
    disconnect_->setObjectName(QStringLiteral("sessionHeaderBar.disconnect"));
    connect_ = new KestrixSmallButton(QString::fromStdString(state_.localizedText("⚡ Connect")), KestrixSmallButton::Style::primary, [weak] {
        if (auto session = weak.lock()) session->connect(true);
    }, this);
    connect_->setObjectName(QStringLiteral("sessionHeaderBar.connect"));
    ai_ = new KestrixSmallButton(QStringLiteral("🤖 Ask"), KestrixSmallButton::Style::defaultStyle, [this] {
        screen_.toggleAIComposer(state_.preferences().localAIEnabled,
                                 [this] { state_.navigate(AppRoute::settings); });
        // Read after the toggle: focus returns to the terminal if the composer is now closed and
        // is left alone if it is open.
        if (!screen_.values().isAIComposerOpen) focusTerminalIfReady(this, *session_);
    }, this);
    ai_->setObjectName(QStringLiteral("sessionHeaderBar.ai"));

    row->addWidget(user_, 0);
    row->addWidget(hostName_, 0);
    row->addWidget(pill_, 0);
    if (streamingDetails_) row->addWidget(streamingDetails_, 0);
    row->addWidget(activity_, 1);
    row->addWidget(recording_, 0);
    row->addStretch(1);
    row->addWidget(stop_);
    row->addWidget(disconnect_);
    row->addWidget(connect_);
    row->addWidget(ai_);
    for (QWidget* button : {static_cast<QWidget*>(stop_), static_cast<QWidget*>(disconnect_), static_cast<QWidget*>(connect_),
                            static_cast<QWidget*>(ai_)}) {
        button->setSizePolicy(QSizePolicy::Fixed, button->sizePolicy().verticalPolicy());
    }
    if (parts_.moreActionsButton) {
        auto* more = parts_.moreActionsButton(this);
        more->setSizePolicy(QSizePolicy::Fixed, more->sizePolicy().verticalPolicy());
        row->addWidget(more);
    }

    sessionChanged_ = session_->changed.connect([this](TerminalSessionViewModel::Property property) {
        using P = TerminalSessionViewModel::Property;
        // These are the session properties that can change the row; the rest are ignored so that
        // they cause no needless refresh. A property that refresh() starts to read has to be added
        // here.
        switch (property) {
            case P::connectionState:
            case P::pendingHostKeyState:
            case P::isAwaitingPrompt:
            case P::activeCommandStartedAt:
            case P::interruptStatusText:
            case P::connectionSlotWait:
            case P::host:
                refresher_.schedule();
                break;
            default:
                break;
        }
    });
    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::viewFlags || field == AppStateField::preferences || field == AppStateField::recordings) {
            refresher_.schedule();
        }
    });
    screenChanged_ = screen_.changed.connect([this] { refresher_.schedule(); });
    // Called directly so that the row has its content before it is first shown. It has to come
    // last, since refresh() uses the labels and buttons created above.
    refresh();
}

// The names shown come from this copy and not from the session, so a changed host has to be handed
// in here.
void SessionHeaderBar::setHost(Host host) {
    host_ = std::move(host);
    refresher_.schedule();
}

void SessionHeaderBar::refresh() {
    terminal_screen::setData(*user_, host_.user + "@");
    terminal_screen::setData(*hostName_, host_.name);
    const auto state = session_->connectionState().stateCase();
    const bool awaiting = session_->isAwaitingPrompt();
    const auto pill = statusPill(state, awaiting, session_->pendingHostKeyState().has_value());
    pill_->setText(QString::fromStdString(pill.text));
    pill_->setColors(pill.foreground, pill.fill, pill.border);

    const bool startKnown = session_->activeCommandStartedAt().has_value();
    // A running command shows one of two things: its details when the start time is known, or the
    // activity text further down when it is not.
    if (streamingDetails_) streamingDetails_->setVisible(awaiting && startKnown);
    // A connect held back by the connection limit says so where the command activity would stand.
    if (const auto& wait = session_->connectionSlotWait()) {
        // The wait wins over the disconnected hint, and both win over the command text. With 4
        // connections in use and a limit of 4, the format receives 4 and 4, in use first.
        activity_->setVisible(true);
        activity_->setText(QString::fromStdString(state_.localizedFormat(
            "connectionLimit.waiting", {static_cast<std::int64_t>(wait->inUse), static_cast<std::int64_t>(wait->limit)})));
    } else if (const auto hint = disconnectedText(state_, *session_)) {
        activity_->setVisible(true);
        activity_->setText(QString::fromStdString(*hint));
    } else {
        activity_->setVisible(awaiting && !startKnown);
        activity_->setText(QString::fromStdString(activityText(state_, session_->interruptStatusText())));
    }
    // While this tab's session is being recorded, or is live and records from its next event; not on a tab
    // whose connection failed or ended.
    recording_->setVisible(state_.viewFlags().isRecordingOn &&
                           (state == Case::connected || state_.isRecordingTerminalSession(*session_)));

    const auto controls = connectionControls(state, awaiting, session_->isAutomaticallyReconnecting());
    // A hidden Stop would hand its focus to Disconnect, where a Space ends the session.
    if (controls != Controls::stopAndDisconnect && stop_->hasFocus()) focusTerminalIfReady(this, *session_);
    // One enum value drives all three buttons, so Connect and Disconnect are never shown together,
    // and Stop appears only beside Disconnect.
    stop_->setVisible(controls == Controls::stopAndDisconnect);
    disconnect_->setVisible(controls != Controls::connect);
    connect_->setVisible(controls == Controls::connect);

    const auto ai = aiButton(state_.preferences().localAIEnabled, screen_.values().isAIComposerOpen);
    ai_->setText(QString::fromStdString(ai.title));
    ai_->setStyle(ai.style);
    update();
}

void SessionHeaderBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The fill covers the whole row, so the edge line has to be drawn after it.
    painter.fillRect(rect(), KestrixTheme::surface);
    terminal_screen::drawEdgeLine(painter, rect(), KestrixTheme::borderSubtle, false);
}

}  // namespace kestrix
