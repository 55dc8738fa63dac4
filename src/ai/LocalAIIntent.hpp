#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/LocalAIHostProfile.hpp"

namespace kestrix {

// The everyday system questions the engine answers with a ready command.
enum class LocalAIIntent {
    systemCPU,
    systemMemory,
    systemDisk,
    systemHealth,
    failedServices,
    systemLogs,
    networkPorts,
    networkDNS,
    containersList,
    containersStats,
    kubernetesPods,
};

enum class LocalAICPUView { topProcesses, totalUsage, loadAverage, snapshot };

std::string_view rawValue(LocalAIIntent intent);
std::optional<LocalAIIntent> intentFromRawValue(std::string_view raw);
std::span<const LocalAIIntent> allIntents();
std::string_view rawValue(LocalAICPUView view);
std::optional<LocalAICPUView> cpuViewFromRawValue(std::string_view raw);

struct LocalAIIntentSlots {
    std::optional<LocalAICPUView> cpuView;
    bool wantsAvailable = false;
    bool wantsPercentage = false;
    bool wantsInodes = false;
    bool wantsProcesses = false;
    bool wantsAll = false;
    std::optional<int> port;
    std::optional<std::string> serviceUnit;
    std::optional<std::string> containerRuntime;
    friend bool operator==(const LocalAIIntentSlots&, const LocalAIIntentSlots&) = default;
};

struct LocalAIIntentMatch {
    LocalAIIntent intent = LocalAIIntent::systemCPU;
    // Qt defines "slots" as a macro, hence intentSlots.
    LocalAIIntentSlots intentSlots;
    int matchScore = 0;
    std::vector<std::string> matchedTerms;
    friend bool operator==(const LocalAIIntentMatch&, const LocalAIIntentMatch&) = default;
};

struct LocalAIIntentCommand {
    std::string command;
    std::string description;
    LocalAIIntent intent = LocalAIIntent::systemCPU;
    int matchScore = 0;
    friend bool operator==(const LocalAIIntentCommand&, const LocalAIIntentCommand&) = default;
};

// The one read-only command that answers the matched question on this kind of host.
LocalAIIntentCommand intentCommand(const LocalAIIntentMatch& match, const LocalAIHostProfile& profile);

}  // namespace kestrix
