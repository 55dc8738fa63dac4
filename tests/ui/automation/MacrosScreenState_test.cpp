/*
 * Checks the logic behind the macros screen without building a widget: how a typed draft becomes a
 * stored macro, and how a macro becomes the texts, pills and colours of its card. MacroDraft holds
 * the editor's raw texts; toMacroStep trims them and gives nothing for an incomplete step, and
 * storeMacroDraft writes the result into a list that the caller owns, either in place or at the
 * front. The caption and style functions read a macro's last run, its steps and its options. Times
 * are passed in as fixed dates, so no result depends on the clock.
 */
#include "ui/automation/MacrosScreenState.hpp"

#include <gtest/gtest.h>

#include "state/ListOrders.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;
using State = Macro::Step::StepState;

// Formats filled as they are written: the Romanian texts without a table.
const MacroTextFormat untranslated = [](std::string_view key, const std::vector<LocalizedArgument>& arguments) {
    // The key is itself the Romanian text, so the captions below read "Ruleaza pe db-1" even when
    // English is asked for.
    return formatLocalized(key, arguments);
};

// The timeout is text, as typed in the editor, so that tests can also pass blanks, signs and
// letters.
MacroDraftStep draftStep(std::string title, std::string command, std::string timeout = "15") {
    MacroDraftStep step;
    step.title = std::move(title);
    step.command = std::move(command);
    step.timeout = std::move(timeout);
    return step;
}

// Can be saved as soon as one of the steps is complete: the blank draft targets the current host,
// which needs no host id.
MacroDraft namedDraft(std::vector<MacroDraftStep> steps) {
    auto draft = MacroDraft::blank(std::nullopt);
    draft.name = "Deploy";
    draft.steps = std::move(steps);
    return draft;
}

// What is not passed stays unset, so each test says exactly which facts the record holds.
Macro::RunRecord record(Macro::RunStatus status, std::optional<Date> started = std::nullopt,
                        std::optional<Date> finished = std::nullopt, std::optional<double> duration = std::nullopt,
                        std::optional<std::string> hostName = std::nullopt) {
    Macro::RunRecord made;
    made.status = status;
    made.startedAt = started;
    made.finishedAt = finished;
    made.duration = duration;
    made.hostName = std::move(hostName);
    return made;
}

// The id is new on each call, so two hosts of the same name are still different hosts.
Host host(std::string name, Host::Kind kind = Host::Kind::ssh) {
    Host made;
    made.id = UUID::random();
    made.name = std::move(name);
    made.kind = kind;
    made.user = "ops";
    made.address = "10.0.0.1";
    return made;
}

TEST(MacroDraft, ANewDraftHasOneBlankStepAndTheDefaults) {
    const auto target = UUID::random();
    const auto draft = MacroDraft::blank(target);
    EXPECT_FALSE(draft.id);
    EXPECT_EQ(draft.icon, "🔧");
    EXPECT_EQ(draft.category, Macro::Category::ops);
    EXPECT_EQ(draft.targetType, Macro::TargetType::currentHost);
    // The host is remembered although the draft targets the current one, ready for a switch to a
    // single host.
    EXPECT_EQ(draft.targetHostID, target);
    EXPECT_TRUE(draft.stopOnError);
    EXPECT_FALSE(draft.requiresConfirmation);
    EXPECT_FALSE(draft.runAsSudo);
    ASSERT_EQ(draft.steps.size(), 1u);
    EXPECT_EQ(draft.steps[0].timeout, "15");
    EXPECT_TRUE(draft.steps[0].title.empty() && draft.steps[0].command.empty());
    EXPECT_FALSE(draft.canSave());
    // Steps of separate blank drafts get ids of their own.
    EXPECT_NE(MacroDraft::blank(std::nullopt).steps[0].id, draft.steps[0].id);
}

// Text that does not read as a whole number gives 15, and a number below 5 is raised to 5. So
// "abc", "12s" and a number too large for 64 bits give 15, while "3" and "-4" give 5. "+-4" is not
// a number, so it gives 15 and not 5.
TEST(MacroDraft, TimeoutTextsReadAsWholeSecondsOfAtLeastFive) {
    const struct {
        std::string typed;
        std::int64_t seconds;
    } rows[] = {{"", 15}, {"abc", 15}, {"3", 5}, {"-4", 5}, {" 20 ", 20}, {"+7", 7}, {"+-4", 15}, {"12s", 15},
                {"99999999999999999999", 15}, {"5", 5}, {"600", 600}};
    for (const auto& row : rows) {
        const auto step = draftStep("Check", "uptime", row.typed).toMacroStep();
        ASSERT_TRUE(step) << row.typed;
        EXPECT_EQ(step->timeout, row.seconds) << "'" << row.typed << "'";
    }
}

TEST(MacroDraft, ASavedStepIsTrimmedWithBlankTextsLeftOut) {
    // Trimming takes tabs and newlines as well as spaces, but only at the ends: the spaces inside
    // the command stay.
    auto typed = draftStep("  Health \n", "\tcurl -fsS http://127.0.0.1/health  ");
    typed.expectedPattern = "   ";
    typed.successMessage = " ok ";
    typed.continueOnFailure = true;
    const auto step = typed.toMacroStep();
    ASSERT_TRUE(step);
    // The id is kept, so a saved step can still be matched to the one that was edited.
    EXPECT_EQ(step->id, typed.id);
    EXPECT_EQ(step->title, "Health");
    EXPECT_EQ(step->command, "curl -fsS http://127.0.0.1/health");
    // A pattern of spaces is stored as no pattern at all, not as an empty one.
    EXPECT_FALSE(step->expectedPattern);
    EXPECT_EQ(step->successMessage, "ok");
    EXPECT_TRUE(step->continueOnFailure);
    EXPECT_EQ(step->state, State::pending);
    // Title and command are both required, and a text of spaces counts as missing.
    EXPECT_FALSE(draftStep("Title", "  ").toMacroStep());
    EXPECT_FALSE(draftStep("   ", "uptime").toMacroStep());
}

TEST(MacroDraft, SavingNeedsANameACompleteStepAndATarget) {
    const auto complete = draftStep("Check", "uptime");
    const auto noCommand = draftStep("Check", "");
    const auto blankTitle = draftStep("  ", "uptime");
    // The first five rows target the current host and vary the name and steps; the last two vary
    // the host. An incomplete step does not block saving as long as another one is complete.
    const struct {
        const char* name;
        std::string draftName;
        std::vector<MacroDraftStep> steps;
        Macro::TargetType type;
        bool hasHost;
        bool canSave;
    } rows[] = {
        {"complete on the active host", "Deploy", {complete}, Macro::TargetType::currentHost, false, true},
        {"a name of spaces", "  \n", {complete}, Macro::TargetType::currentHost, false, false},
        {"only a title", "Deploy", {noCommand}, Macro::TargetType::currentHost, false, false},
        {"only a blank title", "Deploy", {blankTitle}, Macro::TargetType::currentHost, false, false},
        {"a second complete step", "Deploy", {noCommand, complete}, Macro::TargetType::currentHost, false, true},
        {"a single host without a host", "Deploy", {complete}, Macro::TargetType::singleHost, false, false},
        {"a single host with a host", "Deploy", {complete}, Macro::TargetType::singleHost, true, true},
    };
    for (const auto& row : rows) {
        auto draft = namedDraft(row.steps);
        draft.name = row.draftName;
        draft.targetType = row.type;
        // Without this the draft keeps the empty target it got from namedDraft, which is what a
        // single host must not have.
        if (row.hasHost) draft.targetHostID = UUID::random();
        EXPECT_EQ(draft.canSave(), row.canSave) << row.name;
    }
}

TEST(MacroDraft, ACopyOfAMacroShowsItsStepsAndItsFirstHost) {
    Macro macro;
    macro.id = UUID::random();
    macro.name = "Audit";
    macro.category = Macro::Category::security;
    macro.targetType = Macro::TargetType::singleHost;
    // The draft has room for one host, so the first of the two is the one it shows.
    macro.targetHostIDs = {UUID::random(), UUID::random()};
    Macro::Step short_;
    short_.id = UUID::random();
    short_.title = "Fast";
    short_.command = "id";
    short_.timeout = 3;
    short_.shortOutput = "uid=0";
    short_.state = State::failed;
    // Copied from the short step, then given its own id, a timeout above the minimum and a
    // pattern, to show that both values pass through unchanged.
    Macro::Step long_ = short_;
    long_.id = UUID::random();
    long_.timeout = 30;
    long_.expectedPattern = "root";
    macro.steps = {short_, long_};
    const auto draft = MacroDraft::fromMacro(macro);
    EXPECT_EQ(draft.id, macro.id);
    EXPECT_EQ(draft.targetHostID, macro.targetHostIDs[0]);
    ASSERT_EQ(draft.steps.size(), 2u);
    EXPECT_EQ(draft.steps[0].id, short_.id);
    // The stored 3 is shown as 5, so the editor already displays the value that saving would
    // store.
    EXPECT_EQ(draft.steps[0].timeout, "5");
    EXPECT_EQ(draft.steps[0].expectedPattern, "");
    EXPECT_EQ(draft.steps[1].timeout, "30");
    EXPECT_EQ(draft.steps[1].expectedPattern, "root");

    // A macro without steps still opens with one blank step to fill in, and one without hosts
    // leaves the target unset.
    macro.steps.clear();
    macro.targetHostIDs.clear();
    const auto empty = MacroDraft::fromMacro(macro);
    EXPECT_FALSE(empty.targetHostID);
    ASSERT_EQ(empty.steps.size(), 1u);
    EXPECT_EQ(empty.steps[0].timeout, "15");
}

TEST(MacroDraft, ASwitchToASingleHostPicksTheFirstSSHHostAndTheChoiceSurvivesTheWayBack) {
    const auto alpha = host("alpha");
    const auto beta = host("beta");
    auto draft = MacroDraft::blank(std::nullopt);
    // With no host to pick from, the switch goes through but the target stays empty.
    draft.changeTargetType(Macro::TargetType::singleHost, {});
    EXPECT_FALSE(draft.targetHostID);
    // Goes back first so that the next call is a real switch again, this time with hosts to choose
    // from.
    draft.changeTargetType(Macro::TargetType::currentHost, {});
    draft.changeTargetType(Macro::TargetType::singleHost, {alpha, beta});
    EXPECT_EQ(draft.targetHostID, alpha.id);
    // Beta is second in the list, so finding it after the way back proves that the choice was kept
    // and not picked anew.
    draft.targetHostID = beta.id;
    draft.changeTargetType(Macro::TargetType::currentHost, {alpha, beta});
    EXPECT_EQ(draft.targetHostID, beta.id);
    draft.changeTargetType(Macro::TargetType::singleHost, {alpha, beta});
    EXPECT_EQ(draft.targetHostID, beta.id);
}

TEST(MacroDraft, StepsAreAddedAndRemovedButOneAlwaysStays) {
    auto draft = namedDraft({draftStep("One", "a"), draftStep("Two", "b"), draftStep("Three", "c")});
    draft.removeStep(1);
    ASSERT_EQ(draft.steps.size(), 2u);
    EXPECT_EQ(draft.steps[1].title, "Three");
    // Index 7 is past the end and is ignored. The next call removes "One"; the last finds a single
    // step left and keeps it, so "Three" remains.
    draft.removeStep(7);
    draft.removeStep(0);
    draft.removeStep(0);
    ASSERT_EQ(draft.steps.size(), 1u);
    EXPECT_EQ(draft.steps[0].title, "Three");
    draft.addStep();
    ASSERT_EQ(draft.steps.size(), 2u);
    EXPECT_EQ(draft.steps[1].timeout, "15");
}

// A stored step goes through the same trimming and minimum as a typed one. What an earlier run
// left behind is dropped as well: the state returns to pending, and output and duration are
// cleared.
TEST(MakeMacroStep, NormalisesEveryStoredStep) {
    Macro::Step step;
    step.id = UUID::random();
    step.title = " Restart ";
    step.command = "systemctl restart nginx\n";
    step.expectedPattern = "  ";
    step.timeout = 3;
    step.shortOutput = "old";
    step.state = State::success;
    step.duration = 2;
    const auto made = makeMacroStep(step);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id, step.id);
    EXPECT_EQ(made->title, "Restart");
    EXPECT_EQ(made->command, "systemctl restart nginx");
    EXPECT_FALSE(made->expectedPattern);
    EXPECT_EQ(made->timeout, 5);
    EXPECT_EQ(made->state, State::pending);
    EXPECT_FALSE(made->shortOutput || made->duration);
    // 5 is a lower limit and not a fixed value, so 6 stays as it is.
    step.timeout = 6;
    EXPECT_EQ(makeMacroStep(step)->timeout, 6);
    step.command = " ";
    EXPECT_FALSE(makeMacroStep(step));
}

TEST(StoreMacroDraft, RiskyCommandsForceTheConfirmationAndSafeOnesKeepTheChoice) {
    // The stored flag is true if the user chose it or the command counts as risky. "uptime"
    // follows the choice both ways, while the other two commands are stored with true although
    // false was chosen.
    const struct {
        std::string command;
        bool chosen;
        bool stored;
    } rows[] = {{"uptime", false, false},
                {"uptime", true, true},
                {"sudo systemctl restart nginx", false, true},
                {"rm -rf /var/cache/app", false, true}};
    for (const auto& row : rows) {
        std::vector<Macro> macros;
        auto draft = namedDraft({draftStep("Step", row.command)});
        draft.requiresConfirmation = row.chosen;
        // Switched on for every row, yet the first one still stores false: running as sudo does
        // not force the confirmation by itself, as the word in the command does.
        draft.runAsSudo = true;
        ASSERT_TRUE(storeMacroDraft(macros, draft, Date{10}));
        EXPECT_EQ(macros[0].requiresConfirmation, row.stored) << row.command;
    }
}

TEST(StoreMacroDraft, ANewMacroGoesFirstWithItsCleanedFields) {
    Macro existing;
    existing.id = UUID::random();
    existing.name = "Old";
    std::vector<Macro> macros{existing};
    // The incomplete step is left out without refusing the draft, and the timeout of 3 is raised
    // to 5.
    auto draft = namedDraft({draftStep("Incomplete", ""), draftStep("Check", "uptime", "3")});
    draft.name = "  Nightly  ";
    draft.description = " Runs at night \n";
    // An icon of spaces falls back to the default one of a blank draft.
    draft.icon = "   ";
    draft.targetHostID = UUID::random();  // ignored for the active host
    // The returned id is the new macro's own, and the date passed in becomes both its creation and
    // its update time.
    const auto id = storeMacroDraft(macros, draft, Date{42});
    ASSERT_TRUE(id);
    ASSERT_EQ(macros.size(), 2u);
    const auto& saved = macros[0];
    EXPECT_EQ(saved.id, *id);
    EXPECT_NE(saved.id, existing.id);
    EXPECT_EQ(saved.name, "Nightly");
    EXPECT_EQ(saved.description, "Runs at night");
    EXPECT_EQ(saved.icon, "🔧");
    EXPECT_TRUE(saved.targetHostIDs.empty());
    ASSERT_EQ(saved.steps.size(), 1u);
    EXPECT_EQ(saved.steps[0].title, "Check");
    EXPECT_EQ(saved.steps[0].timeout, 5);
    EXPECT_EQ(saved.createdAt, Date{42});
    EXPECT_EQ(saved.updatedAt, Date{42});
    EXPECT_FALSE(saved.lastRun);
}

TEST(StoreMacroDraft, AnEditReplacesTheMacroInPlaceAndKeepsItsHistory) {
    Macro first, edited, last;
    first.id = UUID::random();
    edited.id = UUID::random();
    last.id = UUID::random();
    edited.name = "Before";
    edited.createdAt = Date{1};
    // The edit must carry this record and the creation date through unchanged; only the update
    // time moves to the date passed in.
    edited.lastRun = record(Macro::RunStatus::success, Date{2}, Date{3}, 1.0);
    Macro::Step step;
    step.id = UUID::random();
    step.title = "Check";
    step.command = "uptime";
    step.state = State::success;
    step.shortOutput = "up 3 days";
    edited.steps = {step};
    // The edited macro stands between two others, so a move to either end would be noticed.
    std::vector<Macro> macros{first, edited, last};
    auto draft = MacroDraft::fromMacro(edited);
    draft.name = "After";
    draft.targetType = Macro::TargetType::singleHost;
    draft.targetHostID = UUID::random();
    ASSERT_EQ(storeMacroDraft(macros, draft, Date{50}), edited.id);
    ASSERT_EQ(macros.size(), 3u);
    const auto& saved = macros[1];
    EXPECT_EQ(saved.id, edited.id);
    EXPECT_EQ(saved.name, "After");
    EXPECT_EQ(saved.createdAt, Date{1});
    EXPECT_EQ(saved.updatedAt, Date{50});
    EXPECT_EQ(saved.lastRun, edited.lastRun);
    EXPECT_EQ(saved.targetHostIDs, std::vector<UUID>{*draft.targetHostID});
    ASSERT_EQ(saved.steps.size(), 1u);
    EXPECT_EQ(saved.steps[0].id, step.id);
    // The step keeps its id but loses the state and output of its run, while the macro itself
    // keeps its last run.
    EXPECT_EQ(saved.steps[0].state, State::pending);
    EXPECT_FALSE(saved.steps[0].shortOutput);

    // The macro went away while the editor was open: the edit comes back as a new macro on top.
    std::vector<Macro> without{first, last};
    // No entry matches the draft's id, so the macro gets a new one. The last run was kept in the
    // missing entry and does not come back.
    const auto id = storeMacroDraft(without, draft, Date{60});
    ASSERT_TRUE(id);
    EXPECT_NE(*id, edited.id);
    ASSERT_EQ(without.size(), 3u);
    EXPECT_EQ(without[0].id, *id);
    EXPECT_FALSE(without[0].lastRun);
}

TEST(StoreMacroDraft, ARefusedDraftChangesNothing) {
    Macro existing;
    existing.id = UUID::random();
    const std::vector<Macro> before{existing};
    // Each draft breaks one condition only: a blank name, no complete step, or a single-host
    // target without a host.
    auto blankName = namedDraft({draftStep("Check", "uptime")});
    blankName.name = " ";
    auto noStep = namedDraft({draftStep("Check", " ")});
    auto noHost = namedDraft({draftStep("Check", "uptime")});
    noHost.targetType = Macro::TargetType::singleHost;
    for (const auto& draft : {blankName, noStep, noHost}) {
        // A fresh copy for each draft, so a change made by one cannot carry over into the next
        // check.
        auto macros = before;
        EXPECT_FALSE(storeMacroDraft(macros, draft, Date{5}));
        // The whole list is compared, so a change to a field of an existing macro would fail the
        // test as well as an added entry.
        EXPECT_EQ(macros, before);
    }
}

TEST(MacroSSHHosts, OnlyHostsThatOfferSSHSortedByNameIgnoringCase) {
    const ListOrders orders;
    // "desk" offers RDP and drops out; the other three are given out of order, with "zeta" first,
    // so they have to be sorted.
    const auto hosts = macroSSHHosts({host("zeta"), host("desk", Host::Kind::rdp), host("Alpha"), host("beta")}, orders);
    std::vector<std::string> names;
    for (const auto& each : hosts) names.push_back(each.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
}

TEST(MacroDurationText, RoundsAndWritesTheLargestUnits) {
    const struct {
        double seconds;
        const char* text;
    } rows[] = {{0.3, "1s"},    {0.4, "1s"},     {1, "1s"},        {42, "42s"},      {59.4, "59s"},     {59.5, "1m 0s"},
                {90, "1m 30s"}, {125, "2m 5s"}, {3599, "59m 59s"}, {3600, "1h 0m"},  {3661, "1h 1m"},  {90000, "25h 0m"},
                {93599, "25h 59m"}};
    for (const auto& row : rows) EXPECT_EQ(macroDurationText(row.seconds), row.text) << row.seconds;
}

TEST(MacroLastRunCaption, NamesTheRunningHostOrTheTimeAndDurationOfTheLastRun) {
    // A run that ended at 99880 lies 120 seconds before this, hence "2 min. ago" in the rows
    // below.
    const Date now{100000};
    Macro macro;
    // A macro that has never run has no caption. "web" is the fallback name, used when a running
    // record does not name its host.
    EXPECT_FALSE(macroLastRunCaption(macro, "web", AppLanguage::english, now, untranslated));
    // The duration comes from the record and not from its two times: 99000 to 99880 would be 14m
    // 40s, but the caption says 2m 5s for the stored 125. A duration of 0 is left out, and without
    // an end time the duration stands alone.
    const struct {
        const char* name;
        Macro::RunRecord run;
        std::optional<std::string> caption;
    } rows[] = {
        {"running on the record's host", record(Macro::RunStatus::running, now, std::nullopt, std::nullopt, "db-1"),
         "Ruleaza pe db-1"},
        {"running without a host name", record(Macro::RunStatus::running), "Ruleaza pe web"},
        {"finished with a duration", record(Macro::RunStatus::success, Date{99000}, Date{99880}, 125.0),
         "2 min. ago · 2m 5s"},
        {"finished in no time", record(Macro::RunStatus::failed, Date{99880}, Date{99880}, 0.0), "2 min. ago"},
        {"no end, a duration", record(Macro::RunStatus::cancelled, std::nullopt, std::nullopt, 4.0), "4s"},
        {"nothing to say", record(Macro::RunStatus::failed), std::nullopt},
    };
    for (const auto& row : rows) {
        macro.lastRun = row.run;
        EXPECT_EQ(macroLastRunCaption(macro, "web", AppLanguage::english, now, untranslated), row.caption) << row.name;
    }
    // The same finished run in two languages: the text format is the same for both, so the
    // difference must come from the language argument, which words the time that has passed.
    macro.lastRun = rows[2].run;
    EXPECT_NE(macroLastRunCaption(macro, "web", AppLanguage::german, now, untranslated), macroLastRunCaption(macro, "web", AppLanguage::english, now, untranslated));
}

TEST(MacroCardStyles, TheStatusPillFollowsTheLastRun) {
    const QColor lightRed = T::rgb(0xF87171);
    const struct {
        std::optional<Macro::RunStatus> status;
        MacroPillStyle pill;
    } rows[] = {
        {std::nullopt, {"NEVER RUN", T::textMuted, T::surfaceRaised, T::border}},
        {Macro::RunStatus::idle, {"NEVER RUN", T::textMuted, T::surfaceRaised, T::border}},
        {Macro::RunStatus::running, {"RUNNING", T::amber, T::amberTint, T::withAlpha(T::amber, 0.3)}},
        {Macro::RunStatus::success, {"SUCCESS", T::greenLight, T::greenTint, T::withAlpha(T::green, 0.3)}},
        {Macro::RunStatus::failed, {"FAILED", lightRed, T::redTint, T::withAlpha(T::red, 0.3)}},
        {Macro::RunStatus::cancelled, {"STOPPED", T::textSecondary, T::surfaceActive, T::borderStrong}},
    };
    for (const auto& row : rows) {
        Macro macro;
        // An unset status leaves the macro without any record, which must look the same as a
        // record that is idle.
        if (row.status) macro.lastRun = record(*row.status);
        EXPECT_EQ(macroStatusPill(macro), row.pill) << row.pill.text;
    }
    // A step still running makes the macro a running one whatever the record says.
    Macro stepRunning;
    stepRunning.lastRun = record(Macro::RunStatus::success);
    stepRunning.steps.resize(1);
    stepRunning.steps[0].state = State::running;
    EXPECT_EQ(macroStatusPill(stepRunning).text, "RUNNING");
    // The button agrees with the pill: a running step is enough to offer stop, although the record
    // says success.
    EXPECT_EQ(macroRunAction(stepRunning), MacroRunAction::stop);
}

TEST(MacroCardStyles, TheRunButtonStopsAsksOrRuns) {
    Macro macro;
    EXPECT_EQ(macroRunAction(macro), MacroRunAction::run);
    macro.requiresConfirmation = true;
    EXPECT_EQ(macroRunAction(macro), MacroRunAction::confirm);
    // requiresConfirmation is still set here, so this shows that running is looked at first:
    // stopping a macro does not ask for confirmation.
    macro.lastRun = record(Macro::RunStatus::running);
    EXPECT_EQ(macroRunAction(macro), MacroRunAction::stop);
}

TEST(MacroCardStyles, PillsOfTheCardAndItsDetails) {
    Macro macro;
    macro.category = Macro::Category::security;
    macro.steps.resize(1);
    EXPECT_EQ(macroCategoryPill(macro.category).text, "AUDIT");
    // The number is put into one fixed wording, so a single step also reads "pasi".
    EXPECT_EQ(macroStepsPill(macro, untranslated).text, "1 pasi");
    macro.steps.clear();
    EXPECT_EQ(macroStepsPill(macro, untranslated).text, "0 pasi");
    // The name is the same in both calls, so the flag alone decides between light red and the
    // accent colour.
    EXPECT_EQ(macroTargetPill("web", false).foreground, T::rgb(0xF87171));
    EXPECT_EQ(macroTargetPill("web", true).foreground, T::accentLight());
    // Keeps just the texts in the order they are shown, so the comparisons below cover the order
    // of the pills but not their colours.
    const auto texts = [](const Macro& each) {
        std::vector<std::string> result;
        for (const auto& pill : macroOptionPills(each)) result.push_back(pill.text);
        return result;
    };
    // The first pill is there for either setting of stopOnError and only changes its wording. The
    // other two appear when their option is set.
    EXPECT_EQ(texts(macro), std::vector<std::string>{"Stop on error"});
    macro.stopOnError = false;
    macro.requiresConfirmation = true;
    macro.runAsSudo = true;
    EXPECT_EQ(texts(macro), (std::vector<std::string>{"Continue on error", "Confirmare", "sudo"}));
}

TEST(MacroStepStyles, EachStateHasItsColoursAndOutputLength) {
    const QColor lightRed = T::rgb(0xF87171);
    // One colour, number, serves both the badge's number and the pill's text. A running step shows
    // at most 4 lines of output, the other states 5.
    const struct {
        State state;
        const char* pill;
        QColor badgeFill, number, output;
        int lines;
    } rows[] = {
        {State::pending, "Pending", T::surfaceRaised, T::textMuted, T::textMuted, 5},
        {State::running, "Running", T::amber, T::black(1), T::amber, 4},
        {State::success, "Success", T::green, T::white(1), T::greenLight, 5},
        {State::failed, "Failed", T::red, T::white(1), lightRed, 5},
        {State::skipped, "Skipped", T::surfaceActive, T::textSecondary, T::textMuted, 5},
    };
    for (const auto& row : rows) {
        const auto style = macroStepStyle(row.state);
        EXPECT_EQ(style.pillText, row.pill);
        EXPECT_EQ(style.badgeFill, row.badgeFill) << row.pill;
        EXPECT_EQ(style.badgeNumber, row.number) << row.pill;
        EXPECT_EQ(style.pillTextColour, row.number) << row.pill;
        EXPECT_EQ(style.output, row.output) << row.pill;
        EXPECT_EQ(style.outputLines, row.lines) << row.pill;
    }
    // The table has no outline column; this is the one state whose outline is checked.
    EXPECT_EQ(macroStepStyle(State::skipped).badgeOutline, T::borderStrong);
}

}  // namespace
}  // namespace kestrix
