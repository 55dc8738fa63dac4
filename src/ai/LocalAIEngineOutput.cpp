/*
 * Turns captured shell output into short Romanian findings. summarizeCommandOutput picks one
 * summarizer from the observation's command text; that summarizer either runs a line parser over
 * the output lines or scans them for keywords, then condenses the result into sentences. Parsers
 * return nullopt for lines they do not recognize, such as table headers, and rowsOf drops those
 * lines. A summarizer left without usable rows answers with a fixed sentence instead of figures.
 * Nothing is stored between calls, so a result depends only on the observation or lines passed in.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "platform/Text.hpp"

namespace kestrix {

using namespace engine_text;

namespace {

// Output lines can be of any length, so a quoted one is limited to 140 before it goes into a
// sentence, the same limit the reports use for commands.
std::string quotedCut(std::string_view line) { return cutWithEllipsis(line, 140); }

// Takes from the front and keeps the order, so callers decide what matters by sorting or filtering
// first. With count 5, seven directory names give five quoted ones; an empty list gives an empty
// result, which is why callers check for emptiness before building a sentence around it.
std::vector<std::string> backquotedFirst(const std::vector<std::string>& items, std::size_t count) {
    std::vector<std::string> quoted;
    for (std::size_t i = 0; i < items.size() && i < count; ++i) quoted.push_back("`" + items[i] + "`");
    return quoted;
}

}  // namespace

// ---- Parsers

std::optional<LocalAIEngine::FailedSystemdUnit> LocalAIEngine::parseFailedSystemdUnit(std::string_view line) {
    // Expects the columns unit, load, active, sub. "● nginx.service loaded failed failed ..."
    // gives nginx.service, loaded, failed, failed; the description that follows is ignored.
    auto text = trimmedText(line);
    constexpr std::string_view circle = "\u25CF";
    // The bullet is a multi-byte UTF-8 sequence, so it is removed by its byte length. The second
    // trim is needed because a blank separates the bullet from the unit name.
    if (text.starts_with(circle)) text = trimmedText(std::string_view(text).substr(circle.size()));
    const auto lower = lowerText(text);
    // Removes the column header, the legend and the closing count before any columns are read. The
    // remaining legend lines fall to the dot test below, since a unit name carries a suffix such
    // as .service.
    if (lower.empty() || startsWithAnyOf(lower, {"unit ", "load ", "0 loaded"}) || hasPart(lower, "loaded units listed")) {
        return std::nullopt;
    }
    const auto words = splitOnBlanks(text);
    if (words.size() < 4 || !hasPart(words[0], ".") || lowerText(words[2]) != "failed") return std::nullopt;
    return FailedSystemdUnit{words[0], words[1], words[2], words[3]};
}

// Keeps the whole trimmed line and adds only a status guess, because the columns depend on the
// format the user asked for. Nothing but blank lines, headers and echoed prompts is rejected, so a
// row whose status cannot be read still counts, as unknown.
std::optional<LocalAIEngine::ContainerRow> LocalAIEngine::parseContainerRow(std::string_view line) {
    auto raw = trimmedText(line);
    const auto lower = lowerText(raw);
    if (lower.empty() || startsWithAnyOf(lower, {"names", "container id", "image ", "$ "})) return std::nullopt;
    auto hint = ContainerStatusHint::unknown;
    // The stopped words are tested before "up" because an unhealthy container is also up: "Up 2
    // hours (unhealthy)" must end as stopped. Swapping the two tests would count it as running.
    if (hasAnyOf(lower, {"restarting", "unhealthy", "exited", "dead", "created"})) {
        hint = ContainerStatusHint::stopped;
    } else if (hasPart(lower, " up ") || lower.starts_with("up ") || hasPart(lower, "\tup ")) {
        // "up" is accepted only at the start of the line or after a blank or tab, and with a blank
        // after it, so names such as "backup" or "upload" do not mark a row as running.
        hint = ContainerStatusHint::running;
    }
    return ContainerRow{std::move(raw), hint};
}

// Handles both layouts of the pod table, with and without the leading namespace column, and tells
// them apart by where the ready count stands.
std::optional<LocalAIEngine::KubernetesPodRow> LocalAIEngine::parseKubernetesPodRow(std::string_view line) {
    auto raw = trimmedText(line);
    const auto lower = lowerText(raw);
    if (lower.empty() || startsWithAnyOf(lower, {"namespace ", "name ", "$ "})) return std::nullopt;
    const auto words = splitOnBlanks(raw);
    if (words.size() < 3) return std::nullopt;
    // A slash in the third word means that word is the ready count, so a namespace comes first:
    // "default web-1 1/1 Running 0 5d" gives default, web-1, Running. In "web-1 1/1 Running 0 5d"
    // the third word is Running, so the line falls to the next return, with no namespace, name
    // web-1 and status Running.
    if (words.size() >= 4 && hasPart(words[2], "/")) return KubernetesPodRow{raw, words[0], words[1], words[3]};
    return KubernetesPodRow{raw, std::nullopt, words[0], words[2]};
}

// Reads the six df columns by position: filesystem, size, used, available, percentage, mount
// point. The percentage doubles as the header test, because a heading such as "Use%" holds no
// number and the line is dropped.
std::optional<LocalAIEngine::FilesystemRow> LocalAIEngine::parseFilesystemRow(std::string_view line) {
    const auto words = splitOnBlanks(line);
    if (words.size() < 6) return std::nullopt;
    const auto percent = parsePercent(words[4]);
    if (!percent) return std::nullopt;
    return FilesystemRow{words[0], words[1], words[2], words[3], *percent, words[5]};
}

// Strips percent signs before converting, so "91%" gives 91. Text without a number, such as the
// "-" df prints where it has no percentage, gives nullopt, and the row is skipped rather than
// counted as 0%.
std::optional<std::int64_t> LocalAIEngine::parsePercent(std::string_view text) { return parseDecimal(trimCharacters(text, "%")); }

// Accepts long-format lines for directories, regular files and symlinks, judged by the first
// character. The "total 12" line is dropped by the same test, as are sockets, pipes and devices.
std::optional<LocalAIEngine::ListingEntry> LocalAIEngine::parseListingEntry(std::string_view line) {
    const auto text = trimmedText(line);
    if (text.empty() || (text[0] != 'd' && text[0] != '-' && text[0] != 'l')) return std::nullopt;
    // Eight splits leave a ninth piece that holds the rest of the line, so a name with blanks,
    // like "my notes.txt", stays whole. For a symlink that piece also includes the arrow and the
    // target.
    const auto pieces = splitOnBlanks(text, 8);
    if (pieces.size() < 9) return std::nullopt;
    return ListingEntry{pieces[0], pieces[8]};
}

// Converts a size such as "3.2Gi" to a number by splitting it into a numeric prefix and a unit
// letter. Only the first letter of the unit counts, so "g", "Gi" and "GB" are all read as 1024 to
// the third power; without a known letter the number stays as it is.
std::optional<double> LocalAIEngine::parseMemorySize(std::string_view token) {
    const auto text = trimmedText(token);
    if (text.empty()) return std::nullopt;
    std::size_t end = 0;
    int dots = 0;
    while (end < text.size()) {
        // Steps by whole UTF-8 characters so that end never falls inside a multi-byte one. The
        // local variable text does not hide the namespace of the same name here, because lookup of
        // a name before :: ignores variables.
        const auto scalar = text::decodeUTF8Scalar(text, end);
        if (scalar.value == '.') {
            ++dots;
        } else if (!isAllNumeric(std::string_view(text).substr(end, scalar.length))) {
            break;
        }
        end += scalar.length;
    }
    // Rejects a token that does not start with a number, such as "total", and one with two dots,
    // such as "1.2.3", which would otherwise be converted only in part.
    if (end == 0 || dots > 1) return std::nullopt;
    // from_chars reads ASCII digits only; a run of other numeric characters does not convert.
    double value = 0;
    const auto number = std::string_view(text).substr(0, end);
    const auto [parsedEnd, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Both checks are needed: the error code reports an invalid or out-of-range number, while the
    // end pointer shows whether the whole prefix was used.
    if (error != std::errc() || parsedEnd != number.data() + number.size()) return std::nullopt;
    const auto rest = lowerText(std::string_view(text).substr(end));
    if (!rest.empty()) {
        switch (rest.front()) {
        case 't': value *= 1099511627776.0; break;
        case 'g': value *= 1073741824.0; break;
        case 'm': value *= 1048576.0; break;
        case 'k': value *= 1024.0; break;
        default: break;
        }
    }
    return value;
}

// The first line that starts with "mem:" decides the result. If it is too short or holds
// unreadable sizes, the search stops with nullopt instead of moving on, so a swap line is never
// taken for memory.
std::optional<LocalAIEngine::MemoryRow> LocalAIEngine::parseMemoryRow(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        if (!lowerText(line).starts_with("mem:")) continue;
        const auto words = splitOnBlanks(line);
        if (words.size() < 4) return std::nullopt;
        const auto total = parseMemorySize(words[1]);
        const auto used = parseMemorySize(words[2]);
        // A total of zero is refused because it is the divisor below.
        if (!total || !used || *total <= 0) return std::nullopt;
        // The percentage is a ratio, so the unit cancels out as long as both columns use the same
        // one; output of plain `free` works without suffixes. A total of 16Gi with 4Gi used gives
        // 25.
        const double percent = std::round(*used / *total * 100.0);
        // Keeps the cast to int64_t defined, as the type ends near 9.22e18. The condition is
        // written as a negation so that NaN, for which every comparison with < is false, is
        // refused too.
        if (!(std::abs(percent) < 9.2e18)) return std::nullopt;
        // The available column is the seventh word and is missing from shorter tables, so it stays
        // optional; the other three are copied as printed, with their units.
        return MemoryRow{words[1], words[2], words[3], words.size() >= 7 ? std::optional(words[6]) : std::nullopt,
                         static_cast<std::int64_t>(percent)};
    }
    return std::nullopt;
}

namespace {

// Shared loop behind the row functions below. Row has to be named by the caller, since it appears
// only in the return type and cannot be deduced. Input order is kept and rejected lines leave no
// gap, so the first element is the first row that parsed.
template <typename Row, typename Parser>
std::vector<Row> rowsOf(const std::vector<std::string>& lines, Parser parser) {
    std::vector<Row> rows;
    for (const auto& line : lines) {
        if (auto row = parser(line)) rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace

std::vector<LocalAIEngine::FailedSystemdUnit> LocalAIEngine::failedSystemdUnits(const std::vector<std::string>& lines) {
    return rowsOf<FailedSystemdUnit>(lines, parseFailedSystemdUnit);
}
std::vector<LocalAIEngine::ContainerRow> LocalAIEngine::containerRows(const std::vector<std::string>& lines) {
    return rowsOf<ContainerRow>(lines, parseContainerRow);
}
std::vector<LocalAIEngine::KubernetesPodRow> LocalAIEngine::kubernetesPodRows(const std::vector<std::string>& lines) {
    return rowsOf<KubernetesPodRow>(lines, parseKubernetesPodRow);
}
std::vector<LocalAIEngine::FilesystemRow> LocalAIEngine::filesystemRows(const std::vector<std::string>& lines) {
    return rowsOf<FilesystemRow>(lines, parseFilesystemRow);
}
std::vector<LocalAIEngine::ListingEntry> LocalAIEngine::listingEntries(const std::vector<std::string>& lines) {
    return rowsOf<ListingEntry>(lines, parseListingEntry);
}

// Collects port numbers from any word with a colon, in order of first appearance. The set only
// filters duplicates; returning it directly would sort the ports as text, with "443" before "80".
std::vector<std::string> LocalAIEngine::extractPorts(const std::vector<std::string>& lines) {
    std::set<std::string> seen;
    std::vector<std::string> ports;
    for (const auto& line : lines) {
        for (const auto& word : splitOnBlanks(line)) {
            const auto cleaned = trimCharacters(word, "[](),");
            // The last colon is the one in front of the port, which also holds for IPv6: "[::]:80"
            // loses its outer bracket and still gives 80.
            const auto colon = cleaned.rfind(':');
            if (colon == std::string_view::npos) continue;
            const std::string port(trimCharacters(cleaned.substr(colon + 1), "*,"));
            if (!port.empty() && isAllNumeric(port) && seen.insert(port).second) ports.push_back(port);
        }
    }
    return ports;
}

std::map<std::string, std::vector<LocalAIEngine::KubernetesPodRow>> LocalAIEngine::groupPodsByStatus(
    const std::vector<KubernetesPodRow>& pods) {
    // The key is the status exactly as printed, so spellings that differ in case form separate
    // groups. Each group holds copies of its rows and keeps their order, independent of the input
    // vector.
    std::map<std::string, std::vector<KubernetesPodRow>> groups;
    for (const auto& pod : pods) groups[pod.status].push_back(pod);
    return groups;
}

// Matches parts of the status, so prefixed forms such as "Init:CrashLoopBackOff" count as well.
// States outside the list, for instance Completed or ContainerCreating, are treated as normal.
bool LocalAIEngine::KubernetesPodRow::isProblematic() const {
    return hasAnyOf(lowerText(status),
                       {"crashloopbackoff", "imagepullbackoff", "errimagepull", "pending", "failed", "error", "unknown"});
}

// ---- Summarisers

bool LocalAIEngine::isListingCommand(std::string_view command) {
    // Compares the first word as a whole, so "ls -la" matches while "lsblk" and "sudo ls" do not.
    const auto words = splitOnBlanks(trimmedText(command));
    if (words.empty()) return false;
    return isAmong(lowerText(words[0]), {"ls", "ll", "la"});
}

// Recognizes `podman pod ...` with or without a leading sudo. Callers ask this before the general
// container test, because these commands also name podman but list pods, not containers.
bool LocalAIEngine::isPodmanPodCommand(std::string_view command) {
    auto words = commandWords(command);
    for (auto& word : words) word = lowerText(word);
    if (words.size() >= 2 && words[0] == "podman" && words[1] == "pod") return true;
    return words.size() >= 3 && words[0] == "sudo" && words[1] == "podman" && words[2] == "pod";
}

// The first matching test wins, so the order is part of the behavior: `systemctl status nginx` is
// summarized as a service, while `journalctl -u nginx` goes to the nginx summary. An empty result
// means that no rule applies, and observationBullets relies on that to decide whether to quote an
// output line.
std::vector<std::string> LocalAIEngine::summarizeCommandOutput(const Observation& observation) {
    if (!observation.command) return {};
    const auto c = lowerText(*observation.command);
    if (c == "df" || c.starts_with("df ")) return summarizeDisk(observation);
    if (isListingCommand(c)) return summarizeListing(observation);
    if (c == "free" || c.starts_with("free ")) return summarizeMemory(observation);
    if (c.starts_with("systemctl ")) return summarizeServices(observation);
    if (hasPart(c, "nginx")) return summarizeNginx(observation);
    if (c.starts_with("kubectl ")) return summarizeKubernetes(observation);
    // Must stay above the container test, or pod listings would be read as container rows.
    if (isPodmanPodCommand(c)) return summarizePodmanPods(observation);
    if (commandContainerTool(c)) return summarizeContainers(observation);
    if (c.starts_with("ss ") || c.starts_with("netstat ")) return summarizePorts(observation);
    if (c.starts_with("ps ")) return summarizeProcesses(observation);
    if (hasPart(c, "journalctl") || c.starts_with("tail ")) return summarizeLogs(observation);
    if (hasPart(c, "grep -r")) {
        return {"Cautarea recursiva cu `grep` poate produce output mare si lent daca nu limitezi path-ul si tipurile de fisiere."};
    }
    return {};
}

std::vector<std::string> LocalAIEngine::summarizeDisk(const Observation& observation) {
    // The rows are a local copy, so sorting them leaves the observation untouched.
    auto rows = filesystemRows(observation.outputLines);
    if (rows.empty()) return {"`df` verifica spatiul disponibil pe filesystem-uri; nu am putut extrage inca procentele din output."};
    // Puts the fullest filesystem first. The stable sort keeps df's own order among equal
    // percentages, so the same output gives the same answer each time.
    std::ranges::stable_sort(rows, [](const auto& a, const auto& b) { return a.usedPercent > b.usedPercent; });
    const auto& top = rows.front();
    std::vector<std::string> lines{top.mount + " este cel mai incarcat filesystem: " + std::to_string(top.usedPercent) + "% folosit, " +
                                   top.used + " folosit, " + top.available + " liber."};
    // The limits are inclusive: 90 is critical, 75 to 89 is high and 74 gets the reassuring
    // sentence. Only the fullest filesystem is judged, since the others are no fuller.
    if (top.usedPercent >= 90) {
        lines.emplace_back("Nivel critic: risc de erori de scriere si servicii instabile.");
    } else if (top.usedPercent >= 75) {
        lines.emplace_back("Nivel ridicat: merita verificat ce directoare cresc.");
    } else {
        lines.emplace_back("Spatiul pe disc nu pare blocajul principal acum.");
    }
    return lines;
}

std::vector<std::string> LocalAIEngine::summarizeListing(const Observation& observation) {
    // Counts by the first permission character and collects visible directories as places to look
    // next. For src/, .ssh/ and .bash_history it reports 3 entries, 2 directories, 1 file and 2
    // hidden, with src as the only candidate.
    const auto entries = listingEntries(observation.outputLines);
    if (entries.empty()) return {"Comanda listeaza continutul directorului curent; nu am putut extrage intrari clare din output."};
    std::size_t useful = 0, directories = 0, files = 0, links = 0, hidden = 0;
    std::vector<std::string> candidates;
    bool history = false;
    for (const auto& entry : entries) {
        // The entries for the directory itself and its parent are skipped before any counting;
        // otherwise `ls -la` would report two more directories and two more hidden entries than
        // `ls -lA`.
        if (entry.name == "." || entry.name == "..") continue;
        ++useful;
        const char kind = entry.permissions.empty() ? ' ' : entry.permissions.front();
        if (kind == 'd') ++directories;
        if (kind == '-') ++files;
        if (kind == 'l') ++links;
        if (entry.name.starts_with('.')) ++hidden;
        // Hidden directories are counted above but not suggested.
        if (kind == 'd' && !entry.name.starts_with('.')) candidates.push_back(entry.name);
        if (entry.name == ".bash_history") history = true;
    }
    std::vector<std::string> lines{"Directorul are " + std::to_string(useful) + " intrari utile: " + std::to_string(directories) +
                                       " directoare, " + std::to_string(files) + " fisiere, " + std::to_string(links) + " symlink-uri.",
                                   "Intrari ascunse detectate: " + std::to_string(hidden) + "."};
    if (!candidates.empty()) lines.push_back("Directoare candidate pentru verificare: " + joinedText(backquotedFirst(candidates, 5), ", ") + ".");
    if (history) lines.emplace_back("Exista `.bash_history`; evita copierea sau expunerea lui in rapoarte/loguri.");
    return lines;
}

std::vector<std::string> LocalAIEngine::summarizeMemory(const Observation& observation) {
    // Works from the single row found by parseMemoryRow and repeats its sizes as printed, so the
    // units the user asked for stay in the sentence. At 85% used or more the second sentence turns
    // into a warning.
    const auto row = parseMemoryRow(observation.outputLines);
    if (!row) return {"`free` verifica memoria folosita si disponibila; nu am putut calcula procentul din output."};
    auto first = "Memoria este folosita aproximativ " + std::to_string(row->usedPercent) + "%: " + row->used + " din " + row->total +
                 ", cu " + row->free + " liber";
    if (row->available) first += " si " + *row->available + " available";
    first += ".";
    return {first, row->usedPercent >= 85 ? "Nivel ridicat: verifica procesele dupa consumul de RAM."
                                          : "Memoria nu pare blocaj critic pe baza acestui output."};
}

std::vector<std::string> LocalAIEngine::summarizeServices(const Observation& observation) {
    // Two kinds of output are handled: the table of `--failed`, parsed row by row, and otherwise
    // the status text of one service, where only the first line about its state is used.
    if (observation.command && hasPart(lowerText(*observation.command), "--failed")) {
        const auto units = failedSystemdUnits(observation.outputLines);
        // With no units left there is no first element, so this return also guards the call to
        // front() below.
        if (units.empty()) return {"`systemctl --failed` nu arata unitati cazute in fragmentul analizat."};
        std::vector<std::string> names;
        for (const auto& unit : units) names.push_back(unit.unit);
        const auto& first = units.front();
        return {"Am detectat " + std::to_string(units.size()) + " unitati systemd failed: " + joinedText(backquotedFirst(names, 4), ", ") + ".",
                "Prima unitate failed are status " + first.active + "/" + first.sub + "; verifica logurile cu `journalctl -u " + first.unit +
                    " -n 100 --no-pager`."};
    }
    for (const auto& line : observation.outputLines) {
        const auto lower = lowerText(line);
        if (!hasAnyOf(lower, {"active:", "active ("})) continue;
        // The order of these tests matters because a state line always contains the word "active".
        // "Active: inactive (dead)" passes the filter above and must reach the inactive test;
        // "Active: active (exited)" matches none of the three and gets the neutral wording.
        const char* prefix = hasPart(lower, "active (running)") ? "Serviciul pare activ si ruleaza: `"
                             : hasPart(lower, "failed")         ? "Serviciul pare in stare failed: `"
                             : hasPart(lower, "inactive")       ? "Serviciul pare inactiv: `"
                                                                 : "Starea serviciului: `";
        return {prefix + quotedCut(line) + "`."};
    }
    return {"`systemctl` interogheaza sau modifica starea serviciilor systemd; nu am gasit linia `Active:` in output."};
}

std::vector<std::string> LocalAIEngine::summarizeNginx(const Observation& observation) {
    // The verdict texts are searched in the whole lowercased output, so they are found on
    // whichever line they appear. Only when neither a verdict nor an error is present is the
    // output treated as a configuration listing.
    const auto& output = observation.lowercasedOutput;
    if (hasAnyOf(output, {"syntax is ok", "test is successful"})) return {"Configuratia nginx pare valida in fragmentul analizat."};
    if (hasPart(output, "emerg")) return {"nginx raporteaza eroare `emerg`; verifica directiva si fisierul indicat in output."};
    if (hasAnyOf(output, {"server_name", "listen"})) {
        // Counts lines, not keywords, so a line with several of these words adds one.
        const auto count = std::ranges::count_if(observation.outputLines, [](const auto& line) {
            return hasAnyOf(lowerText(line), {"server_name", "listen", "root"});
        });
        return {"Am gasit " + std::to_string(count) + " directive nginx relevante (`server_name`, `listen`, `root`) in fragmentul analizat."};
    }
    return {"Comanda tine de nginx; pentru validare foloseste `nginx -t`, iar pentru status `systemctl status nginx --no-pager`."};
}

std::vector<std::string> LocalAIEngine::summarizeKubernetes(const Observation& observation) {
    const auto pods = kubernetesPodRows(observation.outputLines);
    if (pods.empty()) return {"Comanda Kubernetes nu are inca output suficient pentru sumar local."};
    // These pointers refer to elements of pods, which is const and outlives them. Copying the rows
    // is avoided, but pods must not be changed or moved while the pointers are in use.
    std::vector<const KubernetesPodRow*> problematic;
    for (const auto& pod : pods) {
        if (pod.isProblematic()) problematic.push_back(&pod);
    }
    const auto count = std::to_string(pods.size());
    if (!problematic.empty()) {
        return {"Am analizat " + count + " pod-uri Kubernetes; " + std::to_string(problematic.size()) + " par problematice.",
                "Primul pod problematic: `" + problematic.front()->name + "` in status `" + problematic.front()->status + "`."};
    }
    // Reached only when no pod looks problematic. Three running pods and one completed pod give
    // "Completed=1, Running=3".
    std::vector<std::string> statuses;
    // std::map orders the statuses by their bytes, which is code-point order for UTF-8.
    for (const auto& [status, group] : groupPodsByStatus(pods)) statuses.push_back(status + "=" + std::to_string(group.size()));
    return {"Am analizat " + count + " pod-uri Kubernetes si nu vad stari evidente `CrashLoop`, `ImagePull`, `Pending` sau `Failed`. Statusuri: " +
            joinedText(statuses, ", ") + "."};
}

std::vector<std::string> LocalAIEngine::summarizePodmanPods(const Observation& observation) {
    if (!observation.command) return {};
    const auto c = lowerText(*observation.command);
    // For stats and inspect the answer explains the command and does not read the output; the
    // line-by-line count below fits only the table of `podman pod ps`.
    if (hasPart(c, " pod stats")) {
        return {"`podman pod stats --no-stream` afiseaza un snapshot al consumului de resurse pe pod-uri cand versiunea locala suporta optiunea."};
    }
    if (hasPart(c, " pod inspect")) {
        return {"`podman pod inspect` citeste configuratia podului; este util pentru retea, containere atasate si metadata."};
    }
    std::vector<std::string> podLines;
    std::vector<std::string> stopped;
    for (const auto& line : observation.outputLines) {
        const auto lower = lowerText(trimmedText(line));
        if (lower.empty() || lower.starts_with("pod id") || lower.starts_with("pod")) continue;
        podLines.push_back(line);
        if (hasAnyOf(lowerText(line), {"exited", "stopped", "dead", "error"})) stopped.push_back(line);
    }
    if (podLines.empty()) return {"`podman pod ps` listeaza pod-urile Podman; nu am inca output suficient ca sa identific stari problematice."};
    // The subtraction cannot wrap around, because a line enters stopped only after it has been
    // added to podLines.
    std::vector<std::string> lines{"`podman pod ps` a returnat " + std::to_string(podLines.size()) + " pod-uri: " +
                                   std::to_string(podLines.size() - stopped.size()) + " active/running si " + std::to_string(stopped.size()) +
                                   " oprite/problematic."};
    if (!stopped.empty()) {
        lines.push_back("Am vazut " + std::to_string(stopped.size()) + " pod-uri potential oprite/problematic: `" + quotedCut(stopped.front()) + "`.");
    }
    return lines;
}

std::vector<std::string> LocalAIEngine::summarizeContainers(const Observation& observation) {
    if (!observation.command) return {};
    // The tool name found here goes into the fixed sentences, so one set of texts serves both
    // docker and podman.
    const auto tool = commandContainerTool(*observation.command);
    if (!tool) return {};
    const auto& t = *tool;
    const auto c = lowerText(*observation.command);
    if (hasPart(c, "system prune")) {
        return {"`" + t + " system prune` poate sterge resurse locale nefolosite; trateaza-l ca actiune riscanta.",
                "Pentru inspectie foloseste intai `" + t + " system df` si ruleaza prune fara `-f` cand ai nevoie de confirmare interactiva."};
    }
    if (hasPart(c, " system df")) return {"`" + t + " system df` verifica spatiul ocupat de imagini, containere si volume fara sa stearga nimic."};
    // The second form, with a blank in front, catches the command when something precedes it, such
    // as sudo.
    if (c.starts_with(t + " ps") || hasPart(c, " " + t + " ps")) {
        const auto rows = containerRows(observation.outputLines);
        if (rows.empty()) return {"`" + t + " ps` listeaza containerele; nu am inca output suficient ca sa identific stari problematice."};
        std::vector<std::string> problems;
        // Problems are collected from the raw lines with a shorter word list than the row hints
        // use. A container that was only created therefore counts as stopped in the totals but is
        // not quoted as a problem.
        for (const auto& line : observation.outputLines) {
            if (hasAnyOf(lowerText(line), {"unhealthy", "exited", "dead", "restarting"})) problems.push_back(line);
        }
        const auto count = [&](ContainerStatusHint hint) {
            return std::to_string(std::ranges::count_if(rows, [&](const auto& row) { return row.statusHint == hint; }));
        };
        std::vector<std::string> lines{"`" + t + " ps` a returnat " + std::to_string(rows.size()) + " containere: " +
                                       count(ContainerStatusHint::running) + " running/up, " + count(ContainerStatusHint::stopped) +
                                       " oprite/problematic, " + count(ContainerStatusHint::unknown) + " status necunoscut."};
        if (!problems.empty()) {
            lines.push_back("Am vazut " + std::to_string(problems.size()) + " containere cu status potential problematic: `" +
                            quotedCut(problems.front()) + "`.");
        } else {
            lines.emplace_back("Nu vad containere `exited`, `unhealthy` sau `restarting` in fragmentul local.");
        }
        return lines;
    }
    if (hasPart(c, " stats")) {
        return {"`" + t + " stats` arata consumul CPU/RAM/IO pentru containere; foloseste `--no-stream` pentru un snapshot stabil."};
    }
    if (hasPart(c, " logs")) {
        // A line counts once even if several of the words occur in it.
        const auto errors = std::ranges::count_if(observation.outputLines, [](const auto& line) {
            return hasAnyOf(lowerText(line), {"error", "exception", "failed", "denied"});
        });
        if (errors > 0) return {"Am gasit " + std::to_string(errors) + " linii care par erori in logurile de container."};
        return {"Logurile de container nu contin un pattern evident de eroare in fragmentul analizat."};
    }
    if (hasPart(c, " images")) return {"`" + t + " images` listeaza imaginile locale; verifica marimea si vechimea inainte de cleanup."};
    return {"Comanda foloseste " + t + "; pot sugera inspectii locale pentru containere, imagini, loguri si spatiu ocupat."};
}

std::vector<std::string> LocalAIEngine::summarizePorts(const Observation& observation) {
    // Chooses rows by listening state or by a well-known local address, which is why the message
    // speaks of sockets that look active. Ports are extracted from the chosen rows only, and at
    // most eight are shown.
    std::vector<std::string> listeners;
    for (const auto& line : observation.outputLines) {
        if (hasAnyOf(lowerText(line), {"listen", "0.0.0.0:", "127.0.0.1:"})) listeners.push_back(line);
    }
    if (listeners.empty()) return {"Comanda de retea nu contine listener-e clare in fragmentul analizat."};
    const auto ports = extractPorts(listeners);
    std::vector<std::string> lines{"Am gasit " + std::to_string(listeners.size()) + " randuri care par listener-e/socket-uri active."};
    if (!ports.empty()) lines.push_back("Porturi observate: " + joinedText(backquotedFirst(ports, 8), ", ") + ".");
    return lines;
}

std::vector<std::string> LocalAIEngine::summarizeProcesses(const Observation& observation) {
    // Blank lines and the header that starts with "USER" are left out, so the number refers to
    // processes. The order of the rows is not checked.
    const auto rows = std::ranges::count_if(observation.outputLines, [](const auto& line) {
        const auto text = trimmedText(line);
        return !text.empty() && !lowerText(text).starts_with("user ");
    });
    if (rows == 0) return {"Comanda de procese nu are inca randuri suficiente pentru sumar local."};
    return {"Am gasit " + std::to_string(rows) + " randuri de procese; primele randuri sunt cele mai relevante pentru sortarea ceruta."};
}

std::vector<std::string> LocalAIEngine::summarizeLogs(const Observation& observation) {
    // Counts matching lines without quoting one; the quoted fragment is added later by
    // observationBullets.
    const auto errors = std::ranges::count_if(observation.outputLines, [](const auto& line) {
        return hasAnyOf(lowerText(line), {"error", "failed", "denied", "exception"});
    });
    if (errors == 0) {
        return {"Output-ul de log nu contine un pattern evident `error`, `failed` sau `denied` in fragmentul analizat."};
    }
    return {"Am gasit " + std::to_string(errors) + " linii care par erori in fragmentul de log analizat."};
}

}  // namespace kestrix
