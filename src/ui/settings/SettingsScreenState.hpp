#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QLocale>
#include <QString>

#include "platform/RawValue.hpp"
#include "state/AppState.hpp"

namespace kestrix {

// The pages of the settings screen, in sidebar order.
enum class SettingsPage { general, appearance, shortcuts, updates, assistant, recordings, alerts, sshKeys, network, backup, language, about };

template <>
struct RawValues<SettingsPage> {
    static constexpr std::array table{
        std::pair{SettingsPage::general, std::string_view("general")},
        std::pair{SettingsPage::appearance, std::string_view("appearance")},
        std::pair{SettingsPage::shortcuts, std::string_view("shortcuts")},
        std::pair{SettingsPage::updates, std::string_view("updates")},
        std::pair{SettingsPage::assistant, std::string_view("assistant")},
        std::pair{SettingsPage::recordings, std::string_view("recordings")},
        std::pair{SettingsPage::alerts, std::string_view("alerts")},
        std::pair{SettingsPage::sshKeys, std::string_view("sshKeys")},
        std::pair{SettingsPage::network, std::string_view("network")},
        std::pair{SettingsPage::backup, std::string_view("backup")},
        std::pair{SettingsPage::language, std::string_view("language")},
        std::pair{SettingsPage::about, std::string_view("about")},
    };
};

struct SettingsSidebarItem {
    SettingsPage page;
    std::string_view icon;
    std::string_view title;  // localisation key
};

struct SettingsSidebarGroup {
    std::string_view caption;  // localisation key
    std::vector<SettingsSidebarItem> items;
};

// The sidebar's four captioned groups.
const std::vector<SettingsSidebarGroup>& settingsSidebarGroups();

struct SettingsPageHeader {
    std::string_view title;
    std::string_view subtitle;
};
SettingsPageHeader settingsPageHeader(SettingsPage page);

// Number fields read and write in the system's locale, without digit grouping.
QString integerFieldText(long long value, const QLocale& locale);
QString decimalFieldText(double value, int fractionDigits, const QLocale& locale);
// None for text that is not a number in that locale.
std::optional<long long> parseIntegerFieldText(const QString& text, const QLocale& locale);
std::optional<double> parseDecimalFieldText(const QString& text, const QLocale& locale);

// A menu item's title: the current choice is marked "✓ ".
std::string checkedMenuTitle(std::string_view title, bool current);

// Terminal and SSH choices as the General page names them.
std::string_view semanticColorModeTitle(TerminalSemanticColorMode mode);
std::string_view semanticColorModeSubtitle(TerminalSemanticColorMode mode);
std::string_view sshTransportTitle(SSHTransportPreference preference);

// The lines of history a session keeps, as the scrollback setter limits them.
inline constexpr long long minimumScrollbackLines = 500;
inline constexpr long long maximumScrollbackLines = 20'000;
// The scrollback row's subtitle: what the field is, its range, and after a typed number outside the range, the
// number kept in its place.
std::string scrollbackSubtitle(const AppState& state, std::optional<long long> typedOutOfRange);

// Write paths of the settings that have no setter of their own. Each does nothing for an equal value.
// Stores and saves.
template <typename T>
void storePreference(AppState& state, T AppPreferences::*member, T value) {
    state.updatePreferences([&](AppPreferences& preferences) { preferences.*member = std::move(value); });
}
// Stores, saves, then rebuilds every host's connection request keeping its authentication.
void storeConnectionPreference(AppState& state, bool AppPreferences::*member, bool value);
// Stores, tells the theme, then saves.
void storeAnimationsEnabled(AppState& state, bool value);
// Flips capture when the value differs; writes no preference.
void storeRecordingCapture(AppState& state, bool value);
// Limited to 5…300 and stored; a running refresh timer restarts with the new period.
void storeDashboardPollingInterval(AppState& state, int value);

// The status card of the updates page.
struct UpdatesCard {
    std::string icon;
    std::string title;
    std::string subtitle;
    Localization::UpdateStatusCase statusCase = Localization::UpdateStatusCase::notConfigured;
    bool appStore = false;
    bool showInstall = false;
    std::string installTitle;  // localisation key
    bool installEnabled = false;
    std::string checkTitle;  // localisation key
    bool checkEnabled = false;
};
// A build without an update server (no update flow, or one without a server address) is "not configured":
// no check can start.
UpdatesCard updatesCard(const AppState& state);
// The about page's version line: the version label and " · Build " with the build number, or the label
// alone when the build has none.
std::string aboutVersionLine(const AppState& state);

}  // namespace kestrix
