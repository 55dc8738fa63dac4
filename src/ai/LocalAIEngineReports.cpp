/*
 * Builds the reports the user sees from one Observation, the record of a command, its output and
 * its host. The handlers take the status line, the bullets and the next steps from shared helpers
 * and pass them to formatReport, which fixes the layout. draftPresentation starts from a proposed
 * command instead and uses commandRoute to classify it and find alternatives. The security check,
 * snippet and macro reports add the risk label of the command. Commands appear here only as text
 * and are not run.
 */
#include <algorithm>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "ai/ShellCommandRiskAnalyzer.hpp"

namespace kestrix {

using namespace engine_text;

namespace {

// Without a command this gives an empty string, so the prefix and substring tests in the callers
// simply fail and need no check of their own.
std::string lowerCommandOf(const LocalAIEngine::Observation& observation) {
    return observation.command ? lowerText(*observation.command) : std::string();
}

// Accepts the bare word or the word followed by a blank: for "df" it takes "df" and "df -h" but
// not "dfc". The first argument must already be lowercase.
bool isOrStartsWith(std::string_view lower, std::string_view word) {
    return lower == word || lower.starts_with(std::string(word) + " ");
}

}  // namespace

// ---- Layout

std::string LocalAIEngine::formatReport(std::string_view title, const std::optional<std::string>& command,
                                        const std::optional<std::string>& status, const std::vector<std::string>& observations,
                                        const std::vector<std::string>& steps) {
    // Sections appear in a fixed order, and an empty one is left out together with its heading.
    // Observations are printed in full, so callers that can gather many have to shorten the list
    // themselves; steps are limited here.
    std::vector<std::string> lines{std::string(title)};
    if (command && !command->empty()) lines.push_back("Comanda: `" + cutWithEllipsis(*command, 140) + "`");
    if (status && !status->empty()) lines.push_back("Status: " + *status);
    if (!observations.empty()) {
        lines.emplace_back("Ce vad:");
        for (const auto& observation : observations) lines.push_back("- " + observation);
    }
    if (!steps.empty()) {
        lines.emplace_back("Urmatorii pasi:");
        // Only the first five steps are printed and numbered. Callers that collect more must put
        // the important ones first, as securityCheckReport does by inserting at the front.
        for (std::size_t i = 0; i < steps.size() && i < 5; ++i) lines.push_back(std::to_string(i + 1) + ". " + steps[i]);
    }
    return joinedText(lines, "\n");
}

LocalAIEngine::CommandRoute LocalAIEngine::commandRoute(std::string_view command, std::string_view request,
                                                        const Observation& observation) {
    // Sorts a command into an intent, a pack and a confidence by a chain of text tests in which
    // the first match wins. Specific forms therefore stand above general ones: `podman pod ps`
    // must be tested before the "podman " prefix, and `systemctl status nginx` is a service
    // question because that test precedes the nginx one.
    const auto c = lowerText(command);
    const auto r = foldDiacritics(request);
    const auto& capabilities = observation.hostCapabilities;
    CommandRoute route;
    const auto label = commandRiskLabel(command).label;
    // Any label other than the two named ones gets the mild note, and even that says "probabil",
    // since the rules judge only the text of the command.
    route.safetyNote = label == "destructive" ? "Safety: DESTRUCTIVE - cere confirmare explicita si verifica path-ul/targetul."
                       : label == "risky"     ? "Safety: RISKY - verifica targetul si prefera o varianta read-only/dry-run."
                                              : "Safety: SAFE probabil - comanda pare read-only dupa regulile locale.";
    std::vector<std::string> alternatives;
    // Fills the whole route in one call so that no branch can leave a field unset. The
    // alternatives go to a separate list first, because they are filtered after the chain.
    const auto set = [&](std::string intent, CommandPack pack, int confidence, std::vector<std::string> rowAlternatives) {
        route.intent = std::move(intent);
        route.pack = pack;
        route.confidence = confidence;
        alternatives = std::move(rowAlternatives);
    };
    if (c.starts_with("hostname && uptime")) {
        set("system.health", CommandPack::system, 90, {"uptime", "free -h && df -h", "systemctl --failed --no-pager"});
    } else if (c.starts_with("command -v ")) {
        set("system.capabilities", CommandPack::system, 88,
            {"uname -a", "cat /etc/os-release 2>/dev/null || sw_vers 2>/dev/null",
             "command -v apt dnf yum apk brew pacman zypper 2>/dev/null || true"});
    } else if (hasPart(c, "podman pod")) {
        // Confidence depends on whether the user meant this tool: 94 if the request names podman
        // or the host prefers it, otherwise 78, since the choice between podman and docker was
        // then a guess.
        const bool named = hasPart(r, "podman") || capabilities.preferredContainerTool == "podman";
        set("podman.pods", CommandPack::containers, named ? 94 : 78,
            {"podman pod ps -a", "podman ps -a --pod", "podman pod stats --no-stream"});
    } else if (c.starts_with("docker ") || c.starts_with("podman ")) {
        // The tool name is taken from the command itself and used for the intent and the
        // alternatives, so a podman draft never suggests docker commands.
        const std::string tool = c.starts_with("podman ") ? "podman" : "docker";
        const bool named = hasPart(r, tool) || capabilities.preferredContainerTool == tool;
        set(tool + ".containers", CommandPack::containers, named ? 92 : 76,
            {tool + " ps -a --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'", tool + " stats --no-stream",
             tool + " system df"});
    } else if (hasPart(c, "kubectl ")) {
        set("kubernetes", CommandPack::kubernetes, capabilities.hasKubectl ? 94 : 90,
            {"kubectl get pods -A -o wide", "kubectl get events -A --sort-by=.lastTimestamp | tail -50", "kubectl get nodes -o wide"});
    } else if (startsWithAnyOf(c, {"ss ", "ip route", "resolvectl ", "nc ", "ping ", "curl "}) ||
               hasAnyOf(c, {"openssl s_client", " netstat "})) {
        set("network", CommandPack::network, 84, {"ss -ltnp", "ip route", "resolvectl status 2>/dev/null || cat /etc/resolv.conf"});
    } else if (c.starts_with("systemctl") || hasPart(c, "journalctl")) {
        set("services.logs", hasPart(c, "journalctl") ? CommandPack::logs : CommandPack::system, 86,
            {"systemctl --failed --no-pager", "journalctl -xe --no-pager | tail -80", "ss -ltnp"});
    } else if (hasPart(c, "nginx")) {
        set("nginx", CommandPack::nginx, capabilities.hasNginx ? 93 : 88,
            {"nginx -t", "systemctl status nginx --no-pager", "journalctl -u nginx -n 100 --no-pager"});
    } else if (c.starts_with("free ") || c.starts_with("ps aux --sort=-%mem")) {
        set("memory", CommandPack::memory, 90,
            {"free -h", "ps aux --sort=-%mem | head", "journalctl -k --since -30m | grep -i oom || true"});
    } else if (c.starts_with("ps ") || c.starts_with("ps aux")) {
        set("processes", CommandPack::processes, 86,
            {"ps aux --sort=-%mem | head", "ps aux --sort=-%cpu | head", "top -b -n1 2>/dev/null | head -30"});
    } else if (c.starts_with("df ") || c.starts_with("du ") || hasPart(c, " df -h")) {
        set("disk", CommandPack::disk, 90, {"df -h", "df -i", "du -xhd1 . 2>/dev/null | sort -h | tail -20"});
    } else if (c.starts_with("find ")) {
        set(hasPart(c, "grep -i") ? "search.find-grep" : "search.find", CommandPack::search, 88,
            {"find <path> -type f -print 2>/dev/null | head -100", "find <path> -type f -size +100M -print 2>/dev/null | head -100",
             "find <path> -type f -mtime -7 -print 2>/dev/null | head -100"});
    } else if (c.starts_with("rg ") || c.starts_with("grep ") || hasPart(c, " grep ")) {
        set(c.starts_with("rg ") ? "search.rg" : "search.grep", CommandPack::search,
            capabilities.hasRipgrep || c.starts_with("grep ") ? 88 : 80,
            {"rg -n \"error|failed|denied|exception\" /var/log -g \"*.log\" 2>/dev/null | head -100",
             "grep -RInE \"error|failed|denied|exception\" /var/log --include=\"*.log\" 2>/dev/null | head -100",
             "journalctl -xe --no-pager | tail -80"});
    } else if (c.starts_with("awk ") || hasAnyOf(c, {" awk ", "| awk "})) {
        set("search.awk", CommandPack::search, 86,
            {"awk '{print $1}' /var/log/nginx/access.log 2>/dev/null | sort | uniq -c | sort -rn | head -20",
             "awk '{print $9}' /var/log/nginx/access.log 2>/dev/null | grep -E '^[0-9]{3}$' | sort | uniq -c | sort -rn",
             "free -m | awk '/^Mem:/ {printf \"RAM used: %.1f%%, available: %dMiB\\n\", $3/$2*100, $7}'"});
    } else if (c.starts_with("whoami") || c.starts_with("ls -ld") || hasPart(c, "namei -l")) {
        set("permissions", CommandPack::permissions, 84, {"whoami && id && pwd", "ls -ld <path> && namei -l <path>", "stat <path>"});
    } else {
        set("diagnostic", CommandPack::system, 70, {});
    }
    // Drops an alternative identical to the command. For `df -h` the disk list shrinks from three
    // to two, `df -i` and the `du` line. The comparison covers the whole text, so `df -h /var`
    // keeps all three.
    for (auto& alternative : alternatives) {
        if (lowerText(alternative) != c) route.alternatives.push_back(std::move(alternative));
    }
    return route;
}

std::vector<std::string> LocalAIEngine::chainedSteps(std::string_view command) {
    // Splits only at "&&" with a blank on each side: "whoami && id && pwd" gives three parts. A
    // command without that separator gives an empty list, not a list of one, so the caller's test
    // for two parts means a real chain. Quotes are not interpreted.
    std::vector<std::string> parts;
    if (!hasPart(command, " && ")) return parts;
    std::size_t start = 0;
    while (true) {
        const auto at = command.find(" && ", start);
        // On the last round at is npos, so the piece runs to the end of the text. Empty pieces are
        // skipped, as they would become blank numbered steps.
        auto part = trimmedText(command.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (!part.empty()) parts.push_back(std::move(part));
        if (at == std::string_view::npos) return parts;
        // Moves past the four characters of the separator.
        start = at + 4;
    }
}

LocalAIResponse LocalAIEngine::draftPresentation(std::string_view command, std::string_view explanation, std::string_view request,
                                                 const Observation& observation, std::string_view title) {
    // Presents a command as a draft: what it was recognized as, how risky it looks, its parts if
    // it is a chain, and alternatives. The route is computed once, and the bullets, the steps and
    // the fallback flag all come from it.
    const auto route = commandRoute(command, request, observation);
    const auto parts = chainedSteps(command);
    std::vector<std::string> observations{"Intent: " + route.intent + ", pack " + std::string(packName(route.pack)) +
                                          ", confidence " + std::to_string(route.confidence) + "%."};
    // The host line appears only when something is known about the host's tools, so an unprobed
    // host does not produce an empty statement.
    if (const auto summary = hostCapabilitySummary(observation.hostCapabilities)) {
        observations.push_back("Context host detectat: " + *summary + ".");
    }
    observations.emplace_back(explanation);
    observations.push_back(route.safetyNote);
    observations.emplace_back("Comanda este pregatita ca draft; foloseste Insert doar dupa verificare.");
    // A chain is shown as a numbered plan of at most four parts; the full command is still carried
    // by the action below.
    if (parts.size() >= 2) {
        std::vector<std::string> numbered;
        for (std::size_t i = 0; i < parts.size() && i < 4; ++i) numbered.push_back(std::to_string(i + 1) + ". `" + parts[i] + "`");
        observations.push_back("Plan local: " + joinedText(numbered, " "));
    }
    if (!route.alternatives.empty()) {
        std::vector<std::string> quoted;
        for (std::size_t i = 0; i < route.alternatives.size() && i < 3; ++i) quoted.push_back("`" + route.alternatives[i] + "`");
        observations.push_back("Alternative: " + joinedText(quoted, ", "));
    }
    std::vector<std::string> steps;
    // Alternatives come first because formatReport prints five steps. Two alternatives and the
    // four fixed steps make six, and then the last one added is left out.
    for (std::size_t i = 0; i < route.alternatives.size() && i < 2; ++i) {
        steps.push_back("Alternativa read-only: `" + route.alternatives[i] + "`.");
    }
    steps.push_back("Verifica hostul: " + observation.hostName + ".");
    steps.push_back("Ruleaza `/security-check " + std::string(command) + "` daca pare riscanta.");
    steps.emplace_back("Editeaza comanda in prompt inainte de Enter daca path-ul/serviciul nu se potriveste.");
    steps.emplace_back("Dupa output, foloseste `/explain` sau `/suggest` ca sa alegi urmatorul pas.");
    LocalAIResponse response;
    response.message = formatReport(title, std::string(command), std::string("draft, nu executie"), observations, steps);
    // The action carries the command unchanged, whereas the message may show it shortened to 140.
    response.action = LocalAIResponse::Action::draftCommand(std::string(command));
    // "diagnostic" is the intent of the last branch in commandRoute, so the flag means that no
    // rule recognized the command. Renaming the intent there would silently break this test.
    response.isFallback = route.intent == "diagnostic";
    return response;
}

// ---- Insights

std::string LocalAIEngine::statusLine(const Observation& observation) {
    // A draft has not run yet, so its status is fixed and any exit code or output in the
    // observation is ignored.
    if (observation.isCurrentDraftCommand) return "draft curent, nu executat, 0 linii output";
    std::string status;
    std::string exit;
    // Without an exit code the status is inferred: a stored error suggests failure, output alone
    // only means it was analyzed, and neither leaves it unknown. A known exit code decides by
    // itself: code 0 with a line count of 12 gives "succes, exit 0, 12 linii output".
    if (!observation.exitCode) {
        exit = "necunoscut";
        if (trimmedNonEmpty(observation.lastError)) {
            status = "eroare probabila";
        } else {
            status = observation.outputLines.empty() ? "necunoscut" : "output analizat";
        }
    } else {
        exit = std::to_string(*observation.exitCode);
        status = *observation.exitCode == 0 ? "succes" : "eroare probabila";
    }
    // The number comes from outputLineCount, a separate field, and not from the size of
    // outputLines.
    return status + ", exit " + exit + ", " + std::to_string(observation.outputLineCount) + " linii output";
}

bool LocalAIEngine::isAICommandTypedInShell(const Observation& observation) {
    // Detects an assistant command that was typed into the shell: the text must be a known action
    // and the shell must have rejected it. Both are required, because the same text without the
    // error may be a legitimate request. A true result also guarantees that command is set, and
    // callers dereference it on that basis.
    return observation.command && actionCommand(*observation.command) &&
           hasAnyOf(observation.lowercasedOutput, {"no such file or directory", "command not found"});
}

bool LocalAIEngine::hasErrorSignal(const Observation& observation) {
    // Any one of the three signs is enough, from the firmest to the weakest. Words in the output
    // count even after exit 0, so a successful command that prints "0 failed" is still examined as
    // a possible error.
    if (observation.exitCode && *observation.exitCode != 0) return true;
    if (trimmedNonEmpty(observation.lastError)) return true;
    return hasAnyOf(observation.lowercasedOutput, {"error", "failed", "denied", "not found", "no such file", "refused", "timed out"});
}

std::optional<std::string> LocalAIEngine::keyOutputLine(const Observation& observation) {
    // Makes two passes so that a telling line far down is preferred to an ordinary first line.
    // Only if no line matches does the second pass take the first non-blank one, skipping the
    // "total" line of a listing.
    for (const auto& line : observation.outputLines) {
        if (hasAnyOf(lowerText(line), {"error", "failed", "denied", "not found", "%", "active"})) return trimmedText(line);
    }
    for (const auto& line : observation.outputLines) {
        const auto text = trimmedText(line);
        if (!text.empty() && !lowerText(text).starts_with("total ")) return text;
    }
    // Reached when there is no output or just blank and "total" lines; the caller then quotes
    // nothing.
    return std::nullopt;
}

std::vector<std::string> LocalAIEngine::observationBullets(const Observation& observation, bool allowSuccessConclusion) {
    const auto lowerCommand = lowerCommandOf(observation);
    // This case returns at once. The shell's "no such file" would otherwise trigger the advice
    // about missing files, which does not apply to an assistant command.
    if (isAICommandTypedInShell(observation)) {
        return {"`" + *observation.command + "` a fost interpretat de shell ca path/comanda Linux, nu ca cerere AI.",
                "Scrie comenzile AI in bara AI, nu direct in promptul SSH."};
    }
    const auto& output = observation.lowercasedOutput;
    std::vector<std::string> bullets;
    if (hasPart(output, "permission denied") || lowerCommand.starts_with("sudo ")) {
        bullets.emplace_back("Pare o problema de permisiuni: userul curent nu are dreptul necesar sau path-ul are owner/mod gresit.");
    }
    if (hasAnyOf(output, {"no such file", "not found", "command not found"})) {
        bullets.emplace_back("Pare lipsa de fisier, director sau binar: verifica path-ul si daca pachetul exista pe host.");
    }
    if (hasAnyOf(output, {"connection refused", "timed out"})) {
        bullets.emplace_back("Pare problema de retea sau serviciu indisponibil: port inchis, firewall sau serviciu oprit.");
    }
    if (hasPart(output, "no space left on device")) {
        bullets.emplace_back("Hostul raporteaza lipsa de spatiu pe device; verifica filesystem-ul tinta, nu doar root.");
    }
    if (hasPart(output, "read-only file system")) {
        bullets.emplace_back("Filesystem-ul pare montat read-only; poate fi protectie dupa erori I/O sau mount intentionat.");
    }
    if (hasAnyOf(output, {"cannot allocate memory", "out of memory", "oom"})) {
        bullets.emplace_back("Pare presiune pe memorie sau OOM; verifica procesele mari si logurile kernel.");
    }
    if (hasPart(output, "address already in use")) bullets.emplace_back("Portul este deja ocupat de alt proces.");
    // Kept in its own variable because its emptiness is tested again below, after the bullets from
    // the error patterns have been mixed in.
    const auto summary = summarizeCommandOutput(observation);
    bullets.insert(bullets.end(), summary.begin(), summary.end());
    if (bullets.empty()) {
        // Comparing the optional with 0 is false when no exit code is known, so success is claimed
        // only on a real zero. fixLastCommand passes false, since a report about an error should
        // not end with praise.
        if (allowSuccessConclusion && observation.exitCode == 0) {
            bullets.emplace_back("Comanda a terminat cu succes si nu vad erori evidente in output.");
        } else if (!observation.outputLines.empty()) {
            bullets.push_back("Am gasit " + std::to_string(observation.outputLines.size()) +
                              " linii relevante in output, fara un pattern de eroare clar.");
        } else {
            bullets.emplace_back("Nu am suficient output relevant pentru o concluzie clara.");
        }
    }
    // A line is quoted when something seems wrong or when no summarizer knew the command. After a
    // clean run with a summary the fragment would only repeat what has been said.
    if (hasErrorSignal(observation) || summary.empty()) {
        if (const auto key = keyOutputLine(observation)) {
            // A summary may already contain the same line, for example the state of a service, so
            // it is not quoted twice.
            const bool quoted = std::ranges::any_of(bullets, [&](const auto& bullet) { return hasPart(bullet, *key); });
            if (!quoted) bullets.push_back("Fragment relevant: `" + cutWithEllipsis(*key, 160) + "`.");
        }
    }
    // Limits the list to five. The fragment is added last and is therefore the first to go, while
    // the general error patterns at the front survive.
    if (bullets.size() >= 6) bullets.resize(5);
    return bullets;
}

std::vector<std::string> LocalAIEngine::nextSteps(const Observation& observation, AdviceKind kind) {
    // Advice is chosen from the most specific cause to the least: missing command, misplaced
    // assistant command, errors seen in the output, the kind of command, and finally the kind of
    // report. A failed `docker logs` with "permission denied" therefore gets advice on
    // permissions, not on containers.
    const auto lowerCommand = lowerCommandOf(observation);
    const auto& output = observation.lowercasedOutput;
    if (!observation.command) return {"Ruleaza comanda care reproduce problema, apoi revino cu `/fix` sau `/explain` in bara AI."};
    if (isAICommandTypedInShell(observation)) {
        return {"Scrie `" + *observation.command + "` in bara AI de jos, nu in shell.", "Daca bara nu e vizibila, apasa `AI` in toolbar.",
                "Dupa raspuns, ruleaza in shell doar comenzile propuse pe care le intelegi."};
    }
    if (hasPart(output, "permission denied")) {
        return {"Verifica userul cu `whoami` si grupurile cu `id`.", "Verifica path-ul tinta cu `ls -la <path>`.",
                "Foloseste `sudo` doar dupa ce confirmi hostul si path-ul."};
    }
    if (hasAnyOf(output, {"no such file", "not found", "command not found"})) {
        return {"Confirma directorul curent cu `pwd`.", "Verifica path-ul cu `ls -la <path>`.",
                "Daca lipseste un binar, verifica pachetul cu managerul sistemului (`which`, `apt`, `dnf` sau `brew`, dupa caz)."};
    }
    if (hasAnyOf(output, {"connection refused", "timed out"})) {
        return {"Verifica serviciul pe host cu `systemctl status <service> --no-pager`.", "Verifica portul cu `ss -ltnp | grep <port>`.",
                "Confirma firewall-ul si ruta dintre client si host."};
    }
    // Runs for the error text or for any `df`, so disk advice is given even when the command
    // itself succeeded.
    if (hasPart(output, "no space left on device") || isOrStartsWith(lowerCommand, "df")) {
        return {"Verifica filesystem-ul exact cu `df -h /path`.", "Verifica inode-urile cu `df -i /path`.",
                "Gaseste directoarele mari cu `sudo du -xhd1 /path | sort -h | tail -20`."};
    }
    if (isListingCommand(lowerCommand)) {
        return {"Pentru dimensiuni reale: `du -sh * .[!.]* 2>/dev/null | sort -h`.", "Pentru fisiere modificate recent: `ls -ltah | head -20`.",
                "Pentru directoare mari fara alt filesystem: `du -xhd1 . | sort -h | tail -20`."};
    }
    if (isOrStartsWith(lowerCommand, "free")) {
        return {"Vezi top procese dupa RAM: `ps aux --sort=-%mem | head`.", "Verifica OOM recent: `journalctl -k --since -30m | grep -i oom`.",
                "Compara cu `free -h` dupa ce opresti procesul suspect."};
    }
    if (lowerCommand.starts_with("systemctl ")) {
        // The unit is read from the original command, not the lowercase copy, because unit names
        // are case-sensitive. `systemctl restart nginx` has no "status" word, so the steps show
        // the placeholder for the user to fill in.
        const auto unit = systemctlStatusUnit(*observation.command).value_or("<service>");
        return {"Ruleaza `systemctl status " + unit + " --no-pager` pentru status complet.",
                "Citeste logurile cu `journalctl -u " + unit + " -n 100 --no-pager`.",
                "Daca restartul e acceptabil operational, ruleaza `sudo systemctl restart " + unit + "`."};
    }
    // Tested before the container branch for the same reason as in summarizeCommandOutput: pods
    // need `podman pod` commands.
    if (isPodmanPodCommand(lowerCommand)) {
        return {"Vezi toate pod-urile cu `podman pod ps -a`.", "Coreleaza pod-urile cu containerele: `podman ps -a --pod`.",
                "Pentru detalii pe un pod: `podman pod inspect <pod>`."};
    }
    if (const auto tool = commandContainerTool(lowerCommand)) {
        const auto& t = *tool;
        // The name also comes from the original text to keep its case. If none is found, the
        // placeholder keeps the suggested commands readable.
        const auto name = commandContainerName(*observation.command).value_or("<container>");
        if (hasPart(lowerCommand, " logs")) {
            return {"Limiteaza logurile cu `" + t + " logs --tail 200 " + name + "`.",
                    "Verifica statusul cu `" + t + " ps -a --filter name=" + name + "`.", "Inspecteaza configuratia cu `" + t + " inspect " + name + "`."};
        }
        if (hasPart(lowerCommand, " stats")) {
            return {"Ruleaza snapshot stabil: `" + t + " stats --no-stream`.",
                    "Coreleaza cu statusul: `" + t + " ps -a --format 'table {{.Names}}\\t{{.Status}}'`.",
                    "Pentru loguri recente: `" + t + " logs --tail 100 <container>`."};
        }
        if (hasPart(lowerCommand, " system df")) {
            return {"Detaliaza spatiul cu `" + t + " system df -v`.", "Verifica containerele oprite cu `" + t + " ps -a --filter status=exited`.",
                    "Ruleaza `/security-check " + t + " system prune` inainte de cleanup."};
        }
        return {"Vezi toate containerele cu `" + t + " ps -a --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}'`.",
                "Verifica resursele cu `" + t + " stats --no-stream`.", "Verifica spatiul ocupat cu `" + t + " system df`."};
    }
    if (hasPart(lowerCommand, "grep -r")) {
        return {"Preferabil: `rg \"text\" /path -g \"*.log\"`.", "Daca ramai pe grep, limiteaza cu `--include` si un path concret.",
                "Evita cautarea recursiva din `/` fara filtre."};
    }
    if (lowerCommand.starts_with("find ")) {
        return {"Adauga `-maxdepth` cand stii adancimea asteptata.", "Filtreaza tipul cu `-type f` sau `-type d`.",
                "Foloseste `-print` prima data; adauga `-delete` sau `xargs` doar dupa verificare."};
    }
    if (hasPart(lowerCommand, "journalctl")) {
        return {"Limiteaza intervalul cu `--since -30m`.", "Limiteaza serviciul cu `-u <service>`.",
                "Adauga `--no-pager -n 200` pentru output stabil."};
    }
    // Reached only when neither the output nor the command matched a rule above, so the kind of
    // report matters just for otherwise unknown commands.
    switch (kind) {
    case AdviceKind::explain:
        return {"Daca rezultatul e neclar, ruleaza `/find <termen>` pentru cautare in transcript.",
                "Pentru o comanda riscanta, ruleaza `/security-check <comanda>` inainte de executie."};
    case AdviceKind::fix:
        return {"Reexecuta varianta minima a comenzii care pica.", "Pastreaza primele linii de eroare si confirma path-urile/argumentele.",
                "Daca eroarea continua, ruleaza comanda cu un flag verbose."};
    case AdviceKind::suggest:
        return {"Ruleaza `/explain` pentru sumarul ultimei comenzi.", "Ruleaza `/fix` daca statusul a fost esec.",
                "Ruleaza `/save-transcript` pentru audit local."};
    case AdviceKind::optimize:
        return {"Limiteaza path-ul, intervalul de timp si numarul de linii.",
                "Evita output masiv in terminal; foloseste `--tail`, `--since`, `head` sau `rg`.",
                "Ruleaza comanda optimizata si compara rezultatul cu output-ul initial."};
    // Leaves the switch for the common return below. Naming the enumerator keeps the list
    // complete, so a compiler can warn when a new kind is added without a case.
    case AdviceKind::summarize: break;
    }
    return {"Cauta termenul important cu `/find <eroare|service|path>`.",
            "Daca sumarul indica risc, ruleaza `/security-check <comanda>` inainte de urmatorul pas.",
            "Pentru audit local, salveaza contextul cu `/save-transcript`."};
}

std::optional<std::string> LocalAIEngine::systemctlStatusUnit(std::string_view command) {
    // Takes the word right after "status": `systemctl status nginx --no-pager` yields nginx.
    // Commands without that word, or with nothing after it, give nullopt. The name is validated
    // because callers put it into the commands they suggest.
    const auto words = splitOnBlanks(command);
    const auto status = std::ranges::find(words, "status");
    if (status == words.end() || std::next(status) == words.end()) return std::nullopt;
    return validatedObjectName(*std::next(status));
}

std::optional<std::string> LocalAIEngine::commandContainerName(std::string_view command) {
    // Scans the words after docker or podman and keeps the last one that could be a name. In
    // `docker logs --tail 200 web`, logs is a known subcommand, --tail causes 200 to be skipped,
    // and web remains.
    const auto words = commandWords(command);
    const auto runtime = std::ranges::find_if(words, [](const auto& word) {
        const auto lower = lowerText(word);
        return lower == "docker" || lower == "podman";
    });
    if (runtime == words.end()) return std::nullopt;
    std::optional<std::string> candidate;
    bool skip = false;
    for (auto word = std::next(runtime); word != words.end(); ++word) {
        const auto lower = lowerText(*word);
        if (skip) {
            skip = false;
            continue;
        }
        // These options take their value as the next word, which would otherwise pass for a
        // container name. The form `--tail=200` is a single word and is handled by the dash test
        // below.
        if (isAmong(lower, {"--tail", "-n", "--since", "--until", "--filter", "--format", "--name"})) {
            skip = true;
            continue;
        }
        if (word->starts_with('-') || hasPart(*word, "=")) continue;
        if (isAmong(lower, {"logs", "inspect", "stats", "ps", "images", "system", "df", "compose"})) continue;
        // Later words replace earlier ones, since the name usually follows the options. A word
        // that fails validation leaves the previous candidate in place.
        if (auto name = validatedObjectName(*word)) candidate = std::move(name);
    }
    return candidate;
}

// ---- Handlers

std::string LocalAIEngine::explainLastCommand(const Observation& observation) {
    // Output alone is enough for an explanation, for instance when lines are present but the
    // command is unknown; the other handlers insist on a command.
    if (observation.command || !observation.outputLines.empty()) {
        return formatReport("Analiza locala", observation.command, statusLine(observation), observationBullets(observation, true),
                            nextSteps(observation, AdviceKind::explain));
    }
    return "Nu am inca o comanda completa de explicat pentru " + observation.hostName +
           ". Ruleaza o comanda in terminal sau scrie intrebarea in bara AI.";
}

std::string LocalAIEngine::fixLastCommand(const Observation& observation) {
    // A stored SSH error comes before everything else, even when a command is present, because
    // connection problems need different steps from a failing command.
    if (const auto error = trimmedNonEmpty(observation.lastError)) {
        return formatReport("Fix local", observation.command, statusLine(observation),
                            {"Ultima eroare SSH este `" + cutWithEllipsis(*error, 120) + "`."},
                            {"Verifica autentificarea si credentialele hostului.",
                             "Daca eroarea tine de host key, confirma fingerprint-ul dintr-o sursa independenta.",
                             "Testeaza conectivitatea cu `ssh -vvv user@host` dintr-un terminal separat."});
    }
    // Has to come before the general error test: the shell's reply contains "no such file" or "not
    // found", which hasErrorSignal would accept, and the user would get advice on paths.
    if (isAICommandTypedInShell(observation)) {
        return formatReport("Fix local", observation.command, statusLine(observation),
                            {"`" + *observation.command + "` a ajuns in bash ca path/comanda Linux, nu in AI.",
                             "De aceea shell-ul raspunde `No such file or directory`."},
                            {"Scrie `/fix` in bara AI de jos, nu in shell.", "Sau apasa butonul `AI` din toolbar si apoi Enter in bara AI.",
                             "In shell ruleaza doar comenzi reale, de exemplu `df -h`, `systemctl status nginx` sau `journalctl -xe`."});
    }
    if (!observation.command) {
        return "Nu am inca o eroare concreta de analizat. Ruleaza comanda care pica, apoi scrie `/fix` in bara AI.";
    }
    if (hasErrorSignal(observation)) {
        return formatReport("Fix local", observation.command, statusLine(observation), observationBullets(observation, false),
                            nextSteps(observation, AdviceKind::fix));
    }
    // No sign of an error was found, so the report says so, but it still offers steps for
    // reproducing the problem.
    return formatReport("Fix local", observation.command, statusLine(observation), {"Nu vad o eroare clara in ultima comanda."},
                        nextSteps(observation, AdviceKind::fix));
}

std::string LocalAIEngine::suggestNextStep(const Observation& observation) {
    // Unlike the explain and optimize handlers, this one gives a full report even without a
    // command, because a first step can be suggested from nothing.
    if (observation.command) {
        return formatReport("Sugestie locala", observation.command, statusLine(observation), observationBullets(observation, true),
                            nextSteps(observation, AdviceKind::suggest));
    }
    return formatReport("Sugestie locala", std::nullopt, statusLine(observation), {"Nu am inca o comanda finalizata in context."},
                        {"Ruleaza o comanda de diagnostic in terminal.",
                         "Apoi foloseste `/explain`, `/fix`, `/security-check` sau o intrebare naturala in bara AI.",
                         "Pentru cautare in transcript foloseste `/find <text>`."});
}

std::string LocalAIEngine::optimizeLastCommand(const Observation& observation) {
    // Uses the same observations as the other handlers; only the kind passed to nextSteps differs,
    // and it shows when no rule for the command or its output applies first.
    if (observation.command) {
        return formatReport("Optimizare locala", observation.command, statusLine(observation), observationBullets(observation, true),
                            nextSteps(observation, AdviceKind::optimize));
    }
    return "Nu am inca o comanda de optimizat. Ruleaza o comanda in terminal, apoi scrie `/optimize` in bara AI.";
}

// ---- Security check, summary, snippet and macro drafts

std::optional<std::string> LocalAIEngine::slashArgument(LocalAICommand command, std::string_view text) {
    // Returns what follows the command word: "/security-check df -h" gives "df -h". The caller
    // must pass text that begins with that word, since this is not checked here.
    const auto word = slashWord(command);
    // Also keeps substr within range. The text has at least as many bytes as characters, so having
    // more characters than the word's length means the cut position exists.
    if (characterCount(text) <= word.size()) return std::nullopt;
    auto rest = trimmedText(text.substr(word.size()));
    if (rest.empty()) return std::nullopt;
    return rest;
}

std::string LocalAIEngine::securityCheckReport(const std::optional<std::string>& command) {
    // Combines two sources: the analyzer's label sets the level, and the text rules below add
    // concrete findings. The level does not change with the findings. Blank input counts as no
    // command.
    const auto trimmedCommand = trimmedNonEmpty(command);
    if (!trimmedCommand) {
        return "Nu am o comanda de verificat. Scrie `/security-check <comanda>` in bara AI sau ruleaza intai o comanda in terminal.";
    }
    const auto label = commandRiskLabel(*trimmedCommand).label;
    const auto lower = lowerText(*trimmedCommand);
    // General steps that apply to any command. More urgent ones are inserted in front of them, so
    // when formatReport keeps five, it is the general ones that drop off the end.
    std::vector<std::string> steps{
        "Confirma hostul si directorul curent cu `hostname` si `pwd`.",
        "Ruleaza mai intai varianta de inspectie: `ls`, `find`, `du`, `systemctl status` sau `--dry-run` cand exista.",
        "Evita copierea unei comenzi destructive fara sa verifici path-urile expandate."};
    std::string level = "SAFE";
    if (label == "destructive") {
        level = "DESTRUCTIVE";
        steps.insert(steps.begin(), "Nu rula direct. Cere confirmare explicita si ruleaza intai o comanda read-only care listeaza exact targetul.");
    } else if (label == "risky") {
        level = "RISKY";
        steps.insert(steps.begin(), "Ruleaza intai varianta read-only/dry-run si verifica targetul exact.");
    }
    std::vector<std::string> observations{"Nivel risc: " + level + " (" + label + ")."};
    // Observations are appended but steps go to the front, so the step of the last finding is
    // printed first. A command with both `rm -rf` and a pipe into sh lists the download advice
    // before the one for rm.
    const auto finding = [&](std::string observation, std::optional<std::string> step) {
        observations.push_back(std::move(observation));
        if (step) steps.insert(steps.begin(), std::move(*step));
    };
    if (hasAnyOf(lower, {"rm -rf", "rm -fr"})) {
        finding("sterge recursiv si fortat; verifica path-ul si evita wildcard-uri.",
                "Inlocuieste temporar `rm` cu `printf '%s\\n' <path>` sau `find <path> -maxdepth ... -print` ca sa vezi tinta.");
    }
    // Both halves are required: fetching alone is ordinary, and only the pipe into a shell makes
    // the downloaded text run at once.
    if (hasPart(lower, "curl ") && hasAnyOf(lower, {"| sh", "| bash"})) {
        finding("ruleaza cod descarcat din retea; inspecteaza scriptul inainte de executie.",
                "Descarca scriptul intr-un fisier, citeste-l, apoi ruleaza-l doar daca sursa si continutul sunt clare.");
    }
    // The two parts are searched separately, so options or a leading digit, as in `chmod -R 0777`,
    // do not prevent a match.
    if (hasPart(lower, "chmod ") && hasPart(lower, "777")) {
        finding("deschide permisiuni largi; prefera permisiuni minime.",
                "Foloseste permisiuni minime, de exemplu `chmod 640` pentru fisiere sau `chmod 750` pentru directoare cand se potriveste.");
    }
    if (hasAnyOf(lower, {"docker system prune", "podman system prune"})) {
        finding("poate sterge imagini, cache si volume nefolosite.", "Ruleaza fara `-f` prima data si verifica daca include volume.");
    }
    if (hasAnyOf(lower, {"mkfs", "dd if=", "dd of="})) {
        finding("poate suprascrie date sau formata dispozitive.",
                "Verifica device-ul cu `lsblk -f` si nu rula pana nu confirmi exact discul tinta.");
    }
    // Adds no step of its own, as the general ones already ask for the host to be confirmed.
    if (lower.starts_with("sudo ")) finding("ruleaza cu privilegii ridicate; confirma hostul si scopul comenzii.", std::nullopt);
    // Without a finding of its own, the report gives the reasons behind its level, never "no obvious risk"
    // under a risky or destructive one.
    if (observations.size() == 1 && level == "SAFE") {
        observations.push_back("Nu vad riscuri evidente in `" + cutWithEllipsis(*trimmedCommand, 140) +
                               "`, dar verificarea ramane locala si euristica.");
    } else if (observations.size() == 1) {
        // At this point the list holds only the level line, so a size of 1 means that no rule
        // above matched. If the analyzer gives no reasons either, the next line names the label,
        // and the report never shows a raised level without a word on why.
        for (const auto& reason : ShellCommandRiskAnalyzer::analyze(*trimmedCommand).reasons) observations.push_back(reason + ".");
        if (observations.size() == 1) observations.push_back("Regulile locale marcheaza comanda ca " + label + ".");
    }
    return formatReport("Security check", trimmedCommand, std::string("analiza locala"), observations, steps);
}

std::vector<std::string> LocalAIEngine::summaryObservations(const Observation& observation) {
    // An early return, so the counts and the first-error quote below are always based on at least
    // one line.
    if (observation.outputLines.empty()) return {"Nu am output relevant in contextul curent."};
    std::vector<std::string> errors;
    std::size_t warnings = 0;
    for (const auto& line : observation.outputLines) {
        const auto lower = lowerText(line);
        // The two tests are independent: "warning: build failed" counts as an error and as a
        // warning. Error lines are stored so the first can be quoted; warnings need only a number.
        if (hasAnyOf(lower, {"error", "failed", "denied", "exception", "no such file"})) errors.push_back(line);
        if (hasPart(lower, "warn")) ++warnings;
    }
    std::vector<std::string> lines{"Am analizat " + std::to_string(observation.outputLines.size()) + " linii relevante pentru " +
                                   observation.hostName + "."};
    if (observation.command) lines.push_back("Contextul vine din `" + cutWithEllipsis(*observation.command, 140) + "`.");
    if (!errors.empty() || warnings > 0) {
        lines.push_back("Am gasit " + std::to_string(errors.size()) + " linii de eroare si " + std::to_string(warnings) + " warning-uri.");
        // Warnings alone also lead into this block, so the error list may be empty and front()
        // needs its own check.
        if (!errors.empty()) lines.push_back("Prima eroare relevanta: `" + cutWithEllipsis(errors.front(), 150) + "`.");
    } else {
        lines.emplace_back("Nu vad erori sau warning-uri evidente in fragmentul local.");
    }
    return lines;
}

std::string LocalAIEngine::summaryReport(const Observation& observation) {
    if (!observation.command && observation.outputLines.empty()) {
        return "Nu am inca output de sumarizat pentru " + observation.hostName +
               ". Ruleaza o comanda sau selecteaza un context, apoi foloseste `/summarize`.";
    }
    auto lines = summaryObservations(observation);
    // The general lines come first and the command summary after them. A known command with errors
    // already produces four general lines, which leaves room for one summary line under the limit
    // of five; without errors or warnings there are three, leaving room for two.
    const auto summary = summarizeCommandOutput(observation);
    lines.insert(lines.end(), summary.begin(), summary.end());
    if (lines.size() > 5) lines.resize(5);
    return formatReport("Sumar local", observation.command, statusLine(observation), lines, nextSteps(observation, AdviceKind::summarize));
}

std::string LocalAIEngine::suggestedSnippetTitle(std::string_view command) {
    // Picks a title from the command's form, the first match winning. Anything unrecognized gets
    // the general title, so the result is never empty.
    const auto c = lowerText(command);
    if (isOrStartsWith(c, "df")) return "Check disk usage";
    if (isOrStartsWith(c, "free")) return "Check memory usage";
    if (c.starts_with("systemctl status")) return "Check service status";
    if (hasPart(c, "journalctl")) return "Read recent logs";
    if (isListingCommand(c)) return "List current directory";
    return "Terminal command";
}

std::string LocalAIEngine::suggestedSnippetCategory(std::string_view command) {
    // The order settles commands that fit several groups: `journalctl -u docker` is filed under
    // Logs, and `sudo systemctl restart nginx` under Services, because the sudo test comes near
    // the end.
    const auto c = lowerText(command);
    if (hasAnyOf(c, {"journalctl", "/var/log"})) return "Logs";
    if (hasAnyOf(c, {"systemctl", "service "})) return "Services";
    if (hasPart(c, "docker")) return "Docker";
    if (hasPart(c, "kubectl")) return "Kubernetes";
    if (hasAnyOf(c, {"ss ", "netstat", "ping "})) return "Network";
    if (hasAnyOf(c, {"chmod", "chown", "sudo "})) return "Security";
    return "System";
}

std::string LocalAIEngine::snippetDraftReport(const Observation& observation) {
    if (!observation.command) {
        return formatReport("Snippet propus", std::nullopt, std::string("lipsa comanda"),
                            {"Nu am o comanda finalizata din care sa creez un snippet."},
                            {"Ruleaza comanda pe care vrei sa o reutilizezi.", "Apoi foloseste `/snippet-from-this` in bara AI.",
                             "Pentru comenzi riscante pastreaza confirmarea activa in Snippets."});
    }
    const auto& command = *observation.command;
    const auto risk = commandRiskLabel(command);
    // Blanks in front are removed first, so an indented sudo is still seen. Confirmation is
    // proposed for sudo even when the risk label alone would not ask for it, since the snippet may
    // later run on other hosts.
    const bool sudo = trimmedText(command).starts_with("sudo ");
    return formatReport("Snippet propus", command, "draft local, " + risk.label,
                        {"Titlu sugerat: `" + suggestedSnippetTitle(command) + "`.",
                         "Categorie sugerata: " + suggestedSnippetCategory(command) + ".",
                         std::string("Confirmare: ") + (risk.needsCaution || sudo ? "da" : "nu") + ", sudo: " + (sudo ? "da" : "nu") + "."},
                        {"Deschide Snippets si creeaza snippet-ul cu aceasta comanda.",
                         "Pastreaza `requires confirmation` daca nivelul este risky/destructive.",
                         "Testeaza snippet-ul pe un host non-productie inainte de Multi-Exec."});
}

std::optional<std::string> LocalAIEngine::podNameFromCommand(std::string_view command) {
    // Looks only at the words after the first "pod" and keeps the last one that passes validation:
    // `podman pod inspect web` gives web, while `podman pod ps` gives nothing, because ps is a
    // known subcommand.
    const auto words = commandWords(command);
    const auto pod = std::ranges::find_if(words, [](const auto& word) { return lowerText(word) == "pod"; });
    if (pod == words.end()) return std::nullopt;
    std::optional<std::string> candidate;
    for (auto word = std::next(pod); word != words.end(); ++word) {
        const auto lower = lowerText(*word);
        if (isAmong(lower, {"--format", "--filter", "--sort"})) {
            // An option at the very end has no value to skip. Stopping here prevents the two
            // increments, this one and the loop's, from running past the end.
            if (std::next(word) == words.end()) break;
            ++word;
            continue;
        }
        if (lower.starts_with('-')) continue;
        if (isAmong(lower, {"ps", "list", "ls", "stats", "inspect", "top", "start", "stop", "restart"})) continue;
        if (auto name = validatedObjectName(*word)) candidate = std::move(name);
    }
    return candidate;
}

std::vector<LocalAIEngine::MacroStepDraft> LocalAIEngine::macroStepDrafts(const Observation& observation) {
    // Turns one command into a short diagnostic sequence on the same subject. Tests use the
    // lowercase copy, while names and reused commands come from the original. Every branch with a
    // command returns three steps, which stays below the five that formatReport prints.
    if (!observation.command) return {};
    const auto& command = *observation.command;
    const auto c = lowerText(command);
    if (isOrStartsWith(c, "df")) {
        return {{"Disc usage", "df -h"}, {"Inode usage", "df -i"}, {"Largest dirs", "du -xhd1 . 2>/dev/null | sort -h | tail -20"}};
    }
    if (isOrStartsWith(c, "free")) {
        // grep exits with 1 when nothing matches. The macro is announced as stopping on errors, so
        // `|| true` keeps a host without OOM messages from looking like a failed step.
        return {{"Memory summary", "free -h"},
                {"Top RAM processes", "ps aux --sort=-%mem | head"},
                {"Recent OOM", "journalctl -k --since -30m | grep -i oom || true"}};
    }
    if (c.starts_with("systemctl ")) {
        // Without a unit, as in `systemctl --failed`, the code falls through to the later branches
        // and ends with the general steps if none of them matches.
        if (const auto unit = systemctlStatusUnit(command)) {
            return {{"Service status", "systemctl status " + *unit + " --no-pager"},
                    {"Recent service logs", "journalctl -u " + *unit + " -n 100 --no-pager"},
                    {"Listeners", "ss -ltnp"}};
        }
    }
    if (hasPart(c, "journalctl") || c.starts_with("tail ")) {
        // The original command is kept and extended, so its filters still apply: `journalctl -u
        // nginx` becomes a second step that searches only that service's log.
        return {{"Recent logs", command}, {"Errors only", command + " | grep -Ei 'error|failed|denied' || true"}, {"Disk check", "df -h"}};
    }
    if (isPodmanPodCommand(c)) {
        // If the command names no pod, the placeholder marks the place to fill in before the step
        // can run.
        return {{"Pod list", "podman pod ps -a"},
                {"Containers by pod", "podman ps -a --pod"},
                {"Pod inspect", "podman pod inspect " + podNameFromCommand(command).value_or("<pod>")}};
    }
    if (const auto tool = commandContainerTool(c)) {
        const auto& t = *tool;
        // Only logs and inspect refer to a particular container; for other commands the steps
        // describe the whole host and need no name.
        if (hasAnyOf(c, {"logs", "inspect"})) {
            const auto name = commandContainerName(command).value_or("<container>");
            return {{"Container status", t + " ps -a --filter name=" + name},
                    {"Recent logs", t + " logs --tail 200 " + name},
                    {"Inspect", t + " inspect " + name}};
        }
        return {{"Container list", t + " ps -a --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}'"},
                {"Resource snapshot", t + " stats --no-stream"},
                {"Container disk usage", t + " system df"}};
    }
    // The general sequence wraps the user's own command, so the macro still contains it when no
    // rule applies.
    return {{"Context", "pwd && hostname"}, {"Original command", command}, {"Exit marker", "echo exit:$?"}};
}

std::string LocalAIEngine::macroDraftReport(const Observation& observation) {
    if (!observation.command) {
        return formatReport("Macro propus", std::nullopt, std::string("lipsa comanda"),
                            {"Nu am o comanda finalizata din care sa propun un macro."},
                            {"Ruleaza comanda sau secventa de comenzi tinta.", "Apoi foloseste `/macro-from-this`.",
                             "V1 propune pasii; executia ramane cu confirmare manuala."});
    }
    const auto steps = macroStepDrafts(observation);
    // One step that needs caution is enough to ask for confirmation. The generated steps are
    // checked as well as the original command, because the macro would run them all.
    const bool confirm = std::ranges::any_of(steps, [](const auto& step) { return commandRiskLabel(step.command).needsCaution; });
    std::vector<std::string> observations{"Macro draft pentru hostul curent, cu " + std::to_string(steps.size()) + " pasi.",
                                          "Stop on error: da.", std::string("Confirmare necesara: ") + (confirm ? "da" : "nu") + "."};
    // Only a `status` form with a valid unit adds this line, the same condition that selects the
    // service steps.
    if (const auto unit = systemctlStatusUnit(*observation.command)) observations.push_back("Unitate systemd detectata: `" + *unit + "`.");
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Each step carries its own "Pas" number and title, and formatReport puts its list number
        // in front, so the first one reads "1. Pas 1 - ...".
        lines.push_back("Pas " + std::to_string(i + 1) + " - " + steps[i].title + ": `" + steps[i].command + "`");
    }
    return formatReport("Macro propus", observation.command, std::string("draft local"), observations, lines);
}

}  // namespace kestrix
