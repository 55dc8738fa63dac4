/*
 * Builds the entries of the command palette from the application state and keeps the query and
 * selection over them. An entry carries its own action, a closure that acts on the state and
 * closes the palette, so the view needs only its texts and id. The model stores no entries: a read
 * builds hosts and actions anew, filters both and joins them, hosts first. The selection is an
 * index into that joined list and can outlast the entries it was set for, so it is checked against
 * a fresh list before an entry is run.
 */
#include "ui/shell/CommandPaletteItems.hpp"

#include <algorithm>
#include <utility>

#include "platform/Text.hpp"
#include "state/AppShortcuts.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

// The cut is made before the query is applied, so typing searches these hosts only, not the rest
// of the catalogue.
constexpr std::size_t maximumHostItems = 6;

// Listeners may destroy the palette while the flag changes, so code that calls this uses nothing
// but the state afterwards.
void closePalette(AppState& state) {
    state.updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = false; });
}

// The keys held here for the default binding of a command, e.g. "Ctrl+Shift+N"; fixed, whatever the user
// binds later.
std::optional<std::string> defaultShortcutLabel(AppShortcutAction action) {
    for (const auto& definition : AppShortcuts::defaultShortcutDefinitions()) {
        if (definition.action != action) continue;
        const auto keys = shortcutKeyModifiers(definition.modifierFlagsRawValue);
        std::string label;
        if (keys.control) label += "Ctrl+";
        if (keys.alt) label += "Alt+";
        if (keys.shift) label += "Shift+";
        std::string key = definition.keyToken;
        // A one-character token is shown as a capital: "n" with Ctrl and Shift gives
        // "Ctrl+Shift+N". Longer tokens stay as they are.
        if (key.size() == 1) {
            std::transform(key.begin(), key.end(), key.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
        }
        return label + key;
    }
    return std::nullopt;
}

std::string kindsText(const Host& host) {
    std::string text;
    for (const auto kind : host.effectiveKinds()) {
        if (!text.empty()) text += "/";
        text += kind == Host::Kind::rdp ? "RDP" : "SSH";
    }
    return text;
}

// The query must come already lower-cased, since only the text is converted here. The parameter
// does not hide the namespace text, because a name before :: is never looked up among variables.
bool contains(std::string_view text, std::string_view loweredQuery) {
    return text::lowercased(text).find(loweredQuery) != std::string::npos;
}

}  // namespace

std::vector<CommandPaletteItem> commandPaletteHostItems(AppState& state) {
    std::vector<CommandPaletteItem> items;
    const auto& hosts = state.hosts();
    const auto count = std::min(hosts.size(), maximumHostItems);
    for (std::size_t index = 0; index < count; ++index) {
        const Host& host = hosts[index];
        const AppRoute route = state.preferredConsoleRoute(host);
        CommandPaletteItem item;
        // The prefix keeps host ids apart from action ids; the view finds rows of both sorts in
        // one map.
        item.id = "host-" + host.id.uuidString();
        item.icon = route == AppRoute::rdp ? "🖥" : "⌨";
        item.title = host.name;
        // The port tells apart hosts with the same user and address.
        item.hint = host.user + "@" + host.address + ":" + std::to_string(host.port) + " · " + kindsText(host);
        if (index == 0) item.keyHint = "↵";
        // The closure owns a copy of the host and of the route chosen now, so a later change of
        // the catalogue cannot leave it with a dead reference. The state itself must outlive the
        // entry.
        item.action = [&state, host, route] {
            state.openHost(host, route, true);
            closePalette(state);
        };
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<CommandPaletteItem> commandPaletteActionItems(AppState& state) {
    const auto navigateTo = [&state](AppRoute route) {
        return [&state, route] {
            state.navigate(route);
            closePalette(state);
        };
    };
    const auto text = [&state](std::string_view key) { return state.localizedText(key); };

    std::vector<CommandPaletteItem> items;
    items.push_back({"action-new-console", "＋", text("Consolă Nouă"), text("SSH sau RDP"),
                     defaultShortcutLabel(AppShortcutAction::newConsole), [&state] {
                         // The palette closes first here, while the other entries close it last.
                         // The closure refers to the state alone, so it can go on even when
                         // closing has ended the view.
                         closePalette(state);
                         state.openNewConsole();
                     }});
    items.push_back({"action-multiexec", "⚡", text("Multi-Exec"), text("Comandă pe toate serverele"),
                     defaultShortcutLabel(AppShortcutAction::multiExec), navigateTo(AppRoute::multiExec)});
    items.push_back({"action-split", "⊞", text("Split View"), text("Ferestre multiple"),
                     defaultShortcutLabel(AppShortcutAction::splitView), navigateTo(AppRoute::split)});
    items.push_back({"action-dashboard", "📊", text("Health Dashboard"), text("Status live toate serverele"),
                     std::nullopt, navigateTo(AppRoute::dashboard)});
    items.push_back({"action-history", "🕐", text("Command History"), text("Caută în istoricul comenzilor"),
                     defaultShortcutLabel(AppShortcutAction::commandHistory), [&state] {
                         // The history panel is a flag beside the route, not a route of its own,
                         // so navigateTo alone would not open it.
                         state.navigate(AppRoute::terminal);
                         state.updateViewFlags([](AppStateViewFlags& flags) { flags.isHistoryPanelOpen = true; });
                         closePalette(state);
                     }});
    items.push_back({"action-recordings", "⏺", text("Session Recordings"), text("Redă sesiunile înregistrate"),
                     std::nullopt, navigateTo(AppRoute::recordings)});
    items.push_back({"action-macros", "🔧", text("Macro Runner"), text("Workflow-uri automate"), std::nullopt,
                     navigateTo(AppRoute::macros)});
    items.push_back({"action-settings", "⚙", text("Setări"), std::nullopt, std::nullopt, navigateTo(AppRoute::settings)});
    return items;
}

std::string commandPaletteNormalizedQuery(std::string_view query) {
    return text::lowercased(text::trimmingWhitespaceAndNewlines(query));
}

std::vector<CommandPaletteItem> commandPaletteFiltered(std::vector<CommandPaletteItem> items, std::string_view query) {
    const auto needle = commandPaletteNormalizedQuery(query);
    if (needle.empty()) return items;
    std::erase_if(items, [&](const CommandPaletteItem& item) {
        // A missing hint counts as empty text, which cannot hold the needle. Title and hint are
        // searched separately, so no match spans both.
        return !contains(item.title, needle) && !contains(item.hint.value_or(""), needle);
    });
    return items;
}

void CommandPaletteModel::setQuery(std::string query) {
    // The raw texts are compared, not the normalized ones: a space typed after "web" leaves the
    // matches alone, yet puts the selection back on the first row.
    if (query == query_) return;
    query_ = std::move(query);
    selection_ = 0;
}

CommandPaletteModel::Sections CommandPaletteModel::visibleSections() const {
    return {commandPaletteFiltered(commandPaletteHostItems(state_), query_),
            commandPaletteFiltered(commandPaletteActionItems(state_), query_)};
}

std::vector<CommandPaletteItem> CommandPaletteModel::visibleItems() const {
    auto sections = visibleSections();
    // Hosts must come first: with 2 matching hosts, index 2 is the first action, and the view
    // places its section titles by that rule.
    auto items = std::move(sections.hosts);
    std::move(sections.actions.begin(), sections.actions.end(), std::back_inserter(items));
    return items;
}

bool CommandPaletteModel::isSelected(const CommandPaletteItem& item) const {
    const auto items = visibleItems();
    const auto found = std::find_if(items.begin(), items.end(), [&](const auto& entry) { return entry.id == item.id; });
    return found != items.end() && static_cast<std::size_t>(found - items.begin()) == selection_;
}

void CommandPaletteModel::activate(const CommandPaletteItem& item) {
    const auto items = visibleItems();
    const auto found = std::find_if(items.begin(), items.end(), [&](const auto& entry) { return entry.id == item.id; });
    if (found != items.end()) selection_ = static_cast<std::size_t>(found - items.begin());
    // The action runs from a copy, because it may end the palette and the item passed in along
    // with it.
    const auto action = item.action;
    if (action) action();
}

KeyPressResult CommandPaletteModel::handleKeyPress(const KestrixKeyPress& press) {
    using Key = KestrixKeyPress::Key;
    switch (press.key) {
    case Key::escape:
        close();
        return KeyPressResult::handled;
    case Key::down: {
        const auto count = visibleItems().size();
        // An index left too high by a shrunken list is pulled back: with 3 entries and selection
        // 7, min(8, 2) gives 2. The test for zero keeps count - 1 from wrapping round.
        selection_ = count == 0 ? 0 : std::min(selection_ + 1, count - 1);
        return KeyPressResult::handled;
    }
    case Key::up:
        if (selection_ > 0) --selection_;
        return KeyPressResult::handled;
    case Key::enter: {
        // The local list keeps the running action alive. A selection past its end runs nothing,
        // though the key still counts as handled.
        const auto items = visibleItems();
        // The action may close the palette and end its view, so it runs last.
        if (selection_ < items.size() && items[selection_].action) items[selection_].action();
        return KeyPressResult::handled;
    }
    default:
        return KeyPressResult::ignored;
    }
}

void CommandPaletteModel::close() {
    // Cleared before the flag: the shell may end the palette while the flag is announced.
    query_.clear();
    selection_ = 0;
    closePalette(state_);
}

std::string CommandPaletteModel::noResultsText() const {
    return state_.localizedFormat("commandPalette.noResults", {query_});
}

}  // namespace kestrix
