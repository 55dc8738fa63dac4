#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AutomationTestSupport.hpp"
#include "automation/MacroRunEngine.hpp"

namespace kestrix {
namespace macro_targets_test {

using test::uuid;

const UUID web = uuid("B2000000-0000-4000-8000-000000000001");
const UUID db = uuid("B2000000-0000-4000-8000-000000000002");
const UUID desk = uuid("B2000000-0000-4000-8000-000000000003");

struct TargetState : test::SavedHostsState {
    TargetState()
        : SavedHostsState(nlohmann::json::array({test::sshHostJSON(web, "web-1", "10.0.0.5", 2222, "deploy"),
                                                 test::sshHostJSON(db, "db-1", "127.0.0.1", 1, "admin"),
                                                 test::hostJSON(desk, "win-desk", "rdp")})),
          engine(MacroRunEngine::make(state)) {}

    Macro macro(Macro::TargetType type, std::vector<UUID> targets) {
        Macro macro;
        macro.id = UUID::random();
        macro.name = "Check";
        macro.targetType = type;
        macro.targetHostIDs = std::move(targets);
        Macro::Step step;
        step.id = UUID::random();
        step.command = "true";
        step.state = Macro::Step::StepState::success;
        macro.steps = {step};
        state->updateMacros([&](std::vector<Macro>& macros) { macros.push_back(macro); });
        return macro;
    }

    std::shared_ptr<MacroRunEngine> engine;
};

TEST(MacroTargets, ASingleHostMacroUsesOnlyItsFirstTargetAndIsRefusedWithoutIt) {
    TargetState fixture;
    auto& engine = *fixture.engine;
    const auto good = fixture.macro(Macro::TargetType::singleHost, {web, db});
    EXPECT_EQ(engine.macroTargetHost(good)->id, web);
    EXPECT_EQ(engine.macroTargetLabel(good), "web-1");
    EXPECT_EQ(engine.macroRunBlockedReason(good), "deploy@10.0.0.5:2222");

    for (const auto& targets : std::vector<std::vector<UUID>>{{UUID::random(), web}, {desk, web}, {}}) {
        const auto gone = fixture.macro(Macro::TargetType::singleHost, targets);
        EXPECT_FALSE(engine.macroTargetHost(gone));
        EXPECT_EQ(engine.macroTargetLabel(gone), "Host lipsa");
        EXPECT_EQ(engine.macroRunBlockedReason(gone), "Hostul configurat pentru acest macro nu mai exista.");
    }

    // A refused run records why, saves it, logs it and sends nothing anywhere.
    const auto refused = fixture.macro(Macro::TargetType::singleHost, {UUID::random(), web});
    engine.runMacro(refused);
    const auto& stored = fixture.state->macros().back();
    ASSERT_TRUE(stored.lastRun);
    EXPECT_EQ(stored.lastRun->status, Macro::RunStatus::failed);
    EXPECT_EQ(stored.lastRun->shortOutput, "Target host indisponibil.");
    EXPECT_EQ(stored.lastRun->duration, 0.0);
    EXPECT_FALSE(stored.lastRun->hostID);
    EXPECT_EQ(stored.steps[0].state, Macro::Step::StepState::success) << "the steps keep their states";
    EXPECT_FALSE(engine.hasLiveRun(refused.id));
    EXPECT_TRUE(fixture.state->hostScopedTerminalSessions().empty());
    const auto storedMacros = test::storedJSON(*fixture.store, "app.preferences.macros.saved");
    ASSERT_TRUE(storedMacros.is_array());
    EXPECT_EQ(storedMacros.back()["lastRun"]["status"], "failed");
    const auto rows = test::logRowsOf(*fixture.state, "Macros");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].message, "Macro blocked");
    EXPECT_EQ(rows[0].level, LogRow::Level::warn);
    EXPECT_EQ(rows[0].details, "Check\n\nTarget host indisponibil.");
    EXPECT_FALSE(rows[0].hostID);
}

TEST(MacroTargets, ACurrentHostMacroTakesTheActiveTerminalThenTheSelectedThenTheLastTerminalHost) {
    TargetState fixture;
    auto& state = *fixture.state;
    auto& engine = *fixture.engine;
    const auto macro = fixture.macro(Macro::TargetType::currentHost, {});
    EXPECT_FALSE(engine.macroTargetHost(macro));
    EXPECT_EQ(engine.macroTargetLabel(macro), "Host activ indisponibil");
    EXPECT_EQ(engine.macroRunBlockedReason(macro), "Selecteaza o sesiune SSH activa pentru a rula acest macro.");

    state.openHost(fixture.host(db), AppRoute::terminal, false);
    state.openHost(fixture.host(web), AppRoute::terminal, false);
    EXPECT_EQ(engine.macroTargetHost(macro)->id, web);
    EXPECT_EQ(engine.macroTargetLabel(macro), "Host activ · web-1");

    // An active SFTP tab does not count; the selected host does.
    state.selectTab(state.openRouteTab(AppRoute::sftp, fixture.host(web)).id);
    state.setSelectedHostID(db);
    EXPECT_EQ(engine.macroTargetHost(macro)->id, db);

    // A host without SSH never is one: the last terminal tab's host follows.
    state.setSelectedHostID(desk);
    EXPECT_EQ(engine.macroTargetHost(macro)->id, web);
}

}  // namespace macro_targets_test
}  // namespace kestrix
