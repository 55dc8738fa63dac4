#include "ui/shell/RouteScreens.hpp"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

QString routeTitle(AppRoute route) { return QString::fromStdString(AppState::sessionTabTitle(route, nullptr)); }

QString routeName(AppRoute route) { return QString::fromUtf8(rawValue(route)); }

}  // namespace

RouteTitleScreen::RouteTitleScreen(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("routeTitle"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(KestrixTheme::sans(16, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KestrixTheme::textSecondary);
    label->setPalette(palette);
    layout->addWidget(label);
}

TerminalRouteScreen::TerminalRouteScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    changed_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::navigation || field == AppStateField::hosts) scheduleRefresh();
    });
    refresh();
}

void TerminalRouteScreen::scheduleRefresh() {
    refresher_.schedule();
}

void TerminalRouteScreen::refresh() {
    auto session = state_.activeTerminalSessionModel();
    if (content_ && session == session_) return;
    session_ = std::move(session);
    delete content_;
    if (session_) {
        content_ = new QWidget(this);
        auto* inner = new QVBoxLayout(content_);
        inner->setContentsMargins(0, 0, 0, 0);
        auto* binding = new TerminalSessionViewBinding(session_, content_);
        inner->addWidget(binding->view());
        binding->requestFocus();
    } else {
        content_ = new RouteTitleScreen(routeTitle(AppRoute::terminal), this);
    }
    layout()->addWidget(content_);
}

QWidget* makeRouteScreen(AppState& state, AppRoute route, const RouteScreenFactories& factories, QWidget* parent) {
    QWidget* screen = nullptr;
    if (const auto found = factories.find(route); found != factories.end() && found->second) {
        screen = found->second(state, parent);
    } else if (route == AppRoute::terminal) {
        screen = new TerminalRouteScreen(state, parent);
    } else {
        screen = new RouteTitleScreen(routeTitle(route), parent);
    }
    screen->setObjectName(QStringLiteral("routeScreen-") + routeName(route));
    return screen;
}

}  // namespace kestrix
