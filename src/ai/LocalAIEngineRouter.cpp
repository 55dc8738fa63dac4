/*
 * Turns a free-text request, Romanian or English, into a draft shell command with a Romanian
 * explanation. routeIntent folds the prompt's diacritics and may first ask a classifier. If that
 * yields no command, it computes keyword flags and slots such as path, size, days and limit, then
 * walks a fixed chain of tests in which the first match returns. The order of that chain is
 * therefore part of its behaviour, since one prompt can set many flags. Values read from the
 * prompt mostly pass through validating helpers before they reach a command. No state is kept
 * between calls.
 */
#include <algorithm>
#include <array>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"

namespace kestrix {

using namespace engine_text;

namespace {

using Draft = LocalAIEngine::Draft;
using Recipe = LocalAIEngine::CommandRecipe;

// Expects lower-case input. The prefixes cover singular and plural: "zi" and "zile", "day" and
// "days".
bool isDayWord(std::string_view lower) { return lower == "d" || lower.starts_with("zi") || lower.starts_with("day"); }

bool isPositiveInteger(std::string_view word) {
    const auto value = parseDecimal(word);
    return value && *value > 0;
}


LocalAIEngine::RecipeParameters withTool(const std::string& tool) {
    LocalAIEngine::RecipeParameters parameters;
    parameters.containerTool = tool;
    return parameters;
}

Draft portFilter(int port) {
    const auto p = std::to_string(port);
    // The word boundary keeps port 80 from matching ":8080". grep exits with 1 when it finds
    // nothing, so "|| true" makes an unused port an empty result instead of a failed command.
    return {"ss -ltnp | grep -E ':" + p + "\\b' || true",
            "Cererea cere portul " + p + "; comanda filtreaza listener-ele TCP fara modificari."};
}

// Flags are not exclusive: one prompt can set several, and routeIntent's order of tests settles
// which one counts.
struct Flags {
    bool disk, awk, free, memory, processes, cpu, available, percent, failedServices, service, health, diagnostic, logs,
        search, find, grep, ripgrep, errors, contentSearch, large, recent, old, topIPs, statusCodes, ports, inodes, nginx,
        nginxConfig, kubernetes, network, capabilities, packageManagers, permissions, pods, containers, images, volumes,
        inspect, compose, stats, all, spaceCleanup, cleanup;
};

Flags flagsOf(std::string_view n) {
    // The braces start all flags as false. Some lines below read flags set above them, so the
    // order of assignments matters.
    Flags f{};
    f.disk = hasAnyOf(n, {"disc", "disk", "spatiu", "filesystem"});
    f.awk = hasPart(n, "awk");
    f.free = hasPart(n, "free");
    // "free" together with awk points to the memory tool unless the prompt also speaks of a disk,
    // where free means free space.
    f.memory = hasAnyOf(n, {"ram", "memori", "memory"}) || (f.free && f.awk && !f.disk);
    f.processes = hasAnyOf(n, {"proces", "procese", "process"});
    f.cpu = hasPart(n, "cpu");
    f.available = hasAnyOf(n, {"disponibil", "available", "liber"}) || f.free;
    f.percent = hasAnyOf(n, {"procent", "percent", "%"});
    f.failedServices = hasAnyOf(n, {"servicii cazute", "servicii failed", "failed services"}) ||
                       (hasPart(n, "systemctl") && hasPart(n, "failed"));
    f.service = hasAnyOf(n, {"servici", "service", "systemd", "unitate", "unit "});
    f.health = hasAnyOf(n, {"health", "sanatate", "status general", "diagnostic server", "verifica server", "verificare server"});
    // health implies diagnostic, so branches that test only diagnostic also serve the broader
    // server checks.
    f.diagnostic = f.health || hasAnyOf(n, {"diagnostic", "troubleshoot", "investig", "problema", "verifica"});
    f.logs = hasAnyOf(n, {"log", "journal"});
    f.search = hasAnyOf(n, {"find", "gaseste", "cauta", "search"});
    f.find = hasPart(n, "find");
    f.grep = hasPart(n, "grep");
    f.ripgrep = hasAnyOf(n, {"rg", "ripgrep"});
    f.errors = hasAnyOf(n, {"eroare", "erori", "error", "failed", "exception", "denied"});
    // A search word alone may mean file names; it counts as a search inside files only together
    // with "text". Errors, grep or ripgrep are enough by themselves.
    f.contentSearch = f.errors || f.grep || f.ripgrep || (f.search && hasPart(n, "text"));
    f.large = hasAnyOf(n, {"mare", "mari", "large", "size", "dimensi"});
    f.recent = hasAnyOf(n, {"recent", "ultim", "last ", "mtime -"});
    f.old = hasAnyOf(n, {"vechi", "old", "mtime +"});
    f.topIPs = hasAnyOf(n, {"top ip", "ip-uri", "ipuri"}) || (hasPart(n, "ip") && hasPart(n, "access"));
    f.statusCodes = hasAnyOf(n, {"status code", "coduri status", "coduri http", "http status"});
    f.ports = hasAnyOf(n, {"port", "socket"});
    f.inodes = hasPart(n, "inode");
    f.nginx = hasAnyOf(n, {"nginx", "vhost", "virtualhost", "virtual host"});
    // The vhost words appear in both tests, so "vhost" by itself sets nginx and nginxConfig.
    f.nginxConfig = f.nginx && hasAnyOf(n, {"config", "conf", "server_name", "domen", "domain", "virtualhost", "vhost"});
    f.kubernetes = hasAnyOf(n, {"kubectl", "kubernetes", "k8s"});
    f.network = hasAnyOf(n, {"retea", "network", "conexiun", "conectiv", "listen", "listener", "dns", "tls", "ssl",
                                "certificat", "ruta", "route"});
    f.capabilities = hasAnyOf(n, {"capabilit", "tool", "unelte", "ce ai instalat", "ce este instalat", "comenzi disponibile"});
    f.packageManagers = hasAnyOf(n, {"package manager", "manager pachete", "pachete", "apt", "dnf", "yum", "apk"});
    f.permissions = hasAnyOf(n, {"permisi", "permission", "owner", "drepturi", "chmod", "chown"});
    f.pods = hasAnyOf(n, {"poduri", "podurile", "pods", "pod-uri", " pod "});
    f.containers = hasAnyOf(n, {"container", "containere", "docker", "podman"});
    f.images = hasAnyOf(n, {"image", "imagini", "images"});
    f.volumes = hasAnyOf(n, {"volum", "volume"});
    f.inspect = hasAnyOf(n, {"inspect", "detali", "configuratie"});
    f.compose = hasPart(n, "compose");
    f.stats = hasAnyOf(n, {"stats", "resurse", "consum"});
    f.all = hasAnyOf(n, {"toate", "all", "oprite", "stopped"});
    f.spaceCleanup = hasAnyOf(n, {"cleanup", "clean", "curata", "curatenie", "prune", "system df", "spatiu"});
    // Narrower than spaceCleanup, which also accepts "spatiu". That word sets disk as well, so
    // with the wider flag a plain question about disk space would get the cleanup survey instead
    // of the basic check.
    f.cleanup = hasAnyOf(n, {"cleanup", "clean", "curata", "curatenie", "prune"});
    return f;
}

// Prompts with these words skip the classifier, so that the keyword chain and its slots handle
// them.
bool hasSpecialistWord(std::string_view n) {
    return hasAnyOf(n, {" awk", "find ", "gaseste", "cauta", "search ", "tls", "openssl", "cleanup", "curata", "large file",
                           "fisiere mari", "virtualhost", "vhost"});
}

}  // namespace

// ---- Prompt slots

LocalAIEngine::PromptSlots LocalAIEngine::extractPromptSlots(std::string_view prompt, std::string_view defaultPath) {
    PromptSlots slots;
    // The default stays unless a typed path passes validation.
    slots.path = std::string(defaultPath);
    // Relative paths are tested as typed, before the word trimming takes their leading dots away.
    for (const auto& typed : splitOnBlanks(prompt)) {
        const auto word = trimCharacters(typed, " ,;:()[]{}'\"`");
        if (!(word == "." || startsWithAnyOf(word, {"/", "./", "../", "~/"}))) continue;
        if (auto path = validatedPlainPath(word)) slots.path = *path;
        // Only the first path-like word is considered. If it fails validation, the default remains
        // and later paths are ignored.
        break;
    }
    const auto words = commandWords(prompt);
    slots.size = sizeFromWords(words);
    slots.days = daysFromWords(words);
    // limit always gets a number, while size and days may stay empty so that routeIntent can
    // choose a default to suit each recipe.
    slots.limit = limitFromWords(words).value_or(100);
    slots.fileName = fileNamePatternFromWords(words, prompt);
    slots.pattern = searchPatternFromPrompt(prompt);
    return slots;
}

std::optional<std::int64_t> LocalAIEngine::daysFromWords(const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto word = lowerText(words[i]);
        // Compact form: "7d" is cut to "7" and parsed. The length test keeps a lone "d" out.
        if (word.size() > 1 && word.ends_with('d')) {
            if (const auto value = parseDecimal(std::string_view(word).substr(0, word.size() - 1)); value && *value >= 1) {
                return value;
            }
        }
        if (!isPositiveInteger(word) || i + 1 >= words.size()) continue;
        // "20 de zile": the connector "de" may stand between the number and the unit, which must name days.
        auto unit = lowerText(words[i + 1]);
        // For "20 de zile" the unit is first "de", then "zile", which starts with "zi", so the
        // result is 20. For "20 linii" the unit names no days and the scan goes on.
        if (unit == "de" && i + 2 < words.size()) unit = lowerText(words[i + 2]);
        if (isDayWord(unit)) return parseDecimal(word);
    }
    return std::nullopt;
}

std::optional<std::int64_t> LocalAIEngine::limitFromWords(const std::vector<std::string>& words) {
    // Writing i + 1 < size keeps words[i + 1] in range and also holds for an empty list, where
    // size - 1 would wrap.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (!isAmong(lowerText(words[i]), {"top", "head", "primele"})) continue;
        const auto value = parseDecimal(words[i + 1]);
        // A number outside 1 to 1000 is ignored, not clamped: "top 5000" yields nothing here, and
        // extractPromptSlots then uses 100.
        if (value && *value >= 1 && *value <= 1000) return value;
    }
    return std::nullopt;
}

std::string LocalAIEngine::fileNamePatternFromWords(const std::vector<std::string>& words, std::string_view prompt) {
    const auto star = std::ranges::find_if(words, [](const auto& word) { return hasPart(word, "*"); });
    if (star != words.end()) {
        // Only the first word with a star is tried. If it is refused, the keywords below choose
        // the pattern.
        if (auto pattern = validatedPathToken(*star)) return *pattern;
    }
    // Tested before "log", so a request for nginx logs gets "*nginx*" and not "*.log".
    if (hasPart(prompt, "nginx")) return "*nginx*";
    if (hasPart(prompt, ".log") || hasPart(prompt, "log")) return "*.log";
    return "*";
}

std::optional<std::string> LocalAIEngine::quotedText(std::string_view prompt) {
    // Double quotes are tried over the whole prompt before single ones. A missing closing quote,
    // or nothing but blanks between the quotes, moves on to the other kind.
    for (const char quote : {'"', '\''}) {
        const auto open = prompt.find(quote);
        if (open == std::string_view::npos) continue;
        const auto close = prompt.find(quote, open + 1);
        if (close == std::string_view::npos) continue;
        auto inner = trimmedText(prompt.substr(open + 1, close - open - 1));
        if (!inner.empty()) return inner;
    }
    return std::nullopt;
}

std::optional<std::string> LocalAIEngine::validatedSearchPattern(std::string_view text) {
    // These four characters keep a special meaning inside shell double quotes. The empty test is
    // needed because all_of accepts empty text.
    if (text.empty() || text.find_first_of("\"`\\$") != std::string_view::npos) return std::nullopt;
    // The whole text is refused on one bad character, not cleaned up. "disk full|quota" passes; a
    // semicolon, a slash or an accented letter fails. Regex signs are allowed because the text
    // serves as a search expression.
    const bool allowed = std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_ .|*+?^()[]-").find(c) != std::string_view::npos;
    });
    if (!allowed) return std::nullopt;
    return std::string(text);
}

std::string LocalAIEngine::searchPatternFromPrompt(std::string_view prompt) {
    if (const auto quoted = quotedText(prompt)) {
        // A quoted pattern that fails validation is dropped, and the keyword groups decide as if
        // nothing had been quoted. The last return makes sure there is some pattern.
        if (auto pattern = validatedSearchPattern(*quoted)) return *pattern;
    }
    if (hasAnyOf(prompt, {"oom", "out of memory"})) return "oom|out of memory|cannot allocate memory";
    if (hasAnyOf(prompt, {"timeout", "timed out"})) return "timeout|timed out|connection timed out";
    if (hasAnyOf(prompt, {"permission", "permisi", "denied"})) return "permission denied|denied|operation not permitted";
    return "error|failed|denied|exception";
}

// Skips filler words, options and numbers, and keeps the last remaining word that validates. In
// "arata loguri container web" only "web" is left.
std::optional<std::string> LocalAIEngine::objectNameFromPrompt(std::string_view prompt) {
    std::optional<std::string> last;
    for (const auto& word : commandWords(prompt)) {
        const auto lower = lowerText(word);
        if (isAmong(lower, {"arata", "afiseaza", "vezi", "vreau", "pentru", "dupa", "ultimele", "linii", "log", "logs",
                            "loguri", "container", "containere", "containerul", "docker", "podman", "stats", "status",
                            "resurse", "consum", "toate", "all", "cu", "si", "din", "pe"}) ||
            word.starts_with('-') || parseDecimal(word)) {
            continue;
        }
        // A later valid word replaces an earlier one; a word that fails validation leaves the
        // current choice alone.
        if (auto name = validatedObjectName(word)) last = std::move(name);
    }
    return last;
}

std::optional<std::string> LocalAIEngine::serviceUnitFromPrompt(std::string_view prompt) {
    struct KnownService {
        std::string_view unit;
        std::array<std::string_view, 3> keywords;
    };
    static constexpr KnownService known[]{
        {"apache2", {"apache2", "apache", ""}},
        {"httpd", {"httpd", "", ""}},
        {"mysql", {"mysql", "mysqld", ""}},
        {"mariadb", {"mariadb", "", ""}},
        {"postgresql", {"postgresql", "postgres", "postgresql@"}},
        {"redis", {"redis", "", ""}},
        {"php-fpm", {"php-fpm", "php fpm", ""}},
        {"sshd", {"ssh", "sshd", ""}},
        {"cron", {"cron", "crond", ""}},
    };
    // Table order decides when a prompt names several services. The unit returned may differ from
    // the word typed: "postgres" gives "postgresql" and "ssh" gives "sshd".
    for (const auto& service : known) {
        for (const auto keyword : service.keywords) {
            // Empty entries are passed over before the text is searched.
            if (!keyword.empty() && hasPart(prompt, keyword)) return std::string(service.unit);
        }
    }
    // The request's own verbs and fillers are never the unit ("arata status serviciu myapp" names myapp).
    std::vector<std::string> words;
    for (auto& word : commandWords(prompt)) {
        if (!isAmong(lowerText(word), {"arata", "afiseaza", "vezi", "vreau", "da-mi", "dami", "show", "display", "check",
                                        "verifica", "ruleaza", "executa", "listeaza", "lista", "comanda", "command", "get",
                                        "unit", "unitate", "unitatea", "unitatii", "al", "a", "lui", "cu", "si", "din", "pe",
                                        "la", "de", "the", "of", "for", "me"})) {
            words.push_back(std::move(word));
        }
    }
    return unitNameFromWords(words);
}

// Returns the first word that parses as a host target, after leaving out the request's own
// vocabulary and bare numbers. A port given with the host travels along in the result.
std::optional<LocalAIEngine::HostTarget> LocalAIEngine::connectTargetFromPrompt(std::string_view prompt) {
    for (const auto& word : commandWords(prompt)) {
        if (isAmong(lowerText(word), {"tls", "ssl", "certificat", "certificate", "cert", "connect", "conectivitate", "verifica",
                                       "check", "pentru", "host", "port", "pe", "la"}) ||
            parseDecimal(word)) {
            continue;
        }
        auto target = parseHostTarget(word);
        // The host must contain a dot or a colon, so that an ordinary word of the sentence is not
        // taken for a host. The colon lets IPv6 forms through.
        if (target && (hasPart(target->host, ".") || hasPart(target->host, ":"))) return target;
    }
    return std::nullopt;
}

std::optional<std::string> LocalAIEngine::containerToolFromPrompt(std::string_view prompt) {
    // A prompt that names both tools gets podman, because it is tested first.
    if (hasPart(prompt, "podman")) return "podman";
    if (hasPart(prompt, "docker")) return "docker";
    return std::nullopt;
}

// Removes numbers that are counts and leaves the choice of a port to portFromWords. In "top 10
// port 8080" the 10 goes because "top" precedes it, while 8080 stays a candidate.
std::optional<int> LocalAIEngine::requestPortFromWords(const std::vector<std::string>& words) {
    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto previous = i > 0 ? lowerText(words[i - 1]) : std::string();
        auto next = i + 1 < words.size() ? lowerText(words[i + 1]) : std::string();
        // Looks past the connector "de", as daysFromWords does, so in "50 de linii" the 50 is
        // recognised as a line count.
        if (next == "de" && i + 2 < words.size()) next = lowerText(words[i + 2]);
        if (parseDecimal(words[i])) {
            // A count of results, days or lines is not a port.
            if (isAmong(previous, {"top", "head", "primele", "ultimele", "tail", "last"})) continue;
            if (isDayWord(next) || isAmong(next, {"linii", "lines", "ore", "hours", "minute", "minutes", "procese", "fisiere"})) {
                continue;
            }
        }
        candidates.push_back(words[i]);
    }
    return portFromWords(candidates);
}

// ---- Router

std::optional<LocalAIEngine::Draft> LocalAIEngine::routeIntent(std::string_view prompt, const Observation& observation,
                                                               const IntentClassifier& classifier) {
    const auto n = foldDiacritics(prompt);
    // An empty classifier is allowed and skips this step. A result without a command is ignored
    // too, and the keyword chain below takes over.
    if (classifier && !hasSpecialistWord(n)) {
        if (const auto structured = classifier(n, observation.hostProfile); structured && !structured->command.empty()) {
            return Draft{structured->command, structured->description + " Intent structurat: " + structured->intent +
                                                  ", match score " + std::to_string(structured->matchScore) + "."};
        }
    }
    const auto f = flagsOf(n);
    const auto words = commandWords(n);
    const auto connectTarget = connectTargetFromPrompt(n);
    const auto wordPort = requestPortFromWords(words);
    const auto promptUnit = serviceUnitFromPrompt(n);
    // A port attached to the host wins over one found among the words; 443, the usual HTTPS port,
    // is the last resort. The connectivity test below uses the same value.
    const int effectivePort = connectTarget && connectTarget->port ? *connectTarget->port : wordPort.value_or(443);
    // The default folder only matters when no path was typed: requests about logs, errors, status
    // codes or top IPs look in /var/log, others in the current directory.
    const auto slots = extractPromptSlots(n, f.logs || f.statusCodes || f.topIPs || f.errors ? "/var/log" : ".");

    auto chosenTool = containerToolFromPrompt(n);
    // Docker has no pods, so pods without a mention of Kubernetes mean podman.
    if (!chosenTool && f.pods && !f.kubernetes) chosenTool = "podman";
    if (!chosenTool && f.containers) {
        // With no tool named, the host's preferred one comes first, then the one used in the last
        // command, then docker.
        chosenTool = observation.hostCapabilities.preferredContainerTool;
        if (!chosenTool && observation.command) chosenTool = commandContainerTool(*observation.command);
        if (!chosenTool) chosenTool = "docker";
    }

    // Used by the ripgrep and grep recipes. The find recipes fill their own parameters, since each
    // takes a different set.
    RecipeParameters slotted;
    slotted.path = slots.path;
    slotted.searchPattern = slots.pattern;
    slotted.limit = slots.limit;

    if (f.capabilities) return catalogDraft(CommandRecipe::systemCapabilities);
    if (f.packageManagers) return catalogDraft(CommandRecipe::systemPackageManagers);
    // Comes before the connectivity test, so a prompt that mentions both a connection and TLS gets
    // the certificate check.
    if (hasAnyOf(n, {"tls", "ssl", "certificat"})) {
        if (connectTarget) {
            const auto& h = connectTarget->host;
            // The echo ends s_client's input, so it exits after the handshake instead of waiting.
            // -servername lets a server with several sites choose the right certificate.
            return Draft{"echo | openssl s_client -servername " + h + " -connect " + hostPortText(h, effectivePort) +
                             " 2>/dev/null | openssl x509 -noout -dates -subject",
                         "Cererea cere verificare certificat TLS; comanda citeste certificatul pentru " + h + ":" +
                             std::to_string(effectivePort) + " fara modificari."};
        }
        // Without a usable host the draft keeps a visible placeholder for the user to replace.
        return Draft{"echo | openssl s_client -servername <host> -connect <host>:443 2>/dev/null | openssl x509 -noout -dates -subject",
                     "Cererea cere verificare certificat TLS; inlocuieste `<host>` cu domeniul tinta."};
    }
    // Needs a target; without one the prompt continues down the chain.
    if (hasAnyOf(n, {"connect", "conectiv"}) && connectTarget) {
        const auto& h = connectTarget->host;
        const auto p = std::to_string(effectivePort);
        return Draft{"nc -vz " + h + " " + p,
                     "Cererea cere test de conectivitate TCP; `nc -vz` verifica " + h + ":" + p + " fara schimbari pe hostul curent."};
    }
    // Containers, Kubernetes and nginx have branches of their own further down, and the word
    // "service" must not divert their prompts here.
    if (f.service && !f.containers && !f.kubernetes && !f.nginx) {
        // With no unit to ask about, the list of failed services is the most specific answer
        // available.
        if (f.failedServices || !promptUnit) return catalogDraft(CommandRecipe::systemFailedServices);
        if (f.logs) {
            return Draft{"journalctl -u " + *promptUnit + " -n 100 --no-pager",
                         "Cererea cere loguri pentru serviciul `" + *promptUnit + "`; outputul este limitat la ultimele 100 de linii."};
        }
        return Draft{"systemctl status " + *promptUnit + " --no-pager",
                     "Cererea cere status pentru serviciul `" + *promptUnit + "`; comanda este read-only."};
    }
    if (f.topIPs) {
        RecipeParameters parameters;
        parameters.path = slots.path;
        parameters.limit = hasPart(n, "top") ? 20 : slots.limit;
        return catalogDraft(CommandRecipe::awkTopIPs, parameters);
    }
    if (f.statusCodes) {
        RecipeParameters parameters;
        parameters.path = slots.path;
        return catalogDraft(CommandRecipe::awkStatusCodes, parameters);
    }
    // Tested before grep because "ripgrep" contains "grep" and sets both flags.
    if (f.ripgrep) return catalogDraft(CommandRecipe::rgErrors, slotted);
    // A prompt with both grep and find goes to the search branch, whose recipe combines the two.
    if (f.grep && !f.find) return catalogDraft(CommandRecipe::grepErrors, slotted);
    if (f.search) {
        RecipeParameters parameters;
        parameters.path = slots.path;
        if (f.contentSearch && (f.errors || f.logs)) {
            parameters.searchPattern = slots.pattern;
            parameters.days = slots.days;
            parameters.limit = slots.limit;
            parameters.fileNamePattern = f.nginx ? "*nginx*" : slots.fileName;
            // Size is set only when large files were asked for. Log searches start at 10M, the
            // general file search below at 100M; a size in the prompt overrides either.
            if (f.large) parameters.size = slots.size.value_or("+10M");
            return catalogDraft(CommandRecipe::findGrepLogErrors, parameters);
        }
        if (f.large) {
            parameters.size = slots.size.value_or("+100M");
            return catalogDraft(CommandRecipe::findLargeFiles, parameters);
        }
        // Set after the large-file branch, so that recipe keeps the limit RecipeParameters starts
        // with.
        parameters.limit = slots.limit;
        if (f.recent) {
            parameters.days = slots.days;
            return catalogDraft(CommandRecipe::findRecentFiles, parameters);
        }
        if (f.old) {
            // "Old" needs an age, so 30 days stand in when none is given; the recent-files branch
            // passes days on even when empty.
            parameters.days = slots.days.value_or(30);
            return catalogDraft(CommandRecipe::findOldFiles, parameters);
        }
        parameters.fileNamePattern = slots.fileName;
        return catalogDraft(CommandRecipe::findByName, parameters);
    }
    // Must precede the container branch: a prompt such as "containere kubernetes" also has a
    // chosenTool by now.
    if (f.kubernetes) {
        if (f.logs) {
            if (const auto name = objectNameFromPrompt(n)) {
                return Draft{"kubectl logs --tail=100 " + *name + " -A",
                             "Cererea cere loguri Kubernetes pentru `" + *name + "`; outputul este limitat la ultimele 100 de linii."};
            }
            // Without a pod name no log command can be formed, so the pods are listed for the user
            // to choose from.
            return catalogDraft(CommandRecipe::kubernetesPods);
        }
        if (hasAnyOf(n, {"event", "eveniment"})) {
            return Draft{"kubectl get events -A --sort-by=.lastTimestamp | tail -50",
                         "Cererea cere evenimente Kubernetes recente; comanda este read-only si limiteaza outputul."};
        }
        if (hasAnyOf(n, {"node", "nod"})) {
            return Draft{"kubectl get nodes -o wide", "Cererea cere nodurile Kubernetes; comanda este read-only."};
        }
        return catalogDraft(CommandRecipe::kubernetesPods);
    }
    // Logs are tested first, then configuration, then validation. "verifica config nginx"
    // therefore shows the relevant directives and not the syntax test; plain status is what
    // remains.
    if (f.nginx) {
        if (f.logs) {
            return Draft{"journalctl -u nginx -n 100 --no-pager",
                         "Cererea cere loguri nginx recente; comanda limiteaza outputul si nu modifica serviciul."};
        }
        if (f.nginxConfig) {
            return Draft{"nginx -T 2>/dev/null | grep -nE 'server_name|listen|root'",
                         "Cererea cere verificare virtualhost/config nginx; comanda afiseaza directivele relevante fara sa modifice configuratia."};
        }
        if (hasAnyOf(n, {"test", "verific", "valid"})) {
            return Draft{"nginx -t", "Cererea cere verificarea configuratiei nginx; `nginx -t` valideaza sintaxa fara restart."};
        }
        return Draft{"systemctl status nginx --no-pager", "Cererea mentioneaza nginx; statusul systemd este prima verificare read-only."};
    }
    if (f.permissions) {
        if (hasAnyOf(n, {"path", "cale", "fisier", "director"})) {
            return Draft{"ls -ld <path> && namei -l <path>",
                         "Cererea cere diagnostic de permisiuni; inlocuieste `<path>` cu fisierul/directorul exact."};
        }
        return Draft{"whoami && id && pwd",
                     "Cererea cere context de permisiuni; comanda verifica userul, grupurile si directorul curent fara modificari."};
    }
    if (chosenTool) {
        const auto& t = *chosenTool;
        // Pod recipes exist only for podman; with docker chosen, the word "pods" has no effect and
        // the container tests go on.
        if (t == "podman" && f.pods) {
            if (f.diagnostic) return catalogDraft(CommandRecipe::podmanPodsDiagnostic);
            if (f.stats) return catalogDraft(CommandRecipe::podmanPodsStats);
            if (f.all) return catalogDraft(CommandRecipe::podmanPodsAll);
            return catalogDraft(CommandRecipe::podmanPodsActive);
        }
        // "verifica" alone sets diagnostic, so the general check gives way when something more
        // specific is named. "verifica loguri container web" thus reaches the logs branch.
        if (f.diagnostic && !f.images && !f.volumes && !f.logs && !f.inspect) {
            return catalogDraft(CommandRecipe::containersDiagnostic, withTool(t));
        }
        // Must come before the plain logs test, or "compose logs" would be treated as a request
        // for one container.
        if (f.compose) {
            if (f.logs) {
                return Draft{t + " compose logs --tail=100", "Cererea cere loguri compose; outputul este limitat la ultimele 100 de linii."};
            }
            return Draft{t + " compose ps", "Cererea cere status pentru compose; comanda listeaza serviciile fara modificari."};
        }
        if (f.logs) {
            if (const auto name = objectNameFromPrompt(n)) {
                return Draft{t + " logs --tail 100 " + *name,
                             "Cererea cere loguri pentru containerul `" + *name + "`; outputul este limitat la ultimele 100 de linii."};
            }
            // The doubled backslash leaves a literal \t in the command, which the tool's own table
            // format turns into a column break.
            return Draft{t + " ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'",
                         "Ai cerut loguri, dar nu vad un nume clar de container; intai listeaza containerele si apoi ruleaza `" + t +
                             " logs --tail 100 <container>`."};
        }
        if (f.inspect) {
            if (const auto name = objectNameFromPrompt(n)) {
                return Draft{t + " inspect " + *name, "Cererea cere inspect pentru `" + *name + "`; comanda citeste metadata fara modificari."};
            }
            // Lists stopped containers too (-a), since they can be inspected as well.
            return Draft{t + " ps -a --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}'",
                         "Ai cerut inspect, dar nu vad un nume clar; intai listeaza containerele si apoi ruleaza `" + t +
                             " inspect <container>`."};
        }
        if (f.stats) return catalogDraft(CommandRecipe::containersStats, withTool(t));
        if (f.volumes) {
            return Draft{t + " volume ls", "Cererea cere volumele " + t + "; lista este read-only, foloseste `" + t +
                                               " system df -v` pentru dimensiuni."};
        }
        if (f.images) {
            return Draft{t + " images --format 'table {{.Repository}}\\t{{.Tag}}\\t{{.Size}}\\t{{.CreatedSince}}'",
                         "Cererea cere imaginile locale; comanda este read-only."};
        }
        if (f.spaceCleanup) return catalogDraft(CommandRecipe::containersDisk, withTool(t));
        return catalogDraft(f.all ? CommandRecipe::containersListAll : CommandRecipe::containersListActive, withTool(t));
    }

    // Built ahead because two branches below return it. ps prints a header line, so head's ten
    // lines hold that and nine processes.
    const Draft cpuDraft{"ps aux --sort=-%cpu | head",
                         f.processes ? "Cererea cere procesele cu cel mai mare consum CPU."
                                     : "Cererea cere o verificare CPU; propun top procese dupa consum ca diagnostic read-only."};
    // Prompts with a service word have usually returned from the service branch by now, so this is
    // reached by wording such as "disk systemctl failed".
    if (f.disk && f.failedServices) {
        return Draft{"df -h && systemctl --failed --no-pager",
                     "Cererea combina spatiu pe disc si servicii cazute; comanda ruleaza doua verificari read-only."};
    }
    if (f.health) return catalogDraft(CommandRecipe::systemHealth);
    if (f.memory) {
        // The combined request is tested first; otherwise the narrower memory answers would leave
        // out the disk part.
        if (f.disk) {
            return Draft{"free -h && df -h && ps aux --sort=-%mem | head",
                         "Cererea combina memorie si disc; propun un diagnostic read-only cu sumar RAM, filesystem-uri si top procese dupa RAM."};
        }
        if (f.processes) return catalogDraft(CommandRecipe::memoryTopProcesses);
        if (f.awk) {
            if (f.available) {
                return catalogDraft(f.percent ? CommandRecipe::memoryAvailablePercent : CommandRecipe::memoryAvailable);
            }
            // In the Mem: row, field 2 is total, 3 used and 7 available. With 8000, 2000 and 5500
            // the line reads "RAM used: 25.0%, available: 5500MiB".
            return Draft{"free -m | awk '/^Mem:/ {printf \"RAM used: %.1f%%, available: %dMiB\\n\", $3/$2*100, $7}'",
                         "Cererea cere o comanda de memorie cu `awk`; comanda calculeaza procentul folosit si memoria disponibila."};
        }
        if (f.cpu) return cpuDraft;
        if (f.available) return catalogDraft(f.percent ? CommandRecipe::memoryAvailablePercent : CommandRecipe::memoryAvailable);
        return Draft{"free -h", "Cererea cere memoria disponibila; `free -h` este verificarea de baza read-only."};
    }
    if (f.cpu) return cpuDraft;
    if (f.processes) {
        return Draft{"ps aux --sort=-%cpu | head",
                     "Cererea cere procese; fara o metrica explicita, propun top procese dupa CPU ca diagnostic read-only."};
    }
    if (f.disk) {
        // Inodes win over cleanup, and cleanup over the basic view.
        return catalogDraft(f.inodes ? CommandRecipe::diskInodes : f.cleanup ? CommandRecipe::diskCleanupSurvey : CommandRecipe::diskBasic);
    }
    if (f.failedServices) return catalogDraft(CommandRecipe::systemFailedServices);
    if (f.logs) {
        // When the last command was a systemctl status, its unit narrows the logs. Without a last
        // command, or without a unit in it, the general journal is shown.
        if (const auto unit = observation.command ? systemctlStatusUnit(*observation.command) : std::nullopt) {
            return Draft{"journalctl -u " + *unit + " -n 100 --no-pager",
                         "Contextul are unitatea `" + *unit + "`, deci am propus logurile recente pentru acel serviciu."};
        }
        return Draft{"journalctl -xe --no-pager | tail -80", "Cererea cere loguri/erori recente; comanda limiteaza outputul la ultimele linii."};
    }
    if (f.network) {
        if (hasPart(n, "dns")) {
            // Hosts without a working resolvectl fall back to the resolver file; the error text of
            // the first attempt is hidden.
            return Draft{"resolvectl status 2>/dev/null || cat /etc/resolv.conf",
                         "Cererea cere diagnostic DNS; comanda citeste configuratia locala fara modificari."};
        }
        // A port number is the most precise hint in a network prompt, so it comes before the route
        // and diagnostic tests.
        if (wordPort) return portFilter(*wordPort);
        if (hasAnyOf(n, {"ruta", "route"})) return Draft{"ip route", "Cererea cere ruta de retea; comanda afiseaza tabela de routing local."};
        if (f.diagnostic) return catalogDraft(CommandRecipe::networkDiagnostic);
        return Draft{"ss -ltnp", "Cererea cere conexiuni/porturi de retea; comanda listeaza listener-ele TCP fara modificari."};
    }
    if (f.ports) {
        if (wordPort) return portFilter(*wordPort);
        return Draft{"ss -ltnp", "Cererea cere porturi/socket-uri; comanda listeaza listener-ele TCP fara modificari."};
    }
    // No keyword matched. The last command is deliberately not used as a substitute here; it
    // serves above only to choose a container tool or a log unit.
    return std::nullopt;
}

LocalAIResponse LocalAIEngine::unrecognisedIntentResponse() {
    LocalAIResponse response;
    response.message = formatReport(
        "Comanda neidentificata", std::nullopt, std::string("nu am generat draft"),
        {"Cererea pare sa ceara o comanda, dar nu am detectat un intent local sigur.",
         "Nu folosesc ultima comanda ca fallback, ca sa evit un raspuns legat de context vechi."},
        {"Scrie explicit tinta: memorie, disc, servicii, loguri, docker containere, podman poduri.",
         "Exemplu: `arata podurile podman`, `arata containerele docker active`, `memorie disponibila cu awk`.",
         "Daca vrei analiza ultimei comenzi, foloseste `/explain`, `/suggest` sau `/fix`."});
    // Marks the reply as one that carries no draft, so that it can be told apart from a real
    // answer.
    response.isFallback = true;
    return response;
}

}  // namespace kestrix
