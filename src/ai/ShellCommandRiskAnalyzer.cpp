/*
 * Rates a shell command line by the harm it could do and collects a reason for each finding.
 * `analyzeLine` cuts the line into segments, reduces each to a command word with arguments, and
 * merges what `assess` finds for each with findings about the line as a whole. `assess` calls back
 * into `analyzeLine` for a script handed to a shell, and reaches itself through `readOnlyRules`
 * for the command that xargs runs; `nesting` bounds both loops. Merging can only raise the level,
 * and a command found in no table counts as risky.
 */
#include "ai/ShellCommandRiskAnalyzer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Text.hpp"

namespace kestrix {

// Named rather than anonymous: the library is compiled in unity batches.
namespace shell_risk {

using Level = ShellCommandRiskAnalyzer::Level;
using Words = std::vector<std::string>;
using WordSet = std::unordered_set<std::string_view>;

// Nested shell scripts (sh -c '…') are analysed too, down to this depth.
constexpr int maximumNesting = 8;

// Lookups are exact, so entries in these tables must be lower case without a path, the form
// `normalizedCommand` produces. The views point at string literals, which outlive the set.
const WordSet& interpreterCommands() {
    static const WordSet set{"sh", "bash", "zsh", "fish", "python", "python3", "perl", "ruby", "node", "php"};
    return set;
}

// The interpreters whose -c value is itself shell syntax and can go back through `analyzeLine`;
// for the others, inline code is only reported.
const WordSet& shellInterpreters() {
    static const WordSet set{"sh", "bash", "zsh", "fish"};
    return set;
}

const WordSet& destructiveCommands() {
    static const WordSet set{"rm",    "unlink",   "rmdir",    "shred",  "wipefs",   "fdisk",    "parted",
                             "mkfs",  "mkfs.ext4", "mkfs.xfs", "reboot", "shutdown", "poweroff", "halt"};
    return set;
}

const WordSet& mutatingCommands() {
    static const WordSet set{"cp",       "install",  "ln",      "mkdir",   "mv",       "tee",      "touch",
                             "truncate", "chmod",    "chown",   "kill",    "killall",  "pkill",    "mount",
                             "umount",   "crontab",  "useradd", "userdel", "usermod",  "groupadd", "groupdel",
                             "passwd",   "iptables", "ufw",     "firewall-cmd"};
    return set;
}

// Being listed here is not the final word: `readOnlyRules` still raises the level for forms of
// find, sed, ip, date, hostname and xargs that change something.
const WordSet& readOnlyCommands() {
    static const WordSet set{"awk",      "cat",     "command",  "cut",        "date",      "df",     "dig",    "du",
                             "env",      "find",    "free",     "grep",       "head",      "hostname", "id",   "ip",
                             "jq",       "la",      "launchctl", "ll",        "log",       "ls",     "lsblk",  "lsof",
                             "namei",    "netstat", "nl",       "printf",     "ps",        "pwd",    "rc-status",
                             "readlink", "realpath", "resolvectl", "rg",      "scutil",    "sed",    "sort",   "ss",
                             "stat",     "sw_vers", "tail",     "top",        "tr",        "uname",  "uniq",   "uptime",
                             "vm_stat",  "vmstat",  "wc",       "which",      "who",       "whoami", "xargs"};
    return set;
}

constexpr std::array<std::string_view, 8> gitReadOnly{"status", "log", "diff", "show", "remote", "rev-parse", "ls-files", "branch"};
constexpr std::array<std::string_view, 7> serviceReadOnly{"status", "show", "is-active", "is-enabled", "list-units", "list-unit-files", "--failed"};
constexpr std::array<std::string_view, 3> containerDeletion{"prune", "rm", "rmi"};
constexpr std::array<std::string_view, 10> containerReadOnly{"ps", "logs", "inspect", "stats", "images", "top", "info", "version", "df", "ls"};
constexpr std::array<std::string_view, 2> kubernetesDeletion{"delete", "drain"};
constexpr std::array<std::string_view, 8> kubernetesReadOnly{"get", "describe", "logs", "top", "explain", "cluster-info", "version", "api-resources"};
constexpr std::array<std::string_view, 3> kubernetesConfigReadOnly{"current-context", "get-contexts", "view"};
constexpr std::array<std::string_view, 7> packageManagers{"apt", "apt-get", "dnf", "yum", "apk", "brew", "pacman"};
constexpr std::array<std::string_view, 5> packageReadOnly{"show", "search", "info", "list", "policy"};
constexpr std::array<std::string_view, 3> downloaders{"curl", "wget", "fetch"};
// `commandFromWords` tests for sudo before it consults this list, because sudo has options that
// take a value; command and nohup are stripped without any such options.
constexpr std::array<std::string_view, 3> wrapperCommands{"sudo", "command", "nohup"};

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& set) {
    return std::ranges::find(set, word) != set.end();
}

template <std::size_t N>
bool anyIn(const Words& words, const std::array<std::string_view, N>& set) {
    return std::ranges::any_of(words, [&](const std::string& word) { return isOneOf(word, set); });
}

// Plain comparisons stay well defined for UTF-8 bytes, which are negative where char is signed;
// std::isspace would not be.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string trimmedSegment(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// True unless the text from a ">" sends output to another descriptor or to /dev/null.
bool isWriteRedirect(std::string_view rest) {
    // `rest` must begin with the ">" itself, which is skipped here. "> out.txt" counts as a write,
    // "> /dev/null" does not.
    std::size_t index = 1;
    while (index < rest.size() && isBlank(rest[index])) ++index;
    if (index < rest.size() && rest[index] == '&') {
        ++index;
        while (index < rest.size() && isBlank(rest[index])) ++index;
        // A digit after "&" names an open descriptor, as in ">&1", so no file is written.
        if (index < rest.size() && isDigit(rest[index])) return false;
    }
    // The scan starts again after the ">", because "&" followed by something other than a digit
    // may still name a file.
    index = 1;
    while (index < rest.size() && isBlank(rest[index])) ++index;
    return !rest.substr(index).starts_with("/dev/null");
}

// A lone "-" is not a bundle, since it usually stands for standard input, and neither is a long
// option.
bool isShortOptionBundle(std::string_view word) { return word.size() > 1 && word[0] == '-' && word[1] != '-'; }

// Drops the leading options of a wrapper; the listed ones take the next word as their value. "--" ends them.
void dropOptions(Words& words, std::initializer_list<std::string_view> valued) {
    while (!words.empty() && words.front().starts_with("-")) {
        // This must be a copy: the erase on the next line destroys the word that a reference would
        // point to.
        const auto option = words.front();
        words.erase(words.begin());
        if (option == "--") return;
        // Only the exact spelling takes the next word. "-u root ls" loses two words, while
        // "--user=root ls" loses one because the value is attached; both leave "ls".
        if (std::ranges::find(valued, option) != valued.end() && !words.empty()) words.erase(words.begin());
    }
}

// `level` is the highest level raised so far, and `reasons` keeps every finding, including those
// below that level. std::max relies on the enumerators of `Level` rising from none to destructive.
struct Outcome {
    Level level = Level::none;
    Words reasons;

    void raise(Level other, std::string reason) {
        level = std::max(level, other);
        reasons.push_back(std::move(reason));
    }
    void merge(const Outcome& other) {
        level = std::max(level, other.level);
        reasons.insert(reasons.end(), other.reasons.begin(), other.reasons.end());
    }
};

// Declared ahead because the functions are mutually recursive: `readOnlyRules` calls `assess`, and
// `assess` and `analyzeLine` call each other.
Outcome analyzeLine(std::string_view line, int nesting, Words* commands);
Outcome assess(const std::string& command, const Words& arguments, int nesting);

// Strips assignments and wrappers; what remains is the command word and its arguments.
std::optional<ShellCommandRiskAnalyzer::ParsedCommand> commandFromWords(Words words) {
    while (!words.empty() && (words.front() == "(" || words.front() == ")")) words.erase(words.begin());
    // Leading assignments only set the environment: "A=1 B=2 rm x" leaves "rm x". A segment made
    // up of assignments alone ends with no words and so no command.
    while (!words.empty() && words.front().find('=') != std::string::npos && !words.front().starts_with("=")) {
        words.erase(words.begin());
    }
    // Wrappers can be stacked, so stripping repeats until the front word is not one. "sudo -u root
    // env A=1 timeout 5 rm x" loses sudo with its option, then env with its assignment, then
    // timeout with its duration, and leaves "rm x".
    while (!words.empty()) {
        const auto name = ShellCommandRiskAnalyzer::normalizedCommand(words.front());
        if (name == "command" && words.size() > 1 && (words[1] == "-v" || words[1] == "-V")) {
            break;  // a lookup: nothing runs
        }
        if (name == "sudo") {
            words.erase(words.begin());
            // These sudo options take a separate value. One left out of the list would have its
            // value, such as a user name, taken for the command.
            dropOptions(words, {"-u", "-g", "-p", "-C", "-D", "-R", "-T", "-U", "-r", "-t", "--user", "--group", "--prompt",
                                "--chdir", "--chroot", "--close-from", "--other-user", "--role", "--type", "--command-timeout"});
        } else if (isOneOf(name, wrapperCommands)) {
            words.erase(words.begin());
            dropOptions(words, {});
        } else if (name == "env") {
            words.erase(words.begin());
            while (!words.empty() && (words.front().find('=') != std::string::npos || words.front().starts_with("-"))) {
                const auto option = words.front();
                words.erase(words.begin());
                // Unlike in `dropOptions`, "--" does not end the loop, since assignments can still
                // follow it before the command.
                if (option == "--") continue;
                if ((option == "-u" || option == "-C" || option == "--unset" || option == "--chdir") && !words.empty()) {
                    words.erase(words.begin());
                } else if ((option == "-S" || option == "--split-string") && !words.empty()) {
                    // The value is itself a command line, split into words.
                    auto split = ShellCommandRiskAnalyzer::tokenize(words.front());
                    words.erase(words.begin());
                    // The split words go back to the front, so this same loop strips what they
                    // begin with: -S "A=1 rm x" leaves "rm x".
                    words.insert(words.begin(), split.begin(), split.end());
                }
            }
        } else if (name == "timeout") {
            words.erase(words.begin());
            dropOptions(words, {"-s", "-k", "--signal", "--kill-after"});
            if (!words.empty()) words.erase(words.begin());  // the duration
        } else {
            break;
        }
    }
    if (words.empty()) return std::nullopt;
    ShellCommandRiskAnalyzer::ParsedCommand parsed;
    // The command word is normalized for the table lookups, but the arguments keep their case,
    // which tells options such as -f and -F apart.
    parsed.command = ShellCommandRiskAnalyzer::normalizedCommand(words.front());
    parsed.arguments.assign(std::next(words.begin()), words.end());
    return parsed;
}

// ip: only listing and showing leaves the network as it is.
bool ipChangesSomething(const Words& lower) {
    std::size_t index = 0;
    // Skips the global options to find the object and the action. For "-n blue addr add" the index
    // moves by 2, so the object is "addr", the action is "add", and the result is true.
    while (index < lower.size() && lower[index].starts_with("-")) {
        const auto& option = lower[index];
        // A batch takes its ip commands from a file or standard input, which cannot be judged
        // here, so it counts as a change.
        if (option == "-b" || option == "-batch" || option == "-force") return true;
        const bool valued = option == "-f" || option == "-family" || option == "-n" || option == "-netns" ||
                            option == "-rc" || option == "-rcvbuf" || option == "-l" || option == "-loops";
        index += valued ? 2 : 1;
    }
    // An object without an action, as in "ip addr", just lists.
    if (index + 1 >= lower.size()) return false;
    const auto& object = lower[index];
    const auto& action = lower[index + 1];
    if (object == "monitor" || object == "help") return false;
    static const WordSet reading{"show", "list", "ls", "lst", "sh", "get", "help"};
    // Anything not known to read counts as a change. An option or "dev" in the action's place
    // belongs to an implied listing, as in "ip addr dev eth0".
    return !reading.contains(action) && !action.starts_with("-") && action != "dev";
}

// date: -s/--set or an operand that is not a "+format" sets the clock.
bool dateSetsClock(const Words& arguments) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto& word = arguments[index];
        if (word.starts_with("--")) {
            if (word == "--set" || word.starts_with("--set=")) return true;
            // The separate value has to be skipped, or "tomorrow" in "--date tomorrow" would look
            // like an operand that sets the clock.
            if (word == "--date" || word == "--file" || word == "--reference") ++index;
            continue;
        }
        if (isShortOptionBundle(word)) {
            for (std::size_t letter = 1; letter < word.size(); ++letter) {
                const char c = word[letter];
                if (c == 's') return true;
                // These letters take a value, so nothing after them in the bundle is an option. In
                // "-d now" the letter is last and the next word is the value; in "-dnow" the value
                // is attached.
                if (c == 'd' || c == 'f' || c == 'r') {
                    if (letter + 1 == word.size()) ++index;
                    break;
                }
                // The rest of the bundle is the format of -I; without this stop, the "s" in
                // "-Iseconds" would be read as -s.
                if (c == 'I') break;
            }
            continue;
        }
        if (!word.starts_with("+")) return true;
    }
    return false;
}

// hostname: a name operand, -F/--file or -b/--boot sets the host name.
bool hostnameSetsName(const Words& arguments) {
    return std::ranges::any_of(arguments, [](const std::string& word) {
        if (word == "--file" || word.starts_with("--file=") || word == "--boot") return true;
        if (word.starts_with("--")) return false;
        // Case matters here: -F reads the name from a file, while -f only prints the long name.
        // This is why the caller passes the original arguments rather than the lower-cased ones.
        if (isShortOptionBundle(word)) return word.find_first_of("Fb") != std::string::npos;
        return !word.empty() && word != "-";
    });
}

// sed: -i in any short option bundle (before an option that takes a value) or --in-place.
bool sedEditsInPlace(const Words& arguments) {
    return std::ranges::any_of(arguments, [](const std::string& word) {
        // Lower-casing also catches -I, the in-place option of BSD sed, and the prefix test
        // catches attached suffixes such as "-i.bak".
        if (word.starts_with("--in-place") || text::lowercased(word).starts_with("-i")) return true;
        if (!isShortOptionBundle(word)) return false;
        for (std::size_t letter = 1; letter < word.size(); ++letter) {
            if (word[letter] == 'i') return true;
            // These letters take a value, so a later "i" is part of it: "-ni" edits in place, but
            // "-es/i/x/" does not.
            if (word[letter] == 'e' || word[letter] == 'f' || word[letter] == 'l') return false;
        }
        return false;
    });
}

// xargs: the command it runs, after its own options; none means echo.
std::optional<ShellCommandRiskAnalyzer::ParsedCommand> xargsCommand(Words arguments) {
    static constexpr std::array<std::string_view, 14> valued{
        "-a", "-d", "-E", "-I", "-L", "-n", "-P", "-s", "--arg-file", "--delimiter", "--max-args", "--max-procs",
        "--max-chars", "--process-slot-var"};
    // In "-I {} rm {}" the option takes the first "{}" with it, which leaves "rm {}". Without the
    // `valued` list, "{}" would be taken for the command.
    while (!arguments.empty() && arguments.front().starts_with("-")) {
        const auto option = arguments.front();
        arguments.erase(arguments.begin());
        if (option == "--") break;
        if (isOneOf(option, valued) && !arguments.empty()) arguments.erase(arguments.begin());
    }
    // Going through `commandFromWords` strips wrappers here too, so "xargs sudo rm" is judged as
    // rm.
    return commandFromWords(std::move(arguments));
}

// Takes the arguments in both forms: find and ip match lower-cased words, while sed, date,
// hostname and xargs need the original case. `nesting` arrives already raised by one.
Outcome readOnlyRules(const std::string& command, const Words& arguments, const Words& lower, int nesting) {
    Outcome outcome;
    const auto has = [&](std::string_view word) { return std::ranges::find(lower, word) != lower.end(); };
    if (command == "find") {
        // The command after -exec is not examined, so running even a harmless one counts as
        // destructive. This test comes before the -fprint group, so the stronger finding wins.
        if (has("-delete") || has("-exec") || has("-execdir") || has("-ok") || has("-okdir")) {
            outcome.raise(Level::destructive, "find execută sau șterge targeturi");
        } else if (has("-fprint") || has("-fprint0") || has("-fprintf") || has("-fls")) {
            outcome.raise(Level::risky, "find scrie într-un fișier");
        }
    } else if (command == "sed") {
        if (sedEditsInPlace(arguments)) outcome.raise(Level::risky, "sed modifică fișierul in-place");
    } else if (command == "ip") {
        if (ipChangesSomething(lower)) outcome.raise(Level::risky, "ip modifică configurația de rețea");
    } else if (command == "date") {
        if (dateSetsClock(arguments)) outcome.raise(Level::risky, "date setează ceasul sistemului");
    } else if (command == "hostname") {
        if (hostnameSetsName(arguments)) outcome.raise(Level::risky, "hostname schimbă numele gazdei");
    } else if (command == "xargs") {
        // The inner command brings its own level and reasons, so "xargs rm" becomes destructive
        // through the rm rule while plain xargs stays at none.
        if (const auto inner = xargsCommand(arguments)) outcome.merge(assess(inner->command, inner->arguments, nesting));
    }
    return outcome;
}

// The script after -c (or a bundle ending in c, such as -lc) of a shell.
std::optional<std::string> shellScript(const Words& arguments) {
    // The bound guarantees a word after the current one, so a trailing -c without a script yields
    // none.
    for (std::size_t index = 0; index + 1 < arguments.size(); ++index) {
        const auto& word = arguments[index];
        if (word == "-c" || (isShortOptionBundle(word) && word.back() == 'c')) return arguments[index + 1];
        // The first operand is a script file, and the words after it belong to that script: in
        // "bash run.sh -c x" the -c is not the shell's.
        if (!word.starts_with("-")) return std::nullopt;
    }
    return std::nullopt;
}

// A recursive permission or owner change ("-R", "--recursive", "-fR") of the root folder or a top-level
// system folder: it leaves the system unable to log in or to run sudo.
bool changesSystemTreeRecursively(const std::string& command, const Words& arguments) {
    if (command != "chmod" && command != "chown" && command != "chgrp") return false;
    const bool recursive = std::ranges::any_of(arguments, [](const std::string& word) {
        // Only the capital letter means recursive; in chmod a small "r" takes away read
        // permission, so the test needs the original case.
        return word == "--recursive" || (isShortOptionBundle(word) && word.find('R') != std::string::npos);
    });
    if (!recursive) return false;
    static const WordSet systemFolders{"/",     "/*",   "/bin",  "/boot", "/dev", "/etc", "/home", "/lib",
                                       "/lib64", "/opt", "/proc", "/root", "/run", "/sbin", "/srv", "/sys",
                                       "/usr",  "/var"};
    return std::ranges::any_of(arguments, [](const std::string& word) {
        if (word.starts_with("-")) return false;
        auto path = std::string_view(word);
        if (path.ends_with("/*")) path.remove_suffix(2);
        while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
        return systemFolders.contains(path.empty() ? std::string_view("/") : path);
    });
}

// The first matching branch decides, so the order of the branches is part of the rules. `command`
// must already be normalized.
Outcome assess(const std::string& command, const Words& arguments, int nesting) {
    Words lower;
    lower.reserve(arguments.size());
    for (const auto& argument : arguments) lower.push_back(text::lowercased(argument));
    const auto has = [&](std::string_view word) { return std::ranges::find(lower, word) != lower.end(); };
    const auto first = lower.empty() ? std::string() : lower.front();
    Outcome outcome;

    if (destructiveCommands().contains(command) || command.starts_with("mkfs.")) {
        // The prefix test covers the mkfs variants that the table does not list, such as
        // "mkfs.btrfs".
        outcome.raise(Level::destructive, "comandă destructivă: " + command);
    } else if (command == "dd" && std::ranges::any_of(lower, [](const std::string& word) { return word.starts_with("of="); })) {
        outcome.raise(Level::destructive, "dd scrie către un target");
    } else if (interpreterCommands().contains(command) && (has("-c") || has("-e") || (shellInterpreters().contains(command) && shellScript(arguments)))) {
        // Raised before the script is examined, so inline code is at least risky even when the
        // nesting limit stops the analysis or the script only reads.
        outcome.raise(Level::risky, "execuție de cod prin " + command);
        if (shellInterpreters().contains(command) && nesting < maximumNesting) {
            // For sh -c "rm x" the inner rm lifts the outcome from risky to destructive. The null
            // list keeps inner commands out of the reported command names.
            if (const auto script = shellScript(arguments)) outcome.merge(analyzeLine(*script, nesting + 1, nullptr));
        }
    } else if (changesSystemTreeRecursively(command, arguments)) {
        outcome.raise(Level::destructive, "schimbare recursivă de permisiuni sau proprietar în sistem: " + command);
    } else if (mutatingCommands().contains(command)) {
        outcome.raise(Level::risky, "comandă mutabilă: " + command);
    } else if (command == "git") {
        // Only the first argument is compared, so a global option ahead of the subcommand, as in
        // "git -C dir status", counts as unknown.
        if (!isOneOf(first, gitReadOnly)) outcome.raise(Level::risky, "operație Git mutabilă sau necunoscută");
    } else if (command == "systemctl" || command == "service") {
        // Any position will do because the two tools order their words differently: "systemctl
        // status nginx" but "service nginx status".
        if (!anyIn(lower, serviceReadOnly)) outcome.raise(Level::risky, "operație de serviciu mutabilă");
    } else if (command == "docker" || command == "podman") {
        // Subcommands may follow an object, as in "docker image rm", so every word is searched.
        // Deletion is tested first, so a word from the read-only list cannot hide it.
        if (anyIn(lower, containerDeletion)) {
            outcome.raise(Level::destructive, "ștergere de resurse container");
        } else if (!anyIn(lower, containerReadOnly)) {
            outcome.raise(Level::risky, "operație container mutabilă sau necunoscută");
        }
    } else if (command == "kubectl") {
        // std::next is valid only because `first` equal to "config" proves that `lower` is not
        // empty, and && evaluates that test first.
        const bool readsConfig = first == "config" && std::any_of(std::next(lower.begin()), lower.end(), [](const std::string& word) {
                                     return isOneOf(word, kubernetesConfigReadOnly);
                                 });
        if (isOneOf(first, kubernetesDeletion)) {
            outcome.raise(Level::destructive, "ștergere sau evacuare Kubernetes");
        } else if (!isOneOf(first, kubernetesReadOnly) && !readsConfig) {
            outcome.raise(Level::risky, "operație Kubernetes mutabilă sau necunoscută");
        }
    } else if (isOneOf(command, packageManagers)) {
        if (!anyIn(lower, packageReadOnly)) outcome.raise(Level::risky, "operație package manager mutabilă");
    } else if (isOneOf(command, downloaders)) {
        // The search runs over the lower-cased words, so curl's -O, which saves under the remote
        // name, matches as well.
        if (has("-o") || has("--output")) outcome.raise(Level::risky, "download către fișier");
    } else if (readOnlyCommands().contains(command)) {
        if (nesting < maximumNesting) outcome = readOnlyRules(command, arguments, lower, nesting + 1);
    } else {
        outcome.raise(Level::risky, "comandă necunoscută: " + command);
    }
    return outcome;
}

Outcome analyzeLine(std::string_view line, int nesting, Words* commands) {
    const auto [segments, flags] = ShellCommandRiskAnalyzer::parseCommands(line);
    Outcome outcome;
    if (flags.hasWriteRedirect) outcome.raise(Level::risky, "redirectare cu scriere");
    std::vector<ShellCommandRiskAnalyzer::ParsedCommand> parsed;
    for (const auto& segment : segments) {
        // A segment without a command word is dropped here, so `parsed` can be shorter than
        // `segments`.
        if (auto command = ShellCommandRiskAnalyzer::splitWords(segment)) parsed.push_back(std::move(*command));
    }
    if (commands != nullptr) {
        for (const auto& command : parsed) commands->push_back(command.command);
    }
    const auto any = [&](auto&& predicate) { return std::ranges::any_of(parsed, predicate); };
    // Looks across all the segments, since neither half shows the danger alone. In "curl x | sudo
    // bash" the wrapper is already stripped, so bash is recognised.
    if (flags.hasPipe && any([](const auto& c) { return isOneOf(c.command, downloaders); }) &&
        any([](const auto& c) { return interpreterCommands().contains(c.command); })) {
        outcome.raise(Level::destructive, "cod descărcat este trimis direct într-un interpretor");
    }
    for (const auto& command : parsed) outcome.merge(assess(command.command, command.arguments, nesting));
    if (flags.hasDollarParen || flags.hasBacktick) outcome.raise(Level::risky, "substituție de comandă");
    return outcome;
}

}  // namespace shell_risk

// Reduces the spellings of a command to one table key: "(/usr/bin/RM" becomes "rm". A word made up
// only of brackets and quotes becomes empty.
std::string ShellCommandRiskAnalyzer::normalizedCommand(std::string_view word) {
    constexpr std::string_view stripped = "(){}[]'\"`";
    const auto first = word.find_first_not_of(stripped);
    if (first == std::string_view::npos) return {};
    word = word.substr(first, word.find_last_not_of(stripped) - first + 1);
    if (const auto slash = word.rfind('/'); slash != std::string_view::npos) word = word.substr(slash + 1);
    return text::lowercased(word);
}

// Splits at separators outside quotes but leaves quotes and backslashes in the segments, because
// `tokenize` needs them to tell a quoted blank from a word break.
ShellCommandRiskAnalyzer::Segments ShellCommandRiskAnalyzer::parseCommands(std::string_view line) {
    Segments result;
    std::string current;
    char quote = 0;
    bool escaped = false;
    const auto close = [&] {
        auto segment = shell_risk::trimmedSegment(current);
        // Blank segments are dropped, so a trailing ";" adds no command.
        if (!segment.empty()) result.segments.push_back(std::move(segment));
        current.clear();
    };
    for (std::size_t index = 0; index < line.size(); ++index) {
        const char c = line[index];
        if (escaped) {
            current += c;
            escaped = false;
        } else if (c == '\\' && quote != '\'') {
            current += c;
            escaped = true;
        } else if (c == '\'' || c == '"') {
            if (quote == 0) {
                quote = c;
            } else if (quote == c) {
                quote = 0;
            }
            current += c;
        } else if (quote != 0) {
            current += c;
        } else if (c == ';' || c == '|' || c == '&') {
            // Both "||" and "|" end a segment, but only the single one connects output to input
            // and sets the flag. The second character of a pair is skipped below.
            const bool doubled = index + 1 < line.size() && line[index + 1] == c;
            if (c == '|' && !doubled) result.flags.hasPipe = true;
            close();
            if (doubled) ++index;
        } else {
            if (c == '`') result.flags.hasBacktick = true;
            if (c == '$' && index + 1 < line.size() && line[index + 1] == '(') result.flags.hasDollarParen = true;
            if (c == '>' && shell_risk::isWriteRedirect(line.substr(index))) result.flags.hasWriteRedirect = true;
            current += c;
        }
    }
    // The last segment has no separator after it, so it has to be closed here, even when a quote
    // is still open.
    close();
    return result;
}

// Quotes and escaping backslashes are removed while the text they hold stays in the current word:
// a"b c"d gives the single word "ab cd".
std::vector<std::string> ShellCommandRiskAnalyzer::tokenize(std::string_view segment) {
    std::vector<std::string> words;
    std::string current;
    char quote = 0;
    bool escaped = false;
    for (const char c : segment) {
        if (escaped) {
            current += c;
            escaped = false;
        } else if (c == '\\' && quote != '\'') {
            escaped = true;
        } else if (c == '\'' || c == '"') {
            if (quote == 0) {
                quote = c;
            } else if (quote == c) {
                quote = 0;
            }
        } else if (quote == 0 && shell_risk::isBlank(c)) {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from string is valid but its content is unspecified, so the clear is needed
            // before the next word.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::optional<ShellCommandRiskAnalyzer::ParsedCommand> ShellCommandRiskAnalyzer::splitWords(std::string_view segment) {
    return shell_risk::commandFromWords(tokenize(segment));
}

ShellCommandRiskAnalyzer::SubcommandAssessment ShellCommandRiskAnalyzer::assessSubcommand(
    const std::string& command, const std::vector<std::string>& arguments) {
    // Judges one command on its own: redirects, pipes and substitutions are found while parsing a
    // whole line, so they play no part here.
    auto outcome = shell_risk::assess(command, arguments, 0);
    return {outcome.level, std::move(outcome.reasons)};
}

ShellCommandRiskAnalyzer::Assessment ShellCommandRiskAnalyzer::analyze(std::string_view line) {
    Assessment assessment;
    auto outcome = shell_risk::analyzeLine(line, 0, &assessment.commands);
    // std::unique drops only neighbouring duplicates, so the sort must come first. "rm a; rm b"
    // gives one reason, while `commands` still lists rm twice in line order.
    std::ranges::sort(outcome.reasons);
    outcome.reasons.erase(std::unique(outcome.reasons.begin(), outcome.reasons.end()), outcome.reasons.end());
    assessment.level = outcome.level;
    assessment.reasons = std::move(outcome.reasons);
    return assessment;
}

}  // namespace kestrix
