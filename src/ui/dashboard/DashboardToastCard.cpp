/*
 * Shows one alert as a raised, rounded card and builds its content anew when another alert comes
 * in. The severity gives a tint that colours the outline and the dot, and all the texts and the
 * close button sit in one content widget that is replaced as a whole. Closing goes through the
 * application state, which gets the alert's id; the card does not hide itself. The shadow is a
 * separate widget beside the card, which the card creates and deletes.
 */
#include "ui/dashboard/DashboardToastCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "state/AppState.hpp"
#include "ui/dashboard/DashboardScreenState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixLayouts.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;
namespace S = DashboardScreenState;

DashboardToastCard::DashboardToastCard(AppState& state, QWidget* parent) : DashboardPanel(12, parent), state_(state) {
    setObjectName("dashboardToast");
    setFixedWidth(cardWidth);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(12, 12, 12, 12);
    frame->setSpacing(0);
    shadow_ = new DashboardShadow(this, 12, 16, QPoint(0, 10), T::black(0.22));
}

// The shadow is a child of the card's parent, so Qt would not delete it along with the card. If
// the parent has already destroyed it, the QPointer is null and the delete does nothing.
DashboardToastCard::~DashboardToastCard() { delete shadow_; }

void DashboardToastCard::apply(const DashboardAlertItem& alert) {
    // The content_ test lets the first call through even for an alert equal to the empty alert_.
    if (content_ && alert == alert_) return;
    alert_ = alert;
    const auto tone = dashboardColor(S::severityTint(alert.severity));
    setColors(T::surfaceRaised, T::withAlpha(tone, 0.30));

    // Deleting the old content also takes it out of the card's layout, and its labels, button and
    // click connection go with it.
    delete content_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* line = row(12, content_);
    auto* dot = new DashboardGlowDot(10, tone, T::withAlpha(tone, 0.45), 4, content_);
    dot->setObjectName("dashboardToastDot");
    line->addWidget(dot, 0, Qt::AlignVCenter);
    auto* texts = column(3);
    auto* host = plainTextLabel(visibleUTF8Text(alert.hostName), T::sans(12, QFont::Bold), T::textPrimary, content_);
    host->setObjectName("dashboardToastHost");
    texts->addWidget(host);
    auto* message = new DashboardLinesLabel(visibleText(dashboardAlertMessageText(alert.message)), 2, content_);
    message->setObjectName("dashboardToastMessage");
    message->setFont(T::sans(11, QFont::Normal));
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, T::textSecondary);
    message->setPalette(palette);
    texts->addWidget(message);
    line->addLayout(texts, 1);
    line->addSpacing(12);
    auto* close = new QToolButton(content_);
    close->setObjectName("dashboardToastClose");
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setFont(T::sans(10, QFont::Bold));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                             .arg(colour(T::textMuted)));
    // The id is copied into the lambda, so the button dismisses the alert it was built for.
    connect(close, &QToolButton::clicked, this,
            [&state = state_, id = alert.id] { state.dismissDashboardToastAlert(id); });
    line->addWidget(close, 0, Qt::AlignVCenter);
    // A layout counts a hidden widget as empty, so the content must be shown before adjustSize
    // measures the card.
    content_->show();
    adjustSize();
}

}  // namespace kestrix
