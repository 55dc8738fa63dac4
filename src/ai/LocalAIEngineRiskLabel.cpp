/*
 * Labels a command as destructive, risky or probably read-only and says whether it needs caution.
 * ShellCommandRiskAnalyzer has the first word; only what it rates none goes through the
 * destructive rules and then the risky ones. Both rule sets look at the command in two forms: the
 * lower-cased text, for fragments and patterns, and a cleaned word list, for program names and
 * subcommands. The mildest label is what remains when no rule matches, not proof that a command
 * only reads, which is why isSafeToRerun applies its own list of accepted commands on top.
 */
#include <algorithm>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/LocalAIEngine.hpp"
#include "ai/ShellCommandRiskAnalyzer.hpp"
#include "ai/TextPattern.hpp"
#include "platform/Text.hpp"

namespace kestrix {

// Named rather than anonymous: the library is compiled in unity batches with the engine's other files.
namespace risk_label_rules {

using Words = std::vector<std::string>;

constexpr std::string_view destructiveLabel = "destructive";
constexpr std::string_view riskyLabel = "risky";
// Callers that decide something should read needsCaution, as isSafeToRerun does; these texts are
// only wording.
constexpr std::string_view safeLabel = "safe/read-only probabil";

bool contains(std::string_view text, std::string_view fragment) { return text.find(fragment) != std::string_view::npos; }

bool containsAny(std::string_view text, std::span<const std::string_view> fragments) {
    return std::ranges::any_of(fragments, [&](std::string_view fragment) { return contains(text, fragment); });
}

bool isOneOf(std::string_view word, std::span<const std::string_view> set) { return std::ranges::find(set, word) != set.end(); }

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: for "rm" and "/rm" the subtraction 2 - 3 would wrap to a huge
    // unsigned position.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The slash keeps words that merely end in the same letters apart: "/bin/rm" matches, "alarm" does
// not.
bool isRemoveWord(std::string_view word) { return word == "rm" || endsWith(word, "/rm"); }

// Split at blanks and line ends, stripped of quotes and punctuation at both ends, then lower-cased.
Words commandWords(std::string_view command) {
    constexpr std::string_view separators = " \t\n\r";
    constexpr std::string_view stripped = "`'\".,;:()[]{}";
    Words words;
    std::size_t start = 0;
    // The loop ends because start moves past the last separator or the end. For "rm x" it takes 0
    // to 2, then 3 to 4, and stops at 5.
    while (start <= command.size()) {
        const auto end = std::min(command.find_first_of(separators, start), command.size());
        auto piece = command.substr(start, end - start);
        const auto first = piece.find_first_not_of(stripped);
        // Runs of blanks give empty pieces, and pieces made only of stripped characters vanish
        // too: "find . -delete" becomes "find" and "-delete".
        if (first != std::string_view::npos) {
            piece = piece.substr(first, piece.find_last_not_of(stripped) - first + 1);
            words.push_back(text::lowercased(piece));
        }
        start = end + 1;
    }
    return words;
}

// The returned view points into words, so it is valid only while that list lives unchanged. "sudo
// rm x" gives "rm"; a lone "sudo" gives none.
std::optional<std::string_view> commandWord(const Words& words) {
    if (words.empty()) return std::nullopt;
    if (words[0] != "sudo") return words[0];
    if (words.size() > 1) return words[1];
    return std::nullopt;
}

// The word after the first "kubectl"; none when there is none or it is the last word.
std::optional<std::string_view> kubectlSubcommand(const Words& words) {
    const auto kubectl = std::find(words.begin(), words.end(), "kubectl");
    if (kubectl == words.end() || std::next(kubectl) == words.end()) return std::nullopt;
    return *std::next(kubectl);
}

bool anyWordIn(Words::const_iterator begin, Words::const_iterator end, auto&& predicate) {
    return std::any_of(begin, end, predicate);
}

// A command word at the start of the text or after a separator or quote, optionally after sudo.
TextPattern commandPositionPattern(std::initializer_list<std::string_view> commands) {
    std::string alternatives;
    for (const auto command : commands) {
        if (!alternatives.empty()) alternatives += '|';
        // The words are plain letters; nothing in them needs escaping.
        alternatives += command;
    }
    // The first group demands the text start or a separator, so "ls; rm x" matches but "git rm x"
    // does not. The last group demands a blank or the end, so "rmdir" is not read as "rm".
    return TextPattern("(^|[;&|()'\"]\\s*)(sudo\\s+)?(" + alternatives + ")(\\s|$)");
}

// The words after the first "docker" or "podman", sub-command first; none when that word is the last.
std::optional<Words> containerInvocation(const Words& words) {
    const auto runtime = std::find_if(words.begin(), words.end(), [](const auto& word) { return word == "docker" || word == "podman"; });
    if (runtime == words.end() || std::next(runtime) == words.end()) return std::nullopt;
    // The guard above ensures at least one word here, so callers may use front() without a test.
    // The words are copied and do not depend on the source list.
    return Words(std::next(runtime), words.end());
}

bool isDestructiveContainerCommand(const Words& words) {
    const auto invocation = containerInvocation(words);
    if (!invocation) return false;
    const auto& sub = invocation->front();
    const auto after = std::next(invocation->begin());
    const auto is = [](std::string_view wanted) { return [wanted](const std::string& word) { return word == wanted; }; };
    // prune is looked for in any position, which covers "docker system prune" and "docker image
    // prune" alike.
    if (anyWordIn(invocation->begin(), invocation->end(), is("prune"))) return true;
    if (sub == "rm" || sub == "rmi") return true;
    if (sub == "container" || sub == "image" || sub == "network" || sub == "volume") {
        return anyWordIn(after, invocation->end(), is("rm"));
    }
    if (sub == "compose") {
        if (anyWordIn(after, invocation->end(), is("rm"))) return true;
        // "docker compose down -v" also removes volumes and is destructive; without the flag, down
        // is left to isMutatingContainerCommand and ends up risky.
        return anyWordIn(after, invocation->end(), is("down")) &&
               anyWordIn(after, invocation->end(), [](const std::string& word) { return word == "--volumes" || word == "-v"; });
    }
    return false;
}

bool isMutatingContainerCommand(const Words& words) {
    static constexpr std::string_view direct[]{
        "attach", "build", "commit", "cp", "create", "exec", "kill", "login", "logout", "pause",
        "pull", "push", "rename", "restart", "run", "start", "stop", "tag", "unpause", "update"};
    static constexpr std::string_view compose[]{
        "build", "cp", "create", "down", "exec", "kill", "pause", "pull", "push", "restart", "run", "start", "stop", "unpause", "up"};
    static constexpr std::string_view objects[]{
        "connect", "create", "disconnect", "import", "pause", "pull", "push", "restart", "run", "start", "stop", "tag", "unpause", "update"};
    const auto invocation = containerInvocation(words);
    if (!invocation) return false;
    const auto& sub = invocation->front();
    const auto after = std::next(invocation->begin());
    if (isOneOf(sub, direct)) return true;
    if (sub == "compose") {
        // Searching all later words keeps options from hiding the verb: in "docker compose -p web
        // up" the word "up" is still found.
        return anyWordIn(after, invocation->end(), [](const std::string& word) { return isOneOf(word, compose); });
    }
    if (sub == "container" || sub == "image" || sub == "network" || sub == "volume") {
        return anyWordIn(after, invocation->end(), [](const std::string& word) { return isOneOf(word, objects); });
    }
    return false;
}

bool isMutatingKubectlCommand(const Words& words) {
    static constexpr std::string_view mutating[]{
        "annotate", "apply", "attach", "autoscale", "certificate", "config", "cordon", "cp", "create", "edit", "exec",
        "expose", "label", "patch", "port-forward", "replace", "rollout", "run", "scale", "set", "taint", "uncordon"};
    static constexpr std::string_view readingConfig[]{"current-context", "get-contexts", "view"};
    const auto kubectl = std::find(words.begin(), words.end(), "kubectl");
    if (kubectl == words.end() || std::next(kubectl) == words.end()) return false;
    const auto sub = std::next(kubectl);
    // config counts as changing unless a known reading subcommand follows, so a bare "kubectl
    // config" is included. delete and drain are not in the list above because isDestructive has
    // already dealt with them.
    if (*sub == "config") return std::next(sub) == words.end() || !isOneOf(*std::next(sub), readingConfig);
    return isOneOf(*sub, mutating);
}

std::string withoutSpaces(const std::string& lower) {
    std::string compact = lower;
    std::erase(compact, ' ');
    return compact;
}

bool pipesDownloadIntoInterpreter(const std::string& lower) {
    static constexpr std::string_view interpreters[]{
        "|sh", "|bash", "|zsh", "|python", "|python3", "|perl", "|ruby", "|node",
        "|sudosh", "|sudobash", "|sudopython", "|sudoperl", "|sudoruby", "|sudonode"};
    // Both halves are needed: a download tool somewhere and a pipe into an interpreter. Removing
    // spaces lets one fragment cover the spacings, as "curl x | sudo sh" becomes "curlx|sudosh".
    if (!contains(lower, "curl") && !contains(lower, "wget") && !contains(lower, "fetch ")) return false;
    return containsAny(withoutSpaces(lower), interpreters);
}

// Output sent to /dev/null or to another descriptor does not count as a written file.
bool redirectsOutputToFile(const std::string& lower) {
    static const TextPattern devNull(R"(\d*\s*>\s*/dev/null)");
    static const TextPattern descriptor(R"(\d*\s*>\s*&\s*\d+)");
    // Whatever ">" survives both removals points at a file. "ls 2>/dev/null" leaves none, while
    // "make 2>&1 > out.log" keeps the second one. A ">" inside quotes counts as well.
    return contains(descriptor.removingAll(devNull.removingAll(lower)), ">");
}

bool isDestructive(const std::string& lower, const Words& words) {
    // Fragments reach forms the word rules miss: in "ls | xargs rm" the word rm is neither first
    // nor in command position.
    static constexpr std::string_view fragments[]{
        "xargs rm", "rsync --delete", "shred ", "wipe ", "mkfs", "dd if=", "dd of=", "drop database", "truncate ",
        "kubectl delete", "helm uninstall", "docker rm ", "podman rm ", "docker rmi ", "podman rmi ",
        "docker volume rm", "podman volume rm"};
    // The text is lower-cased before the search, so the recursive form chmod -R has to be written
    // here as "-r".
    static constexpr std::string_view devices[]{
        "chmod 777", "chmod -r 777", "chmod 666", "> /dev/sd", ">/dev/sd", "> /dev/nvme", ">/dev/nvme", "of=/dev/sd", "of=/dev/nvme"};
    const auto word = commandWord(words);
    if (word && (*word == "rm" || *word == "unlink" || *word == "rmdir" || endsWith(*word, "/rm"))) return true;
    // Finds removals later in the line, such as "cd x && rm y", where commandWord sees only "cd".
    // Being static, the pattern is built once, on the first call.
    static const auto removal = commandPositionPattern({"rm", "unlink", "rmdir"});
    if (removal.matchesAnywhere(lower)) return true;
    const auto hasWord = [&](std::string_view wanted) { return std::find(words.begin(), words.end(), wanted) != words.end(); };
    if (word == "find" && hasWord("-delete")) return true;
    if (word == "find" && hasWord("-exec") && std::any_of(words.begin(), words.end(), [](const auto& w) { return isRemoveWord(w); })) {
        return true;
    }
    if (isDestructiveContainerCommand(words)) return true;
    const auto verb = kubectlSubcommand(words);
    // When there is no kubectl verb the optional is empty and equals neither word.
    if (verb == "delete" || verb == "drain") return true;
    if (containsAny(lower, fragments)) return true;
    if (pipesDownloadIntoInterpreter(lower)) return true;
    // Spacing in a function that keeps spawning itself varies, so the compacted text is searched.
    const auto compact = withoutSpaces(lower);
    if (contains(compact, ":(){") || contains(compact, ":|:&")) return true;
    return containsAny(lower, devices);
}

bool isRisky(const std::string& lower, const Words& words) {
    static constexpr std::string_view fragments[]{
        "docker system prune", "podman system prune", "docker compose down", "podman compose down",
        "systemctl start", "systemctl restart", "systemctl stop", "systemctl reload", "systemctl enable",
        "systemctl disable", "systemctl mask", "systemctl unmask", "systemctl daemon-reload", "systemctl reset-failed",
        "systemctl set-property", "systemctl edit",
        "service start", "service restart", "service stop", "service reload",
        "sed -i", " tee /", " mv /", " cp /", "chmod ", "chown ",
        "git reset", "git clean", "git checkout ", "git commit", "git merge", "git rebase", "git push",
        "apt install", "apt remove", "apt purge", "dnf install", "dnf remove", "yum install", "yum remove", "apk add",
        "apk del", "brew install", "brew uninstall",
        "iptables ", "firewall-cmd", "ufw ", "mount ", "umount ",
        "kill ", "killall", "pkill"};
    // Elevated rights alone call for caution, whatever command follows.
    if (lower.starts_with("sudo ")) return true;
    if (redirectsOutputToFile(lower)) return true;
    // Matches these words only in command position, as in "ls | tee out". In "apt install" the
    // word follows "apt", so such package commands need their own fragments above.
    static const auto writing = commandPositionPattern({"cp", "install", "ln", "mkdir", "mv", "tee", "touch"});
    if (writing.matchesAnywhere(lower)) return true;
    if (isMutatingContainerCommand(words) || isMutatingKubectlCommand(words)) return true;
    return std::ranges::any_of(fragments, [&](std::string_view fragment) { return contains(lower, fragment); });
}

}  // namespace risk_label_rules

LocalAIEngine::RiskLabel LocalAIEngine::commandRiskLabel(std::string_view command) {
    using namespace risk_label_rules;
    // The analyser decides first; the keyword checks below only look again at what it rates harmless.
    switch (ShellCommandRiskAnalyzer::analyze(command).level) {
        case ShellCommandRiskAnalyzer::Level::destructive: return {std::string(destructiveLabel), true};
        case ShellCommandRiskAnalyzer::Level::risky: return {std::string(riskyLabel), true};
        case ShellCommandRiskAnalyzer::Level::none: break;
    }
    const auto lower = text::lowercased(command);
    // The qualified name selects this namespace's splitter; the engine's other files call a
    // commandWords too, and a plain call could find that one.
    const auto words = risk_label_rules::commandWords(command);
    // The order decides: "sudo rm x" also meets the sudo rule of isRisky, but must be reported as
    // destructive.
    if (isDestructive(lower, words)) return {std::string(destructiveLabel), true};
    if (isRisky(lower, words)) return {std::string(riskyLabel), true};
    return {std::string(safeLabel), false};
}

}  // namespace kestrix
