/*
 * Finds the two command-line tools by testing candidate paths in order and returning the first
 * that may be executed. Detection picks a home folder, lists fixed places and search folders,
 * brings each path to a standard form and skips those already tried. The helpers keep no state
 * between calls; environment and home folder are passed in, so a caller can supply its own, along
 * with its own test for a path.
 */
#include "ai/AICLIAvailability.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/Text.hpp"

extern char** environ;

namespace kestrix {

namespace {

// Claude's own installer puts the tool under the home folder; the desktop bundles of both tools
// have no place on this platform, so the other fixed places are absent.
std::vector<std::string> claudeCandidates(const std::string& home) {
    return {home + "/.local/bin/claude", home + "/.claude/local/claude"};
}

// The order decides which installation wins: PATH first, then the system folders, then those under
// the home folder. Repeats may stay in the list because locateExecutable drops them.
std::vector<std::string> searchDirectories(const ProcessEnvironment& environment, const std::string& home) {
    std::vector<std::string> directories;
    if (const auto path = environment.find("PATH"); path != environment.end()) {
        std::string_view rest = path->second;
        while (true) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            // Empty entries, which a shell would read as the current folder, are left out:
            // "/a::/b" gives "/a" and "/b".
            if (!entry.empty()) directories.emplace_back(entry);
            // The last entry has no colon after it, so the exit comes only once that entry has
            // been stored.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* fixed : {"/usr/local/bin", "/usr/bin", "/bin"}) directories.emplace_back(fixed);
    for (const char* below : {"/.local/bin", "/bin", "/.npm-global/bin"}) directories.push_back(home + below);
    return directories;
}

std::optional<std::string> passwdHomeDirectory() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit, hence the fallback size. The strings in the
    // entry point into this buffer, so the home path is copied out before it goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so both values are
    // checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    if (found->pw_dir == nullptr) return std::nullopt;
    std::string home(text::trimmingWhitespaceAndNewlines(found->pw_dir));
    if (home.empty()) return std::nullopt;
    return home;
}

}  // namespace

std::string userHomeDirectory(const ProcessEnvironment& environment) {
    // The password database comes first, so a changed HOME matters only when that lookup gives
    // nothing.
    if (auto home = passwdHomeDirectory()) return *home;
    if (const auto home = environment.find("HOME"); home != environment.end()) {
        const std::string trimmed(text::trimmingWhitespaceAndNewlines(home->second));
        if (!trimmed.empty()) return trimmed;
    }
    return "/";
}

ProcessEnvironment currentProcessEnvironment() {
    ProcessEnvironment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // Splitting at the first equals sign keeps later ones in the value: "A=b=c" stores "b=c"
        // under "A". If a name occurs twice, emplace keeps the first value.
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    // Folders can pass the X_OK test too, since there it means permission to search them, so the
    // file type is checked first.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

std::string standardizedPath(std::string_view path, const std::string& homeDirectory) {
    std::string expanded;
    // Only the caller's own home is expanded; "~name/x" is treated as a relative path. With home
    // "/home/u", "~/x/../bin/" becomes "/home/u/bin".
    if (path == "~" || path.starts_with("~/")) {
        expanded = homeDirectory + std::string(path.substr(1));
    } else {
        expanded = std::string(path);
    }
    const bool absolute = expanded.starts_with('/');
    // These views point into the expanded string, which must stay unchanged until the result is
    // joined.
    std::vector<std::string_view> components;
    std::string_view rest = expanded;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // A relative path keeps leading ".." parts because nothing is there to remove, so
            // "../../a" stays as it is. An absolute path drops them at the root, so "/../a"
            // becomes "/a".
            if (!components.empty() && components.back() != "..") {
                components.pop_back();
            } else if (!absolute) {
                components.push_back(component);
            }
            continue;
        }
        components.push_back(component);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) result += '/';
        result += components[i];
    }
    // Reached by an empty path and by relative ones that cancel out, such as "a/..".
    if (result.empty()) result = ".";
    return result;
}

std::optional<std::string> AICLIAvailability::locateExecutable(std::string_view name,
                                                               const std::vector<std::string>& fixedCandidates,
                                                               const ProcessEnvironment& environment,
                                                               const std::string& homeDirectory,
                                                               const ExecutableTest& isExecutable) {
    std::vector<std::string> candidates = fixedCandidates;
    for (const auto& directory : searchDirectories(environment, homeDirectory)) {
        candidates.push_back(directory + "/" + std::string(name));
    }
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        // Standardising before the lookup makes different spellings count as one. The ".local/bin"
        // path for claude, for example, is both a fixed candidate and a search folder result, yet
        // is tested once.
        auto standardized = standardizedPath(candidate, homeDirectory);
        if (!seen.insert(standardized).second) continue;
        // An empty function object means the caller gave no test.
        const bool passes = isExecutable ? isExecutable(standardized) : isExecutableFile(standardized);
        if (passes) return standardized;
    }
    return std::nullopt;
}

AICLIAvailability AICLIAvailability::detect(const ProcessEnvironment& environment, const ExecutableTest& isExecutable) {
    return detect(environment, userHomeDirectory(environment), isExecutable);
}

AICLIAvailability AICLIAvailability::detect(const ProcessEnvironment& environment, const std::string& homeDirectory,
                                            const ExecutableTest& isExecutable) {
    AICLIAvailability availability;
    // The two searches are independent: a tool that isn't found leaves its own path empty and
    // doesn't affect the other.
    availability.codexPath = locateExecutable("codex", {}, environment, homeDirectory, isExecutable);
    availability.claudePath =
        locateExecutable("claude", claudeCandidates(homeDirectory), environment, homeDirectory, isExecutable);
    return availability;
}

}  // namespace kestrix
