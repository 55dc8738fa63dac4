/*
 * Draws the RDP tab for one host and turns clicks into AppState calls. State flows one way: a
 * change signal schedules refresh(), which gathers the host, its snapshot, a pending certificate
 * decision and a save failure, and calls rebuild() if any of them differs from what is drawn.
 * rebuild() discards the whole body and builds a new one from the stored members. The builders
 * dereference host_ and snapshot_, so apart from emptyState() they may run only while a host is
 * set. Click handlers hold copies of what they need and leave redrawing to the next refresh.
 */
#include "ui/rdp/RDPScreen.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/rdp/RDPCertificateTrustBar.hpp"
#include "ui/rdp/RDPFrame.hpp"
#include "ui/rdp/RDPScreenState.hpp"
#include "ui/rdp/RDPSimulatedViewer.hpp"
#include "ui/rdp/RDPWidgets.hpp"
#include "ui/widgets/KestrixCompactSelectLabel.hpp"
#include "ui/widgets/KestrixDot.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

namespace S = RDPScreenState;
// Shared by quickInfo(), which takes it as its fixed width, and externalClientPanel(), which keeps
// that much room free.
constexpr int quickInfoWidth = 220;
using Style = KestrixSmallButton::Style;


using KestrixTheme::black;
using KestrixTheme::white;

// The session area's background: the theme background under a diagonal wash into the surface.
class SessionBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // An opaque base is needed because the wash ends at 70 percent opacity and would otherwise
        // blend with whatever lies beneath.
        painter.fillRect(rect(), KestrixTheme::background);
        // The end point comes from the current size, so the diagonal follows the widget when it is
        // resized.
        QLinearGradient wash(QPointF(0, 0), QPointF(width(), height()));
        wash.setColorAt(0, KestrixTheme::background);
        wash.setColorAt(1, KestrixTheme::withAlpha(KestrixTheme::surface, 0.70));
        painter.fillRect(rect(), wash);
    }
};

// The transport badge of the external-client panel: a capsule in accent tints.
QWidget* transportBadge(const QString& title, QWidget* parent) {
    RDPFrame::Look look;
    look.fill = KestrixTheme::withAlpha(KestrixTheme::accent(), 0.12);
    look.stroke = KestrixTheme::withAlpha(KestrixTheme::accent(), 0.32);
    look.radius = 999;
    auto* badge = new RDPFrame(look, parent);
    badge->setFixedHeight(24);
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(10, 0, 10, 0);
    auto* label = plainTextLabel(title, KestrixTheme::sans(10, QFont::Bold), KestrixTheme::textPrimary, badge);
    label->setObjectName("rdpTransportBadge");
    row->addWidget(label);
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

// Expects a title that is already translated and upper-cases it here. Of the 40 in height, the
// margins take 8 and the gap 4, which leaves 28 for the two lines of text; larger fonts need a
// taller tile.
QWidget* valueTile(const QString& title, const std::string& value, QWidget* parent) {
    RDPFrame::Look look;
    look.fill = KestrixTheme::surface;
    look.stroke = KestrixTheme::borderSubtle;
    look.radius = 10;
    auto* tile = new RDPFrame(look, parent);
    tile->setFixedHeight(40);
    tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(12, 4, 12, 4);
    column->setSpacing(4);
    column->addWidget(plainTextLabel(title.toUpper(), KestrixTheme::sans(10, QFont::Bold), KestrixTheme::textMuted, tile));
    auto* shown = dataLabel(value, KestrixTheme::mono(11, QFont::Normal), KestrixTheme::textPrimary, tile);
    shown->setObjectName("rdpTileValue");
    column->addWidget(shown);
    return tile;
}

// The widget takes ownership of the effect and can hold one at a time, so a second call replaces
// the first shadow. The effect renders the widget together with its children.
void addShadow(QWidget* widget) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(black(0.24));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 8);
    widget->setGraphicsEffect(shadow);
}

}  // namespace

// Sets up the empty layout, subscribes to AppState and then calls refresh() directly, so the
// screen already has a body when the constructor returns.
RDPScreen::RDPScreen(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), layout_(new QVBoxLayout(this)), refresh_(this, [this] { refresh(); }) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestrixTheme::background);
    setPalette(palette);
    changed_ = state_.changed.connect([this](AppStateField field) {
        switch (field) {
            // refresh() compares data, not the texts looked up for it, so a change of preferences
            // could pass as no change. Clearing built_ forces the rebuild, and the fallthrough
            // schedules it.
            case AppStateField::preferences: built_ = false; [[fallthrough]];
            case AppStateField::hosts:
            case AppStateField::notifications:
            case AppStateField::navigation:
            case AppStateField::rdpSessionSnapshots: refresh_.schedule(); break;
            default: break;
        }
    });
    refresh();
}

QString RDPScreen::text(std::string_view key) const { return qs(state_.localizedText(key)); }

// Hands the lookup to localizedMessage() as two callbacks, one for a plain key and one for a key
// with values, so that function needs no AppState. The string values are converted to
// LocalizedArgument one by one, in order.
std::string RDPScreen::sessionMessage(const std::string& shown) const {
    return S::localizedMessage(
        shown, [this](const std::string& key) { return state_.localizedText(key); },
        [this](const std::string& key, const std::vector<std::string>& values) {
            return state_.localizedFormat(key, std::vector<LocalizedArgument>(values.begin(), values.end()));
        });
}

// Collects the new state in locals first, because the comparison needs old and new side by side.
// The members are overwritten only when a rebuild follows, so they describe what is on screen.
void RDPScreen::refresh() {
    auto host = S::resolveHost(state_.selectedHost(), state_.activeTabID(), state_.tabs(), state_.hosts(),
                               [this](const UUID& id) { return state_.hostByID(id); });
    std::optional<RDPSessionSnapshot> snapshot;
    std::optional<RDPCertificateTrustRequest> decision;
    // Without a host both stay empty. With one, the builders dereference the snapshot after
    // testing the host alone, so a resolved host has to come with a snapshot.
    if (host) {
        snapshot = S::snapshotFor(*host, state_.rdpSessionSnapshotsByHostID());
        decision = state_.rdpCertificateDecision(host->id);
    }
    auto saveFailure = host ? state_.saveFailureText(StoredData::hosts) : std::nullopt;
    // Redrawn only when something shown changed, so an open menu is not pulled away by unrelated news.
    if (built_ && host == host_ && snapshot == snapshot_ && decision == certificateDecision_ &&
        saveFailure == saveFailure_ && accent_ == KestrixTheme::accentIndex()) {
        return;
    }
    // The moves empty the locals, so from here on the members hold the state, and rebuild() reads
    // them.
    saveFailure_ = std::move(saveFailure);
    host_ = std::move(host);
    snapshot_ = std::move(snapshot);
    certificateDecision_ = std::move(decision);
    // Accent colours are fixed in labels and frames when these are built, so a new accent has to
    // count as a change even if the session data is the same.
    accent_ = KestrixTheme::accentIndex();
    built_ = true;
    rebuild();
}

// Replaces the body as a whole instead of updating single widgets. Everything the builders create,
// menus included, ends up below body_, so deleting that one widget frees it all. The header and
// bottom bar have fixed heights, and the session area takes the rest through its stretch.
void RDPScreen::rebuild() {
    if (body_ != nullptr) {
        // Out of the tree at once, so nothing finds the old widgets; deleted once the current event is done.
        layout_->removeWidget(body_);
        body_->hide();
        // After this the old body has no owner, so the deleteLater() below is what frees it. It is
        // hidden first because a widget without a parent counts as a window of its own.
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!host_) {
        column->addWidget(emptyState(), 1);
    } else {
        column->addWidget(header());
        if (saveFailure_) {
            auto* failure = dataLabel(*saveFailure_, KestrixTheme::sans(11, QFont::Medium), KestrixTheme::red, body_);
            failure->setObjectName("rdpSaveFailure");
            failure->setWordWrap(true);
            failure->setContentsMargins(16, 8, 16, 8);
            column->addWidget(failure);
        }
        // The bar gets its own copy of the decision and goes away with the body; a different
        // decision makes refresh() build another one.
        if (certificateDecision_) column->addWidget(new RDPCertificateTrustBar(state_, host_->id, *certificateDecision_, body_));
        column->addWidget(sessionArea(), 1);
        column->addWidget(bottomBar());
    }
    layout_->addWidget(body_);
    // A widget created below a visible parent starts out hidden, so it is shown here at once.
    // While the screen itself is hidden, its own show() brings the body along.
    if (isVisible()) body_->show();
}

// The one page that reads neither host_ nor snapshot_. The stretches above and below the content
// centre it vertically, and the alignment of each item centres it horizontally.
QWidget* RDPScreen::emptyState() {
    auto* page = new QWidget(body_);
    page->setObjectName("rdpEmptyState");
    auto* column = new QVBoxLayout(page);
    column->setSpacing(14);
    column->addStretch(1);
    auto* icon = plainTextLabel(text("\xF0\x9F\x96\xA5"), KestrixTheme::sans(34, QFont::Normal), KestrixTheme::textPrimary, page);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = plainTextLabel(text("Niciun host RDP"), KestrixTheme::sans(16, QFont::Bold), KestrixTheme::textSecondary, page);
    title->setObjectName("rdpEmptyTitle");
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint = plainTextLabel(
        text("Adaug\xC4\x83 sau selecteaz\xC4\x83 un host Windows/RDP din lista existent\xC4\x83 pentru a deschide tabul."),
        KestrixTheme::sans(11, QFont::Normal), KestrixTheme::textMuted, page);
    hint->setAlignment(Qt::AlignHCenter);
    wrapWithin(hint, 320);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    auto* button = new RDPGradientButton(text("Consol\xC4\x83 nou\xC4\x83"), 24, page);
    button->setObjectName("rdpNewConsoleButton");
    connect(button, &QAbstractButton::clicked, this, [this] { state_.openNewConsole(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Returns the clickable label and hands the empty menu back through the reference, for the caller
// to fill. Both start below body_; adding the label to a row moves it into that row's widget,
// while the menu stays and is freed with the body.
QWidget* RDPScreen::selectMenu(const char* name, const QString& title, int minWidth, int maxWidth, int height,
                               QMenu*& menu) {
    auto* label = new KestrixCompactSelectLabel(title, minWidth, maxWidth, height, body_);
    label->setObjectName(name);
    menu = new QMenu(body_);
    menu->setObjectName(QString(name) + "Items");
    // The lambda copies the menu pointer. Capturing the parameter by reference would leave it tied
    // to the caller's local variable, which is gone by the time of the click. popup() returns at
    // once, so no nested event loop runs in the handler, and the mapped point puts the menu
    // directly under the label's lower left corner.
    connect(label, &QAbstractButton::clicked, menu,
            [label, menu] { menu->popup(label->mapToGlobal(QPoint(0, label->height()))); });
    return label;
}

// The references into host_ and snapshot_ serve only while the bar is being built. Handlers that
// run later capture the host or its id by value, so they act on the host the bar was built for
// even if the screen has since moved on.
QWidget* RDPScreen::header() {
    const auto& host = *host_;
    const auto& snapshot = *snapshot_;
    RDPFrame::Look look;
    look.fill = KestrixTheme::surface;
    look.hairline = RDPFrame::Edge::bottom;
    look.hairlineColor = KestrixTheme::borderSubtle;
    auto* bar = new RDPFrame(look, body_);
    bar->setObjectName("rdpHeader");
    bar->setFixedHeight(54);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);

    auto* identity = new QVBoxLayout;
    identity->setSpacing(3);
    identity->addStretch(1);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(plainTextLabel(text("\xF0\x9F\x96\xA5"), KestrixTheme::sans(12, QFont::Normal), KestrixTheme::textPrimary, bar));
    auto* name = dataLabel(host.name, KestrixTheme::sans(12, QFont::Bold), KestrixTheme::textSecondary, bar);
    name->setObjectName("rdpHostName");
    nameRow->addWidget(name);
    // Text and colours of the pill come from the same status, as does the title of the connect
    // button further down, so the three agree within one build.
    const auto colours = S::badgeColors(snapshot.status);
    auto* pill = new KestrixPill(qs(state_.localizedText(S::pillText(snapshot.status))), colours.text, colours.fill, colours.border, bar);
    pill->setObjectName("rdpStatusPill");
    nameRow->addWidget(pill);
    nameRow->addStretch(1);
    identity->addLayout(nameRow);
    // The four arguments have to keep the order of the format's placeholders: address, port,
    // resolution, scale mode. The last two are looked up first, so they appear translated inside
    // the line.
    const auto details = state_.localizedFormat(
        "rdp.header.details", {host.address, static_cast<std::int64_t>(host.port), state_.localizedText(S::resolutionLabel(snapshot.resolution)),
                               state_.localizedText(S::scaleLabel(snapshot.scaleMode))});
    auto* detailsLabel = dataLabel(details, KestrixTheme::mono(10, QFont::Normal), KestrixTheme::textMuted, bar);
    detailsLabel->setObjectName("rdpHeaderDetails");
    identity->addWidget(detailsLabel);
    identity->addStretch(1);
    // The stretch gives the spare width to the name and details, which pushes the menus and
    // buttons to the right end.
    row->addLayout(identity, 1);
    row->addSpacing(12);

    QMenu* resolutions = nullptr;
    row->addWidget(selectMenu("rdpResolutionMenu", text(S::resolutionLabel(snapshot.resolution)), 106, 132, 22, resolutions));
    // Picking an entry only tells AppState. The label above the menu keeps its old text until a
    // refresh finds a changed snapshot and rebuilds the header.
    for (const auto preset : S::resolutionPresets) {
        resolutions->addAction(text(S::resolutionLabel(preset)), this,
                               [this, preset, id = host.id] { state_.setRDPResolution(preset, id); });
    }
    QMenu* scales = nullptr;
    row->addWidget(selectMenu("rdpScaleMenu", text(S::scaleLabel(snapshot.scaleMode)), 114, 148, 22, scales));
    for (const auto mode : S::scaleModes) {
        scales->addAction(text(S::scaleLabel(mode)), this, [this, mode, id = host.id] { state_.setRDPScaleMode(mode, id); });
    }

    // Captures the status that also gave the button its title, so a click does what the label
    // promised even when the status changes before the next rebuild.
    auto* connectButton = new KestrixSmallButton(qs(state_.localizedText(S::connectTitle(snapshot.status))), Style::primary,
                                                 [this, host, status = snapshot.status] {
                                                     if (S::connectAction(status) == S::ConnectAction::reconnect) {
                                                         state_.reconnectRDP(host);
                                                     } else {
                                                         state_.connectRDP(host, std::nullopt, false);
                                                     }
                                                 },
                                                 bar);
    connectButton->setObjectName("rdpConnectButton");
    row->addWidget(connectButton);
    auto* fullscreen = new KestrixSmallButton(qs(state_.localizedText(S::fullscreenTitle(snapshot.isFullscreen))), Style::defaultStyle,
                                              [this, host] { state_.toggleRDPFullscreen(host); }, bar);
    fullscreen->setObjectName("rdpFullscreenButton");
    row->addWidget(fullscreen);
    auto* screenshot = new KestrixSmallButton(text("\xF0\x9F\x93\xB8 Screenshot"), Style::defaultStyle,
                                              [this, host] { state_.captureRDPScreenshot(host); }, bar);
    screenshot->setObjectName("rdpScreenshotButton");
    row->addWidget(screenshot);
    // Names the status the session should end up with, since disconnectRDP() takes it as an
    // argument.
    auto* disconnect = new KestrixSmallButton(text("\xE2\x8F\xBB Disconnect"), Style::danger, [this, host] {
        state_.disconnectRDP(host, RDPConnectionStatus::disconnected, true);
    }, bar);
    disconnect->setObjectName("rdpDisconnectButton");
    row->addWidget(disconnect);
    return bar;
}

// Splits off the offline case; sessionColumn() asks S::sessionArea() again to tell the other two
// apart. A new kind of area would end up there as an external client unless both places learn
// about it.
QWidget* RDPScreen::sessionArea() {
    auto* area = new SessionBackdrop(body_);
    area->setObjectName("rdpSessionArea");
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    if (S::sessionArea(*snapshot_) == S::SessionArea::offline) {
        stack->addWidget(offlinePanel(), 1);
    } else {
        stack->addWidget(sessionColumn(), 1);
    }
    return area;
}

// Stacks the viewer, an optional strip below it and a stretch that takes the leftover height, so
// the viewer stays at the top. The quick info belongs to no layout and floats over the viewer.
QWidget* RDPScreen::sessionColumn() {
    const auto& snapshot = *snapshot_;
    auto* column = new QWidget(body_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(18, 18, 18, 0);
    layout->setSpacing(16);

    // The viewer, at most 980 wide and centred, with the quick info over its top-right corner.
    auto* viewerRow = new QHBoxLayout;
    viewerRow->addStretch(1);
    QWidget* viewer = nullptr;
    const bool simulated = S::sessionArea(snapshot) == S::SessionArea::simulatedViewer;
    if (!simulated) {
        RDPFrame::Look look;
        look.fill = KestrixTheme::surfaceRaised;
        look.fillEnd = KestrixTheme::surface;
        look.gradient = RDPFrame::Gradient::diagonal;
        look.stroke = KestrixTheme::withAlpha(KestrixTheme::accent(), 0.18);
        look.radius = 14;
        auto* frame = new RDPFrame(look, column);
        // Keeps the panel at viewer size even when its texts and cards need less height.
        frame->setMinimumHeight(440);
        auto* content = new QVBoxLayout(frame);
        content->setContentsMargins(24, 24, 24, 24);
        content->setSpacing(18);
        content->addWidget(externalClientPanel());
        content->addStretch(1);
        viewer = frame;
    } else {
        RDPFrame::Look look;
        look.fill = black(0.12);
        look.stroke = KestrixTheme::withAlpha(KestrixTheme::accent(), 0.18);
        look.radius = 14;
        auto* frame = new RDPFrame(look, column);
        auto* content = new QVBoxLayout(frame);
        // Children paint over their parent, so this margin of 1 keeps the simulated viewer from
        // covering the frame's stroke.
        content->setContentsMargins(1, 1, 1, 1);
        content->setSpacing(0);
        content->addWidget(new RDPSimulatedViewer(state_, snapshot, frame));
        viewer = frame;
    }
    viewer->setObjectName("rdpViewerFrame");
    viewer->setMaximumWidth(980);
    viewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Goes on the outer frame, so the quick info that becomes its child below is rendered through
    // the same effect.
    addShadow(viewer);
    // Stretch factors of 1, 100 and 1 give the viewer nearly the whole row until it reaches its
    // maximum width. After that the two sides share the rest equally: 1180 available leaves about
    // 100 on each side.
    viewerRow->addWidget(viewer, 100);
    viewerRow->addStretch(1);
    layout->addLayout(viewerRow);

    auto* info = quickInfo();
    // As a child of the viewer outside its layout, the panel can overlap the content and is
    // deleted along with the viewer.
    info->setParent(viewer);
    // Kept in the viewer's top-right corner, 16 inside, as the viewer resizes.
    class CornerKeeper : public QObject {
    public:
        // The viewer is also the parent of this filter, so the filter needs no stored pointer, and
        // both widgets it points to belong to the viewer it lives with.
        CornerKeeper(QWidget* viewer, QWidget* info, int top) : QObject(viewer), viewer_(viewer), info_(info), top_(top) {
            viewer->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override {
            // A resize moves the corner, the first show gives the final geometry, and a layout
            // request can mean that the content's size has changed.
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) {
                info_->adjustSize();
                // For a viewer 980 wide and a panel 220 wide, x is 980 - 220 - 16 = 744, which
                // ends 16 short of the right edge. The size is adjusted first because the position
                // depends on the width.
                info_->move(viewer_->width() - info_->width() - 16, top_);
                info_->raise();
            }
            // Returning false lets the viewer handle the event itself; true would swallow its
            // resizes and layout requests.
            return false;
        }

    private:
        QWidget* viewer_;
        QWidget* info_;
        int top_;
    };
    // Under the simulated desktop's title bar, so the user name at its end stays visible.
    new CornerKeeper(viewer, info, simulated ? 16 + RDPSimulatedViewer::titleBarHeight : 16);

    switch (S::strip(snapshot)) {
        case S::Strip::progress: layout->addWidget(strip(connectingBadge(), "rdpProgressStrip"), 0, Qt::AlignHCenter); break;
        case S::Strip::message:
            // The message is dereferenced without a test, so S::strip() may answer with
            // Strip::message only for a snapshot that has one.
            layout->addWidget(strip(messageBadge(*snapshot.message), "rdpMessageStrip"), 0, Qt::AlignHCenter);
            break;
        case S::Strip::none: break;
    }
    layout->addStretch(1);
    return column;
}

// Describes a session that runs in another program's window: texts and transport badge on top,
// then cards, then value tiles. The right margin comes to 220 + 16 - 24 + 14 = 226: the quick
// info's width and its distance from the edge, less the 24 the surrounding frame already keeps,
// plus a gap of 14. It has to follow any change to those numbers.
QWidget* RDPScreen::externalClientPanel() {
    const auto& snapshot = *snapshot_;
    auto* panel = new QWidget(body_);
    panel->setObjectName("rdpExternalClientPanel");
    auto* rows = new QVBoxLayout(panel);
    // The quick info lies over the viewer's top-right corner; the panel keeps clear of it.
    rows->setContentsMargins(0, 0, quickInfoWidth + 16 - 24 + 14, 0);
    rows->setSpacing(18);

    auto* titleRow = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* client = dataLabel(S::clientTitle(snapshot), KestrixTheme::sans(13, QFont::Bold), KestrixTheme::accent(), panel);
    client->setObjectName("rdpClientTitle");
    texts->addWidget(client);
    auto* headline = plainTextLabel(text("Live session is running in an external client"),
                                    KestrixTheme::sans(24, QFont::Bold), KestrixTheme::textPrimary, panel);
    headline->setWordWrap(true);
    texts->addWidget(headline);
    auto* explanation = plainTextLabel(
        text("Tabul RDP monitorizeaz\xC4\x83 conexiunea \xC8\x99i ofer\xC4\x83 control rapid, dar viewer-ul real "
             "ruleaz\xC4\x83 momentan \xC3\xAEn fereastra clientului extern."),
        KestrixTheme::sans(13, QFont::Normal), KestrixTheme::textSecondary, panel);
    explanation->setWordWrap(true);
    explanation->setMaximumWidth(560);
    texts->addWidget(explanation);
    titleRow->addLayout(texts, 1);
    auto* badgeColumn = new QVBoxLayout;
    badgeColumn->setSpacing(6);
    // Upper case is applied after the lookup, because the key has to match as written. The string
    // returned by transportLabel() lives until the end of this statement, so the pointer into it
    // stays valid during the call.
    badgeColumn->addWidget(transportBadge(text(S::transportLabel(snapshot.transportMode).c_str()).toUpper(), panel), 0,
                           Qt::AlignRight);
    auto* clientName = dataLabel(S::clientName(snapshot), KestrixTheme::mono(11, QFont::Normal), KestrixTheme::textMuted, panel);
    clientName->setObjectName("rdpClientName");
    badgeColumn->addWidget(clientName, 0, Qt::AlignRight);
    badgeColumn->addStretch(1);
    titleRow->addLayout(badgeColumn);
    rows->addLayout(titleRow);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    // Equal stretch makes the cards equally wide, and the top alignment lets a shorter card keep
    // its own height instead of growing to match its neighbour.
    for (const auto& card : S::externalClientCards(snapshot)) cards->addWidget(rdpInfoCard(state_, card, panel), 1, Qt::AlignTop);
    rows->addLayout(cards);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // Title and value are both looked up, so a value that is a word rather than a number can be
    // translated too.
    for (const auto& tile : S::externalClientTiles(snapshot)) {
        tiles->addWidget(valueTile(text(tile.titleKey), state_.localizedText(tile.value), panel));
    }
    tiles->addStretch(1);
    rows->addLayout(tiles);
    return panel;
}

// Fills the session area while there is no session to show: emblem, host name and address, status
// badge, message and two buttons, centred between stretches.
QWidget* RDPScreen::offlinePanel() {
    const auto& host = *host_;
    const auto& snapshot = *snapshot_;
    auto* panel = new QWidget(body_);
    panel->setObjectName("rdpOfflinePanel");
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(18);
    column->addStretch(1);

    class Emblem : public QWidget {
    public:
        explicit Emblem(QWidget* parent) : QWidget(parent) { setFixedSize(92, 92); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(KestrixTheme::border, 2));
            // The ring's box of 74 starts at 9, which leaves 9 on each side of the 92 square. It
            // is pulled in by 1 because half of the pen's width of 2 falls outside the path.
            painter.drawEllipse(QRectF(9, 9, 74, 74).adjusted(1, 1, -1, -1));
            QPen dashed(KestrixTheme::borderSubtle, 1);
            // Dash lengths are multiples of the pen width, here 1, so this draws 4 on and 5 off.
            // The outer circle is inset by 0.5 to keep its thin line inside the widget.
            dashed.setDashPattern({4, 5});
            painter.setPen(dashed);
            painter.drawEllipse(QRectF(0.5, 0.5, 91, 91));
            painter.setFont(KestrixTheme::sans(28, QFont::Normal));
            painter.setPen(KestrixTheme::textPrimary);
            painter.drawText(rect(), Qt::AlignCenter, "\xF0\x9F\x96\xA5");
        }
    };
    column->addWidget(new Emblem(panel), 0, Qt::AlignHCenter);

    auto* identity = new QVBoxLayout;
    identity->setSpacing(6);
    auto* name = dataLabel(host.name, KestrixTheme::sans(18, QFont::Bold), KestrixTheme::textPrimary, panel);
    name->setObjectName("rdpOfflineHostName");
    identity->addWidget(name, 0, Qt::AlignHCenter);
    identity->addWidget(dataLabel(S::offlineAddressLine(host), KestrixTheme::mono(11, QFont::Normal), KestrixTheme::textMuted, panel),
                        0, Qt::AlignHCenter);
    const auto colours = S::badgeColors(snapshot.status);
    RDPFrame::Look look;
    look.fill = colours.fill;
    look.stroke = colours.border;
    look.radius = 999;
    auto* badge = new RDPFrame(look, panel);
    badge->setObjectName("rdpOfflineBadge");
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(10, 4, 10, 4);
    // Uses the status title, not the pill text of the header, so the two can word the same status
    // differently; the colours come from the same function.
    auto* badgeText = plainTextLabel(qs(state_.localizedText(title(snapshot.status))), KestrixTheme::sans(11, QFont::Bold), colours.text, badge);
    badgeText->setObjectName("rdpOfflineBadgeText");
    badgeRow->addWidget(badgeText);
    identity->addWidget(badge, 0, Qt::AlignHCenter);
    column->addLayout(identity);

    // The message passes through sessionMessage(), so texts with values filled in are localized as
    // well as plain ones.
    auto* message = dataLabel(sessionMessage(S::offlineMessage(snapshot)), KestrixTheme::sans(12, QFont::Normal), KestrixTheme::textSecondary, panel);
    message->setObjectName("rdpOfflineMessage");
    message->setAlignment(Qt::AlignHCenter);
    wrapWithin(message, 420);
    column->addWidget(message, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* reconnect = new RDPGradientButton(text("\xE2\x9A\xA1 Reconnect"), 20, panel);
    reconnect->setObjectName("rdpOfflineReconnectButton");
    // Reconnects whatever the status is, unlike the header's button, which chooses between
    // connecting and reconnecting. The host is captured by value because host_ may be overwritten
    // before the click.
    connect(reconnect, &QAbstractButton::clicked, this, [this, host] { state_.reconnectRDP(host); });
    buttons->addWidget(reconnect, 0, Qt::AlignVCenter);
    // Passes just the id, so the editor does not start from the copy of the host this panel was
    // built with.
    auto* edit = new KestrixSmallButton(text("Edit host"), Style::defaultStyle,
                                        [this, id = host.id] { state_.editHostInNewConsole(id, AppRoute::rdp); }, panel);
    edit->setObjectName("rdpEditHostButton");
    buttons->addWidget(edit, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    return panel;
}

// Built below body_ and moved onto the viewer by sessionColumn(), which also keeps it in its
// corner. Its translucent black and white do not come from the theme's surface and text colours,
// since it lies over the viewer's picture.
QWidget* RDPScreen::quickInfo() {
    const auto& snapshot = *snapshot_;
    RDPFrame::Look look;
    look.fill = black(0.42);
    look.stroke = white(0.08);
    look.radius = 10;
    auto* frame = new RDPFrame(look, body_);
    frame->setObjectName("rdpQuickInfo");
    frame->setFixedWidth(quickInfoWidth);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(plainTextLabel(text("Quick info"), KestrixTheme::sans(11, QFont::Bold), white(0.82), frame));
    for (const auto& info : S::quickInfoRows(snapshot)) {
        auto* row = new QHBoxLayout;
        row->addWidget(plainTextLabel(text(info.labelKey.c_str()), KestrixTheme::sans(10, QFont::Normal), white(0.42), frame));
        // The transport value is itself a lookup key; the other values are data and are shown as
        // they are. The comparison uses the untranslated label key, so it works in every language,
        // but renaming that key has to be matched here.
        const bool translated = info.labelKey == "Transport";
        auto* value = translated ? plainTextLabel(text(info.value.c_str()), KestrixTheme::mono(10, QFont::Normal), white(0.78), frame)
                                 : dataLabel(info.value, KestrixTheme::mono(10, QFont::Normal), white(0.78), frame);
        // Builds the object name from the untranslated key, for example rdpQuickInfoTransport, so
        // it stays the same in every language.
        value->setObjectName(QString::fromStdString("rdpQuickInfo" + info.labelKey));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // With this policy a long value does not ask for its full width. It gets what the label
        // leaves of the 196 between the margins and cannot push against the fixed width of the
        // panel.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(value, 1);
        column->addLayout(row);
    }
    // Fraction and text come from one call, so the length of the bar and the figure beside it
    // describe the same reading; the memory bar below works likewise.
    const auto cpu = S::cpuBar(snapshot);
    auto* cpuBar = new RDPMetricBar(text("CPU"), cpu.fraction, qs(cpu.text), KestrixTheme::amber, frame);
    cpuBar->setObjectName("rdpCPUBar");
    column->addWidget(cpuBar);
    const auto memory = S::memoryBar(snapshot);
    auto* memoryBar = new RDPMetricBar(text("RAM"), memory.fraction, qs(memory.text), KestrixTheme::red, frame);
    memoryBar->setObjectName("rdpRAMBar");
    column->addWidget(memoryBar);
    return frame;
}

// Wraps a finished badge in a bordered frame. The content is built below body_ and changes its
// parent here, so it lives and dies with the frame. The maximum size policy lets the strip be as
// wide as its content asks and no wider.
QWidget* RDPScreen::strip(QWidget* content, const char* name) {
    RDPFrame::Look look;
    look.fill = KestrixTheme::surface;
    look.stroke = KestrixTheme::border;
    look.radius = 8;
    auto* frame = new RDPFrame(look, body_);
    frame->setObjectName(name);
    frame->setMinimumHeight(34);
    frame->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 0, 12, 0);
    content->setParent(frame);
    row->addWidget(content);
    return frame;
}

// The sentence follows from the connection status alone; a message in the snapshot plays no part
// here, as messageBadge() handles that.
QWidget* RDPScreen::connectingBadge() {
    auto* content = new QWidget(body_);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new KestrixDot(7, KestrixTheme::amber, content));
    auto* sentence = plainTextLabel(qs(state_.localizedText(detail(snapshot_->status))), KestrixTheme::sans(11, QFont::Medium),
                                    KestrixTheme::textSecondary, content);
    sentence->setObjectName("rdpProgressText");
    row->addWidget(sentence);
    return content;
}

QWidget* RDPScreen::messageBadge(const std::string& shownMessage) {
    auto* content = new QWidget(body_);
    auto* row = new QHBoxLayout(content);
    // strip() adds no margin above or below, and a message can wrap, so these 6 on either side
    // keep the text off the border. The single line of connectingBadge() does without them.
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(8);
    row->addWidget(plainTextLabel(text("\xE2\x84\xB9\xEF\xB8\x8E"), KestrixTheme::sans(12, QFont::Bold), KestrixTheme::accentLight(), content));
    auto* shown = dataLabel(sessionMessage(shownMessage), KestrixTheme::sans(11, QFont::Normal), KestrixTheme::textSecondary, content);
    shown->setObjectName("rdpMessageText");
    wrapWithin(shown, 760, 2);
    row->addWidget(shown);
    return content;
}

// The bar holds the frame and its upper hairline, controlBar() the contents. At 44 high, the menus
// of 28 in it have 8 above and below.
QWidget* RDPScreen::bottomBar() {
    RDPFrame::Look look;
    look.fill = KestrixTheme::surface;
    look.hairline = RDPFrame::Edge::top;
    look.hairlineColor = KestrixTheme::borderSubtle;
    auto* bar = new RDPFrame(look, body_);
    bar->setObjectName("rdpBottomBar");
    bar->setFixedHeight(44);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    auto* content = controlBar();
    content->setParent(bar);
    row->addWidget(content);
    return bar;
}

// Groups the session's input and quality settings on the left and a line on the remote system on
// the right. The menus are created through selectMenu() and filled right after it.
QWidget* RDPScreen::controlBar() {
    const auto& host = *host_;
    const auto& snapshot = *snapshot_;
    auto* content = new QWidget(body_);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QMenu* keys = nullptr;
    // This title is fixed because the menu sends commands and has no current choice; the quality
    // menu next to it shows the selected preset as its title.
    row->addWidget(selectMenu("rdpSpecialKeysMenu", text("Special keys"), 120, 146, 28, keys));
    for (const auto key : S::specialKeys) {
        // Each action keeps its own copy of the host, so a key goes to the session the menu was
        // built for.
        keys->addAction(text(S::specialKeyLabel(key)), this, [this, key, host] { state_.sendRDPSpecialKey(key, host); });
    }
    QMenu* qualities = nullptr;
    row->addWidget(selectMenu("rdpQualityMenu", text(S::qualityLabel(snapshot.quality)), 116, 146, 28, qualities));
    for (const auto preset : S::qualityPresets) {
        qualities->addAction(text(S::qualityLabel(preset)), this, [this, preset, id = host.id] { state_.setRDPQuality(preset, id); });
    }
    // The handler sends a target value worked out when the button is built, not a toggle. Two
    // quick clicks before the next rebuild therefore ask for the same state twice instead of
    // undoing each other.
    const auto clipboard = S::clipboardButton(snapshot.clipboardEnabled);
    auto* clipboardButton = new KestrixSmallButton(text(clipboard.title), clipboard.style,
                                                   [this, enabled = !snapshot.clipboardEnabled, id = host.id] {
                                                       state_.setRDPClipboardEnabled(enabled, id);
                                                   },
                                                   content);
    clipboardButton->setObjectName("rdpClipboardButton");
    row->addWidget(clipboardButton);
    // Follows the clipboard button's pattern: look and target value both come from the snapshot
    // this bar was built from.
    const auto audio = S::audioButton(snapshot.audioRedirectEnabled);
    auto* audioButton = new KestrixSmallButton(text(audio.title), audio.style,
                                               [this, enabled = !snapshot.audioRedirectEnabled, id = host.id] {
                                                   state_.setRDPAudioRedirectEnabled(enabled, id);
                                               },
                                               content);
    audioButton->setObjectName("rdpAudioButton");
    row->addWidget(audioButton);
    row->addStretch(1);
    // The operating system goes before the remote user, in the order the format's placeholders
    // expect. The stretch before it keeps the line at the right end.
    auto* footer = dataLabel(state_.localizedFormat("rdp.controlBar.system", {S::footerOperatingSystem(snapshot),
                                                                              snapshot.remoteUser}),
                             KestrixTheme::mono(10, QFont::Normal), KestrixTheme::textMuted, content);
    footer->setObjectName("rdpFooterText");
    row->addWidget(footer);
    return content;
}

}  // namespace kestrix
