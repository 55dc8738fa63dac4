/*
 * Checks when a macro counts as running and how macros, their steps and their last run are read
 * from and written to JSON. Two builders supply minimal valid documents, the macro's containing
 * the step's, and the reading tests edit copies of them. The round trips start from values built
 * in memory and compare them after writing and reading in both date forms. Because ISO text holds
 * whole seconds, the dates compared in that form are whole, except where the loss itself is
 * tested.
 */
#include "model/Macro.hpp"

#include <gtest/gtest.h>

#include "model/ModelTestSupport.hpp"

namespace kestrix {
namespace {

using StepState = Macro::Step::StepState;

// The optional results of a run, such as output, times and duration, stay unset, as for a step
// that has never run.
Macro::Step step(StepState state) {
    Macro::Step s;
    s.id = UUID::random();
    s.title = "uptime";
    s.command = "uptime";
    s.state = state;
    return s;
}

// Has the six required keys and no others; StepReading uses their number to show that unset
// optionals aren't written.
nlohmann::json validStepJSON() {
    return {{"id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"}, {"title", "t"}, {"command", "uptime"}, {"timeout", 30},
            {"continueOnFailure", false}, {"state", "pending"}};
}

// The step inside comes from validStepJSON(), so a key newly required for steps needs to be added
// only there. lastRun is absent because it is optional.
nlohmann::json validMacroJSON() {
    return {{"id", "6ba7b811-9dad-11d1-80b4-00c04fd430c8"},
            {"name", "Health"},
            {"description", ""},
            {"icon", "\U0001FA7A"},
            {"category", "diagnostic"},
            {"targetType", "singleHost"},
            {"targetHostIDs", {"6ba7b812-9dad-11d1-80b4-00c04fd430c8"}},
            {"steps", {validStepJSON()}},
            {"stopOnError", true},
            {"requiresConfirmation", false},
            {"runAsSudo", false},
            {"createdAt", 762520509.5},
            {"updatedAt", 762520510.5}};
}

// A macro is running if its last run says so or if any step is running; either is enough. A
// finished last run doesn't hide a running step, as the first row shows, and a running last run
// counts while its steps are still pending. With neither a run nor steps the answer is false.
TEST(MacroRunning, LastRunThenSteps) {
    struct Case {
        std::optional<Macro::RunStatus> lastRun;
        std::vector<StepState> steps;
        bool running;
    };
    const std::vector<Case> cases = {
        {Macro::RunStatus::success, {StepState::running}, true},
        {Macro::RunStatus::running, {StepState::pending, StepState::pending}, true},
        {std::nullopt, {StepState::pending, StepState::pending}, false},
        {std::nullopt, {StepState::success, StepState::running}, true},
        {Macro::RunStatus::cancelled, {}, false},
        {std::nullopt, {}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Macro macro;
        if (cases[i].lastRun) {
            // The optional record has to exist before its status can be set.
            macro.lastRun = Macro::RunRecord{};
            macro.lastRun->status = *cases[i].lastRun;
        }
        for (auto state : cases[i].steps) macro.steps.push_back(step(state));
        EXPECT_EQ(macro.isRunning(), cases[i].running) << "case " << i;
    }
}

TEST(MacroJSON, StepReading) {
    const auto read = fromJSON<Macro::Step>(validStepJSON(), DateCoding::secondsSinceReferenceDate);
    EXPECT_FALSE(read.expectedPattern || read.successMessage || read.shortOutput || read.startedAt || read.finishedAt ||
                 read.duration);
    // Equal sizes mean that none of the six unset optionals was written, not even as null.
    EXPECT_EQ(toJSON(read, DateCoding::secondsSinceReferenceDate).size(), validStepJSON().size());
    // The timeout is a whole number, so 30.0 passes and 30.5 fails, while the duration is
    // fractional and accepts the integer 4 as well.
    test::checkReading<Macro::Step>(validStepJSON(),
                                    {
                                        {"timeout 30.0", test::setting("timeout", 30.0), true},
                                        {"duration integral", test::setting("duration", 4), true},
                                        {"timeout 30.5", test::setting("timeout", 30.5), false},
                                        {"timeout as text", test::setting("timeout", "30"), false},
                                        {"state capitalised", test::setting("state", "Pending"), false},
                                        {"missing continueOnFailure", test::removing("continueOnFailure"), false},
                                    },
                                    DateCoding::secondsSinceReferenceDate);
}

TEST(MacroJSON, MacroReading) {
    // Damage anywhere inside fails the whole macro: one bad step or one malformed host id is
    // enough, and nothing is skipped. A last run needs only its status. The status is matched
    // letter by letter, so "canceled" with one l is refused.
    test::checkReading<Macro>(validMacroJSON(),
                              {
                                  {"lastRun null", test::setting("lastRun", nullptr), true},
                                  {"lastRun with status only", test::setting("lastRun", {{"status", "idle"}}), true},
                                  {"missing description", test::removing("description"), false},
                                  {"category capitalised", test::setting("category", "Ops"), false},
                                  {"target type unknown", test::setting("targetType", "allHosts"), false},
                                  {"run status canceled", test::setting("lastRun", {{"status", "canceled"}}), false},
                                  {"lastRun without status", test::setting("lastRun", {{"hostName", "x"}}), false},
                                  {"bad host id", test::setting("targetHostIDs", {"x"}), false},
                                  {"one bad step", [](nlohmann::json& j) { j["steps"].push_back({{"id", "x"}}); }, false},
                                  {"createdAt as ISO text", test::setting("createdAt", "2025-03-01T11:15:09Z"), false},
                              },
                              DateCoding::secondsSinceReferenceDate);
    // Without the key there is no last run at all, rather than a record with default values.
    EXPECT_FALSE(fromJSON<Macro>(validMacroJSON(), DateCoding::secondsSinceReferenceDate).lastRun);
}

TEST(MacroJSON, RoundTripKeepsRunStateInBothDateForms) {
    Macro macro;
    macro.id = UUID::random();
    macro.name = "Deploy";
    macro.description = "pull and restart";
    macro.icon = "\U0001F680";
    macro.category = Macro::Category::deploy;
    macro.targetType = Macro::TargetType::singleHost;
    macro.targetHostIDs = {UUID::random(), UUID::random()};
    auto first = step(StepState::success);
    first.expectedPattern = "Already up to date";
    first.successMessage = "ok";
    first.shortOutput = "ok";
    // Both times are whole seconds so that they survive the ISO form.
    first.startedAt = Date{762520509};
    first.finishedAt = Date{762520512};
    // A duration is a plain number and keeps its fraction in both forms. It differs on purpose
    // from the three seconds between start and finish, so recomputing it from the dates would be
    // noticed.
    first.duration = 3.25;
    first.continueOnFailure = true;
    first.timeout = 120;
    // The second step has no optional fields set, so both the filled and the bare shape make the
    // trip, in this order.
    macro.steps = {first, step(StepState::skipped)};
    macro.runAsSudo = true;
    macro.createdAt = Date{762520000};
    macro.updatedAt = Date{762520100};
    // Here too the 6.5 seconds differ from the six between the two dates.
    macro.lastRun = Macro::RunRecord{Macro::RunStatus::failed, Date{762520509}, Date{762520515}, 6.5, "ana", UUID::random(), "web", "exit 1"};
    EXPECT_EQ(test::roundTrip(macro, DateCoding::iso8601), macro);
    EXPECT_EQ(test::roundTrip(macro, DateCoding::secondsSinceReferenceDate), macro);
    // Equality has to carry over to the hash, also for the nested steps and the run record.
    EXPECT_EQ(hashValue(test::roundTrip(macro, DateCoding::iso8601)), hashValue(macro));
}

TEST(MacroJSON, ISODocumentsDropFractionsOfSeconds) {
    auto s = step(StepState::running);
    s.startedAt = Date{762520509.75};
    // The fraction is cut off, not rounded: .75 would otherwise give 762520510.
    EXPECT_EQ(test::roundTrip(s, DateCoding::iso8601).startedAt, Date{762520509});
    EXPECT_EQ(test::roundTrip(s, DateCoding::secondsSinceReferenceDate).startedAt, Date{762520509.75});
}

}  // namespace
}  // namespace kestrix
