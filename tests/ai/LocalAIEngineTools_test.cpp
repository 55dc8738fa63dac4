/*
 * Pins the command text that the engine's catalogue and slash tools produce. The first tests turn
 * recipes into commands, with defaults and then with explicit parameters, and compare identifiers,
 * packs and text. The later ones pass slash prompts and a host observation to localToolCommand,
 * which has to read arguments, fall back when they are unusable and choose a container tool. The
 * last test calls the argument validators directly, so a failing draft can be traced to the check
 * behind it. Everything runs on plain values, without a session.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"

namespace kestrix {
namespace {

using Engine = LocalAIEngine;
using R = Engine::CommandRecipe;
using P = Engine::CommandPack;

TEST(LocalAIEngineCatalogTest, RecipesWithDefaultsByteForByte) {
    struct Case {
        R recipe;
        std::string identifier;
        P pack;
        std::string command;
    };
    // Raw strings hold the text exactly as the shell receives it, so `\t` and `\n` here are a
    // backslash and a letter for docker, awk or find to interpret. Turning a row into an ordinary
    // literal means doubling each backslash.
    const std::vector<Case> cases{
        {R::awkStatusCodes, "awk.status-codes", P::search,
         R"(awk '{print $9}' /var/log/nginx/access.log 2>/dev/null | grep -E '^[0-9]{3}$' | sort | uniq -c | sort -rn)"},
        {R::awkTopIPs, "awk.top-ips", P::search, R"(awk '{print $1}' /var/log/nginx/access.log 2>/dev/null | sort | uniq -c | sort -rn | head -100)"},
        {R::containersDiagnostic, "containers.diagnostic", P::containers,
         R"(docker ps -a --format 'table {{.Names}}\t{{.Image}}\t{{.Status}}\t{{.Ports}}' && docker system df && docker stats --no-stream)"},
        {R::containersListActive, "containers.list.active", P::containers,
         R"(docker ps --format 'table {{.Names}}\t{{.Image}}\t{{.Status}}\t{{.Ports}}')"},
        {R::containersListAll, "containers.list.all", P::containers,
         R"(docker ps -a --format 'table {{.Names}}\t{{.Image}}\t{{.Status}}\t{{.Ports}}')"},
        {R::containersStats, "containers.stats", P::containers, "docker stats --no-stream"},
        {R::containersDisk, "containers.disk", P::containers, "docker system df"},
        {R::diskBasic, "disk.basic", P::disk, "df -h"},
        {R::diskCleanupSurvey, "disk.cleanup.survey", P::disk, "df -h && df -i && du -xhd1 /var 2>/dev/null | sort -h | tail -20"},
        {R::diskInodes, "disk.inodes", P::disk, "df -h && df -i"},
        {R::systemFailedServices, "system.failed-services", P::system, "systemctl --failed --no-pager"},
        {R::findByName, "find.by-name", P::search, R"(find . -type f -name "*" -print 2>/dev/null | head -100)"},
        {R::findGrepLogErrors, "find.grep.log-errors", P::search,
         R"(find /var/log -type f -name "*" -mtime -7 -print0 2>/dev/null | xargs -0 grep -InE "error|failed|denied|exception" | head -100)"},
        {R::findLargeFiles, "find.large-files", P::search, R"(find . -type f -size +100M -printf '%s %p\n' 2>/dev/null | sort -n | tail -20)"},
        {R::findOldFiles, "find.old-files", P::search, "find . -type f -mtime +30 -print 2>/dev/null | head -100"},
        {R::findRecentFiles, "find.recent-files", P::search, "find . -type f -mtime -7 -print 2>/dev/null | head -100"},
        {R::grepErrors, "grep.errors", P::search,
         R"(grep -RInE "error|failed|denied|exception" /var/log --include="*.log" 2>/dev/null | head -100)"},
        {R::rgErrors, "rg.errors", P::search, R"(rg -n "error|failed|denied|exception" /var/log -g "*.log" 2>/dev/null | head -100)"},
        {R::systemCapabilities, "system.capabilities", P::system,
         "command -v docker podman kubectl nginx systemctl journalctl ss ip awk rg jq 2>/dev/null || true"},
        {R::kubernetesPods, "kubernetes.pods", P::kubernetes, "kubectl get pods -A -o wide"},
        {R::memoryAvailable, "memory.available", P::memory,
         R"(free -h | awk '/^Mem:/ {print "Total:", $2, "Used:", $3, "Free:", $4, "Available:", $7}')"},
        {R::memoryAvailablePercent, "memory.available.percent", P::memory,
         R"(free -m | awk '/^Mem:/ {printf "RAM used: %.1f%% (%dMiB/%dMiB), available: %dMiB\n", $3/$2*100, $3, $2, $7}')"},
        {R::memoryTopProcesses, "memory.top-processes", P::memory, "ps aux --sort=-%mem | head"},
        {R::networkDiagnostic, "network.diagnostic", P::network, "ip route && ss -ltnp && (resolvectl status 2>/dev/null || cat /etc/resolv.conf)"},
        {R::systemPackageManagers, "system.package-managers", P::system, "command -v apt dnf yum apk brew pacman zypper 2>/dev/null || true"},
        {R::podmanPodsDiagnostic, "podman.pods.diagnostic", P::containers,
         "podman pod ps -a && podman ps -a --pod && podman pod stats --no-stream"},
        {R::podmanPodsActive, "podman.pods.active", P::containers, "podman pod ps"},
        {R::podmanPodsAll, "podman.pods.all", P::containers, "podman pod ps -a"},
        {R::podmanPodsStats, "podman.pods.stats", P::containers, "podman pod stats --no-stream"},
        {R::systemHealth, "system.health", P::system, "hostname && uptime && free -h && df -h && systemctl --failed --no-pager"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        // No parameters are passed, so each row also fixes the recipe's defaults, such as 100
        // results, 7 days for recent files and 30 days for old ones.
        const auto catalog = Engine::catalogCommand(c.recipe);
        EXPECT_EQ(Engine::recipeIdentifier(c.recipe), c.identifier);
        EXPECT_EQ(catalog.pack, c.pack);
        EXPECT_EQ(catalog.command, c.command);
    }
    // The message is the word Catalog, the recipe identifier and the reason. The router's
    // explanations for catalogue drafts use the same form.
    EXPECT_EQ(Engine::catalogMessage(Engine::catalogCommand(R::diskBasic)),
              "Catalog disk.basic: Cererea cere spatiul pe disc; `df -h` este verificarea de baza read-only.");
}

TEST(LocalAIEngineCatalogTest, ParametersReachTheirPlaces) {
    Engine::RecipeParameters top;
    // Limits are capped at 1000, so 5000 ends in `head -1000`, while 20 passes through unchanged.
    top.limit = 5000;
    EXPECT_TRUE(Engine::catalogCommand(R::awkTopIPs, top).command.ends_with("head -1000"));
    top.limit = 20;
    EXPECT_TRUE(Engine::catalogCommand(R::awkTopIPs, top).command.ends_with("head -20"));

    struct AccessLog {
        std::string path;
        std::string log;
    };
    // The log file is derived from the path in three ways: a folder ending in `nginx` gets
    // `/access.log`, a path ending in `.log` is used as it is, and another folder gets
    // `/nginx/access.log`.
    for (const auto& c : std::vector<AccessLog>{{"/srv/logs/nginx", "/srv/logs/nginx/access.log"},
                                                {"/srv/app.log", "/srv/app.log"},
                                                {"/srv/logs", "/srv/logs/nginx/access.log"}}) {
        Engine::RecipeParameters parameters;
        parameters.path = c.path;
        EXPECT_EQ(Engine::catalogCommand(R::awkStatusCodes, parameters).command,
                  "awk '{print $9}' " + c.log + " 2>/dev/null | grep -E '^[0-9]{3}$' | sort | uniq -c | sort -rn");
    }

    // Setting the size adds a `-size` clause that the default command does not have, while the
    // days and the path, left unset, keep `-mtime -7` and `/var/log`.
    Engine::RecipeParameters sized;
    sized.size = "+10M";
    sized.fileNamePattern = "*nginx*";
    sized.searchPattern = "timeout|timed out";
    sized.limit = 20;
    EXPECT_EQ(Engine::catalogCommand(R::findGrepLogErrors, sized).command,
              R"(find /var/log -type f -name "*nginx*" -mtime -7 -size +10M -print0 2>/dev/null | xargs -0 grep -InE "timeout|timed out" | head -20)");
    // Old files use `+3`, more than three days; recent files use the minus sign. Swapping the sign
    // would list the opposite set.
    Engine::RecipeParameters old;
    old.days = 3;
    old.path = "/srv";
    EXPECT_EQ(Engine::catalogCommand(R::findOldFiles, old).command, "find /srv -type f -mtime +3 -print 2>/dev/null | head -100");
}

TEST(LocalAIEngineCatalogTest, HostCapabilitySummary) {
    Engine::HostCapabilities capabilities;
    // With nothing detected there is no summary at all, rather than an empty string.
    EXPECT_EQ(Engine::hostCapabilitySummary(capabilities), std::nullopt);
    capabilities.preferredContainerTool = "podman";
    capabilities.hasNginx = true;
    capabilities.packageManager = "apt";
    // The entries follow a fixed order, not the order in which they were set, and missing
    // capabilities are left out. Kubectl is added later below and still appears before nginx.
    EXPECT_EQ(Engine::hostCapabilitySummary(capabilities), "container=podman, nginx=da, pkg=apt");
    capabilities.hasKubectl = true;
    capabilities.hasRipgrep = true;
    EXPECT_EQ(Engine::hostCapabilitySummary(capabilities), "container=podman, kubectl=da, nginx=da, pkg=apt, rg=da");
}

TEST(LocalAIEngineToolsTest, ToolsDraftFromValidatedArguments) {
    Engine::Observation docker;
    docker.hostName = "web-1";
    docker.hostCapabilities.preferredContainerTool = "docker";
    // Copied from the docker host and changed in one field, so any difference between the two in a
    // draft comes from the preferred container tool.
    Engine::Observation podman = docker;
    podman.hostCapabilities.preferredContainerTool = "podman";
    struct Case {
        std::string prompt;
        // Points at one of the two observations above, which must outlive the table.
        const Engine::Observation* observation;
        std::string command;
    };
    // Without a usable host the TLS draft keeps a literal `<host>` for the user to fill in. `/tls
    // host;reboot` ends here too, because the whole argument is refused and no part of it reaches
    // the command.
    const std::string tlsPlaceholder =
        "echo | openssl s_client -servername <host> -connect <host>:443 2>/dev/null | openssl x509 -noout -dates -subject";
    // Unusable arguments lead to a broader draft, not to a failure: port 70000 is out of range, so
    // the listing is unfiltered, and `/service a;b` shows the failed services. A tool named in the
    // prompt overrides the host's, as in `/containers podman`. Names that begin with docker or
    // podman keep that tool on either host, and the compose commands use docker even where podman
    // is preferred.
    const std::vector<Case> cases{
        {"/Memory", &docker, "free -h"},
        {"/memory now", &docker, "free -h"},
        {"/cpu", &docker, "ps aux --sort=-%cpu | head"},
        {"/disk", &docker, "df -h"},
        {"/inodes", &docker, "df -h && df -i"},
        {"/ports", &docker, "ss -ltnp"},
        {"/ports 8080", &docker, "ss -ltnp | grep -E ':8080\\b' || true"},
        {"/ports :8080", &docker, "ss -ltnp | grep -E ':8080\\b' || true"},
        {"/ports 0.0.0.0:8080", &docker, "ss -ltnp | grep -E ':8080\\b' || true"},
        {"/ports 70000", &docker, "ss -ltnp"},
        {"/connect db.example:5432", &docker, "nc -vz db.example 5432"},
        {"/connect db.example", &docker, "nc -vz db.example 443"},
        {"/connect db.example 22", &docker, "nc -vz db.example 22"},
        {"/connect localhost 5432", &docker, "nc -vz localhost 5432"},
        {"/connect", &docker, "ip route && ss -ltnp && (resolvectl status 2>/dev/null || cat /etc/resolv.conf)"},
        {"/connect $(reboot)", &docker, "ip route && ss -ltnp && (resolvectl status 2>/dev/null || cat /etc/resolv.conf)"},
        {"/tls fe80::1", &docker, "echo | openssl s_client -servername fe80::1 -connect [fe80::1]:443 2>/dev/null | openssl x509 -noout -dates -subject"},
        {"/tls", &docker, tlsPlaceholder},
        {"/tls host;reboot", &docker, tlsPlaceholder},
        {"/large-files /var 1GiB", &docker, "find /var -type f -size +1G -printf '%s %p\\n' 2>/dev/null | sort -n | tail -20"},
        {"/large-files /var/* 1GiB", &docker, "find . -type f -size +1G -printf '%s %p\\n' 2>/dev/null | sort -n | tail -20"},
        {"/large-files ./build 500mb", &docker, "find ./build -type f -size +500M -printf '%s %p\\n' 2>/dev/null | sort -n | tail -20"},
        {"/large-files ~/x", &docker, "find ~/x -type f -size +100M -printf '%s %p\\n' 2>/dev/null | sort -n | tail -20"},
        {"/service status nginx", &docker, "systemctl status nginx --no-pager"},
        {"/service 42", &docker, "systemctl --failed --no-pager"},
        {"/service a;b", &docker, "systemctl --failed --no-pager"},
        {"/journal", &docker, "journalctl -xe --no-pager | tail -80"},
        {"/logs nginx", &docker, "journalctl -u nginx -n 100 --no-pager"},
        {"/docker-logs -f web", &docker, "docker logs --tail 100 web"},
        {"/docker-logs", &docker, "docker ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'"},
        {"/container-logs api", &podman, "podman logs --tail 100 api"},
        {"/containers toate", &docker, "docker ps -a --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'"},
        {"/containers podman", &docker, "podman ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'"},
        {"/containers", &podman, "podman ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'"},
        {"/compose-logs", &podman, "docker compose logs --tail=100"},
        {"/compose-ps podman", &docker, "podman compose ps"},
        {"/podman-df", &docker, "podman system df"},
        {"/docker-volumes", &podman, "docker volume ls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.prompt + "]");
        const auto draft = Engine::localToolCommand(c.prompt, *c.observation);
        // Every row expects a draft, and the next line dereferences it, so a missing one ends the
        // test at once.
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->command, c.command);
    }
    // The name has to match in full and start with a slash; `/diskx` must not be taken for `/disk`
    // with something after it.
    EXPECT_FALSE(Engine::localToolCommand("/diskx", docker));
    EXPECT_FALSE(Engine::localToolCommand("disk", docker));
}

TEST(LocalAIEngineToolsTest, ExplanationsOfToolsWithArguments) {
    Engine::Observation observation;
    EXPECT_EQ(Engine::localToolCommand("/journal", observation)->explanation,
              "Slash local `/journal`: citeste logurile recente si limiteaza outputul.");
    // The explanation shows the command name in lower case, whatever the case the user typed.
    EXPECT_EQ(Engine::localToolCommand("/LOGS cron", observation)->explanation,
              "Slash local `/logs`: citeste ultimele 100 de linii pentru `cron`.");
    // The observation has no preferred container tool, so the suggested command falls back to
    // docker.
    EXPECT_EQ(Engine::localToolCommand("/docker-logs", observation)->explanation,
              "Ai cerut loguri de container, dar lipseste numele; listeaza containerele si apoi ruleaza `docker logs --tail 100 <container>`.");
    // Port 443 was not typed. The explanation has to show the default that the drafted check will
    // use.
    EXPECT_EQ(Engine::localToolCommand("/connect db.example", observation)->explanation,
              "Slash local `/connect`: verifica TCP connectivitatea catre db.example:443.");
    EXPECT_EQ(Engine::localToolCommand("/tls example.org:8443", observation)->explanation,
              "Slash local `/tls`: verifica certificatul TLS pentru example.org:8443, read-only.");
}

TEST(LocalAIEngineToolsTest, ArgumentChecks) {
    // Words that are not sizes are skipped, and `2GiB` is shortened to `+2G`, the suffix that find
    // understands.
    EXPECT_EQ(Engine::sizeFromWords({"x", "2GiB"}), "+2G");
    EXPECT_EQ(Engine::sizeFromWords({"+1g"}), "+1G");
    // A number without a unit is not a size, so a result count such as 10 cannot turn into a size
    // filter.
    EXPECT_EQ(Engine::sizeFromWords({"10"}), std::nullopt);
    // A leading dash is refused because the program that receives the host would read it as an
    // option.
    EXPECT_EQ(Engine::validatedHost("-oProxy"), std::nullopt);
    EXPECT_EQ(Engine::validatedHost(".example"), std::nullopt);
    EXPECT_EQ(Engine::validatedHost("example."), std::nullopt);
    // Surrounding quotes are stripped before the check, so the returned host is the bare name.
    EXPECT_EQ(Engine::validatedHost("'db-1.local'"), "db-1.local");
    // 99999 is above the highest port, 65535, so the text is not split and stays whole as the
    // host, with no port.
    EXPECT_EQ(Engine::parseHostTarget("db:99999"), (Engine::HostTarget{"db:99999", std::nullopt}));
    EXPECT_EQ(Engine::parseHostTarget("db:22"), (Engine::HostTarget{"db", 22}));
    // An IPv6 address needs brackets so that its own colons are not confused with the one before
    // the port. An address that already has them must not get a second pair.
    EXPECT_EQ(Engine::hostPortText("::1", 443), "[::1]:443");
    EXPECT_EQ(Engine::hostPortText("[::1]", 443), "[::1]:443");
    EXPECT_EQ(Engine::validatedUnitName("-x"), std::nullopt);
    EXPECT_EQ(Engine::validatedUnitName("postgresql@15-main"), "postgresql@15-main");
    // A slash is allowed inside a name, as in `registry/web`, but not at its start, where the text
    // would be a path.
    EXPECT_EQ(Engine::validatedObjectName("/web"), std::nullopt);
    EXPECT_EQ(Engine::validatedObjectName("registry/web"), "registry/web");
    EXPECT_EQ(Engine::validatedObjectName(".."), std::nullopt);
    EXPECT_EQ(Engine::validatedPathToken("/var/log/*.log"), "/var/log/*.log");
    EXPECT_EQ(Engine::validatedPlainPath("/var/log/*.log"), std::nullopt);
    // A dollar sign is refused even by the looser check, since the shell would expand it when the
    // draft runs.
    EXPECT_EQ(Engine::validatedPathToken("/tmp/$HOME"), std::nullopt);
}

}  // namespace
}  // namespace kestrix
