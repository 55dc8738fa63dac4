/*
 * Rates how dangerous a shell command looks, matches snippets to hosts, and converts snippets to
 * JSON and hash values. The rating lower-cases the command, searches it for known fragments, then
 * splits it into words to find destructive calls whose flags are spelled or ordered differently.
 * It is a text heuristic that neither runs nor expands the command.
 */
#include "model/Snippet.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "model/Host.hpp"
#include "platform/Hasher.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// Matched as plain substrings of lower-cased text, so entries must be lower case. The trailing
// space in "truncate " keeps it from matching "truncated".
constexpr std::string_view destructiveFragments[] = {
    "rm -rf",        "docker system prune", "podman system prune", "kubectl delete", "helm uninstall",
    "drop database", "drop table",          "truncate ",           "shutdown",       "reboot",
};

constexpr std::string_view riskyFragments[] = {
    "systemctl restart", "systemctl stop", "service restart", "service stop", "killall", "pkill",
    "iptables",          "ufw ",           "userdel",         "chmod ",       "chown ",
};

using Words = std::vector<std::string>;

// Splits lower-cased shell text into simple commands of words. Quotes are dropped rather than parsed,
// so quoted flags and program names still count.
std::vector<Words> simpleCommands(std::string_view text) {
    std::vector<Words> commands(1);
    std::string word;
    const auto endWord = [&] {
        if (!word.empty()) commands.back().push_back(std::move(word));
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Must be tested before the switch, which would drop the backslash and then let the
        // newline start a new command, parting a program from its flags.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;  // line continuation
            endWord();
            continue;
        }
        switch (c) {
        case ';': case '&': case '|': case '\n': case '(': case ')': case '`': case '{': case '}':
            endWord();
            // Adds a command only after a non-empty one, so "&&" separates once. The last command
            // may still be empty, which the checks below accept.
            if (!commands.back().empty()) commands.emplace_back();
            break;
        case ' ': case '\t': case '\r': case '<': case '>':
            endWord();
            break;
        case '\'': case '"': case '\\':
            break;
        default:
            word.push_back(c);
        }
    }
    endWord();
    return commands;
}

// Strips the directory, so "/bin/rm" counts as "rm". The result is a view into the given word.
std::string_view programName(std::string_view word) {
    const auto slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// Accepts shortened long options such as "--rec" for "--recursive"; the length test rules out a
// bare "--".
bool isLongOptionPrefix(std::string_view word, std::string_view option) {
    return word.size() > 2 && option.starts_with(word);
}

// rm with both a recursive and a force flag, in any order or spelling (-rf, -fr, -r -f, --recursive --force).
bool removesRecursivelyWithForce(const Words& words) {
    // Looks for rm at any position, not just the first, so "sudo rm -r -f x" is found too.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (programName(words[i]) != "rm") continue;
        bool recursive = false;
        bool force = false;
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            const std::string_view argument = words[j];
            // After "--" the remaining words are operands, so a file named "-rf" doesn't count as
            // flags.
            if (argument == "--") break;
            // Long options are handled before the letter search below, which would otherwise find
            // an "r" in "--verbose".
            if (argument.starts_with("--")) {
                recursive = recursive || isLongOptionPrefix(argument, "--recursive");
                force = force || isLongOptionPrefix(argument, "--force");
            } else if (argument.size() > 1 && argument[0] == '-') {
                // The text is already lower case, so this covers -R as well as -r.
                recursive = recursive || argument.find('r') != std::string_view::npos;
                force = force || argument.find('f') != std::string_view::npos;
            }
        }
        if (recursive && force) return true;
    }
    return false;
}

// The prefix test covers variants such as "mkfs.ext4".
bool formatsFilesystem(const Words& words) {
    return std::any_of(words.begin(), words.end(), [](const std::string& word) { return programName(word).starts_with("mkfs"); });
}

// dd writing to a device; /dev/null is harmless.
bool writesToDevice(const Words& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (programName(words[i]) != "dd") continue;
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            const std::string_view argument = words[j];
            if (argument.starts_with("of=/dev/") && argument != "of=/dev/null") return true;
        }
    }
    return false;
}

}  // namespace

// Walking the full list of kinds instead of the input gives a fixed order and drops duplicates; an
// empty input stays empty.
std::vector<Snippet::HostKind> Snippet::normalizedHostKinds(const std::vector<HostKind>& kinds) {
    std::vector<HostKind> result;
    for (auto kind : allCases<HostKind>()) {
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) result.push_back(kind);
    }
    return result;
}

// Kinds and capabilities are matched through their raw values, so the two sets of strings must
// stay in step.
bool Snippet::isSupported(HostKind kind, const Host& host) {
    const auto wanted = rawValue(kind);
    for (auto capability : host.effectiveCapabilities()) {
        if (rawValue(capability) == wanted) return true;
    }
    return false;
}

// Checks run from most to least severe and the first match wins: "systemctl stop x; reboot" is
// destructive, not risky. "rm -r --force x" contains no listed fragment but is caught by the word
// checks.
SnippetRiskLevel Snippet::classifyRisk(std::string_view command, bool requiresConfirmation) {
    const auto text = text::lowercased(command);
    for (auto fragment : destructiveFragments) {
        if (text.find(fragment) != std::string::npos) return SnippetRiskLevel::destructive;
    }
    for (const auto& words : simpleCommands(text)) {
        if (removesRecursivelyWithForce(words) || formatsFilesystem(words) || writesToDevice(words)) {
            return SnippetRiskLevel::destructive;
        }
    }
    for (auto fragment : riskyFragments) {
        if (text.find(fragment) != std::string::npos) return SnippetRiskLevel::risky;
    }
    // The confirmation flag can only raise the result to risky; it never lowers a match found
    // above.
    return requiresConfirmation ? SnippetRiskLevel::risky : SnippetRiskLevel::safe;
}

namespace {

// Used for both reading and writing, so a key changed here changes both directions at once.
const auto& snippetFields() {
    static const auto fields = std::tuple{
        jsonField("id", &Snippet::id),
        jsonField("title", &Snippet::title),
        jsonField("command", &Snippet::command),
        jsonField("category", &Snippet::category),
        jsonField("isFavorite", &Snippet::isFavorite),
        jsonField("requiresConfirmation", &Snippet::requiresConfirmation),
        jsonField("requiresSudo", &Snippet::requiresSudo),
        jsonField("supportedHostKinds", &Snippet::supportedHostKinds),
        jsonField("createdAt", &Snippet::createdAt),
        jsonField("updatedAt", &Snippet::updatedAt),
    };
    return fields;
}

}  // namespace

nlohmann::json toJSON(const Snippet& snippet, DateCoding dates) { return writeJSONFields(snippet, dates, snippetFields()); }

template <>
Snippet fromJSON<Snippet>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<Snippet>(json, dates, "Snippet", snippetFields());
}

std::size_t hashValue(const Snippet& snippet) {
    Hasher hasher;
    hasher.combine(snippet.id).combine(snippet.title).combine(snippet.command).combine(rawValue(snippet.category));
    hasher.combine(snippet.isFavorite).combine(snippet.requiresConfirmation).combine(snippet.requiresSudo);
    // The count goes in before the kinds, marking where the variable-length list ends and the
    // dates begin.
    hasher.combine(snippet.supportedHostKinds.size());
    for (auto kind : snippet.supportedHostKinds) hasher.combine(rawValue(kind));
    hasher.combine(snippet.createdAt).combine(snippet.updatedAt);
    return hasher.value();
}

}  // namespace kestrix
