/*
 * Builds the panel beside a session, with the server's name and address, three status tiles, the
 * quick actions and the diagnostics card, and keeps its texts and colours current. The constructor
 * creates the widgets once; refresh() only rewrites them. Fixed titles go through localize(),
 * which remembers how to set each one so that refresh() can translate it again. Session and app
 * state signals schedule that refresh, while the close and navigation buttons change the app state
 * and the connection button acts on the session.
 */
#include "ui/terminal/SessionInfoPanel.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <string>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/SessionDiagnosticsPanel.hpp"
#include "ui/terminal/SessionInfoPanelButton.hpp"
#include "ui/terminal/SessionInfoPanelState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {


// palette() hands out a read-only reference, so the colour is changed on a copy that is then set
// back. WindowText is the role a label draws its text with.
void setTextColour(QLabel* label, const QColor& colour) {
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// A rounded box with a fill and an optional outline.
class Card : public QWidget {
public:
    Card(double radius, QColor outline, QWidget* parent) : QWidget(parent), radius_(radius), outline_(std::move(outline)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A fully transparent outline means no pen at all, which is how the status tiles ask for a
        // plain filled box.
        painter.setPen(outline_.alpha() > 0 ? QPen(outline_, 1) : Qt::NoPen);
        painter.setBrush(T::surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }

private:
    double radius_;
    QColor outline_;
};

// Only the text and outline colours depend on danger; font, radius and padding are shared.
// refresh() calls this again for the connection button, whose look can change with the connection
// state.
PanelButton::Look quickActionLook(bool danger) {
    PanelButton::Look look;
    look.font = T::sans(11, QFont::DemiBold);
    look.rest = danger ? PanelButton::Colors{T::rgb(0xF87171), Qt::transparent, T::withAlpha(T::red, 0.25)}
                       : PanelButton::Colors{T::textSecondary, Qt::transparent, T::border};
    look.cornerRadius = 7;
    look.padding = QMargins(8, 7, 8, 7);
    return look;
}

const char* actionName(QuickAction::Kind kind) {
    switch (kind) {
        case QuickAction::Kind::sftp: return "sessionInfo.action.sftp";
        case QuickAction::Kind::portForward: return "sessionInfo.action.portForward";
        case QuickAction::Kind::recordings: return "sessionInfo.action.recordings";
        case QuickAction::Kind::connection: break;
    }
    // The connection kind leaves the switch and ends here. With no default case, a compiler can
    // warn when a new kind is not handled.
    return "sessionInfo.action.connection";
}

}  // namespace

SessionInfoPanel::SessionInfoPanel(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session)), refresh_(this, [this] { refresh(); }) {
    setObjectName("sessionInfo");
    // A plain widget does not paint its palette's window colour unless this is on.
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, T::surface);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new KestrixRuledStrip(Qt::transparent, Qt::BottomEdge, this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 11);
    auto* title = plainTextLabel({}, letterSpaced(T::sans(11, QFont::Bold), 1), T::textMuted, header);
    title->setObjectName("sessionInfo.title");
    localize("SERVER INFO", [title](const QString& text) { title->setText(text); });
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    PanelButton::Look closeLook;
    closeLook.font = T::sans(11, QFont::Bold);
    closeLook.rest = {T::textMuted, Qt::transparent, Qt::transparent};
    closeLook.fixedSize = QSize(18, 18);
    auto* closeButton = new PanelButton(QStringLiteral("✕"), closeLook, header);
    closeButton->setObjectName("sessionInfo.close");
    connect(closeButton, &QAbstractButton::clicked, this, [this] { close(); });
    headerLayout->addWidget(closeButton);
    layout->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("sessionInfo.scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so long names and addresses wrap. With the
    // horizontal bar off, there would be no bar to reach text that ran past the edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget() below makes the scroll area its owner.
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(10, 10, 10, 10);
    body->setSpacing(12);

    auto* server = new Card(12, T::border, content);
    auto* serverLayout = new QVBoxLayout(server);
    serverLayout->setContentsMargins(11, 11, 11, 11);
    serverLayout->setSpacing(6);
    name_ = plainTextLabel({}, T::sans(14, QFont::Bold), T::textPrimary, server);
    name_->setObjectName("sessionInfo.name");
    name_->setAlignment(Qt::AlignCenter);
    name_->setWordWrap(true);
    address_ = plainTextLabel({}, T::mono(11, QFont::Normal), T::textMuted, server);
    address_->setObjectName("sessionInfo.address");
    address_->setAlignment(Qt::AlignCenter);
    address_->setWordWrap(true);
    serverLayout->addWidget(name_);
    serverLayout->addWidget(address_);
    serverLayout->addSpacing(7);
    auto* tileRow = new QHBoxLayout;
    tileRow->setSpacing(6);
    // refresh() fills the tiles by position, so this order has to match the one
    // sessionStatusTiles() returns.
    const std::array<const char*, 3> tileNames{"SSH", "HOSTKEY", "REC"};
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        auto* tile = new Card(7, Qt::transparent, server);
        auto* tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(2, 7, 2, 7);
        tileLayout->setSpacing(2);
        tiles_[index].value = plainTextLabel({}, T::mono(14, QFont::Bold), T::greenLight, tile);
        tiles_[index].value->setObjectName(QString("sessionInfo.tile.%1.value").arg(tileNames[index]));
        tiles_[index].value->setAlignment(Qt::AlignCenter);
        tiles_[index].label = plainTextLabel(tileNames[index], T::sans(10, QFont::Normal), T::textMuted, tile);
        tiles_[index].label->setAlignment(Qt::AlignCenter);
        tileLayout->addWidget(tiles_[index].value);
        tileLayout->addWidget(tiles_[index].label);
        tileRow->addWidget(tile, 1);
    }
    serverLayout->addLayout(tileRow);
    body->addWidget(server);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(4);
    auto* actionsTitle = plainTextLabel({}, letterSpaced(T::sans(10, QFont::Bold), 1), T::textMuted, content);
    localize("ACȚIUNI RAPIDE", [actionsTitle](const QString& text) { actionsTitle->setText(text); });
    actions->addWidget(actionsTitle);
    // The list is read once to create the buttons. A kind with a route navigates there; the kind
    // without one becomes the connection button.
    for (const auto& action : quickActions(session_->connectionState())) {
        auto* button = new PanelButton({}, quickActionLook(action.danger), content);
        button->setObjectName(actionName(action.kind));
        if (const auto route = quickActionRoute(action.kind)) {
            localize(action.label, [button](const QString& text) { button->setText(visibleText(text)); });
            connect(button, &QAbstractButton::clicked, this, [this, route = *route] { state_.navigate(route); });
        } else {
            // This button is not registered with localize(), because its label depends on the
            // connection state as well as the language; refresh() sets both label and look.
            // refresh() uses the pointer without a test, so the loop has to reach this branch.
            connectionButton_ = button;
            connect(button, &QAbstractButton::clicked, this, [this] { toggleSessionConnection(*session_); });
        }
        actions->addWidget(button);
    }
    body->addLayout(actions);

    auto* diagnosticsCard = new Card(12, T::border, content);
    auto* diagnosticsLayout = new QVBoxLayout(diagnosticsCard);
    diagnosticsLayout->setContentsMargins(11, 11, 11, 11);
    // Gets the session_ member because the constructor's parameter has been moved from. The
    // diagnostics panel has its own signal connections, and refresh() here does not touch it.
    diagnostics_ = new SessionDiagnosticsPanel(state_, session_, diagnosticsCard);
    diagnosticsLayout->addWidget(diagnostics_);
    body->addWidget(diagnosticsCard);
    body->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    sessionConnection_ = session_->changed.connect([this](TerminalSessionViewModel::Property property) {
        using Property = TerminalSessionViewModel::Property;
        if (property == Property::host || property == Property::connectionState || property == Property::isAwaitingPrompt ||
            property == Property::pendingHostKeyState) {
            refresh_.schedule();
        }
    });
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::viewFlags || field == AppStateField::preferences) refresh_.schedule();
    });
    // Comes last because it uses the labels, tiles and connection button created above, and it
    // fills those that were built empty.
    refresh();
}

SessionInfoPanel::~SessionInfoPanel() = default;

// The text is applied first, while key and apply still hold their values, and only then are both
// moved into the list. The setters keep raw label and button pointers, so a widget registered here
// has to live as long as the panel.
void SessionInfoPanel::localize(std::string key, std::function<void(const QString&)> apply) {
    apply(qs(state_.localizedText(key)));
    localized_.emplace_back(std::move(key), std::move(apply));
}

// Hides QWidget::close(): the widget itself is not closed here, only the flag that says the right
// panel is open is cleared.
void SessionInfoPanel::close() {
    state_.updateViewFlags([](AppStateViewFlags& flags) { flags.isRightPanelOpen = false; });
}

void SessionInfoPanel::refresh() {
    for (const auto& [key, apply] : localized_) apply(qs(state_.localizedText(key)));
    const auto& host = session_->host();
    name_->setText(visibleText(qs(host.name)));
    address_->setText(visibleText(qs(serverAddressLine(host))));
    const auto tiles = sessionStatusTiles(session_->isAwaitingPrompt(), session_->connectionState(),
                                          session_->pendingHostKeyState(), state_.viewFlags().isRecordingOn);
    // The loop runs over the returned tiles and indexes the panel's own three, so the result must
    // not hold more than that.
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        tiles_[index].value->setText(qs(tiles[index].value));
        setTextColour(tiles_[index].value, tiles[index].attention ? T::amber : T::greenLight);
    }
    // The connection action is taken as the last entry, so quickActions() has to keep it at the
    // end and never return an empty list, on which back() is undefined.
    const auto connection = quickActions(session_->connectionState()).back();
    connectionButton_->setText(visibleText(qs(state_.localizedText(connection.label))));
    connectionButton_->setLook(quickActionLook(connection.danger));
}

}  // namespace kestrix
