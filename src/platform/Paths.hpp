#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Per-user folders of the XDG base-directory layout.
namespace kestrix::paths {

// $HOME when absolute, else the password database entry; nothing when neither is known.
std::optional<std::filesystem::path> homeDirectory();
// "~" and "~/…" with the home folder in place of the tilde; any other path (also "~user/…") unchanged.
std::string expandingTilde(const std::string& path);
// $XDG_<name>_HOME when absolute, else the documented default under the home folder.
std::optional<std::filesystem::path> stateHome();   // ~/.local/state
std::optional<std::filesystem::path> dataHome();    // ~/.local/share
std::optional<std::filesystem::path> configHome();  // ~/.config
std::optional<std::filesystem::path> cacheHome();   // ~/.cache
// $XDG_RUNTIME_DIR when absolute; it has no default.
std::optional<std::filesystem::path> runtimeDirectory();
// $TMPDIR when absolute, else /tmp.
std::filesystem::path temporaryDirectory();

// Creates the folder and any missing parents with mode 0700, then checks that the folder itself is a
// real directory (not a symbolic link) owned by this user with no group or other access. An existing
// folder keeps its permissions. Returns false when the folder cannot be made or fails the check.
bool ensurePrivateDirectory(const std::filesystem::path& folder);

}  // namespace kestrix::paths
