/*
 * Maps a route to the widget that shows it. A factory supplied by the caller comes first, then the
 * built-in screen for the route, and last a plain screen with just the route's title. Each call
 * builds a new screen and keeps no reference to it, so its lifetime is up to the parent or,
 * without one, the caller.
 */
#include "ui/shell/RouteScreens.hpp"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "automation/MacroRunEngine.hpp"
#include "state/AppState.hpp"
#include "ui/automation/MacrosScreen.hpp"
#include "ui/automation/SnippetsScreen.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/forwarding/PortForwardScreen.hpp"
#include "ui/multiexec/MultiExecScreen.hpp"
#include "ui/logs/LogsScreen.hpp"
#include "ui/rdp/RDPScreen.hpp"
#include "ui/recordings/RecordingsScreen.hpp"
#include "ui/settings/SettingsScreen.hpp"
#include "ui/sftp/SFTPScreen.hpp"
#include "ui/sftp/StandardSFTPSessionScreenParts.hpp"
#include "ui/shell/ShortcutRecorder.hpp"
#include "ui/terminal/TerminalScreen.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

QString routeTitle(AppRoute route) { return QString::fromStdString(AppState::sessionTabTitle(route, nullptr)); }

QString routeName(AppRoute route) { return QString::fromUtf8(rawValue(route)); }

// Joins the settings screen to the shortcut recorder: the recorder reports one combination object,
// while the settings screen's handler takes the key token and the modifiers separately. Both
// handlers are moved into the new field, which then owns them.
SettingsScreenParts settingsScreenParts() {
    SettingsScreenParts parts;
    parts.shortcutRecorder = [](AppState& state, SettingsScreenParts::CaptureHandler onCapture,
                                std::function<void()> onCancel, QWidget* parent) -> QWidget* {
        return new ShortcutRecorderField(
            state,
            [onCapture = std::move(onCapture)](const CapturedShortcutCombination& combination) {
                onCapture(combination.keyToken, combination.modifiers);
            },
            std::move(onCancel), parent);
    };
    return parts;
}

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

// The macros branch gives its engine a weak reference to the state, so the state has to be owned
// by a shared pointer; otherwise that reference is empty.
QWidget* makeRouteScreen(AppState& state, AppRoute route, const RouteScreenFactories& factories, QWidget* parent) {
    QWidget* screen = nullptr;
    // An entry that holds an empty function counts as absent and falls through to the built-in
    // screen. A factory that is called must return a widget, since the result is used below
    // without a test.
    if (const auto found = factories.find(route); found != factories.end() && found->second) {
        screen = found->second(state, parent);
    } else if (route == AppRoute::terminal) {
        screen = new TerminalScreen(state, TerminalScreenParts{}, parent);
    } else if (route == AppRoute::rdp) {
        screen = new RDPScreen(state, parent);
    } else if (route == AppRoute::portForward) {
        screen = new PortForwardScreen(state, parent);
    } else if (route == AppRoute::recordings) {
        screen = new RecordingsScreen(state, parent);
    } else if (route == AppRoute::logs) {
        screen = new LogsScreen(state, parent);
    } else if (route == AppRoute::snippets) {
        screen = new SnippetsScreen(state, parent);
    } else if (route == AppRoute::macros) {
        // Without the application's engine the screen runs its macros on one of its own.
        screen = new MacrosScreen(state, MacroRunEngine::make(state.weak_from_this()), parent);
    } else if (route == AppRoute::multiExec) {
        screen = new MultiExecScreen(state, parent);
    } else if (route == AppRoute::settings) {
        screen = new SettingsScreen(state, settingsScreenParts(), parent);
    } else if (route == AppRoute::dashboard) {
        screen = new DashboardScreen(state, parent);
    } else if (route == AppRoute::sftp) {
        screen = new SFTPScreen(state, standardSFTPSessionScreenParts(), parent);
    } else {
        // Of the rail's routes, home and split have no branch above and arrive here unless a
        // factory covers them.
        screen = new RouteTitleScreen(routeTitle(route), parent);
    }
    // Set after construction, so it replaces a name that the screen or its factory chose, and
    // lookups by name work alike for all routes.
    screen->setObjectName(QStringLiteral("routeScreen-") + routeName(route));
    return screen;
}

}  // namespace kestrix
