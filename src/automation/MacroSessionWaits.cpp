#include "automation/MacroSessionWaits.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "automation/MacroStepOutput.hpp"
#include "automation/SnippetDispatch.hpp"
#include "session/TerminalSessionChangeWait.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {

namespace {

using Case = SSHConnectionState::Case;
using Clock = std::chrono::steady_clock;
using Property = TerminalSessionViewModel::Property;

constexpr auto pollInterval = std::chrono::milliseconds(150);

// What the login wait wakes up for (built outside the coroutine: GCC 12 mishandles initializer lists in a
// coroutine's frame).
std::vector<Property> screenChanges() { return {Property::terminalRenderSnapshot}; }
std::vector<Property> readinessChanges() { return {Property::connectionState, Property::connectionSlotWait, Property::lastError}; }

Clock::duration secondsDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::clamp(seconds, 0.0, 86'400.0)));
}

}  // namespace

boost::asio::awaitable<void> ensureMacroSessionReady(std::shared_ptr<TerminalSessionViewModel> session, double timeoutSeconds,
                                                     ConnectionSlotWaitHandler onConnectionSlotWait) {
    if (isSessionReady(*session)) co_return;
    // The error, failed state or host-key question of an earlier attempt stay on the session until a new
    // attempt begins; until then they say nothing about this one.
    const bool staleError = session->lastError().has_value();
    const bool staleFailure = session->connectionState().stateCase() == Case::failed;
    const bool staleHostKey = session->pendingHostKeyState().has_value();
    bool attemptBegan = false;
    const auto* observed = session.get();
    boost::signals2::scoped_connection watch = session->changed.connect([&attemptBegan, observed](Property property) {
        if (property == Property::lastError && !observed->lastError()) attemptBegan = true;
        if (property == Property::connectionState) {
            const auto now = observed->connectionState().stateCase();
            if (now != Case::failed && now != Case::disconnected && now != Case::idle) attemptBegan = true;
        }
    });
    // A session left failed or disconnected by an earlier attempt gets a new attempt of its own: asked only
    // if needed, it may keep the old attempt's state.
    const auto stateCase = session->connectionState().stateCase();
    if ((stateCase == Case::failed || stateCase == Case::disconnected) && !session->isBusy()) {
        session->connect(true);
    } else {
        session->connectIfNeeded();
    }
    auto start = Clock::now();
    const auto limit = secondsDuration(timeoutSeconds);
    std::optional<ConnectionSlotWait> reportedWait;
    while (true) {
        if (co_await terminal_session::isCancelled()) throw MacroRunError::cancelled();
        if (const auto& wait = session->connectionSlotWait(); wait != reportedWait) {
            reportedWait = wait;
            if (onConnectionSlotWait) onConnectionSlotWait(reportedWait);
        }
        // The time counts from the moment the connect holds a connection.
        if (reportedWait) start = Clock::now();
        if (isSessionReady(*session)) co_return;
        if ((attemptBegan || !staleHostKey) && session->pendingHostKeyState() && !session->isBusy()) {
            throw MacroRunError::failed(std::string(macroHostKeyPendingText));
        }
        if ((attemptBegan || !staleError) && session->lastError()) throw MacroRunError::failed(session->lastError()->description());
        if (Clock::now() - start > limit) throw MacroRunError::timeout();
        if ((attemptBegan || !staleFailure) && session->connectionState().stateCase() == Case::failed) {
            throw MacroRunError::failed("Conexiunea SSH a esuat.");
        }
        auto poll = terminal_session::sleepUntilChanged(*session, pollInterval, readinessChanges());
        co_await std::move(poll);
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

boost::asio::awaitable<bool> waitForShellResponse(std::shared_ptr<TerminalSessionViewModel> session, double timeoutSeconds) {
    static constexpr std::string_view probe = "true";
    const auto deadline = Clock::now() + secondsDuration(timeoutSeconds);
    const auto baseline = session->totalCommandsCompleted();
    session->sendCommand(std::string(probe), CommandSummary::Origin::scripted);
    while (Clock::now() < deadline) {
        if (co_await terminal_session::isCancelled()) throw MacroRunError::cancelled();
        const auto& completed = session->lastCompletedCommand();
        if (session->totalCommandsCompleted() > baseline && completed && completed->command && *completed->command == probe) {
            co_return completed->status == CommandSummary::Status::succeeded && completed->exitCode.value_or(0) == 0;
        }
        if (session->lastError()) co_return false;
        co_await terminal_session::sleepFor(pollInterval);
    }
    co_return false;
}

boost::asio::awaitable<void> waitForLoginOutputToSettle(std::shared_ptr<TerminalSessionViewModel> session) {
    if (session->totalCommandsStarted() > 0) co_return;
    constexpr double quietSeconds = 0.5;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    const auto start = Date::now();
    while (Clock::now() < deadline) {
        if (co_await terminal_session::isCancelled()) throw MacroRunError::cancelled();
        if (session->bracketedPasteEnabled()) co_return;
        const auto lastOutput = session->lastOutputAt().value_or(start);
        if (Date::now().timeIntervalSince(lastOutput) >= quietSeconds) co_return;
        // A new screen state may be the first prompt: the poll ends with it.
        auto poll = terminal_session::sleepUntilChanged(*session, std::chrono::milliseconds(100), screenChanges());
        co_await std::move(poll);
    }
}

boost::asio::awaitable<ShellSyntax> waitForShellSyntax(std::shared_ptr<TerminalSessionViewModel> session) {
    session->learnShellSyntax();
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!session->shellSyntax() && session->isReadyForInput() && Clock::now() < deadline) {
        if (!co_await terminal_session::sleepFor(std::chrono::milliseconds(50))) throw MacroRunError::cancelled();
    }
    co_return session->shellSyntax().value_or(ShellSyntax::posix);
}

}  // namespace kestrix
