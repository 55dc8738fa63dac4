/*
 * Fills the shell's table of factories, each of which creates its widget only when called, with
 * the state and parent it is then given. Most entries come from one template; the terminal,
 * multi-exec and macros screens have their own lambdas because their constructors take one
 * argument more. The multi-exec and macros lambdas also keep the object behind their screen alive
 * between calls.
 */
#include "ui/shell/StandardShellParts.hpp"

#include "ui/alerts/AlertRulesModal.hpp"
#include "ui/alerts/AlertToastView.hpp"
#include "ui/automation/MacrosScreen.hpp"
#include "ui/home/HomeScreen.hpp"
#include "ui/home/NewConsoleModal.hpp"
#include "ui/multiexec/MultiExecScreen.hpp"
#include "ui/recordings/ReplayModal.hpp"
#include "ui/shell/CommandPaletteView.hpp"
#include "ui/shell/NotificationDropDownView.hpp"
#include "ui/shell/RailView.hpp"
#include "ui/shell/SidebarView.hpp"
#include "ui/shell/StatusBarView.hpp"
#include "ui/shell/TabBarView.hpp"
#include "ui/terminal/SplitScreen.hpp"
#include "ui/terminal/StandardTerminalScreenParts.hpp"

namespace kestrix {

namespace {

// Fits a view constructible from a state and a parent; one that needs more gets its own lambda
// below. The parent owns the new widget.
template <typename View>
ShellWidgetFactory make() {
    return [](AppState& state, QWidget* parent) -> QWidget* { return new View(state, parent); };
}

}  // namespace

AppShellParts standardShellParts(std::shared_ptr<MacroRunEngine> macroRuns) {
    AppShellParts parts;
    parts.rail = make<RailView>();
    parts.sidebar = make<SidebarView>();
    parts.tabBar = make<TabBarView>();
    parts.statusBar = make<StatusBarView>();
    parts.commandPalette = make<CommandPaletteView>();
    parts.notificationDropDown = make<NotificationDropDownView>();
    parts.newConsoleForm = make<NewConsoleModal>();
    parts.replayForm = make<ReplayModal>();
    parts.alertRulesForm = make<AlertRulesModal>();
    parts.alertToast = make<AlertToastView>();
    parts.screens[AppRoute::home] = make<HomeScreen>();
    parts.screens[AppRoute::split] = make<SplitScreen>();
    parts.screens[AppRoute::terminal] = [](AppState& state, QWidget* parent) -> QWidget* {
        return new TerminalScreen(state, standardTerminalScreenParts(), parent);
    };
    // One multi-exec model for the shell's life: a run, its command, selection and results stay while other
    // screens are shown; the shell going away stops the run.
    struct MultiExecHolder {
        std::shared_ptr<MultiExecViewModel> model = MultiExecViewModel::make();
        ~MultiExecHolder() { model->stop(true); }
    };
    // Copies of this factory share one holder, so each screen made gets the same model. The
    // holder's destructor runs when the last copy goes.
    parts.screens[AppRoute::multiExec] = [holder = std::make_shared<MultiExecHolder>()](AppState& state, QWidget* parent) -> QWidget* {
        return new MultiExecScreen(state, holder->model, parent);
    };
    // Without an engine the route gets no entry, so `MacrosScreen` is not built here on a null
    // engine.
    if (macroRuns) {
        parts.screens[AppRoute::macros] = [macroRuns](AppState& state, QWidget* parent) -> QWidget* {
            return new MacrosScreen(state, macroRuns, parent);
        };
    }
    return parts;
}

}  // namespace kestrix
