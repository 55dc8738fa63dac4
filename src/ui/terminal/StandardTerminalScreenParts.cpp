#include "ui/terminal/StandardTerminalScreenParts.hpp"

#include "ui/terminal/CommandHistoryPanel.hpp"
#include "ui/terminal/SessionInfoPanel.hpp"

namespace kestrix {

namespace {

template <typename View>
TerminalScreenParts::Factory make() {
    return [](AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent) -> QWidget* {
        return new View(state, std::move(session), parent);
    };
}

}  // namespace

TerminalScreenParts standardTerminalScreenParts() {
    TerminalScreenParts parts;
    parts.historyPanel = make<CommandHistoryPanel>();
    parts.infoPanel = make<SessionInfoPanel>();
    return parts;
}

}  // namespace kestrix
