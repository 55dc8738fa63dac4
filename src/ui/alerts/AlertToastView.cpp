/*
 * Draws the alert toast and keeps its text in step with the app state. A change to the hosts or to
 * the dashboard alerts schedules a refresh, which asks AlertToastViewState for a host or an alert
 * and writes the resulting title, message and time into labels the constructor has built. Painting
 * and the size hint do not read the state, so a text change reaches the surrounding layout through
 * updateGeometry.
 */
#include "ui/alerts/AlertToastView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/DateFormatter.hpp"
#include "ui/alerts/AlertToastViewState.hpp"
#include "ui/dashboard/DashboardWidgets.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixLayouts.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

AlertToastView::AlertToastView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), refresh_(this, [this] { refresh(); }) {
    setObjectName("alertToast");
    setFixedWidth(toastWidth);
    auto* layout = row(10, this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setAlignment(Qt::AlignTop);
    auto* mark = plainTextLabel(localized(state_, "🔴"), T::sans(17, QFont::Normal), T::textPrimary, this);
    layout->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = column(2);
    title_ = plainTextLabel({}, T::sans(12, QFont::Bold), T::textPrimary, this);
    title_->setObjectName("alertToast.title");
    title_->setWordWrap(true);
    message_ = plainTextLabel({}, T::sans(11, QFont::Normal), T::textMuted, this);
    message_->setObjectName("alertToast.message");
    message_->setWordWrap(true);
    time_ = plainTextLabel({}, T::mono(10, QFont::Normal), T::textMuted, this);
    time_->setObjectName("alertToast.time");
    time_->setContentsMargins(0, 2, 0, 0);
    texts->addWidget(title_);
    texts->addWidget(message_);
    texts->addWidget(time_);
    layout->addLayout(texts, 1);
    auto* close = new QToolButton(this);
    close->setObjectName("alertToast.close");
    close->setText(localized(state_, "✕"));
    close->setFont(T::sans(12, QFont::DemiBold));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }")
                             .arg(colour(T::textMuted)));
    // The click changes the state and leaves this widget as it is; the view does not hide itself
    // here.
    connect(close, &QAbstractButton::clicked, this, [this] { state_.dismissDashboardToast(); });
    close_ = close;
    layout->addWidget(close, 0, Qt::AlignTop);
    // The scoped connection is declared after refresh_ and so is destroyed before it, which cuts
    // the signal while the object it schedules on still exists.
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::hosts || field == AppStateField::dashboardActiveAlerts) refresh_.schedule();
    });
    refresh();
}

// Title and message wrap, so the height depends on their text at the fixed width of 320. A plain
// size hint would measure the labels at a width they do not get.
QSize AlertToastView::sizeHint() const {
    return {toastWidth, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(toastWidth)
                                                      : layout()->totalSizeHint().height()};
}

void AlertToastView::refresh() {
    // The host is looked up first because a flagged host makes dashboardAlert return nothing.
    const auto host = AlertToastViewState::alertHost(state_.hosts());
    const auto alert = AlertToastViewState::dashboardAlert(host, state_.dashboardActiveAlerts());
    title_->setText(qs(AlertToastViewState::titleText(
        host, alert, [this](std::string_view key, const std::vector<LocalizedArgument>& arguments) {
            return state_.localizedFormat(key, arguments);
        })));
    message_->setText(dashboardAlertMessageText(AlertToastViewState::messageText(host, alert)));
    // This is the time of the refresh, not the time at which the alert arose.
    time_->setText(qs(DateFormatter("HH:mm:ss", DateFormatter::Zone::current).string(Date::now())));
    updateGeometry();
}

void AlertToastView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole stroke inside the
    // widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The red tint fades into the raised surface over an opaque base.
    painter.setPen(Qt::NoPen);
    painter.setBrush(T::surfaceRaised);
    painter.drawRoundedRect(shape, 12, 12);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, T::withAlpha(T::red, 0.10));
    gradient.setColorAt(1, T::surfaceRaised);
    painter.setBrush(gradient);
    painter.setPen(QPen(T::withAlpha(T::red, 0.40), 1));
    painter.drawRoundedRect(shape, 12, 12);
}

}  // namespace kestrix
