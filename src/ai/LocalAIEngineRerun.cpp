/*
 * Decides from a command's text whether it only reads state, so that it may be run a second time.
 * isSafeToRerun first asks commandRiskLabel, then refuses control operators and file redirects,
 * cuts the line at pipes and requires isReadOnlyCommand to accept each stage. That method
 * lower-cases the words, drops a leading sudo and hands the words to a per-program check where one
 * exists. A program or subcommand that no list names is refused. rerunStillApplies repeats the
 * whole decision against the current last command, so an earlier answer is not relied on.
 */
#include <algorithm>
#include <span>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"

namespace kestrix {

using namespace engine_text;

namespace {

using Words = std::vector<std::string>;

bool hasWord(const Words& words, std::string_view wanted) { return std::ranges::find(words, wanted) != words.end(); }

// A command that follows its log does not end by itself, so a rerun of it would not finish.
bool followTestPasses(const Words& words) { return !hasWord(words, "-f") && !hasWord(words, "--follow"); }

// An option and whether it takes the next word as its value.
struct KnownOption {
    std::string_view name;
    // If this were wrong for an option, the walk would take the option's value for the subcommand,
    // or the subcommand for a value.
    bool takesValue;
};

// Three answers: none for an unknown option, true when the next word is its value, false when the
// option is complete in itself. "--type" gives true, "--type=service" gives false because the
// value is already attached, and "--all=x" gives none because a plain flag accepts no value.
std::optional<bool> optionTakesValue(std::string_view word, std::span<const KnownOption> known) {
    const auto equals = word.find('=');
    const auto name = word.substr(0, equals);
    for (const auto& option : known) {
        if (option.name != name) continue;
        if (equals != std::string_view::npos) return option.takesValue ? std::optional(false) : std::nullopt;
        return option.takesValue;
    }
    return std::nullopt;
}

// The first word after `from` that is not an option, with every option before it known; none when an
// option is unknown. `end` when there is no such word.
std::optional<Words::const_iterator> subcommandAfterKnownOptions(Words::const_iterator from, Words::const_iterator end,
                                                                 std::span<const KnownOption> known) {
    for (auto word = from; word != end; ++word) {
        if (!word->starts_with('-')) return word;
        const auto takesValue = optionTakesValue(*word, known);
        // After an unknown option nobody can tell whether the next word is its value or the
        // subcommand, so the walk gives up instead of guessing.
        if (!takesValue) return std::nullopt;
        if (*takesValue) {
            if (std::next(word) == end) return std::nullopt;
            ++word;
        }
    }
    // Reaching the end differs from none: the options were understood but no subcommand followed.
    // isReadOnlySystemctl depends on that difference.
    return end;
}

bool isReadOnlySystemctl(const Words& words) {
    static constexpr KnownOption options[]{
        {"--failed", false}, {"--all", false},    {"-a", false},        {"--no-pager", false}, {"--no-legend", false},
        {"--plain", false},  {"--full", false},   {"-l", false},        {"--quiet", false},    {"-q", false},
        {"--user", false},   {"--system", false}, {"--value", false},   {"--type", true},      {"-t", true},
        {"--state", true},   {"--lines", true},   {"-n", true},         {"--output", true},    {"-o", true},
        {"--property", true}, {"-p", true},       {"--host", true},     {"-H", true}};
    // std::next needs a non-empty list; isReadOnlyCommand guarantees it, since words[0] is the
    // program name.
    const auto sub = subcommandAfterKnownOptions(std::next(words.begin()), words.end(), options);
    if (!sub) return false;
    // "systemctl --failed --no-pager" has no subcommand yet is a listing, so it passes; a bare
    // "systemctl" does not.
    if (*sub == words.end()) return hasWord(words, "--failed");
    return isAmong(**sub, {"cat", "is-active", "is-enabled", "list-timers", "list-unit-files", "list-units", "show", "status"});
}

bool isReadOnlyHelm(const Words& words) {
    static constexpr KnownOption options[]{
        {"-n", true}, {"--namespace", true}, {"--kube-context", true}, {"--kubeconfig", true}, {"--debug", false}};
    const auto sub = subcommandAfterKnownOptions(std::next(words.begin()), words.end(), options);
    // In "helm -n web list" the value "web" is skipped and "list" is judged. Without a subcommand
    // helm is refused.
    if (!sub || *sub == words.end()) return false;
    return isAmong(**sub, {"get", "history", "list", "status", "template"});
}

// journalctl has no subcommands, so its options alone decide. Options that alter the journal, such
// as --rotate or --vacuum-size, are absent from the table and lead to a refusal. Words without a
// dash are accepted as match terms.
bool isReadOnlyJournalctl(const Words& words) {
    static constexpr KnownOption options[]{
        {"-u", true},          {"--unit", true},        {"--user-unit", true}, {"-n", true},        {"--lines", true},
        {"--no-pager", false}, {"-e", false},          {"--pager-end", false}, {"-x", false},       {"--catalog", false},
        {"-k", false},         {"--dmesg", false},      {"-b", true},         {"--boot", true},     {"-S", true},
        {"--since", true},     {"-U", true},           {"--until", true},     {"-p", true},        {"--priority", true},
        {"-o", true},          {"--output", true},      {"-r", false},        {"--reverse", false}, {"-g", true},
        {"--grep", true},      {"-t", true},           {"--identifier", true}, {"-q", false},      {"--quiet", false},
        {"-a", false},         {"--all", false},        {"-l", false},        {"--full", false},    {"--no-hostname", false},
        {"--utc", false},      {"--user", false},       {"--system", false},  {"--list-boots", false}, {"--disk-usage", false},
        {"--no-tail", false},  {"-m", false},           {"--merge", false},   {"--case-sensitive", true}};
    for (auto word = std::next(words.begin()); word != words.end(); ++word) {
        if (!word->starts_with('-') || *word == "-") continue;
        if (const auto takesValue = optionTakesValue(*word, options)) {
            // Skipping the value matters when it starts with a dash: in "-b -1" the "-1" would
            // otherwise be looked up as an option and refused.
            if (*takesValue && std::next(word) != words.end()) ++word;
            continue;
        }
        // Bundled short flags such as -xe or -xeu: every letter known, a value-taking letter only last.
        if (word->size() > 2 && !word->starts_with("--")) {
            // For "-xeu nginx", x and e are plain flags, u takes a value and ends the word, so
            // "nginx" is skipped. For "-n100" the scan stops at n and leaves "100" unread. "-xf"
            // fails because f is not in the table.
            bool known = true;
            bool valueFollows = false;
            for (std::size_t i = 1; i < word->size() && known; ++i) {
                // The temporary string lives until the end of this statement and the result is an
                // optional bool, so no view outlives it.
                const auto takesValue = optionTakesValue(std::string("-") + (*word)[i], options);
                known = takesValue.has_value();
                if (known && *takesValue) {
                    // The rest of the word is the value (-n100), or the next word is (-xeu nginx).
                    valueFollows = i + 1 == word->size();
                    break;
                }
            }
            if (known) {
                if (valueFollows && std::next(word) != words.end()) ++word;
                continue;
            }
        }
        return false;
    }
    return true;
}

// Only the show forms of `ip`: an object, optionally followed by show, list or (for routes) get.
bool isReadOnlyIP(const Words& words) {
    static constexpr KnownOption options[]{
        {"-4", false}, {"-6", false}, {"-br", false}, {"-brief", false}, {"-c", false},  {"-color", false}, {"-s", false},
        {"-stats", false}, {"-d", false}, {"-details", false}, {"-j", false}, {"-json", false}, {"-p", false},
        {"-pretty", false}, {"-o", false}, {"-oneline", false}, {"-h", false}, {"-human", false}, {"-f", true}, {"-family", true}};
    const auto object = subcommandAfterKnownOptions(std::next(words.begin()), words.end(), options);
    if (!object || *object == words.end()) return false;
    const auto& name = **object;
    const bool isRoute = isAmong(name, {"route", "r", "ro", "rou"});
    if (!isRoute && !isAmong(name, {"address", "addr", "a", "link", "l", "neighbour", "neighbor", "neigh", "n", "rule", "ru",
                                    "maddress", "maddr", "m"})) {
        return false;
    }
    const auto action = std::next(*object);
    // An object alone means show: "ip -br addr" passes, while "ip link set eth0 down" fails on
    // "set" below.
    if (action == words.end()) return true;
    return isAmong(*action, {"show", "list", "ls", "lst"}) || (isRoute && *action == "get");
}

// Works the other way round from the checks above: find has many harmless tests, so only the
// actions that delete, run or write are listed and anything else passes.
bool isReadOnlyFind(const Words& words) {
    // -fprint and its kin write files; -ok asks and then runs a command.
    return std::ranges::none_of(words, [](const auto& word) {
        return isAmong(word, {"-delete", "-exec", "-execdir", "-ok", "-okdir", "-fprint", "-fprint0", "-fprintf", "-fls"});
    });
}

}  // namespace

bool LocalAIEngine::isReadOnlyContainerCommand(const std::vector<std::string>& words) {
    const auto runtime = std::ranges::find_if(words, [](const auto& word) { return word == "docker" || word == "podman"; });
    if (runtime == words.end() || std::next(runtime) == words.end()) return false;
    // Only the word right after the runtime counts as the subcommand. A global option placed there
    // matches no list, so the command is refused.
    const auto& sub = *std::next(runtime);
    const auto thirdAt = std::next(runtime, 2);
    const std::optional<std::string> third = thirdAt == words.end() ? std::nullopt : std::optional(*thirdAt);
    // An absent third word compares unequal to any text, so "docker system" alone gives false.
    if (sub == "system") return third == "df";
    if (sub == "pod") {
        if (!third) return false;
        if (*third == "logs") return followTestPasses(words);
        // Without --no-stream the statistics keep refreshing and the command does not end.
        if (*third == "stats") return hasWord(words, "--no-stream");
        return isAmong(*third, {"inspect", "list", "ls", "ps", "top"});
    }
    if (sub == "compose") {
        if (!third) return false;
        if (*third == "logs") return followTestPasses(words);
        return isAmong(*third, {"config", "ls", "ps", "top"});
    }
    if (sub == "logs") return followTestPasses(words);
    if (sub == "stats") return hasWord(words, "--no-stream");
    if (isAmong(sub, {"images", "inspect", "ps", "top", "version"})) return true;
    if (sub == "volume") return third == "ls";
    return false;
}

bool LocalAIEngine::isReadOnlyKubectlCommand(const std::vector<std::string>& words) {
    const auto kubectl = std::ranges::find(words, "kubectl");
    if (kubectl == words.end() || std::next(kubectl) == words.end()) return false;
    const auto& sub = *std::next(kubectl);
    // Other config subcommands, such as use-context, write the kubeconfig file, so the next word
    // has to be one of the reading ones.
    if (sub == "config") {
        const auto third = std::next(kubectl, 2);
        return third != words.end() && isAmong(*third, {"current-context", "get-contexts", "view"});
    }
    if (sub == "logs") return followTestPasses(words);
    return isAmong(sub, {"api-resources", "api-versions", "cluster-info", "config", "describe", "diff", "explain", "get", "logs", "top",
                         "version"});
}

bool LocalAIEngine::isReadOnlyCommand(std::string_view segment) {
    auto words = commandWords(segment);
    // Lower-casing comes before the tests, which is why the ss check below looks for "-k" although
    // the option is typed -K.
    for (auto& word : words) word = lowerText(word);
    if (words.empty()) return false;
    // A lone "sudo" is its own command word.
    if (words[0] == "sudo" && words.size() > 1) words.erase(words.begin());
    const auto& command = words[0];
    if (command == "ip") return isReadOnlyIP(words);
    // ss -K closes the sockets it lists; hostname with a name sets it.
    if (command == "ss") return !hasWord(words, "-k") && !hasWord(words, "--kill");
    // all_of over no words is true, so plain "hostname" passes, as does "hostname -f"; "hostname
    // web1" fails.
    if (command == "hostname") return std::ranges::all_of(std::next(words.begin()), words.end(), [](const auto& w) { return w.starts_with('-'); });
    if (isAmong(command, {"cat", "df", "dig", "du", "free", "grep", "head", "id", "jq", "la", "ll", "ls", "lsblk", "namei", "netstat",
                          "ps", "pwd", "resolvectl", "rg", "stat", "sw_vers", "uname", "uptime", "vmstat", "which", "whoami"})) {
        return true;
    }
    if (command == "tail") return followTestPasses(words);
    // The follow test looks at every word, including those the option walk skips as values. In
    // "journalctl -b -f" the walk would take "-f" as the value of -b, and only the follow test
    // refuses it.
    if (command == "journalctl") return followTestPasses(words) && isReadOnlyJournalctl(words);
    // top must run in batch mode for exactly one round: "top -b -n 1" and "top -b -n1" pass, "top
    // -b -n 5" does not.
    if (command == "top") {
        if (!hasWord(words, "-b")) return false;
        if (hasWord(words, "-n1")) return true;
        const auto n = std::ranges::find(words, "-n");
        return n != words.end() && std::next(n) != words.end() && *std::next(n) == "1";
    }
    if (command == "find") return isReadOnlyFind(words);
    if (command == "systemctl") return isReadOnlySystemctl(words);
    if (command == "docker" || command == "podman") return isReadOnlyContainerCommand(words);
    if (command == "kubectl") return isReadOnlyKubectlCommand(words);
    if (command == "helm") return isReadOnlyHelm(words);
    return false;
}

bool LocalAIEngine::isSafeToRerun(std::string_view command) {
    if (commandRiskLabel(command).needsCaution) return false;
    const auto lower = lowerText(command);
    // These are searched in the whole text, quoted parts included. "||" has to be caught before
    // the split below, which would drop the empty piece between its bars and treat both sides as
    // pipe stages.
    if (hasAnyOf(lower, {";", "&&", "||", "&>", "$(", "`", "\n"})) return false;
    std::string rest = lower;
    for (const std::string_view quiet : {"2>/dev/null", "2> /dev/null"}) {
        // Erasing moves the remaining text to position at, so the next search starts there again.
        // Once error output to /dev/null is gone, any angle bracket left means another redirect,
        // "2>&1" included.
        for (auto at = rest.find(quiet); at != std::string::npos; at = rest.find(quiet, at)) rest.erase(at, quiet.size());
    }
    if (hasAnyOf(rest, {">", "<"})) return false;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        // The cut ignores quotes: "grep -E 'error|failed'" yields a second piece starting with
        // "failed", which is no listed program, so the line is refused.
        const auto bar = command.find('|', start);
        auto piece = trimmedText(command.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    // all_of accepts an empty list, so without this test a blank command would pass.
    if (pieces.empty()) return false;
    return std::ranges::all_of(pieces, [](const auto& piece) { return isReadOnlyCommand(piece); });
}

bool LocalAIEngine::rerunStillApplies(const LocalAIResponse::Action& action, std::optional<std::string_view> currentLastCommand) {
    if (action.actionCase() != LocalAIResponse::Action::Case::rerunLastCommand || !currentLastCommand) return false;
    const auto current = trimmedText(*currentLastCommand);
    // The stored text must equal the trimmed current command exactly. If another command has run
    // since, the action no longer applies, even when both only read.
    return !current.empty() && current == action.text() && isSafeToRerun(current);
}

}  // namespace kestrix
