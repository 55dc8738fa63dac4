#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

class ListOrders;

// Sorts by name, the locale's case-insensitive order; equal names keep their order.
void sortHostsByName(std::vector<Host>& hosts, const ListOrders& orders);

// An optional sign and one or more ASCII digits inside the signed 64-bit range, after trimming.
std::optional<std::int64_t> integerValue(std::string_view text);
bool isIntegerText(std::string_view text);

// Lower-case ASCII letters and digits joined by single "-": other scripts are transliterated to Latin
// first, accents dropped; whatever is left becomes a separator.
std::string customMonitorSlug(std::string_view name);

// One run of the rule test, as the editor hands it over.
struct AlertRuleTestRequest {
    UUID hostID;
    DashboardMetricOption metric;
    std::optional<std::string> customName;
    std::optional<DashboardCustomCheckLanguage> customScriptLanguage;
    std::optional<std::string> customScriptBody;

    friend bool operator==(const AlertRuleTestRequest&, const AlertRuleTestRequest&) = default;
};

// A finished test: its result, or the failure's description.
using AlertRuleTestOutcome = std::variant<DashboardAlertRuleTestResult, std::string>;

// What the editor reads of and does to the application; every reader is asked afresh on each use.
struct AlertRulesEnvironment {
    std::function<std::vector<Host>()> hosts;
    std::function<std::vector<DashboardAlertRule>()> rules;
    // The metric catalogue for one host, or for every host when none is given.
    std::function<std::vector<DashboardMetricOption>(std::optional<UUID>)> metricCandidates;
    // The commands a remediation of the metric would run on the host (every host when none), in order.
    std::function<std::vector<std::string>(const DashboardMetricOption&, const std::optional<std::string>& customName,
                                           std::optional<UUID> hostID)>
        remediationCommands;
    std::function<std::string(const Host&)> environmentTag;
    // Name order for host lists: true when a goes strictly before b.
    std::function<bool(std::string_view, std::string_view)> nameBefore;
    std::function<std::optional<UUID>()> editingRuleID;
    std::function<std::optional<UUID>()> preferredHostID;
    // Replaces the stored rule list, saves it and starts a dashboard refresh.
    std::function<void(std::vector<DashboardAlertRule>)> storeRules;
    // Why the stored rule list is not in its file, in the window's language; none when it is.
    std::function<std::optional<std::string>()> saveFailure;
    std::function<void()> close;
    // Starts one test; `finished` is called once, on the main thread.
    std::function<void(AlertRuleTestRequest, std::function<void(AlertRuleTestOutcome)> finished)> startRuleTest;
    std::function<Date()> now;
};

// The alert rules sheet without its widgets: the draft, the view state, the change reactions and the actions.
// Main thread only.
class AlertRulesModalState : public std::enable_shared_from_this<AlertRulesModalState> {
public:
    enum class MonitoringScope { resources, hostState, commonServices, customService };
    enum class CustomMonitorMode { service, bash, python };

    struct Draft {
        std::optional<UUID> existingRuleID;
        std::string hostKey = "ALL";
        MonitoringScope scope = MonitoringScope::resources;
        std::string metricID = "cpu";
        std::string resourcePreset = "cpu";
        DashboardRuleCondition condition = DashboardRuleCondition::greaterThan;
        std::string resourceThresholdText = "85";
        std::string freshnessThresholdText = "60";
        DashboardServiceState serviceThreshold = DashboardServiceState::stopped;
        DashboardReachabilityState reachabilityThreshold = DashboardReachabilityState::offline;
        DashboardAlertItem::Severity severity = DashboardAlertItem::Severity::warning;
        bool notifyInApp = true;
        bool autoExecRemediation = false;
        bool isEnabled = true;
        CustomMonitorMode customMonitorMode = CustomMonitorMode::service;
        std::string customName;
        std::string customScriptBody;

        // The draft of a saved rule.
        static Draft from(const DashboardAlertRule& rule);

        friend bool operator==(const Draft&, const Draft&) = default;
    };

    struct HostOption {
        std::string key;
        std::string label;
        friend bool operator==(const HostOption&, const HostOption&) = default;
    };

    static constexpr std::string_view allHostsKey = "ALL";
    static constexpr std::string_view allHostsLabel = "Toate serverele";

    static std::vector<DashboardRuleCondition> allowedRuleConditions(DashboardRuleMetricKind kind);

    explicit AlertRulesModalState(AlertRulesEnvironment environment);

    const Draft& draft() const { return draft_; }
    // Changes the draft, then runs the change reactions for the watched fields that changed.
    void updateDraft(const std::function<void(Draft&)>& change);
    // Replaces the draft without reactions (a test's starting point).
    void setDraftQuietly(Draft draft) { draft_ = std::move(draft); }

    const std::string& hostSearchQuery() const { return hostSearchQuery_; }
    void setHostSearchQuery(std::string query) { hostSearchQuery_ = std::move(query); }
    const std::string& serviceSearchQuery() const { return serviceSearchQuery_; }
    void setServiceSearchQuery(std::string query) { serviceSearchQuery_ = std::move(query); }
    const std::string& testHostKey() const { return testHostKey_; }
    // A new test host makes a running test's outcome stale.
    void setTestHostKey(std::string key);
    const std::optional<DashboardAlertRuleTestResult>& testResult() const { return testResult_; }
    const std::optional<std::string>& testErrorMessage() const { return testErrorMessage_; }
    // Why the rule the sheet saved is in the list but not in its file; the sheet stays open while it is said.
    const std::optional<std::string>& saveFailureMessage() const { return saveFailureMessage_; }
    bool isRunningTest() const { return isRunningTest_; }
    bool didLoadInitialState() const { return didLoadInitialState_; }
    // Shown for a host key that names no host of the catalogue.
    std::string missingHostLabel = "Server lipsa";
    // The every-host entry and the condition words of the formula, in the window's language.
    std::string allHostsText = std::string(allHostsLabel);
    std::function<std::string(std::string_view)> conditionWords = [](std::string_view words) { return std::string(words); };

    // Loading and repairs.
    void loadInitialState(bool force);
    void normalizeMetricSelection();
    void normalizeConditionAndThreshold();
    void alignScopeWithMetric();
    void reconcileTestHost();

    // Derived values.
    std::optional<UUID> draftHostID() const;
    std::vector<DashboardMetricOption> metricCandidates() const;
    std::vector<DashboardMetricOption> metricOptions() const;
    std::vector<DashboardMetricOption> commonServiceOptions() const;
    static bool isCommonServiceOption(const DashboardMetricOption& option);
    // The custom monitor's option; a slug another monitor's saved rule already uses gets a short suffix.
    DashboardMetricOption customMetricID() const;
    DashboardMetricOption selectedMetricOption() const;
    std::string thresholdValueText() const;
    std::string thresholdDisplayText() const;
    std::optional<DashboardCustomCheckLanguage> customScriptLanguage() const;
    std::vector<HostOption> hostOptions() const;
    bool hostMatchesSearch(const Host& host, std::string_view query) const;
    std::vector<HostOption> filteredHostOptions() const;
    int availableHostCount() const;
    // The label of the draft's own host, whatever the search shows; the missing-host label for a lost host.
    std::string hostLabel() const;
    // Whether the draft targets a host id the catalogue no longer holds.
    bool isDraftHostMissing() const;
    std::vector<HostOption> testHostOptions() const;
    bool isDraftValid() const;
    // Why the threshold of a resource or freshness metric cannot be saved: not a whole number, or outside
    // 0…100 % or 1…86400 s. None for the other kinds.
    std::optional<std::string> thresholdProblem() const;
    // Why the custom service name cannot be saved; none for a name a service unit may carry, or no name yet.
    std::optional<std::string> customNameProblem() const;
    // What the remediation toggle would run for the draft; empty when it would run nothing.
    std::vector<std::string> remediationCommands() const;
    bool canRunTest() const;
    DashboardAlertRule makeRule() const;

    // The preview.
    std::string formulaHostLabel() const;
    std::string formulaMetricTitle() const;
    std::string formulaText() const;
    std::string scopeDescription() const;
    std::string thresholdTitle() const;

    // Text bindings of the menus: writing an unknown text leaves the draft unchanged.
    std::string conditionText() const;
    void setConditionText(std::string_view text);
    std::string severityText() const;
    void setSeverityText(std::string_view text);
    std::string serviceThresholdText() const;
    void setServiceThresholdText(std::string_view text);
    std::string reachabilityThresholdText() const;
    void setReachabilityThresholdText(std::string_view text);

    // Actions.
    void selectResourcePreset(const std::string& id);
    void saveRule();
    void deleteRule(const UUID& id);
    void cancelEditor();
    void runRuleTest();

    // Bumped whenever a running test's outcome would no longer match what the sheet shows.
    std::uint64_t testGeneration() const { return testGeneration_; }

    // Called after every change of the view state, for the widget to redraw.
    std::function<void()> onChange;

private:
    void clearTestOutput();
    void runReactions(const Draft& before);
    void finishTest(std::uint64_t generation, AlertRuleTestOutcome outcome);
    std::vector<Host> sortedHosts() const;
    std::string hostOptionLabel(const Host& host) const;
    void announce() const;

    AlertRulesEnvironment environment_;
    Draft draft_;
    std::string hostSearchQuery_;
    std::string serviceSearchQuery_;
    std::string testHostKey_;
    std::optional<DashboardAlertRuleTestResult> testResult_;
    std::optional<std::string> testErrorMessage_;
    std::optional<std::string> saveFailureMessage_;
    bool isRunningTest_ = false;
    bool didLoadInitialState_ = false;
    std::uint64_t testGeneration_ = 0;
};

template <>
struct RawValues<AlertRulesModalState::MonitoringScope> {
    static constexpr std::array table{
        std::pair{AlertRulesModalState::MonitoringScope::resources, std::string_view("resources")},
        std::pair{AlertRulesModalState::MonitoringScope::hostState, std::string_view("hostState")},
        std::pair{AlertRulesModalState::MonitoringScope::commonServices, std::string_view("commonServices")},
        std::pair{AlertRulesModalState::MonitoringScope::customService, std::string_view("customService")},
    };
};

template <>
struct RawValues<AlertRulesModalState::CustomMonitorMode> {
    static constexpr std::array table{
        std::pair{AlertRulesModalState::CustomMonitorMode::service, std::string_view("service")},
        std::pair{AlertRulesModalState::CustomMonitorMode::bash, std::string_view("bash")},
        std::pair{AlertRulesModalState::CustomMonitorMode::python, std::string_view("python")},
    };
};

// The fixed texts and lists the sheet's sections show.
struct AlertRulesTexts {
    struct Card {
        std::string_view title;
        std::string_view subtitle;
    };
    struct Template {
        std::string_view label;
        std::string text;
    };
    static Card scopeCard(AlertRulesModalState::MonitoringScope scope);
    static Card customModeCard(AlertRulesModalState::CustomMonitorMode mode);
    // "CPU", "RAM", "Disk" with their metric ids.
    struct MetricCard {
        std::string_view title;
        std::string_view metricID;
        std::string_view subtitle;
    };
    static const std::vector<MetricCard>& resourceMetricCards();
    static const std::vector<std::string_view>& resourceThresholdPresets();
    static std::string_view conditionTitle(DashboardRuleCondition condition);
    static const std::vector<std::string_view>& nameSuggestions();
    static std::vector<Template> customScriptTemplates(AlertRulesModalState::CustomMonitorMode mode);
    static std::string_view nameLabel(AlertRulesModalState::CustomMonitorMode mode);
    static std::string_view namePlaceholder(AlertRulesModalState::CustomMonitorMode mode);
    static std::string_view scriptLabel(AlertRulesModalState::CustomMonitorMode mode);
    static std::string_view scriptHint(AlertRulesModalState::CustomMonitorMode mode);
};

// The title of a menu field: the matching option's, else the first option's, else the placeholder.
struct MenuOption {
    std::string value;
    std::string title;
    friend bool operator==(const MenuOption&, const MenuOption&) = default;
};
std::string menuFieldLabel(const std::vector<MenuOption>& options, std::string_view selection,
                           std::string_view placeholder);

}  // namespace kestrix
