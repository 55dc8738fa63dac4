#include "model/Macro.hpp"

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"

namespace kestrix {

bool Macro::isRunning() const {
    if (lastRun && lastRun->status == RunStatus::running) return true;
    for (const auto& step : steps) {
        if (step.state == Step::StepState::running) return true;
    }
    return false;
}

nlohmann::json toJSON(const Macro::Step& step, DateCoding dates) {
    JSONObjectWriter writer(dates);
    writer.set("id", step.id);
    writer.set("title", step.title);
    writer.set("command", step.command);
    writer.setIfPresent("expectedPattern", step.expectedPattern);
    writer.set("timeout", step.timeout);
    writer.set("continueOnFailure", step.continueOnFailure);
    writer.setIfPresent("successMessage", step.successMessage);
    writer.setIfPresent("shortOutput", step.shortOutput);
    writer.set("state", step.state);
    writer.setIfPresent("startedAt", step.startedAt);
    writer.setIfPresent("finishedAt", step.finishedAt);
    writer.setIfPresent("duration", step.duration);
    return writer.take();
}

template <>
Macro::Step fromJSON<Macro::Step>(const nlohmann::json& json, DateCoding dates) {
    JSONObjectReader reader(json, dates, "Macro.Step");
    Macro::Step step;
    step.id = reader.uuid("id");
    step.title = reader.string("title");
    step.command = reader.string("command");
    step.expectedPattern = reader.optionalString("expectedPattern");
    step.timeout = reader.integer("timeout");
    step.continueOnFailure = reader.boolean("continueOnFailure");
    step.successMessage = reader.optionalString("successMessage");
    step.shortOutput = reader.optionalString("shortOutput");
    step.state = reader.enumeration<Macro::Step::StepState>("state");
    step.startedAt = reader.optionalDate("startedAt");
    step.finishedAt = reader.optionalDate("finishedAt");
    step.duration = reader.optionalNumber("duration");
    return step;
}

nlohmann::json toJSON(const Macro::RunRecord& record, DateCoding dates) {
    JSONObjectWriter writer(dates);
    writer.set("status", record.status);
    writer.setIfPresent("startedAt", record.startedAt);
    writer.setIfPresent("finishedAt", record.finishedAt);
    writer.setIfPresent("duration", record.duration);
    writer.setIfPresent("triggeredBy", record.triggeredBy);
    writer.setIfPresent("hostID", record.hostID);
    writer.setIfPresent("hostName", record.hostName);
    writer.setIfPresent("shortOutput", record.shortOutput);
    return writer.take();
}

template <>
Macro::RunRecord fromJSON<Macro::RunRecord>(const nlohmann::json& json, DateCoding dates) {
    JSONObjectReader reader(json, dates, "Macro.RunRecord");
    Macro::RunRecord record;
    record.status = reader.enumeration<Macro::RunStatus>("status");
    record.startedAt = reader.optionalDate("startedAt");
    record.finishedAt = reader.optionalDate("finishedAt");
    record.duration = reader.optionalNumber("duration");
    record.triggeredBy = reader.optionalString("triggeredBy");
    record.hostID = reader.optionalUUID("hostID");
    record.hostName = reader.optionalString("hostName");
    record.shortOutput = reader.optionalString("shortOutput");
    return record;
}

nlohmann::json toJSON(const Macro& macro, DateCoding dates) {
    JSONObjectWriter writer(dates);
    writer.set("id", macro.id);
    writer.set("name", macro.name);
    writer.set("description", macro.description);
    writer.set("icon", macro.icon);
    writer.set("category", macro.category);
    writer.set("targetType", macro.targetType);
    writer.set("targetHostIDs", macro.targetHostIDs);
    writer.set("steps", arrayToJSON(macro.steps, dates));
    writer.set("stopOnError", macro.stopOnError);
    writer.set("requiresConfirmation", macro.requiresConfirmation);
    writer.set("runAsSudo", macro.runAsSudo);
    writer.set("createdAt", macro.createdAt);
    writer.set("updatedAt", macro.updatedAt);
    if (macro.lastRun) writer.set("lastRun", toJSON(*macro.lastRun, dates));
    return writer.take();
}

template <>
Macro fromJSON<Macro>(const nlohmann::json& json, DateCoding dates) {
    JSONObjectReader reader(json, dates, "Macro");
    Macro macro;
    macro.id = reader.uuid("id");
    macro.name = reader.string("name");
    macro.description = reader.string("description");
    macro.icon = reader.string("icon");
    macro.category = reader.enumeration<Macro::Category>("category");
    macro.targetType = reader.enumeration<Macro::TargetType>("targetType");
    macro.targetHostIDs = reader.uuidArray("targetHostIDs");
    try {
        macro.steps = arrayFromJSON<Macro::Step>(reader.array("steps"), dates);
    } catch (const JSONDecodingError& error) {
        reader.fail("steps", error.what());
    }
    macro.stopOnError = reader.boolean("stopOnError");
    macro.requiresConfirmation = reader.boolean("requiresConfirmation");
    macro.runAsSudo = reader.boolean("runAsSudo");
    macro.createdAt = reader.date("createdAt");
    macro.updatedAt = reader.date("updatedAt");
    if (const auto* lastRun = reader.optionalObject("lastRun")) {
        try {
            macro.lastRun = fromJSON<Macro::RunRecord>(*lastRun, dates);
        } catch (const JSONDecodingError& error) {
            reader.fail("lastRun", error.what());
        }
    }
    return macro;
}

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
