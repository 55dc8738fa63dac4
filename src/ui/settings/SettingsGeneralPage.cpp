/*
 * Assembles the general settings page from two cards, one for the terminal and one for SSH. Each
 * control is created with callbacks that read the current preference from the screen's state and
 * send changes back through its setters. Those callbacks hold the state, and some the screen, by
 * reference, so both must stay alive while the callbacks can run. Rows whose subtitle depends on a
 * setting also register a refresher with the page.
 */
#include <algorithm>
#include <memory>
#include <optional>

#include <QLabel>
#include <QPointer>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixText.hpp"

namespace kestrix {

namespace {

// Builds the controls before the rows that carry them. The scrollback setter needs its row, which
// does not exist yet, so the two are joined later through a shared holder.
QWidget* terminalGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* fontSize = decimalChip(
        page, [&state] { return state.preferences().terminalFontSize; },
        [&state](double value) { state.setTerminalFontSize(value); }, 1, SettingsNumberRange{10.0, 20.0}, screen.text("pt"), 92,
        "settings.terminalFontSize");
    auto* lineHeight = decimalChip(
        page, [&state] { return state.preferences().terminalLineHeightMultiplier; },
        [&state](double value) { state.setTerminalLineHeightMultiplier(value); }, 2, SettingsNumberRange{1.0, 2.2}, screen.text("x"), 92,
        "settings.terminalLineHeight");
    // The number last typed outside the range the setter keeps. The field also commits while the window
    // closes, when the screen is no longer whole, so only the row, a live child then, is touched.
    auto typedOutOfRange = std::make_shared<std::optional<long long>>();
    // The setter captures this holder while it is still empty and sees the row once it is filled
    // in below. QPointer turns null when the row is deleted, so a late commit skips the subtitle.
    auto scrollbackRow = std::make_shared<QPointer<SettingsRow>>();
    auto* scrollback = integerChip(
        page, [&state] { return state.preferences().terminalScrollbackLines; },
        [&state, typedOutOfRange, scrollbackRow](long long value) {
            // The chip is given no range, so the limits are applied here: an excessive number is
            // clamped and stored rather than refused. If the limits were 100 and 5000, typing 9000
            // would store 5000 and remember 9000 for the subtitle, while typing 3000 would clear
            // the remembered number.
            const auto kept = std::clamp(value, minimumScrollbackLines, maximumScrollbackLines);
            *typedOutOfRange = kept == value ? std::nullopt : std::optional(value);
            // The narrowing to int relies on the clamp before it, so both limits must fit in an
            // int.
            state.setTerminalScrollbackLines(static_cast<int>(kept));
            if (auto* row = scrollbackRow->data()) row->setSubtitle(qs(scrollbackSubtitle(state, *typedOutOfRange)));
        },
        std::nullopt, QString(), 110, "settings.terminalScrollback");
    auto* semantic = menuPicker(
        page, 104, [&screen, &state] { return screen.text(semanticColorModeTitle(state.preferences().terminalSemanticColorMode)); },
        [&screen, &state] {
            std::vector<SettingsMenuPicker::Item> items;
            for (const auto mode : allCases<TerminalSemanticColorMode>()) {
                // The mode is captured by value because the action runs long after the loop
                // variable is gone.
                items.push_back({screen.text(semanticColorModeTitle(mode)), [&state, mode] { state.setTerminalSemanticColorMode(mode); },
                                 QStringLiteral("settings.semanticColors.") + qs(rawValue(mode))});
            }
            return items;
        },
        "settings.semanticColors");
    // The empty subtitle is filled by the refresher below, so it stays blank until the page is
    // refreshed.
    auto* semanticRow = settingsRow(screen, "🌈", "Semantic colors", "", true, semantic);
    page->addRefresher([&screen, &state, semanticRow] {
        semanticRow->setSubtitle(screen.text(semanticColorModeSubtitle(state.preferences().terminalSemanticColorMode)));
    });
    auto* scrollbackRowWidget = settingsRow(screen, "🖱", "Scroll back", "Linii de history păstrate", false, scrollback);
    scrollbackRowWidget->setObjectName(QStringLiteral("settings.terminalScrollbackRow"));
    *scrollbackRow = scrollbackRowWidget;
    // Uses the same remembered number as the setter, so a refresh does not wipe out the message
    // about an out-of-range entry. It holds a plain pointer to the row, which must therefore live
    // as long as the refresher can be called.
    page->addRefresher([&state, typedOutOfRange, scrollbackRowWidget] {
        scrollbackRowWidget->setSubtitle(qs(scrollbackSubtitle(state, *typedOutOfRange)));
    });
    // The list gives the order on screen. The last-row flag was set when each row was created, so
    // reordering means moving the true flag too, or a divider will be missing or left over.
    return settingsGroup(screen, "Terminal",
                         {settingsRow(screen, "🔤", "Font size", "Dimensiunea fontului în terminal", false, fontSize),
                          settingsRow(screen, "📏", "Line height", "Distanța dintre linii", false, lineHeight), scrollbackRowWidget,
                          semanticRow});
}

// Brings a 64-bit entry into a span that fits an int before narrowing: 5,000,000,000 becomes
// 1,000,000,000 instead of an unrelated number. The SSH fields below without a maximum depend on
// it.
int clampedInt(long long value) { return static_cast<int>(std::clamp<long long>(value, -1'000'000'000, 1'000'000'000)); }

QWidget* sshGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* transport = menuPicker(
        page, 156, [&state] { return qs(sshTransportTitle(state.preferences().sshTransportPreference)); },
        [&state] {
            std::vector<SettingsMenuPicker::Item> items;
            for (const auto preference : allSSHTransportPreferences) {
                // Evaluated while the list is being built, so the mark follows the preference in
                // force at that moment. The marked text is the item's title, and
                // SettingsMenuPicker::choose must be given exactly that.
                const bool current = state.preferences().sshTransportPreference == preference;
                items.push_back({qs(checkedMenuTitle(sshTransportTitle(preference), current)),
                                 [&state, preference] { state.setSSHTransportPreference(preference); },
                                 QStringLiteral("settings.sshTransport.") + qs(toString(preference))});
            }
            return items;
        },
        "settings.sshTransport");
    auto* timeout = integerChip(
        page, [&state] { return state.preferences().sshOperationTimeoutSeconds; },
        [&state](long long value) { state.setSSHOperationTimeoutSeconds(clampedInt(value)); },
        SettingsNumberRange{1, std::nullopt}, screen.text("s"), 88,
        "settings.sshTimeout");
    // Zero is a valid entry here, since it turns keepalive off, whereas the timeout above starts
    // at 1.
    auto* keepalive = integerChip(
        page, [&state] { return state.preferences().sshKeepaliveIntervalSeconds; },
        [&state](long long value) { state.setSSHKeepaliveIntervalSeconds(clampedInt(value)); },
        SettingsNumberRange{0, std::nullopt}, screen.text("s"), 88,
        "settings.sshKeepalive");
    auto* reconnect = toggle(
        page, [&state] { return state.preferences().sshAutoReconnectEnabled; },
        [&state](bool on) { storeConnectionPreference(state, &AppPreferences::sshAutoReconnectEnabled, on); },
        "settings.sshAutoReconnect");
    // The last callback ties this chip to the auto-reconnect preference, because a retry count has
    // no meaning while reconnecting is off.
    auto* attempts = integerChip(
        page, [&state] { return state.preferences().sshAutoReconnectAttempts; },
        [&state](long long value) { state.setSSHAutoReconnectAttempts(clampedInt(value)); }, SettingsNumberRange{1, 5},
        screen.text("x"), 78,
        "settings.sshRetryAttempts", [&state] { return state.preferences().sshAutoReconnectEnabled; });
    auto* agent = toggle(
        page, [&state] { return state.preferences().sshAgentEnabled; }, [&state](bool on) { state.setSSHAgentEnabled(on); },
        "settings.sshAgent");
    return settingsGroup(
        screen, "SSH",
        {settingsRow(screen, "🧭", "Transport SSH", "Auto: Library SSH implicit; ProxyJump/agent/chei speciale cad pe custom",
                     false, transport),
         settingsRow(screen, "⏱", "Connect timeout", "Secunde până la timeout conexiune", false, timeout),
         settingsRow(screen, "❤️", "Keepalive interval", "0 dezactivează keepalive-ul SSH", false, keepalive),
         settingsRow(screen, "♻️", "Auto-reconnect", "Reîncearcă după întreruperi de transport", false, reconnect),
         settingsRow(screen, "🔁", "Retry attempts", "Număr maxim de reconectări automate", false, attempts),
         settingsRow(screen, "🔑", "SSH Agent", "Permite metoda ssh-agent; cheile criptate pot folosi agent temporar", true,
                     agent)});
}

}  // namespace

SettingsPageView* makeGeneralPage(SettingsScreen& screen) {
    // The page has to exist first, because both groups register their controls with it while they
    // are being built.
    auto* page = makePageFrame(screen, SettingsPage::general);
    page->addSection(terminalGroup(screen, page));
    page->addSection(sshGroup(screen, page));
    return page;
}

}  // namespace kestrix
