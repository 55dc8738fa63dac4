#include "monitoring/DashboardProbe.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "platform/RawValue.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

namespace {

// The probe's head: the begin marker, resource values and the service check. CPU is the load between two
// samples of /proc/stat; a unit systemd has not loaded gives no answer; the process fallback matches process
// names from their start, never command lines, which other probes' tools running at the same time carry too.
// Unit names go after "--"; one starting with "-" is never handed on.
constexpr std::string_view probeHead = R"PROBE(:
printf '__KESTRIX_DASH_BEGIN__\n'
cpu_sample() { awk '/^cpu / { total = 0; for (i = 2; i <= 9 && i <= NF; i++) total += $i; print total, $5 + $6; exit }' /proc/stat 2>/dev/null; }
cpu_first=$(cpu_sample)
sleep 0.25 2>/dev/null || sleep 1
cpu_second=$(cpu_sample)
cpu=$(printf '%s %s\n' "$cpu_first" "$cpu_second" | awk 'NF == 4 { total = $3 - $1; idle = $4 - $2; if (total <= 0) { print 0; exit } value = (total - idle) * 100 / total; if (value < 0) value = 0; if (value > 100) value = 100; printf "%d", int(value + 0.5) }')
ram=$(awk '/MemTotal/ {t=$2} /MemAvailable/ {a=$2} END { if (t > 0) printf "%d", ((t-a)*100)/t; else print 0 }' /proc/meminfo 2>/dev/null)
disk=$(df -Pk / 2>/dev/null | awk 'NR==2 {gsub(/%/, "", $5); print int($5)}')
uptime=$(awk '{print int($1)}' /proc/uptime 2>/dev/null)
printf 'cpu=%s\n' "${cpu:-0}"
printf 'ram=%s\n' "${ram:-0}"
printf 'disk=%s\n' "${disk:-0}"
printf 'uptime=%s\n' "${uptime:-0}"
check_service() {
  name="$1"
  pattern="$2"
  units="$3"
  state="unknown"
  if command -v systemctl >/dev/null 2>&1 && [ -n "$units" ]; then
    for unit in $(printf '%s' "$units" | tr '|' ' '); do
      case "$unit" in -*) continue ;; esac
      loaded=$(systemctl show -p LoadState -- "$unit" 2>/dev/null || true)
      if [ "$loaded" != "LoadState=loaded" ]; then
        continue
      fi
      raw=$(systemctl is-active -- "$unit" 2>/dev/null || true)
      case "$raw" in
        active) state="running"; break ;;
        activating|reloading) state="degraded" ;;
        failed|inactive|deactivating)
          if [ "$state" = "unknown" ]; then
            state="stopped"
          fi
        ;;
      esac
    done
  fi
  if [ "$state" = "unknown" ] && [ -n "$pattern" ]; then
    for pid in $(pgrep -- "^($pattern)" 2>/dev/null); do
      if [ "$pid" != "$$" ] && [ "$pid" != "$PPID" ]; then
        state="running"
        break
      fi
    done
  fi
  printf 'service:%s=%s\n' "$name" "$state"
})PROBE";

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) joined += separator;
        joined += parts[index];
    }
    return joined;
}

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
    return text;
}

// An optional sign and decimal digits only; anything else is 0.
std::int64_t wholeNumber(std::string_view text) {
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) start = 1;
    if (start == text.size()) return 0;
    for (std::size_t index = start; index < text.size(); ++index) {
        if (text[index] < '0' || text[index] > '9') return 0;
    }
    std::int64_t value = 0;
    const auto digits = text.substr(start);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
    return text[0] == '-' ? -value : value;
}

std::int64_t percentage(std::string_view text) { return std::clamp<std::int64_t>(wholeNumber(text), 0, 100); }

// "key=state" after the prefix: leading "=" skipped, the key up to the next "=", a non-empty state.
std::optional<std::pair<std::string, std::string>> keyAndWord(std::string_view rest) {
    const auto keyStart = rest.find_first_not_of('=');
    if (keyStart == std::string_view::npos) return std::nullopt;
    const auto separator = rest.find('=', keyStart);
    if (separator == std::string_view::npos) return std::nullopt;
    const auto word = rest.substr(separator + 1);
    if (word.empty()) return std::nullopt;
    return std::pair{std::string(rest.substr(keyStart, separator - keyStart)), std::string(word)};
}

std::string customCheckName(const DashboardAlertRule& rule) { return rule.customName.value_or(rule.metric.title); }

bool isLineBreakStart(std::string_view text, std::size_t offset) {
    return text::lineBreakLength(text.substr(offset)) > 0;
}

}  // namespace

std::string shellSingleQuoteEscaped(std::string_view text) { return replacingAll(std::string(text), "'", "'\"'\"'"); }

std::string sanitizedCustomName(std::string_view name) {
    std::string cleaned;
    const auto trimmedName = text::trimmingWhitespaceAndNewlines(name);
    for (std::size_t offset = 0; offset < trimmedName.size();) {
        if (const auto length = text::lineBreakLength(trimmedName.substr(offset)); length > 0) {
            offset += length;
            continue;
        }
        if (trimmedName[offset] != '=') cleaned += trimmedName[offset];
        ++offset;
    }
    return cleaned;
}

std::string checkServiceInvocation(const DashboardServiceDefinition& service) {
    return "check_service '" + shellSingleQuoteEscaped(service.id) + "' '" + shellSingleQuoteEscaped(service.processPattern) +
           "' '" + shellSingleQuoteEscaped(join(service.unitCandidates, "|")) + "'";
}

std::string customCheckScript(const DashboardAlertRule& rule) {
    const auto delimiter = "__KESTRIX_RULE_" + replacingAll(rule.id.uuidString(), "-", "_") + "__";
    const auto body = rule.customScriptBody.value_or("");
    const auto metricID = shellSingleQuoteEscaped(rule.metric.id);
    std::vector<std::string> lines{"__kestrix_custom_state=stopped", "__kestrix_custom_output=\"\"",
                                   "__kestrix_custom_status=1"};
    if (rule.customScriptLanguage == DashboardCustomCheckLanguage::python) {
        lines.insert(lines.end(), {
            "__kestrix_custom_output=$(if command -v python3 >/dev/null 2>&1; then",
            "  python3 <<'" + delimiter + "' 2>/dev/null", body, delimiter,
            "elif command -v python >/dev/null 2>&1; then",
            "  python <<'" + delimiter + "' 2>/dev/null", body, delimiter,
            "else", "  exit 127", "fi)", "__kestrix_custom_status=$?"});
    } else {
        lines.insert(lines.end(), {
            "__kestrix_custom_output=$(if command -v bash >/dev/null 2>&1; then",
            "  bash <<'" + delimiter + "' 2>/dev/null", body, delimiter,
            "else",
            "  sh <<'" + delimiter + "' 2>/dev/null", body, delimiter,
            "fi)", "__kestrix_custom_status=$?"});
    }
    lines.insert(lines.end(), {
        "__kestrix_custom_line=$(printf '%s\\n' \"$__kestrix_custom_output\" | sed -n '1{s/^[[:space:]]*//;s/[[:space:]]*$//;p;}')",
        "__kestrix_custom_line=$(printf '%s' \"$__kestrix_custom_line\" | tr '[:upper:]' '[:lower:]')",
        "case \"$__kestrix_custom_line\" in",
        "  running|ok|healthy|success) __kestrix_custom_state=running ;;",
        "  degraded|warn|warning) __kestrix_custom_state=degraded ;;",
        "  stopped|stop|failed|fail|critical|crit|error) __kestrix_custom_state=stopped ;;",
        "  *)",
        "    case \"$__kestrix_custom_status\" in",
        "      0) __kestrix_custom_state=running ;;",
        "      10) __kestrix_custom_state=degraded ;;",
        "      *) __kestrix_custom_state=stopped ;;",
        "    esac",
        "  ;;",
        "esac",
        "printf 'custom:%s=%s\\n' '" + metricID + "' \"$__kestrix_custom_state\""});
    return join(lines, "\n");
}

std::string dashboardProbeScript(const std::vector<DashboardServiceDefinition>& services,
                                 const std::vector<DashboardAlertRule>& customChecks) {
    std::vector<std::string> invocations;
    for (const auto& service : services) invocations.push_back(checkServiceInvocation(service));
    std::vector<std::string> blocks;
    for (const auto& rule : customChecks) blocks.push_back(customCheckScript(rule));
    std::string script(probeHead);
    script += "\n" + join(invocations, "\n");
    script += "\n" + join(blocks, "\n");
    script += "\nprintf '__KESTRIX_DASH_END__\\n'";
    return script;
}

DashboardServiceState dashboardServiceState(std::string_view word) {
    const auto lower = text::lowercased(word);
    if (lower == "running" || lower == "active") return DashboardServiceState::running;
    if (lower == "degraded" || lower == "activating" || lower == "reloading") return DashboardServiceState::degraded;
    if (lower == "stopped" || lower == "inactive" || lower == "failed" || lower == "deactivating") {
        return DashboardServiceState::stopped;
    }
    return DashboardServiceState::unknown;
}

DashboardHostTelemetry parseDashboardProbeOutput(std::string_view output,
                                                 const std::vector<DashboardServiceDefinition>& services,
                                                 const std::vector<DashboardAlertRule>& customChecks,
                                                 Date probeTime, double durationSeconds) {
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    auto keepLine = [&](std::size_t end) {
        const auto line = text::trimmingWhitespaceAndNewlines(output.substr(lineStart, end - lineStart));
        if (!line.empty()) lines.push_back(line);
    };
    for (std::size_t offset = 0; offset < output.size();) {
        if (isLineBreakStart(output, offset)) {
            keepLine(offset);
            offset += text::lineBreakLength(output.substr(offset));
            lineStart = offset;
        } else {
            ++offset;
        }
    }
    keepLine(output.size());

    std::optional<std::size_t> begin;
    for (std::size_t index = lines.size(); index-- > 0;) {
        if (lines[index] == dashboardProbeBeginMarker) {
            begin = index;
            break;
        }
    }
    std::optional<std::size_t> end;
    if (begin) {
        for (std::size_t index = *begin + 1; index < lines.size(); ++index) {
            if (lines[index] == dashboardProbeEndMarker) {
                end = index;
                break;
            }
        }
    }
    if (!begin || !end) throw SSHError::unknown("Dashboard probe markers missing");

    std::map<std::string, const DashboardServiceDefinition*> servicesByID;
    for (const auto& service : services) servicesByID.emplace(service.id, &service);
    // The first rule of a metric id answers for it.
    std::map<std::string, const DashboardAlertRule*> checksByMetricID;
    for (const auto& rule : customChecks) checksByMetricID.emplace(rule.metric.id, &rule);

    DashboardHostTelemetry telemetry;
    std::map<std::string, DashboardServiceStatus> recordedServices;
    std::map<std::string, DashboardServiceStatus> recordedChecks;
    for (std::size_t index = *begin + 1; index < *end; ++index) {
        const auto line = lines[index];
        const auto valueAfterEquals = [&] { return line.substr(line.find('=') + 1); };
        if (line.starts_with("cpu=")) {
            telemetry.cpuPercent = percentage(valueAfterEquals());
        } else if (line.starts_with("ram=")) {
            telemetry.ramPercent = percentage(valueAfterEquals());
        } else if (line.starts_with("disk=")) {
            telemetry.diskPercent = percentage(valueAfterEquals());
        } else if (line.starts_with("uptime=")) {
            telemetry.uptimeSeconds = static_cast<double>(wholeNumber(valueAfterEquals()));
        } else if (line.starts_with("service:")) {
            const auto pair = keyAndWord(line.substr(8));
            if (!pair) continue;
            const auto found = servicesByID.find(pair->first);
            if (found == servicesByID.end()) continue;
            recordedServices[pair->first] = {found->second->id, found->second->displayName, dashboardServiceState(pair->second)};
        } else if (line.starts_with("custom:")) {
            const auto pair = keyAndWord(line.substr(7));
            if (!pair) continue;
            const auto found = checksByMetricID.find(pair->first);
            if (found == checksByMetricID.end()) continue;
            recordedChecks[pair->first] = {found->second->metric.id, customCheckName(*found->second),
                                           dashboardServiceState(pair->second)};
        }
    }

    for (const auto& service : services) {
        const auto found = recordedServices.find(service.id);
        telemetry.services.push_back(found != recordedServices.end()
                                         ? found->second
                                         : DashboardServiceStatus{service.id, service.displayName, DashboardServiceState::unknown});
    }
    for (const auto& rule : customChecks) {
        const auto found = recordedChecks.find(rule.metric.id);
        telemetry.customChecks.push_back(found != recordedChecks.end()
                                             ? found->second
                                             : DashboardServiceStatus{rule.metric.id, customCheckName(rule),
                                                                      DashboardServiceState::unknown});
    }
    telemetry.latencyMilliseconds = std::max<std::int64_t>(1, std::llround(durationSeconds * 1000.0));
    telemetry.lastProbeAttemptAt = probeTime;
    telemetry.lastUpdatedAt = probeTime;
    telemetry.lastProbeError.reset();
    telemetry.connectionStatus = DashboardConnectionStatus::connected;
    telemetry.probeStatus = DashboardProbeStatus::fresh;
    const auto highest = std::max({telemetry.cpuPercent, telemetry.ramPercent, telemetry.diskPercent});
    telemetry.reachability = highest >= 90   ? DashboardReachabilityState::critical
                             : highest >= 75 ? DashboardReachabilityState::warning
                                             : DashboardReachabilityState::online;
    return telemetry;
}

}  // namespace kestrix
