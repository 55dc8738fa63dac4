/*
 * Holds the settings logic that needs no widgets: the page catalogue, conversion between numbers
 * and field text, and the wording of rows and cards. The store functions sit between a control and
 * the state; they skip unchanged values and add the side effect that a plain preference write
 * would miss, such as restarting a timer. The card and text builders only read the state and
 * return a fresh value, so callers ask again on each refresh.
 */
#include "ui/settings/SettingsScreenState.hpp"

#include <algorithm>
#include <cmath>

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

// The list is built on the first call and shared from then on, so the returned reference stays
// valid. Order here is order on screen. Captions and titles are localisation keys, translated when
// the sidebar is built.
const std::vector<SettingsSidebarGroup>& settingsSidebarGroups() {
    static const std::vector<SettingsSidebarGroup> groups = {
        {"General",
         {{SettingsPage::general, "\u2699", "General"},
          {SettingsPage::appearance, "\U0001F3A8", "Aspect"},
          {SettingsPage::shortcuts, "\u2328", "Scurtături"},
          {SettingsPage::updates, "\U0001F504", "Actualizări"}}},
        {"Productivitate",
         {{SettingsPage::assistant, "\U0001F916", "AI Assistant"},
          {SettingsPage::recordings, "\u23FA", "Recordings"},
          {SettingsPage::alerts, "\U0001F514", "Alerte"}}},
        {"Securitate",
         {{SettingsPage::sshKeys, "\U0001F511", "SSH Keys"},
          {SettingsPage::network, "\U0001F310", "Rețea & Proxy"},
          {SettingsPage::backup, "\U0001F4BE", "Backup & Restore"}}},
        {"Cont", {{SettingsPage::language, "\U0001F5E3", "Limbă"}, {SettingsPage::about, "\u2139", "Despre"}}},
    };
    return groups;
}

// The header may differ from the sidebar entry, as with "Session Recordings" for the entry
// "Recordings". The return after the switch covers a value outside the enum, which gets the
// general page's header.
SettingsPageHeader settingsPageHeader(SettingsPage page) {
    switch (page) {
        case SettingsPage::general: return {"General", "Configurație aplicație și SSH"};
        case SettingsPage::appearance: return {"Aspect", "Temă, culori, font"};
        case SettingsPage::shortcuts: return {"Scurtături de tastatură", "Personalizează shortcut-urile"};
        case SettingsPage::updates: return {"Actualizări", "Verificare versiuni și auto-update"};
        case SettingsPage::assistant: return {"AI Assistant", "Local-first, cu API key sau conturi logate prin CLI Bridge"};
        case SettingsPage::recordings: return {"Session Recordings", "Configurație înregistrare automată sesiuni"};
        case SettingsPage::alerts: return {"Alerte & Monitoring", "Configurație sistem alertare"};
        case SettingsPage::sshKeys: return {"SSH Keys", "Gestionează cheile SSH pentru autentificare"};
        case SettingsPage::network: return {"Rețea & Proxy", "Configurare proxy, DNS, conexiuni"};
        case SettingsPage::backup: return {"Backup & Restore", "Export/import configurație, hosturi, macros"};
        case SettingsPage::language: return {"Limbă", "Interfață și formate dată/oră"};
        case SettingsPage::about: return {"Despre Kestrix", "Versiune și informații produs"};
    }
    return {"General", "Configurație aplicație și SSH"};
}

QString integerFieldText(long long value, const QLocale& locale) {
    // The option is set on a copy, leaving the caller's locale alone. Without it, a locale that
    // groups digits would put 10000 into the field as 10.000 or 10,000, which is awkward to edit.
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(value);
}

QString decimalFieldText(double value, int fractionDigits, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // The 'f' format keeps the number of decimals fixed and avoids exponents: 1.5 with two digits
    // gives 1.50, or 1,50 where the locale uses a comma.
    return plain.toString(value, 'f', fractionDigits);
}

// Surrounding spaces are ignored. Empty text, letters, fractions and numbers too large for a long
// long give nullopt, so the caller can tell a bad entry from a real 0. No range is applied here.
std::optional<long long> parseIntegerFieldText(const QString& text, const QLocale& locale) {
    bool ok = false;
    const auto value = locale.toLongLong(text.trimmed(), &ok);
    if (ok) return value;
    return std::nullopt;
}

std::optional<double> parseDecimalFieldText(const QString& text, const QLocale& locale) {
    bool ok = false;
    const auto value = locale.toDouble(text.trimmed(), &ok);
    // A successful parse is not enough, since the locale also accepts words such as "inf" and
    // "nan". Those would pass through later range checks badly, so only finite numbers are
    // returned.
    if (ok && std::isfinite(value)) return value;
    return std::nullopt;
}

std::string checkedMenuTitle(std::string_view title, bool current) {
    return current ? "✓ " + std::string(title) : std::string(title);
}

// The returned view points at a string literal, so it stays valid for as long as the program runs
// and needs no copy.
std::string_view semanticColorModeTitle(TerminalSemanticColorMode mode) {
    switch (mode) {
        case TerminalSemanticColorMode::off: return "Off";
        case TerminalSemanticColorMode::minimal: return "Minimal";
        case TerminalSemanticColorMode::rich: return "Rich";
    }
    return "Rich";
}

std::string_view semanticColorModeSubtitle(TerminalSemanticColorMode mode) {
    switch (mode) {
        case TerminalSemanticColorMode::off: return "Output brut";
        case TerminalSemanticColorMode::minimal: return "Doar stări și erori";
        case TerminalSemanticColorMode::rich: return "Coloane, status badges și teme pe comenzi";
    }
    return "Output brut";
}

std::string_view sshTransportTitle(SSHTransportPreference preference) {
    switch (preference) {
        case SSHTransportPreference::automatic: return "Auto";
        case SSHTransportPreference::library: return "Library SSH";
        case SSHTransportPreference::custom: return "Kestrix custom";
    }
    return "Auto";
}

std::string scrollbackSubtitle(const AppState& state, std::optional<long long> typedOutOfRange) {
    std::string text = state.localizedText("Linii de history păstrate") + " · " +
                       state.localizedFormat("settings.scrollback.range",
                                             {std::int64_t{minimumScrollbackLines}, std::int64_t{maximumScrollbackLines}});
    // The second line appears only when the caller passes a value that was typed outside the
    // range. It names both numbers, the typed one and the nearest limit: anything below the
    // minimum is reported as kept at the minimum, anything above the maximum at the maximum.
    if (typedOutOfRange) {
        const auto kept = std::clamp(*typedOutOfRange, minimumScrollbackLines, maximumScrollbackLines);
        text += "\n" + state.localizedFormat("settings.scrollback.kept", {std::int64_t{*typedOutOfRange}, std::int64_t{kept}});
    }
    return text;
}

// One function serves several switches, with the member pointer naming the preference. The
// comparison matters because the call at the end refreshes the SSH connection requests, which
// should not happen when nothing changed; it comes after the store so that it sees the new value.
void storeConnectionPreference(AppState& state, bool AppPreferences::*member, bool value) {
    if (state.preferences().*member == value) return;
    storePreference(state, member, value);
    state.refreshSSHConnectionRequests(false);
}

void storeAnimationsEnabled(AppState& state, bool value) {
    // The theme keeps its own animation setting apart from the preference, so both are changed in
    // the same update and cannot drift apart here. An unchanged value touches neither.
    state.updatePreferences([&](AppPreferences& preferences) {
        if (preferences.uiAnimationsEnabled == value) return;
        preferences.uiAnimationsEnabled = value;
        KestrixTheme::setAnimationsEnabled(value);
    });
}

void storeRecordingCapture(AppState& state, bool value) {
    // The state's call takes no value, so this comparison is what ties it to the switch. When the
    // flag already matches, nothing is called.
    if (state.viewFlags().isRecordingOn != value) state.setRecordingCaptureEnabled();
}

void storeDashboardPollingInterval(AppState& state, int value) {
    // The limit is applied before the comparison: with 5 stored, entering 2 is limited to 5,
    // counts as unchanged and restarts nothing. An entry of 500 is stored as 300.
    const int limited = std::clamp(value, 5, 300);
    if (state.preferences().dashboardPollingIntervalSeconds == limited) return;
    storePreference(state, &AppPreferences::dashboardPollingIntervalSeconds, limited);
    // A running timer still uses the old interval and has to be restarted after the new one is
    // stored. A stopped one is left stopped; changing the setting does not start polling.
    if (state.dashboardRefreshTimerRunning()) {
        state.restartDashboardRefreshTimer();
        state.startDashboardRefreshLoop();
    }
}

UpdatesCard updatesCard(const AppState& state) {
    UpdatesCard card;
    const auto* flow = state.updateCheckFlow();
    const auto language = state.preferences().appLanguage;
    const auto& localization = state.localization();
    Localization::UpdateStatusContext context;
    context.betaUpdatesEnabled = state.preferences().betaUpdatesEnabled;
    context.versionLabel = state.appVersionDisplayText();
    context.now = Date::now();
    // With no update flow, or one that is not configured, there is no status to read, so the facts
    // are put together by hand. Returning here also keeps flow from being used while null further
    // down.
    if (!flow || !flow->isConfigured()) {
        Localization::UpdateStatusFacts facts;
        facts.statusCase = Localization::UpdateStatusCase::notConfigured;
        facts.betaChannel = context.betaUpdatesEnabled;
        card.icon = Localization::appUpdateStatusIcon(false, facts.statusCase);
        card.title = localization.updateStatusTitle(language, facts, context);
        card.subtitle = localization.updateStatusSubtitle(language, facts, context);
        card.checkTitle = "🔄 Verifică";
        return card;
    }
    const auto& status = flow->appUpdateStatus();
    card.appStore = flow->isAppStoreDistribution();
    context.appStoreDistribution = card.appStore;
    // These context fields have to be set before the title and subtitle are made below, because
    // both take the context.
    context.installerPresent = flow->appUpdateInstaller() != nullptr;
    using Case = AppUpdateCheckStatus::Case;
    switch (status.statusCase()) {
        case Case::checking: card.statusCase = Localization::UpdateStatusCase::checking; break;
        case Case::noPublishedBuild: card.statusCase = Localization::UpdateStatusCase::noPublishedBuild; break;
        case Case::upToDate: card.statusCase = Localization::UpdateStatusCase::upToDate; break;
        case Case::updateAvailable: card.statusCase = Localization::UpdateStatusCase::updateAvailable; break;
        case Case::failed: card.statusCase = Localization::UpdateStatusCase::failed; break;
        case Case::notChecked: card.statusCase = Localization::UpdateStatusCase::notChecked; break;
        case Case::notConfigured: card.statusCase = Localization::UpdateStatusCase::notConfigured; break;
    }
    card.icon = Localization::appUpdateStatusIcon(card.appStore, card.statusCase);
    card.title = localization.updateStatusTitle(language, status, context);
    card.subtitle = localization.updateStatusSubtitle(language, status, context);
    // A store distribution gets icon, title and subtitle only; the check and install fields keep
    // their defaults.
    if (card.appStore) return card;
    const bool checking = status.statusCase() == Case::checking;
    const bool configured = status.statusCase() != Case::notConfigured;
    card.checkTitle = checking ? "..." : "🔄 Verifică";
    // Checking again is blocked while a check is running, when the title also turns to dots, and
    // when the status says updates are not configured.
    card.checkEnabled = configured && !checking;
    card.showInstall = status.statusCase() == Case::updateAvailable;
    const bool canInstall = flow->canInstallAvailableUpdate();
    card.installTitle = canInstall ? "⬆ Updatează" : "⬇ Descarcă";
    // Only the install form of the button can be disabled, namely while the installer is unable to
    // check. When the update cannot be installed from here the button offers the download instead
    // and stays enabled.
    card.installEnabled = !(canInstall && !flow->appUpdateInstallerCanCheckForUpdates());
    return card;
}

std::string aboutVersionLine(const AppState& state) {
    const auto* flow = state.updateCheckFlow();
    // A missing flow and a flow without a build number end the same way, with the version text
    // alone. With build 45 the line ends in " · Build 45".
    const auto build = flow ? flow->currentAppBuild() : std::nullopt;
    if (!build) return state.appVersionDisplayText();
    return state.appVersionDisplayText() + " · Build " + *build;
}

}  // namespace kestrix
