/*
 * Shows one host as a card made of two layers: a widget tree that is thrown away and built anew
 * when the facts behind it change, and the figures inside it, which are set in place on each
 * apply. apply derives a Face from the snapshot and compares it with the one on show; if they
 * differ, build makes the tree, and in both cases showFigures then fills in bars, percentages and
 * footer. The bar and label pointers belong to the current tree, so a build has to come before the
 * first showFigures, which needsBuild brings about by answering true while content_ is null.
 * Buttons and menu entries hold their own copy of the host and end in the same performHostAction.
 */
#include "ui/dashboard/DashboardHostCard.hpp"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "monitoring/DashboardServiceCatalogue.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixLayouts.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;
namespace S = DashboardScreenState;

namespace {

// Serves both as the fixed width of the percentage labels and as the width given to setFigureText,
// so the two can't drift apart.
constexpr int valueWidth = 42;

// The tone colours the status dot, the rest the panel itself. Equal gradient ends mean a flat
// fill, which apply checks for.
struct BucketLook {
    QColor tone;
    QColor outline;
    QColor gradientStart;
    QColor gradientEnd;
};

// Offline and stale share one look. The switch has no default, so a compiler can warn when a
// bucket is added without colours.
BucketLook bucketLook(DashboardReachabilityState bucket) {
    switch (bucket) {
        case DashboardReachabilityState::online: return {T::greenLight, T::border, T::surface, T::surface};
        case DashboardReachabilityState::warning:
            return {T::amber, T::withAlpha(T::amber, 0.28), T::withAlpha(T::amber, 0.08), T::surface};
        case DashboardReachabilityState::critical:
            return {T::red, T::withAlpha(T::red, 0.35), T::withAlpha(T::red, 0.08), T::surface};
        case DashboardReachabilityState::offline:
        case DashboardReachabilityState::stale: return {T::textSecondary, T::border, T::surface, T::surfaceRaised};
    }
    // Reached only by a value outside the enum; it then looks like an offline host.
    return {T::textSecondary, T::border, T::surface, T::surfaceRaised};
}

// Qt takes a single & in a menu text as the mark of a shortcut key, so each one is doubled to
// appear as itself: "A & B" becomes "A && B". The work is done on a copy because replace changes
// the string in place.
QString menuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// These names go into object names, for example dashboardHostAction.openSFTP, and are not text for
// the user, so they are not translated.
const char* actionName(S::HostAction action) {
    switch (action) {
        case S::HostAction::openTerminal: return "openTerminal";
        case S::HostAction::openSFTP: return "openSFTP";
        case S::HostAction::openRDP: return "openRDP";
        case S::HostAction::newRuleForHost: return "newRuleForHost";
    }
    return "";
}

// The rule action is amber even if it comes first; among the others just the first button of the
// row is primary.
KestrixSmallButton::Style actionStyle(S::HostAction action, bool first) {
    if (action == S::HostAction::newRuleForHost) return KestrixSmallButton::Style::amber;
    return first ? KestrixSmallButton::Style::primary : KestrixSmallButton::Style::defaultStyle;
}

}  // namespace

// A new card has a frame and a minimum height but no content until the first apply.
DashboardHostCard::DashboardHostCard(AppState& state, QWidget* parent) : DashboardPanel(16, parent), state_(state) {
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(16, 16, 16, 16);
    frame->setSpacing(0);
    setMinimumHeight(minimumCardHeight);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // Made at the moment of the request, so that it follows the latest snapshot and the route
        // preferred right now.
        auto* menu = makeContextMenu(this);
        // popup returns at once, while the menu is still open, so the menu has to free itself on
        // closing; otherwise each request would leave one more child on the card.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(position));
    });
}

// The width of 0 means that this hint sets no lower bound on how narrow the card may get, whatever
// its content would like.
QSize DashboardHostCard::minimumSizeHint() const { return {0, minimumCardHeight}; }

QMenu* DashboardHostCard::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("dashboardHostMenu");
    // A copy, so that an open menu keeps acting on the host it was opened for even if apply
    // replaces card_ in the meantime.
    const Host host = card_.host;
    for (const auto& item : S::hostContextMenu(host, state_.preferredConsoleRoute(host))) {
        auto* action = menu->addAction(menuText(localized(state_, item.title)));
        action->setObjectName(QStringLiteral("dashboardHostMenu.") + actionName(item.action));
        const auto which = item.action;
        // The handler captures the state and the copied host but not the card, and it is tied to
        // the menu, so it ends with the menu.
        connect(action, &QAction::triggered, menu, [&state = state_, host, which] {
            S::performHostAction(state, host, which);
        });
    }
    return menu;
}

// Whatever build shows apart from the figures has to be represented here, or a change to it would
// not lead to a new build. The route is asked of the app state, as the snapshot doesn't carry it.
DashboardHostCard::Face DashboardHostCard::faceOf(const DashboardHostCardSnapshot& card) const {
    const auto texts = DashboardTexts::of(state_);
    return {card.host,
            state_.preferredConsoleRoute(card.host),
            S::healthBucket(card),
            S::hostStatusPills(card, texts),
            S::checksSection(card.services),
            S::hostNotice(card.telemetry, texts),
            S::hostNoticeIsWarning(card.telemetry)};
}

// The tests go from cheap to costly: an equal snapshot is settled before a Face is made. The test
// for content_ comes first because a new card has nothing to show even when the snapshot equals
// the default card_.
bool DashboardHostCard::needsBuild(const DashboardHostCardSnapshot& card) const {
    if (!content_ || restyle_) return true;
    if (card == card_) return false;
    return pendingFace(card) != face_;
}

// Keeps one Face together with the snapshot it was made from; pending_ is mutable so that the
// const needsBuild can fill it. The returned reference lasts only until the next emplace or reset,
// so a caller that wants to keep the Face copies it.
const DashboardHostCard::Face& DashboardHostCard::pendingFace(const DashboardHostCardSnapshot& card) const {
    // A card that waits for its turn is asked again on every turn for the same snapshot.
    if (!pending_ || !(pending_->first == card)) pending_.emplace(card, faceOf(card));
    // Set by now in either case: an earlier call left a match or the line above made one.
    return pending_->second;
}

void DashboardHostCard::apply(const DashboardHostCardSnapshot& card, Date now) {
    if (needsBuild(card)) {
        // If needsBuild compared faces, this takes the one it left in pending_; on a first build
        // or after restyle it answered before making one, so it is made here.
        face_ = pendingFace(card);
        restyle_ = false;
        bucket_ = face_.bucket;
        const auto look = bucketLook(bucket_);
        // With the same colour at both ends, as for online, an invalid QColor is passed as the
        // start; a warning passes amber at 8 % opacity.
        setColors(look.gradientEnd, look.outline, look.gradientStart == look.gradientEnd ? QColor() : look.gradientStart);
        setObjectName(QStringLiteral("dashboardHostCard.") + qs(card.host.id.uuidString()));
        // build reads card_, face_ and bucket_, so all three are set before it runs.
        card_ = card;
        build();
    }
    // Needed without a build as well: new telemetry that leaves the Face equal must still reach
    // showFigures.
    card_ = card;
    pending_.reset();
    // The age of the last good probe moves on with `now` even for the same snapshot.
    showFigures(now);
}

// Works on the widgets of the current tree, so it must not run before build has made one.
void DashboardHostCard::showFigures(Date now) {
    const auto& telemetry = card_.telemetry;
    const std::int64_t readings[] = {telemetry.cpuPercent, telemetry.ramPercent, telemetry.diskPercent};
    for (int i = 0; i < 3; ++i) {
        // Bar, text and tint all use the clamped number, so they can't disagree about a reading
        // outside the range.
        const auto percent = S::clampedPercent(readings[i]);
        const auto colour = dashboardColor(S::resourceTint(telemetry, percent));
        bars_[i]->setReading(percent, colour);
        setFigureText(barValues_[i], QString::number(percent) + "%", valueWidth);
        QPalette palette = barValues_[i]->palette();
        // Setting a palette sends a change event and repaints the label, so it is skipped while
        // the colour stays the same.
        if (palette.color(QPalette::WindowText) != colour) {
            palette.setColor(QPalette::WindowText, colour);
            palette.setColor(QPalette::Text, colour);
            barValues_[i]->setPalette(palette);
        }
    }
    // The age is translated on its own before it goes into the translated sentence.
    const auto lastOk = S::lastUpdateAgeText(telemetry.lastUpdatedAt, now);
    const QString footerTexts[] = {
        qs(state_.localizedFormat("uptime %@", {S::uptimeText(telemetry.uptimeSeconds)})),
        qs(state_.localizedFormat("probe %@", {S::latencyText(telemetry.latencyMilliseconds)})),
        qs(state_.localizedFormat("last ok %@", {state_.localizedText(lastOk)})),
    };
    for (int i = 0; i < 3; ++i) setFigureText(footer_[i], footerTexts[i]);
}

// Deleting the old tree also takes it out of the card's layout and leaves bars_, barValues_ and
// footer_ dangling until they are assigned below, so nothing may read them in between. On the
// first build content_ is null and the delete does nothing.
void DashboardHostCard::build() {
    delete content_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* body = column(12, content_);
    const auto look = bucketLook(bucket_);

    // Header: dot, identity, environment tag.
    auto* header = row(10);
    header->setAlignment(Qt::AlignTop);
    auto* dotColumn = column(0);
    dotColumn->addSpacing(4);
    auto* dot = new DashboardGlowDot(10, look.tone, T::withAlpha(look.tone, 0.45), 5, content_);
    dot->setObjectName("dashboardHostDot");
    // The glow spills over the margin; the dot's centre sits where a plain 10-point dot would.
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    header->addLayout(dotColumn);
    auto* identity = column(6);
    auto* name = plainTextLabel(visibleUTF8Text(card_.host.name), T::sans(14, QFont::Bold), T::textPrimary, content_);
    name->setObjectName("dashboardHostName");
    identity->addWidget(name);
    auto* address =
        plainTextLabel(visibleUTF8Text(S::addressText(card_.host)), T::mono(10, QFont::Normal), T::textMuted, content_);
    address->setObjectName("dashboardHostAddress");
    identity->addWidget(address);
    auto* pills = new QWidget(content_);
    auto* pillGrid = new DashboardGridLayout(96, 8, 8, pills);
    for (const auto& pill : face_.pills) {
        auto* shown = dashboardTintedPill(qs(pill.text), dashboardColor(pill.tint), pills);
        shown->setObjectName("dashboardHostPill");
        // A pill keeps its own width inside its column.
        auto* cell = new QWidget(pills);
        auto* cellRow = row(0, cell);
        cellRow->addWidget(shown);
        cellRow->addStretch(1);
        pillGrid->addWidget(cell);
    }
    identity->addWidget(pills);
    // The stretch gives spare width to the identity column, which keeps the environment tag at the
    // right edge.
    header->addLayout(identity, 1);
    header->addSpacing(10);
    auto* tag = new KestrixPill(visibleUTF8Text(hostEnvironmentTag(card_.host)), T::accentLight(),
                                T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.30), content_);
    tag->setObjectName("dashboardHostEnvironment");
    header->addWidget(tag, 0, Qt::AlignTop);
    body->addLayout(header);

    // Resource bars.
    auto* bars = column(8);
    const char* resources[] = {"CPU", "RAM", "Disk"};
    // The index has to mean the same resource as in the readings of showFigures: 0 is CPU, 1 is
    // RAM, 2 is disk.
    for (int i = 0; i < 3; ++i) {
        const char* label = resources[i];
        auto* line = row(10);
        auto* title = plainTextLabel(QString::fromUtf8(label), T::sans(11, QFont::Medium), T::textSecondary, content_);
        title->setFixedWidth(34);
        line->addWidget(title);
        // Zero and the neutral colour are placeholders; apply calls showFigures straight after
        // build, before anything is painted.
        bars_[i] = new DashboardResourceBar(0, T::textSecondary, content_);
        bars_[i]->setObjectName(QStringLiteral("dashboardBar.") + label);
        line->addWidget(bars_[i], 1, Qt::AlignVCenter);
        barValues_[i] = plainTextLabel(QString(), T::mono(11, QFont::DemiBold), T::textSecondary, content_);
        barValues_[i]->setObjectName(QStringLiteral("dashboardValue.") + label);
        barValues_[i]->setFixedWidth(valueWidth);
        barValues_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(barValues_[i], 0, Qt::AlignVCenter);
        bars->addLayout(line);
    }
    body->addLayout(bars);

    // Services and checks.
    auto* checks = new QWidget(content_);
    checks->setObjectName("dashboardChecks");
    checks->setMinimumHeight(56);
    auto* checksColumn = column(8, checks);
    checksColumn->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    checksColumn->addWidget(plainTextLabel(localized(state_, "SERVICII SI CHECKS"),
                                           letterSpaced(T::sans(9, QFont::Bold), 1), T::textMuted, checks));
    const auto& section = face_.checks;
    // Without checks a line of text takes the place of the grid. Otherwise the shown checks get a
    // chip each, and a hiddenCount of 3 adds one reading "+3".
    if (section.shown.empty()) {
        auto* none = plainTextLabel(localized(state_, "Nicio verificare disponibila"), T::sans(11, QFont::Normal),
                                    T::textMuted, checks);
        none->setObjectName("dashboardChecksEmpty");
        checksColumn->addWidget(none);
    } else {
        auto* chips = new QWidget(checks);
        auto* chipGrid = new DashboardGridLayout(126, 8, 8, chips);
        for (const auto& status : section.shown) {
            const auto colour = dashboardColor(S::serviceStateTint(status.state));
            auto* chip = new DashboardChip(visibleUTF8Text(S::serviceChipText(status)), colour,
                                           T::withAlpha(colour, 0.12), T::withAlpha(colour, 0.22), chips);
            chip->setObjectName("dashboardServiceChip");
            chipGrid->addWidget(chip);
        }
        if (section.hiddenCount > 0) {
            auto* more = new DashboardChip(QStringLiteral("+") + QString::number(section.hiddenCount), T::textSecondary,
                                           T::withAlpha(T::textSecondary, 0.10), T::withAlpha(T::textSecondary, 0.16),
                                           chips);
            more->setObjectName("dashboardServiceOverflow");
            chipGrid->addWidget(more);
        }
        checksColumn->addWidget(chips);
    }
    checksColumn->addStretch(1);
    body->addWidget(checks);

    // The probe notice.
    if (const auto& notice = face_.notice) {
        auto* label = new DashboardLinesLabel(visibleUTF8Text(*notice), 2, content_);
        label->setObjectName("dashboardHostNotice");
        label->setFont(T::sans(11, QFont::Medium));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, face_.noticeIsWarning ? T::amber : T::textSecondary);
        label->setPalette(palette);
        body->addWidget(label);
    }
    // Takes up the spare height, so that the footer and buttons stay at the bottom of a card with
    // little content.
    body->addStretch(1);

    // Each call makes a new line, since one widget can't sit in two places of a layout. A plain
    // QWidget paints its Window colour only with autoFillBackground on.
    const auto divider = [&] {
        auto* line = new QWidget(content_);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, T::borderSubtle);
        line->setPalette(palette);
        return line;
    };
    body->addWidget(divider());

    auto* footer = row(12);
    // Same order as footerTexts in showFigures: uptime, latency, last good probe.
    const char* footerNames[] = {"dashboardHostUptime", "dashboardHostLatency", "dashboardHostLastOk"};
    for (int i = 0; i < 3; ++i) {
        footer_[i] = plainTextLabel(QString(), T::sans(10, QFont::Normal), T::textSecondary, content_);
        footer_[i]->setObjectName(footerNames[i]);
        footer->addWidget(footer_[i]);
    }
    footer->addStretch(1);
    body->addLayout(footer);
    body->addWidget(divider());

    auto* actions = row(8);
    const auto items = S::hostActions(card_.host, face_.route);
    bool first = true;
    for (const auto& item : items) {
        // The stretch moves the rule button to the right end, away from the buttons that open the
        // host.
        if (item.action == S::HostAction::newRuleForHost) {
            actions->addSpacing(8);
            actions->addStretch(1);
        }
        // The copy can't go out of date: a changed host or route gives a different Face and thus
        // new buttons.
        const Host host = card_.host;
        const auto which = item.action;
        auto* button = new KestrixSmallButton(localized(state_, item.title), actionStyle(item.action, first),
                                              [&state = state_, host, which] { S::performHostAction(state, host, which); },
                                              content_);
        button->setObjectName(QStringLiteral("dashboardHostAction.") + actionName(item.action));
        actions->addWidget(button);
        first = false;
    }
    body->addLayout(actions);
    // After the first build the card may already be on screen, and a child added then stays hidden
    // until it is shown.
    content_->show();
}

}  // namespace kestrix
