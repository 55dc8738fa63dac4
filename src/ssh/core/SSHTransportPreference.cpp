/*
 * Turns the back end choice and the back end in use into their text names and back, parsing a
 * choice by comparing against toString so both directions share one spelling.
 */
#include "ssh/core/SSHTransportPreference.hpp"

namespace kestrix {

std::string_view toString(SSHTransportPreference preference) {
    switch (preference) {
    case SSHTransportPreference::automatic: return "automatic";
    case SSHTransportPreference::library: return "library";
    case SSHTransportPreference::custom: return "custom";
    }
    // Reached only by a value outside the enumerators, which then reads as automatic.
    return "automatic";
}

// The match is exact, so "Library" or an empty text gives nullopt and the caller decides what that
// means.
std::optional<SSHTransportPreference> sshTransportPreferenceFromString(std::string_view raw) {
    for (auto preference : allSSHTransportPreferences) {
        if (toString(preference) == raw) return preference;
    }
    return std::nullopt;
}

std::string_view toString(SSHTransportBackend backend) {
    return backend == SSHTransportBackend::library ? "library" : "custom";
}

std::optional<SSHTransportBackend> sshTransportBackendFromString(std::string_view raw) {
    if (raw == "library") return SSHTransportBackend::library;
    if (raw == "custom") return SSHTransportBackend::custom;
    return std::nullopt;
}

std::string_view displayName(SSHTransportBackend backend) {
    return backend == SSHTransportBackend::library ? "Library SSH" : "Kestrix custom";
}

}  // namespace kestrix
