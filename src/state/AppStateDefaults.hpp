#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/AIProviderConfiguration.hpp"
#include "ai/LocalAIConfiguration.hpp"
#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHError.hpp"
#include "updates/AppUpdateInstalling.hpp"
#include "updates/AppUpdateRecords.hpp"

namespace kestrix {

inline constexpr std::string_view defaultOpenAIModel = "gpt-5.2";
inline constexpr std::string_view defaultAnthropicModel = "claude-sonnet-4-20250514";

// The route of every AI feature before the user changes any; built once.
const std::map<AIProviderFeature, AIProviderRoute>& defaultAIFeatureRoutes();
// The defaults with every stored pair laid over them whose feature and route are both known.
std::map<AIProviderFeature, AIProviderRoute> aiFeatureRoutesFromStored(const std::map<std::string, std::string>& stored);
AIProviderConfiguration defaultAIProviderConfiguration();
LocalAIConfiguration defaultLocalAIConfiguration();

// The short English summary of an error for the application log; the detail text is left out.
std::string_view logSummary(const SSHError& error);

// The version text: the trimmed setting unless empty or "1.0", else "0.1.0".
std::string shortVersionText(const std::optional<std::string>& setting);
// The version as the version label shows it: trimmed, one trailing ".0" dropped when something is left
// ("1.4.0" gives "1.4", ".0" stays). Named apart from shortVersionText, which reads the build setting.
std::string versionLabelText(std::string_view version);
// Seconds from the record's last update to `reference`; positive when the update lies in the past.
double telemetryAge(const DashboardHostTelemetry& telemetry, Date reference);
// The trimmed build text, none when empty.
std::optional<std::string> buildNumberText(const std::optional<std::string>& setting);
// "beta", "preview", "pre-release", "prerelease", "rc" and "test" (any case, blanks around) give beta.
AppUpdateChannel defaultUpdateChannel(const std::optional<std::string>& setting);

// The same, read from the build settings: the project version, the build number, KXDefaultUpdateChannel.
std::string bundleShortVersionText();
std::optional<std::string> bundleBuildNumberText();
AppUpdateChannel bundleDefaultUpdateChannel();

// The appcast installer made with its plain initializer. The application state asks for it only when its
// background services are on, a switch its constructor alone sets: no environment can turn it off.
std::shared_ptr<AppUpdateInstalling> makeDefaultUpdateInstaller();

// The host is the one named and can be reached over SSH.
bool isSSHHostWithID(const Host& host, const UUID& id);

}  // namespace kestrix
