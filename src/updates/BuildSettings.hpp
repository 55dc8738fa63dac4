#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// Settings fixed when the program is built, read by the names an application bundle would carry them
// under: "CFBundleShortVersionString", "CFBundleVersion", "KXDefaultUpdateChannel", "KXDistributionChannel",
// and the update server's "KXUpdateServerURL" and "KXUpdateTrustedDomain".
// An unknown name, or a setting left empty at build time, gives nothing.
std::optional<std::string> buildSetting(std::string_view name);

}  // namespace kestrix
