/*
 * Keeps a row of host cards in step with AppState and paints each card by hand. A change to one of
 * five state fields schedules refresh(), which takes the hosts picked by recentHosts(), reuses the
 * card of a host that is still shown and creates the missing ones. Each card receives its data
 * through setContent() and draws it later in paintContent(). After refresh(), cardsByID_ and
 * order_ must hold the same ids, because cards() looks up one through the other.
 */
#include "ui/home/RecentHosts.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>

#include "state/AppState.hpp"
#include "ui/home/HomeScreenFrame.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixUIText.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {


// A text button in the accent's light colour with no frame.
class PlainLinkButton : public QAbstractButton {
public:
    explicit PlainLinkButton(const QString& title, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(title);
        setFont(T::sans(11, QFont::DemiBold));
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Rounds the text size up and adds one pixel on each side, so fractional font metrics do not
    // cut the text. The fixed size policy makes this the real size.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
                static_cast<int>(std::ceil(metrics.height())) + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(isDown() ? T::accent() : T::accentLight());
        painter.drawText(rect(), Qt::AlignCenter, text());
        // The line sits half a pixel above the lower edge, so a pen one pixel wide covers the last
        // pixel row.
        if (hasFocus()) {
            painter.setPen(QPen(T::withAlpha(T::accentLight(), 0.6), 1));
            painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
        }
    }
};

}  // namespace

// The height is fixed to sizeHint() while the width grows with the grid column, down to 148.
RecentHostCard::RecentHostCard(QWidget* parent) : RecentCardButton(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(148);
}

// The name lives in the button's own text, the rest in members. The explicit update() is needed
// because a new address, icon or status does not change that text and would not repaint by itself.
void RecentHostCard::setContent(const Host& host, const QString& icon, const RecentHostStatus& status,
                          const QColor& statusColour) {
    host_ = host;
    icon_ = icon;
    statusText_ = visibleText(uiText(status.text));
    statusColour_ = statusColour;
    setText(visibleText(qs(host.name)));
    setToolTip(visibleText(qs(host.name)));
    updateGeometry();
    update();
}

// Adds up the same four fonts and gaps that paintContent() uses, plus 10 above and 10 below, so
// both must change together. With line heights that sum to 52, the content is 52 + 12 + 20 = 84
// and the minimum of 104 wins; with a sum of 80 it is 112.
QSize RecentHostCard::sizeHint() const {
    const double content = QFontMetricsF(T::sans(14, QFont::Normal)).height() + 3 +
                           QFontMetricsF(T::sans(11, QFont::Bold)).height() + 3 +
                           QFontMetricsF(T::mono(9, QFont::Normal)).height() + 3 + 3 +
                           QFontMetricsF(T::sans(9, QFont::Normal)).height() + 20;
    return {160, std::max(minimumHeight, static_cast<int>(std::ceil(content)))};
}

void RecentHostCard::paintContent(QPainter& painter, const QRectF& box) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The half pixel inset centres the border pen on whole pixels, so the line stays sharp and
    // inside the box.
    outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.fillPath(outline, T::surface);
    painter.setPen(QPen(hasFocus() ? T::withAlpha(T::accent(), 0.8) : T::border, 1));
    painter.drawPath(outline);
    // Set after the border is drawn, so the clip trims only the text and not the outer half of the
    // line.
    painter.setClipPath(outline);

    const double width = box.width() - 20;
    double y = box.top() + 10;
    // Draws one line and moves y down by its height and gap, so the order of the calls below is
    // the order on the card. Text wider than the box less 20 ends in an ellipsis: a box of 148
    // leaves 128.
    const auto line = [&](const QString& text, const QFont& font, const QColor& colour, double gapAfter) {
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(box.left() + 10, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideRight, width));
        y += metrics.height() + gapAfter;
    };
    line(icon_, T::sans(14, QFont::Normal), T::textPrimary, 3);
    line(text(), T::sans(11, QFont::Bold), T::textPrimary, 3);
    line(visibleText(qs(host_.address)) + ":" + QString::number(host_.port), T::mono(9, QFont::Normal), T::textMuted, 6);
    line(statusText_, T::sans(9, QFont::Normal), statusColour_, 0);
}

RecentHostsList::RecentHostsList(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), refresh_(this, [this] { refresh(); }) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the stacked layout gives it one. The cards are then
    // created as children of grid_.
    grid_ = new QWidget;
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(7);
    gridLayout_->setVerticalSpacing(7);
    stack_->addWidget(grid_);

    auto* notice = new HomeCardFrame(T::surface, 10);
    notice->setObjectName("recentHosts.empty");
    auto* noticeLayout = new QHBoxLayout(notice);
    noticeLayout->setContentsMargins(12, 12, 12, 12);
    noticeLayout->setSpacing(8);
    noticeLayout->addWidget(
        homeLabel(qs(state_.localizedText("Nu există hosturi salvate încă.")), T::sans(11, QFont::Medium), T::textMuted));
    noticeLayout->addStretch(1);
    auto* add = new PlainLinkButton(qs(state_.localizedText("＋ Adaugă primul host")));
    add->setObjectName("recentHosts.addFirst");
    connect(add, &QAbstractButton::clicked, this, [this] { state_.openNewConsole(); });
    noticeLayout->addWidget(add);
    // The holder with its stretch keeps the notice at its own height at the top; a stack page
    // otherwise fills the whole area.
    notice_ = new QWidget;
    auto* noticeHolder = new QVBoxLayout(notice_);
    noticeHolder->setContentsMargins(0, 0, 0, 0);
    noticeHolder->addWidget(notice);
    noticeHolder->addStretch(1);
    stack_->addWidget(notice_);

    // These fields cover what refresh() reads: hosts, connection states and the preferred route.
    // If a card comes to show something else, its field must be added here or the card goes stale.
    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        switch (field) {
            case AppStateField::hosts:
            case AppStateField::sshConnectionStates:
            case AppStateField::rdpSessionSnapshots:
            case AppStateField::navigation:
            case AppStateField::preferences: refresh_.schedule(); break;
            default: break;
        }
    });
    // Fills the list from the state that already exists, for which no change signal will come.
    refresh();
}

RecentHostsList::~RecentHostsList() = default;

// The result is stored in the card, so a different accent colour reaches an existing status line
// only with the next refresh().
QColor RecentHostsList::colourOf(RecentHostStatusColor colour) {
    switch (colour) {
        case RecentHostStatusColor::greenLight: return T::greenLight;
        case RecentHostStatusColor::amber: return T::amber;
        case RecentHostStatusColor::textMuted: return T::textMuted;
        case RecentHostStatusColor::red: return T::red;
        case RecentHostStatusColor::accentLight: return T::accentLight();
    }
    return T::textMuted;
}

// Cards from left to right. at() throws if order_ names an id without a card, so the two
// containers must be updated together.
std::vector<RecentHostCard*> RecentHostsList::cards() const {
    std::vector<RecentHostCard*> shown;
    for (const auto& id : order_) shown.push_back(cardsByID_.at(id));
    return shown;
}

// Reports the page chosen by the last refresh(), which can lag behind the state while a refresh is
// still scheduled.
bool RecentHostsList::showsEmptyNotice() const { return stack_->currentWidget() == notice_; }

void RecentHostsList::refresh() {
    const auto hosts = recentHosts(state_.hosts());
    std::map<UUID, RecentHostCard*> kept;
    order_.clear();
    for (auto* card : cards()) gridLayout_->removeWidget(card);
    int column = 0;
    for (const auto& host : hosts) {
        auto found = cardsByID_.find(host.id);
        RecentHostCard* card = nullptr;
        // A reused card leaves cardsByID_ here, so what remains in the map after the loop belongs
        // to hosts that are no longer shown. Reuse also keeps the keyboard focus on a card across
        // refreshes.
        if (found != cardsByID_.end()) {
            card = found->second;
            cardsByID_.erase(found);
        } else {
            card = new RecentHostCard(grid_);
            card->setObjectName("recentHosts.card");
            // The handler keeps the id, not the host, and looks the host up when clicked. It
            // therefore opens the current data, and a host deleted in the meantime opens nothing.
            const auto id = host.id;
            connect(card, &QAbstractButton::clicked, this, [this, id] {
                if (const auto current = state_.hostByID(id)) {
                    state_.openHost(*current, state_.preferredConsoleRoute(*current), true);
                }
            });
        }
        const auto& sshStates = state_.sshConnectionStatesByHostID();
        const auto sshState = sshStates.find(host.id);
        // A host without an entry in the SSH map is passed as nullopt, which lets
        // recentHostStatus() fall through to the monitored health.
        const auto status = recentHostStatus(
            host, state_.rdpStatus(host),
            sshState == sshStates.end() ? std::nullopt : std::optional<SSHConnectionState>(sshState->second));
        card->setContent(host, qs(recentHostIcon(state_.preferredConsoleRoute(host))), status, colourOf(status.color));
        gridLayout_->addWidget(card, 0, column++);
        kept.emplace(host.id, card);
        order_.push_back(host.id);
    }
    // Deletion waits for the event loop, so a card whose click led to this refresh is not
    // destroyed inside its own signal.
    for (auto& [id, card] : cardsByID_) card->deleteLater();
    cardsByID_ = std::move(kept);
    // All three columns get the same stretch even when they are empty, so a single card takes
    // about a third of the width. The count matches the limit in recentHosts().
    for (int index = 0; index < 3; ++index) gridLayout_->setColumnStretch(index, 1);
    stack_->setCurrentWidget(hosts.empty() ? notice_ : grid_);
}

}  // namespace kestrix
