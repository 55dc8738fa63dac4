#include "ai/LocalAIIntent.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "ai/OnDeviceSuggestion.hpp"

namespace kestrix {

namespace intent_rules {

using engine_text::foldDiacritics;
using engine_text::lowerText;
using Terms = std::initializer_list<std::string_view>;

constexpr std::array<std::pair<LocalAIIntent, std::string_view>, 11> intentNames{{
    {LocalAIIntent::systemCPU, "system.cpu"},
    {LocalAIIntent::systemMemory, "system.memory"},
    {LocalAIIntent::systemDisk, "system.disk"},
    {LocalAIIntent::systemHealth, "system.health"},
    {LocalAIIntent::failedServices, "services.failed"},
    {LocalAIIntent::systemLogs, "logs.system"},
    {LocalAIIntent::networkPorts, "network.ports"},
    {LocalAIIntent::networkDNS, "network.dns"},
    {LocalAIIntent::containersList, "containers.list"},
    {LocalAIIntent::containersStats, "containers.stats"},
    {LocalAIIntent::kubernetesPods, "kubernetes.pods"},
}};

constexpr std::array<std::pair<LocalAICPUView, std::string_view>, 4> cpuViewNames{{
    {LocalAICPUView::topProcesses, "topProcesses"},
    {LocalAICPUView::totalUsage, "totalUsage"},
    {LocalAICPUView::loadAverage, "loadAverage"},
    {LocalAICPUView::snapshot, "snapshot"},
}};

constexpr std::array<LocalAIIntent, 11> intentOrder{
    LocalAIIntent::systemCPU,      LocalAIIntent::systemMemory, LocalAIIntent::systemDisk,
    LocalAIIntent::systemHealth,   LocalAIIntent::failedServices, LocalAIIntent::systemLogs,
    LocalAIIntent::networkPorts,   LocalAIIntent::networkDNS,   LocalAIIntent::containersList,
    LocalAIIntent::containersStats, LocalAIIntent::kubernetesPods};

template <typename Enum, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) {
    for (const auto& [candidate, name] : names) {
        if (candidate == value) return name;
    }
    return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view raw) {
    for (const auto& [candidate, name] : names) {
        if (name == raw) return candidate;
    }
    return std::nullopt;
}

bool has(std::string_view text, std::string_view term) { return text.find(term) != std::string_view::npos; }

bool hasAny(std::string_view text, Terms terms) {
    for (const auto term : terms) {
        if (has(text, term)) return true;
    }
    return false;
}

std::vector<std::string> present(std::string_view text, Terms terms) {
    std::vector<std::string> found;
    for (const auto term : terms) {
        if (has(text, term)) found.emplace_back(term);
    }
    return found;
}

// A word of decimal digits (leading zeros allowed) from 1 to 65535.
std::optional<int> portOf(std::string_view word) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto significant = word.find_first_not_of('0');
    if (significant == std::string_view::npos || word.size() - significant > 5) return std::nullopt;
    const int value = std::stoi(std::string(word.substr(significant)));
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}

const Terms containerTerms{"docker", "podman", "container", "containere"};

}  // namespace intent_rules

std::string_view rawValue(LocalAIIntent intent) { return intent_rules::nameOf(intent_rules::intentNames, intent); }
std::optional<LocalAIIntent> intentFromRawValue(std::string_view raw) { return intent_rules::valueOf(intent_rules::intentNames, raw); }
std::span<const LocalAIIntent> allIntents() { return intent_rules::intentOrder; }
std::string_view rawValue(LocalAICPUView view) { return intent_rules::nameOf(intent_rules::cpuViewNames, view); }
std::optional<LocalAICPUView> cpuViewFromRawValue(std::string_view raw) { return intent_rules::valueOf(intent_rules::cpuViewNames, raw); }

std::string LocalAIEngine::normalizeIntentPrompt(std::string_view prompt) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> typos{{
        {" docer ", " docker "},
        {" podamn ", " podman "},
        {" memori ", " memory "},
        {" procesorul ", " procesor "},
        {" comand ", " command "},
        {" coamna ", " comanda "},
    }};
    using namespace intent_rules;
    std::string text = " " + lowerText(foldDiacritics(lowerText(prompt))) + " ";
    for (const auto& [typo, mended] : typos) {
        for (auto at = text.find(typo); at != std::string::npos; at = text.find(typo, at + mended.size())) {
            text.replace(at, typo.size(), mended);
        }
    }
    std::string collapsed;
    collapsed.reserve(text.size());
    bool inBlank = false;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (blank) {
            if (!inBlank) collapsed += ' ';
        } else {
            collapsed += c;
        }
        inBlank = blank;
    }
    return collapsed;
}

std::optional<LocalAIIntentMatch> LocalAIEngine::classifyIntent(std::string_view prompt) {
    using namespace intent_rules;
    const auto text = normalizeIntentPrompt(prompt);
    if (text.size() < 2) return std::nullopt;

    LocalAIIntentSlots found;
    found.wantsAvailable = hasAny(text, {"available", "disponibil", "liber", "verfugbar", "frei"});
    found.wantsPercentage = hasAny(text, {"percent", "procent", "percentage", "%", "prozent"});
    found.wantsInodes = has(text, "inode");
    found.wantsProcesses = hasAny(text, {"process", "proces", "procese", "prozesse"});
    found.wantsAll = hasAny(text, {" all ", "toate", "oprite", "stopped", "alle"});
    for (const auto& word : splitIntoWords(text)) {
        if (const auto port = portOf(word)) {
            found.port = port;
            break;
        }
    }
    if (has(text, "docker")) {
        found.containerRuntime = "docker";
    } else if (has(text, "podman")) {
        found.containerRuntime = "podman";
    }

    const auto match = [&](LocalAIIntent intent, int score, std::vector<std::string> terms) {
        return LocalAIIntentMatch{intent, found, score, std::move(terms)};
    };
    const bool containers = hasAny(text, containerTerms);
    const bool containerResources = hasAny(text, {"stats", "resurse", "resources", "verbrauch", "usage", "consum"});
    const bool containerExclusion = hasAny(text, {"log", "inspect", "compose", "cleanup", "prune", "image", "volume"});

    if (hasAny(text, {"kubernetes", "kubectl", "k8s"}) && hasAny(text, {"pod", "pods", "poduri"})) {
        return match(LocalAIIntent::kubernetesPods, 98, {"kubernetes", "pods"});
    }
    if (hasAny(text, {"dns", "resolver", "resolv", "nameserver", "namensauflosung"})) {
        return match(LocalAIIntent::networkDNS, 96, {"dns"});
    }
    if (containers && containerResources) return match(LocalAIIntent::containersStats, 96, present(text, containerTerms));
    if (containers && !containerExclusion) return match(LocalAIIntent::containersList, 94, present(text, containerTerms));
    if (hasAny(text, {"failed services", "servicii cazute", "servicii esuate", "dienste fehlgeschlagen"}) ||
        (hasAny(text, {"service", "servicii", "dienste", "systemctl"}) && hasAny(text, {"failed", "cazute", "esuate", "fehlgeschlagen"}))) {
        return match(LocalAIIntent::failedServices, 97, {"services", "failed"});
    }
    if (hasAny(text, {"health", "sanatate", "gesundheit", "diagnostic server", "server check", "system status"})) {
        return match(LocalAIIntent::systemHealth, 95, {"health"});
    }
    if (hasAny(text, {"cpu", "procesor", "processor", "prozessor", "load average"})) {
        if (hasAny(text, {"load", "average", "incarcare", "last", "durchschnitt"})) {
            found.cpuView = LocalAICPUView::loadAverage;
        } else if (hasAny(text, {"total", "overall", "utilizare", "usage", "gesamt", "auslastung"})) {
            found.cpuView = LocalAICPUView::totalUsage;
        } else if (hasAny(text, {"live", "realtime", "real time", "snapshot", "momentan"})) {
            found.cpuView = LocalAICPUView::snapshot;
        } else {
            found.cpuView = LocalAICPUView::topProcesses;
        }
        return match(LocalAIIntent::systemCPU, 96, {"cpu"});
    }
    if (hasAny(text, {"ram", "memorie", "memory", "arbeitsspeicher"})) return match(LocalAIIntent::systemMemory, 95, {"memory"});
    if (hasAny(text, {"disk", "disc", "spatiu", "filesystem", "speicherplatz", "festplatte"})) {
        return match(LocalAIIntent::systemDisk, 95, {"disk"});
    }
    if (hasAny(text, {"port", "ports", "porturi", "socket", "listener", "netzwerkport"})) {
        return match(LocalAIIntent::networkPorts, 94, {"ports"});
    }
    if (hasAny(text, {"journal", "system logs", "loguri sistem", "systemprotokoll", "systemprotokolle"})) {
        return match(LocalAIIntent::systemLogs, 92, {"logs"});
    }
    return std::nullopt;
}

LocalAIIntentCommand intentCommand(const LocalAIIntentMatch& match, const LocalAIHostProfile& profile) {
    const auto system = profile.operatingSystem;
    const auto init = profile.initSystem;
    const bool mac = system == LocalAIHostOS::macOS;
    const auto& found = match.intentSlots;
    const auto plan = [&](std::string command, std::string description) {
        return LocalAIIntentCommand{std::move(command), std::move(description), match.intent, match.matchScore};
    };
    const std::string runtime = found.containerRuntime.value_or(profile.preferredContainerRuntime.value_or("docker"));

    switch (match.intent) {
        case LocalAIIntent::systemCPU: {
            const auto view = found.cpuView.value_or(LocalAICPUView::topProcesses);
            if (view == LocalAICPUView::loadAverage) return plan("uptime", "Afișează load average fără să modifice hostul.");
            if (view == LocalAICPUView::totalUsage || view == LocalAICPUView::snapshot) {
                return plan(mac ? "top -l 1 -n 0 | head -12" : "top -bn1 | head -5",
                            "Produce un snapshot al utilizării CPU, fără mod streaming.");
            }
            return plan(mac || system == LocalAIHostOS::freeBSD ? "ps aux -r | head" : "ps aux --sort=-%cpu | head",
                        "Listează procesele cu cel mai mare consum CPU într-un snapshot read-only.");
        }
        case LocalAIIntent::systemMemory: {
            std::string command = "free -h";
            if (mac) {
                command = "vm_stat";
            } else if (found.wantsProcesses) {
                command = "ps aux --sort=-%mem | head";
            } else if (found.wantsAvailable && found.wantsPercentage) {
                command = R"(free -m | awk '/^Mem:/ {printf "Available: %.1f%% (%dMiB)\n", $7/$2*100, $7}')";
            }
            return plan(command, "Citește starea memoriei fără modificări.");
        }
        case LocalAIIntent::systemDisk:
            if (found.wantsInodes) return plan("df -hi", "Afișează utilizarea inode-urilor.");
            return plan("df -h", "Afișează spațiul filesystem-urilor.");
        case LocalAIIntent::systemHealth: {
            std::string command = "hostname && uptime && free -h && df -h";
            if (mac) {
                command = "hostname && uptime && vm_stat && df -h";
            } else if (init == LocalAIInitSystem::systemd || system == LocalAIHostOS::unknown) {
                command += " && systemctl --failed --no-pager";
            }
            return plan(command, "Rulează un plan read-only pentru sănătatea generală a hostului.");
        }
        case LocalAIIntent::failedServices: {
            std::string command = "systemctl --failed --no-pager";
            if (init == LocalAIInitSystem::openRC) command = "rc-status --crashed";
            if (init == LocalAIInitSystem::launchd) command = R"(launchctl list | awk '$1 != "-" && $2 != "0"')";
            return plan(command, "Listează serviciile care raportează o stare problematică.");
        }
        case LocalAIIntent::systemLogs: {
            std::string command = "journalctl -n 100 --no-pager";
            if (mac) {
                command = "log show --last 30m --style compact | tail -100";
            } else if (init == LocalAIInitSystem::openRC) {
                command = "tail -100 /var/log/messages";
            }
            return plan(command, "Citește un fragment limitat al logurilor recente.");
        }
        case LocalAIIntent::networkPorts: {
            const bool seenSS = std::ranges::find(profile.availableTools, "ss") != profile.availableTools.end();
            std::string command = "ss -ltnp";
            if (mac) {
                command = "lsof -nP -iTCP -sTCP:LISTEN";
            } else if (!seenSS && system == LocalAIHostOS::freeBSD) {
                command = "netstat -an | grep LISTEN";
            }
            if (found.port) command += " | grep -E ':" + std::to_string(*found.port) + "\\b' || true";
            return plan(command, "Listează listener-ele de rețea fără modificări.");
        }
        case LocalAIIntent::networkDNS:
            return plan(mac ? "scutil --dns" : "resolvectl status 2>/dev/null || cat /etc/resolv.conf", "Citește configurația DNS locală.");
        case LocalAIIntent::containersList:
            return plan(runtime + " ps" + (found.wantsAll ? " -a" : "") + R"( --format 'table {{.Names}}\t{{.Image}}\t{{.Status}}\t{{.Ports}}')",
                        "Listează containerele " + runtime + " fără modificări.");
        case LocalAIIntent::containersStats:
            return plan(runtime + " stats --no-stream", "Produce un snapshot stabil CPU/RAM/IO pentru containere.");
        case LocalAIIntent::kubernetesPods:
            return plan("kubectl get pods -A -o wide", "Listează podurile Kubernetes din toate namespace-urile.");
    }
    return plan("uptime", "Afișează load average fără să modifice hostul.");
}

std::optional<LocalAIEngine::StructuredIntentDraft> LocalAIEngine::structuredIntentDraft(std::string_view prompt,
                                                                                        const LocalAIHostProfile& profile) {
    const auto match = classifyIntent(prompt);
    if (!match) return std::nullopt;
    auto planned = intentCommand(*match, profile);
    return StructuredIntentDraft{std::move(planned.command), std::move(planned.description), std::string(rawValue(planned.intent)),
                                 planned.matchScore};
}

// ---- Host profile

namespace host_profile_rules {

constexpr std::array<std::pair<LocalAIHostOS, std::string_view>, 4> systemNames{{
    {LocalAIHostOS::linuxOS, "linux"}, {LocalAIHostOS::macOS, "macOS"}, {LocalAIHostOS::freeBSD, "freeBSD"}, {LocalAIHostOS::unknown, "unknown"}}};
constexpr std::array<std::pair<LocalAIInitSystem, std::string_view>, 4> initNames{{
    {LocalAIInitSystem::systemd, "systemd"}, {LocalAIInitSystem::openRC, "openRC"}, {LocalAIInitSystem::launchd, "launchd"},
    {LocalAIInitSystem::unknown, "unknown"}}};

}  // namespace host_profile_rules

std::string_view rawValue(LocalAIHostOS system) { return intent_rules::nameOf(host_profile_rules::systemNames, system); }
std::optional<LocalAIHostOS> hostOSFromRawValue(std::string_view raw) { return intent_rules::valueOf(host_profile_rules::systemNames, raw); }
std::string_view rawValue(LocalAIInitSystem init) { return intent_rules::nameOf(host_profile_rules::initNames, init); }
std::optional<LocalAIInitSystem> initSystemFromRawValue(std::string_view raw) {
    return intent_rules::valueOf(host_profile_rules::initNames, raw);
}

LocalAIHostProfile LocalAIHostProfile::detect(const LocalAIRequestContext& context) {
    using namespace intent_rules;
    const auto text = lowerText(context.transcriptTail + "\n" + context.lastCommand.value_or("") + "\n" +
                                context.currentDraftCommand.value_or(""));
    LocalAIHostProfile profile;
    if (hasAny(text, {"darwin", "macos", "mac os"})) {
        profile.operatingSystem = LocalAIHostOS::macOS;
    } else if (has(text, "freebsd")) {
        profile.operatingSystem = LocalAIHostOS::freeBSD;
    } else if (hasAny(text, {"linux", "/etc/os-release", "systemctl"})) {
        profile.operatingSystem = LocalAIHostOS::linuxOS;
    }
    if (hasAny(text, {"systemctl", "systemd"})) {
        profile.initSystem = LocalAIInitSystem::systemd;
    } else if (hasAny(text, {"openrc", "rc-status"})) {
        profile.initSystem = LocalAIInitSystem::openRC;
    } else if (profile.operatingSystem == LocalAIHostOS::macOS || has(text, "launchctl")) {
        profile.initSystem = LocalAIInitSystem::launchd;
    }
    for (const std::string_view tool :
         {"awk", "docker", "podman", "kubectl", "nginx", "systemctl", "journalctl", "ss", "lsof", "netstat", "rg", "jq", "mpstat"}) {
        if (has(text, "/" + std::string(tool)) || has(text, std::string(tool) + " ")) profile.availableTools.emplace_back(tool);
    }
    for (const std::string_view manager : {"apt", "dnf", "yum", "apk", "brew"}) {
        if (has(text, std::string(manager) + " ")) {
            profile.packageManager = std::string(manager);
            break;
        }
    }
    if (has(text, "podman")) {
        profile.preferredContainerRuntime = "podman";
    } else if (has(text, "docker")) {
        profile.preferredContainerRuntime = "docker";
    }
    if (has(text, "zsh")) {
        profile.shell = "zsh";
    } else if (has(text, "bash")) {
        profile.shell = "bash";
    }
    return profile;
}

}  // namespace kestrix
