#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrix {

// The user's choice of SSH back end.
enum class SSHTransportPreference { automatic, library, custom };
inline constexpr std::array<SSHTransportPreference, 3> allSSHTransportPreferences{
    SSHTransportPreference::automatic, SSHTransportPreference::library, SSHTransportPreference::custom};

std::string_view toString(SSHTransportPreference preference);
std::optional<SSHTransportPreference> sshTransportPreferenceFromString(std::string_view raw);

// The back end actually in use.
enum class SSHTransportBackend { library, custom };

std::string_view toString(SSHTransportBackend backend);
std::optional<SSHTransportBackend> sshTransportBackendFromString(std::string_view raw);
// "Library SSH" or "Kestrix custom".
std::string_view displayName(SSHTransportBackend backend);

}  // namespace kestrix
