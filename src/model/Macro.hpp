/*
 * Declares the macro value type with its nested steps and run record, plus the JSON, hash and
 * raw-value declarations that belong to them. A macro holds its definition and its progress
 * together: the steps carry their own state, and an optional record describes the last run.
 * Equality is memberwise throughout, so progress counts as much as definition. The tables at the
 * end pair each enumerator with its raw string.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/JSONCoding.hpp"
#include "platform/Date.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// A named sequence of shell command steps run on one SSH host.
struct Macro {
    enum class Category { ops, deploy, diagnostic, security };
    enum class TargetType { currentHost, singleHost };
    // Status of a whole run. It differs from the state of a step, which has pending and skipped
    // where this has idle and cancelled.
    enum class RunStatus { idle, running, success, failed, cancelled };

    // One command together with the outcome of running it. A new step is pending and has no times,
    // output or duration.
    struct Step {
        enum class StepState { pending, running, success, failed, skipped };

        UUID id;
        std::string title;
        std::string command;
        std::optional<std::string> expectedPattern;
        std::int64_t timeout = 30;  // seconds
        bool continueOnFailure = false;
        std::optional<std::string> successMessage;
        std::optional<std::string> shortOutput;
        StepState state = StepState::pending;
        std::optional<Date> startedAt;
        std::optional<Date> finishedAt;
        // Stored beside the start and finish times and not derived from them here, so code that
        // sets one has to keep the others in agreement.
        std::optional<double> duration;

        friend bool operator==(const Step&, const Step&) = default;
    };

    // Defined ahead of the lastRun member because std::optional needs a complete type.
    struct RunRecord {
        RunStatus status = RunStatus::idle;
        std::optional<Date> startedAt;
        std::optional<Date> finishedAt;
        std::optional<double> duration;
        std::optional<std::string> triggeredBy;
        std::optional<UUID> hostID;
        std::optional<std::string> hostName;
        std::optional<std::string> shortOutput;

        friend bool operator==(const RunRecord&, const RunRecord&) = default;
    };

    UUID id;
    std::string name;
    std::string description;
    std::string icon;
    Category category = Category::ops;
    TargetType targetType = TargetType::currentHost;
    // Compared in order: the same hosts listed in another sequence make the macros unequal.
    std::vector<UUID> targetHostIDs;
    std::vector<Step> steps;
    bool stopOnError = true;
    bool requiresConfirmation = false;
    bool runAsSudo = false;
    Date createdAt;
    Date updatedAt;
    // Empty when no run is recorded, which is distinct from a record whose status is idle.
    std::optional<RunRecord> lastRun;

    // A running last run, or else any step still running.
    bool isRunning() const;

    friend bool operator==(const Macro&, const Macro&) = default;
};

nlohmann::json toJSON(const Macro::Step& step, DateCoding dates);
// These specialisations are declared here so that including files use them and do not instantiate
// the primary template.
template <>
Macro::Step fromJSON<Macro::Step>(const nlohmann::json& json, DateCoding dates);
nlohmann::json toJSON(const Macro::RunRecord& record, DateCoding dates);
template <>
Macro::RunRecord fromJSON<Macro::RunRecord>(const nlohmann::json& json, DateCoding dates);
nlohmann::json toJSON(const Macro& macro, DateCoding dates);
template <>
Macro fromJSON<Macro>(const nlohmann::json& json, DateCoding dates);

std::size_t hashValue(const Macro::Step& step);
std::size_t hashValue(const Macro::RunRecord& record);
std::size_t hashValue(const Macro& macro);

// The array takes its size from its entries, so a new enumerator needs one more pair and no count
// to update.
template <>
struct RawValues<Macro::Category> {
    static constexpr std::array table{
        std::pair{Macro::Category::ops, std::string_view("ops")},
        std::pair{Macro::Category::deploy, std::string_view("deploy")},
        std::pair{Macro::Category::diagnostic, std::string_view("diagnostic")},
        std::pair{Macro::Category::security, std::string_view("security")},
    };
};

template <>
struct RawValues<Macro::TargetType> {
    static constexpr std::array table{
        std::pair{Macro::TargetType::currentHost, std::string_view("currentHost")},
        std::pair{Macro::TargetType::singleHost, std::string_view("singleHost")},
    };
};

// Strings such as "running", "success" and "failed" also occur in the step state table, so a raw
// string alone does not tell which enum it belongs to.
template <>
struct RawValues<Macro::RunStatus> {
    static constexpr std::array table{
        std::pair{Macro::RunStatus::idle, std::string_view("idle")},
        std::pair{Macro::RunStatus::running, std::string_view("running")},
        std::pair{Macro::RunStatus::success, std::string_view("success")},
        std::pair{Macro::RunStatus::failed, std::string_view("failed")},
        std::pair{Macro::RunStatus::cancelled, std::string_view("cancelled")},
    };
};

template <>
struct RawValues<Macro::Step::StepState> {
    static constexpr std::array table{
        std::pair{Macro::Step::StepState::pending, std::string_view("pending")},
        std::pair{Macro::Step::StepState::running, std::string_view("running")},
        std::pair{Macro::Step::StepState::success, std::string_view("success")},
        std::pair{Macro::Step::StepState::failed, std::string_view("failed")},
        std::pair{Macro::Step::StepState::skipped, std::string_view("skipped")},
    };
};

}  // namespace kestrix
