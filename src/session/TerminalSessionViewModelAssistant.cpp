#include <algorithm>
#include <exception>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "platform/AwaitOn.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "session/AIDraftCheck.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

constexpr std::int64_t transcriptTailLines = 60;
constexpr std::int64_t transcriptTailCharacters = 6000;
constexpr std::string_view bracketedPasteStart = "\x1b[200~";
constexpr std::string_view bracketedPasteEnd = "\x1b[201~";

// The transcript's recent text without the assistant's own answer lines: they are no output of the
// session, and counted as such they would grow the last command's output with every answer.
std::string sessionTranscriptTail(const TerminalBuffer& buffer) {
    TerminalBuffer shell;
    for (auto line = buffer.lines.rbegin();
         line != buffer.lines.rend() && static_cast<std::int64_t>(shell.lines.size()) < transcriptTailLines; ++line) {
        if (line->kind != TerminalBuffer::Line::Kind::ai) shell.lines.push_back(*line);
    }
    std::reverse(shell.lines.begin(), shell.lines.end());
    shell.pendingOutput = buffer.pendingOutput;
    return shell.recentText(transcriptTailLines, transcriptTailCharacters);
}

}  // namespace

bool TerminalSessionViewModel::shellPromptIsActive() const {
    const auto& snapshot = terminalRenderSnapshot_;
    if (snapshot.alternateScreenActive || commandTracker_.isAwaitingPrompt()) return false;
    if (shellIntegrationInstalled_) return shellPromptMarkerSeen_;
    if (snapshot.currentEditableRegion) return true;
    return snapshot.currentPromptLine &&
           looksLikeShellPrompt(*snapshot.currentPromptLine, host_.user, promptDetector_.lastObservedPromptLine).has_value();
}

std::optional<LocalAIRequestContext> TerminalSessionViewModel::makeLocalAIRequestContext(std::string_view prompt) {
    auto trimmedPrompt = text::trimmed(prompt);
    if (trimmedPrompt.empty()) return std::nullopt;
    flushPendingUTF8Bytes();
    startImmediateRenderFlush();
    spawn(promptAnchorRefreshTaskBody(weak_from_this(), terminalRenderEpoch_));

    LocalAIRequestContext context;
    context.prompt = std::move(trimmedPrompt);
    context.hostName = host_.name;
    // The screen as it stands now; the two tasks above have not run yet.
    if (const auto& input = terminalRenderSnapshot_.currentEditableInput) {
        auto draft = text::trimmed(*input);
        if (!draft.empty() && !LocalAIEngine::actionCommand(draft)) context.currentDraftCommand = std::move(draft);
    }
    if (const auto& last = lastCompletedCommand()) {
        if (last->command && !last->command->empty()) context.lastCommand = last->command;
        context.lastExitCode = last->exitCode;
        context.lastOutputLineCount = last->outputLineCount;
    }
    context.lastError = debugSnapshot_.lastError;
    context.transcriptTail = sessionTranscriptTail(terminalBuffer_);
    return context;
}

asio::awaitable<void> TerminalSessionViewModel::promptAnchorRefreshTaskBody(std::weak_ptr<TerminalSessionViewModel> weak,
                                                                           std::int64_t epoch) {
    auto session = weak.lock();
    if (!session) co_return;
    auto refresh = session->refreshRenderSnapshot(epoch);
    co_await std::move(refresh);
}

asio::awaitable<std::optional<TerminalSessionViewModel::AIExchange>> TerminalSessionViewModel::submitAssistantPrompt(
    std::string prompt, LocalAIConfiguration localConfiguration, AIProviderConfiguration providerConfiguration) {
    auto keepAlive = shared_from_this();
    {
        auto settle = settleRenderSnapshot();
        co_await std::move(settle);
    }
    if (!assistantBody_) {
        logDebug("no assistant available for " + hostLogLabel());
        co_return std::nullopt;
    }
    // The body may replace the session's copy while it runs; this one lives until it ends.
    const auto body = assistantBody_;
    std::optional<AIExchange> exchange;
    try {
        auto answering = body(keepAlive, std::move(prompt), std::move(localConfiguration), std::move(providerConfiguration));
        exchange = co_await std::move(answering);
    } catch (const std::exception& error) {
        writeLog(RuntimeLog::Level::error, "Terminal",
                          "assistant request failed for " + hostLogLabel() + ": " + error.what());
        co_return std::nullopt;
    }
    if (!exchange) co_return std::nullopt;
    latestAIExchange_ = *exchange;
    notify(Property::latestAIExchange);
    co_return exchange;
}

void TerminalSessionViewModel::insertAIDraftCommand(std::string_view command) {
    auto draft = text::trimmed(command);
    if (!isSafeAIDraft(draft)) {
        logDebug("blocked unsafe AI draft insertion for " + hostLogLabel());
        return;
    }
    auto queued = std::make_shared<std::string>(std::move(draft));
    enqueueInputOperation([queued](std::shared_ptr<TerminalSessionViewModel> session) {
        return session->performAIDraftInsertion(*queued);
    });
}

asio::awaitable<void> TerminalSessionViewModel::performAIDraftInsertion(std::string command) {
    auto keepAlive = shared_from_this();
    // Readiness of the moment the draft's turn comes; an unready session drops it without a trace.
    if (!isReadyForInput()) co_return;
    auto channel = shellChannel_;
    {
        auto settle = settleRenderSnapshot();
        co_await std::move(settle);
    }
    // Ctrl-A/K/E/U and the text mean something else to a program that owns the terminal (vim counts up on Ctrl-A).
    if (!shellPromptIsActive()) {
        logDebug("AI draft command not inserted without an active shell prompt for " + hostLogLabel());
        co_return;
    }
    auto write = writeAIDraft(std::move(channel), std::move(command));
    co_await std::move(write);
}

asio::awaitable<void> TerminalSessionViewModel::writeAIDraft(std::shared_ptr<SSHShellChannel> channel, std::string command) {
    const auto& input = terminalRenderSnapshot_.currentEditableInput;
    if (input && text::trimmed(*input) == command) {
        logDebug("AI draft command already present for " + hostLogLabel());
        co_return;
    }
    // No carriage return: the user checks the command and submits it.
    const auto text = bracketedPasteEnabled_ ? std::string(bracketedPasteStart) + command + std::string(bracketedPasteEnd)
                                             : command;
    recordBytesSent(static_cast<std::int64_t>(promptLineClearBytes.size() + text.size()));
    std::exception_ptr failure;
    try {
        if (co_await terminal_session::isCancelled()) throwCancelled();
        auto clear = terminal_session::uninterruptible(channel->write(bytesOf(promptLineClearBytes)));
        co_await std::move(clear);
        if (co_await terminal_session::isCancelled()) throwCancelled();
        auto send = terminal_session::uninterruptible(channel->send(text));
        co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        logDebug("drafted AI command for " + hostLogLabel());
        co_return;
    }
    auto handling = handleCommandWriteFailure(failure, "AI draft command cancelled");
    co_await std::move(handling);
}

}  // namespace kestrix
