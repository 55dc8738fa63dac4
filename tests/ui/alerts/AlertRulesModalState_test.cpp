/*
 * Drives the state behind an alert-rule sheet without any UI. A Catalogue plays the surrounding
 * application: its callbacks hand in hosts, rules and metric options, and record what the state
 * stores, closes and starts. Tests that check derived values, such as ids, validity and the rule
 * to be saved, put in a complete draft with setDraftQuietly and fill in its fields by hand. Tests
 * of the sheet's behaviour call loadInitialState first and then updateDraft, whose reactions
 * adjust the fields that depend on the edit. Rule tests stay pending in the Catalogue until the
 * test delivers their outcome, which lets it change the draft or the host in between.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.hpp"
#include "ui/alerts/AlertRulesModalState.hpp"

namespace kestrix {
namespace {

using Scope = AlertRulesModalState::MonitoringScope;
using Mode = AlertRulesModalState::CustomMonitorMode;
using Draft = AlertRulesModalState::Draft;
using Kind = DashboardRuleMetricKind;
using Severity = DashboardAlertItem::Severity;
using Condition = DashboardRuleCondition;

// Builds a host with a fresh random id, so two hosts with equal names and addresses are still
// different hosts to the state.
Host host(std::string name, std::string address, Host::Kind kind = Host::Kind::ssh,
          std::optional<std::string> tag = std::nullopt) {
    Host h;
    h.id = UUID::random();
    h.name = std::move(name);
    h.address = std::move(address);
    h.kind = kind;
    h.tag = std::move(tag);
    // An RDP host is given RDP as its one supported kind, which keeps it out of the lists that
    // offer SSH hosts. An SSH host leaves the field at its default.
    if (kind == Host::Kind::rdp) h.supportedKinds = std::vector<Host::Kind>{Host::Kind::rdp};
    return h;
}

DashboardAlertRule rule(DashboardMetricOption metric, std::string threshold,
                        std::optional<UUID> hostID = std::nullopt) {
    DashboardAlertRule r;
    r.id = UUID::random();
    r.hostID = hostID;
    r.metric = std::move(metric);
    r.thresholdValue = std::move(threshold);
    // The creation date differs on purpose from the 5000 that the environment's clock returns, so
    // a test can tell a kept date from a new one. The custom name and script fields stay unset
    // until a test fills them.
    r.createdAt = Date{1000};
    return r;
}

// A catalogue the test controls: hosts, saved rules and, per host, the services it monitors.
struct Catalogue {
    std::vector<Host> hosts;
    std::vector<DashboardAlertRule> rules;
    std::map<std::string, std::vector<DashboardMetricOption>> servicesByHostKey;  // "" for every host
    // Holds the full list from every storeRules call. Its size shows whether a save took place
    // even if the list came out the same as before.
    std::vector<std::vector<DashboardAlertRule>> stored;
    int closes = 0;
    // The rule the sheet is opened for; nullopt means a new rule. The state reads it through a
    // callback, so a test sets it before calling loadInitialState.
    std::optional<UUID> editing;
    std::optional<UUID> preferred;
    // Each started rule test with the callback that finishes it. Nothing completes by itself: the
    // test calls second when it wants the outcome to arrive, and that may be after the draft has
    // changed.
    std::vector<std::pair<AlertRuleTestRequest, std::function<void(AlertRuleTestOutcome)>>> tests;

    // The callbacks capture this and read the members at the time of the call, so changes made to
    // the catalogue after this point are seen by a state that already exists. The Catalogue must
    // stay in place and outlive every state made from it.
    std::shared_ptr<AlertRulesModalState> makeState() {
        AlertRulesEnvironment environment;
        environment.hosts = [this] { return hosts; };
        environment.rules = [this] { return rules; };
        environment.metricCandidates = [this](std::optional<UUID> id) {
            std::vector<DashboardMetricOption> options{{"cpu", "CPU %", Kind::resource},
                                                       {"ram", "RAM %", Kind::resource},
                                                       {"disk", "Disk %", Kind::resource},
                                                       {"reachability", "Reachability", Kind::reachability},
                                                       {"last-update", "Last update", Kind::freshness}};
            const auto key = id ? id->uuidString() : std::string();
            // A host with its own entry uses that entry even when it is empty. A host listed with
            // {} therefore gets the five built-in options and no service, while a host that is not
            // listed falls back to the "" entry.
            auto found = servicesByHostKey.find(key);
            if (found == servicesByHostKey.end()) found = servicesByHostKey.find("");
            if (found != servicesByHostKey.end()) options.insert(options.end(), found->second.begin(), found->second.end());
            return options;
        };
        environment.environmentTag = [](const Host& h) { return h.address.starts_with("10.") ? "PROD" : "DEV"; };
        // Ignores letter case, so "web-a" sorts before "Web-b", which a plain byte comparison
        // would put the other way round.
        environment.nameBefore = [](std::string_view a, std::string_view b) {
            return text::lowercased(a) < text::lowercased(b);
        };
        environment.editingRuleID = [this] { return editing; };
        environment.preferredHostID = [this] { return preferred; };
        environment.storeRules = [this](std::vector<DashboardAlertRule> list) {
            // The list becomes the current rules as well as a record, so later reads see what was
            // saved. It is copied here before the next line moves it away.
            rules = list;
            stored.push_back(std::move(list));
        };
        environment.close = [this] { ++closes; };
        environment.startRuleTest = [this](AlertRuleTestRequest request, std::function<void(AlertRuleTestOutcome)> done) {
            tests.emplace_back(std::move(request), std::move(done));
        };
        environment.now = [] { return Date{5000}; };
        return std::make_shared<AlertRulesModalState>(std::move(environment));
    }
};

const DashboardMetricOption nginx{"service:nginx", "nginx", Kind::service};
const DashboardMetricOption redis{"service:redis", "redis", Kind::service};
// Unlike the two above, this id starts with "service:custom:". A saved rule with such a metric
// opens in the custom-service scope, even if it has no custom name of its own.
const DashboardMetricOption reportWorker{"service:custom:report-worker", "Report Worker", Kind::service};

TEST(AlertRulesModalState, IntegerTextsFollowTheSignedDigitsRule) {
    // One optional sign and then ASCII digits, with white space allowed only around the whole. The
    // value must also fit a signed 64-bit integer: 9223372036854775807 passes, one more fails, and
    // the lowest negative value passes. The last case is a decimal digit from outside ASCII and is
    // refused.
    const std::vector<std::pair<std::string, bool>> cases{
        {"85", true},     {"+5", true},     {"-3", true},      {"  90 ", true},  {"0", true},
        {"", false},      {"+", false},     {"8.5", false},    {"85%", false},   {"9 0", false},
        {"-", false},     {"+-1", false},   {"0x10", false},   {"9223372036854775807", true},
        {"9223372036854775808", false},     {"-9223372036854775808", true},      {"\xd9\xa2", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isIntegerText(text), expected) << "'" << text << "'";
}

TEST(AlertRulesModalState, SlugsKeepLatinLettersAndTransliterateOtherScripts) {
    // Every run of other characters becomes a single hyphen, and none is left at either end, so
    // "API--v2__Gateway" gives "api-v2-gateway". A name without letters or digits gives an empty
    // slug, and whoever builds an id from it needs a fallback.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  Report Worker!! ", "report-worker"},
        {"café été", "cafe-ete"},
        {"!!!", ""},
        {"", ""},
        {"API--v2__Gateway", "api-v2-gateway"},
        {"сервис оплаты", "servis-oplaty"},
        {"Ωμέγα", "omega"},
        {"数据库", "shu-ju-ku"},
        {"🔥🔥", ""},
    };
    for (const auto& [name, slug] : cases) EXPECT_EQ(customMonitorSlug(name), slug) << name;
}

TEST(AlertRulesModalState, CustomMonitorOptionFollowsModeAndName) {
    struct Case {
        Mode mode;
        std::string name;
        DashboardMetricOption expected;
    };
    // The slug only shapes the id; the label is the typed name with its outer spaces removed.
    // "!!!" and an empty name both end at "service:custom" since neither has a slug, but the first
    // keeps its own label and the second gets the default one. For scripts without a name the id
    // ends in the mode instead, as in "custom-check:bash".
    const std::vector<Case> cases{
        {Mode::service, "  Report Worker!! ", {"service:custom:report-worker", "Report Worker!!", Kind::service}},
        {Mode::service, "!!!", {"service:custom", "!!!", Kind::service}},
        {Mode::service, "", {"service:custom", "Serviciu custom", Kind::service}},
        {Mode::bash, "db check", {"custom-check:db-check", "db check", Kind::customCheck}},
        {Mode::bash, "", {"custom-check:bash", "Script Bash", Kind::customCheck}},
        {Mode::python, "", {"custom-check:python", "Script Python", Kind::customCheck}},
    };
    Catalogue catalogue;
    auto state = catalogue.makeState();
    for (const auto& c : cases) {
        Draft draft;
        draft.scope = Scope::customService;
        draft.customMonitorMode = c.mode;
        draft.customName = c.name;
        state->setDraftQuietly(draft);
        EXPECT_EQ(state->customMetricID(), c.expected) << c.name;
        // In the custom scope the selected metric has to be the one derived from mode and name,
        // although the draft's metricID was never set to it.
        EXPECT_EQ(state->selectedMetricOption(), c.expected) << c.name;
    }
}

TEST(AlertRulesModalState, SlugTakenByAnotherMonitorGetsAStableSuffix) {
    Catalogue catalogue;
    // This rule has no slug, so it occupies the bare id "service:custom". The two that follow
    // occupy the ids for "queue" and "servis".
    auto other = rule({"service:custom", "!!!", Kind::service}, "stopped");
    other.customName = "!!!";
    auto sameName = rule({"service:custom:queue", "Queue", Kind::service}, "stopped");
    sameName.customName = "Queue";
    auto latin = rule({"service:custom:servis", "servis", Kind::service}, "stopped");
    latin.customName = "servis";
    catalogue.rules = {other, sameName, latin};
    auto state = catalogue.makeState();
    // Returns the id a draft with this name would get. Passing existing marks the draft as an edit
    // of that saved rule, which is then left out of the search for a clash.
    const auto idFor = [&](const std::string& name, std::optional<UUID> existing = std::nullopt) {
        Draft draft;
        draft.scope = Scope::customService;
        draft.customName = name;
        draft.existingRuleID = existing;
        state->setDraftQuietly(draft);
        return state->customMetricID().id;
    };
    // Another symbol-only name, and a Cyrillic name that transliterates to a saved Latin one.
    const auto symbols = idFor("???");
    EXPECT_TRUE(symbols.starts_with("service:custom:")) << symbols;
    EXPECT_NE(symbols, "service:custom");
    // The id identifies the monitor, so it has to come out the same on each reading; a random or
    // counted suffix would turn one name into several monitors.
    EXPECT_EQ(symbols, idFor("???")) << "the suffix is stable";
    const auto cyrillic = idFor("сервис");
    EXPECT_TRUE(cyrillic.starts_with("service:custom:servis-")) << cyrillic;
    // The second name has a Latin v among Cyrillic letters, and both names reduce to the slug
    // "servis". Only the suffix can tell them apart, so it must come from the name as typed and
    // not from the slug.
    EXPECT_NE(cyrillic, idFor("серvис")) << "different names keep different ids";
    // The same monitor (any letter case) shares its id; a rule never collides with itself.
    EXPECT_EQ(idFor("queue"), "service:custom:queue");
    // With the "!!!" rule itself being edited, the bare id counts as free again. The same name got
    // a suffix above, when no rule was named.
    EXPECT_EQ(idFor("???", other.id), "service:custom");
}

TEST(AlertRulesModalState, SavedRulesBecomeDrafts) {
    struct Case {
        std::string name;
        DashboardAlertRule saved;
        std::function<void(Draft&)> expect;
    };
    const auto hostID = UUID::random();
    // No custom name is set, so the draft must take "Report Worker" from the metric's label. The
    // upper-case threshold also checks that saved states are read without regard to letter case.
    auto customService = rule(reportWorker, "DEGRADED", hostID);
    // The expected draft for this rule doesn't mention the service threshold, so "Unknown" has to
    // leave it at the default. The rule has no script language either, and that opens as bash.
    auto check = rule({"custom-check:db", "db", Kind::customCheck}, "Unknown");
    check.customScriptBody = "echo ok";
    auto pythonCheck = rule({"custom-check:py", "py", Kind::customCheck}, "running");
    pythonCheck.customScriptLanguage = DashboardCustomCheckLanguage::python;
    // A custom name takes precedence over the metric's label: the draft shows "Py check" and not
    // "py".
    pythonCheck.customName = "Py check";
    auto freshness = rule({"last-update", "Last update", Kind::freshness}, "120");
    freshness.condition = Condition::notUpdatedFor;
    freshness.severity = Severity::stale;
    freshness.isEnabled = false;
    auto reach = rule({"reachability", "Reachability", Kind::reachability}, "CRITICAL");
    auto ram = rule({"ram", "RAM %", Kind::resource}, "92");
    // "load" is kept as the metric, but the expected draft leaves the resource preset at its
    // default. For "ram" the preset moves along with the metric.
    auto other = rule({"load", "Load", Kind::resource}, "3");
    const std::vector<Case> cases{
        {"custom service without name", customService,
         [&](Draft& d) {
             d.hostKey = hostID.uuidString();
             d.scope = Scope::customService;
             d.metricID = reportWorker.id;
             d.customName = "Report Worker";
             d.serviceThreshold = DashboardServiceState::degraded;
         }},
        {"check without language", check,
         [&](Draft& d) {
             d.scope = Scope::customService;
             d.customMonitorMode = Mode::bash;
             d.metricID = "custom-check:db";
             d.customName = "db";
             d.customScriptBody = "echo ok";
         }},
        {"python check", pythonCheck,
         [&](Draft& d) {
             d.scope = Scope::customService;
             d.customMonitorMode = Mode::python;
             d.metricID = "custom-check:py";
             d.customName = "Py check";
             d.serviceThreshold = DashboardServiceState::running;
         }},
        {"freshness", freshness,
         [&](Draft& d) {
             d.scope = Scope::hostState;
             d.metricID = "last-update";
             d.condition = Condition::notUpdatedFor;
             d.freshnessThresholdText = "120";
             d.severity = Severity::stale;
             d.isEnabled = false;
         }},
        {"reachability", reach,
         [&](Draft& d) {
             d.scope = Scope::hostState;
             d.metricID = "reachability";
             d.reachabilityThreshold = DashboardReachabilityState::critical;
         }},
        {"ram", ram,
         [&](Draft& d) {
             d.metricID = "ram";
             d.resourcePreset = "ram";
             d.resourceThresholdText = "92";
         }},
        {"other resource", other,
         [&](Draft& d) {
             d.metricID = "load";
             d.resourceThresholdText = "3";
         }},
    };
    for (const auto& c : cases) {
        // Each case edits a default draft that already has the rule's id. A field the case doesn't
        // name is thus also checked: it has to keep its default value.
        Draft expected;
        expected.existingRuleID = c.saved.id;
        c.expect(expected);
        EXPECT_EQ(Draft::from(c.saved), expected) << c.name;
    }
}

// Each draft, saved and loaded again, gives the same rule.
TEST(AlertRulesModalState, DraftsRoundTripThroughRules) {
    Catalogue catalogue;
    const auto web = host("web-1", "10.0.0.5");
    catalogue.hosts = {web};
    catalogue.servicesByHostKey[""] = {nginx, redis};
    struct Case {
        std::string name;
        std::function<void(Draft&)> edit;
        DashboardMetricOption metric;
        std::string threshold;
    };
    const std::vector<Case> cases{
        {"resource", [](Draft& d) { d.resourceThresholdText = "  90 "; }, {"cpu", "CPU %", Kind::resource}, "90"},
        {"ram under",
         [](Draft& d) {
             d.metricID = d.resourcePreset = "ram";
             d.condition = Condition::lessThan;
             d.resourceThresholdText = "5";
         },
         {"ram", "RAM %", Kind::resource},
         "5"},
        {"reachability",
         [](Draft& d) {
             d.scope = Scope::hostState;
             d.metricID = "reachability";
             d.condition = Condition::equals;
         },
         {"reachability", "Reachability", Kind::reachability},
         "offline"},
        {"freshness",
         [](Draft& d) {
             d.scope = Scope::hostState;
             d.metricID = "last-update";
             d.condition = Condition::notUpdatedFor;
             d.freshnessThresholdText = "300";
         },
         {"last-update", "Last update", Kind::freshness},
         "300"},
        {"common service",
         [](Draft& d) {
             d.scope = Scope::commonServices;
             d.metricID = "service:redis";
             d.condition = Condition::equals;
             d.serviceThreshold = DashboardServiceState::degraded;
         },
         redis,
         "degraded"},
        {"custom service",
         [](Draft& d) {
             d.scope = Scope::customService;
             d.customName = "queue";
             d.metricID = "service:custom:queue";
             d.condition = Condition::equals;
             // A script left over from another mode. A service monitor has no script, so the saved
             // rule must carry neither this body nor a language.
             d.customScriptBody = "typed earlier";
         },
         {"service:custom:queue", "queue", Kind::service},
         "stopped"},
        {"python check",
         [](Draft& d) {
             d.scope = Scope::customService;
             d.customMonitorMode = Mode::python;
             d.customName = " db check ";
             d.metricID = "custom-check:db-check";
             d.condition = Condition::equals;
             // The line breaks around the script are dropped when the rule is made, while a test
             // run sends the script exactly as typed.
             d.customScriptBody = "\nprint('running')\n";
             d.serviceThreshold = DashboardServiceState::running;
             d.severity = Severity::critical;
             d.autoExecRemediation = true;
             d.notifyInApp = false;
         },
         {"custom-check:db-check", "db check", Kind::customCheck},
         "running"},
    };
    for (const auto& c : cases) {
        auto state = catalogue.makeState();
        Draft draft;
        draft.hostKey = web.id.uuidString();
        c.edit(draft);
        state->setDraftQuietly(draft);
        // A draft that could not be saved through the sheet would prove nothing about the round
        // trip, so the case stops here if it is invalid.
        ASSERT_TRUE(state->isDraftValid()) << c.name;
        const auto saved = state->makeRule();
        EXPECT_EQ(saved.metric, c.metric) << c.name;
        EXPECT_EQ(saved.thresholdValue, c.threshold) << c.name;
        EXPECT_EQ(saved.hostID, web.id) << c.name;
        // No rule exists yet for this draft, so the creation date comes from the environment's
        // clock.
        EXPECT_EQ(saved.createdAt, Date{5000}) << c.name;
        const bool custom = draft.scope == Scope::customService;
        EXPECT_EQ(saved.customName.has_value(), custom) << c.name;
        // A custom name is saved for all three custom modes, but a script body and its language
        // only for bash and python.
        const bool script = custom && draft.customMonitorMode != Mode::service;
        EXPECT_EQ(saved.customScriptBody.has_value(), script) << c.name;
        EXPECT_EQ(saved.customScriptLanguage.has_value(), script) << c.name;
        if (script) {
            EXPECT_EQ(*saved.customScriptBody, "print('running')") << c.name;
        }

        // Saved and opened again: the same rule comes back out.
        catalogue.rules = {saved};
        // The new state now finds the saved rule in its own catalogue. For the custom monitors
        // this also checks the id: "service:custom:queue" is taken, but by this very rule, so it
        // must come back without a suffix.
        auto reopened = catalogue.makeState();
        reopened->setDraftQuietly(Draft::from(saved));
        EXPECT_EQ(reopened->makeRule(), saved) << c.name;
    }
}

TEST(AlertRulesModalState, RulesWithoutUsableHostApplyEverywhere) {
    Catalogue catalogue;
    auto state = catalogue.makeState();
    // None of these keys can be read as a host id, so the rule has no host, which means every
    // server. A well-formed id of a host that is gone is treated differently and stays on the
    // rule.
    for (const std::string key : {"ALL", "not-a-uuid", ""}) {
        Draft draft;
        draft.hostKey = key;
        state->setDraftQuietly(draft);
        EXPECT_EQ(state->makeRule().hostID, std::nullopt) << key;
        EXPECT_EQ(state->hostLabel(), "Toate serverele") << key;
    }
}

TEST(AlertRulesModalState, ValidityFollowsScopeThresholdNameAndScript) {
    Catalogue catalogue;
    catalogue.servicesByHostKey[""] = {nginx};
    struct Case {
        std::string name;
        std::function<void(Draft&)> edit;
        // Text for the service search box, which is part of the state and not of the draft, yet
        // decides whether a common service can be saved.
        std::string serviceSearch;
        bool valid;
    };
    const std::vector<Case> cases{
        {"defaults", [](Draft&) {}, "", true},
        {"resource with spaces inside", [](Draft& d) { d.resourceThresholdText = "9 0"; }, "", false},
        {"resource with unit", [](Draft& d) { d.resourceThresholdText = "90%"; }, "", false},
        {"resource empty", [](Draft& d) { d.resourceThresholdText = ""; }, "", false},
        {"resource above 100 %", [](Draft& d) { d.resourceThresholdText = "150"; }, "", false},
        {"freshness letters",
         [](Draft& d) {
             d.scope = Scope::hostState;
             d.metricID = "last-update";
             d.freshnessThresholdText = "soon";
         },
         "", false},
        {"reachability needs no typing",
         [](Draft& d) {
             d.scope = Scope::hostState;
             d.metricID = "reachability";
         },
         "", true},
        {"service hidden by search",
         [](Draft& d) {
             // nginx is in the catalogue, but the query "zzz" hides it, and that makes the draft
             // invalid. The next case sets no metricID at all: " NGI " is trimmed and matched
             // without regard to case, and one visible service is enough.
             d.scope = Scope::commonServices;
             d.metricID = nginx.id;
         },
         "zzz", false},
        {"service visible", [](Draft& d) { d.scope = Scope::commonServices; }, " NGI ", true},
        {"custom without name", [](Draft& d) { d.scope = Scope::customService; }, "", false},
        {"custom blank name",
         [](Draft& d) {
             d.scope = Scope::customService;
             // A name of spaces and line breaks counts as no name.
             d.customName = " \n ";
         },
         "", false},
        {"custom service named",
         [](Draft& d) {
             d.scope = Scope::customService;
             d.customName = "queue";
         },
         "", true},
        {"custom service named like a systemctl option",
         [](Draft& d) {
             d.scope = Scope::customService;
             // A command line would take a leading hyphen as the start of an option, so a service
             // name of this form is refused.
             d.customName = "-Hattacker.invalid";
         },
         "", false},
        {"custom service name with a space",
         [](Draft& d) {
             d.scope = Scope::customService;
             // A space is refused in the name of a service, while the script cases below use "db
             // check" and one of them is valid. The stricter name rule belongs to service mode
             // alone.
             d.customName = "billing worker";
         },
         "", false},
        {"bash without script",
         [](Draft& d) {
             d.scope = Scope::customService;
             d.customMonitorMode = Mode::bash;
             d.customName = "db check";
             // A blank script counts as a missing one, even though the name is fine.
             d.customScriptBody = "  ";
         },
         "", false},
        {"bash with script",
         [](Draft& d) {
             d.scope = Scope::customService;
             d.customMonitorMode = Mode::bash;
             d.customName = "db check";
             d.customScriptBody = "echo running";
         },
         "", true},
    };
    for (const auto& c : cases) {
        auto state = catalogue.makeState();
        Draft draft;
        c.edit(draft);
        state->setDraftQuietly(draft);
        state->setServiceSearchQuery(c.serviceSearch);
        EXPECT_EQ(state->isDraftValid(), c.valid) << c.name;
    }
    // No service in the catalogue at all blocks the common-services scope.
    Catalogue empty;
    auto state = empty.makeState();
    Draft draft;
    draft.scope = Scope::commonServices;
    state->setDraftQuietly(draft);
    EXPECT_FALSE(state->isDraftValid());
}

// A resource threshold is a whole percentage from 0 to 100 and a freshness one whole seconds from 1 to a
// day; anything else is refused with the reason, which the other kinds never have.
TEST(AlertRulesModalState, ThresholdsOutOfRangeOrNotNumbersAreRefusedWithTheReason) {
    Catalogue catalogue;
    const std::string percent = "Pragul trebuie să fie un număr întreg între 0 și 100.";
    const std::string seconds = "Pragul trebuie să fie un număr întreg de secunde între 1 și 86400.";
    const auto resource = [](std::string text) {
        // text is captured by value because the returned function runs long after this parameter
        // is gone.
        return [text](Draft& d) { d.resourceThresholdText = text; };
    };
    const auto freshness = [](std::string text) {
        return [text](Draft& d) {
            // Scope, metric and condition are all set here, since a quiet draft gets no help from
            // the reactions and would otherwise be judged as a resource rule.
            d.scope = Scope::hostState;
            d.metricID = "last-update";
            d.condition = Condition::notUpdatedFor;
            d.freshnessThresholdText = text;
        };
    };
    // Both ends of each range are tried from inside and outside: 0 and 100 pass where -1 and 101
    // fail, and 1 and 86400 (24 times 3600) pass where 0 and 86401 fail. The number with twenty
    // digits doesn't fit 64 bits and has to give the same message, not wrap round to something
    // acceptable.
    const struct {
        std::string name;
        std::function<void(Draft&)> edit;
        std::optional<std::string> problem;
    } cases[] = {
        {"cpu -1", resource("-1"), percent},
        {"cpu 1000", resource("1000"), percent},
        {"cpu 101", resource("101"), percent},
        {"cpu letters", resource("abc"), percent},
        {"cpu empty", resource(""), percent},
        {"cpu beyond 64 bits", resource("99999999999999999999"), percent},
        {"cpu 0", resource("0"), std::nullopt},
        {"cpu 100", resource(" 100 "), std::nullopt},
        {"cpu +80", resource("+80"), std::nullopt},
        {"freshness 0", freshness("0"), seconds},
        {"freshness a day and a second", freshness("86401"), seconds},
        {"freshness words", freshness("2m"), seconds},
        {"freshness 1", freshness("1"), std::nullopt},
        {"freshness a day", freshness("86400"), std::nullopt},
        {"reachability",
         [](Draft& d) {
             d.scope = Scope::hostState;
             d.metricID = "reachability";
             // The bad value sits in a field that a reachability rule doesn't use. Leftovers from
             // another scope must not block the draft.
             d.resourceThresholdText = "-1";
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto state = catalogue.makeState();
        Draft draft;
        c.edit(draft);
        state->setDraftQuietly(draft);
        EXPECT_EQ(state->thresholdProblem(), c.problem) << c.name;
        // Nothing else is wrong with these drafts, so validity has to be the exact opposite of
        // having a threshold problem.
        EXPECT_EQ(state->isDraftValid(), !c.problem) << c.name;
    }
}

// The change reactions repair the draft after each edit, in the sheet's order.
TEST(AlertRulesModalState, ReactionsRepairTheDraft) {
    Catalogue catalogue;
    const auto web = host("web", "10.0.0.5");
    const auto bare = host("bare", "192.168.1.2");
    catalogue.hosts = {web, bare};
    catalogue.servicesByHostKey[""] = {nginx, redis};
    catalogue.servicesByHostKey[web.id.uuidString()] = {nginx, redis};
    // The empty list is an entry of its own and stops the fallback to the "" services, which makes
    // this the host without any service.
    catalogue.servicesByHostKey[bare.id.uuidString()] = {};
    auto state = catalogue.makeState();
    state->loadInitialState(false);

    state->updateDraft([](Draft& d) { d.scope = Scope::hostState; });
    // A new scope brings its own first metric and the condition that suits it, since the CPU
    // metric and "greater than" make no sense for a host's state.
    EXPECT_EQ(state->draft().metricID, "reachability");
    EXPECT_EQ(state->draft().condition, Condition::equals);

    state->updateDraft([](Draft& d) { d.scope = Scope::resources; });
    EXPECT_EQ(state->draft().metricID, "cpu");
    // Choosing a preset changes the metric and is also remembered in the draft, which matters
    // below when the scope leaves resources and returns.
    state->selectResourcePreset("ram");
    EXPECT_EQ(state->draft().resourcePreset, "ram");
    EXPECT_EQ(state->draft().metricID, "ram");
    state->updateDraft([](Draft& d) { d.scope = Scope::commonServices; });
    // The first common service in catalogue order is picked, here nginx before redis.
    EXPECT_EQ(state->draft().metricID, nginx.id);
    state->updateDraft([](Draft& d) { d.scope = Scope::resources; });
    EXPECT_EQ(state->draft().metricID, "ram") << "the last resource preset comes back";
    EXPECT_EQ(state->draft().condition, Condition::greaterThan);

    // A host whose catalogue has no common service sends the draft back to CPU and the resources scope.
    state->updateDraft([&](Draft& d) {
        // Host and scope change within one edit, so the reactions see the final combination and
        // not a step in between.
        d.hostKey = web.id.uuidString();
        d.scope = Scope::commonServices;
    });
    EXPECT_EQ(state->draft().metricID, nginx.id);
    // This host offers no service, so the common-services scope can't stay. The remembered preset
    // decides which metric replaces nginx, and that is still "ram" from the choice made above.
    state->updateDraft([&](Draft& d) { d.hostKey = bare.id.uuidString(); });
    EXPECT_EQ(state->draft().metricID, "ram");
    EXPECT_EQ(state->draft().scope, Scope::resources);

    // A non-integer threshold is repaired when the metric kind changes.
    state->updateDraft([](Draft& d) { d.freshnessThresholdText = "x"; });
    state->updateDraft([](Draft& d) {
        d.scope = Scope::hostState;
    });
    // The scope change put the draft on reachability, so this is a further change of metric kind.
    // It brings the condition for freshness, and the unusable "x" has to be replaced by 60 by the
    // time the field is shown.
    state->updateDraft([](Draft& d) { d.metricID = "last-update"; });
    EXPECT_EQ(state->draft().condition, Condition::notUpdatedFor);
    EXPECT_EQ(state->draft().freshnessThresholdText, "60");

    // Custom monitors: the metric id follows name and mode; a custom check keeps python.
    state->updateDraft([](Draft& d) { d.scope = Scope::customService; });
    // Without a name there is no slug, and the id is the bare one.
    EXPECT_EQ(state->draft().metricID, "service:custom");
    EXPECT_EQ(state->draft().condition, Condition::equals);
    state->updateDraft([](Draft& d) { d.customName = "Billing Worker"; });
    EXPECT_EQ(state->draft().metricID, "service:custom:billing-worker");
    // Only the mode changes: the slug stays and the prefix turns from "service:custom:" into
    // "custom-check:".
    state->updateDraft([](Draft& d) { d.customMonitorMode = Mode::python; });
    EXPECT_EQ(state->draft().metricID, "custom-check:billing-worker");
    // A bash check with this name would have the same id, so the mode can't be worked out from the
    // metric. The reactions to the new id must leave the chosen mode and scope as they are.
    EXPECT_EQ(state->draft().customMonitorMode, Mode::python);
    EXPECT_EQ(state->draft().scope, Scope::customService);
}

// A text that matches no raw value exactly, letter case included, leaves the field unchanged. Each
// pair of steps shows first the default surviving a near miss and then the exact text being taken.
// Saved rules are read less strictly: there "DEGRADED" is accepted.
TEST(AlertRulesModalState, TextBindingsTakeOnlyExactRawValues) {
    Catalogue catalogue;
    auto state = catalogue.makeState();
    state->setSeverityText("Critical");
    EXPECT_EQ(state->draft().severity, Severity::warning);
    state->setSeverityText("critical");
    EXPECT_EQ(state->draft().severity, Severity::critical);
    state->setConditionText("lessthan");
    EXPECT_EQ(state->draft().condition, Condition::greaterThan);
    state->setConditionText("lessThan");
    EXPECT_EQ(state->draft().condition, Condition::lessThan);
    state->setServiceThresholdText("Running");
    EXPECT_EQ(state->draft().serviceThreshold, DashboardServiceState::stopped);
    state->setServiceThresholdText("degraded");
    EXPECT_EQ(state->draft().serviceThreshold, DashboardServiceState::degraded);
    state->setReachabilityThresholdText("STALE");
    EXPECT_EQ(state->draft().reachabilityThreshold, DashboardReachabilityState::offline);
    state->setReachabilityThresholdText("stale");
    EXPECT_EQ(state->draft().reachabilityThreshold, DashboardReachabilityState::stale);
}

TEST(AlertRulesModalState, HostPickerFiltersAndKeepsTheSavedHostShown) {
    Catalogue catalogue;
    const auto webB = host("Web-b", "10.0.0.2");
    // The tag of its own gives the search something to find that is in neither the name nor the
    // address.
    const auto db = host("db", "192.168.0.9", Host::Kind::ssh, "postgres");
    const auto webA = host("web-a", "10.0.0.1");
    catalogue.hosts = {webB, db, webA};
    auto state = catalogue.makeState();
    const auto keys = [&] {
        std::vector<std::string> result;
        for (const auto& option : state->filteredHostOptions()) result.push_back(option.key);
        return result;
    };
    const auto all = std::string("ALL");
    // The entry for every server comes first and the hosts follow by name without regard to case:
    // db, web-a, Web-b. A query is trimmed and can match a name, a host's own tag or its
    // environment tag, as "prod" does. The first entry answers to its key "ALL" and to words of
    // its label "Toate serverele", so "SERV" finds it and no host.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"", {all, db.id.uuidString(), webA.id.uuidString(), webB.id.uuidString()}},
        {"   ", {all, db.id.uuidString(), webA.id.uuidString(), webB.id.uuidString()}},
        {"web", {webA.id.uuidString(), webB.id.uuidString()}},
        {"ALL", {all}},
        {"toate", {all}},
        {"SERV", {all}},
        {"POSTGRES", {db.id.uuidString()}},
        {"prod", {webA.id.uuidString(), webB.id.uuidString()}},
        {"nothing", {}},
    };
    for (const auto& [query, expected] : cases) {
        state->setHostSearchQuery(query);
        EXPECT_EQ(keys(), expected) << "'" << query << "'";
        // The count covers real hosts only, so the entry for every server is subtracted when it is
        // listed: four entries give 3, and the query "ALL" gives 0. empty is tested before front
        // because an empty vector has no first element.
        EXPECT_EQ(state->availableHostCount(),
                  static_cast<int>(expected.size()) - (expected.empty() || expected.front() != all ? 0 : 1))
            << query;
    }
    // The last query of the loop matched nothing, yet the full list is still there: only
    // filteredHostOptions follows the search. Index 0 is the entry for every server. The label
    // adds the environment tag, not the host's own tag.
    EXPECT_EQ(state->hostOptions()[1].label, "db · DEV");

    // The menu shows the draft's own host even when the search hides it.
    state->updateDraft([&](Draft& d) { d.hostKey = db.id.uuidString(); });
    // Searching only narrows the list to choose from. It must not change the draft's host, or
    // typing in the box would retarget the rule.
    state->setHostSearchQuery("web");
    EXPECT_EQ(state->hostLabel(), "db · DEV");
    EXPECT_EQ(state->draft().hostKey, db.id.uuidString());
}

TEST(AlertRulesModalState, MissingHostIsShownAsMissing) {
    Catalogue catalogue;
    const auto gone = UUID::random();
    // The preferred host becomes the host of a new draft. This id belongs to none of the hosts
    // added on the next line.
    catalogue.preferred = gone;
    catalogue.hosts = {host("b", "10.0.0.2"), host("a", "10.0.0.1"), host("desk", "10.0.0.3", Host::Kind::rdp)};
    auto state = catalogue.makeState();
    state->loadInitialState(false);
    // The unknown id is kept and shown as missing. Falling back to every server would silently
    // widen what the rule applies to.
    EXPECT_EQ(state->draft().hostKey, gone.uuidString());
    EXPECT_TRUE(state->isDraftHostMissing());
    EXPECT_EQ(state->hostLabel(), "Server lipsa");
    EXPECT_TRUE(state->formulaText().starts_with("Server lipsa · CPU % ")) << state->formulaText();
    EXPECT_EQ(state->makeRule().hostID, gone) << "the rule still targets the host";
    // The test host list falls back to every SSH host by name.
    const auto options = state->testHostOptions();
    // The RDP host is left out, which leaves two. They come by name, so "a" is first although "b"
    // was added first, and the first one is also the selected test host.
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].label, "a · PROD");
    EXPECT_EQ(state->testHostKey(), options[0].key);
}

// The test host list depends on the draft's host: with every server chosen it offers SSH hosts,
// and with one host chosen just that host. testHostKey follows by itself, from empty to the desk's
// id, without the test ever setting it.
TEST(AlertRulesModalState, TestHostsFollowTheDraftHost) {
    Catalogue catalogue;
    const auto desk = host("desk", "10.0.0.3", Host::Kind::rdp);
    catalogue.hosts = {desk};
    auto state = catalogue.makeState();
    state->loadInitialState(false);
    EXPECT_TRUE(state->testHostOptions().empty()) << "only SSH hosts for every server";
    EXPECT_EQ(state->testHostKey(), "");
    state->updateDraft([&](Draft& d) { d.hostKey = desk.id.uuidString(); });
    ASSERT_EQ(state->testHostOptions().size(), 1u) << "a chosen host is offered whatever its kinds";
    EXPECT_EQ(state->testHostKey(), desk.id.uuidString());
}

TEST(AlertRulesModalState, PreviewSentenceAndDescriptions) {
    Catalogue catalogue;
    auto state = catalogue.makeState();
    state->loadInitialState(false);
    // The sentence is put together from the host label, the metric's label, the condition in
    // words, the threshold with its unit and the severity in capitals. The unit depends on the
    // metric kind: % here, s for freshness, none for a state.
    EXPECT_EQ(state->formulaText(), "Toate serverele · CPU % mai mare decât 85% → WARNING");
    state->updateDraft([](Draft& d) {
        // Metric, condition and threshold in the next sentence come from the reactions and the
        // defaults; this edit sets only the scope and the severity.
        d.scope = Scope::hostState;
        d.severity = Severity::critical;
    });
    EXPECT_EQ(state->formulaText(), "Toate serverele · Reachability este offline → CRITICAL");
    EXPECT_EQ(state->thresholdTitle(), "Stare host");
    state->updateDraft([](Draft& d) { d.metricID = "last-update"; });
    EXPECT_EQ(state->formulaText(), "Toate serverele · Last update mai vechi decât 60s → CRITICAL");
    EXPECT_EQ(state->thresholdTitle(), "Prag (sec)");
    state->updateDraft([](Draft& d) { d.scope = Scope::customService; });
    EXPECT_EQ(state->thresholdTitle(), "Stare asteptata");
    EXPECT_TRUE(state->scopeDescription().starts_with("Introduci numele")) << state->scopeDescription();
    // Staying in the same scope, the mode alone changes both the threshold title and the
    // description.
    state->updateDraft([](Draft& d) { d.customMonitorMode = Mode::python; });
    EXPECT_EQ(state->thresholdTitle(), "Rezultat script");
    EXPECT_TRUE(state->scopeDescription().starts_with("Rulezi un script")) << state->scopeDescription();
    // No name was typed, so the sentence uses the default label of the mode. The severity set at
    // the start has survived all the scope changes.
    EXPECT_EQ(state->formulaText(), "Toate serverele · Script Python este stopped → CRITICAL");
}

// The templates are pinned by their exact size, so any edit to their text, even one space, has to
// be matched by a new number here. Service mode has no script and so no templates.
TEST(AlertRulesModalState, ScriptTemplatesHaveTheirDocumentedLengths) {
    const auto bash = AlertRulesTexts::customScriptTemplates(Mode::bash);
    const auto python = AlertRulesTexts::customScriptTemplates(Mode::python);
    ASSERT_EQ(bash.size(), 2u);
    ASSERT_EQ(python.size(), 2u);
    EXPECT_EQ(bash[0].text.size(), 140u);
    EXPECT_EQ(bash[1].text.size(), 186u);
    EXPECT_EQ(python[0].text.size(), 258u);
    EXPECT_EQ(python[1].text.size(), 160u);
    EXPECT_NE(python[0].text.find("urlopen(\"http://127.0.0.1/health\", timeout=3)"), std::string::npos);
    EXPECT_TRUE(AlertRulesTexts::customScriptTemplates(Mode::service).empty());
}

TEST(AlertRulesModalState, SaveDeleteAndCancelWriteTheListAndClose) {
    Catalogue catalogue;
    auto first = rule({"cpu", "CPU %", Kind::resource}, "80");
    auto second = rule({"disk", "Disk %", Kind::resource}, "90");
    catalogue.rules = {first, second};

    // A new rule goes first.
    auto state = catalogue.makeState();
    state->loadInitialState(false);
    state->saveRule();
    // The list is now the new rule, the CPU rule at 80 and the disk rule, in that order; the later
    // steps count on these positions.
    ASSERT_EQ(catalogue.rules.size(), 3u);
    EXPECT_EQ(catalogue.rules[0].metric.id, "cpu");
    EXPECT_EQ(catalogue.rules[0].createdAt, Date{5000});
    EXPECT_EQ(catalogue.closes, 1);

    // An edited rule keeps its place, id and creation date.
    catalogue.editing = second.id;
    // Each showing of the sheet is played by a fresh state over the same catalogue, so what was
    // saved before is carried over only through the stored rules.
    state = catalogue.makeState();
    state->loadInitialState(false);
    state->updateDraft([](Draft& d) { d.resourceThresholdText = "75"; });
    state->saveRule();
    ASSERT_EQ(catalogue.rules.size(), 3u);
    // The disk rule is at index 2 because the rule saved before it was put in front. Saving the
    // edit must not move it.
    EXPECT_EQ(catalogue.rules[2].id, second.id);
    EXPECT_EQ(catalogue.rules[2].thresholdValue, "75");
    // The date is still the original one, although the clock would give 5000.
    EXPECT_EQ(catalogue.rules[2].createdAt, Date{1000});

    // An invalid draft is not saved and the sheet stays.
    state = catalogue.makeState();
    state->loadInitialState(false);
    state->updateDraft([](Draft& d) { d.resourceThresholdText = "x"; });
    // Counting the stores before and after catches a save that writes the list back unchanged,
    // which the list itself would not show.
    const auto stores = catalogue.stored.size();
    state->saveRule();
    EXPECT_EQ(catalogue.stored.size(), stores);
    EXPECT_EQ(catalogue.closes, 2);

    // Deleting an edited rule that was removed elsewhere still stores and closes.
    state->deleteRule(second.id);
    EXPECT_EQ(catalogue.rules.size(), 2u);
    // The second deletion finds no such rule and the list stays at two. It still counts as
    // finished and closes the sheet, which brings the closes to 4: two saves and two deletions.
    state->deleteRule(second.id);
    EXPECT_EQ(catalogue.rules.size(), 2u);
    EXPECT_EQ(catalogue.closes, 4);
    state->cancelEditor();
    EXPECT_EQ(catalogue.closes, 5);

    // A rule deleted meanwhile opens as a new rule; saved, it comes back first with its old id.
    catalogue.editing = first.id;
    state = catalogue.makeState();
    state->loadInitialState(false);
    EXPECT_EQ(state->draft().existingRuleID, first.id);
    // The list holds the new rule and then the CPU rule, so this removes the one being edited
    // after the draft was loaded from it.
    catalogue.rules.erase(catalogue.rules.begin() + 1);
    state->saveRule();
    EXPECT_EQ(catalogue.rules.front().id, first.id);
    // The date of the removed rule can't be looked up any more, so the clock supplies it.
    EXPECT_EQ(catalogue.rules.front().createdAt, Date{5000});
}

// A rule test's outcome lands only while the draft, the test host and the run it answers still stand.
TEST(AlertRulesModalState, StaleTestOutcomesAreDropped) {
    Catalogue catalogue;
    const auto a = host("a", "10.0.0.1");
    const auto b = host("b", "10.0.0.2");
    catalogue.hosts = {a, b};
    auto state = catalogue.makeState();
    state->loadInitialState(false);
    state->updateDraft([](Draft& d) {
        d.scope = Scope::customService;
        d.customMonitorMode = Mode::bash;
        d.customName = "check";
        d.customScriptBody = "  echo running ";
    });
    ASSERT_TRUE(state->canRunTest());
    // This one result serves several runs below; the state compares it as a whole and hands it
    // back unchanged.
    DashboardAlertRuleTestResult result;
    result.hostID = a.id;
    result.state = DashboardServiceState::running;

    state->runRuleTest();
    ASSERT_EQ(catalogue.tests.size(), 1u);
    // Refers to an element inside the tests vector. The next runRuleTest appends to that vector
    // and may move its elements, so the reference is used only before that.
    const auto& request = catalogue.tests[0].first;
    EXPECT_EQ(request.hostID, a.id);
    EXPECT_EQ(request.metric.id, "custom-check:check");
    EXPECT_EQ(request.customScriptBody, "  echo running ") << "passed as typed";
    EXPECT_EQ(request.customScriptLanguage, DashboardCustomCheckLanguage::bash);
    // The run counts as going on from the call until its callback is invoked, since nothing
    // finishes on its own here.
    EXPECT_TRUE(state->isRunningTest());
    catalogue.tests[0].second(result);
    EXPECT_EQ(state->testResult(), result);
    EXPECT_FALSE(state->isRunningTest());

    // The script changes while a test runs: its outcome is dropped.
    state->runRuleTest();
    state->updateDraft([](Draft& d) { d.customScriptBody = "echo stopped"; });
    // The edit itself ends the run as far as the sheet is concerned; it doesn't wait for the
    // outcome to come in.
    EXPECT_FALSE(state->isRunningTest());
    catalogue.tests[1].second(result);
    // The field is empty and doesn't hold the result of the first run either: the edit cleared
    // that along with the run in progress.
    EXPECT_FALSE(state->testResult());

    // The test host changes while a test runs.
    state->runRuleTest();
    state->setTestHostKey(b.id.uuidString());
    catalogue.tests[2].second(std::string("late error"));
    // Errors are dropped by the same rule as results, or a message about host a would appear while
    // b is selected.
    EXPECT_FALSE(state->testErrorMessage());

    // A failure, then a success that clears it.
    state->runRuleTest();
    // The index grows with every run, because dropped runs stay in the vector too. This run goes
    // to b, which was chosen as test host just before.
    EXPECT_EQ(catalogue.tests[3].first.hostID, b.id);
    catalogue.tests[3].second(std::string("Hostul selectat nu suportă testare prin SSH"));
    EXPECT_EQ(state->testErrorMessage(), "Hostul selectat nu suportă testare prin SSH");
    EXPECT_FALSE(state->testResult());
    state->runRuleTest();
    EXPECT_FALSE(state->testErrorMessage()) << "a new run clears the last error";
    catalogue.tests[4].second(result);
    // The result still names host a while this run went to b, and it is accepted. What ties an
    // outcome to the state is the run it answers, not the host id inside the result.
    EXPECT_EQ(state->testResult(), result);

    // A test still running when the sheet goes finds nothing to write.
    state->runRuleTest();
    // The callback is copied out so that it can be called after the test has let go of the state.
    // No check follows: the step passes if the late call returns without reaching for a state that
    // no longer exists.
    auto finish = catalogue.tests[5].second;
    state.reset();
    finish(result);
}

TEST(AlertRulesModalState, TestsRunOnlyForValidCustomMonitorsWithAHost) {
    Catalogue catalogue;
    // An SSH host is there from the start and becomes the test host, so the refusals below come
    // from the scope and the missing name.
    catalogue.hosts = {host("a", "10.0.0.1")};
    auto state = catalogue.makeState();
    state->loadInitialState(false);
    // A refused run does nothing at all: no request is started, and the only sign is that the
    // tests vector stays empty.
    state->runRuleTest();
    EXPECT_TRUE(catalogue.tests.empty()) << "resources cannot be tested";
    state->updateDraft([](Draft& d) { d.scope = Scope::customService; });
    state->runRuleTest();
    EXPECT_TRUE(catalogue.tests.empty()) << "no name";
    state->updateDraft([](Draft& d) { d.customName = "queue"; });
    state->runRuleTest();
    ASSERT_EQ(catalogue.tests.size(), 1u);
    // A service monitor is tested by its name and metric; the request carries no script.
    EXPECT_EQ(catalogue.tests[0].first.customScriptBody, std::nullopt);
    EXPECT_EQ(catalogue.tests[0].first.customName, "queue");
    EXPECT_EQ(catalogue.tests[0].first.metric.id, "service:custom:queue");
}

TEST(AlertRulesModalState, LoadingForAnotherRuleClearsSearchesAndTestOutput) {
    Catalogue catalogue;
    auto saved = rule(reportWorker, "running");
    catalogue.rules = {saved};
    catalogue.hosts = {host("a", "10.0.0.1")};
    auto state = catalogue.makeState();
    state->loadInitialState(false);
    state->updateDraft([](Draft& d) {
        d.scope = Scope::customService;
        d.customName = "x";
    });
    state->runRuleTest();
    // Delivers the failure at once, so there is an error message on show that the reloads below
    // can either keep or clear.
    catalogue.tests[0].second(std::string("boom"));
    state->setHostSearchQuery("a");
    state->setServiceSearchQuery("b");
    // Called with false on a state that has already loaded, this changes nothing, so the draft,
    // the searches and the message all survive.
    state->loadInitialState(false);
    EXPECT_EQ(state->testErrorMessage(), "boom") << "a second showing does not reload";
    catalogue.editing = saved.id;
    // true loads again although the state was loaded before, and the rule to edit is read anew.
    // Searches and test output belong to the earlier rule, so they go.
    state->loadInitialState(true);
    EXPECT_EQ(state->draft().existingRuleID, saved.id);
    // The saved rule has no custom name, so the name comes from the metric's label, while the id
    // stays exactly as saved.
    EXPECT_EQ(state->draft().customName, "Report Worker");
    EXPECT_EQ(state->draft().metricID, reportWorker.id);
    EXPECT_EQ(state->hostSearchQuery(), "");
    EXPECT_EQ(state->serviceSearchQuery(), "");
    EXPECT_FALSE(state->testErrorMessage());
}

TEST(AlertRulesModalState, MenuFieldLabelRule) {
    const std::vector<MenuOption> options{{"running", "running"}, {"degraded", "degraded"}};
    EXPECT_EQ(menuFieldLabel(options, "degraded", "—"), "degraded");
    // A key that isn't among the options shows the first option's label. The placeholder appears
    // only when there are no options at all.
    EXPECT_EQ(menuFieldLabel(options, "unknown", "—"), "running");
    EXPECT_EQ(menuFieldLabel({}, "unknown", "—"), "—");
}

}  // namespace
}  // namespace kestrix
