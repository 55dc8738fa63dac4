#include "automation/MacroSessionWaits.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <boost/signals2/connection.hpp>

#include "automation/MacroStepOutput.hpp"
#include "automation/SnippetDispatch.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {

namespace {

using Case = SSHConnectionState::Case;
using Clock = std::chrono::steady_clock;
using Property = TerminalSessionViewModel::Property;

constexpr auto pollInterval = std::chrono::milliseconds(150);

Clock::duration secondsDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::clamp(seconds, 0.0, 86'400.0)));
}

}  // namespace

boost::asio::awaitable<void> ensureMacroSessionReady(std::shared_ptr<TerminalSessionViewModel> session, double timeoutSeconds) {
    if (isSessionReady(*session)) co_return;
    // The error and failed state of an earlier attempt stay until this attempt starts; only what changes
    // after this point belongs to it.
    bool attemptStarted = false;
    boost::signals2::scoped_connection watch = session->changed.connect([&attemptStarted](Property property) {
        if (property == Property::connectionState || property == Property::lastError || property == Property::isBusy) {
            attemptStarted = true;
        }
    });
    session->connectIfNeeded();
    const auto start = Clock::now();
    const auto limit = secondsDuration(timeoutSeconds);
    while (true) {
        if (co_await terminal_session::isCancelled()) throw MacroRunError::cancelled();
        if (isSessionReady(*session)) co_return;
        if (attemptStarted && session->pendingHostKeyState() && !session->isBusy()) {
            throw MacroRunError::failed(std::string(macroHostKeyPendingText));
        }
        if (attemptStarted && session->lastError()) throw MacroRunError::failed(session->lastError()->description());
        if (Clock::now() - start > limit) throw MacroRunError::timeout();
        if (attemptStarted && session->connectionState().stateCase() == Case::failed) {
            throw MacroRunError::failed("Conexiunea SSH a esuat.");
        }
        co_await terminal_session::sleepFor(pollInterval);
    }
}

boost::asio::awaitable<bool> waitForPromptReturn(std::shared_ptr<TerminalSessionViewModel> session, double timeoutSeconds) {
    const auto deadline = Clock::now() + secondsDuration(timeoutSeconds);
    while (Clock::now() < deadline) {
        if (co_await terminal_session::isCancelled()) throw MacroRunError::cancelled();
        if (!session->isAwaitingPrompt()) co_return true;
        if (session->lastError()) co_return false;
        const auto stateCase = session->connectionState().stateCase();
        if (stateCase == Case::disconnected || stateCase == Case::failed) co_return false;
        co_await terminal_session::sleepFor(pollInterval);
    }
    co_return !session->isAwaitingPrompt();
}

}  // namespace kestrix
