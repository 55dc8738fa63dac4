/*
 * Builds one button for each entry of the route table and keeps the button of the current route
 * marked. A click only changes the state; the mark follows when the state's change signal
 * schedules a refresh, so navigation started elsewhere marks the right button too. Buttons are
 * created once, in table order, and live as long as the rail; a refresh changes their selection
 * but not their number.
 */
#include "ui/shell/RailView.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/RawValue.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

constexpr int tileSize = 36;
constexpr int dotSize = 8;

// A 24 × 1 hairline with 6 above and below.
class RailSeparator final : public QWidget {
public:
    explicit RailSeparator(QWidget* parent) : QWidget(parent) {
        setObjectName("rail.separator");
        // The height is 6 above, 1 for the line and 6 below.
        setFixedSize(24, 13);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 6, width(), 1), KestrixTheme::borderSubtle);
    }
};

}  // namespace

RailItemButton::RailItemButton(const RailItem& item, QWidget* parent) : QAbstractButton(parent), item_(item) {
    setObjectName(QString("rail.") + QString::fromUtf8(rawValue(item.route).data(), static_cast<qsizetype>(rawValue(item.route).size())));
    setText(QString::fromUtf8(item.icon.data(), static_cast<qsizetype>(item.icon.size())));
    // Room on both sides for the dot, which reaches 3 past the tile's trailing edge with its outline.
    setFixedSize(tileSize + 6, tileSize);
    // Reachable with Tab, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void RailItemButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void RailItemButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The button is 42 wide, so the tile starts at 3 and ends at 39.
    const QRectF tile((width() - tileSize) / 2.0, 0, tileSize, tileSize);
    if (selected_) {
        QPainterPath shape;
        shape.addRoundedRect(tile, 9, 9);
        painter.fillPath(shape, KestrixTheme::withAlpha(KestrixTheme::accent(), 0.11));
    }
    if (hasFocus()) {
        painter.setPen(QPen(KestrixTheme::withAlpha(KestrixTheme::accentLight(), 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    }
    QFont font = this->font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(selected_ ? KestrixTheme::accentLight() : KestrixTheme::textMuted);
    painter.drawText(tile, Qt::AlignCenter, text());
    if (item_.dot) {
        // Runs from 39 + 2 - 8 = 33 to 41. The outline, 2 wide and centred on the edge, adds 1 and
        // ends at 42, exactly the button's width; a larger dot or outline would be cut off.
        const QRectF dot(tile.right() + 2 - dotSize, tile.top() + 2, dotSize, dotSize);
        painter.setPen(QPen(KestrixTheme::surface, 2));
        painter.setBrush(KestrixTheme::green);
        painter.drawEllipse(dot);
    }
}

RailView::RailView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("rail");
    setFixedWidth(52);
    auto* layout = new QVBoxLayout(this);
    // The 1 on the right leaves room for the border line that paintEvent draws there.
    layout->setContentsMargins(0, 10, 1, 10);
    layout->setSpacing(2);
    for (const auto& item : railItems) {
        // Both separators are tied to the route below them, so they move along when the table is
        // reordered.
        if (item.route == AppRoute::multiExec) layout->addWidget(new RailSeparator(this), 0, Qt::AlignHCenter);
        if (item.route == AppRoute::settings) {
            layout->addStretch(1);
            layout->addWidget(new RailSeparator(this), 0, Qt::AlignHCenter);
        }
        auto* button = new RailItemButton(item, this);
        connect(button, &QAbstractButton::clicked, this, [this, route = item.route] { selectRoute(route); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
        buttons_.push_back(button);
    }
    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        // A change of preferences leaves the selection as it is but still has to repaint the
        // tiles; other fields do not affect the rail.
        if (field == AppStateField::navigation || field == AppStateField::preferences) scheduleRefresh();
    });
    refresh();
}

RailView::~RailView() = default;

void RailView::selectRoute(AppRoute route) {
    // Navigation comes first, then the toast, which is also requested when the dashboard is
    // already the current route.
    state_.navigate(route);
    if (route == AppRoute::dashboard) state_.flashDashboardToast();
}

void RailView::scheduleRefresh() {
    refresher_.schedule();
}

void RailView::refresh() {
    for (auto* button : buttons_) {
        button->setSelected(button->route() == state_.route());
        // The accent is read afresh at each redraw.
        button->update();
    }
}

void RailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrixTheme::surface);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), KestrixTheme::borderSubtle);
}

}  // namespace kestrix
