#include "ui/forwarding/PortForwardRuleRow.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/forwarding/PortForwardRuleRowState.hpp"
#include "ui/forwarding/PortForwardScreenState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

namespace T = KestrixTheme;

QString shown(const std::string& data) { return visibleText(QString::fromStdString(data)); }

// The status colour as a 5-wide rounded bar, glowing while the forward is active.
class StatusStrip final : public QWidget {
public:
    explicit StatusStrip(QWidget* parent) : QWidget(parent) {
        setFixedWidth(5);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        glow_ = new QGraphicsDropShadowEffect(this);
        glow_->setOffset(0, 0);
        glow_->setBlurRadius(0);
        setGraphicsEffect(glow_);
    }

    void setStatus(PortForwardStatus status) {
        colour_ = portForwardStatusColor(status);
        const bool active = status == PortForwardStatus::active;
        glow_->setColor(T::withAlpha(colour_, 0.45));
        glow_->setBlurRadius(active ? 10 : 0);
        glow_->setEnabled(active);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    QGraphicsDropShadowEffect* glow_;
    QColor colour_ = T::textSecondary;
};

constexpr int cardPadding = 14;

}  // namespace

PortForwardWarningBox::PortForwardWarningBox(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    label_ = plainTextLabel(QString(), T::sans(11, QFont::Normal), T::red, this);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PortForwardWarningBox::setText(const QString& text) { label_->setText(text); }

QString PortForwardWarningBox::text() const { return label_->text(); }

void PortForwardWarningBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(T::withAlpha(T::red, 0.25), 1));
    painter.setBrush(T::redTint);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

PortForwardRuleRow::PortForwardRuleRow(AppState& state, const UUID& ruleID, std::function<void(const UUID&)> onEdit,
                                       QWidget* parent)
    : QWidget(parent), state_(state), ruleID_(ruleID), onEdit_(std::move(onEdit)) {
    setObjectName(QStringLiteral("portForwardRule:") + QString::fromStdString(ruleID.uuidString()));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    row->setSpacing(14);
    strip_ = new StatusStrip(this);
    row->addWidget(strip_);
    row->addWidget(buildDetails(), 1, Qt::AlignTop);
    row->addWidget(buildActions(), 0, Qt::AlignTop | Qt::AlignRight);
}

QWidget* PortForwardRuleRow::buildDetails() {
    auto* details = new QWidget(this);
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* naming = new QVBoxLayout;
    naming->setSpacing(4);
    title_ = plainTextLabel(QString(), T::sans(14, QFont::DemiBold), T::textPrimary, details);
    title_->setObjectName("portForwardRule.title");
    naming->addWidget(title_);
    pills_ = new QHBoxLayout;
    pills_->setSpacing(6);
    pills_->addStretch(1);
    naming->addLayout(pills_);
    top->addLayout(naming);
    top->addStretch(1);
    auto* hostColumn = new QVBoxLayout;
    hostColumn->setSpacing(6);
    hostName_ = plainTextLabel(QString(), T::sans(11, QFont::DemiBold), T::textSecondary, details);
    hostName_->setObjectName("portForwardRule.hostName");
    hostName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    loginLine_ = plainTextLabel(QString(), T::mono(10, QFont::Normal), T::textMuted, details);
    loginLine_->setObjectName("portForwardRule.loginLine");
    loginLine_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hostColumn->addWidget(hostName_, 0, Qt::AlignRight);
    hostColumn->addWidget(loginLine_, 0, Qt::AlignRight);
    top->addLayout(hostColumn);
    column->addLayout(top);

    auto* route = new QHBoxLayout;
    route->setSpacing(8);
    localEndpoint_ = plainTextLabel(QString(), T::mono(12, QFont::Medium), T::textSecondary, details);
    localEndpoint_->setObjectName("portForwardRule.localEndpoint");
    arrow_ = plainTextLabel(QString(), T::sans(12, QFont::Bold), T::accentLight(), details);
    remoteEndpoint_ = plainTextLabel(QString(), T::mono(12, QFont::Medium), T::textSecondary, details);
    remoteEndpoint_->setObjectName("portForwardRule.remoteEndpoint");
    route->addWidget(localEndpoint_);
    route->addWidget(arrow_);
    route->addWidget(remoteEndpoint_);
    route->addStretch(1);
    column->addLayout(route);

    auto* status = new QHBoxLayout;
    status->setSpacing(12);
    statusText_ = plainTextLabel(QString(), T::sans(11, QFont::Normal), T::textMuted, details);
    statusText_->setObjectName("portForwardRule.statusText");
    startedText_ = plainTextLabel(QString(), T::sans(11, QFont::Normal), T::textMuted, details);
    startedText_->setObjectName("portForwardRule.startedText");
    status->addWidget(statusText_);
    status->addWidget(startedText_);
    status->addStretch(1);
    column->addLayout(status);

    exposureWarning_ = new PortForwardWarningBox(details);
    exposureWarning_->setObjectName("portForwardRule.exposureWarning");
    failureMessage_ = new PortForwardWarningBox(details);
    failureMessage_->setObjectName("portForwardRule.failureMessage");
    column->addWidget(exposureWarning_);
    column->addWidget(failureMessage_);
    return details;
}

QWidget* PortForwardRuleRow::buildActions() {
    auto* actions = new QWidget(this);
    auto* column = new QVBoxLayout(actions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto title = [this](const char* key) { return QString::fromStdString(state_.localizedText(key)); };
    toggle_ = new KestrixSmallButton(title("Start"), KestrixSmallButton::Style::primary, [this] {
        if (stops_) {
            state_.stopPortForward(ruleID_);
        } else {
            state_.startPortForward(ruleID_);
        }
    }, actions);
    toggle_->setObjectName("portForwardRule.toggle");
    auto* edit = new KestrixSmallButton(title("Edit"), KestrixSmallButton::Style::defaultStyle, [this] {
        if (onEdit_) onEdit_(ruleID_);
    }, actions);
    edit->setObjectName("portForwardRule.edit");
    auto* copy = new KestrixSmallButton(title("Copy"), KestrixSmallButton::Style::defaultStyle,
                                        [this] { state_.copyPortForwardLocalEndpoint(ruleID_); }, actions);
    copy->setObjectName("portForwardRule.copy");
    auto* remove = new KestrixSmallButton(title("Delete"), KestrixSmallButton::Style::danger,
                                          [this] { state_.deletePortForwardRule(ruleID_); }, actions);
    remove->setObjectName("portForwardRule.delete");
    for (auto* button : {static_cast<QWidget*>(toggle_), static_cast<QWidget*>(edit), static_cast<QWidget*>(copy),
                         static_cast<QWidget*>(remove)}) {
        column->addWidget(button, 0, Qt::AlignRight);
    }
    column->addStretch(1);
    return actions;
}

void PortForwardRuleRow::display(const PortForwardRule& rule, const PortForwardRuntimeSnapshot& snapshot,
                                 const std::optional<Host>& host) {
    const auto card = portForwardRuleCard(rule, snapshot, host, state_.localization(), state_.preferences().appLanguage,
                                          Date::now());
    status_ = snapshot.status;
    stops_ = card.stops;
    static_cast<StatusStrip*>(strip_)->setStatus(snapshot.status);

    title_->setText(shown(card.title));
    while (pills_->count() > 1) {
        auto* item = pills_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const auto& pill : card.pills) {
        auto* made = new KestrixPill(QString::fromStdString(pill.text), pill.textColour, pill.fill, pill.outline,
                                     title_->parentWidget());
        made->setObjectName("portForwardRule.pill");
        pills_->insertWidget(index++, made);
        made->show();
    }
    hostName_->setText(shown(card.hostName));
    loginLine_->setText(shown(card.loginLine));
    localEndpoint_->setText(shown(card.localEndpoint));
    arrow_->setText(QString::fromStdString(card.arrow));
    remoteEndpoint_->setText(shown(card.remoteEndpoint));
    statusText_->setText(shown(card.statusText));
    startedText_->setText(card.startedText ? shown(*card.startedText) : QString());
    startedText_->setVisible(card.startedText.has_value());
    exposureWarning_->setText(card.exposureWarning ? shown(*card.exposureWarning) : QString());
    exposureWarning_->setVisible(card.exposureWarning.has_value());
    failureMessage_->setText(card.failureMessage ? shown(*card.failureMessage) : QString());
    failureMessage_->setVisible(card.failureMessage.has_value());
    toggle_->setText(QString::fromStdString(card.toggleTitle));
    toggle_->setStyle(card.toggleStyle);
    toggle_->updateGeometry();
}

void PortForwardRuleRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, T::surface);
    painter.setPen(QPen(T::border, 1));
    painter.drawPath(shape);
}

}  // namespace kestrix
