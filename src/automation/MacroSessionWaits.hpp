#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "shell/ShellIntegration.hpp"

namespace kestrix {

class TerminalSessionViewModel;
struct ConnectionSlotWait;

// The failure text when the session's host key waits for a trust decision nobody can take in a pooled session.
inline constexpr std::string_view macroHostKeyPendingText =
    "Cheia hostului asteapta confirmare. Deschide un terminal pe acest host, accepta cheia si ruleaza din nou.";

// Returns once the session is ready, connecting it first when needed; polls every 150 ms. Throws
// MacroRunError: `failed` with the error of this connection attempt (an error or failed state left by an
// earlier attempt does not count), `failed` as soon as this attempt waits for a host-key decision, `timeout`
// after `timeoutSeconds`, `cancelled` when the waiting coroutine is cancelled. The time counts only while
// the connect holds a connection: a wait for a free one under the connection limit is told to
// `onConnectionSlotWait` as it begins and ends (with none), and does not count.
using ConnectionSlotWaitHandler = std::function<void(const std::optional<ConnectionSlotWait>&)>;
boost::asio::awaitable<void> ensureMacroSessionReady(std::shared_ptr<TerminalSessionViewModel> session, double timeoutSeconds,
                                                     ConnectionSlotWaitHandler onConnectionSlotWait = {});

// True once no tracked command waits for its prompt; false when the session lost its connection or the time
// ran out with the command still running. Throws MacroRunError `cancelled` when cancelled.
boost::asio::awaitable<bool> waitForPromptReturn(std::shared_ptr<TerminalSessionViewModel> session, double timeoutSeconds);

// Whether the shell runs a command again: sends the no-op `true` and waits for it to finish with status 0.
// After an interrupt the session releases its prompt on its own after a while, so only a command the shell
// really ran shows that it is back. Throws MacroRunError `cancelled` when cancelled.
boost::asio::awaitable<bool> waitForShellResponse(std::shared_ptr<TerminalSessionViewModel> session, double timeoutSeconds);

// A shell that has run no command yet may still be printing its login messages: waits until it turned
// bracketed pastes on with its first prompt, or printed nothing for half a second, at most 3 seconds, so
// that those messages never count as a step's output. Throws MacroRunError `cancelled` when cancelled.
boost::asio::awaitable<void> waitForLoginOutputToSettle(std::shared_ptr<TerminalSessionViewModel> session);

// The syntax of the session's shell, asked for when the session does not know it yet: at most 15 s, POSIX
// when no answer comes. Throws MacroRunError `cancelled` when cancelled.
boost::asio::awaitable<ShellSyntax> waitForShellSyntax(std::shared_ptr<TerminalSessionViewModel> session);

}  // namespace kestrix
