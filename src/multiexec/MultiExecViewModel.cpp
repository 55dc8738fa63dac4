#include "multiexec/MultiExecViewModel.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ai/ShellCommandRiskAnalyzer.hpp"
#include "automation/MacroSessionWaits.hpp"
#include "automation/MacroStepOutput.hpp"
#include "multiexec/MultiExecPreviews.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Text.hpp"
#include "session/TerminalSessionChangeWait.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "shell/CapturedOutputCleaning.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "state/AppState.hpp"
#include "terminal/TerminalInputEvent.hpp"

namespace kestrix {

namespace {

using Case = SSHConnectionState::Case;
using Clock = std::chrono::steady_clock;
using Status = MultiExecHostResult::Status;
using SessionProperty = TerminalSessionViewModel::Property;

constexpr auto readinessPollInterval = std::chrono::milliseconds(150);
constexpr auto completionPollInterval = std::chrono::milliseconds(180);
constexpr double defaultTimeoutSeconds = 15;
constexpr double minimumTimeoutSeconds = 5;

bool isSessionReady(const TerminalSessionViewModel& session) {
    return session.connectionState().stateCase() == Case::connected && !session.pendingHostKeyState() && session.shellChannel();
}

// What a readiness poll and a completion poll wake up for (built outside the coroutines: GCC 12 mishandles
// initializer lists in a coroutine's frame).
std::vector<SessionProperty> readinessChanges() {
    return {SessionProperty::connectionState, SessionProperty::pendingHostKeyState, SessionProperty::lastError, SessionProperty::isBusy,
            SessionProperty::connectionSlotWait};
}

std::vector<SessionProperty> completionChanges() {
    return {SessionProperty::totalCommandsCompleted, SessionProperty::connectionState, SessionProperty::lastError};
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TerminalInputEvent interruptEvent() { return TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt); }

// Hands the session to a task that disconnects it, keeping it alive until that task has taken it over.
void disconnectLater(const boost::asio::any_io_executor& main, std::shared_ptr<TerminalSessionViewModel> session) {
    boost::asio::post(main, [main, session = std::move(session)]() mutable {
        session->disconnect();
        boost::asio::post(main, [session = std::move(session)] {});
    });
}

// An `exit` in the command ends the subshell with its status instead of the session's shell, which would
// close before it could report the command as finished. A line break before the closing parenthesis keeps
// it out of a trailing comment. fish has no subshell: a fish of its own runs the command, quoted so that it
// gets the text as given.
std::string commandInSubshell(const std::string& command, ShellSyntax syntax) {
    if (syntax == ShellSyntax::fish) {
        std::string quoted = "fish -c '";
        for (const char c : command) {
            if (c == '\\' || c == '\'') quoted.push_back('\\');
            quoted.push_back(c);
        }
        return quoted + "'";
    }
    const bool needsLineBreak = syntax == ShellSyntax::posix && command.find_first_of("#\n") != std::string::npos;
    return "( " + command + (needsLineBreak ? "\n)" : " )");
}

std::string withMessage(const std::string& output, const std::string& message) {
    if (message.empty()) return output;
    if (output.empty()) return message;
    return output + "\n" + message;
}

}  // namespace

std::shared_ptr<MultiExecViewModel> MultiExecViewModel::make() { return std::make_shared<MultiExecViewModel>(ConstructionToken{}); }

MultiExecViewModel::MultiExecViewModel(ConstructionToken) {}

MultiExecViewModel::~MultiExecViewModel() {
    for (auto& [hostID, job] : runTasks_) job.task->cancel();
}

void MultiExecViewModel::setSelectedHosts(std::set<UUID> hosts) {
    if (hosts == selectedHosts_) return;
    selectedHosts_ = std::move(hosts);
    notify(Property::selectedHosts);
}

void MultiExecViewModel::setCommand(std::string command) {
    if (command == command_) return;
    command_ = std::move(command);
    notify(Property::command);
}

void MultiExecViewModel::setTimeoutEnabled(bool enabled) {
    if (enabled == timeoutEnabled_) return;
    timeoutEnabled_ = enabled;
    notify(Property::timeoutEnabled);
}

void MultiExecViewModel::setTimeout(std::string timeout) {
    if (timeout == timeout_) return;
    timeout_ = std::move(timeout);
    notify(Property::timeout);
}

void MultiExecViewModel::setStopOnError(bool stop) {
    if (stop == stopOnError_) return;
    stopOnError_ = stop;
    notify(Property::stopOnError);
}

void MultiExecViewModel::setSudoAuto(bool sudo) {
    if (sudo == sudoAuto_) return;
    sudoAuto_ = sudo;
    notify(Property::sudoAuto);
}

std::vector<Host> MultiExecViewModel::sshHosts() const {
    std::vector<Host> hosts;
    const auto app = app_.lock();
    if (!app) return hosts;
    for (const auto& host : app->hosts()) {
        if (host.offersSSH()) hosts.push_back(host);
    }
    return hosts;
}

std::vector<Host> MultiExecViewModel::selectedHostList() const {
    auto hosts = sshHosts();
    std::erase_if(hosts, [&](const Host& host) { return !selectedHosts_.contains(host.id); });
    return hosts;
}

std::int64_t MultiExecViewModel::resultCount(Status status) const {
    return std::count_if(resultsByHostID_.begin(), resultsByHostID_.end(), [&](const auto& entry) { return entry.second.status == status; });
}

std::optional<double> MultiExecViewModel::effectiveTimeout() const {
    if (!timeoutEnabled_) return std::nullopt;
    auto text = std::string(text::trimmingWhitespaceAndNewlines(timeout_));
    if (text.empty()) return defaultTimeoutSeconds;
    std::string_view digits(text);
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return defaultTimeoutSeconds;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return defaultTimeoutSeconds;
    if (negative) value = -value;
    return std::max(static_cast<double>(value), minimumTimeoutSeconds);
}

void MultiExecViewModel::useEffectiveTimeout() {
    const auto seconds = effectiveTimeout();
    if (!seconds) return;
    setTimeout(std::to_string(static_cast<std::int64_t>(*seconds)));
}

std::int64_t MultiExecViewModel::selectedCount(const std::vector<Host>& hosts) const {
    return std::count_if(hosts.begin(), hosts.end(), [&](const Host& host) { return selectedHosts_.contains(host.id); });
}

bool MultiExecViewModel::isFullySelected(const std::vector<Host>& hosts) const {
    return !hosts.empty() && selectedCount(hosts) == static_cast<std::int64_t>(hosts.size());
}

void MultiExecViewModel::toggleHostSelection(const UUID& hostID) {
    if (!selectedHosts_.erase(hostID)) selectedHosts_.insert(hostID);
    notify(Property::selectedHosts);
}

void MultiExecViewModel::toggleGroup(const std::vector<Host>& hosts) {
    if (hosts.empty()) return;
    const bool all = isFullySelected(hosts);
    for (const auto& host : hosts) {
        if (all) {
            selectedHosts_.erase(host.id);
        } else {
            selectedHosts_.insert(host.id);
        }
    }
    notify(Property::selectedHosts);
}

bool MultiExecViewModel::runNeedsConfirmation() const {
    const auto command = text::trimmingWhitespaceAndNewlines(command_);
    if (command.empty() || selectedHostList().size() < 2) return false;
    return ShellCommandRiskAnalyzer::analyze(command).level == ShellCommandRiskAnalyzer::Level::destructive;
}

void MultiExecViewModel::attach(const std::shared_ptr<AppState>& app) {
    app_ = app;
    if (!app) return;
    std::set<UUID> valid;
    for (const auto& host : sshHosts()) valid.insert(host.id);
    std::set<UUID> kept;
    std::ranges::set_intersection(selectedHosts_, valid, std::inserter(kept, kept.end()));
    const bool resultsDropped = std::erase_if(resultsByHostID_, [&](const auto& entry) { return !valid.contains(entry.first); }) > 0;

    const auto handedHosts = app->takePendingMultiExecHostIDs();
    std::set<UUID> handedSSH;
    std::ranges::set_intersection(handedHosts, valid, std::inserter(handedSSH, handedSSH.end()));
    if (!handedSSH.empty()) {
        kept = std::move(handedSSH);
    } else if (kept.empty()) {
        const auto hosts = sshHosts();
        for (std::size_t index = 0; index < hosts.size() && index < 4; ++index) kept.insert(hosts[index].id);
    }
    setSelectedHosts(std::move(kept));
    if (resultsDropped) {
        notify(Property::results);
        updateSummaryCounts();
    }
    if (auto pending = app->pendingMultiExecCommand()) {
        app->setPendingMultiExecCommand(std::nullopt);
        setCommand(std::move(*pending));
        summary_ = MultiExecSummary{MultiExecSummary::QueuedFromSnippets{}};
        notify(Property::summary);
    }
}

void MultiExecViewModel::run() {
    auto command = text::trimmed(command_);
    const auto hosts = selectedHostList();
    const auto app = app_.lock();
    if (command.empty() || hosts.empty() || !app) return;
    stop(false);
    for (const auto& host : hosts) {
        if (auto removed = app->hostScopedTerminalSessions().remove(host.id, HostScopedSessionPurpose::multiExec)) {
            disconnectLater(app->mainExecutor(), std::move(removed));
        }
    }
    // Never waits on a password prompt nobody sees: a host that wants a sudo password fails at once.
    if (sudoAuto_ && !command.starts_with("sudo ")) command = "sudo -n " + command;
    useEffectiveTimeout();
    runningCommand_ = command;
    const auto runID = UUID::random();
    currentJobID_ = runID;
    loggedConnectionSlotWait_ = false;
    liveJobsOfCurrentRun_ = static_cast<std::int64_t>(hosts.size());
    isRunning_ = true;
    summary_ = MultiExecSummary{MultiExecSummary::Running{command, static_cast<std::int64_t>(hosts.size())}};
    resultsByHostID_.clear();
    std::vector<std::string> names;
    for (const auto& host : hosts) {
        MultiExecHostResult result;
        result.id = UUID::random();
        result.hostID = host.id;
        result.hostName = host.name;
        result.command = command;
        resultsByHostID_[host.id] = std::move(result);
        names.push_back(host.name);
    }
    notify(Property::isRunning);
    notify(Property::summary);
    notify(Property::results);
    appendLog(LogRow::Level::info, "Started multi-exec on " + std::to_string(hosts.size()) + " hosts",
              multiExecCommandPreviewWithHosts(command, names));
    for (const auto& host : hosts) {
        runTasks_[host.id] = Job{runID, TerminalSessionTask::spawn(app->mainExecutor(), runHost(host, runID, command))};
    }
}

void MultiExecViewModel::stop(bool interruptSessions) {
    const auto app = app_.lock();
    std::map<UUID, Host> byID;
    for (const auto& host : sshHosts()) byID.emplace(host.id, host);
    std::vector<UUID> ids;
    for (const auto& [hostID, job] : runTasks_) ids.push_back(hostID);
    if (interruptSessions && app && !ids.empty()) {
        appendLog(LogRow::Level::warn, "Stopped multi-exec run", multiExecCommandPreview(runningCommand_));
    }
    for (auto& [hostID, job] : runTasks_) job.task->cancel();
    runTasks_.clear();
    if (interruptSessions && app) {
        for (const auto& hostID : ids) {
            if (!byID.contains(hostID)) continue;
            if (auto session = app->hostScopedTerminalSessions().object(hostID, HostScopedSessionPurpose::multiExec)) {
                session->sendTerminalInput(interruptEvent());
            }
        }
    }
    const auto now = Date::now();
    bool changedResults = false;
    for (const auto& hostID : ids) {
        const auto found = resultsByHostID_.find(hostID);
        if (found == resultsByHostID_.end() || found->second.isFinished()) continue;
        found->second.status = Status::cancelled;
        found->second.finishedAt = now;
        changedResults = true;
    }
    if (changedResults) notify(Property::results);
    if (isRunning_) {
        isRunning_ = false;
        notify(Property::isRunning);
    }
    if (!resultsByHostID_.empty() || !ids.empty()) updateSummaryCounts();
}

void MultiExecViewModel::clearResults() {
    if (app_.lock() && (!resultsByHostID_.empty() || !text::trimmingWhitespaceAndNewlines(command_).empty())) {
        const auto& previewed = runningCommand_.empty() ? command_ : runningCommand_;
        appendLog(LogRow::Level::info, "Cleared multi-exec results", multiExecCommandPreview(previewed));
    }
    stop(false);
    setCommand({});
    resultsByHostID_.clear();
    currentJobID_.reset();
    liveJobsOfCurrentRun_ = 0;
    runningCommand_.clear();
    summary_ = MultiExecSummary{};
    notify(Property::results);
    notify(Property::summary);
}

boost::asio::awaitable<void> MultiExecViewModel::runHost(Host host, UUID runID, std::string command) {
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    const auto self = shared_from_this();
    struct Finish {
        MultiExecViewModel& model;
        UUID hostID, runID;
        ~Finish() { model.hostJobFinished(hostID, runID); }
    } finish{*this, host.id, runID};

    if (currentJobID_ != runID) co_return;
    // Connections beyond the limit would wait for a slot that finished jobs never give back.
    {
        const auto limitOf = [this] {
            const auto app = app_.lock();
            return app ? static_cast<std::int64_t>(NetworkConnectionLimiter::effectiveLimit(app->preferences().maximumConcurrentConnections)) : 1;
        };
        ++jobsWaitingForSessions_;
        while (jobsHoldingSessions_ >= limitOf()) {
            if (co_await terminal_session::isCancelled() || currentJobID_ != runID) {
                --jobsWaitingForSessions_;
                co_return;
            }
            // Woken early when a job gives its session up.
            auto executor = co_await boost::asio::this_coro::executor;
            auto timer = std::make_shared<boost::asio::steady_timer>(executor, readinessPollInterval);
            sessionSlotWaiters_.push_back(timer);
            auto wait = timer->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            co_await std::move(wait);
        }
        --jobsWaitingForSessions_;
    }
    ++jobsHoldingSessions_;
    struct SessionSlot {
        MultiExecViewModel& model;
        UUID hostID;
        // While the job runs its kept session is in use; afterwards it yields its connection to waiting connects.
        std::shared_ptr<void> use;
        std::shared_ptr<TerminalSessionViewModel> session;
        ~SessionSlot() {
            --model.jobsHoldingSessions_;
            for (const auto& waiter : std::exchange(model.sessionSlotWaiters_, {})) {
                if (const auto timer = waiter.lock()) timer->cancel();
            }
            const auto app = model.app_.lock();
            if (!app || !session || model.jobsWaitingForSessions_ == 0) return;
            auto& pool = app->hostScopedTerminalSessions();
            if (pool.object(hostID, HostScopedSessionPurpose::multiExec) != session) return;
            if (auto removed = pool.remove(hostID, HostScopedSessionPurpose::multiExec)) disconnectLater(app->mainExecutor(), std::move(removed));
        }
    } slot{*this, host.id, nullptr, nullptr};

    const auto app = app_.lock();
    if (!app) co_return;
    slot.use = app->useHostScopedTerminalSession(host.id, HostScopedSessionPurpose::multiExec);
    changeResult(host.id, runID, [](MultiExecHostResult& result) {
        result.status = Status::connecting;
        result.startedAt = Date::now();
        result.output.clear();
    });

    const auto session = app->hostScopedTerminalSession(host, HostScopedSessionPurpose::multiExec, true);
    slot.session = session;
    if (!session) {
        const auto message = localized("multiExec.error.sessionCreate");
        if (changeResult(host.id, runID, [&](MultiExecHostResult& result) {
                result.status = Status::failed;
                result.finishedAt = Date::now();
                result.exitCode.reset();
                result.output = message;
            })) {
            logHostResult(resultsByHostID_.at(host.id));
        }
        co_return;
    }

    std::optional<MultiExecError> failure;
    std::string otherFailure;
    bool failedOtherwise = false;
    std::string output;
    std::optional<CommandSummary> completed;
    try {
        co_await waitUntilSessionReady(session, host.id, runID);
        // Login messages of a fresh shell are no output of the command.
        try {
            co_await waitForLoginOutputToSettle(session);
        } catch (const MacroRunError&) {
            throw MultiExecError::cancelled();
        }
        ShellSyntax syntax = ShellSyntax::posix;
        try {
            syntax = co_await waitForShellSyntax(session);
        } catch (const MacroRunError&) {
            throw MultiExecError::cancelled();
        }
        const auto baseline = session->totalCommandsCompleted();
        auto before = session->transcriptText();
        changeResult(host.id, runID, [](MultiExecHostResult& result) {
            result.status = Status::running;
            if (!result.startedAt) result.startedAt = Date::now();
        });
        const auto sent = commandInSubshell(command, syntax);
        session->sendCommand(sent, CommandSummary::Origin::scripted);
        output = co_await waitForCommandCompletion(session, host.id, sent, baseline, std::move(before), runID);
        completed = session->lastCompletedCommand();
    } catch (const MultiExecError& error) {
        failure = error;
    } catch (const std::exception& error) {
        failedOtherwise = true;
        otherFailure = error.what();
    }

    bool failedRun = false;
    if (completed) {
        Status status = Status::failed;
        switch (completed->status) {
        case CommandSummary::Status::running: status = Status::running; break;
        case CommandSummary::Status::succeeded: status = Status::success; break;
        default: status = Status::failed; break;
        }
        if (changeResult(host.id, runID, [&](MultiExecHostResult& result) {
                result.status = status;
                result.finishedAt = Date::now();
                result.exitCode = completed->exitCode ? std::optional<int>(static_cast<int>(*completed->exitCode)) : std::nullopt;
                result.output = output;
            })) {
            logHostResult(resultsByHostID_.at(host.id));
            failedRun = status == Status::failed;
        }
    } else if (failure && failure->kind() == MultiExecError::Kind::cancelled) {
        if (changeResult(host.id, runID, [](MultiExecHostResult& result) {
                result.status = Status::cancelled;
                result.finishedAt = Date::now();
                result.exitCode.reset();
                result.output.clear();
            })) {
            logHostResult(resultsByHostID_.at(host.id));
        }
    } else {
        const bool timedOut = failure && failure->kind() == MultiExecError::Kind::timeout;
        std::string message;
        if (timedOut) {
            // Only a job of the current run may interrupt the session it shares with that run.
            if (currentJobID_ == runID) session->sendTerminalInput(interruptEvent());
            message = localized("multiExec.error.timeoutConfigured");
        } else {
            message = failedOtherwise ? otherFailure : failure->message();
        }
        if (changeResult(host.id, runID, [&](MultiExecHostResult& result) {
                result.status = timedOut ? Status::timeout : Status::failed;
                result.finishedAt = Date::now();
                result.exitCode.reset();
                result.output = withMessage(result.output, message);
            })) {
            logHostResult(resultsByHostID_.at(host.id));
            failedRun = true;
        }
    }
    if (failedRun && stopOnError_ && currentJobID_ == runID) stop(true);
}

boost::asio::awaitable<void> MultiExecViewModel::waitUntilSessionReady(std::shared_ptr<TerminalSessionViewModel> session, UUID hostID,
                                                                       UUID runID) {
    if (isSessionReady(*session)) co_return;
    session->connectIfNeeded();
    auto start = Clock::now();
    const double limit = std::max(effectiveTimeout().value_or(defaultTimeoutSeconds), minimumTimeoutSeconds);
    while (true) {
        if (co_await terminal_session::isCancelled()) throw MultiExecError::cancelled();
        noteConnectionSlotWait(*session, hostID, runID);
        if (isSessionReady(*session)) co_return;
        // A host key waiting for the user's decision is no failure: the result card offers the decision.
        const bool awaitingHostKey = session->pendingHostKeyState() ||
                                     (session->isBusy() && session->lastError() &&
                                      session->lastError()->errorCase() == SSHError::Case::hostKeyVerificationFailed);
        if (!awaitingHostKey && session->lastError()) throw MultiExecError::failed(session->lastError()->description());
        // The limit counts from the moment the connect holds a connection, not while it waits for one.
        if (session->connectionSlotWait()) start = Clock::now();
        if (secondsSince(start) > limit) throw MultiExecError::timeout();
        // The poll also ends as soon as the session's connection moves on.
        auto poll = terminal_session::sleepUntilChanged(*session, readinessPollInterval, readinessChanges());
        co_await std::move(poll);
    }
}

void MultiExecViewModel::noteConnectionSlotWait(const TerminalSessionViewModel& session, const UUID& hostID, const UUID& runID) {
    const auto& wait = session.connectionSlotWait();
    std::string note;
    if (wait) {
        const auto app = app_.lock();
        note = app ? app->localizedFormat("connectionLimit.waiting",
                                          {static_cast<std::int64_t>(wait->inUse), static_cast<std::int64_t>(wait->limit)})
                   : std::string("connectionLimit.waiting");
    }
    if (!changeResult(hostID, runID, [&](MultiExecHostResult& result) {
            result.waitNote = note;
            result.connectionWait = wait;
        }) || !wait) {
        return;
    }
    if (loggedConnectionSlotWait_) return;
    loggedConnectionSlotWait_ = true;
    const auto& result = resultsByHostID_.at(hostID);
    const auto app = app_.lock();
    appendLog(LogRow::Level::warn,
              app ? app->localizedFormat("connectionLimit.multiExecLog", {result.hostName})
                  : "Multi-exec waiting for a free connection: " + result.hostName,
              note, &result);
}

boost::asio::awaitable<std::string> MultiExecViewModel::waitForCommandCompletion(std::shared_ptr<TerminalSessionViewModel> session,
                                                                                 UUID hostID, std::string command,
                                                                                 std::int64_t baseline, std::string before,
                                                                                 UUID runID) {
    const auto start = Clock::now();
    if (co_await terminal_session::isCancelled()) throw MultiExecError::cancelled();
    while (true) {
        const auto completed = session->totalCommandsCompleted();
        const auto& last = session->lastCompletedCommand();
        const auto transcript = session->transcriptText();
        const auto stateCase = session->connectionState().stateCase();
        const auto& error = session->lastError();
        const std::string_view delta = !before.empty() && transcript.starts_with(before)
                                           ? std::string_view(transcript).substr(before.size())
                                           : std::string_view(transcript);
        const auto live = cleanCapturedOutput(delta, command, HookEcho::removed, CaptureStart::atTheCommand);
        if (changeResult(hostID, runID, [&](MultiExecHostResult& result) { result.output = live; })) updateSummaryCounts();
        if (completed > baseline && last && last->command && text::trimmingWhitespaceAndNewlines(*last->command) == command) {
            auto captured = cleanCapturedOutput(session->lastCompletedCommandOutputText(), command);
            co_return captured.empty() ? live : captured;
        }
        if ((stateCase == Case::failed || stateCase == Case::disconnected) && error) {
            throw MultiExecError::failed(error->description());
        }
        // A connection that ended without an error will never report the command either.
        if (stateCase == Case::failed || stateCase == Case::disconnected) {
            throw MultiExecError::failed(localized("multiExec.error.disconnected"));
        }
        const auto limit = effectiveTimeout();
        if (limit && timeoutEnabled_ && secondsSince(start) > *limit) throw MultiExecError::timeout();
        if (currentJobID_ != runID) throw MultiExecError::cancelled();
        // The poll also ends as soon as a command completes or the connection changes.
        auto poll = terminal_session::sleepUntilChanged(*session, completionPollInterval, completionChanges());
        co_await std::move(poll);
        if (co_await terminal_session::isCancelled()) throw MultiExecError::cancelled();
    }
}

bool MultiExecViewModel::changeResult(const UUID& hostID, const UUID& runID, const std::function<void(MultiExecHostResult&)>& change) {
    if (currentJobID_ != runID) return false;
    const auto found = resultsByHostID_.find(hostID);
    if (found == resultsByHostID_.end()) return false;
    const auto before = found->second;
    change(found->second);
    if (found->second == before) return true;
    notify(Property::results);
    updateSummaryCounts();
    return true;
}

void MultiExecViewModel::hostJobFinished(const UUID& hostID, const UUID& runID) {
    if (const auto job = runTasks_.find(hostID); job != runTasks_.end() && job->second.runID == runID) runTasks_.erase(job);
    if (currentJobID_ != runID) return;
    if (liveJobsOfCurrentRun_ > 0 && --liveJobsOfCurrentRun_ == 0) {
        if (isRunning_) {
            isRunning_ = false;
            notify(Property::isRunning);
        }
        finishRun();
    }
    updateSummaryCounts();
}

void MultiExecViewModel::logHostResult(const MultiExecHostResult& result) {
    LogRow::Level level = LogRow::Level::ok;
    std::string message;
    switch (result.status) {
    case Status::success: message = "Multi-exec host succeeded: "; break;
    case Status::failed: level = LogRow::Level::err, message = "Multi-exec host failed: "; break;
    case Status::timeout: level = LogRow::Level::warn, message = "Multi-exec host timed out: "; break;
    case Status::cancelled: level = LogRow::Level::warn, message = "Multi-exec host cancelled: "; break;
    default: return;
    }
    appendLog(level, message + result.hostName,
              multiExecHostResultPreview(result.command, result.exitCode, result.output, result.durationText()), &result);
}

void MultiExecViewModel::finishRun() {
    if (!app_.lock() || runningCommand_.empty()) return;
    const auto success = resultCount(Status::success);
    const auto failed = resultCount(Status::failed);
    const auto timedOut = resultCount(Status::timeout);
    const auto cancelled = resultCount(Status::cancelled);
    auto details = multiExecCommandPreview(runningCommand_).value_or("Command preview: [empty]");
    details += "\nHosts: " + std::to_string(resultsByHostID_.size());
    details += "\nOK: " + std::to_string(success);
    details += "\nFail: " + std::to_string(failed);
    details += "\nTimeout: " + std::to_string(timedOut);
    details += "\nCancelled: " + std::to_string(cancelled);
    appendLog(failed + timedOut + cancelled > 0 ? LogRow::Level::warn : LogRow::Level::ok, "Multi-exec finished", details);
}

void MultiExecViewModel::updateSummaryCounts() {
    MultiExecSummary next;
    if (!resultsByHostID_.empty()) {
        MultiExecSummary::Counts counts;
        counts.success = resultCount(Status::success);
        counts.failed = resultCount(Status::failed);
        counts.timeout = resultCount(Status::timeout);
        counts.cancelled = resultCount(Status::cancelled);
        counts.running = resultCount(Status::pending) + resultCount(Status::connecting) + resultCount(Status::running);
        next.value = counts;
    }
    if (next == summary_) return;
    summary_ = std::move(next);
    notify(Property::summary);
}

void MultiExecViewModel::appendLog(LogRow::Level level, std::string message, std::optional<std::string> details,
                                   const MultiExecHostResult* result) const {
    const auto app = app_.lock();
    if (!app) return;
    AppLogEvent event;
    event.source = std::string(logSource);
    event.category = LogRow::Category::multiexec;
    event.level = level;
    event.message = std::move(message);
    event.details = std::move(details);
    if (result) {
        event.hostID = result->hostID;
        event.hostName = result->hostName;
    }
    app->appendLog(event);
}

std::string MultiExecViewModel::localized(std::string_view key) const {
    const auto app = app_.lock();
    return app ? app->localizedText(key) : std::string(key);
}

std::optional<std::string> MultiExecViewModel::exportBlock(const Host& host) const {
    const auto found = resultsByHostID_.find(host.id);
    if (found == resultsByHostID_.end()) return std::nullopt;
    const auto& result = found->second;
    std::string block = "### " + host.name + " (" + host.address + ":" + std::to_string(host.port) + ")";
    block += "\nStatus: " + std::string(multiExecStatusWord(result.status));
    block += "\nExit: " + (result.exitCode ? std::to_string(*result.exitCode) : std::string("-"));
    block += "\nDuration: " + result.durationText();
    block += "\nCommand: " + result.command;
    block += "\n\n" + result.output;
    return block;
}

std::string MultiExecViewModel::exportText() const {
    std::string text;
    bool first = true;
    for (const auto& host : selectedHostList()) {
        const auto block = exportBlock(host);
        if (!block) continue;
        if (!first) text += "\n\n";
        text += *block;
        first = false;
    }
    return text;
}

std::string MultiExecViewModel::proposedExportFileName(Date now) {
    const auto unixSeconds = now.secondsSinceReferenceDate + Date::unixOffsetSeconds;
    const auto rounded = static_cast<std::int64_t>(std::round(std::clamp(unixSeconds, -1e15, 1e15)));
    return "multi-exec-" + std::to_string(rounded) + ".0.txt";
}

void MultiExecViewModel::exportResults() {
    if (resultsByHostID_.empty()) return;
    const auto app = app_.lock();
    if (!app || !app->filePicker()) return;
    FilePickerRequest request;
    request.title = app->localizedText("📤 Export");
    request.confirmTitle = app->localizedText("Salvează");
    request.selectedName = proposedExportFileName(Date::now());
    if (const auto file = app->filePicker()->chooseSaveFile(request)) exportResults(*file);
}

void MultiExecViewModel::exportResults(const std::filesystem::path& file) {
    try {
        writeFileAtomically(file, exportText(), 0600);
    } catch (const std::exception& error) {
        summary_ = MultiExecSummary{MultiExecSummary::ExportFailed{error.what()}};
        notify(Property::summary);
        appendLog(LogRow::Level::err, "Multi-exec export failed", std::string(error.what()));
        return;
    }
    summary_ = MultiExecSummary{MultiExecSummary::Exported{file.filename().string()}};
    notify(Property::summary);
    appendLog(LogRow::Level::ok, "Exported multi-exec results", file.string());
}

}  // namespace kestrix
