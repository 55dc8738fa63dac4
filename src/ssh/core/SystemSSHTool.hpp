#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace kestrix {

// The OpenSSH tools the application starts, always from their fixed system paths.
enum class SystemSSHTool { ssh, sshAgent, sshAdd, sshKeygen };

std::string_view displayName(SystemSSHTool tool);
std::filesystem::path toolPath(SystemSSHTool tool);

// Throws SSHError: authenticationFailed when `failureIsAuthentication`, else socketOpenFailed.
std::filesystem::path systemToolExecutableCheck(SystemSSHTool tool, bool failureIsAuthentication);
// The same check for an explicit path (the tools' own check uses their fixed paths).
std::filesystem::path executableCheck(std::string_view displayName, const std::filesystem::path& path, bool failureIsAuthentication);

// Checks the tool again, then calls `launch` with its path; a std::system_error from `launch`
// becomes "<label> nu a putut porni <tool> (<path>): <description>.".
void launchSystemTool(SystemSSHTool tool, bool failureIsAuthentication, std::string_view label,
                      const std::function<void(const std::filesystem::path&)>& launch);
void launchExecutable(std::string_view displayName, const std::filesystem::path& path, bool failureIsAuthentication,
                      std::string_view label, const std::function<void(const std::filesystem::path&)>& launch);

}  // namespace kestrix
