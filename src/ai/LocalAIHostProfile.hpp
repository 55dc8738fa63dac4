#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// "linux" is a predefined macro for some tools (moc, GNU dialects), hence linuxOS.
enum class LocalAIHostOS { linuxOS, macOS, freeBSD, unknown };
enum class LocalAIInitSystem { systemd, openRC, launchd, unknown };

// What the assistant believes about the host behind a session; unknown where nothing was recognised.
struct LocalAIHostProfile {
    LocalAIHostOS operatingSystem = LocalAIHostOS::unknown;
    std::optional<std::string> shell;
    LocalAIInitSystem initSystem = LocalAIInitSystem::unknown;
    std::optional<std::string> packageManager;
    std::vector<std::string> availableTools;
    std::optional<std::string> preferredContainerRuntime;

    friend bool operator==(const LocalAIHostProfile&, const LocalAIHostProfile&) = default;
};

}  // namespace kestrix
