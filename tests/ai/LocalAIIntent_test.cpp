#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIIntent.hpp"
#include "ai/LocalAIIntentJSON.hpp"

namespace kestrix {
namespace {

using Intent = LocalAIIntent;
using Terms = std::vector<std::string>;

TEST(LocalAIIntentTest, RawValuesRoundTripInCaseOrder) {
    const std::vector<std::string> raw{"system.cpu",    "system.memory",  "system.disk",     "system.health",
                                       "services.failed", "logs.system",  "network.ports",   "network.dns",
                                       "containers.list", "containers.stats", "kubernetes.pods"};
    ASSERT_EQ(allIntents().size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(rawValue(allIntents()[i]), raw[i]);
        EXPECT_EQ(intentFromRawValue(raw[i]), allIntents()[i]);
    }
    EXPECT_EQ(intentFromRawValue("system.gpu"), std::nullopt);
    EXPECT_EQ(cpuViewFromRawValue("loadAverage"), LocalAICPUView::loadAverage);
    EXPECT_EQ(hostOSFromRawValue("linux"), LocalAIHostOS::linuxOS);
    EXPECT_EQ(rawValue(LocalAIInitSystem::openRC), "openRC");
    EXPECT_EQ(initSystemFromRawValue("upstart"), std::nullopt);
}

TEST(LocalAIIntentTest, NormalisingFoldsCaseDiacriticsTyposAndBlanks) {
    EXPECT_EQ(LocalAIEngine::normalizeIntentPrompt("Arată podurile Kubernetes"), " arata podurile kubernetes ");
    EXPECT_EQ(LocalAIEngine::normalizeIntentPrompt("DOCER ps"), " docker ps ");
    // Typos are mended before blanks collapse, and occurrences sharing a blank do not overlap.
    EXPECT_EQ(LocalAIEngine::normalizeIntentPrompt("DOCER\t\tps"), " docer ps ");
    EXPECT_EQ(LocalAIEngine::normalizeIntentPrompt("memori memori  procesorul"), " memory memori procesor ");
    EXPECT_EQ(LocalAIEngine::normalizeIntentPrompt("Câtă memorie e liberă?"), " cata memorie e libera? ");
    EXPECT_EQ(LocalAIEngine::normalizeIntentPrompt("   "), " ");
}

struct ClassifyCase {
    std::string prompt;
    std::optional<Intent> intent;
    int score = 0;
    Terms terms;
};

TEST(LocalAIIntentTest, ClassifiesByTheFirstRuleWhoseTermsArePresent) {
    const std::vector<ClassifyCase> cases{
        {"", std::nullopt, 0, {}},
        {"  ", std::nullopt, 0, {}},
        {"Arată podurile Kubernetes", Intent::kubernetesPods, 98, {"kubernetes", "pods"}},
        {"arata podurile podman", Intent::containersList, 94, {"podman"}},
        {"show running docker containers", Intent::containersList, 94, {"docker", "container"}},
        {"docker stats", Intent::containersStats, 96, {"docker"}},
        {"consum containere podman", Intent::containersStats, 96, {"podman", "container", "containere"}},
        {"docker logs web", std::nullopt, 0, {}},
        {"ce servicii au esuat", std::nullopt, 0, {}},
        {"servicii esuate", Intent::failedServices, 97, {"services", "failed"}},
        {"systemctl failed", Intent::failedServices, 97, {"services", "failed"}},
        {"verifica sanatate server", Intent::systemHealth, 95, {"health"}},
        {"cpu", Intent::systemCPU, 96, {"cpu"}},
        {"how much memory is available", Intent::systemMemory, 95, {"memory"}},
        {"memoria disponibila", std::nullopt, 0, {}},
        {"cat spatiu liber este pe disc", Intent::systemDisk, 95, {"disk"}},
        {"who listens on port 8080", Intent::networkPorts, 94, {"ports"}},
        {"arata loguri sistem", Intent::systemLogs, 92, {"logs"}},
        {"docer ps", Intent::containersList, 94, {"docker"}},
        {"dns for kubernetes pods", Intent::kubernetesPods, 98, {"kubernetes", "pods"}},
        {"care e resolverul", Intent::networkDNS, 96, {"dns"}},
        {"restart the program", Intent::systemMemory, 95, {"memory"}},
        {"tell me a joke", std::nullopt, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        const auto match = LocalAIEngine::classifyIntent(c.prompt);
        ASSERT_EQ(match.has_value(), c.intent.has_value());
        if (!match) continue;
        EXPECT_EQ(match->intent, *c.intent);
        EXPECT_EQ(match->matchScore, c.score);
        EXPECT_EQ(match->matchedTerms, c.terms);
    }
}

TEST(LocalAIIntentTest, ReadsSlotsFromThePrompt) {
    const auto slotsOf = [](std::string_view prompt) { return LocalAIEngine::classifyIntent(prompt).value().intentSlots; };
    EXPECT_EQ(slotsOf("cpu load").cpuView, LocalAICPUView::loadAverage);
    EXPECT_EQ(slotsOf("cpu usage").cpuView, LocalAICPUView::totalUsage);
    EXPECT_EQ(slotsOf("cpu live").cpuView, LocalAICPUView::snapshot);
    EXPECT_EQ(slotsOf("cpu").cpuView, LocalAICPUView::topProcesses);
    EXPECT_EQ(slotsOf("memory").cpuView, std::nullopt);

    const auto percent = slotsOf("memorie disponibila in procente");
    EXPECT_TRUE(percent.wantsAvailable);
    EXPECT_TRUE(percent.wantsPercentage);
    EXPECT_FALSE(percent.wantsProcesses);
    EXPECT_TRUE(slotsOf("Câtă memorie e liberă?").wantsAvailable);
    EXPECT_TRUE(slotsOf("inode usage on disk").wantsInodes);
    EXPECT_TRUE(slotsOf("ram per proces").wantsProcesses);

    EXPECT_EQ(slotsOf("who listens on port 8080").port, 8080);
    EXPECT_EQ(slotsOf("port 00443").port, 443);
    EXPECT_EQ(slotsOf("port 0").port, std::nullopt);
    EXPECT_EQ(slotsOf("port 65536").port, std::nullopt);
    EXPECT_EQ(slotsOf("port 99999999999999999999").port, std::nullopt);
    EXPECT_EQ(slotsOf("port8080").port, std::nullopt);

    EXPECT_TRUE(slotsOf("show all docker containers").wantsAll);
    EXPECT_TRUE(slotsOf("toate containerele").wantsAll);
    EXPECT_FALSE(slotsOf("docker install").wantsAll);
    EXPECT_EQ(slotsOf("docker si podman ps").containerRuntime, "docker");
    EXPECT_EQ(slotsOf("podman ps").containerRuntime, "podman");
    EXPECT_EQ(slotsOf("containere").containerRuntime, std::nullopt);
}

LocalAIHostProfile profileOf(LocalAIHostOS system, LocalAIInitSystem init, std::vector<std::string> tools = {},
                             std::optional<std::string> runtime = std::nullopt) {
    LocalAIHostProfile profile;
    profile.operatingSystem = system;
    profile.initSystem = init;
    profile.availableTools = std::move(tools);
    profile.preferredContainerRuntime = std::move(runtime);
    return profile;
}

TEST(LocalAIIntentTest, PlansAdaptToTheHostAndTheSlots) {
    using OS = LocalAIHostOS;
    using Init = LocalAIInitSystem;
    struct Row {
        std::string prompt;
        LocalAIHostProfile profile;
        std::string command;
        std::string description;
    };
    const auto unknown = profileOf(OS::unknown, Init::unknown);
    const auto mac = profileOf(OS::macOS, Init::launchd);
    const auto bsd = profileOf(OS::freeBSD, Init::unknown);
    const auto linuxSystemd = profileOf(OS::linuxOS, Init::systemd);
    const auto linuxOpenRC = profileOf(OS::linuxOS, Init::openRC);
    const std::string table = R"( --format 'table {{.Names}}\t{{.Image}}\t{{.Status}}\t{{.Ports}}')";
    const std::vector<Row> rows{
        {"cpu", unknown, "ps aux --sort=-%cpu | head", "Listează procesele cu cel mai mare consum CPU într-un snapshot read-only."},
        {"cpu", bsd, "ps aux -r | head", "Listează procesele cu cel mai mare consum CPU într-un snapshot read-only."},
        {"cpu load", mac, "uptime", "Afișează load average fără să modifice hostul."},
        {"cpu usage", mac, "top -l 1 -n 0 | head -12", "Produce un snapshot al utilizării CPU, fără mod streaming."},
        {"cpu live", linuxSystemd, "top -bn1 | head -5", "Produce un snapshot al utilizării CPU, fără mod streaming."},
        {"memorie per proces in procente", mac, "vm_stat", "Citește starea memoriei fără modificări."},
        {"memorie disponibila", linuxSystemd, "free -h", "Citește starea memoriei fără modificări."},
        {"memorie disponibila in procente", linuxSystemd,
         R"(free -m | awk '/^Mem:/ {printf "Available: %.1f%% (%dMiB)\n", $7/$2*100, $7}')", "Citește starea memoriei fără modificări."},
        {"memorie disponibila procente procese", linuxSystemd, "ps aux --sort=-%mem | head", "Citește starea memoriei fără modificări."},
        {"inode usage on disk", mac, "df -hi", "Afișează utilizarea inode-urilor."},
        {"spatiu pe disc", bsd, "df -h", "Afișează spațiul filesystem-urilor."},
        {"system health", linuxOpenRC, "hostname && uptime && free -h && df -h",
         "Rulează un plan read-only pentru sănătatea generală a hostului."},
        {"system health", unknown, "hostname && uptime && free -h && df -h && systemctl --failed --no-pager",
         "Rulează un plan read-only pentru sănătatea generală a hostului."},
        {"system health", mac, "hostname && uptime && vm_stat && df -h", "Rulează un plan read-only pentru sănătatea generală a hostului."},
        {"servicii cazute", unknown, "systemctl --failed --no-pager", "Listează serviciile care raportează o stare problematică."},
        {"servicii cazute", linuxOpenRC, "rc-status --crashed", "Listează serviciile care raportează o stare problematică."},
        {"failed services", mac, R"(launchctl list | awk '$1 != "-" && $2 != "0"')",
         "Listează serviciile care raportează o stare problematică."},
        {"journal", bsd, "journalctl -n 100 --no-pager", "Citește un fragment limitat al logurilor recente."},
        {"journal", linuxOpenRC, "tail -100 /var/log/messages", "Citește un fragment limitat al logurilor recente."},
        {"journal", mac, "log show --last 30m --style compact | tail -100", "Citește un fragment limitat al logurilor recente."},
        {"porturi", bsd, "netstat -an | grep LISTEN", "Listează listener-ele de rețea fără modificări."},
        {"port 443", profileOf(OS::freeBSD, Init::unknown, {"ss"}), R"(ss -ltnp | grep -E ':443\b' || true)",
         "Listează listener-ele de rețea fără modificări."},
        {"ports", mac, "lsof -nP -iTCP -sTCP:LISTEN", "Listează listener-ele de rețea fără modificări."},
        {"dns", mac, "scutil --dns", "Citește configurația DNS locală."},
        {"dns", linuxSystemd, "resolvectl status 2>/dev/null || cat /etc/resolv.conf", "Citește configurația DNS locală."},
        {"containere", profileOf(OS::linuxOS, Init::systemd, {}, "podman"), "podman ps" + table,
         "Listează containerele podman fără modificări."},
        {"toate containerele", unknown, "docker ps -a" + table, "Listează containerele docker fără modificări."},
        {"podman ps", profileOf(OS::linuxOS, Init::systemd, {}, "docker"), "podman ps" + table,
         "Listează containerele podman fără modificări."},
        {"resurse containere", profileOf(OS::linuxOS, Init::systemd, {}, "podman"), "podman stats --no-stream",
         "Produce un snapshot stabil CPU/RAM/IO pentru containere."},
        {"k8s pods", mac, "kubectl get pods -A -o wide", "Listează podurile Kubernetes din toate namespace-urile."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prompt);
        const auto match = LocalAIEngine::classifyIntent(row.prompt).value();
        const auto planned = intentCommand(match, row.profile);
        EXPECT_EQ(planned.command, row.command);
        EXPECT_EQ(planned.description, row.description);
        EXPECT_EQ(planned.intent, match.intent);
        EXPECT_EQ(planned.matchScore, match.matchScore);
        // Every plan is a read-only command to the engine's own risk label.
        EXPECT_FALSE(LocalAIEngine::commandRiskLabel(planned.command).label == "destructive") << planned.command;
    }
}

TEST(LocalAIIntentTest, RouterDraftsTheStructuredPlanWithItsNote) {
    LocalAIRequestContext context;
    context.hostName = "web-1";
    context.transcriptTail = "user@web-1:~$ cat /etc/os-release\nNAME=\"Alpine Linux\"\nuser@web-1:~$ rc-status\n";
    const auto observation = LocalAIEngine::makeObservation(context);
    EXPECT_EQ(observation.hostProfile.initSystem, LocalAIInitSystem::openRC);
    const auto draft = LocalAIEngine::routeIntent("servicii cazute", observation, &LocalAIEngine::structuredIntentDraft);
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->command, "rc-status --crashed");
    EXPECT_EQ(draft->explanation,
              "Listează serviciile care raportează o stare problematică. Intent structurat: services.failed, match score 97.");
}

struct DetectCase {
    std::string transcript;
    std::optional<std::string> lastCommand;
    LocalAIHostOS system;
    LocalAIInitSystem init;
    std::vector<std::string> tools;
    std::optional<std::string> packageManager;
    std::optional<std::string> runtime;
    std::optional<std::string> shell;
};

TEST(LocalAIHostProfileTest, DetectsFromTheSessionText) {
    using OS = LocalAIHostOS;
    using Init = LocalAIInitSystem;
    const std::vector<DetectCase> cases{
        {"", std::nullopt, OS::unknown, Init::unknown, {}, std::nullopt, std::nullopt, std::nullopt},
        {"Darwin Kernel Version 23.1.0", std::nullopt, OS::macOS, Init::launchd, {}, std::nullopt, std::nullopt, std::nullopt},
        {"Linux web 6.1\nsystemd 252", std::nullopt, OS::linuxOS, Init::systemd, {}, std::nullopt, std::nullopt, std::nullopt},
        {"Linux web\nSYSTEMD\nFreeBSD", std::nullopt, OS::freeBSD, Init::systemd, {}, std::nullopt, std::nullopt, std::nullopt},
        {"", "systemctl", OS::linuxOS, Init::systemd, {}, std::nullopt, std::nullopt, std::nullopt},
        {"rc-status", std::nullopt, OS::unknown, Init::openRC, {}, std::nullopt, std::nullopt, std::nullopt},
        {"launchctl", std::nullopt, OS::unknown, Init::launchd, {}, std::nullopt, std::nullopt, std::nullopt},
        {"docker ps\npodman ps", std::nullopt, OS::unknown, Init::unknown, {"docker", "podman"}, std::nullopt, "podman", std::nullopt},
        {"apt-get install x", std::nullopt, OS::unknown, Init::unknown, {}, std::nullopt, std::nullopt, std::nullopt},
        {"sudo apt update; dnf list", std::nullopt, OS::unknown, Init::unknown, {}, "apt", std::nullopt, std::nullopt},
        {"/usr/bin/jq", std::nullopt, OS::unknown, Init::unknown, {"jq"}, std::nullopt, std::nullopt, std::nullopt},
        {"jq .", std::nullopt, OS::unknown, Init::unknown, {"jq"}, std::nullopt, std::nullopt, std::nullopt},
        {"x | jq", std::nullopt, OS::unknown, Init::unknown, {}, std::nullopt, std::nullopt, std::nullopt},
        {"/bin/bash and /usr/bin/zsh", std::nullopt, OS::unknown, Init::unknown, {}, std::nullopt, std::nullopt, "zsh"},
        {"ss -ltn; awk x; mpstat 1", "rg foo", OS::unknown, Init::unknown, {"awk", "ss", "rg", "mpstat"}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transcript);
        LocalAIRequestContext context;
        context.transcriptTail = c.transcript;
        context.lastCommand = c.lastCommand;
        const auto profile = LocalAIHostProfile::detect(context);
        EXPECT_EQ(profile.operatingSystem, c.system);
        EXPECT_EQ(profile.initSystem, c.init);
        EXPECT_EQ(profile.availableTools, c.tools);
        EXPECT_EQ(profile.packageManager, c.packageManager);
        EXPECT_EQ(profile.preferredContainerRuntime, c.runtime);
        EXPECT_EQ(profile.shell, c.shell);
    }
    LocalAIRequestContext drafted;
    drafted.currentDraftCommand = "brew install x";
    EXPECT_EQ(LocalAIHostProfile::detect(drafted).packageManager, "brew");
}

TEST(LocalAIIntentTest, JSONFormsRoundTripAndRejectBadDocuments) {
    const auto match = LocalAIEngine::classifyIntent("show all podman containers on port 8080").value();
    const auto json = toJSON(match);
    EXPECT_EQ(json.at("intent"), "containers.list");
    EXPECT_FALSE(json.at("slots").contains("cpuView"));
    EXPECT_FALSE(json.at("slots").contains("serviceUnit"));
    EXPECT_EQ(json.at("slots").at("port"), 8080);
    EXPECT_EQ(intentMatchFromJSON(nlohmann::json::parse(json.dump())), match);
    const auto cpu = LocalAIEngine::classifyIntent("cpu load").value();
    EXPECT_EQ(toJSON(cpu).at("slots").at("cpuView"), "loadAverage");
    EXPECT_EQ(intentMatchFromJSON(toJSON(cpu)), cpu);

    LocalAIRequestContext context;
    context.transcriptTail = "Linux h\nsystemd\n$ sudo apt update\n$ docker ps\n$ zsh";
    const auto profile = LocalAIHostProfile::detect(context);
    const auto profileJSON = toJSON(profile);
    EXPECT_EQ(profileJSON.at("operatingSystem"), "linux");
    EXPECT_EQ(profileJSON.at("initSystem"), "systemd");
    EXPECT_EQ(hostProfileFromJSON(profileJSON), profile);
    EXPECT_EQ(hostProfileFromJSON(toJSON(LocalAIHostProfile{})), LocalAIHostProfile{});

    const auto without = [](nlohmann::json document, const char* key) {
        document.erase(key);
        return document;
    };
    const auto with = [](nlohmann::json document, const char* key, nlohmann::json value) {
        document[key] = std::move(value);
        return document;
    };
    EXPECT_EQ(intentMatchFromJSON(without(json, "matchScore")), std::nullopt);
    EXPECT_EQ(intentMatchFromJSON(with(json, "intent", "system.gpu")), std::nullopt);
    EXPECT_EQ(intentMatchFromJSON(with(json, "matchedTerms", nlohmann::json::array({1}))), std::nullopt);
    EXPECT_EQ(intentMatchFromJSON(with(json, "slots", without(json.at("slots"), "wantsAll"))), std::nullopt);
    EXPECT_EQ(intentMatchFromJSON(with(json, "slots", with(json.at("slots"), "port", 70000))), std::nullopt);
    EXPECT_EQ(intentMatchFromJSON(with(json, "slots", with(json.at("slots"), "cpuView", "fast"))), std::nullopt);
    EXPECT_EQ(hostProfileFromJSON(with(profileJSON, "initSystem", "upstart")), std::nullopt);
    EXPECT_EQ(hostProfileFromJSON(with(profileJSON, "shell", 3)), std::nullopt);
    EXPECT_EQ(hostProfileFromJSON(without(profileJSON, "availableTools")), std::nullopt);
    EXPECT_EQ(hostProfileFromJSON(nlohmann::json::array()), std::nullopt);
}

}  // namespace
}  // namespace kestrix
