#include "automation/MacroRunRecords.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "model/Host.hpp"

namespace kestrix {

namespace {

using StepState = Macro::Step::StepState;

double nonNegativeSeconds(Date from, Date to) { return std::max(to.timeIntervalSince(from), 0.0); }

}  // namespace

void markMacroStepRunning(Macro& macro, std::size_t index, Date time) {
    if (index >= macro.steps.size()) return;
    auto& step = macro.steps[index];
    step.state = StepState::running;
    step.shortOutput.reset();
    step.finishedAt.reset();
    step.duration.reset();
    step.startedAt = time;
    macro.updatedAt = time;
}

void updateRunningMacroStepOutput(Macro& macro, std::size_t index, std::string text) {
    if (index >= macro.steps.size() || macro.steps[index].state != StepState::running) return;
    macro.steps[index].shortOutput = std::move(text);
}

void finishMacroStep(Macro& macro, std::size_t index, StepState state, std::string text, Date time) {
    if (index >= macro.steps.size()) return;
    auto& step = macro.steps[index];
    step.state = state;
    step.shortOutput = std::move(text);
    step.finishedAt = time;
    if (step.startedAt) step.duration = nonNegativeSeconds(*step.startedAt, time);
    macro.updatedAt = time;
}

void markMacroStepFailed(Macro& macro, std::size_t index, std::string text, Date time) {
    finishMacroStep(macro, index, StepState::failed, std::move(text), time);
}

void skipPendingMacroSteps(Macro& macro, std::size_t first, Date time) {
    if (first >= macro.steps.size()) return;
    for (auto index = first; index < macro.steps.size(); ++index) {
        auto& step = macro.steps[index];
        if (step.state != StepState::pending) continue;
        step.state = StepState::skipped;
        step.finishedAt = time;
    }
    macro.updatedAt = time;
}

void markMacroRunInterrupted(Macro& macro, const std::string& text, Date time) {
    for (auto& step : macro.steps) {
        if (step.state == StepState::running) {
            step.state = StepState::failed;
            step.shortOutput = text;
            step.finishedAt = time;
            if (step.startedAt) step.duration = nonNegativeSeconds(*step.startedAt, time);
        } else if (step.state == StepState::pending) {
            step.state = StepState::skipped;
            step.finishedAt = time;
        }
    }
    macro.updatedAt = time;
}

void resetMacroSteps(Macro& macro) {
    for (auto& step : macro.steps) {
        step.state = StepState::pending;
        step.shortOutput.reset();
        step.startedAt.reset();
        step.finishedAt.reset();
        step.duration.reset();
    }
}

Macro::RunRecord finishedMacroRunRecord(const std::optional<Macro::RunRecord>& running, Macro::RunStatus status,
                                        const Host& host, std::string text, Date finish, const std::string& loginName) {
    Macro::RunRecord record;
    record.status = status;
    record.startedAt = running && running->startedAt ? *running->startedAt : finish;
    record.finishedAt = finish;
    record.duration = nonNegativeSeconds(*record.startedAt, finish);
    record.triggeredBy = running && running->triggeredBy ? *running->triggeredBy : loginName;
    record.hostID = host.id;
    record.hostName = host.name;
    record.shortOutput = std::move(text);
    return record;
}

MacroRunEndEvent macroRunEndEvent(Macro::RunStatus status) {
    switch (status) {
        case Macro::RunStatus::success:
            return {"Macro completed", LogRow::Level::ok};
        case Macro::RunStatus::failed:
            return {"Macro failed", LogRow::Level::err};
        case Macro::RunStatus::cancelled:
            return {"Macro stopped", LogRow::Level::warn};
        case Macro::RunStatus::idle:
        case Macro::RunStatus::running:
            break;
    }
    return {"Macro finished", LogRow::Level::info};
}

std::string localLoginName() {
    passwd entry{};
    passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name) {
        return result->pw_name;
    }
    if (const char* user = std::getenv("USER")) return user;
    return {};
}

}  // namespace kestrix
