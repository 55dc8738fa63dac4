#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets/KestrixKeyPress.hpp"

namespace kestrix {

class AppState;

// One entry of the command palette. Title and hint are the texts shown: a host's data as saved, an
// action's texts in the interface language.
struct CommandPaletteItem {
    std::string id;
    std::string icon;
    std::string title;
    std::optional<std::string> hint;
    std::optional<std::string> keyHint;
    std::function<void()> action;
};

// Quick connections to the first six hosts of the catalogue, in stored order.
std::vector<CommandPaletteItem> commandPaletteHostItems(AppState& state);
// The eight quick actions, always in the same order.
std::vector<CommandPaletteItem> commandPaletteActionItems(AppState& state);

// The query as it is matched: without white space or line breaks at either end, lower-cased.
std::string commandPaletteNormalizedQuery(std::string_view query);
// Every entry for a blank query; otherwise those whose title, or else hint, holds the query in any case.
// Order is kept.
std::vector<CommandPaletteItem> commandPaletteFiltered(std::vector<CommandPaletteItem> items, std::string_view query);

// The palette's query and highlighted row over the entries of a state. The entries are built anew on
// every read, so they always follow the catalogue.
class CommandPaletteModel {
public:
    explicit CommandPaletteModel(AppState& state) : state_(state) {}

    const std::string& query() const { return query_; }
    // Any change of the query highlights the first visible entry again.
    void setQuery(std::string query);
    std::size_t selection() const { return selection_; }

    struct Sections {
        std::vector<CommandPaletteItem> hosts;
        std::vector<CommandPaletteItem> actions;
    };
    Sections visibleSections() const;
    // Matching hosts, then matching actions.
    std::vector<CommandPaletteItem> visibleItems() const;
    // True when the first visible entry with the item's id stands at the selection.
    bool isSelected(const CommandPaletteItem& item) const;

    // A click: the entry becomes the selection when it is visible, then its action runs.
    void activate(const CommandPaletteItem& item);
    // Escape closes, Up and Down move the selection without wrapping, Return runs the highlighted entry;
    // every other key is left to others.
    KeyPressResult handleKeyPress(const KestrixKeyPress& press);
    // Clears the palette flag, then the query and the selection.
    void close();

    // Shown when nothing matches: the query as typed, in the interface language.
    std::string noResultsText() const;

private:
    AppState& state_;
    std::string query_;
    std::size_t selection_ = 0;
};

}  // namespace kestrix
