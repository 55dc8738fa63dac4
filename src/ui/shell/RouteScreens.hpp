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

// A new screen for the route: the given factory's, the terminal screen, or the route's title.
QWidget* makeRouteScreen(AppState& state, AppRoute route, const RouteScreenFactories& factories, QWidget* parent);

}  // namespace kestrix
