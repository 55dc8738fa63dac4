/*
 * Works out per-user folders from environment variables and prepares folders that only one user
 * can enter. The XDG lookups try their own variable first and then a fixed folder under the home
 * directory, which comes from HOME or the password database. Results are not cached, so a changed
 * variable shows at the next call. Looking up a folder does not create it; ensurePrivateDirectory
 * does that as a separate step.
 */
#include "platform/Paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix::paths {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all count as absent, so callers go on to their fallback.
    if (!value || !*value) return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> xdgHome(const char* variable, const char* fallback) {
    if (auto path = absoluteVariable(variable)) return path;
    // The fallback must stay relative: joining an absolute path with / would drop the home folder.
    if (auto home = homeDirectory()) return *home / fallback;
    return std::nullopt;
}

}  // namespace

std::string expandingTilde(const std::string& path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
    const auto home = homeDirectory();
    if (!home) return path;
    // A home of "/home/u/" loses its last slash, so "~/a" gives "/home/u/a", and "~" and "~/" both
    // give "/home/u".
    std::string base = home->string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return path.size() <= 2 ? base : base + path.substr(1);
}

std::optional<std::filesystem::path> homeDirectory() {
    if (auto home = absoluteVariable("HOME")) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/') {
        // pw_dir points into buffer, so the path must copy it before the function returns.
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> stateHome() { return xdgHome("XDG_STATE_HOME", ".local/state"); }
std::optional<std::filesystem::path> dataHome() { return xdgHome("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> configHome() { return xdgHome("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> cacheHome() { return xdgHome("XDG_CACHE_HOME", ".cache"); }
std::optional<std::filesystem::path> runtimeDirectory() { return absoluteVariable("XDG_RUNTIME_DIR"); }

std::filesystem::path temporaryDirectory() {
    if (auto tmp = absoluteVariable("TMPDIR")) return *tmp;
    return "/tmp";
}

bool ensurePrivateDirectory(const std::filesystem::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) return false;
        // Walk down from the root so every missing level is made by us with 0700.
        std::filesystem::path current;
        for (const auto& part : folder.lexically_normal()) {
            if (part.empty()) continue;
            current /= part;
            // EEXIST is expected for the root and for parents that are already there.
            if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (::lstat(folder.c_str(), &info) != 0) return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
    // Mode 0700 leaves 0 under this mask and passes; 0750 leaves 0050 and fails.
    return (info.st_mode & 0077) == 0;
}

}  // namespace kestrix::paths
