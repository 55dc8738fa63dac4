/*
 * Runs macros step by step in a host's kept terminal session and records their progress in the
 * application state and its log. Starting a run marks the macro as running and spawns a coroutine,
 * which waits for the latest run on that host, prepares the session, then sends one command at a
 * time and polls for its end. Stopping cancels the task and interrupts the command; the coroutine
 * itself writes the final record. Maps by macro and by host connect the two sides, and the
 * coroutine clears its entries on the way out. Changes go by macro id, since the list may change
 * while a run is suspended.
 */
#include "automation/MacroRunEngine.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "ai/SensitiveTextMasking.hpp"
#include "automation/AutomationLog.hpp"
#include "automation/MacroRunRecords.hpp"
#include "automation/MacroSessionWaits.hpp"
#include "automation/MacroStepOutput.hpp"
#include "platform/Text.hpp"
#include "recording/RecordingRedaction.hpp"
#include "session/TerminalSessionTask.hpp"
#include "shell/CapturedOutputCleaning.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "terminal/TerminalInputEvent.hpp"

namespace kestrix {

namespace {

using Case = SSHConnectionState::Case;
using Clock = std::chrono::steady_clock;
using StepState = Macro::Step::StepState;

// Pause between two looks at the session during a step: a longer one notices the end later, a
// shorter one reads and cleans the output more often.
constexpr auto stepPollInterval = std::chrono::milliseconds(180);

// Gives a pointer into the state's list, not a copy; null means that no macro has this id any
// more.
const Macro* findMacro(const AppState& state, const UUID& macroID) {
    const auto& macros = state.macros();
    const auto found = std::find_if(macros.begin(), macros.end(), [&](const Macro& macro) { return macro.id == macroID; });
    return found == macros.end() ? nullptr : &*found;
}

// Applies the change to the macro with that id as it stands now; false when it is gone.
bool changeMacro(AppState& state, const UUID& macroID, const std::function<void(Macro&)>& change) {
    // Checked first, so that a macro deleted during its run does not cause an update of the list
    // that changes nothing.
    if (!findMacro(state, macroID)) return false;
    state.updateMacros([&](std::vector<Macro>& macros) {
        for (auto& macro : macros) {
            if (macro.id == macroID) change(macro);
        }
    });
    return true;
}

// For changes that must outlast the program, such as a run's start and its results. Passing ones,
// like live output and the waiting note, go through changeMacro alone and are not saved at each
// poll.
void changeAndSaveMacro(AppState& state, const UUID& macroID, const std::function<void(Macro&)>& change) {
    if (changeMacro(state, macroID, change)) state.saveMacros();
}

void logMacroEvent(AppState& state, LogRow::Level level, std::string message, const Host* host,
                   std::optional<std::string> details) {
    logAutomationEvent(state, "Macros", LogRow::Category::macros, level, std::move(message), host, std::move(details));
}

std::string hostAccountText(const Host& host) { return host.user + "@" + host.address + ":" + std::to_string(host.port); }

// A missing tab id matches nothing, and neither does a tab that shows something other than a
// terminal.
bool isTerminalTab(const SessionTab& tab, const std::optional<UUID>& tabID) {
    return tabID && tab.id == *tabID && tab.route == AppRoute::terminal;
}

// What a failure carries as text: its message, else its description.
std::string failureText(const std::exception& failure) {
    if (const auto* runError = dynamic_cast<const MacroRunError*>(&failure)) {
        if (runError->kind() == MacroRunError::Kind::timeout) return "Sesiunea SSH nu a fost pregatita la timp.";
        return runError->message();
    }
    return failure.what();
}

// Output shown or stored for a step: its own lines, with secrets masked.
std::string maskedStepOutput(const TerminalSessionViewModel& session, const MacroStepOutputWindow& window,
                             const std::string& command, std::string& cleaned) {
    // `cleaned` hands back the unmasked text, needed to test the expected pattern. Only the masked
    // return value may go to the card, the record or the log.
    cleaned = cleanCapturedOutput(window.text(session.terminalBuffer()), command, HookEcho::kept, CaptureStart::atTheCommand);
    return redactSensitiveText(cleaned);
}

}  // namespace

// `first` is the index after the step that ended the run: after a failure at index 2 it is 3, so
// the failed step keeps its own result.
void skipRemainingMacroSteps(AppState& state, const UUID& macroID, std::size_t first) {
    const auto now = Date::now();
    changeAndSaveMacro(state, macroID, [&](Macro& macro) { skipPendingMacroSteps(macro, first, now); });
}

// Changes the macro but writes no log row; callers follow it with logMacroRunEvent, which closes
// the run's record and logs the end.
void interruptMacroRun(AppState& state, const UUID& macroID, const std::string& text) {
    const auto now = Date::now();
    changeAndSaveMacro(state, macroID, [&](Macro& macro) { markMacroRunInterrupted(macro, text, now); });
}

// Closes a run in both places, the macro's record and the log. The text is masked once at the top,
// so both get the same masked version.
void logMacroRunEvent(AppState& state, const UUID& macroID, const Host& host, Macro::RunStatus status,
                      const std::string& text) {
    const auto finish = Date::now();
    const auto masked = redactSensitiveText(text);
    changeAndSaveMacro(state, macroID, [&](Macro& macro) {
        macro.lastRun = finishedMacroRunRecord(macro.lastRun, status, host, masked, finish, localLoginName());
        macro.updatedAt = finish;
    });
    // Looked up again after the change: a macro deleted during its run still gets its closing row,
    // under the plain name "Macro".
    const auto* macro = findMacro(state, macroID);
    const auto event = macroRunEndEvent(status);
    logMacroEvent(state, event.level, event.message, &host,
                  macroRunLogDetails(macro ? macro->name : "Macro", std::string_view(masked)));
}

// The engine must belong to a shared_ptr from the start, because executeMacroRun calls
// shared_from_this.
std::shared_ptr<MacroRunEngine> MacroRunEngine::make(std::weak_ptr<AppState> state) {
    return std::make_shared<MacroRunEngine>(ConstructionToken{}, std::move(state));
}

// The state is held weakly, so the engine does not keep it alive; methods that need it lock it and
// give up when it is gone.
MacroRunEngine::MacroRunEngine(ConstructionToken, std::weak_ptr<AppState> state) : state_(std::move(state)) {}

// A single-host macro uses the first id of its list and has no fallback. Other macros try the
// active terminal tab, the selected host and the last terminal tab, in that order, passing over a
// host that is gone or offers no SSH. So with a non-terminal tab in front and a selected host
// without SSH, the last terminal tab decides.
std::optional<Host> MacroRunEngine::macroTargetHost(const Macro& macro) const {
    const auto state = state_.lock();
    if (!state) return std::nullopt;
    const auto sshHost = [&](const std::optional<UUID>& hostID) -> std::optional<Host> {
        auto host = state->hostByID(hostID);
        if (!host || !host->offersSSH()) return std::nullopt;
        return host;
    };
    if (macro.targetType == Macro::TargetType::singleHost) {
        if (macro.targetHostIDs.empty()) return std::nullopt;
        return sshHost(macro.targetHostIDs.front());
    }
    const auto tabHostID = [&](const std::optional<UUID>& tabID) -> std::optional<UUID> {
        const auto& tabs = state->tabs();
        const auto found = std::find_if(tabs.begin(), tabs.end(), [&](const SessionTab& tab) { return isTerminalTab(tab, tabID); });
        return found == tabs.end() ? std::nullopt : found->hostID;
    };
    if (auto host = sshHost(tabHostID(state->activeTabID()))) return host;
    if (auto host = sshHost(state->selectedHostID())) return host;
    return sshHost(tabHostID(state->lastTerminalTabID()));
}

std::string MacroRunEngine::macroTargetLabel(const Macro& macro) const {
    const auto host = macroTargetHost(macro);
    if (macro.targetType == Macro::TargetType::singleHost) return host ? host->name : "Host lipsa";
    return host ? "Host activ · " + host->name : "Host activ indisponibil";
}

// Has a text in both cases: with a target it is the account the macro would run on, in the form
// user@address:port, and without one the reason why it cannot run.
std::string MacroRunEngine::macroRunBlockedReason(const Macro& macro) const {
    if (const auto host = macroTargetHost(macro)) return hostAccountText(*host);
    return macro.targetType == Macro::TargetType::singleHost ? "Hostul configurat pentru acest macro nu mai exista."
                                                             : "Selecteaza o sesiune SSH activa pentru a rula acest macro.";
}

// Names the macro whose run holds the host's session. A run still queued behind another is not
// listed.
std::optional<UUID> MacroRunEngine::activeMacroID(const UUID& hostID) const {
    const auto found = activeMacroIDByHostID_.find(hostID);
    if (found == activeMacroIDByHostID_.end()) return std::nullopt;
    return found->second;
}

// Has a value only between the notice that a run waits for a free connection and the notice that
// the wait is over, or the end of the run.
std::optional<ConnectionSlotWait> MacroRunEngine::connectionWait(const UUID& macroID) const {
    const auto found = connectionWaitByMacroID_.find(macroID);
    if (found == connectionWaitByMacroID_.end()) return std::nullopt;
    return found->second;
}

// Only the id of the passed macro is used; the checks and the run work on the version in the
// state. A macro that is already running is left alone.
void MacroRunEngine::runMacro(const Macro& requested) {
    const auto state = state_.lock();
    if (!state) return;
    const auto* macro = findMacro(*state, requested.id);
    if (!macro || macro->isRunning()) return;
    const auto macroID = macro->id;
    const auto now = Date::now();
    const auto host = macroTargetHost(*macro);
    if (!host) {
        changeAndSaveMacro(*state, macroID, [&](Macro& changed) {
            // A blocked run still leaves a record, failed with zero duration, so that the user can
            // see why nothing happened. The steps keep their earlier results.
            Macro::RunRecord record;
            record.status = Macro::RunStatus::failed;
            record.startedAt = now;
            record.finishedAt = now;
            record.duration = 0;
            record.triggeredBy = localLoginName();
            record.shortOutput = std::string(noTargetText);
            changed.lastRun = record;
            changed.updatedAt = now;
        });
        logMacroEvent(*state, LogRow::Level::warn, "Macro blocked", nullptr, macro->name + "\n\nTarget host indisponibil.");
        return;
    }
    const auto name = macro->name;
    // Saved before the task is spawned, so a run that has to queue behind another already shows as
    // running.
    changeAndSaveMacro(*state, macroID, [&](Macro& changed) {
        resetMacroSteps(changed);
        Macro::RunRecord record;
        record.status = Macro::RunStatus::running;
        record.startedAt = now;
        record.triggeredBy = localLoginName();
        record.hostID = host->id;
        record.hostName = host->name;
        changed.lastRun = record;
        changed.updatedAt = now;
    });
    logMacroEvent(*state, LogRow::Level::info, "Macro started", &*host, name + "\n\nTarget: " + hostAccountText(*host));

    std::shared_ptr<TerminalSessionTask> previous;
    // The new run waits for the latest run on this host, whether running or queued: with A running
    // and B queued, C waits for B's task.
    if (const auto latest = latestRunByHostID_.find(host->id); latest != latestRunByHostID_.end()) {
        previous = latest->second.task;
    }
    // Tells two runs of the same macro apart, so that a run that ends late does not remove the map
    // entries of a newer one.
    const auto runID = UUID::random();
    auto task = TerminalSessionTask::spawn(state->mainExecutor(), executeMacroRun(macroID, runID, *host, std::move(previous)));
    runsByMacroID_[macroID] = Run{runID, task};
    latestRunByHostID_[host->id] = Run{runID, task};
}

// Only asks for the stop. The coroutine notices the cancellation at its next check and writes the
// cancelled record; the interrupt sent here ends the remote command, which cancelling the task
// does not do.
void MacroRunEngine::stopMacro(const Macro& requested) {
    const auto run = runsByMacroID_.find(requested.id);
    if (run == runsByMacroID_.end()) return;
    run->second.task->cancel();
    const auto state = state_.lock();
    if (!state) return;
    const auto* macro = findMacro(*state, requested.id);
    if (!macro) return;
    // The host recorded at the start comes first, because the active tab or the selection may have
    // changed since. The present target serves only when the record has none.
    std::optional<UUID> hostID = macro->lastRun ? macro->lastRun->hostID : std::nullopt;
    if (!hostID) {
        if (const auto target = macroTargetHost(*macro)) hostID = target->id;
    }
    if (!hostID) return;
    // A run still waiting for its turn has sent nothing: the command running in the session is another run's.
    if (activeMacroID(*hostID) != macro->id) return;
    const auto session = state->hostScopedTerminalSessions().object(*hostID, HostScopedSessionPurpose::macro);
    if (!session) return;
    session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt));
    Host host;
    host.id = *hostID;
    const auto known = state->hostByID(hostID);
    // Prefers the name recorded at the start, which the run's other log rows also carry, then the
    // host's current name; the field stays empty when neither is known.
    const auto hostName = macro->lastRun && macro->lastRun->hostName ? macro->lastRun->hostName
                                                                     : (known ? std::optional(known->name) : std::nullopt);
    AppLogEvent event;
    event.hostID = hostID;
    event.hostName = hostName;
    event.source = "Macros";
    event.level = LogRow::Level::warn;
    event.message = "Macro stop requested";
    event.category = LogRow::Category::macros;
    event.details = macro->name;
    state->appendLog(event);
}

// Called as the coroutine ends. The first two entries go only when they still carry this run's id,
// so a newer run of the macro or on the host keeps its own.
void MacroRunEngine::forgetRun(const UUID& macroID, const UUID& runID, const UUID& hostID) {
    if (const auto run = runsByMacroID_.find(macroID); run != runsByMacroID_.end() && run->second.runID == runID) {
        runsByMacroID_.erase(run);
    }
    if (const auto latest = latestRunByHostID_.find(hostID); latest != latestRunByHostID_.end() && latest->second.runID == runID) {
        latestRunByHostID_.erase(latest);
    }
    if (const auto active = activeMacroIDByHostID_.find(hostID); active != activeMacroIDByHostID_.end() && active->second == macroID) {
        activeMacroIDByHostID_.erase(active);
    }
    // The waiting note is kept by macro, not by run, so it stays when another run of this macro is
    // registered.
    if (!runsByMacroID_.contains(macroID)) connectionWaitByMacroID_.erase(macroID);
}

boost::asio::awaitable<void> MacroRunEngine::executeMacroRun(UUID macroID, UUID runID, Host host,
                                                             std::shared_ptr<TerminalSessionTask> previousRunOnHost) {
    // Without this, a cancelled coroutine would throw at its next co_await and skip the code that
    // records the stop. From here on the code has to ask for cancellation itself.
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    // Keeps the engine alive while the coroutine is suspended. Declared before `forget`, so it is
    // released after that destructor has used the engine.
    const auto self = shared_from_this();
    // Cleans up in its destructor, so each co_return below, and an exception too, clears this
    // run's entries.
    struct Forget {
        MacroRunEngine& engine;
        UUID macroID, runID, hostID;
        ~Forget() { engine.forgetRun(macroID, runID, hostID); }
    } forget{*this, macroID, runID, host.id};

    const std::string stopped(stoppedText);
    // Runs on one host share its session and know their commands only by text: one at a time.
    if (previousRunOnHost) {
        // An exception from the wait is taken as a stop, and isCancelled also covers a stop that
        // the wait did not report. Either way the run ends before touching the session.
        bool cancelled = false;
        try {
            co_await TerminalSessionTask::wait(previousRunOnHost);
        } catch (...) {
            cancelled = true;
        }
        if (cancelled || co_await terminal_session::isCancelled()) {
            if (auto state = state_.lock()) {
                interruptMacroRun(*state, macroID, stopped);
                logMacroRunEvent(*state, macroID, host, Macro::RunStatus::cancelled, stopped);
            }
            co_return;
        }
    }

    // Read only after the queue: the macro may have been edited or deleted in the meantime, and a
    // deleted one ends the run quietly.
    const auto state = state_.lock();
    if (!state) co_return;
    const auto* current = findMacro(*state, macroID);
    if (!current) co_return;
    // A copy, so that an edit made during the run changes neither the commands sent nor their
    // number.
    const Macro macro = *current;

    // The run uses the host's kept session until it ends; then the session yields its connection when needed.
    const auto use = state->useHostScopedTerminalSession(host.id, HostScopedSessionPurpose::macro);
    const auto session = state->hostScopedTerminalSession(host, HostScopedSessionPurpose::macro, true);
    if (!session) {
        logMacroRunEvent(*state, macroID, host, Macro::RunStatus::failed, std::string(noSessionText));
        co_return;
    }
    // Set only once the session is there. stopMacro compares against it before it interrupts, so a
    // queued run cannot break off another run's command.
    activeMacroIDByHostID_[host.id] = macroID;

    // The common ending for a stop once the session is in hand. Callers must co_return right after
    // it, or the run would go on past its final record.
    const auto stopRun = [&] {
        interruptMacroRun(*state, macroID, stopped);
        logMacroRunEvent(*state, macroID, host, Macro::RunStatus::cancelled, stopped);
    };

    // Kept apart from the cancelled flag because the endings differ: a failure closes the run as
    // failed with its text, a stop as cancelled.
    std::optional<std::string> preparationFailure;
    bool preparationCancelled = false;
    try {
        // A wait for a free connection shows on the macro's card and, once per run, in the log.
        bool loggedWait = false;
        const std::weak_ptr<AppState> weakState = state;
        // `loggedWait` is captured by reference, so the callback may be called only while the
        // preparation below is in progress. It limits the log to one row, while the card follows
        // each change.
        auto onSlotWait = [this, weakState, macroID, host, &loggedWait](const std::optional<ConnectionSlotWait>& wait) {
            const auto alive = weakState.lock();
            if (!alive) return;
            if (wait) {
                connectionWaitByMacroID_[macroID] = *wait;
            } else {
                connectionWaitByMacroID_.erase(macroID);
            }
            std::optional<std::string> note;
            if (wait) {
                note = alive->localizedFormat("connectionLimit.waiting",
                                              {static_cast<std::int64_t>(wait->inUse), static_cast<std::int64_t>(wait->limit)});
            }
            changeMacro(*alive, macroID, [&](Macro& changed) {
                // An empty note clears the waiting text once a connection is free. The status
                // check keeps a late notice from overwriting the record of a finished run.
                if (changed.lastRun && changed.lastRun->status == Macro::RunStatus::running) changed.lastRun->shortOutput = note;
            });
            if (note && !loggedWait) {
                loggedWait = true;
                logMacroEvent(*alive, LogRow::Level::warn, alive->localizedText("connectionLimit.macroLog"), &host, *note);
            }
        };
        // A preference below five seconds is raised: 2 becomes 5, while 30 stays 30.
        auto ready = ensureMacroSessionReady(session, std::max(state->preferences().sshOperationTimeoutSeconds, 5), std::move(onSlotWait));
        co_await std::move(ready);
    } catch (const MacroRunError& failure) {
        if (failure.kind() == MacroRunError::Kind::cancelled) {
            preparationCancelled = true;
        } else {
            preparationFailure = failureText(failure);
        }
    } catch (const std::exception& failure) {
        preparationFailure = failureText(failure);
    }
    if (!preparationFailure && !preparationCancelled) {
        try {
            // Otherwise the banner and other login output could land in the first step's output
            // window.
            co_await waitForLoginOutputToSettle(session);
            // Asked before the first step, so that its answer is no step's output.
            co_await waitForShellSyntax(session);
        } catch (const MacroRunError&) {
            preparationCancelled = true;
        }
    }
    if (preparationCancelled) {
        stopRun();
        co_return;
    }
    if (preparationFailure) {
        const auto text = compactMacroOutput(*preparationFailure, macroOutputCharacterLimit, macroOutputLineLimit);
        interruptMacroRun(*state, macroID, text);
        logMacroRunEvent(*state, macroID, host, Macro::RunStatus::failed, text);
        co_return;
    }

    auto finalStatus = Macro::RunStatus::success;
    std::string lastText;
    for (std::size_t index = 0; index < macro.steps.size(); ++index) {
        const auto& step = macro.steps[index];
        if (co_await terminal_session::isCancelled()) {
            stopRun();
            co_return;
        }
        const auto startedAt = Date::now();
        // This exact text is sent, used to clean the output and compared with the completed
        // command, so all three must use the wrapped form and not step.command.
        const auto command = sudoWrappedCommand(step.command, macro.runAsSudo);
        changeMacro(*state, macroID, [&](Macro& changed) { markMacroStepRunning(changed, index, startedAt); });
        logMacroEvent(*state, LogRow::Level::info, "Macro step started", &host,
                      macroStepLogDetails(macro.name, step.title, command, std::nullopt));

        // Taken before the command is sent, like the output window below it: with a count of 7
        // here, only a completion that raises it to 8 or more can belong to this step, and output
        // from earlier steps stays out.
        const auto baselineCount = session->totalCommandsCompleted();
        const MacroStepOutputWindow window(session->terminalBuffer());
        session->sendCommand(command, CommandSummary::Origin::scripted);
        const auto limitSeconds = macroStepTimeLimitSeconds(step.timeout);
        // A steady clock, so that a change of the system time neither shortens nor extends the
        // step.
        const auto waitStart = Clock::now();
        if (co_await terminal_session::isCancelled()) {
            stopRun();
            co_return;
        }

        enum class Outcome { finished, errored, timedOut } outcome = Outcome::timedOut;
        std::string cleaned;
        std::string masked;
        std::string errorMessage;
        // Each round refreshes the output, then checks for completion, a lost connection and the
        // time limit, in that order. A command that finished during the last pause therefore
        // counts as finished and not as timed out.
        while (true) {
            masked = maskedStepOutput(*session, window, command, cleaned);
            const auto shortOutput = compactMacroOutput(masked, macroOutputCharacterLimit, macroOutputLineLimit);
            // An empty reading leaves the text shown before in place.
            if (!shortOutput.empty()) {
                changeMacro(*state, macroID, [&](Macro& changed) { updateRunningMacroStepOutput(changed, index, shortOutput); });
            }
            const auto& completed = session->lastCompletedCommand();
            // A higher count alone is not enough, since another command may have completed in the
            // same session; its text must also be this step's command.
            if (session->totalCommandsCompleted() > baselineCount && completed && completed->command &&
                text::trimmingWhitespaceAndNewlines(*completed->command) == command) {
                outcome = Outcome::finished;
                break;
            }
            const auto stateCase = session->connectionState().stateCase();
            // Needs both a closed state and a recorded error, which supplies the text. Without an
            // error the loop keeps polling up to the time limit.
            if ((stateCase == Case::failed || stateCase == Case::disconnected) && session->lastError()) {
                errorMessage = session->lastError()->description();
                outcome = Outcome::errored;
                break;
            }
            // Checked once per round, so a limit of 10 seconds is noticed up to about one poll
            // interval late.
            if (Clock::now() - waitStart > std::chrono::seconds(limitSeconds)) {
                outcome = Outcome::timedOut;
                break;
            }
            // A false result is taken as a stop during the pause.
            if (!(co_await terminal_session::sleepFor(stepPollInterval))) {
                stopRun();
                co_return;
            }
        }

        bool stepFailed = false;
        if (outcome == Outcome::finished) {
            const auto summary = *session->lastCompletedCommand();
            // The whole output is searched, not only the lines a card shows.
            const bool matched = matchesExpectedPattern(step, cleaned);
            // A missing exit code does not count against a step that the session reports as
            // succeeded. A non-zero code does, and so does a missing pattern: a status command
            // that exits with 0 but lacks "Active: active" fails.
            const bool succeeded = summary.status == CommandSummary::Status::succeeded &&
                                   (!summary.exitCode || *summary.exitCode == 0) && matched;
            const auto finishedAt = Date::now();
            lastText = expectedPatternCheck(succeeded, step, matched, text::trimmingWhitespaceAndNewlines(masked));
            changeAndSaveMacro(*state, macroID, [&](Macro& changed) {
                finishMacroStep(changed, index, succeeded ? StepState::success : StepState::failed, lastText, finishedAt);
            });
            logMacroEvent(*state, succeeded ? LogRow::Level::ok : LogRow::Level::warn,
                          succeeded ? "Macro step succeeded" : "Macro step failed", &host,
                          macroStepLogDetails(macro.name, step.title, command, std::string_view(lastText)));
            stepFailed = !succeeded;
        } else if (outcome == Outcome::errored) {
            const auto finishedAt = Date::now();
            lastText = compactMacroOutput(errorMessage, macroOutputCharacterLimit, macroOutputLineLimit);
            changeAndSaveMacro(*state, macroID, [&](Macro& changed) { markMacroStepFailed(changed, index, lastText, finishedAt); });
            logMacroEvent(*state, LogRow::Level::err, "Macro step errored", &host,
                          macroStepLogDetails(macro.name, step.title, command, std::string_view(lastText)));
            stepFailed = true;
        } else {
            // Taken before the waits for the prompt, so that the recovery time is not added to the
            // step.
            const auto interruptedAt = Date::now();
            session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt));
            // Kept between 2 and 5 seconds: a preference of 30 gives 5, one of 1 gives 2. Each of
            // the two waits below gets this limit.
            const auto promptSeconds = std::clamp(state->preferences().sshOperationTimeoutSeconds, 2, 5);
            bool promptBack = false;
            bool cancelled = false;
            try {
                promptBack = co_await waitForPromptReturn(session, promptSeconds);
                // A prompt on the screen does not prove that the shell takes input again, so it
                // must also answer before the next step may use the session.
                if (promptBack) promptBack = co_await waitForShellResponse(session, promptSeconds);
            } catch (const MacroRunError& failure) {
                cancelled = failure.kind() == MacroRunError::Kind::cancelled;
            } catch (...) {
                promptBack = false;
            }
            if (cancelled) {
                stopRun();
                co_return;
            }
            lastText = "Timeout dupa " + std::to_string(limitSeconds) +
                       (promptBack ? "s." : "s. Sesiunea nu a revenit la prompt dupa interrupt.");
            changeAndSaveMacro(*state, macroID, [&](Macro& changed) { markMacroStepFailed(changed, index, lastText, interruptedAt); });
            logMacroEvent(*state, LogRow::Level::warn, "Macro step timed out", &host,
                          macroStepLogDetails(macro.name, step.title, command, std::string_view(lastText)));
            if (!promptBack) {
                // A shell that ignores the interrupt is given up: the next run gets a fresh session.
                if (auto removed = state->hostScopedTerminalSessions().remove(host.id, HostScopedSessionPurpose::macro)) {
                    // Posted, so the disconnect does not run inside this step's bookkeeping.
                    boost::asio::post(state->mainExecutor(), [main = state->mainExecutor(), removed = std::move(removed)]() mutable {
                        removed->disconnect();
                        // The disconnect task holds the session weakly: keep it until that task has taken it over.
                        boost::asio::post(main, [removed = std::move(removed)] {});
                    });
                }
                // Ends the run even if the step may continue on failure, because no usable shell
                // is left for the next one.
                skipRemainingMacroSteps(*state, macroID, index + 1);
                logMacroRunEvent(*state, macroID, host, Macro::RunStatus::failed, lastText);
                co_return;
            }
            stepFailed = true;
        }

        if (stepFailed) {
            // It takes both settings to end the run here. "Restart Service" stops at its first
            // failure, while "Health Check", with stopOnError off and tolerant steps, goes on.
            if (!step.continueOnFailure && macro.stopOnError) {
                skipRemainingMacroSteps(*state, macroID, index + 1);
                logMacroRunEvent(*state, macroID, host, Macro::RunStatus::failed, lastText);
                co_return;
            }
            // Nothing sets this back, so one tolerated failure makes the whole run failed even
            // when the later steps succeed.
            finalStatus = Macro::RunStatus::failed;
        }
    }
    // Carries the text of the last step that ran. A macro without steps comes straight here and
    // ends as a success with an empty text.
    logMacroRunEvent(*state, macroID, host, finalStatus, lastText);
}

}  // namespace kestrix
