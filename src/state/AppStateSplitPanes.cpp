#include <algorithm>
#include <utility>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/DateFormatter.hpp"
#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

constexpr std::size_t splitSlotMinimum = 3;
constexpr std::size_t splitHistoryLimit = 100;

// A row is kept only for a command that shows no secret, also none the masking would change.
bool keepsSplitHistoryRow(std::string_view command) {
    return !commandContainsSecret(command) && applySecretMaskingRules(command) == command;
}

std::string sendingTime() {
    static const DateFormatter formatter("HH:mm", DateFormatter::Zone::current);
    return formatter.string(Date::now());
}

}  // namespace

std::vector<UUID> AppState::visibleSplitHostIDs() const {
    const auto layout = std::max(viewFlags_.splitLayout, 0);
    const auto visibleCount = std::min(static_cast<std::size_t>(layout), splitHostIDs_.size());
    std::vector<UUID> visible;
    for (std::size_t slot = 0; slot < visibleCount; ++slot) {
        const auto& hostID = splitHostIDs_[slot];
        if (hostID && std::find(visible.begin(), visible.end(), *hostID) == visible.end()) visible.push_back(*hostID);
    }
    return visible;
}

void AppState::assignSplitHost(std::optional<UUID> hostID, int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= splitHostIDs_.size()) return;
    const auto previous = splitHostIDs_[static_cast<std::size_t>(slot)];
    auto slots = splitHostIDs_;
    if (hostID) std::replace(slots.begin(), slots.end(), std::optional<UUID>(hostID), std::optional<UUID>());
    slots[static_cast<std::size_t>(slot)] = hostID;
    splitHostIDs_ = std::move(slots);
    announce(AppStateField::splitHostIDs);
    releaseSplitSessionIfUnused(previous);
}

void AppState::releaseSplitSessionIfUnused(const std::optional<UUID>& hostID) {
    if (!hostID || std::find(splitHostIDs_.begin(), splitHostIDs_.end(), hostID) != splitHostIDs_.end()) return;
    splitCommandQueues_.erase(*hostID);
    disconnectReleasedSession(hostScopedTerminalSessions_.remove(*hostID, HostScopedSessionPurpose::split));
}

void AppState::removeSplitPane(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= splitHostIDs_.size() || slot >= viewFlags_.splitLayout) return;
    if (viewFlags_.splitLayout < 2) {
        assignSplitHost(std::nullopt, slot);
        return;
    }
    const auto removed = splitHostIDs_[static_cast<std::size_t>(slot)];
    auto slots = splitHostIDs_;
    slots.erase(slots.begin() + slot);
    if (slots.size() < splitSlotMinimum) slots.resize(splitSlotMinimum);
    updateViewFlags([](AppStateViewFlags& flags) { flags.splitLayout = std::max(flags.splitLayout - 1, 1); });
    splitHostIDs_ = std::move(slots);
    announce(AppStateField::splitHostIDs);
    releaseSplitSessionIfUnused(removed);
}

std::vector<UUID> AppState::splitCommandTargets(const std::optional<UUID>& focusedHostID, const std::vector<UUID>& ids) {
    if (focusedHostID && std::find(ids.begin(), ids.end(), *focusedHostID) != ids.end()) return {*focusedHostID};
    if (ids.empty()) return {};
    return {ids.front()};
}

void AppState::broadcastSplitCommand(std::string_view command, bool broadcast, const std::optional<UUID>& focusedHostID) {
    const std::string text(text::trimmingWhitespaceAndNewlines(command));
    if (text.empty()) return;
    auto targets = visibleSplitHostIDs();
    if (!broadcast) targets = splitCommandTargets(focusedHostID, targets);
    const bool keepRow = keepsSplitHistoryRow(text);
    for (const auto& target : targets) {
        const auto host = std::find_if(hosts_.begin(), hosts_.end(),
                                       [&](const Host& candidate) { return candidate.id == target && candidate.offersSSH(); });
        if (host == hosts_.end()) continue;
        const auto hostCopy = *host;
        const auto session = hostScopedTerminalSession(hostCopy, HostScopedSessionPurpose::split, true);
        if (!session) continue;
        sendSplitCommand(hostCopy.id, text);
        if (!keepRow) continue;
        history_.insert(history_.begin(), SplitCommandHistoryRow{hostCopy.name, text, sendingTime()});
        if (history_.size() > splitHistoryLimit) history_.resize(splitHistoryLimit);
        announce(AppStateField::history);
    }
}

// A command line sent while the shell runs another would be that program's input (a `read`, a REPL): it waits
// until the command the pane runs, or the one sent before it, has ended.
void AppState::sendSplitCommand(const UUID& hostID, std::string command) {
    auto& queue = splitCommandQueues_[hostID];
    queue.held.push_back(std::move(command));
    if (!queue.watch.connected()) {
        if (const auto session = hostScopedTerminalSessions_.object(hostID, HostScopedSessionPurpose::split)) {
            const std::weak_ptr<AppState> weak = weak_from_this();
            queue.watch = session->changed.connect([weak, hostID](TerminalSessionViewModel::Property property) {
                if (property != TerminalSessionViewModel::Property::isAwaitingPrompt &&
                    property != TerminalSessionViewModel::Property::totalCommandsStarted &&
                    property != TerminalSessionViewModel::Property::connectionState) {
                    return;
                }
                if (const auto state = weak.lock()) state->sendHeldSplitCommand(hostID);
            });
        }
    }
    sendHeldSplitCommand(hostID);
}

void AppState::sendHeldSplitCommand(const UUID& hostID) {
    const auto found = splitCommandQueues_.find(hostID);
    if (found == splitCommandQueues_.end()) return;
    auto& queue = found->second;
    const auto session = hostScopedTerminalSessions_.object(hostID, HostScopedSessionPurpose::split);
    if (!session) {
        splitCommandQueues_.erase(found);
        return;
    }
    // A session that cannot take input refuses each command at once, with its warning.
    if (!session->isReadyForInput()) {
        queue.startedBeforeSent.reset();
        for (auto& command : std::exchange(queue.held, {})) session->sendCommand(std::move(command), CommandSummary::Origin::history);
        return;
    }
    const bool sentOneRuns =
        queue.startedBeforeSent && (session->totalCommandsStarted() <= *queue.startedBeforeSent || session->isAwaitingPrompt());
    if (queue.held.empty() || sentOneRuns || session->isAwaitingPrompt()) return;
    queue.startedBeforeSent = session->totalCommandsStarted();
    auto command = std::move(queue.held.front());
    queue.held.pop_front();
    session->sendCommand(std::move(command), CommandSummary::Origin::history);
}

}  // namespace kestrix
