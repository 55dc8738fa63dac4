/*
 * Pins down the built-in snippets and macros and shows when an app state falls back to them. The
 * first tests compare both catalogues entry by entry with literal tables, so order matters as much
 * as content. The others call the catalogue functions repeatedly to compare identifiers, and hand
 * them to an AppState as hooks over an in-memory store. A change to a built-in entry has to be
 * made in the tables here as well, and a change in their number also in the counts of the later
 * tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/DefaultCatalogues.hpp"
#include "automation/MacroStepOutput.hpp"
#include "platform/PreferencesStore.hpp"
#include "platform/RawValue.hpp"
#include "state/AppState.hpp"

namespace kestrix {
namespace {

using Kind = Snippet::HostKind;

TEST(DefaultCatalogues, SnippetsAreTheElevenBuiltInsWithTheirFlags) {
    const auto snippets = defaultSnippetCatalogue();
    struct Row {
        std::string title;
        std::string command;
        Snippet::Category category;
        bool favorite;
        bool confirmation;
        bool sudo;
        std::vector<Kind> kinds;
    };
    // The rows stand in catalogue order, as the loop pairs them with the snippets by index. The
    // last test also relies on that order when it expects "Running containers" at index 8.
    const std::vector<Row> rows = {
        {"Check disk usage", "df -h", Snippet::Category::system, false, false, false, {Kind::linux}},
        {"Check memory", "free -h", Snippet::Category::system, false, false, false, {Kind::linux}},
        {"Check uptime", "uptime", Snippet::Category::system, false, false, false, {Kind::linux}},
        {"Failed services", "systemctl list-units --state=failed", Snippet::Category::services, false, false, false, {Kind::linux}},
        {"Restart nginx", "sudo systemctl restart nginx", Snippet::Category::services, false, true, true, {Kind::linux}},
        {"Tail nginx error", "tail -f /var/log/nginx/error.log", Snippet::Category::logs, false, false, false, {Kind::linux}},
        {"Nginx access top IPs", "awk '{print $1}' /var/log/nginx/access.log | sort | uniq -c | sort -rn | head",
         Snippet::Category::logs, false, false, false, {Kind::linux}},
        {"Docker cleanup all", "docker system prune -af --volumes", Snippet::Category::docker, false, true, false,
         {Kind::linux, Kind::docker}},
        {"Running containers", "docker ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'",
         Snippet::Category::docker, true, false, false, {Kind::linux, Kind::docker}},
        {"Podman running containers", "podman ps", Snippet::Category::podman, false, false, false, {Kind::linux, Kind::podman}},
        {"Podman logs", "podman logs --tail 100 <container>", Snippet::Category::podman, false, false, false,
         {Kind::linux, Kind::podman}},
    };
    // A different size has to end the test here, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(snippets.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        EXPECT_EQ(snippets[i].title, rows[i].title);
        EXPECT_EQ(snippets[i].command, rows[i].command);
        EXPECT_EQ(snippets[i].category, rows[i].category);
        EXPECT_EQ(snippets[i].isFavorite, rows[i].favorite);
        EXPECT_EQ(snippets[i].requiresConfirmation, rows[i].confirmation);
        EXPECT_EQ(snippets[i].requiresSudo, rows[i].sudo);
        EXPECT_EQ(snippets[i].supportedHostKinds, rows[i].kinds);
        // The whole catalogue carries one timestamp: each creation and update time equals the
        // creation time of the first snippet.
        EXPECT_EQ(snippets[i].createdAt, snippets.front().createdAt);
        EXPECT_EQ(snippets[i].updatedAt, snippets.front().createdAt);
    }
}

TEST(DefaultCatalogues, MacrosAreTheThreeBuiltInsWithPendingSteps) {
    const auto macros = defaultMacroCatalogue();
    ASSERT_EQ(macros.size(), 3u);
    struct Row {
        std::string name;
        std::string icon;
        Macro::Category category;
        bool stopOnError, confirmation, sudo;
        std::vector<std::string> stepTitles;
    };
    // The flags are listed in the order stopOnError, confirmation, sudo. Only "Restart Service"
    // sets them, and it sets all three.
    const std::vector<Row> rows = {
        {"Health Check", "🩺", Macro::Category::diagnostic, false, false, false,
         {"Uptime", "Memory", "Disk", "Failed services", "Containers"}},
        {"Restart Service", "♻", Macro::Category::ops, true, true, true, {"Restart app", "Warm-up", "Status app"}},
        {"Docker Audit", "🐳", Macro::Category::security, false, false, false, {"Containers", "Space usage", "Listening ports"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& macro = macros[i];
        SCOPED_TRACE(macro.name);
        EXPECT_EQ(macro.name, rows[i].name);
        EXPECT_EQ(macro.icon, rows[i].icon);
        EXPECT_EQ(macro.category, rows[i].category);
        EXPECT_EQ(macro.stopOnError, rows[i].stopOnError);
        EXPECT_EQ(macro.requiresConfirmation, rows[i].confirmation);
        EXPECT_EQ(macro.runAsSudo, rows[i].sudo);
        EXPECT_EQ(macro.targetType, Macro::TargetType::currentHost);
        EXPECT_TRUE(macro.targetHostIDs.empty());
        EXPECT_FALSE(macro.lastRun);
        EXPECT_EQ(macro.createdAt, macros.front().createdAt);
        // The inner loop reads the expected title at the index of the step, so differing counts
        // must stop the test first.
        ASSERT_EQ(macro.steps.size(), rows[i].stepTitles.size());
        for (std::size_t s = 0; s < macro.steps.size(); ++s) {
            const auto& step = macro.steps[s];
            EXPECT_EQ(step.title, rows[i].stepTitles[s]);
            EXPECT_EQ(step.state, Macro::Step::StepState::pending);
            // The optionals are joined with ||, so the expression is false only when none of them
            // holds a value. Even an empty string stored as output would fail it.
            EXPECT_FALSE(step.successMessage || step.shortOutput || step.startedAt || step.finishedAt || step.duration);
            // The two flags mirror each other: the steps of "Restart Service", which stops on
            // error, have it false, and those of the other two macros have it true.
            EXPECT_EQ(step.continueOnFailure, !rows[i].stopOnError);
        }
    }
    const auto& restart = macros[1];
    EXPECT_EQ(restart.steps[2].expectedPattern, "Active: active");
    EXPECT_EQ(restart.steps[2].timeout, 15);
    // Run with sudo, the first step already elevates itself; the others get wrapped.
    EXPECT_EQ(sudoWrappedCommand(restart.steps[0].command, true), "sudo systemctl restart app");
    // The whole command travels as one single-quoted argument of `sh -lc`, so it is the elevated
    // shell that interprets it.
    EXPECT_EQ(sudoWrappedCommand(restart.steps[1].command, true), "sudo -- sh -lc 'sleep 2'");
    // The pattern is "Active: active" and the line reads "active: ACTIVE", so the match has to
    // ignore case and accept text before and after it.
    EXPECT_TRUE(matchesExpectedPattern(restart.steps[2], "   active: ACTIVE (running) since Mon"));
}

TEST(DefaultCatalogues, EveryCallMakesNewIdentifiers) {
    const auto first = defaultMacroCatalogue();
    const auto second = defaultMacroCatalogue();
    std::set<UUID> ids;
    // The list holds pointers, which spares a copy of both catalogues.
    for (const auto* list : {&first, &second}) {
        for (const auto& macro : *list) {
            ids.insert(macro.id);
            for (const auto& step : macro.steps) ids.insert(step.id);
        }
    }
    // One call yields 3 macros with 5, 3 and 3 steps, which makes 14 identifiers, and two calls
    // make 28. The set drops duplicates, so an identifier shared within a call or between the
    // calls would lower the count.
    EXPECT_EQ(ids.size(), 2 * (3u + 5 + 3 + 3));
    EXPECT_EQ(first[0].steps[0].command, second[0].steps[0].command);
    // The two sides are separate calls, so even the same snippet gets a new identifier each time.
    EXPECT_NE(defaultSnippetCatalogue()[0].id, defaultSnippetCatalogue()[0].id);
}

TEST(DefaultCatalogues, AStateLoadsThemForAnEmptyAMissingOrAnUnreadableList) {
    struct Row {
        std::string name;
        std::optional<std::string> stored;
    };
    for (const auto& row : std::vector<Row>{{"missing", std::nullopt}, {"empty", "[]"}, {"unreadable", "{not json"}}) {
        SCOPED_TRACE(row.name);
        auto store = std::make_shared<InMemoryPreferencesStore>();
        // The "missing" row writes neither key, which differs from storing an empty list.
        if (row.stored) {
            // The text is stored byte for byte, without a JSON encoder, so that the broken row
            // really reaches the state as unparsable data.
            const std::vector<std::uint8_t> bytes(row.stored->begin(), row.stored->end());
            store->setValue("app.preferences.macros.saved", bytes);
            store->setValue("app.preferences.snippets.saved", bytes);
        }
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        // The catalogues reach the state only through these hooks, which must be set before the
        // dependencies are moved into `make`.
        dependencies.hooks.defaultMacroCatalogue = defaultMacroCatalogue;
        dependencies.hooks.defaultSnippetCatalogue = defaultSnippetCatalogue;
        const auto state = AppState::make(std::move(dependencies), false);
        // The size is asserted before the first element is read, so a state without macros fails
        // cleanly.
        ASSERT_EQ(state->macros().size(), 3u);
        EXPECT_EQ(state->macros()[0].name, "Health Check");
        ASSERT_EQ(state->snippets().size(), 11u);
        EXPECT_EQ(state->snippets()[8].title, "Running containers");
    }
}

}  // namespace
}  // namespace kestrix
