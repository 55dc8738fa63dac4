#include "ui/shell/StandardShellParts.hpp"

#include "ui/home/NewConsoleModal.hpp"
#include "ui/shell/CommandPaletteView.hpp"
#include "ui/shell/NotificationDropDownView.hpp"
#include "ui/shell/RailView.hpp"
#include "ui/shell/SidebarView.hpp"
#include "ui/shell/StatusBarView.hpp"
#include "ui/shell/TabBarView.hpp"

namespace kestrix {

namespace {

template <typename View>
ShellWidgetFactory make() {
    return [](AppState& state, QWidget* parent) -> QWidget* { return new View(state, parent); };
}

}  // namespace

AppShellParts standardShellParts() {
    AppShellParts parts;
    parts.rail = make<RailView>();
    parts.sidebar = make<SidebarView>();
    parts.tabBar = make<TabBarView>();
    parts.statusBar = make<StatusBarView>();
    parts.commandPalette = make<CommandPaletteView>();
    parts.notificationDropDown = make<NotificationDropDownView>();
    parts.newConsoleForm = make<NewConsoleModal>();
    return parts;
}

}  // namespace kestrix
