#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/AppRoute.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;

namespace kestrix {

class AppState;
class TerminalSessionViewModel;
class TerminalSessionViewBinding;

using ShellWidgetFactory = std::function<QWidget*(AppState& state, QWidget* parent)>;
// The screen of each route the application has a screen for; the others show their title.
using RouteScreenFactories = std::map<AppRoute, ShellWidgetFactory>;

// A route whose screen is not built yet: its title and nothing else.
class RouteTitleScreen final : public QWidget {
    Q_OBJECT

public:
    RouteTitleScreen(const QString& title, QWidget* parent = nullptr);
};

// The terminal route: the active tab's terminal session, or the route's title without one.
class TerminalRouteScreen final : public QWidget {
    Q_OBJECT

public:
    explicit TerminalRouteScreen(AppState& state, QWidget* parent = nullptr);

    const std::shared_ptr<TerminalSessionViewModel>& session() const { return session_; }

private:
    void scheduleRefresh();
    void refresh();

    AppState& state_;
    std::shared_ptr<TerminalSessionViewModel> session_;
    QWidget* content_ = nullptr;
    CoalescedRefresh refresher_{this, [this] { refresh(); }};
    boost::signals2::scoped_connection changed_;
};

// A new screen for the route: the given factory's, the terminal screen, or the route's title.
QWidget* makeRouteScreen(AppState& state, AppRoute route, const RouteScreenFactories& factories, QWidget* parent);

}  // namespace kestrix
