#include "automation/SnippetDispatch.hpp"

#include <algorithm>
#include <chrono>

#include "automation/AutomationLog.hpp"
#include "automation/CommandPreview.hpp"
#include "model/Host.hpp"
#include "model/LogRow.hpp"
#include "platform/RawValue.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "terminal/TerminalInputEvent.hpp"
#include "terminal/TerminalPasteText.hpp"

namespace kestrix {

namespace {

using Case = SSHConnectionState::Case;
using Clock = std::chrono::steady_clock;

constexpr auto readinessPollInterval = std::chrono::milliseconds(250);
constexpr double dispatchReadinessSeconds = 8.0;

void logSnippetEvent(AppState& state, LogRow::Level level, std::string message, const Host* host,
                   std::string details) {
    logAutomationEvent(state, "Snippets", LogRow::Category::snippets, level, std::move(message), host, std::move(details));
}

std::optional<Host> sshHostByID(const AppState& state, const std::optional<UUID>& hostID) {
    auto host = state.hostByID(hostID);
    if (!host || !host->offersSSH()) return std::nullopt;
    return host;
}

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

}  // namespace

void toggleSnippetFavorite(AppState& state, const UUID& snippetID) {
    const auto& snippets = state.snippets();
    if (std::none_of(snippets.begin(), snippets.end(), [&](const Snippet& snippet) { return snippet.id == snippetID; })) {
        return;
    }
    state.updateSnippets([&](std::vector<Snippet>& list) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const Snippet& snippet) { return snippet.id == snippetID; });
        found->isFavorite = !found->isFavorite;
        found->updatedAt = Date::now();
    });
    state.saveSnippets();
}

std::optional<SnippetExecutionTarget> snippetExecutionTarget(const AppState& state, const SessionTab& tab,
                                                             const std::map<UUID, int>& tabCounts,
                                                             std::map<UUID, int>& ordinals) {
    if (!tab.hostID) return std::nullopt;
    const auto host = sshHostByID(state, tab.hostID);
    if (!host) return std::nullopt;
    const int ordinal = ++ordinals[host->id];
    SnippetExecutionTarget target;
    target.id = tab.id;
    target.hostID = host->id;
    target.title = host->name;
    if (const auto count = tabCounts.find(host->id); count != tabCounts.end() && count->second >= 2) {
        target.title = state.localizedFormat("%@ · sesiunea %d", {host->name, std::int64_t{ordinal}});
    }
    target.detail = host->user + "@" + host->address + ":" + std::to_string(host->port);
    for (const auto capability : host->effectiveCapabilities()) target.detail += " · " + std::string(rawValue(capability));
    return target;
}

std::vector<SnippetExecutionTarget> snippetExecutionTargets(const AppState& state) {
    std::vector<const SessionTab*> terminalTabs;
    std::map<UUID, int> tabCounts;
    for (const auto& tab : state.tabs()) {
        if (tab.route != AppRoute::terminal) continue;
        terminalTabs.push_back(&tab);
        if (tab.hostID) ++tabCounts[*tab.hostID];
    }
    std::map<UUID, int> ordinals;
    std::vector<SnippetExecutionTarget> targets;
    for (const auto* tab : terminalTabs) {
        if (auto target = snippetExecutionTarget(state, *tab, tabCounts, ordinals)) targets.push_back(std::move(*target));
    }
    return targets;
}

std::optional<SnippetExecutionTarget> defaultSnippetExecutionTarget(const AppState& state) {
    const auto targets = snippetExecutionTargets(state);
    if (const auto& last = state.lastTerminalTabID()) {
        const auto found = std::find_if(targets.begin(), targets.end(), [&](const auto& target) { return target.id == *last; });
        if (found != targets.end()) return *found;
    }
    if (const auto& selected = state.selectedHostID()) {
        const auto found =
            std::find_if(targets.begin(), targets.end(), [&](const auto& target) { return target.hostID == *selected; });
        if (found != targets.end()) return *found;
    }
    if (targets.empty()) return std::nullopt;
    return targets.front();
}

bool isSessionReady(const TerminalSessionViewModel& session) {
    return session.connectionState().stateCase() == Case::connected && !session.pendingHostKeyState() &&
           session.shellChannel() != nullptr;
}

boost::asio::awaitable<bool> waitForSessionReady(std::shared_ptr<TerminalSessionViewModel> session, double timeoutSeconds) {
    const auto deadline = deadlineAfter(timeoutSeconds);
    while (Clock::now() < deadline) {
        if (isSessionReady(*session)) co_return true;
        if (session->pendingHostKeyState()) co_return false;
        const auto stateCase = session->connectionState().stateCase();
        if (stateCase == Case::disconnected || stateCase == Case::failed) co_return false;
        if (!(co_await terminal_session::sleepFor(readinessPollInterval))) co_return false;
    }
    co_return isSessionReady(*session);
}

std::string multiLineInsertRefusedText(const std::string& hostName) {
    return "Snippet-ul are mai multe linii, iar shell-ul de pe " + hostName +
           " nu acceptă paste protejat, așa că fiecare linie ar rula imediat. Rulează-l sau inserează-l linie cu linie.";
}

boost::asio::awaitable<SnippetDispatchResult> dispatchSnippet(std::weak_ptr<AppState> weakState, Snippet snippet, UUID tabID,
                                                              bool execute) {
    const SnippetDispatchResult unavailable{false, "Sesiunea selectată nu mai este disponibilă. Alege alt server din toolbar."};
    auto state = weakState.lock();
    if (!state) co_return unavailable;

    const auto* tab = [&]() -> const SessionTab* {
        const auto& tabs = state->tabs();
        const auto found = std::find_if(tabs.begin(), tabs.end(), [&](const SessionTab& candidate) { return candidate.id == tabID; });
        return found == tabs.end() ? nullptr : &*found;
    }();
    std::optional<Host> host;
    std::shared_ptr<TerminalSessionViewModel> session;
    if (tab && tab->route == AppRoute::terminal && sshHostByID(*state, tab->hostID)) {
        if (auto target = state->terminalSessionTarget(tabID)) {
            host = std::move(target->first);
            session = std::move(target->second);
        }
    }
    if (!host || !session) {
        logSnippetEvent(*state, LogRow::Level::warn, "Snippet dispatch blocked", nullptr,
                        "Tab target unavailable for " + snippet.title + ".");
        co_return unavailable;
    }

    std::vector<std::string> missing;
    for (const auto kind : snippet.supportedHostKinds) {
        if (!Snippet::isSupported(kind, *host)) missing.emplace_back(rawValue(kind));
    }
    if (!missing.empty()) {
        std::string joined;
        for (const auto& kind : missing) joined += (joined.empty() ? "" : ", ") + kind;
        logSnippetEvent(*state, LogRow::Level::warn, "Snippet requirements not met", &*host,
                        snippet.title + " requires: " + joined);
        co_return SnippetDispatchResult{false, "Serverul " + host->name + " nu suportă acest snippet. Lipsesc: " + joined + "."};
    }

    const auto readinessDeadline = deadlineAfter(dispatchReadinessSeconds);
    if (!isSessionReady(*session)) {
        session->connectIfNeeded();
        // The state is not held across the wait: the window may close meanwhile.
        state.reset();
        const bool ready = co_await waitForSessionReady(session, dispatchReadinessSeconds);
        state = weakState.lock();
        if (!state) co_return unavailable;
        if (!ready) {
            logSnippetEvent(*state, LogRow::Level::warn, "Snippet dispatch timed out", &*host, snippet.title);
            co_return SnippetDispatchResult{false, "Sesiunea " + host->name + " nu este pregătită pentru execuție."};
        }
    }

    if (execute) {
        session->sendCommand(snippet.command, CommandSummary::Origin::scripted);
        logSnippetEvent(*state, LogRow::Level::info, "Snippet executed", &*host,
                        commandPreviewDetails(snippet.title, snippet.command));
        co_return SnippetDispatchResult{true, "Snippet rulat doar pe " + host->name + "."};
    }

    auto payload = makeTerminalPastePayload(snippet.command);
    if (payload.containsNewline && !session->bracketedPasteEnabled()) {
        // A shell that just started turns bracketed pastes on with its first prompt.
        state.reset();
        while (!session->bracketedPasteEnabled() && !session->lastObservedPromptAt() && isSessionReady(*session) &&
               Clock::now() < readinessDeadline) {
            if (!(co_await terminal_session::sleepFor(readinessPollInterval))) break;
        }
        state = weakState.lock();
        if (!state) co_return unavailable;
        if (!session->bracketedPasteEnabled()) {
            logSnippetEvent(*state, LogRow::Level::warn, "Snippet insert refused", &*host,
                            snippet.title + ": multi-line text without bracketed paste");
            co_return SnippetDispatchResult{false, multiLineInsertRefusedText(host->name)};
        }
    }
    session->sendTerminalInput(TerminalInputEvent::paste(std::move(payload)));
    logSnippetEvent(*state, LogRow::Level::info, "Snippet pasted into terminal", &*host,
                    commandPreviewDetails(snippet.title, snippet.command));
    co_return SnippetDispatchResult{true, "Snippet-ul a fost pus în input doar pentru " + host->name + "."};
}

}  // namespace kestrix
