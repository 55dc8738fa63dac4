/*
 * Tells whether a macro is running, converts macros, steps and run records to and from JSON, and
 * hashes all three. Each type has one static field table that both its toJSON and its fromJSON
 * use, so the keys written and the keys read stay the same. The macro table contains the steps and
 * the last run, whose own types are covered by the other two tables. The hash functions keep
 * separate member lists, which have to be changed by hand together with the tables and the
 * structs.
 */
#include "model/Macro.hpp"

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"

namespace kestrix {

// Two independent sources count: the status of the last run and the state of each step. With no
// last run and steps in the states success, running, pending, the loop returns true at the second
// step. A finished last run and an empty step list give false.
bool Macro::isRunning() const {
    // The optional is tested first, so the status is read only when a run record exists.
    if (lastRun && lastRun->status == RunStatus::running) return true;
    for (const auto& step : steps) {
        if (step.state == Step::StepState::running) return true;
    }
    return false;
}

namespace {

// Built on the first call and shared by later ones. The keys are literals: renaming a member
// leaves the JSON unchanged, while editing a literal changes the stored format. The return type is
// deduced, so this definition must stay above the functions that call it.
const auto& stepFields() {
    static const auto fields = std::tuple{
        jsonField("id", &Macro::Step::id),
        jsonField("title", &Macro::Step::title),
        jsonField("command", &Macro::Step::command),
        jsonField("expectedPattern", &Macro::Step::expectedPattern),
        jsonField("timeout", &Macro::Step::timeout),
        jsonField("continueOnFailure", &Macro::Step::continueOnFailure),
        jsonField("successMessage", &Macro::Step::successMessage),
        jsonField("shortOutput", &Macro::Step::shortOutput),
        jsonField("state", &Macro::Step::state),
        jsonField("startedAt", &Macro::Step::startedAt),
        jsonField("finishedAt", &Macro::Step::finishedAt),
        jsonField("duration", &Macro::Step::duration),
    };
    return fields;
}

// The status sits beside the times and the duration as a separate entry; none is worked out from
// another here.
const auto& runRecordFields() {
    static const auto fields = std::tuple{
        jsonField("status", &Macro::RunRecord::status),
        jsonField("startedAt", &Macro::RunRecord::startedAt),
        jsonField("finishedAt", &Macro::RunRecord::finishedAt),
        jsonField("duration", &Macro::RunRecord::duration),
        jsonField("triggeredBy", &Macro::RunRecord::triggeredBy),
        jsonField("hostID", &Macro::RunRecord::hostID),
        jsonField("hostName", &Macro::RunRecord::hostName),
        jsonField("shortOutput", &Macro::RunRecord::shortOutput),
    };
    return fields;
}

// Steps are listed whole, so their progress travels with the macro's definition, as does the last
// run.
const auto& macroFields() {
    static const auto fields = std::tuple{
        jsonField("id", &Macro::id),
        jsonField("name", &Macro::name),
        jsonField("description", &Macro::description),
        jsonField("icon", &Macro::icon),
        jsonField("category", &Macro::category),
        jsonField("targetType", &Macro::targetType),
        jsonField("targetHostIDs", &Macro::targetHostIDs),
        jsonField("steps", &Macro::steps),
        jsonField("stopOnError", &Macro::stopOnError),
        jsonField("requiresConfirmation", &Macro::requiresConfirmation),
        jsonField("runAsSudo", &Macro::runAsSudo),
        jsonField("createdAt", &Macro::createdAt),
        jsonField("updatedAt", &Macro::updatedAt),
        jsonField("lastRun", &Macro::lastRun),
    };
    return fields;
}

}  // namespace

nlohmann::json toJSON(const Macro::Step& step, DateCoding dates) { return writeJSONFields(step, dates, stepFields()); }

template <>
Macro::Step fromJSON<Macro::Step>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<Macro::Step>(json, dates, "Macro.Step", stepFields());
}

nlohmann::json toJSON(const Macro::RunRecord& record, DateCoding dates) { return writeJSONFields(record, dates, runRecordFields()); }

template <>
Macro::RunRecord fromJSON<Macro::RunRecord>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<Macro::RunRecord>(json, dates, "Macro.RunRecord", runRecordFields());
}

nlohmann::json toJSON(const Macro& macro, DateCoding dates) { return writeJSONFields(macro, dates, macroFields()); }

template <>
Macro fromJSON<Macro>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<Macro>(json, dates, "Macro", macroFields());
}

// Combines the same twelve members that the defaulted equality compares, which keeps equal steps
// at equal hashes. State and times are among them, so the hash of a step may change while it runs.
std::size_t hashValue(const Macro::Step& step) {
    return Hasher()
        .combine(step.id)
        .combine(step.title)
        .combine(step.command)
        .combine(step.expectedPattern)
        .combine(step.timeout)
        .combine(step.continueOnFailure)
        .combine(step.successMessage)
        .combine(step.shortOutput)
        .combine(rawValue(step.state))
        .combine(step.startedAt)
        .combine(step.finishedAt)
        .combine(step.duration)
        .value();
}

std::size_t hashValue(const Macro::RunRecord& record) {
    return Hasher()
        .combine(rawValue(record.status))
        .combine(record.startedAt)
        .combine(record.finishedAt)
        .combine(record.duration)
        .combine(record.triggeredBy)
        .combine(record.hostID)
        .combine(record.hostName)
        .combine(record.shortOutput)
        .value();
}

// The steps and the last run are part of the value, so a macro used as a key in a hashed container
// must not be altered in place.
std::size_t hashValue(const Macro& macro) {
    return Hasher()
        .combine(macro.id)
        .combine(macro.name)
        .combine(macro.description)
        .combine(macro.icon)
        .combine(rawValue(macro.category))
        .combine(rawValue(macro.targetType))
        .combine(macro.targetHostIDs)
        .combine(macro.steps)
        .combine(macro.stopOnError)
        .combine(macro.requiresConfirmation)
        .combine(macro.runAsSudo)
        .combine(macro.createdAt)
        .combine(macro.updatedAt)
        .combine(macro.lastRun)
        .value();
}

}  // namespace kestrix
