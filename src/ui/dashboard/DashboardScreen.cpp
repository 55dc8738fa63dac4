/*
 * Keeps tiles, incidents, host cards, alert rules and toasts in step with the app state. A state
 * change sets stateChanged_ and schedules a refresh, which makes a new view state and updates each
 * section while keeping the widgets of ids still listed. Building is spread over turns: once a
 * refresh has used its share, turnSpent sets waiting_ and a zero timer calls refresh again for the
 * rest. The face maps hold what each row shows, so clearing them makes the rows build again.
 * Toasts lie over the scrolled body and are placed last, because their place depends on the tiles
 * and the incident section makes room for them.
 */
#include "ui/dashboard/DashboardScreen.hpp"

#include <algorithm>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/dashboard/DashboardHostCard.hpp"
#include "ui/dashboard/DashboardToastCard.hpp"
#include "ui/dashboard/DashboardWidgets.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixLayouts.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixUIText.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;
namespace S = DashboardScreenState;

namespace {

// makeRoomForToasts also works with this number to find the distance between the tiles and the
// incidents, so it must stay the spacing really used between sections.
constexpr int sectionSpacing = 18;

// The holder emptied of its children and layout, with a fresh row layout of the list rows' padding.
QHBoxLayout* freshRowLayout(QWidget* holder) {
    // Deleted at once and not later, so that a findChild by name can't come upon a label of the
    // old row.
    for (auto* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    // A widget takes just one layout: while the old one is there, the new QHBoxLayout would not be
    // installed. For a row that is still empty this deletes null, which does nothing.
    delete holder->layout();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(16, 14, 16, 14);
    line->setSpacing(14);
    return line;
}

// A holder that paints nothing of its own. When it grows or shrinks, only the area newly on view is painted
// (its children repaint themselves where they move or change), not all of it that is on view: a card that
// grows at the end of the grid would otherwise repaint the whole screen.
QWidget* holderWidget(QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setAttribute(Qt::WA_StaticContents);
    return holder;
}

// Widgets made inside a shown parent stay hidden until shown.
void showChildren(QWidget* holder) {
    for (auto* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
}

// Inner layouts first: a layout whose items changed but whose size did not is placed again as well. With
// `shallow`, the cards and rows are left to themselves: those built again were placed when built.
void activateLayouts(QWidget* widget, bool shallow = false) {
    for (auto* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Layouts give hidden widgets no space, so there is nothing to place in them or below
        // them.
        if (child->isHidden()) continue;
        if (shallow && (qobject_cast<DashboardHostCard*>(child) || dynamic_cast<DashboardListRow*>(child))) continue;
        activateLayouts(child, shallow);
    }
    if (auto* layout = widget->layout()) {
        // activate returns without doing anything while the layout counts as up to date, so it has
        // to be invalidated first.
        layout->invalidate();
        layout->activate();
    }
}

// Rows keyed by id: kept while listed, made for new ids, dropped for the rest, laid out in `order`; the
// layout is touched only when the order changed.
template <typename Key>
void syncRows(std::map<Key, DashboardListRow*>& rows, std::vector<Key>& shownOrder, const std::vector<Key>& order,
              QVBoxLayout* layout, QWidget* parent) {
    // Only the list of ids is compared. What a row shows is left to the callers, which keep a face
    // for each id.
    if (order == shownOrder) return;
    const std::set<Key> listed(order.begin(), order.end());
    for (auto it = rows.begin(); it != rows.end();) {
        if (!listed.contains(it->first)) {
            layout->removeWidget(it->second);
            delete it->second;
            it = rows.erase(it);
        } else {
            ++it;
        }
    }
    // The kept rows are all taken out first, because insert position i is right only when the
    // layout holds exactly the rows before it. Going from a, b, c to c, a deletes b, takes out a
    // and c, then puts c at 0 and a at 1.
    for (const auto& [key, row] : rows) layout->removeWidget(row);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // For a new id the map adds a null pointer, which is the sign that a row has to be made.
        // The new row is empty until its section fills it.
        auto& row = rows[order[i]];
        if (row == nullptr) row = new DashboardListRow(parent);
        layout->insertWidget(static_cast<int>(i), row);
        // Set on kept rows too, since the row that used to be last may now have one below it. With
        // two rows, the first gets a divider and the second doesn't.
        row->setDivider(i + 1 < order.size());
        row->show();
    }
    shownOrder = order;
}

}  // namespace

// Makes the parts that last as long as the screen, then connects to the state and fills them with
// a first refresh. The cards and rows themselves come only with refresh.
DashboardScreen::DashboardScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("dashboardScreen");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, T::background);
    setPalette(palette);

    auto* screen = column(0, this);
    screen->addWidget(buildHeader());

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("dashboardScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body is stretched to the viewport's width, which goes with the horizontal scroll bar
    // being off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = holderWidget(scroll_);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(14, 14, 14, 14);
    sections->setSpacing(sectionSpacing);

    tiles_ = buildTiles(body);
    sections->addWidget(tiles_);

    // Each section is a widget of its own, so a change of its height reaches the scrolled body.
    auto* incidentSection = holderWidget(body);
    incidentSection_ = incidentSection;
    auto* incidents = column(12, incidentSection);
    incidents->addWidget(sectionTitle(localized(state_, "INCIDENTE ACTIVE"), body));
    // A local is enough, as this text is set once. The rules keep theirs in ruleEmptyText_ because
    // refreshRules sets it again each time.
    QLabel* incidentEmptyText = nullptr;
    incidentEmpty_ = emptyCard("dashboardIncidentsEmpty", body, &incidentEmptyText);
    incidentEmptyText->setText(
        localized(state_, "Niciun incident activ. Ultima telemetrie validă este în concordanță cu starea curentă."));
    // Note and list both stay in the layout; refreshIncidents shows one and hides the other. The
    // rules and the host cards work the same way.
    incidents->addWidget(incidentEmpty_);
    auto* incidentCard = new DashboardPanel(14, body);
    incidentCard->setColors(T::surface, T::border);
    incidentCard->setObjectName("dashboardIncidents");
    incidentLayout_ = column(0, incidentCard);
    incidentList_ = incidentCard;
    incidents->addWidget(incidentCard);
    sections->addWidget(incidentSection);

    auto* resourceSection = holderWidget(body);
    auto* resources = column(12, resourceSection);
    resources->addWidget(sectionTitle(localized(state_, "RESURSE LIVE"), body));
    noHosts_ = new DashboardPanel(14, body);
    noHosts_->setObjectName("dashboardNoHosts");
    noHosts_->setColors(T::surface, T::border);
    auto* noHostsColumn = column(10, noHosts_);
    noHostsColumn->setContentsMargins(16, 28, 16, 28);
    auto* noHostsTitle = plainTextLabel(localized(state_, "Nu exista hosturi disponibile pentru dashboard."),
                                        T::sans(13, QFont::DemiBold), T::textSecondary, noHosts_);
    noHostsTitle->setAlignment(Qt::AlignCenter);
    noHostsTitle->setWordWrap(true);
    auto* noHostsSubtitle = plainTextLabel(localized(state_, "Adauga hosturi SSH sau RDP pentru a vedea metrici live."),
                                           T::sans(11, QFont::Normal), T::textMuted, noHosts_);
    noHostsSubtitle->setAlignment(Qt::AlignCenter);
    noHostsSubtitle->setWordWrap(true);
    noHostsColumn->addWidget(noHostsTitle);
    noHostsColumn->addWidget(noHostsSubtitle);
    resources->addWidget(noHosts_);
    cardGrid_ = holderWidget(body);
    cardGrid_->setObjectName("dashboardHostCards");
    cardLayout_ = new DashboardGridLayout(360, 14, 14, cardGrid_);
    resources->addWidget(cardGrid_);
    sections->addWidget(resourceSection);

    auto* ruleSection = holderWidget(body);
    auto* rules = column(12, ruleSection);
    // Created without text: the title depends on whether rules are saved, which refreshRules finds
    // out.
    ruleTitle_ = sectionTitle(QString(), body);
    ruleTitle_->setObjectName("dashboardRulesTitle");
    rules->addWidget(ruleTitle_);
    ruleEmpty_ = emptyCard("dashboardRulesEmpty", body, &ruleEmptyText_);
    rules->addWidget(ruleEmpty_);
    auto* ruleCard = new DashboardPanel(14, body);
    ruleCard->setColors(T::surface, T::border);
    ruleCard->setObjectName("dashboardRules");
    ruleLayout_ = column(0, ruleCard);
    ruleList_ = ruleCard;
    rules->addWidget(ruleCard);
    sections->addWidget(ruleSection);
    sections->addStretch(1);

    scroll_->setWidget(body);
    // setWidget turns autoFillBackground on for the widget it is given, so it can be turned off
    // only afterwards. With both fills off, the background of the screen shows through.
    body->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    screen->addWidget(scroll_, 1);

    // Toasts are children of the screen and not of the body, so they stay in place while the
    // content scrolls. This first card is kept even when there are no alerts.
    toasts_.push_back(new DashboardToastCard(state_, this));
    toasts_.front()->hide();
    auto* more = new DashboardPanel(12, this);
    more->setColors(T::surfaceRaised, T::border);
    toastMore_ = more;
    toastMore_->setObjectName("dashboardToastMore");
    toastMore_->setFixedWidth(DashboardToastCard::cardWidth);
    auto* moreLine = row(0, toastMore_);
    moreLine->setContentsMargins(12, 8, 12, 8);
    toastMoreText_ = plainTextLabel(QString(), T::sans(11, QFont::Medium), T::textSecondary, toastMore_);
    toastMoreText_->setObjectName("dashboardToastMoreText");
    moreLine->addWidget(toastMoreText_, 1);
    toastMore_->hide();
    // The toasts stay under the tiles while these are on view.
    tiles_->installEventFilter(this);
    // Scrolling moves the body, not the tiles inside it, so the tiles get no Move event and the
    // event filter would miss it.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeToasts(); });

    // Read before the connection is made, so that only a later change of language or accent counts
    // as a new style.
    style_ = shownStyle();
    // Started with 0 ms at the end of a refresh that left work over, it fires once the waiting
    // events have been handled.
    continuation_.setSingleShot(true);
    connect(&continuation_, &QTimer::timeout, this, [this] { refresh(); });
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        switch (field) {
            // Changes to these fields cause no refresh. The others reach the default branch, so a
            // newly added field refreshes the screen unless it is listed here.
            case AppStateField::logs:
            case AppStateField::history:
            case AppStateField::localAITrainingStats:
            case AppStateField::sshKeyManagerMessage: return;
            case AppStateField::preferences:
                // A new language or accent builds every card and row again.
                if (const auto style = shownStyle(); style != style_) {
                    // restyle only marks things as out of date; the building is done by the
                    // refresh scheduled below.
                    style_ = style;
                    restyle();
                }
                [[fallthrough]];
            default:
                // Makes the next refresh take a new view state even if it comes in the middle of a
                // building spread over several turns.
                stateChanged_ = true;
                refresh_.schedule();
        }
    });
    refresh();
}

DashboardScreen::~DashboardScreen() = default;

QWidget* DashboardScreen::buildHeader() {
    auto* header = new KestrixRuledStrip(T::surface, Qt::BottomEdge, this);
    header->setObjectName("dashboardHeader");
    header->setFixedHeight(42);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(10);
    auto* title = row(8);
    title->addWidget(plainTextLabel(localized(state_, "📊"), T::sans(12, QFont::Normal), T::textPrimary, header));
    title->addWidget(
        plainTextLabel(localized(state_, "Health Dashboard"), T::sans(12, QFont::Bold), T::greenLight, header));
    title->addWidget(new DashboardGlowDot(8, T::greenLight, T::withAlpha(T::green, 0.5), 4, header));
    line->addLayout(title);
    line->addStretch(1);
    updated_ = plainTextLabel(QString(), T::mono(10, QFont::Medium), T::textMuted, header);
    updated_->setObjectName("dashboardUpdated");
    // Shown by refresh once the state knows a time of the last refresh.
    updated_->hide();
    line->addWidget(updated_);
    auto* rules = new KestrixSmallButton(uiText("🔔 Reguli alerte"), KestrixSmallButton::Style::amber,
                                         [this] { S::openAlertRules(state_); }, header);
    rules->setObjectName("dashboardAlertRules");
    line->addWidget(rules);
    auto* refresh = new KestrixSmallButton(uiText("🔄 Refresh"), KestrixSmallButton::Style::defaultStyle,
                                           [this] { startRefresh(); }, header);
    refresh->setObjectName("dashboardRefresh");
    line->addWidget(refresh);
    return header;
}

// The name of each entry is the key into tileValues_, and refresh looks the labels up by the same
// names, so a tile added or renamed here needs the same change there.
QWidget* DashboardScreen::buildTiles(QWidget* parent) {
    auto* tiles = new QWidget(parent);
    tiles->setObjectName("dashboardTiles");
    auto* grid = new DashboardGridLayout(230, 12, 12, tiles);
    const struct {
        const char* name;
        const char* icon;
        QColor colour;
        const char* label;
    } specs[] = {
        {"healthy", "🖥", T::greenLight, "Hosturi stabile"},
        {"warning", "⚠️", T::amber, "Hosturi cu warning"},
        {"critical", "🔴", T::red, "Hosturi critice"},
        {"stale", "⏱", T::textSecondary, "Probe stale"},
        {"tunnels", "📡", T::textPrimary, "Tuneluri active"},
    };
    for (const auto& spec : specs) {
        auto* tile = new DashboardPanel(14, tiles);
        tile->setObjectName(QStringLiteral("dashboardTile.") + spec.name);
        tile->setColors(T::surface, T::border);
        auto* line = new QHBoxLayout(tile);
        line->setContentsMargins(16, 14, 16, 14);
        line->setSpacing(14);
        line->addWidget(plainTextLabel(QString::fromUtf8(spec.icon), T::sans(22, QFont::Normal), T::textPrimary, tile));
        auto* texts = column(4);
        // The 0 stands until the first refresh, which the constructor runs before it returns.
        auto* value = plainTextLabel(QStringLiteral("0"), T::mono(22, QFont::Bold), spec.colour, tile);
        value->setObjectName(QStringLiteral("dashboardTileValue.") + spec.name);
        tileValues_[spec.name] = value;
        texts->addWidget(value);
        texts->addWidget(
            plainTextLabel(localized(state_, spec.label), T::sans(11, QFont::Medium), T::textSecondary, tile));
        line->addLayout(texts);
        line->addStretch(1);
        grid->addWidget(tile);
    }
    return tiles;
}

QLabel* DashboardScreen::sectionTitle(const QString& text, QWidget* parent) {
    return plainTextLabel(text, letterSpaced(T::sans(10, QFont::Bold), 1.3), T::textMuted, parent);
}

// Hands the label back through `text`, which is written without a check and so must not be null.
// The text itself is left to the caller.
DashboardPanel* DashboardScreen::emptyCard(const QString& objectName, QWidget* parent, QLabel** text) {
    auto* card = new DashboardPanel(14, parent);
    card->setObjectName(objectName);
    card->setColors(T::surface, T::border);
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(10);
    // A transparent glow of size 0 leaves just the plain dot.
    line->addWidget(new DashboardGlowDot(8, T::greenLight, QColor(0, 0, 0, 0), 0, card), 0, Qt::AlignVCenter);
    *text = plainTextLabel(QString(), T::sans(12, QFont::Normal), T::textSecondary, card);
    (*text)->setObjectName(objectName + QStringLiteral("Text"));
    (*text)->setWordWrap(true);
    line->addWidget(*text, 1);
    return card;
}

void DashboardScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event comes each time the screen is brought back, but only the first one starts a
    // refresh of the state by itself.
    if (appeared_) return;
    appeared_ = true;
    startRefresh();
}

// No layout manages the toasts, so a new width has to move them by hand.
void DashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToasts();
}

// Only looks on: the event is passed to the base class, so the tiles still handle it themselves.
bool DashboardScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tiles_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeToasts();
    return QWidget::eventFilter(watched, event);
}

// Asks the state to refresh, whereas refresh only brings the widgets in line with what the state
// already holds.
void DashboardScreen::startRefresh() { S::startRefresh(state_); }

// Passes the turn limits by, so each card and row that needs it is built before this returns.
void DashboardScreen::refreshNow() { refresh(true); }

// The preferences that go into widgets while they are built; if the pair differs from style_,
// widgets built earlier are out of date.
std::pair<AppLanguage, int> DashboardScreen::shownStyle() const {
    return {state_.preferences().appLanguage, state_.preferences().appearanceAccentChoice};
}

// With its face gone, a row is compared with a default one in the next refresh and built again,
// still within the turn's share.
void DashboardScreen::restyle() {
    for (const auto& [id, card] : cards_) card->restyle();
    for (auto* toast : toasts_) toast->restyle();
    incidentFaces_.clear();
    ruleFaces_.clear();
}

// The clock counts only after leastBuiltPerTurn items, so slow builds can't stop a turn from
// making progress. A true answer also sets waiting_, which starts another turn, so ask only when
// there is work that may be left over.
bool DashboardScreen::turnSpent() {
    if (buildAll_ || builtThisTurn_ < leastBuiltPerTurn || std::chrono::steady_clock::now() < turnDeadline_) return false;
    waiting_ = true;
    return true;
}

// Counts the build it allows, so call it once for each item and only when the build follows at
// once.
bool DashboardScreen::mayBuild() {
    if (turnSpent()) return false;
    ++builtThisTurn_;
    return true;
}

void DashboardScreen::refresh(bool all) {
    // Cards and rows are built a turn's share at a time, so the window keeps answering while many change.
    continuation_.stop();
    // A later share of the same building keeps the view state it was made for.
    if (all || stateChanged_ || !waiting_) view_ = S::makeViewState(state_);
    // Cleared before the sections are updated, so a change arriving during the update stays noted
    // for the next refresh.
    stateChanged_ = false;
    buildAll_ = all;
    builtThisTurn_ = 0;
    waiting_ = false;
    // Measured from after the view state was made, so a slow makeViewState doesn't use up the time
    // for building.
    turnDeadline_ = std::chrono::steady_clock::now() + buildTimePerTurn;
    // One reading of the clock for header, incidents and cards, so that their ages agree.
    const auto now = Date::now();

    if (const auto last = S::lastRefreshAt(state_)) {
        updated_->setText(qs(state_.localizedFormat("dashboard.updated", {S::ageText(*last, now)})));
        updated_->show();
    } else {
        updated_->hide();
    }
    const std::pair<const char*, std::int64_t> counts[] = {{"healthy", view_.healthyHostsCount},
                                                           {"warning", view_.warningHostsCount},
                                                           {"critical", view_.criticalHostsCount},
                                                           {"stale", view_.staleHostsCount},
                                                           {"tunnels", view_.activeTunnelsCount}};
    for (const auto& [name, value] : counts) tileValues_[name]->setText(QString::number(value));

    // Incidents, cards and rules draw on the same share in this order, so when time is short the
    // incidents come first and the rules wait.
    refreshIncidents(now);
    refreshCards(now);
    refreshRules();
    // Layouts would otherwise settle in a later event, but the toasts are placed next and need the
    // tiles where they will really be.
    activateLayouts(scroll_->widget(), true);
    refreshToasts();
    // The sections set waiting_ when they had to leave something out. Each further turn finds the
    // finished items unchanged and goes on with the rest.
    if (waiting_) continuation_.start(0);
}

void DashboardScreen::refreshIncidents(Date now) {
    std::vector<std::string> order;
    for (const auto& incident : view_.incidents) order.push_back(incident.alert.id);
    syncRows(incidentRows_, incidentOrder_, order, incidentLayout_, incidentList_);
    // Faces go with their rows. If one stayed behind and its id came back, the new and still empty
    // row would seem up to date and never be filled.
    for (auto it = incidentFaces_.begin(); it != incidentFaces_.end();) {
        it = incidentRows_.contains(it->first) ? std::next(it) : incidentFaces_.erase(it);
    }
    const auto texts = DashboardTexts::of(state_);
    for (const auto& incident : view_.incidents) {
        // The remaining rows keep what they show, their age included, until the next turn.
        if (turnSpent()) break;
        auto* holder = incidentRows_[incident.alert.id];
        // A row is built again only when its alert, host or way of opening changed; the age moves on in place.
        IncidentFace face{incident.alert.severity, incident.alert.message, incident.host,
                          state_.preferredConsoleRoute(incident.host)};
        auto& shown = incidentFaces_[incident.alert.id];
        // Worked out before the comparison, as a kept row and a new one both need it.
        const auto detailText = visibleUTF8Text(S::incidentDetailText(incident, now, texts));
        if (shown == face) {
            // The label is found by the object name it gets in the build below, so the two names
            // have to match.
            setFigureText(holder->findChild<QLabel*>("dashboardIncidentDetail"), detailText);
            continue;
        }
        if (!mayBuild()) continue;
        // Stored only when the build is certain. Storing it earlier would make a row that still
        // has to wait look finished on the next turn.
        shown = face;
        holder->setObjectName(QStringLiteral("dashboardIncident.") + qs(incident.alert.id));
        auto* line = freshRowLayout(holder);
        const auto tone = dashboardColor(S::severityTint(incident.alert.severity));
        line->addWidget(new DashboardStripe(tone, holder));
        auto* textColumn = column(4);
        auto* host = plainTextLabel(visibleUTF8Text(incident.host.name), T::sans(13, QFont::Bold), T::textPrimary, holder);
        host->setObjectName("dashboardIncidentHost");
        textColumn->addWidget(host);
        auto* message =
            plainTextLabel(visibleText(dashboardAlertMessageText(incident.alert.message)), T::sans(12, QFont::Medium), T::textSecondary, holder);
        message->setObjectName("dashboardIncidentMessage");
        textColumn->addWidget(message);
        auto* detail = plainTextLabel(QString(), T::mono(10, QFont::Normal), T::textMuted, holder);
        detail->setObjectName("dashboardIncidentDetail");
        setFigureText(detail, detailText);
        textColumn->addWidget(detail);
        line->addLayout(textColumn, 1);
        auto* pill = dashboardTintedPill(localized(state_, S::severityPillText(incident.alert.severity)), tone, holder);
        pill->setObjectName("dashboardIncidentSeverity");
        line->addWidget(pill);
        auto* refresh = new KestrixSmallButton(localized(state_, "Refresh"), KestrixSmallButton::Style::defaultStyle,
                                               [this] { startRefresh(); }, holder);
        refresh->setObjectName("dashboardIncidentRefresh");
        line->addWidget(refresh);
        // The button outlives this refresh, while view_ is replaced by later ones, so it needs its
        // own copy of the host.
        const Host openedHost = incident.host;
        auto* open = new KestrixSmallButton(localized(state_, S::incidentOpenTitle(face.route)),
                                            KestrixSmallButton::Style::primary,
                                            [this, openedHost] { S::openIncidentHost(state_, openedHost); }, holder);
        open->setObjectName("dashboardIncidentOpen");
        line->addWidget(open);
        // Shown before the layouts are activated, because activateLayouts passes hidden children
        // over.
        showChildren(holder);
        activateLayouts(holder);
    }
    incidentEmpty_->setVisible(view_.incidents.empty());
    incidentList_->setVisible(!view_.incidents.empty());
}

void DashboardScreen::refreshCards(Date now) {
    std::vector<UUID> order;
    for (const auto& card : view_.displayedHosts) order.push_back(card.host.id);
    // True for any change to the list: a card added, a card gone or the same cards in another
    // order.
    const bool moved = order != cardOrder_;
    // Cards no longer listed are deleted, then the grid gives up its items. Deleting an item
    // leaves its widget alone, so the kept cards live on and the loop below adds them again in the
    // new order.
    if (moved) {
        const std::set<UUID> listed(order.begin(), order.end());
        for (auto it = cards_.begin(); it != cards_.end();) {
            if (!listed.contains(it->first)) {
                delete it->second;
                it = cards_.erase(it);
            } else {
                ++it;
            }
        }
        while (auto* item = cardLayout_->takeAt(0)) delete item;
    }
    for (const auto& snapshot : view_.displayedHosts) {
        // A reference to the map's own pointer, so that a card made here is stored at once; a new
        // id starts with null.
        auto*& card = cards_[snapshot.host.id];
        if (card == nullptr) {
            card = new DashboardHostCard(state_, cardGrid_);
            card->show();
        }
        // Comes before the check of the turn: a card needs its place in the grid even if its
        // content waits, because the next turn finds the order unchanged and would not add it.
        if (moved) cardLayout_->addWidget(card);
        // Telling what changed costs time too: past the turn's share, the rest wait for the next turn.
        if (turnSpent()) continue;
        // Asked before apply, after which the answer would be false. A card with only new figures
        // is applied without using up a build.
        const bool build = card->needsBuild(snapshot);
        if (build && !mayBuild()) continue;
        card->apply(snapshot, now);
        // The pass over the whole body doesn't go into the cards, so one that was just built is
        // laid out here.
        if (build) activateLayouts(card);
    }
    // Recorded even if some contents still wait, since the grid already has the right order.
    cardOrder_ = order;
    noHosts_->setVisible(view_.displayedHosts.empty());
    cardGrid_->setVisible(!view_.displayedHosts.empty());
    if (moved) cardLayout_->invalidate();
}

void DashboardScreen::refreshRules() {
    // Asked of the state and not of view_.alertRules, because entries there can lack a
    // sourceRuleID and so don't tell whether a rule is saved.
    const bool saved = !state_.dashboardAlertRules().empty();
    ruleTitle_->setText(localized(state_, S::ruleSectionTitle(saved)));
    ruleEmptyText_->setText(localized(state_, S::ruleSectionEmptyText(saved)));
    std::vector<std::string> order;
    for (const auto& rule : view_.alertRules) order.push_back(rule.id);
    syncRows(ruleRows_, ruleOrder_, order, ruleLayout_, ruleList_);
    // Needed for the same reason as with the incidents: a rule that comes back gets an empty row
    // and must not match its old face.
    for (auto it = ruleFaces_.begin(); it != ruleFaces_.end();) {
        it = ruleRows_.contains(it->first) ? std::next(it) : ruleFaces_.erase(it);
    }
    for (const auto& rule : view_.alertRules) {
        auto* holder = ruleRows_[rule.id];
        auto& shown = ruleFaces_[rule.id];
        // The whole rule serves as its face. Nothing in the row moves on with time, so an equal
        // rule needs no work, and testing that first keeps mayBuild from counting it.
        if (shown == rule || !mayBuild()) continue;
        shown = rule;
        holder->setObjectName(QStringLiteral("dashboardRule.") + qs(rule.id));
        auto* line = freshRowLayout(holder);
        const auto tint = dashboardColor(rule.tint);
        line->addWidget(new DashboardStripe(tint, holder));
        auto* texts = column(4);
        auto* title = plainTextLabel(visibleUTF8Text(rule.title), T::sans(13, QFont::Bold), T::textPrimary, holder);
        title->setObjectName("dashboardRuleTitle");
        texts->addWidget(title);
        auto* subtitle =
            plainTextLabel(visibleUTF8Text(rule.subtitle), T::mono(11, QFont::Normal), T::textSecondary, holder);
        subtitle->setObjectName("dashboardRuleSubtitle");
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        auto* status = dashboardTintedPill(localized(state_, rule.statusLabel), dashboardColor(rule.statusTint), holder);
        status->setObjectName("dashboardRuleStatus");
        line->addWidget(status);
        // With no host affected the number is left out instead of showing 0.
        if (rule.affectedHosts >= 1) {
            auto* count = plainTextLabel(QString::number(rule.affectedHosts), T::mono(11, QFont::Bold), tint, holder);
            count->setObjectName("dashboardRuleCount");
            count->setMinimumWidth(18);
            count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(count);
        }
        // These buttons act on a rule through its id, so an entry without one gets none of them.
        if (rule.sourceRuleID) {
            const UUID id = *rule.sourceRuleID;
            // The button asks for a definite value, the opposite of this one, and doesn't flip
            // whatever is current. A second click before the row is built again therefore asks for
            // the same thing.
            const bool enabled = rule.isEnabled;
            auto* toggle = new KestrixSmallButton(
                localized(state_, enabled ? "Pauza" : "Activeaza"),
                enabled ? KestrixSmallButton::Style::defaultStyle : KestrixSmallButton::Style::green,
                [this, id, enabled] { S::toggleRule(state_, id, !enabled); }, holder);
            toggle->setObjectName("dashboardRuleToggle");
            line->addWidget(toggle);
            auto* edit = new KestrixSmallButton(localized(state_, "Edit"), KestrixSmallButton::Style::amber,
                                                [this, id] { S::editRule(state_, id); }, holder);
            edit->setObjectName("dashboardRuleEdit");
            line->addWidget(edit);
            auto* remove = new KestrixSmallButton(localized(state_, "Sterge"), KestrixSmallButton::Style::danger,
                                                  [this, id] { S::deleteRule(state_, id); }, holder);
            remove->setObjectName("dashboardRuleDelete");
            line->addWidget(remove);
        }
        showChildren(holder);
        activateLayouts(holder);
    }
    ruleEmpty_->setVisible(view_.alertRules.empty());
    ruleList_->setVisible(!view_.alertRules.empty());
}

// Fits the number of cards to the alerts, fills them, places them and only then shows them, so a
// new toast doesn't appear at an old position.
void DashboardScreen::refreshToasts() {
    const auto& alerts = state_.dashboardToastAlerts();
    const auto shown = std::min(alerts.size(), DashboardToastCard::mostShown);
    // Never goes below one card: without alerts the front one is hidden and waits to be used
    // again.
    while (toasts_.size() > std::max<std::size_t>(shown, 1)) {
        delete toasts_.back();
        toasts_.pop_back();
    }
    while (toasts_.size() < shown) toasts_.push_back(new DashboardToastCard(state_, this));
    // Can't go below zero, since shown is at most the number of alerts. With two alerts more than
    // mostShown it is 2, and the extra line tells of them.
    const auto rest = alerts.size() - shown;
    if (rest > 0) {
        toastMoreText_->setText(qs(state_.localizedFormat("dashboard.toastMore", {std::to_string(rest)})));
    }
    toastMore_->setVisible(rest > 0);
    if (shown == 0) {
        toasts_.front()->hide();
        // Needed with nothing on show as well, as it takes back the room the incident section had
        // made for the stack.
        placeToasts();
        return;
    }
    // The heights depend on the content, so each card is filled before the stack is placed.
    for (std::size_t index = 0; index < shown; ++index) toasts_[index]->apply(alerts[index]);
    placeToasts();
    // Raised only as they come on view: a raise repaints what lies under the toasts.
    for (std::size_t index = 0; index < shown; ++index) {
        if (!toasts_[index]->isHidden()) continue;
        toasts_[index]->show();
        toasts_[index]->raise();
    }
    if (!toastMore_->isHidden()) toastMore_->raise();
}

void DashboardScreen::placeToasts() {
    // Below the screen's top, and below the tiles while any of them is on view.
    int top = DashboardToastCard::topOffset;
    // In the screen's coordinates, so the value gets smaller as the body is scrolled up.
    const int tilesBottom = tiles_->mapTo(this, QPoint(0, tiles_->height())).y();
    // With the scroll area starting at 42 and the tiles ending at 150, the stack starts at 150
    // plus stackSpacing, or at topOffset if that is lower down. Once the tiles end at 42 or above,
    // topOffset alone decides.
    if (tilesBottom > scroll_->geometry().top()) top = std::max(top, tilesBottom + DashboardToastCard::stackSpacing);
    const int left = width() - DashboardToastCard::trailingOffset - DashboardToastCard::cardWidth;
    const auto& alerts = state_.dashboardToastAlerts();
    const auto shown = std::min(alerts.size(), DashboardToastCard::mostShown);
    int stackHeight = 0;
    for (std::size_t index = 0; index < toasts_.size(); ++index) {
        auto* toast = toasts_[index];
        // heightForWidth gives -1 for a widget whose height doesn't depend on its width; the size
        // hint is used then.
        const int height = toast->heightForWidth(DashboardToastCard::cardWidth) > 0
                               ? toast->heightForWidth(DashboardToastCard::cardWidth)
                               : toast->sizeHint().height();
        toast->setGeometry(left, top + stackHeight, DashboardToastCard::cardWidth, height);
        // The hidden spare card is given a position too but adds nothing to the height.
        if (index < shown) stackHeight += height + DashboardToastCard::stackSpacing;
    }
    toastMore_->setGeometry(left, top + stackHeight, DashboardToastCard::cardWidth, toastMore_->sizeHint().height());
    // Up to here the height ends with a spacing. If the extra line follows, that spacing lies
    // above it and only its height is added; otherwise the spacing is taken off. Were the spacing
    // 10, two toasts of 60 would make 140, then 130 without the line or 170 with one of 30.
    if (alerts.size() > shown) stackHeight += toastMore_->sizeHint().height();
    else if (stackHeight > 0) stackHeight -= DashboardToastCard::stackSpacing;
    makeRoomForToasts(left, stackHeight);
}

void DashboardScreen::makeRoomForToasts(int stackLeft, int stackHeight) {
    // The incidents under the tiles keep clear of the toasts, so that no toast covers a row's buttons: beside
    // the stack when the rows fit uncut in what is left of the width, else below it.
    constexpr int gap = 12;
    // Without a stack these zeros are applied at the end and undo the room made earlier.
    QMargins margins;
    int height = 0;
    if (stackHeight > 0) {
        const int sectionLeft = incidentSection_->mapTo(this, QPoint(0, 0)).x();
        const int sectionRight = sectionLeft + incidentSection_->width();
        // How far the stack and its gap reach into the section from the right. A section from 14
        // to 986 and a stack starting at 680 give 986 - (680 - 12) = 318; a stack wholly to the
        // right gives 0.
        const int beside = std::max(0, sectionRight - (stackLeft - gap));
        // The stack starts this far above the section: the tiles' spacing less the stack's.
        const int above = sectionSpacing - DashboardToastCard::stackSpacing;
        // In that example 972 - 318 = 654 is left, so the rows go beside the stack if their size
        // hint is at most 654 wide.
        if (incidentSection_->width() - beside >= incidentList_->sizeHint().width()) {
            margins.setRight(beside);
            // As a minimum height this makes the section reach down to the end of the stack, so
            // the host cards below it don't slide under the toasts when there are few incidents.
            height = stackHeight - above;
        } else {
            // Pushes the title and the rows down until they start one gap below the stack.
            margins.setTop(std::max(0, stackHeight - above + gap));
        }
    }
    auto* layout = incidentSection_->layout();
    // Set only when different, here and below: a change asks for a new layout, which could move
    // the tiles and lead back to placeToasts through the event filter.
    if (layout->contentsMargins() != margins) layout->setContentsMargins(margins);
    if (incidentSection_->minimumHeight() != height) incidentSection_->setMinimumHeight(height);
}

// Follows cardOrder_, the order on screen, because the map has its own. Each id there has a card,
// as refreshCards sets both together; at would throw if one were missing.
std::vector<DashboardHostCard*> DashboardScreen::hostCards() const {
    std::vector<DashboardHostCard*> out;
    for (const auto& id : cardOrder_) out.push_back(cards_.at(id));
    return out;
}

// In the order on screen. A row that still waits for its turn is included, possibly empty or with
// older content.
std::vector<DashboardListRow*> DashboardScreen::incidentRows() const {
    std::vector<DashboardListRow*> out;
    for (const auto& id : incidentOrder_) out.push_back(incidentRows_.at(id));
    return out;
}

// Like incidentRows, this lists by display order and includes rows not yet filled.
std::vector<DashboardListRow*> DashboardScreen::ruleRows() const {
    std::vector<DashboardListRow*> out;
    for (const auto& id : ruleOrder_) out.push_back(ruleRows_.at(id));
    return out;
}

}  // namespace kestrix
