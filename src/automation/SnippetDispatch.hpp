#pragma once

#include <map>
#include <string_view>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "model/SessionTab.hpp"
#include "model/Snippet.hpp"
#include "platform/UUID.hpp"
#include "state/AppStateTypes.hpp"

namespace kestrix {

class AppState;
class TerminalSessionViewModel;

struct SnippetDispatchResult {
    bool delivered = false;
    std::string message;

    friend bool operator==(const SnippetDispatchResult&, const SnippetDispatchResult&) = default;
};

// Flips the snippet's favourite mark and saves the list; an unknown id changes and writes nothing.
void toggleSnippetFavorite(AppState& state, const UUID& snippetID);
// One target per terminal tab of an SSH host, in tab order; a host's tabs are numbered when it has several.
std::vector<SnippetExecutionTarget> snippetExecutionTargets(const AppState& state);
// The tab's target; `ordinals` counts the host's tabs seen so far and moves on for a tab that gives one.
std::optional<SnippetExecutionTarget> snippetExecutionTarget(const AppState& state, const SessionTab& tab,
                                                             const std::map<UUID, int>& tabCounts,
                                                             std::map<UUID, int>& ordinals);
// The last terminal tab's target, else the selected host's first, else the first.
std::optional<SnippetExecutionTarget> defaultSnippetExecutionTarget(const AppState& state);

// Connected, no host-key decision pending and a shell channel open.
bool isSessionReady(const TerminalSessionViewModel& session);
// Polls every 250 ms until the session is ready (true), a host-key decision is pending or it disconnected or
// failed (false), or the time is up; false when the waiting coroutine is cancelled.
boost::asio::awaitable<bool> waitForSessionReady(std::shared_ptr<TerminalSessionViewModel> session, double timeoutSeconds);

// The refusal of a multi-line insert into a shell that does not take bracketed pastes.
std::string multiLineInsertRefusedText(const std::string& hostName);

// Sends the snippet's command into the terminal session of the tab: run it (`execute`) or place it in the
// input line. Checks the tab, the host's capabilities and the session's readiness first; the result says
// whether the command reached the session, with the status text for the user. Runs on the main thread.
boost::asio::awaitable<SnippetDispatchResult> dispatchSnippet(std::weak_ptr<AppState> state, Snippet snippet, UUID tabID,
                                                              bool execute);

}  // namespace kestrix
