/*
 * Works out the distribution channel from a build setting, with direct as the answer for a setting
 * that is absent, empty or not recognised.
 */
#include "updates/AppDistributionPolicy.hpp"

#include <string>

#include "platform/Text.hpp"
#include "updates/BuildSettings.hpp"

namespace kestrix {

AppDistributionChannel parseAppDistributionChannel(std::optional<std::string_view> text) {
    std::string word(text::trimmingWhitespaceAndNewlines(text.value_or("")));
    if (word.starts_with("$(")) return AppDistributionChannel::direct;
    word = text::lowercased(word);
    for (char& character : word) {
        // One separator is enough for the comparison below: "Mac App_Store" is lowercased to "mac
        // app_store" and then becomes "mac-app-store".
        if (character == '_' || character == ' ') character = '-';
    }
    for (auto name : {"appstore", "app-store", "macappstore", "mac-app-store", "mas"}) {
        if (word == name) return AppDistributionChannel::appStore;
    }
    return AppDistributionChannel::direct;
}

AppDistributionPolicy AppDistributionPolicy::current() {
    const auto setting = buildSetting("KXDistributionChannel");
    return {parseAppDistributionChannel(setting ? std::optional<std::string_view>(*setting) : std::nullopt)};
}

}  // namespace kestrix
