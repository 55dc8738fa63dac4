#include "ui/alerts/AlertRulesModalState.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "platform/RawValue.hpp"
#include "platform/Text.hpp"
#include "state/ListOrders.hpp"

namespace kestrix {

using Scope = AlertRulesModalState::MonitoringScope;
using Mode = AlertRulesModalState::CustomMonitorMode;
using Kind = DashboardRuleMetricKind;

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool isResourcePreset(std::string_view id) { return id == "cpu" || id == "ram" || id == "disk"; }

const DashboardMetricOption& cpuOption() {
    static const DashboardMetricOption option{"cpu", "CPU %", Kind::resource};
    return option;
}

// Any script to Latin, then Latin to ASCII; built once, used on the main thread only.
std::string transliteratedToASCII(std::string_view text) {
    static std::once_flag once;
    static std::unique_ptr<icu::Transliterator> transliterator;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        transliterator.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) transliterator.reset();
    });
    if (!transliterator) return std::string(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    transliterator->transliterate(unicode);
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// A short, stable tag of a monitor's name: 24 bits of its FNV-1a hash in hex.
std::string nameTag(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char byte : name) {
        hash ^= byte;
        hash *= 16777619u;
    }
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%06x", hash & 0xFFFFFFu);
    return buffer;
}

std::string monitorName(const DashboardAlertRule& rule) {
    if (rule.customName) {
        auto name = text::trimmed(*rule.customName);
        if (!name.empty()) return name;
    }
    return text::trimmed(rule.metric.title);
}

template <typename E>
std::optional<E> exactRaw(std::string_view text) {
    return fromRawValue<E>(text);
}

}  // namespace

void sortHostsByName(std::vector<Host>& hosts, const ListOrders& orders) {
    std::stable_sort(hosts.begin(), hosts.end(),
                     [&](const Host& a, const Host& b) { return orders.textBefore(a.name, b.name); });
}

std::optional<std::int64_t> integerValue(std::string_view raw) { return text::integerValue(text::trimmingWhitespaceAndNewlines(raw)); }

bool isIntegerText(std::string_view raw) { return integerValue(raw).has_value(); }

std::string customMonitorSlug(std::string_view name) {
    const auto lowered = text::lowercased(transliteratedToASCII(text::trimmed(name)));
    std::string slug;
    bool pendingSeparator = false;
    for (const char c : lowered) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!kept) {
            pendingSeparator = true;
            continue;
        }
        if (pendingSeparator && !slug.empty()) slug.push_back('-');
        pendingSeparator = false;
        slug.push_back(c);
    }
    return slug;
}

std::string menuFieldLabel(const std::vector<MenuOption>& options, std::string_view selection,
                           std::string_view placeholder) {
    if (options.empty()) return std::string(placeholder);
    for (const auto& option : options) {
        if (option.value == selection) return option.title;
    }
    return options.front().title;
}

// MARK: the draft

AlertRulesModalState::Draft AlertRulesModalState::Draft::from(const DashboardAlertRule& rule) {
    Draft draft;
    draft.existingRuleID = rule.id;
    draft.hostKey = rule.hostID ? rule.hostID->uuidString() : std::string(allHostsKey);
    draft.metricID = rule.metric.id;
    draft.resourcePreset = isResourcePreset(rule.metric.id) ? rule.metric.id : "cpu";
    draft.condition = rule.condition;
    const auto kind = rule.metric.kind;
    draft.resourceThresholdText = kind == Kind::resource ? rule.thresholdValue : "85";
    draft.freshnessThresholdText = kind == Kind::freshness ? rule.thresholdValue : "60";
    draft.severity = rule.severity;
    draft.notifyInApp = rule.notifyInApp;
    draft.autoExecRemediation = rule.autoExecRemediation;
    draft.isEnabled = rule.isEnabled;
    const bool customService = startsWith(rule.metric.id, "service:custom");
    if (rule.customName) {
        draft.customName = *rule.customName;
    } else if (customService || kind == Kind::customCheck) {
        draft.customName = rule.metric.title;
    }
    draft.customScriptBody = rule.customScriptBody.value_or("");
    switch (kind) {
        case Kind::resource:
            draft.scope = Scope::resources;
            break;
        case Kind::reachability:
        case Kind::freshness:
            draft.scope = Scope::hostState;
            break;
        case Kind::service:
            draft.scope = customService ? Scope::customService : Scope::commonServices;
            draft.customMonitorMode = Mode::service;
            break;
        case Kind::customCheck:
            draft.scope = Scope::customService;
            draft.customMonitorMode =
                rule.customScriptLanguage == DashboardCustomCheckLanguage::python ? Mode::python : Mode::bash;
            break;
    }
    const auto lowered = text::lowercased(rule.thresholdValue);
    if (kind == Kind::service || kind == Kind::customCheck) {
        if (const auto state = fromRawValue<DashboardServiceState>(lowered);
            state && *state != DashboardServiceState::unknown) {
            draft.serviceThreshold = *state;
        }
    }
    if (const auto state = fromRawValue<DashboardReachabilityState>(lowered)) draft.reachabilityThreshold = *state;
    return draft;
}

std::vector<DashboardRuleCondition> AlertRulesModalState::allowedRuleConditions(Kind kind) {
    using C = DashboardRuleCondition;
    switch (kind) {
        case Kind::resource:
            return {C::greaterThan, C::lessThan};
        case Kind::freshness:
            return {C::notUpdatedFor};
        case Kind::service:
        case Kind::reachability:
        case Kind::customCheck:
            return {C::equals};
    }
    return {C::equals};
}

AlertRulesModalState::AlertRulesModalState(AlertRulesEnvironment environment)
    : environment_(std::move(environment)) {}

void AlertRulesModalState::announce() const {
    if (onChange) onChange();
}

void AlertRulesModalState::updateDraft(const std::function<void(Draft&)>& change) {
    const auto before = draft_;
    change(draft_);
    runReactions(before);
    announce();
}

void AlertRulesModalState::runReactions(const Draft& before) {
    auto previous = before;
    // Each round answers the changes of the one before; the repairs settle within a few rounds.
    for (int round = 0; round < 8; ++round) {
        const auto current = draft_;
        const bool hostKey = previous.hostKey != current.hostKey;
        const bool scope = previous.scope != current.scope;
        const bool metric = previous.metricID != current.metricID;
        const bool mode = previous.customMonitorMode != current.customMonitorMode;
        const bool name = previous.customName != current.customName;
        const bool body = previous.customScriptBody != current.customScriptBody;
        if (!(hostKey || scope || metric || mode || name || body)) return;
        previous = current;
        if (hostKey || scope) {
            normalizeMetricSelection();
            normalizeConditionAndThreshold();
            reconcileTestHost();
            clearTestOutput();
        }
        if (metric) {
            alignScopeWithMetric();
            normalizeConditionAndThreshold();
            clearTestOutput();
        }
        if (mode) {
            normalizeMetricSelection();
            normalizeConditionAndThreshold();
            clearTestOutput();
        }
        if (name && draft_.scope == Scope::customService) {
            normalizeMetricSelection();
            reconcileTestHost();
            clearTestOutput();
        }
        if (body) clearTestOutput();
    }
}

void AlertRulesModalState::clearTestOutput() {
    testResult_.reset();
    testErrorMessage_.reset();
    // A test under way answers for a draft that no longer stands.
    ++testGeneration_;
    isRunningTest_ = false;
}

void AlertRulesModalState::setTestHostKey(std::string key) {
    if (key == testHostKey_) return;
    testHostKey_ = std::move(key);
    if (isRunningTest_) {
        ++testGeneration_;
        isRunningTest_ = false;
    }
    announce();
}

// MARK: loading and repairs

void AlertRulesModalState::loadInitialState(bool force) {
    if (!force && didLoadInitialState_) return;
    const auto before = draft_;
    std::optional<DashboardAlertRule> rule;
    if (const auto id = environment_.editingRuleID ? environment_.editingRuleID() : std::nullopt) {
        for (const auto& candidate : environment_.rules()) {
            if (candidate.id == *id) {
                rule = candidate;
                break;
            }
        }
    }
    if (rule) {
        draft_ = Draft::from(*rule);
    } else {
        draft_ = Draft{};
        if (const auto host = environment_.preferredHostID ? environment_.preferredHostID() : std::nullopt) {
            draft_.hostKey = host->uuidString();
        }
    }
    hostSearchQuery_.clear();
    serviceSearchQuery_.clear();
    normalizeMetricSelection();
    normalizeConditionAndThreshold();
    reconcileTestHost();
    testResult_.reset();
    testErrorMessage_.reset();
    ++testGeneration_;
    isRunningTest_ = false;
    didLoadInitialState_ = true;
    runReactions(before);
    announce();
}

void AlertRulesModalState::normalizeMetricSelection() {
    const auto options = metricOptions();
    switch (draft_.scope) {
        case Scope::resources: {
            auto match = std::find_if(options.begin(), options.end(),
                                      [&](const auto& option) { return option.id == draft_.resourcePreset; });
            if (match != options.end()) {
                draft_.metricID = match->id;
            } else {
                draft_.metricID = options.empty() ? "cpu" : options.front().id;
            }
            break;
        }
        case Scope::customService:
            draft_.metricID = customMetricID().id;
            break;
        case Scope::hostState:
        case Scope::commonServices: {
            const bool present = std::any_of(options.begin(), options.end(),
                                             [&](const auto& option) { return option.id == draft_.metricID; });
            if (!present) draft_.metricID = options.empty() ? "cpu" : options.front().id;
            break;
        }
    }
}

void AlertRulesModalState::normalizeConditionAndThreshold() {
    const auto kind = selectedMetricOption().kind;
    const auto allowed = allowedRuleConditions(kind);
    if (std::find(allowed.begin(), allowed.end(), draft_.condition) == allowed.end()) draft_.condition = allowed.front();
    if (kind == Kind::resource && !isIntegerText(draft_.resourceThresholdText)) draft_.resourceThresholdText = "85";
    if (kind == Kind::freshness && !isIntegerText(draft_.freshnessThresholdText)) draft_.freshnessThresholdText = "60";
}

void AlertRulesModalState::alignScopeWithMetric() {
    const auto option = selectedMetricOption();
    switch (option.kind) {
        case Kind::resource:
            draft_.scope = Scope::resources;
            break;
        case Kind::service:
            if (startsWith(option.id, "service:custom")) {
                draft_.scope = Scope::customService;
                draft_.customMonitorMode = Mode::service;
            } else {
                draft_.scope = Scope::commonServices;
            }
            break;
        case Kind::customCheck:
            draft_.scope = Scope::customService;
            if (draft_.customMonitorMode != Mode::python) draft_.customMonitorMode = Mode::bash;
            break;
        case Kind::reachability:
        case Kind::freshness:
            draft_.scope = Scope::hostState;
            break;
    }
}

void AlertRulesModalState::reconcileTestHost() {
    const auto options = testHostOptions();
    const bool present = std::any_of(options.begin(), options.end(),
                                     [&](const auto& option) { return option.key == testHostKey_; });
    if (present) return;
    const auto key = options.empty() ? std::string() : options.front().key;
    if (key == testHostKey_) return;
    testHostKey_ = key;
    if (isRunningTest_) {
        ++testGeneration_;
        isRunningTest_ = false;
    }
}

// MARK: derived values

std::optional<UUID> AlertRulesModalState::draftHostID() const {
    if (draft_.hostKey == allHostsKey) return std::nullopt;
    return UUID::parse(draft_.hostKey);
}

std::vector<DashboardMetricOption> AlertRulesModalState::metricCandidates() const {
    if (!environment_.metricCandidates) return {cpuOption()};
    return environment_.metricCandidates(draftHostID());
}

std::vector<DashboardMetricOption> AlertRulesModalState::metricOptions() const {
    if (draft_.scope == Scope::commonServices) return commonServiceOptions();
    if (draft_.scope == Scope::customService) return {};
    std::vector<DashboardMetricOption> options;
    for (auto& option : metricCandidates()) {
        const bool wanted = draft_.scope == Scope::resources
                                ? option.kind == Kind::resource
                                : option.kind == Kind::reachability || option.kind == Kind::freshness;
        if (wanted) options.push_back(std::move(option));
    }
    return options;
}

std::vector<DashboardMetricOption> AlertRulesModalState::commonServiceOptions() const {
    const auto query = text::lowercased(text::trimmed(serviceSearchQuery_));
    std::vector<DashboardMetricOption> options;
    for (auto& option : metricCandidates()) {
        if (!isCommonServiceOption(option)) continue;
        if (!query.empty() && text::lowercased(option.title).find(query) == std::string::npos) continue;
        options.push_back(std::move(option));
    }
    return options;
}

bool AlertRulesModalState::isCommonServiceOption(const DashboardMetricOption& option) {
    return option.kind == Kind::service && !startsWith(option.id, "service:custom");
}

DashboardMetricOption AlertRulesModalState::customMetricID() const {
    const auto name = text::trimmed(draft_.customName);
    auto slug = customMonitorSlug(name);
    const bool service = draft_.customMonitorMode == Mode::service;
    const auto makeID = [&](const std::string& value) {
        if (service) return value.empty() ? std::string("service:custom") : "service:custom:" + value;
        return "custom-check:" + (value.empty() ? std::string(rawValue(draft_.customMonitorMode)) : value);
    };
    auto id = makeID(slug);
    // Another monitor's saved rule may already own the id: names that transliterate alike, or none at all.
    if (environment_.rules) {
        const auto ownName = text::lowercased(name);
        for (const auto& rule : environment_.rules()) {
            if (rule.id == draft_.existingRuleID || rule.metric.id != id) continue;
            if (text::lowercased(monitorName(rule)) == ownName) continue;
            id = makeID(slug.empty() ? nameTag(ownName) : slug + "-" + nameTag(ownName));
            break;
        }
    }
    DashboardMetricOption option;
    option.id = std::move(id);
    if (service) {
        option.title = name.empty() ? "Serviciu custom" : name;
        option.kind = Kind::service;
    } else {
        option.title = name.empty() ? (draft_.customMonitorMode == Mode::python ? "Script Python" : "Script Bash") : name;
        option.kind = Kind::customCheck;
    }
    return option;
}

DashboardMetricOption AlertRulesModalState::selectedMetricOption() const {
    if (draft_.scope == Scope::customService) return customMetricID();
    auto options = metricOptions();
    for (auto& option : options) {
        if (option.id == draft_.metricID) return std::move(option);
    }
    if (!options.empty()) return std::move(options.front());
    return cpuOption();
}

std::string AlertRulesModalState::thresholdValueText() const {
    switch (selectedMetricOption().kind) {
        case Kind::resource:
            return text::trimmed(draft_.resourceThresholdText);
        case Kind::freshness:
            return text::trimmed(draft_.freshnessThresholdText);
        case Kind::reachability:
            return std::string(rawValue(draft_.reachabilityThreshold));
        case Kind::service:
        case Kind::customCheck:
            return std::string(rawValue(draft_.serviceThreshold));
    }
    return {};
}

std::string AlertRulesModalState::thresholdDisplayText() const {
    const auto kind = selectedMetricOption().kind;
    auto value = thresholdValueText();
    if (kind == Kind::resource) return value + "%";
    if (kind == Kind::freshness) return value + "s";
    return value;
}

std::optional<DashboardCustomCheckLanguage> AlertRulesModalState::customScriptLanguage() const {
    if (draft_.scope != Scope::customService) return std::nullopt;
    switch (draft_.customMonitorMode) {
        case Mode::bash:
            return DashboardCustomCheckLanguage::bash;
        case Mode::python:
            return DashboardCustomCheckLanguage::python;
        case Mode::service:
            return std::nullopt;
    }
    return std::nullopt;
}

std::vector<Host> AlertRulesModalState::sortedHosts() const {
    auto hosts = environment_.hosts ? environment_.hosts() : std::vector<Host>{};
    if (environment_.nameBefore) {
        std::stable_sort(hosts.begin(), hosts.end(),
                         [&](const Host& a, const Host& b) { return environment_.nameBefore(a.name, b.name); });
    }
    return hosts;
}

std::string AlertRulesModalState::hostOptionLabel(const Host& host) const {
    const auto tag = environment_.environmentTag ? environment_.environmentTag(host) : std::string();
    return host.name + " · " + tag;
}

std::vector<AlertRulesModalState::HostOption> AlertRulesModalState::hostOptions() const {
    std::vector<HostOption> options{{std::string(allHostsKey), allHostsText}};
    for (const auto& host : sortedHosts()) options.push_back({host.id.uuidString(), hostOptionLabel(host)});
    return options;
}

bool AlertRulesModalState::hostMatchesSearch(const Host& host, std::string_view query) const {
    const auto tag = environment_.environmentTag ? environment_.environmentTag(host) : std::string();
    const auto haystack = text::lowercased(host.name + " " + host.address + " " + host.tag.value_or("") + " " + tag);
    return haystack.find(query) != std::string::npos;
}

std::vector<AlertRulesModalState::HostOption> AlertRulesModalState::filteredHostOptions() const {
    const auto query = text::trimmed(hostSearchQuery_);
    if (query.empty()) return hostOptions();
    const auto lowered = text::lowercased(query);
    std::vector<HostOption> options;
    if (std::string_view("toate serverele").find(lowered) != std::string_view::npos ||
        std::string_view("all").find(lowered) != std::string_view::npos ||
        text::lowercased(allHostsText).find(lowered) != std::string::npos) {
        options.push_back({std::string(allHostsKey), allHostsText});
    }
    for (const auto& host : sortedHosts()) {
        if (hostMatchesSearch(host, lowered)) options.push_back({host.id.uuidString(), hostOptionLabel(host)});
    }
    return options;
}

int AlertRulesModalState::availableHostCount() const {
    const auto options = filteredHostOptions();
    const auto all = std::count_if(options.begin(), options.end(),
                                   [](const auto& option) { return option.key == allHostsKey; });
    return static_cast<int>(options.size() - static_cast<std::size_t>(all));
}

bool AlertRulesModalState::isDraftHostMissing() const {
    const auto id = draftHostID();
    if (!id) return false;
    const auto hosts = environment_.hosts ? environment_.hosts() : std::vector<Host>{};
    return std::none_of(hosts.begin(), hosts.end(), [&](const Host& host) { return host.id == *id; });
}

std::string AlertRulesModalState::hostLabel() const {
    for (const auto& option : hostOptions()) {
        if (option.key == draft_.hostKey) return option.label;
    }
    // A host id that names no host still narrows the rule, so it is not shown as every host.
    if (isDraftHostMissing()) return missingHostLabel;
    return allHostsText;
}

std::vector<AlertRulesModalState::HostOption> AlertRulesModalState::testHostOptions() const {
    const auto hosts = environment_.hosts ? environment_.hosts() : std::vector<Host>{};
    if (const auto id = draftHostID()) {
        for (const auto& host : hosts) {
            if (host.id == *id) return {{host.id.uuidString(), hostOptionLabel(host)}};
        }
    }
    std::vector<HostOption> options;
    for (const auto& host : sortedHosts()) {
        const auto kinds = host.effectiveKinds();
        if (std::find(kinds.begin(), kinds.end(), Host::Kind::ssh) == kinds.end()) continue;
        options.push_back({host.id.uuidString(), hostOptionLabel(host)});
    }
    return options;
}

bool AlertRulesModalState::isDraftValid() const {
    if (draft_.scope != Scope::customService && metricOptions().empty()) return false;
    if (thresholdProblem()) return false;
    if (thresholdValueText().empty()) return false;
    if (draft_.scope != Scope::customService) return true;
    if (text::trimmed(draft_.customName).empty()) return false;
    if (draft_.customMonitorMode == Mode::service) return !customNameProblem();
    return !text::trimmed(draft_.customScriptBody).empty();
}

std::optional<std::string> AlertRulesModalState::thresholdProblem() const {
    const auto kind = selectedMetricOption().kind;
    if (kind != Kind::resource && kind != Kind::freshness) return std::nullopt;
    const bool resource = kind == Kind::resource;
    const auto value = integerValue(thresholdValueText());
    const std::int64_t lowest = resource ? 0 : 1;
    const std::int64_t highest = resource ? 100 : 86'400;
    if (value && *value >= lowest && *value <= highest) return std::nullopt;
    return std::string(resource ? "Pragul trebuie să fie un număr întreg între 0 și 100."
                                : "Pragul trebuie să fie un număr întreg de secunde între 1 și 86400.");
}

std::optional<std::string> AlertRulesModalState::customNameProblem() const {
    if (draft_.scope != Scope::customService || draft_.customMonitorMode != Mode::service) return std::nullopt;
    const auto name = text::trimmed(draft_.customName);
    if (name.empty() || isValidServiceUnitName(name)) return std::nullopt;
    return std::string(invalidServiceNameMessage);
}

std::vector<std::string> AlertRulesModalState::remediationCommands() const {
    if (!environment_.remediationCommands) return {};
    std::optional<std::string> name;
    if (draft_.scope == Scope::customService) name = text::trimmed(draft_.customName);
    return environment_.remediationCommands(selectedMetricOption(), name, draftHostID());
}

bool AlertRulesModalState::canRunTest() const {
    return draft_.scope == Scope::customService && isDraftValid() && !testHostOptions().empty();
}

DashboardAlertRule AlertRulesModalState::makeRule() const {
    DashboardAlertRule rule;
    rule.id = draft_.existingRuleID.value_or(UUID::random());
    rule.hostID = draftHostID();
    rule.metric = selectedMetricOption();
    rule.condition = draft_.condition;
    rule.severity = draft_.severity;
    rule.notifyInApp = draft_.notifyInApp;
    rule.autoExecRemediation = draft_.autoExecRemediation;
    rule.isEnabled = draft_.isEnabled;
    rule.thresholdValue = text::trimmed(thresholdValueText());
    if (draft_.scope == Scope::customService) {
        auto name = text::trimmed(draft_.customName);
        if (!name.empty()) rule.customName = std::move(name);
    }
    rule.customScriptLanguage = customScriptLanguage();
    if (draft_.scope == Scope::customService && draft_.customMonitorMode != Mode::service) {
        auto body = text::trimmed(draft_.customScriptBody);
        if (!body.empty()) rule.customScriptBody = std::move(body);
    }
    std::optional<Date> createdAt;
    if (draft_.existingRuleID && environment_.rules) {
        for (const auto& saved : environment_.rules()) {
            if (saved.id == *draft_.existingRuleID) {
                createdAt = saved.createdAt;
                break;
            }
        }
    }
    rule.createdAt = createdAt ? *createdAt : (environment_.now ? environment_.now() : Date::now());
    return rule;
}

// MARK: the preview

std::string AlertRulesModalState::formulaHostLabel() const { return hostLabel(); }

std::string AlertRulesModalState::formulaMetricTitle() const { return selectedMetricOption().title; }

std::string AlertRulesModalState::formulaText() const {
    return formulaHostLabel() + " · " + formulaMetricTitle() + " " +
           conditionWords(AlertRulesTexts::conditionTitle(draft_.condition)) + " " + thresholdDisplayText() + " → " +
           text::uppercased(rawValue(draft_.severity));
}

std::string AlertRulesModalState::scopeDescription() const {
    switch (draft_.scope) {
        case Scope::resources:
            return "Monitorizezi resursele uzuale din dashboard live. Ideal pentru praguri rapide pe CPU, RAM sau Disk.";
        case Scope::hostState:
            return "Monitorizezi reachability si starea stale. Foloseste asta cand vrei sa evidentiezi hosturile care nu "
                   "mai raporteaza date.";
        case Scope::commonServices:
            return "Monitorizezi serviciile cele mai folosite si cele detectate automat: nginx, docker/podman, postgres, "
                   "redis, php-fpm, kubelet si app service.";
        case Scope::customService:
            if (draft_.customMonitorMode == Mode::service) {
                return "Introduci numele serviciului sau procesului custom. Dashboard-ul incearca systemctl si apoi pgrep "
                       "pentru a-l marca running/stopped.";
            }
            return "Rulezi un script custom pe hosturile selectate. Scriptul poate afisa running / degraded / stopped, "
                   "sau poate folosi exit code: 0 = running, 10 = degraded, orice altceva = stopped.";
    }
    return {};
}

std::string AlertRulesModalState::thresholdTitle() const {
    switch (selectedMetricOption().kind) {
        case Kind::resource:
            return "Prag (%)";
        case Kind::service:
            return draft_.scope == Scope::customService ? "Stare asteptata" : "Stare serviciu";
        case Kind::reachability:
            return "Stare host";
        case Kind::freshness:
            return "Prag (sec)";
        case Kind::customCheck:
            return "Rezultat script";
    }
    return {};
}

// MARK: text bindings

std::string AlertRulesModalState::conditionText() const { return std::string(rawValue(draft_.condition)); }

void AlertRulesModalState::setConditionText(std::string_view text) {
    if (const auto value = exactRaw<DashboardRuleCondition>(text)) {
        updateDraft([&](Draft& draft) { draft.condition = *value; });
    }
}

std::string AlertRulesModalState::severityText() const { return std::string(rawValue(draft_.severity)); }

void AlertRulesModalState::setSeverityText(std::string_view text) {
    if (const auto value = exactRaw<DashboardAlertItem::Severity>(text)) {
        updateDraft([&](Draft& draft) { draft.severity = *value; });
    }
}

std::string AlertRulesModalState::serviceThresholdText() const {
    return std::string(rawValue(draft_.serviceThreshold));
}

void AlertRulesModalState::setServiceThresholdText(std::string_view text) {
    if (const auto value = exactRaw<DashboardServiceState>(text)) {
        updateDraft([&](Draft& draft) { draft.serviceThreshold = *value; });
    }
}

std::string AlertRulesModalState::reachabilityThresholdText() const {
    return std::string(rawValue(draft_.reachabilityThreshold));
}

void AlertRulesModalState::setReachabilityThresholdText(std::string_view text) {
    if (const auto value = exactRaw<DashboardReachabilityState>(text)) {
        updateDraft([&](Draft& draft) { draft.reachabilityThreshold = *value; });
    }
}

// MARK: actions

void AlertRulesModalState::selectResourcePreset(const std::string& id) {
    updateDraft([&](Draft& draft) { draft.resourcePreset = id; });
    updateDraft([&](Draft& draft) { draft.metricID = id; });
}

void AlertRulesModalState::saveRule() {
    if (!isDraftValid()) return;
    auto rule = makeRule();
    auto rules = environment_.rules ? environment_.rules() : std::vector<DashboardAlertRule>{};
    auto existing = draft_.existingRuleID
                        ? std::find_if(rules.begin(), rules.end(),
                                       [&](const DashboardAlertRule& saved) { return saved.id == *draft_.existingRuleID; })
                        : rules.end();
    const auto ruleID = rule.id;
    if (existing != rules.end()) {
        *existing = std::move(rule);
    } else {
        rules.insert(rules.begin(), std::move(rule));
    }
    if (environment_.storeRules) environment_.storeRules(std::move(rules));
    saveFailureMessage_ = environment_.saveFailure ? environment_.saveFailure() : std::nullopt;
    if (saveFailureMessage_) {
        // The sheet now edits the rule it put in the list, so its next save writes that rule again.
        draft_.existingRuleID = ruleID;
        announce();
        return;
    }
    if (environment_.close) environment_.close();
}

void AlertRulesModalState::deleteRule(const UUID& id) {
    auto rules = environment_.rules ? environment_.rules() : std::vector<DashboardAlertRule>{};
    std::erase_if(rules, [&](const DashboardAlertRule& rule) { return rule.id == id; });
    if (environment_.storeRules) environment_.storeRules(std::move(rules));
    if (environment_.close) environment_.close();
}

void AlertRulesModalState::cancelEditor() {
    if (environment_.close) environment_.close();
}

void AlertRulesModalState::runRuleTest() {
    if (!canRunTest()) return;
    const auto hostID = UUID::parse(testHostKey_);
    if (!hostID) return;
    isRunningTest_ = true;
    testResult_.reset();
    testErrorMessage_.reset();
    const auto generation = ++testGeneration_;
    AlertRuleTestRequest request;
    request.hostID = *hostID;
    request.metric = selectedMetricOption();
    request.customName = draft_.customName;
    request.customScriptLanguage = customScriptLanguage();
    if (draft_.customMonitorMode != Mode::service) request.customScriptBody = draft_.customScriptBody;
    announce();
    if (!environment_.startRuleTest) {
        finishTest(generation, std::string("Testarea nu este disponibila"));
        return;
    }
    environment_.startRuleTest(std::move(request), [weak = weak_from_this(), generation](AlertRuleTestOutcome outcome) {
        if (const auto state = weak.lock()) state->finishTest(generation, std::move(outcome));
    });
}

void AlertRulesModalState::finishTest(std::uint64_t generation, AlertRuleTestOutcome outcome) {
    // An outcome for an older draft, host or run is dropped.
    if (generation != testGeneration_) return;
    if (auto* result = std::get_if<DashboardAlertRuleTestResult>(&outcome)) {
        testResult_ = std::move(*result);
    } else {
        testErrorMessage_ = std::move(std::get<std::string>(outcome));
    }
    isRunningTest_ = false;
    announce();
}

// MARK: fixed texts

AlertRulesTexts::Card AlertRulesTexts::scopeCard(Scope scope) {
    switch (scope) {
        case Scope::resources:
            return {"Resurse", "CPU, RAM, Disk"};
        case Scope::hostState:
            return {"Host", "Reachability, stale"};
        case Scope::commonServices:
            return {"Servicii uzuale", "nginx, docker, postgres"};
        case Scope::customService:
            return {"Serviciu custom", "serviciu propriu sau script"};
    }
    return {};
}

AlertRulesTexts::Card AlertRulesTexts::customModeCard(Mode mode) {
    switch (mode) {
        case Mode::service:
            return {"Serviciu", "systemctl / pgrep dupa nume"};
        case Mode::bash:
            return {"Script Bash", "exit 0 = running"};
        case Mode::python:
            return {"Script Python", "python3/python, exit 0 = running"};
    }
    return {};
}

const std::vector<AlertRulesTexts::MetricCard>& AlertRulesTexts::resourceMetricCards() {
    static const std::vector<MetricCard> cards{
        {"CPU", "cpu", "load / procese"}, {"RAM", "ram", "memorie folosita"}, {"Disk", "disk", "spatiu ocupat"}};
    return cards;
}

const std::vector<std::string_view>& AlertRulesTexts::resourceThresholdPresets() {
    static const std::vector<std::string_view> presets{"70", "85", "95"};
    return presets;
}

std::string_view AlertRulesTexts::conditionTitle(DashboardRuleCondition condition) {
    switch (condition) {
        case DashboardRuleCondition::greaterThan:
            return "mai mare decât";
        case DashboardRuleCondition::lessThan:
            return "mai mic decât";
        case DashboardRuleCondition::equals:
            return "este";
        case DashboardRuleCondition::notUpdatedFor:
            return "mai vechi decât";
    }
    return {};
}

const std::vector<std::string_view>& AlertRulesTexts::nameSuggestions() {
    static const std::vector<std::string_view> names{"nginx", "docker",       "podman",      "postgres",
                                                     "redis", "php-fpm", "queue-worker", "api-service"};
    return names;
}

std::vector<AlertRulesTexts::Template> AlertRulesTexts::customScriptTemplates(Mode mode) {
    const std::string health = "http://127.0.0.1/health";
    switch (mode) {
        case Mode::service:
            return {};
        case Mode::bash:
            return {
                {"HTTP 200", "if command -v curl >/dev/null 2>&1 && curl -fsS " + health +
                                 " >/dev/null 2>&1; then\n  echo running\n  exit 0\nfi\necho stopped\nexit 1"},
                {"Queue lag warn",
                 "lag=$(cat /tmp/queue-lag.txt 2>/dev/null || echo 9999)\nif [ \"$lag\" -lt 100 ]; then\n  echo "
                 "running\n  exit 0\nfi\nif [ \"$lag\" -lt 500 ]; then\n  echo degraded\n  exit 10\nfi\necho "
                 "stopped\nexit 1"},
            };
        case Mode::python:
            return {
                {"HTTP 200", "import sys\nfrom urllib.request import urlopen\n\ntry:\n    status = urlopen(\"" + health +
                                 "\", timeout=3).status\nexcept Exception:\n    print(\"stopped\")\n    sys.exit(1)\n\n"
                                 "print(\"running\" if status == 200 else \"stopped\")\nsys.exit(0 if status == 200 "
                                 "else 1)"},
                {"Threshold warn",
                 "import sys\n\nvalue = 320\nif value < 100:\n    print(\"running\")\n    sys.exit(0)\nif value < "
                 "500:\n    print(\"degraded\")\n    sys.exit(10)\nprint(\"stopped\")\nsys.exit(1)"},
            };
    }
    return {};
}

std::string_view AlertRulesTexts::nameLabel(Mode mode) { return mode == Mode::service ? "Nume serviciu" : "Nume check"; }

std::string_view AlertRulesTexts::namePlaceholder(Mode mode) {
    return mode == Mode::service ? "ex: laravel-queue, billing-worker, api"
                                 : "ex: health-check api, queue lag, disk policy";
}

std::string_view AlertRulesTexts::scriptLabel(Mode mode) {
    return mode == Mode::python ? "Script Python" : "Script Bash";
}

std::string_view AlertRulesTexts::scriptHint(Mode mode) {
    return mode == Mode::python ? "python3/python · exit 0 => running" : "exit 0 => running";
}

}  // namespace kestrix
