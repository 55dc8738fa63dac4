#pragma once

#include <optional>
#include <string_view>

namespace kestrix {

enum class AppDistributionChannel { direct, appStore };

// "App_Store", "Mac App Store", "MAS", … give appStore; anything else (an unexpanded "$(…)" too) direct.
AppDistributionChannel parseAppDistributionChannel(std::optional<std::string_view> text);

// How this copy is distributed; fixed for the life of the process.
struct AppDistributionPolicy {
    AppDistributionChannel channel = AppDistributionChannel::direct;

    // From the build setting "KXDistributionChannel".
    static AppDistributionPolicy current();

    friend bool operator==(const AppDistributionPolicy&, const AppDistributionPolicy&) = default;
};

}  // namespace kestrix
