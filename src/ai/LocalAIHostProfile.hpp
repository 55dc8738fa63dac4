#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/LocalAIRequestContext.hpp"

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

    // Guessed from the transcript tail, the last command and the drafted command; never fails.
    static LocalAIHostProfile detect(const LocalAIRequestContext& context);
};

std::string_view rawValue(LocalAIHostOS system);
std::optional<LocalAIHostOS> hostOSFromRawValue(std::string_view raw);
std::string_view rawValue(LocalAIInitSystem init);
std::optional<LocalAIInitSystem> initSystemFromRawValue(std::string_view raw);

}  // namespace kestrix
