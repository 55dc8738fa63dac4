/*
 * Chooses which hosts deserve a place in the bottom bar and draws them as chips beside a summary.
 * The free functions turn a host into an item, or into none, from the state alone; the view then
 * matches its chips to that list by host id. Changes of the state only schedule a refresh, which
 * reads everything afresh, so no item is kept between passes. Item values stay untranslated until
 * they are displayed.
 */
#include "ui/shell/StatusBarView.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "model/RDPConfiguration.hpp"
#include "platform/Text.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

// The widest a host's name is drawn in the bar.
constexpr int statusNameWidth = 200;

// Also bounds the work: the walk over the hosts ends at the third item found.
constexpr std::size_t visibleItemLimit = 3;

QColor levelColour(StatusBarLevel level) {
    switch (level) {
        case StatusBarLevel::ok: return KestrixTheme::greenLight;
        case StatusBarLevel::warn: return KestrixTheme::amber;
        case StatusBarLevel::crit: return KestrixTheme::red;
    }
    // Reached only by a value outside the enumerators; it counts as critical.
    return KestrixTheme::red;
}

// Changes a copy of the palette and sets it back, so the widget's other colour roles stay as they
// were.
void setTextColour(QWidget& widget, const QColor& colour) {
    auto palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    widget.setPalette(palette);
}

// Plain text format is set before a text arrives, so a host name containing markup is shown
// literally and not rendered as rich text.
QLabel* plainLabel(const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(*label, colour);
    return label;
}

// An empty result means RDP has nothing to say about the host, and `statusBarItem` goes on to SSH.
// Only a disconnected session gives it; each failure counts as an item, so a failed RDP session
// hides a working SSH one.
std::optional<StatusBarItem> rdpItem(const Host& host, RDPConnectionStatus status) {
    switch (status) {
        case RDPConnectionStatus::connected: return StatusBarItem{host.id, host.name, "rdp connected", StatusBarLevel::ok};
        case RDPConnectionStatus::connecting:
        case RDPConnectionStatus::reconnecting:
            return StatusBarItem{host.id, host.name, "rdp connecting", StatusBarLevel::warn};
        case RDPConnectionStatus::authenticationFailed:
        case RDPConnectionStatus::hostUnreachable:
        case RDPConnectionStatus::connectionRefused:
        case RDPConnectionStatus::timeout:
        case RDPConnectionStatus::unavailable:
        case RDPConnectionStatus::certificatePending:
        case RDPConnectionStatus::sessionExpired:
        case RDPConnectionStatus::connectionLost:
            return StatusBarItem{host.id, host.name, text::lowercased(title(status)), StatusBarLevel::crit};
        case RDPConnectionStatus::disconnected: return std::nullopt;
    }
    return std::nullopt;
}

// Every step between the start of a connection and an open shell reads as the same "connecting",
// so the chip's text does not flicker through the handshake. Idle and disconnected give no item
// and leave room for the host's alert.
std::optional<StatusBarItem> sshItem(const Host& host, SSHConnectionState::Case stateCase) {
    using Case = SSHConnectionState::Case;
    switch (stateCase) {
        case Case::connected: return StatusBarItem{host.id, host.name, "connected", StatusBarLevel::ok};
        case Case::connecting:
        case Case::socketConnected:
        case Case::handshaking:
        case Case::verifyingHost:
        case Case::authenticating:
        case Case::openingShell: return StatusBarItem{host.id, host.name, "connecting", StatusBarLevel::warn};
        case Case::failed: return StatusBarItem{host.id, host.name, "failed", StatusBarLevel::crit};
        case Case::idle:
        case Case::disconnected: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// The first source that yields an item wins, and one that yields nothing passes the host on. With
// RDP disconnected, SSH authenticating and a critical alert, the RDP step gives none, the SSH step
// gives "connecting" at level warn, and the alert is not looked at. The alert shows only once SSH
// is idle, disconnected or absent from the map.
std::optional<StatusBarItem> statusBarItem(const AppState& state, const Host& host) {
    if (const auto status = state.rdpStatus(host)) {
        if (auto item = rdpItem(host, *status)) return item;
    }
    const auto& sshStates = state.sshConnectionStatesByHostID();
    if (const auto found = sshStates.find(host.id); found != sshStates.end()) {
        if (auto item = sshItem(host, found->second.stateCase())) return item;
    }
    // Health alone makes no item: a critical host without an alert text stays out of the bar, and
    // so does an online or offline host that has one.
    if (!host.alertText) return std::nullopt;
    switch (host.health) {
        case Host::Health::crit: return StatusBarItem{host.id, host.name, text::lowercased(*host.alertText), StatusBarLevel::crit};
        case Host::Health::warn: return StatusBarItem{host.id, host.name, text::lowercased(*host.alertText), StatusBarLevel::warn};
        case Host::Health::online:
        case Host::Health::offline: return std::nullopt;
    }
    return std::nullopt;
}

// Hosts without an item do not use up a place. If of five hosts the second and fifth are connected
// and the rest have nothing to show, the result is the second and the fifth, in that order.
std::vector<StatusBarItem> statusBarActiveItems(const AppState& state) {
    std::vector<StatusBarItem> items;
    for (const auto& host : state.hosts()) {
        if (items.size() == visibleItemLimit) break;
        if (auto item = statusBarItem(state, host)) items.push_back(std::move(*item));
    }
    return items;
}

// Dot, host name and state text of one item.
class StatusBarView::ItemChip final : public QWidget {
public:
    // Builds the chip without content; `display` fills it, and is called again on the same chip at
    // each refresh while its host stays listed.
    explicit ItemChip(QWidget* parent) : QWidget(parent) {
        setObjectName("statusBar.item");
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        dot_ = new Dot(this);
        name_ = plainLabel(KestrixTheme::sans(10, QFont::Normal), KestrixTheme::textMuted, this);
        name_->setObjectName("statusBar.item.name");
        value_ = plainLabel(KestrixTheme::sans(10, QFont::DemiBold), KestrixTheme::red, this);
        value_->setObjectName("statusBar.item.value");
        layout->addWidget(dot_, 0, Qt::AlignVCenter);
        layout->addWidget(name_, 0, Qt::AlignVCenter);
        layout->addWidget(value_, 0, Qt::AlignVCenter);
    }

    // `value` is the item's state in the interface language.
    void display(const StatusBarItem& item, const std::string& value) {
        setProperty("hostID", QString::fromStdString(item.hostID.uuidString()));
        // A long name is cut so the other items and the summary stay in sight.
        name_->setText(elidedDataText(QString::fromStdString(item.name), name_->font(), statusNameWidth));
        value_->setText(visibleText(QString::fromStdString(value)));
        const auto colour = levelColour(item.level);
        setTextColour(*value_, colour);
        dot_->colour = colour;
        dot_->update();
    }

private:
    struct Dot final : QWidget {
        explicit Dot(QWidget* parent) : QWidget(parent) {
            setObjectName("statusBar.item.dot");
            setFixedSize(5, 5);
        }
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(rect());
        }
        QColor colour;
    };

    Dot* dot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* value_ = nullptr;
};

// The chips have a layout of their own inside the outer one, so a chip's position there equals its
// index in the item list. The stretch after it pushes the summary to the right edge.
StatusBarView::StatusBarView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("statusBar");
    setFixedHeight(24);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(14);
    itemsLayout_ = new QHBoxLayout;
    itemsLayout_->setContentsMargins(0, 0, 0, 0);
    itemsLayout_->setSpacing(14);
    layout->addLayout(itemsLayout_);
    empty_ = plainLabel(KestrixTheme::sans(10, QFont::Normal), KestrixTheme::textMuted, this);
    empty_->setObjectName("statusBar.empty");
    itemsLayout_->addWidget(empty_);
    layout->addStretch(1);
    summary_ = plainLabel(KestrixTheme::mono(10, QFont::Normal), KestrixTheme::textFaint, this);
    summary_->setObjectName("statusBar.summary");
    layout->addWidget(summary_);
    // Each field schedules a refresh, since hosts, connection states and translated texts all feed
    // the bar.
    stateChanged_ = state_.changed.connect([this](AppStateField) { scheduleRefresh(); });
    refresh();
}

StatusBarView::~StatusBarView() = default;

void StatusBarView::scheduleRefresh() {
    refresher_.schedule();
}

void StatusBarView::refresh() {
    const auto items = statusBarActiveItems(state_);

    // Chips of hosts no longer listed go first, so only listed hosts remain when positions are
    // given out. Deleting a widget also takes it out of its layout.
    std::set<UUID> shown;
    for (const auto& item : items) shown.insert(item.hostID);
    for (auto it = chips_.begin(); it != chips_.end();) {
        if (shown.contains(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        it = chips_.erase(it);
    }
    for (std::size_t index = 0; index < items.size(); ++index) {
        // A host seen for the first time gets a null entry here. The reference points into the
        // map, so the assignment below stores the new chip there.
        auto& chip = chips_[items[index].hostID];
        if (!chip) {
            chip = new ItemChip(this);
            chip->setVisible(true);
        }
        chip->display(items[index], state_.localizedText(items[index].value));
        // Taking the chip out and putting it back at its index keeps the row in item order. When B
        // appears between A and C, the new chip goes in at 1 and C is put back at 2.
        itemsLayout_->removeWidget(chip);
        itemsLayout_->insertWidget(static_cast<int>(index), chip);
    }
    // The empty-state label stays in the layout behind the chips and is merely hidden. Its text is
    // set each time so that it follows a change of language.
    empty_->setVisible(items.empty());
    empty_->setText(QString::fromStdString(state_.localizedText("Niciun host activ")));
    const auto hostCount = static_cast<std::int64_t>(state_.hosts().size());
    summary_->setText(QString::fromStdString(
        state_.localizedPlural("statusBar.summary", hostCount, {state_.appVersionDisplayText(), hostCount})));
}

void StatusBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrixTheme::surface);
    // Drawn after the ground, which would otherwise cover this line along the top edge.
    painter.fillRect(QRect(0, 0, width(), 1), KestrixTheme::borderSubtle);
}

}  // namespace kestrix
