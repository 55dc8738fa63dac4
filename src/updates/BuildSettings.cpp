/*
 * Looks up the texts that BuildSettingsValues.hpp provides at build time, by exact, case-sensitive
 * name.
 */
#include "updates/BuildSettings.hpp"

#include "BuildSettingsValues.hpp"

namespace kestrix {

std::optional<std::string> buildSetting(std::string_view name) {
    // Stays empty when no name matches, so the one check at the end covers an unknown name as well
    // as a setting left blank.
    std::string_view value;
    if (name == "CFBundleShortVersionString") {
        value = KESTRIX_VERSION_TEXT;
    } else if (name == "CFBundleVersion") {
        value = KESTRIX_BUILD_NUMBER_TEXT;
    } else if (name == "KXDefaultUpdateChannel") {
        value = KESTRIX_DEFAULT_UPDATE_CHANNEL_TEXT;
    } else if (name == "KXDistributionChannel") {
        value = KESTRIX_DISTRIBUTION_CHANNEL_TEXT;
    } else if (name == "KXUpdateServerURL") {
        value = KESTRIX_UPDATE_SERVER_URL_TEXT;
    } else if (name == "KXUpdateTrustedDomain") {
        value = KESTRIX_UPDATE_TRUSTED_DOMAIN_TEXT;
    }
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

}  // namespace kestrix
