/*
 * Turns key paths into entries for a list of keys and prepares the dialog for picking one. For
 * each path the public key line is found first, and algorithm and fingerprint are then derived
 * from that line, so they describe the ".pub" file when it has text and the private key otherwise.
 * The functions share no state and look at the disk on each call. A key that cannot be read leaves
 * its optional fields unset.
 */
#include "state/SSHKeyManager.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/Base64.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/SSHPrivateKey.hpp"

namespace kestrix {

namespace fs = std::filesystem;

std::optional<std::string> expandedSSHKeyPath(std::string_view path) {
    const auto trimmed = std::string(text::trimmingWhitespaceAndNewlines(path));
    if (trimmed.empty()) return std::nullopt;
    return paths::expandingTilde(trimmed);
}

std::string abbreviatedHomePath(const std::string& path) {
    const auto home = paths::homeDirectory();
    if (!home) return path;
    auto prefix = home->string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (path == prefix) return "~";
    // The added "/" makes the match end at a folder boundary: with home "/home/user",
    // "/home/user/.ssh/id" becomes "~/.ssh/id" while "/home/user2/id" stays whole.
    if (!prefix.empty() && prefix != "/" && path.starts_with(prefix + "/")) return "~" + path.substr(prefix.size());
    return path;
}

std::optional<std::string> sshPublicKeyLine(const std::string& expandedPrivateKeyPath) {
    std::ifstream file(expandedPrivateKeyPath + ".pub", std::ios::binary);
    if (file) {
        std::string line;
        while (std::getline(file, line)) {
            // Any line break: "\r" ends a line too.
            std::istringstream pieces(line);
            std::string piece;
            while (std::getline(pieces, piece, '\r')) {
                const auto trimmed = text::trimmingWhitespaceAndNewlines(piece);
                // The first line with text is returned unchecked, so a malformed ".pub" does not
                // lead to the private key below.
                if (!trimmed.empty()) return std::string(trimmed);
            }
        }
    }
    // Reached when the ".pub" file is missing, unreadable or blank. A key that fails to load ends
    // as no line, not as an exception.
    try {
        const auto key = SSHPrivateKey::load(expandedPrivateKeyPath);
        return std::string(key.algorithmName()) + " " + encodeBase64(key.publicKeyBlob);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::pair<std::string, std::string>> sshPublicKeyFingerprint(std::string_view publicKeyLine) {
    std::istringstream words{std::string(publicKeyLine)};
    std::string algorithm, blob;
    // Takes the first two words and ignores the rest, such as a trailing key comment; a line with
    // a single word gives none.
    if (!(words >> algorithm >> blob)) return std::nullopt;
    const auto decoded = decodeBase64(blob);
    if (!decoded) return std::nullopt;
    return std::pair{algorithm, sha256Fingerprint(*decoded)};
}

std::vector<SSHConfiguredKeyEntry> makeConfiguredSSHKeyEntries(const std::set<std::string>& expandedPaths,
                                                               const std::map<std::string, std::set<std::string>>& hostNamesByPath,
                                                               const std::set<std::string>& importedPaths) {
    std::vector<SSHConfiguredKeyEntry> entries;
    // The set supplies the paths without duplicates and in sorted order, and a path with no file
    // behind it still gets an entry.
    for (const auto& path : expandedPaths) {
        SSHConfiguredKeyEntry entry;
        entry.id = path;
        entry.expandedPath = path;
        entry.name = fs::path(path).filename().string();
        entry.displayPath = abbreviatedHomePath(path);
        std::error_code error;
        // With the error code a missing or inaccessible path gives false instead of throwing; a
        // link to a regular file counts as existing.
        entry.existsOnDisk = fs::is_regular_file(path, error);
        entry.isImported = importedPaths.contains(path);
        if (const auto line = sshPublicKeyLine(path)) {
            if (const auto fingerprint = sshPublicKeyFingerprint(*line)) {
                entry.algorithm = fingerprint->first;
                entry.fingerprint = fingerprint->second;
            }
        }
        // True only when the line was found and its blob decoded, since algorithm and fingerprint
        // are set together.
        entry.publicKeyAvailable = entry.algorithm.has_value();
        if (const auto names = hostNamesByPath.find(path); names != hostNamesByPath.end()) {
            entry.usedByHostNames.assign(names->second.begin(), names->second.end());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

FilePickerRequest sshKeyFilePickerRequest(std::string_view currentPath) {
    FilePickerRequest request;
    request.title = "Alege cheia SSH";
    request.confirmTitle = "Selectează";
    request.showsHiddenFiles = true;
    std::error_code error;
    if (const auto expanded = expandedSSHKeyPath(currentPath)) {
        const fs::path path(*expanded);
        // The folder test must come first, because exists() is true for folders too and would open
        // the parent. A file not there yet, such as "~/.ssh/new_key", opens "~/.ssh" with no name
        // filled in.
        if (fs::is_directory(path, error)) {
            request.startFolder = path;
        } else if (fs::exists(path, error)) {
            request.startFolder = path.parent_path();
            request.selectedName = path.filename().string();
        } else if (path.has_parent_path() && fs::is_directory(path.parent_path(), error)) {
            request.startFolder = path.parent_path();
        }
    }
    // Also reached when a path was given but neither it nor its parent folder exists. Without a
    // home folder startFolder stays unset.
    if (!request.startFolder) {
        if (const auto home = paths::homeDirectory()) {
            request.startFolder = fs::is_directory(*home / ".ssh", error) ? *home / ".ssh" : *home;
        }
    }
    return request;
}

}  // namespace kestrix
