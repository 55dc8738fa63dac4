#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/FilePicker.hpp"
#include "state/AppStateTypes.hpp"

namespace kestrix {

// Trimmed, a leading "~" expanded; none for a blank path.
std::optional<std::string> expandedSSHKeyPath(std::string_view path);
// The path with the home folder shown as "~".
std::string abbreviatedHomePath(const std::string& path);
// The first non-blank line of "<key>.pub", else the public key of the key itself when it loads without a
// passphrase (Ed25519 and ECDSA P-256 only); none otherwise.
std::optional<std::string> sshPublicKeyLine(const std::string& expandedPrivateKeyPath);
// (algorithm as written, "SHA256:" and the unpadded Base64 digest of the key blob); none when the line does
// not hold a type and a valid Base64 blob.
std::optional<std::pair<std::string, std::string>> sshPublicKeyFingerprint(std::string_view publicKeyLine);
// One entry per path, unordered.
std::vector<SSHConfiguredKeyEntry> makeConfiguredSSHKeyEntries(const std::set<std::string>& expandedPaths,
                                                               const std::map<std::string, std::set<std::string>>& hostNamesByPath,
                                                               const std::set<std::string>& importedPaths);
// The key file dialog, starting at the current path's folder (with its file name filled in), else in ~/.ssh,
// else in the home folder.
FilePickerRequest sshKeyFilePickerRequest(std::string_view currentPath);

}  // namespace kestrix
