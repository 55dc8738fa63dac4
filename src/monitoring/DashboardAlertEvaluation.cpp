/*
 * Turns host telemetry into a sorted list of alert items, and their Romanian messages into another
 * language on request. For each host with telemetry the built-in connection, probe and
 * reachability checks run first, then either the saved rules or the fixed thresholds. Nothing is
 * kept between calls, so a caller can recognise a continuing alert only by its id, which stays the
 * same while the same cause lasts. The localizer recovers names and numbers by matching the exact
 * sentences written here, so a change of wording must be made in its phrase table too.
 */
#include "monitoring/DashboardAlertEvaluation.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "monitoring/DashboardProbe.hpp"
#include "platform/LocalizedFormat.hpp"
#include "platform/RawValue.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

using Severity = DashboardAlertItem::Severity;

// Ranks for the final sort, larger first: critical comes before offline, and stale before warning.
// A severity with no case here gets 0 and sorts last.
int severityWeight(Severity severity) {
    switch (severity) {
        case Severity::critical: return 4;
        case Severity::offline: return 3;
        case Severity::stale: return 2;
        case Severity::warning: return 1;
    }
    return 0;
}

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> strictWholeNumber(std::string_view text) {
    // The sign is taken off first and the digits are read as an unsigned magnitude, so that the
    // most negative 64-bit value, whose magnitude does not fit a signed integer, can be read too.
    // "-75" gives negative and 75; "75.5", " 75", "+" and an empty text give no value.
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // limit + 1 is 9223372036854775808, the magnitude of the smallest value. It is returned as
        // min() directly, because negating it as a signed number would overflow.
        if (magnitude > limit + 1) return std::nullopt;
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Whole seconds from `then` to `now`, truncated toward zero, saturated.
std::int64_t wholeSecondsSince(Date now, Date then) {
    const double seconds = std::trunc(now.timeIntervalSince(then));
    // The bounds lie just inside the 64-bit range of about 9.223e18. Larger spans are clamped
    // before the cast, since casting a double that is out of range is undefined.
    if (seconds >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (seconds <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(seconds);
}

// Builds an alert that comes from no saved rule: sourceRuleID stays unset. The suffix must differ
// between the built-in alerts of one host and must not contain a value that changes from pass to
// pass, such as a percentage, or a continuing alert would look new each time.
DashboardAlertItem builtIn(const Host& host, Date now, std::string idSuffix, std::string metric, std::string message,
                           std::string threshold, Severity severity) {
    DashboardAlertItem item;
    item.id = host.id.uuidString() + idSuffix;
    item.hostID = host.id;
    item.hostName = host.name;
    item.metric = std::move(metric);
    item.message = std::move(message);
    item.threshold = std::move(threshold);
    item.severity = severity;
    item.timestamp = now;
    item.notifyInApp = true;
    item.autoExecRemediation = false;
    return item;
}

void addResourceAlert(std::vector<DashboardAlertItem>& items, const Host& host, Date now, const std::string& key,
                      const std::string& label, std::int64_t value) {
    // 74 adds nothing, 89 gives the warning "CPU la 89%" with the threshold "cpu >= 75%", and 90
    // gives a critical item. The level is part of the id, so a load that climbs from 80 to 92
    // yields a new alert, not the old one with another severity.
    if (value < 75) return;
    const bool critical = value >= 90;
    const auto lower = text::lowercased(label);
    items.push_back(builtIn(host, now, "-metric-" + key + "-" + (critical ? "critical" : "warning"), label,
                            label + " la " + std::to_string(value) + "%",
                            lower + (critical ? " >= 90%" : " >= 75%"), critical ? Severity::critical : Severity::warning));
}

void addServiceAlert(std::vector<DashboardAlertItem>& items, const Host& host, Date now,
                     const DashboardServiceStatus& status) {
    if (status.state == DashboardServiceState::degraded) {
        items.push_back(builtIn(host, now, "-service-" + status.id + "-warning", status.name,
                                status.name + " răspunde degradat", "service = degraded", Severity::warning));
    } else if (status.state == DashboardServiceState::stopped) {
        items.push_back(builtIn(host, now, "-service-" + status.id + "-critical", status.name, status.name + " este oprit",
                                "service = stopped", Severity::critical));
    }
}

std::optional<std::string> stateMatch(const DashboardServiceStatus* status, const DashboardAlertRule& rule) {
    // A service or check absent from the telemetry matches no threshold. Case is ignored in the
    // comparison, but the message keeps the raw word as it is.
    if (!status) return std::nullopt;
    const std::string word(rawValue(status->state));
    if (text::lowercased(word) != text::lowercased(rule.thresholdValue)) return std::nullopt;
    return status->name + " este " + word;
}

}  // namespace

bool appliesToHost(const DashboardAlertRule& rule, const UUID& hostID) { return !rule.hostID || *rule.hostID == hostID; }

std::string conditionPhrase(DashboardRuleCondition condition) {
    switch (condition) {
        case DashboardRuleCondition::greaterThan: return "mai mare decât";
        case DashboardRuleCondition::lessThan: return "mai mic decât";
        case DashboardRuleCondition::equals: return "este";
        case DashboardRuleCondition::notUpdatedFor: return "mai vechi decât";
    }
    return {};
}

std::string serviceName(const DashboardAlertRule& rule) {
    constexpr std::string_view prefix = "service:";
    if (rule.metric.id.starts_with(prefix)) return rule.metric.id.substr(prefix.size());
    return rule.metric.id;
}

std::optional<DashboardAlertItem> evaluateRule(const DashboardAlertRule& rule, const Host& host,
                                               const DashboardHostTelemetry& telemetry, Date now) {
    // Services, custom checks and resource figures are judged only after a fresh probe, since
    // other telemetry can carry old or rewritten values. Reachability and freshness are judged in
    // every probe state, because they also describe a host that does not answer.
    const bool fresh = telemetry.probeStatus == DashboardProbeStatus::fresh;
    std::optional<std::string> message;
    switch (rule.metric.kind) {
        case DashboardRuleMetricKind::service: {
            if (!fresh) return std::nullopt;
            const auto key = serviceName(rule);
            const auto found = std::find_if(telemetry.services.begin(), telemetry.services.end(), [&](const auto& status) {
                return status.id == key || text::equalIgnoringCase(status.name, rule.metric.title);
            });
            message = stateMatch(found == telemetry.services.end() ? nullptr : &*found, rule);
            break;
        }
        case DashboardRuleMetricKind::customCheck: {
            if (!fresh) return std::nullopt;
            const auto found = std::find_if(telemetry.customChecks.begin(), telemetry.customChecks.end(),
                                            [&](const auto& status) { return status.id == rule.metric.id; });
            message = stateMatch(found == telemetry.customChecks.end() ? nullptr : &*found, rule);
            break;
        }
        case DashboardRuleMetricKind::reachability: {
            const auto word = text::lowercased(rawValue(telemetry.reachability));
            if (word == text::lowercased(rule.thresholdValue)) message = "Reachability este " + word;
            break;
        }
        case DashboardRuleMetricKind::freshness: {
            const auto threshold = strictWholeNumber(rule.thresholdValue);
            if (!threshold) return std::nullopt;
            // A last update later than now, as after a clock change, counts as age 0. The
            // comparison is strict: with a threshold of 60, an age of 60 stays quiet and 61 gives
            // "Ultimul update are 61s".
            const auto age = std::max<std::int64_t>(0, wholeSecondsSince(now, telemetry.lastUpdatedAt));
            if (age > *threshold) message = "Ultimul update are " + std::to_string(age) + "s";
            break;
        }
        case DashboardRuleMetricKind::resource: {
            if (!fresh) return std::nullopt;
            const auto threshold = strictWholeNumber(rule.thresholdValue);
            if (!threshold) return std::nullopt;
            std::int64_t value = 0;
            if (rule.metric.id == "cpu") value = telemetry.cpuPercent;
            else if (rule.metric.id == "ram") value = telemetry.ramPercent;
            else if (rule.metric.id == "disk") value = telemetry.diskPercent;
            else return std::nullopt;
            bool fires = false;
            // Only resource rules act on the condition; for the other kinds it merely shapes the
            // threshold text further down. notUpdatedFor is about an age, not a percentage, so it
            // does not fire here.
            switch (rule.condition) {
                case DashboardRuleCondition::greaterThan: fires = value > *threshold; break;
                case DashboardRuleCondition::lessThan: fires = value < *threshold; break;
                case DashboardRuleCondition::equals: fires = value == *threshold; break;
                case DashboardRuleCondition::notUpdatedFor: fires = false; break;
            }
            if (fires) message = rule.metric.title + " la " + std::to_string(value) + "%";
            break;
        }
    }
    if (!message) return std::nullopt;

    DashboardAlertItem item;
    // One id per rule and host, the same on each pass, which lets the monitor tell a continuing
    // alert from a new one.
    item.id = rule.id.uuidString() + "-" + host.id.uuidString();
    item.hostID = host.id;
    item.hostName = host.name;
    item.metric = rule.customName.value_or(rule.metric.title);
    item.message = std::move(*message);
    item.threshold = conditionPhrase(rule.condition) + " " + rule.thresholdValue;
    if (rule.metric.kind == DashboardRuleMetricKind::resource) item.threshold += "%";
    if (rule.metric.kind == DashboardRuleMetricKind::freshness) item.threshold += "s";
    item.severity = rule.severity;
    item.timestamp = now;
    item.sourceRuleID = rule.id;
    item.notifyInApp = rule.notifyInApp;
    item.autoExecRemediation = rule.autoExecRemediation;
    return item;
}

namespace {

// A probe's failure as an SSH error words it, "<base text>: <detail>": each part known to the tables is
// translated, anything else (a system message, a server's words) stays as it came.
std::string localizedProbeError(const std::string& error, const std::function<std::string(std::string_view)>& text) {
    // The whole text is looked up first, so an entry for a complete message wins over one for its
    // base. Otherwise the first ": " splits it: from "A: B: C" the base is "A", and "B: C" is
    // looked up as one piece. An unknown base leaves the error untouched, detail included.
    if (auto whole = text(error); whole != error) return whole;
    const auto colon = error.find(": ");
    if (colon == std::string::npos) return error;
    const auto base = error.substr(0, colon);
    const auto translated = text(base);
    if (translated == base) return error;
    return translated + ": " + text(error.substr(colon + 2));
}

}  // namespace

std::string localizedDashboardAlertMessage(const std::string& message,
                                           const std::function<std::string(std::string_view)>& text) {
    struct Phrase {
        std::string_view prefix;
        std::string_view suffix;
        std::string_view key;
        // Two parts around this, the last occurrence: "<name> la <n>%", "<name> este <state>".
        std::string_view middle;
    };
    // Tried from top to bottom until one fits, so the order matters. The specific sentences stand
    // before the general shapes: "Reachability este critical" and "nginx este oprit" would
    // otherwise be taken by the last row, which accepts text with " este " anywhere in it.
    static constexpr Phrase phrases[] = {
        {"Ultima probă live a eșuat: ", "", "dashboard.alert.probeFailedWith", ""},
        {"Reachability este ", "", "dashboard.alert.reachabilityIs", ""},
        {"Ultimul update are ", "s", "dashboard.alert.lastUpdateAge", ""},
        {"", " răspunde degradat", "dashboard.alert.serviceDegraded", ""},
        {"", " este oprit", "dashboard.alert.serviceStopped", ""},
        {"", "%", "dashboard.alert.metricAt", " la "},
        {"", "", "dashboard.alert.serviceIs", " este "},
    };
    if (auto whole = text(message); whole != message) return whole;
    for (const auto& phrase : phrases) {
        std::string_view rest(message);
        // The size check keeps prefix and suffix from overlapping, and the length computed for the
        // cut from wrapping below zero.
        if (rest.size() < phrase.prefix.size() + phrase.suffix.size() || !rest.starts_with(phrase.prefix) ||
            !rest.ends_with(phrase.suffix)) {
            continue;
        }
        rest = rest.substr(phrase.prefix.size(), rest.size() - phrase.prefix.size() - phrase.suffix.size());
        std::vector<LocalizedArgument> arguments;
        if (phrase.key == "dashboard.alert.probeFailedWith") {
            arguments = {localizedProbeError(std::string(rest), text)};
        } else if (phrase.middle.empty()) {
            arguments = {std::string(rest)};
        } else {
            // The last occurrence is used because a name may itself contain the separator: "Disk
            // la rack la 91%" splits into "Disk la rack" and "91". Without a separator the next
            // phrase is tried.
            const auto at = rest.rfind(phrase.middle);
            if (at == std::string_view::npos) continue;
            arguments = {std::string(rest.substr(0, at)), std::string(rest.substr(at + phrase.middle.size()))};
        }
        const auto format = text(phrase.key);
        // With no text for the key, the message stays in its source language; formatting the key
        // itself would lose the name and the number.
        if (format == phrase.key) return message;
        return formatLocalized(format, arguments);
    }
    return message;
}

std::vector<DashboardAlertItem> evaluateDashboardAlerts(const std::vector<Host>& hosts,
                                                        const std::vector<DashboardAlertRule>& rules,
                                                        const std::map<UUID, DashboardHostTelemetry>& telemetry,
                                                        Date now) {
    // Decided by the list alone: a single saved rule, even a disabled one or one for another host,
    // turns the fixed thresholds off for all hosts.
    const bool noSavedRules = rules.empty();
    std::vector<DashboardAlertItem> items;
    for (const auto& host : hosts) {
        const auto entry = telemetry.find(host.id);
        if (entry == telemetry.end()) continue;
        const auto& t = entry->second;
        // dashboardDistantPast stands for no update so far. A host with that time is not stale but
        // not updated, and a lost connection is then reported as offline.
        const bool updated = t.lastUpdatedAt > dashboardDistantPast;
        const bool stale = updated && wholeSecondsSince(now, t.lastUpdatedAt) > 60;

        if (t.connectionStatus == DashboardConnectionStatus::disconnected ||
            t.connectionStatus == DashboardConnectionStatus::failed) {
            // While the figures are at most 60 seconds old, a lost connection is only a warning.
            // The two forms have different ids, so passing from one to the other counts as a new
            // alert.
            if (updated && !stale) {
                items.push_back(builtIn(host, now, "-ssh-warning", "ssh",
                                        "Sesiunea dashboard SSH a căzut; folosesc ultima telemetrie validă",
                                        "ssh = disconnected", Severity::warning));
            } else {
                items.push_back(builtIn(host, now, "-ssh-offline", "ssh", "Sesiunea dashboard SSH este indisponibilă",
                                        "ssh = disconnected", Severity::offline));
            }
        }
        if (t.probeStatus == DashboardProbeStatus::failed) {
            items.push_back(builtIn(host, now, "-probe-failed", "probe",
                                    t.lastProbeError ? "Ultima probă live a eșuat: " + *t.lastProbeError
                                                     : std::string("Ultima probă live a eșuat"),
                                    "probe = failed", Severity::warning));
        } else if (t.probeStatus == DashboardProbeStatus::stale) {
            items.push_back(builtIn(host, now, "-probe-stale", "last update", "Telemetria nu s-a actualizat de peste 60s",
                                    "stale > 60s", Severity::stale));
        }
        const bool fresh = t.probeStatus == DashboardProbeStatus::fresh;
        // A failed probe can carry a critical reachability over from the one before it, so the
        // value is reported only from a fresh probe.
        if (fresh && t.reachability == DashboardReachabilityState::critical) {
            items.push_back(builtIn(host, now, "-reachability-critical", "status", "Hostul este în stare critică",
                                    "status = critical", Severity::critical));
        }
        if (!noSavedRules) {
            for (const auto& rule : rules) {
                if (!rule.isEnabled || !appliesToHost(rule, host.id)) continue;
                if (auto item = evaluateRule(rule, host, t, now)) items.push_back(std::move(*item));
            }
        } else if (fresh) {
            addResourceAlert(items, host, now, "cpu", "CPU", t.cpuPercent);
            addResourceAlert(items, host, now, "ram", "RAM", t.ramPercent);
            addResourceAlert(items, host, now, "disk", "Disk", t.diskPercent);
            for (const auto& status : t.services) addServiceAlert(items, host, now, status);
            for (const auto& status : t.customChecks) addServiceAlert(items, host, now, status);
        }
    }
    // Stable, so alerts of equal severity on hosts of the same name keep the order in which they
    // were added: built-in checks before rules, rules in the order given.
    std::stable_sort(items.begin(), items.end(), [](const DashboardAlertItem& a, const DashboardAlertItem& b) {
        const auto wa = severityWeight(a.severity);
        const auto wb = severityWeight(b.severity);
        if (wa != wb) return wa > wb;
        return a.hostName < b.hostName;
    });
    return items;
}

}  // namespace kestrix
