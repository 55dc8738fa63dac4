#include <algorithm>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"

namespace kestrix {

using namespace engine_text;

namespace {

constexpr std::string_view containerTable = " ps -a --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'";

}  // namespace

std::string_view LocalAIEngine::packName(CommandPack pack) {
    switch (pack) {
    case CommandPack::containers: return "containers";
    case CommandPack::disk: return "disk";
    case CommandPack::kubernetes: return "kubernetes";
    case CommandPack::logs: return "logs";
    case CommandPack::memory: return "memory";
    case CommandPack::network: return "network";
    case CommandPack::nginx: return "nginx";
    case CommandPack::permissions: return "permissions";
    case CommandPack::processes: return "processes";
    case CommandPack::search: return "search";
    case CommandPack::system: break;
    }
    return "system";
}

std::string_view LocalAIEngine::recipeIdentifier(CommandRecipe recipe) {
    switch (recipe) {
    case CommandRecipe::awkStatusCodes: return "awk.status-codes";
    case CommandRecipe::awkTopIPs: return "awk.top-ips";
    case CommandRecipe::containersDiagnostic: return "containers.diagnostic";
    case CommandRecipe::containersListActive: return "containers.list.active";
    case CommandRecipe::containersListAll: return "containers.list.all";
    case CommandRecipe::containersStats: return "containers.stats";
    case CommandRecipe::containersDisk: return "containers.disk";
    case CommandRecipe::diskBasic: return "disk.basic";
    case CommandRecipe::diskCleanupSurvey: return "disk.cleanup.survey";
    case CommandRecipe::diskInodes: return "disk.inodes";
    case CommandRecipe::systemFailedServices: return "system.failed-services";
    case CommandRecipe::findByName: return "find.by-name";
    case CommandRecipe::findGrepLogErrors: return "find.grep.log-errors";
    case CommandRecipe::findLargeFiles: return "find.large-files";
    case CommandRecipe::findOldFiles: return "find.old-files";
    case CommandRecipe::findRecentFiles: return "find.recent-files";
    case CommandRecipe::grepErrors: return "grep.errors";
    case CommandRecipe::rgErrors: return "rg.errors";
    case CommandRecipe::systemCapabilities: return "system.capabilities";
    case CommandRecipe::kubernetesPods: return "kubernetes.pods";
    case CommandRecipe::memoryAvailable: return "memory.available";
    case CommandRecipe::memoryAvailablePercent: return "memory.available.percent";
    case CommandRecipe::memoryTopProcesses: return "memory.top-processes";
    case CommandRecipe::networkDiagnostic: return "network.diagnostic";
    case CommandRecipe::systemPackageManagers: return "system.package-managers";
    case CommandRecipe::podmanPodsDiagnostic: return "podman.pods.diagnostic";
    case CommandRecipe::podmanPodsActive: return "podman.pods.active";
    case CommandRecipe::podmanPodsAll: return "podman.pods.all";
    case CommandRecipe::podmanPodsStats: return "podman.pods.stats";
    case CommandRecipe::systemHealth: break;
    }
    return "system.health";
}

LocalAIEngine::CatalogCommand LocalAIEngine::catalogCommand(CommandRecipe recipe, const RecipeParameters& parameters) {
    const auto tool = parameters.containerTool.value_or("docker");
    const auto fileName = parameters.fileNamePattern.value_or("*");
    const auto searchRoot = parameters.path.value_or(".");
    const auto logRoot = parameters.path.value_or("/var/log");
    const auto accessLog = logRoot.ends_with(".log")      ? logRoot
                           : logRoot.ends_with("/nginx") ? logRoot + "/access.log"
                                                         : logRoot + "/nginx/access.log";
    const auto sizeFilter = parameters.size ? " -size " + *parameters.size : std::string();
    const auto sizeThreshold = parameters.size.value_or("+100M");
    const auto pattern = parameters.searchPattern.value_or("error|failed|denied|exception");
    const auto days = std::to_string(parameters.days.value_or(7));
    const auto limit = std::to_string(parameters.limit.value_or(100));

    const auto make = [&](CommandPack pack, std::string command, std::string explanation) {
        return CatalogCommand{recipe, pack, std::move(command), std::move(explanation)};
    };
    switch (recipe) {
    case CommandRecipe::awkStatusCodes:
        return make(CommandPack::search,
                    "awk '{print $9}' " + accessLog + " 2>/dev/null | grep -E '^[0-9]{3}$' | sort | uniq -c | sort -rn",
                    "Cererea cere agregare cu `awk`; comanda sumarizeaza codurile HTTP din access log fara modificari.");
    case CommandRecipe::awkTopIPs:
        return make(CommandPack::search,
                    "awk '{print $1}' " + accessLog + " 2>/dev/null | sort | uniq -c | sort -rn | head -" +
                        std::to_string(std::min<std::int64_t>(parameters.limit.value_or(100), 1000)),
                    "Cererea cere top IP-uri cu `awk`; comanda extrage prima coloana din access log si sorteaza descrescator.");
    case CommandRecipe::containersDiagnostic:
        return make(CommandPack::containers,
                    tool + std::string(containerTable) + " && " + tool + " system df && " + tool + " stats --no-stream",
                    "Cererea cere diagnostic pentru containere; planul verifica statusul, spatiul ocupat si consumul de resurse fara modificari.");
    case CommandRecipe::containersListActive:
        return make(CommandPack::containers, tool + " ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'",
                    "Cererea cere containerele active; comanda listeaza statusul fara modificari.");
    case CommandRecipe::containersListAll:
        return make(CommandPack::containers, tool + std::string(containerTable),
                    "Cererea cere toate containerele; `ps -a` include si containere oprite.");
    case CommandRecipe::containersStats:
        return make(CommandPack::containers, tool + " stats --no-stream",
                    "Cererea cere consum de resurse pentru containere; `--no-stream` produce un snapshot stabil.");
    case CommandRecipe::containersDisk:
        return make(CommandPack::containers, tool + " system df",
                    "Pentru cleanup Docker/Podman incepem cu inspectie read-only a spatiului ocupat, nu cu prune direct.");
    case CommandRecipe::diskBasic:
        return make(CommandPack::disk, "df -h", "Cererea cere spatiul pe disc; `df -h` este verificarea de baza read-only.");
    case CommandRecipe::diskCleanupSurvey:
        return make(CommandPack::disk, "df -h && df -i && du -xhd1 /var 2>/dev/null | sort -h | tail -20",
                    "Cererea cere cleanup pe disc; incepem cu diagnostic read-only pentru filesystem-uri, inode-uri si directoare mari din `/var`.");
    case CommandRecipe::diskInodes:
        return make(CommandPack::disk, "df -h && df -i",
                    "Cererea cere spatiu pe disc si inode-uri; am propus verificari read-only.");
    case CommandRecipe::systemFailedServices:
        return make(CommandPack::system, "systemctl --failed --no-pager",
                    "Cererea cere serviciile cazute; comanda listeaza unitatile systemd failed fara pager.");
    case CommandRecipe::findByName:
        return make(CommandPack::search,
                    "find " + searchRoot + " -type f -name \"" + fileName + "\" -print 2>/dev/null | head -" + limit,
                    "Cererea cere cautare dupa nume; comanda foloseste `find` read-only si limiteaza outputul.");
    case CommandRecipe::findGrepLogErrors:
        return make(CommandPack::search,
                    "find " + logRoot + " -type f -name \"" + fileName + "\" -mtime -" + days + sizeFilter +
                        " -print0 2>/dev/null | xargs -0 grep -InE \"" + pattern + "\" | head -" + limit,
                    "Cererea combina `find` si `grep`; planul cauta in fisiere recente, trateaza spatiile prin `-print0`/`xargs -0` si limiteaza outputul.");
    case CommandRecipe::findLargeFiles:
        return make(CommandPack::search,
                    "find " + searchRoot + " -type f -size " + sizeThreshold + " -printf '%s %p\\n' 2>/dev/null | sort -n | tail -20",
                    "Cererea cere fisiere mari; comanda foloseste `find` read-only, afiseaza dimensiunea si sorteaza cele mai mari rezultate.");
    case CommandRecipe::findOldFiles:
        return make(CommandPack::search,
                    "find " + searchRoot + " -type f -mtime +" + std::to_string(parameters.days.value_or(30)) +
                        " -print 2>/dev/null | head -" + limit,
                    "Cererea cere fisiere vechi; comanda listeaza read-only fisierele mai vechi decat pragul ales.");
    case CommandRecipe::findRecentFiles:
        return make(CommandPack::search, "find " + searchRoot + " -type f -mtime -" + days + " -print 2>/dev/null | head -" + limit,
                    "Cererea cere fisiere recente; comanda listeaza read-only fisierele modificate in intervalul ales.");
    case CommandRecipe::grepErrors:
        return make(CommandPack::search,
                    "grep -RInE \"" + pattern + "\" " + logRoot + " --include=\"*.log\" 2>/dev/null | head -" + limit,
                    "Cererea cere cautare text; comanda foloseste `grep` recursiv cu include pe loguri si output limitat.");
    case CommandRecipe::rgErrors:
        return make(CommandPack::search, "rg -n \"" + pattern + "\" " + logRoot + " -g \"*.log\" 2>/dev/null | head -" + limit,
                    "Cererea cere cautare text; `rg` este preferat cand exista pentru viteza si filtre mai bune.");
    case CommandRecipe::systemCapabilities:
        return make(CommandPack::system, "command -v docker podman kubectl nginx systemctl journalctl ss ip awk rg jq 2>/dev/null || true",
                    "Cererea cere capabilitatile hostului; comanda listeaza uneltele disponibile fara modificari.");
    case CommandRecipe::kubernetesPods:
        return make(CommandPack::kubernetes, "kubectl get pods -A -o wide",
                    "Cererea cere podurile Kubernetes; comanda listeaza podurile din toate namespace-urile.");
    case CommandRecipe::memoryAvailable:
        return make(CommandPack::memory,
                    "free -h | awk '/^Mem:/ {print \"Total:\", $2, \"Used:\", $3, \"Free:\", $4, \"Available:\", $7}'",
                    "Cererea cere memoria disponibila; comanda extrage linia `Mem:` si afiseaza explicit coloana `available`.");
    case CommandRecipe::memoryAvailablePercent:
        return make(CommandPack::memory,
                    "free -m | awk '/^Mem:/ {printf \"RAM used: %.1f%% (%dMiB/%dMiB), available: %dMiB\\n\", $3/$2*100, $3, $2, $7}'",
                    "Cererea cere memorie disponibila si procent; comanda foloseste `free -m` ca sa calculeze stabil valorile.");
    case CommandRecipe::memoryTopProcesses:
        return make(CommandPack::memory, "ps aux --sort=-%mem | head", "Cererea cere procesele cu cel mai mare consum RAM.");
    case CommandRecipe::networkDiagnostic:
        return make(CommandPack::network, "ip route && ss -ltnp && (resolvectl status 2>/dev/null || cat /etc/resolv.conf)",
                    "Cererea cere diagnostic de retea; planul verifica ruta, listener-ele TCP si configuratia DNS fara modificari.");
    case CommandRecipe::systemPackageManagers:
        return make(CommandPack::system, "command -v apt dnf yum apk brew pacman zypper 2>/dev/null || true",
                    "Cererea cere managerul de pachete; comanda detecteaza variantele comune fara modificari.");
    case CommandRecipe::podmanPodsDiagnostic:
        return make(CommandPack::containers, "podman pod ps -a && podman ps -a --pod && podman pod stats --no-stream",
                    "Cererea cere diagnostic pentru pod-urile Podman; planul listeaza podurile, containerele atasate si consumul de resurse read-only.");
    case CommandRecipe::podmanPodsActive:
        return make(CommandPack::containers, "podman pod ps",
                    "Cererea cere afisarea pod-urilor Podman; comanda listeaza pod-urile active fara modificari.");
    case CommandRecipe::podmanPodsAll:
        return make(CommandPack::containers, "podman pod ps -a",
                    "Cererea cere pod-urile Podman, inclusiv cele oprite; `podman pod ps -a` este verificarea read-only.");
    case CommandRecipe::podmanPodsStats:
        return make(CommandPack::containers, "podman pod stats --no-stream",
                    "Cererea cere resurse pentru pod-urile Podman; `--no-stream` evita un output continuu cand este suportat.");
    case CommandRecipe::systemHealth: break;
    }
    return make(CommandPack::system, "hostname && uptime && free -h && df -h && systemctl --failed --no-pager",
                "Cererea cere un health check general; planul verifica hostul, load-ul, memoria, discurile si serviciile cazute fara modificari.");
}

std::string LocalAIEngine::catalogMessage(const CatalogCommand& command) {
    return "Catalog " + std::string(recipeIdentifier(command.recipe)) + ": " + command.explanation;
}

LocalAIEngine::Draft LocalAIEngine::catalogDraft(CommandRecipe recipe, const RecipeParameters& parameters) {
    const auto catalog = catalogCommand(recipe, parameters);
    return {catalog.command, catalogMessage(catalog)};
}

std::optional<std::string> LocalAIEngine::hostCapabilitySummary(const HostCapabilities& capabilities) {
    std::vector<std::string> flags;
    if (capabilities.preferredContainerTool) flags.push_back("container=" + *capabilities.preferredContainerTool);
    if (capabilities.hasKubectl) flags.emplace_back("kubectl=da");
    if (capabilities.hasNginx) flags.emplace_back("nginx=da");
    if (capabilities.packageManager) flags.push_back("pkg=" + *capabilities.packageManager);
    if (capabilities.hasRipgrep) flags.emplace_back("rg=da");
    if (flags.empty()) return std::nullopt;
    return joinedText(flags, ", ");
}

}  // namespace kestrix
