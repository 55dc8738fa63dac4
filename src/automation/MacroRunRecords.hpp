#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "model/LogRow.hpp"
#include "model/Macro.hpp"
#include "platform/Date.hpp"

namespace kestrix {

struct Host;

// The run fields of a macro and its steps. An index outside the step list changes nothing.

// The step runs from `time`: output, end and duration cleared.
void markMacroStepRunning(Macro& macro, std::size_t index, Date time);
// The live output of a running step; other states keep theirs. Leaves updatedAt alone.
void updateRunningMacroStepOutput(Macro& macro, std::size_t index, std::string text);
// The step ended with `state` at `time` with its result text; its duration from its start, never negative.
void finishMacroStep(Macro& macro, std::size_t index, Macro::Step::StepState state, std::string text, Date time);
void markMacroStepFailed(Macro& macro, std::size_t index, std::string text, Date time);
// Pending steps from `first` on become skipped; nothing at all when `first` is past the last step.
void skipPendingMacroSteps(Macro& macro, std::size_t first, Date time);
// The running step fails with the text, pending ones are skipped.
void markMacroRunInterrupted(Macro& macro, const std::string& text, Date time);
// Every step pending with its run fields cleared.
void resetMacroSteps(Macro& macro);
// The record that ends a run: its start and user from the running record (else the finish and
// `loginName`), the host as given.
Macro::RunRecord finishedMacroRunRecord(const std::optional<Macro::RunRecord>& running, Macro::RunStatus status,
                                        const Host& host, std::string text, Date finish, const std::string& loginName);

// The log message and level of a run's end.
struct MacroRunEndEvent {
    std::string message;
    LogRow::Level level;
};
MacroRunEndEvent macroRunEndEvent(Macro::RunStatus status);

// The login name of the local user; "" when it cannot be found.
std::string localLoginName();

}  // namespace kestrix
