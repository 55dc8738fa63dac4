/*
 * Turns a host and its RDP session snapshot into the texts, colours and choices that a view of the
 * session shows. The functions keep no state: each works from its arguments and fixed tables, so
 * the same input gives the same output. The status steers most of them: statusGroup sorts it into
 * active, stopped or failed, which decides the badge colours and the session area, while
 * showsFigures decides whether measured values appear or give way to a dash. Messages written by
 * the transports pass through localizedMessage, which looks up whole texts first and then known
 * patterns.
 */
#include "ui/rdp/RDPScreenState.hpp"

#include <algorithm>
#include <cmath>

#include "rdp/MockRDPTransport.hpp"
#include "ui/home/ConnectionTestText.hpp"
#include "ui/home/RDPPreset.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::RDPScreenState {

namespace {

// Stands in for a value that is not known; written as UTF-8 bytes.
const std::string dash = "\xE2\x80\x94";
const std::string middleDot = " \xC2\xB7 ";

bool offersRDP(const Host& host) { return host.offers(Host::Kind::rdp); }

// Upper-cases the ASCII letters; status titles are ASCII.
std::string asciiUpper(std::string_view text) {
    std::string upper(text);
    // Taking each byte as unsigned char and testing the range by hand keeps the result independent
    // of the locale and leaves the bytes of multi-byte UTF-8 characters alone.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return upper;
}

}  // namespace

// The order is the priority: the selected host, then the host of the active tab, then the first
// RDP host in the list. A candidate that does not offer RDP is passed over rather than ending the
// search, so selecting a host without RDP still leads to the tab's host or the first match. The
// result is empty only when none of the three steps finds one.
std::optional<Host> resolveHost(const std::optional<Host>& selectedHost, const std::optional<UUID>& activeTabID,
                                const std::vector<SessionTab>& tabs, const std::vector<Host>& hosts,
                                const std::function<std::optional<Host>(const UUID&)>& hostByID) {
    if (selectedHost && offersRDP(*selectedHost)) return selectedHost;
    if (activeTabID) {
        const auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const SessionTab& t) { return t.id == *activeTabID; });
        // The active id may match no tab, and a tab may carry no host id; both cases go on to the
        // list.
        if (tab != tabs.end() && tab->hostID) {
            if (auto host = hostByID(*tab->hostID); host && offersRDP(*host)) return host;
        }
    }
    const auto first = std::find_if(hosts.begin(), hosts.end(), offersRDP);
    if (first != hosts.end()) return *first;
    return std::nullopt;
}

// A host without an entry gets a placeholder, so callers need no separate case for a host that has
// no session yet.
RDPSessionSnapshot snapshotFor(const Host& host, const std::map<UUID, RDPSessionSnapshot>& snapshots) {
    const auto found = snapshots.find(host.id);
    return found != snapshots.end() ? found->second : RDPSessionSnapshot::placeholder(host);
}

// The switch has no default, so a compiler can warn when a new status is not sorted here. The
// return after it covers values outside the enumerators and treats them as failed.
StatusGroup statusGroup(RDPConnectionStatus status) {
    switch (status) {
        case RDPConnectionStatus::connected:
        case RDPConnectionStatus::connecting:
        case RDPConnectionStatus::reconnecting: return StatusGroup::active;
        case RDPConnectionStatus::disconnected: return StatusGroup::stopped;
        case RDPConnectionStatus::authenticationFailed:
        case RDPConnectionStatus::hostUnreachable:
        case RDPConnectionStatus::connectionRefused:
        case RDPConnectionStatus::timeout:
        case RDPConnectionStatus::unavailable:
        // Counts as failed, which makes sessionArea choose the offline area while the certificate
        // decision is open; badgeColors gives it amber instead of red.
        case RDPConnectionStatus::certificatePending:
        case RDPConnectionStatus::sessionExpired:
        case RDPConnectionStatus::connectionLost: return StatusGroup::failed;
    }
    return StatusGroup::failed;
}

// The two single statuses must be tested before the group: connected belongs to the active group
// and would turn amber, certificatePending belongs to the failed group and would turn red.
BadgeColors badgeColors(RDPConnectionStatus status) {
    using namespace KestrixTheme;
    if (status == RDPConnectionStatus::connected) return {greenLight, greenTint, withAlpha(green, 0.25)};
    // The server answered; the user's decision is what is missing, not the server.
    if (status == RDPConnectionStatus::certificatePending) return {amber, amberTint, withAlpha(amber, 0.25)};
    switch (statusGroup(status)) {
        case StatusGroup::active: return {amber, amberTint, withAlpha(amber, 0.25)};
        case StatusGroup::failed: return {rgb(0xF87171), redTint, withAlpha(red, 0.25)};
        // Leaves the switch for the neutral colours below, which also serve as the fallback.
        case StatusGroup::stopped: break;
    }
    return {textMuted, surfaceActive, border};
}

std::string pillText(RDPConnectionStatus status) { return "\xE2\x97\x8F " + asciiUpper(title(status)); }

// These four forward to RDPPreset, so a label changed there changes in the cards built below too.
std::string resolutionLabel(RDPResolutionPreset preset) { return RDPPreset::resolutionLabel(preset); }
std::string scaleLabel(RDPScaleMode mode) { return RDPPreset::scaleModeLabel(mode); }
std::string qualityLabel(RDPQualityPreset preset) { return RDPPreset::qualityLabel(preset); }
std::string securityLabel(RDPSecurityMode mode) { return RDPPreset::securityLabel(mode); }

std::string transportLabel(RDPTransportMode mode) {
    switch (mode) {
        case RDPTransportMode::unknown: return "Pending";
        case RDPTransportMode::simulated: return "Simulated";
        case RDPTransportMode::externalClient: return "External client";
        case RDPTransportMode::embedded: return "Embedded";
    }
    return "Pending";
}

// The kestrix:: prefix is needed: the bare name would also find this function itself.
std::string specialKeyLabel(RDPSpecialKey key) { return std::string(kestrix::specialKeyLabel(key)); }

// Only connected offers a reconnect; reconnecting still gives connect.
ConnectAction connectAction(RDPConnectionStatus status) {
    return status == RDPConnectionStatus::connected ? ConnectAction::reconnect : ConnectAction::connect;
}

// Derived from connectAction, so the caption cannot disagree with the action.
std::string connectTitle(RDPConnectionStatus status) {
    return connectAction(status) == ConnectAction::reconnect ? "\xE2\x86\xBB Reconnect" : "\xE2\x9A\xA1 Connect";
}

std::string fullscreenTitle(bool isFullscreen) {
    return isFullscreen ? "\xF0\x9F\x97\x97 Window" : "\xF0\x9F\x97\x96 Fullscreen";
}

// Any active session that is not run by the external client gets the simulated viewer area, the
// embedded and unknown modes included; viewerTitleKey tells them apart in the title.
SessionArea sessionArea(const RDPSessionSnapshot& snapshot) {
    if (statusGroup(snapshot.status) != StatusGroup::active) return SessionArea::offline;
    return snapshot.transportMode == RDPTransportMode::externalClient ? SessionArea::externalClientViewer
                                                                       : SessionArea::simulatedViewer;
}

// Progress wins over a message: text that arrives while connecting or reconnecting does not change
// the strip. An empty message counts as none.
Strip strip(const RDPSessionSnapshot& snapshot) {
    if (snapshot.status == RDPConnectionStatus::connecting || snapshot.status == RDPConnectionStatus::reconnecting) {
        return Strip::progress;
    }
    if (snapshot.status == RDPConnectionStatus::connected && snapshot.message && !snapshot.message->empty()) {
        return Strip::message;
    }
    return Strip::none;
}

std::string offlineMessage(const RDPSessionSnapshot& snapshot) {
    // The general text for the status is used only when the snapshot carries no message at all.
    return snapshot.message ? *snapshot.message : std::string(detail(snapshot.status));
}

namespace {

// How the values of a composed message are shown: as they are, as keys of the tables, or as messages.
enum class Values { verbatim, keys, messages };

// The views point at string literals, which live as long as the program. Pattern has to follow the
// transport's wording; if that changes, the message no longer matches and is shown untranslated.
struct ComposedMessage {
    std::string_view pattern;  // the message as the transports write it, "%@" for each value
    std::string_view key;
    Values values;
};

// The fallback note first: the messages it joins are composed themselves.
constexpr std::array composedMessages{
    ComposedMessage{"%@ Fallback activ. %@", "rdp.message.fallback", Values::messages},
    ComposedMessage{"Simulated session · %@ · %@ · %@", "rdp.message.simulatedSession", Values::keys},
    ComposedMessage{"Pornirea xfreerdp a eșuat: %@", "rdp.message.clientStartFailed", Values::verbatim},
    ComposedMessage{"Lista certificatelor RDP de încredere nu poate fi citită: %@", "rdp.message.trustListUnreadable",
                    Values::verbatim},
    ComposedMessage{"Certificatul serverului RDP nu este încă de încredere. Amprenta SHA-256: %@. "
                    "Confirmă amprenta pentru a te conecta.",
                    "rdp.message.certificateUntrusted", Values::verbatim},
    ComposedMessage{"Certificatul serverului RDP s-a schimbat față de cel de încredere, așa că "
                    "conexiunea a fost refuzată. Amprenta SHA-256 primită: %@.",
                    "rdp.message.certificateChanged", Values::verbatim},
    ComposedMessage{"Certificatul serverului RDP nu a putut fi salvat ca de încredere: %@", "rdp.message.certificateNotSaved",
                    Values::verbatim},
    ComposedMessage{"Certificatul de încredere nu a putut fi uitat: %@", "rdp.message.certificateNotForgotten",
                    Values::verbatim},
    ComposedMessage{"Acțiunea %@ este disponibilă doar cu un transport RDP real. Fallback-ul curent este simulat.",
                    "rdp.message.specialKeySimulated", Values::keys},
};

}  // namespace

// A lookup that returns its input counts as not found. Then the first matching pattern wins, so
// the table's order matters. For "Simulated session · A · B · C" the values A, B and C are each
// looked up as keys before format fills the translated text. A message that matches nothing comes
// back unchanged.
std::string localizedMessage(const std::string& message, const TextLookup& text, const FormatLookup& format) {
    if (auto known = text(message); known != message) return known;
    for (const auto& composed : composedMessages) {
        auto values = composedValues(composed.pattern, message);
        if (!values) continue;
        for (auto& value : *values) {
            if (composed.values == Values::keys) value = text(value);
            // The parts around the fallback note are whole messages and may match a pattern
            // themselves, hence the recursion.
            if (composed.values == Values::messages) value = localizedMessage(value, text, format);
        }
        return format(std::string(composed.key), *values);
    }
    return message;
}

// Host "srv" with port 3389 gives "srv · Port 3389".
std::string offlineAddressLine(const Host& host) {
    return host.address + middleDot + "Port " + std::to_string(host.port);
}

// While reconnecting, figures stay visible only if the session has a connection time; a first
// attempt has nothing measured to show.
bool showsFigures(const RDPSessionSnapshot& snapshot) {
    if (snapshot.status == RDPConnectionStatus::connected) return true;
    return snapshot.status == RDPConnectionStatus::reconnecting && snapshot.connectedAt.has_value();
}

std::string uptimeText(std::optional<double> seconds) {
    // 2^63 as a double; anything at or past it has no whole-number form.
    constexpr double wholeLimit = 9223372036854775808.0;
    // Must come before the cast below: converting a double that does not fit into std::int64_t is
    // undefined behaviour.
    if (!seconds || !std::isfinite(*seconds) || *seconds >= wholeLimit) return dash;
    // Negative values and fractions below one second become 0.
    const std::int64_t whole = *seconds < 1 ? 0 : static_cast<std::int64_t>(*seconds);
    // From one day on, minutes are dropped: 93,784 s gives "1d 2h", while 3,725 s gives "1h 2m".
    if (whole >= 86'400) return std::to_string(whole / 86'400) + "d " + std::to_string(whole % 86'400 / 3'600) + "h";
    return std::to_string(whole / 3'600) + "h " + std::to_string(whole % 3'600 / 60) + "m";
}

// Tests presence, not value, so a latency of 0 shows as "0 ms".
std::string latencyText(std::optional<std::int64_t> milliseconds) {
    return milliseconds ? std::to_string(*milliseconds) + " ms" : dash;
}

// Shared by the quick info rows and the external client tiles, so both hide the latency in the
// same states.
std::optional<std::int64_t> taskbarLatency(const RDPSessionSnapshot& snapshot) {
    return showsFigures(snapshot) ? snapshot.latencyMilliseconds : std::nullopt;
}

// Only the bar's fill is clamped, to 0 through 1; the text keeps the reported number. A value of
// 37 gives 0.37 and "37%", 130 gives a full bar and "130%".
MetricBar metricBar(std::optional<std::int64_t> value) {
    if (!value) return {0, dash};
    return {static_cast<double>(std::clamp<std::int64_t>(*value, 0, 100)) / 100.0, std::to_string(*value) + "%"};
}

// System, uptime and latency depend on showsFigures; host, IP, user and transport are shown as the
// snapshot holds them in every state.
std::vector<InfoRow> quickInfoRows(const RDPSessionSnapshot& snapshot) {
    const bool figures = showsFigures(snapshot);
    const auto measured = [&](const std::string& value) { return figures && !value.empty() ? value : dash; };
    return {
        {"OS", measured(snapshot.operatingSystem)},
        {"Uptime", uptimeText(figures ? snapshot.uptimeSeconds : std::nullopt)},
        {"Host", snapshot.hostname},
        {"IP", snapshot.ipAddress},
        {"User", snapshot.remoteUser},
        {"Latency", latencyText(taskbarLatency(snapshot))},
        {"Transport", transportLabel(snapshot.transportMode)},
    };
}

// Outside the states with figures, a leftover percentage is withheld and the bar is empty with a
// dash.
MetricBar cpuBar(const RDPSessionSnapshot& snapshot) {
    return metricBar(showsFigures(snapshot) ? snapshot.cpuPercent : std::nullopt);
}

MetricBar memoryBar(const RDPSessionSnapshot& snapshot) {
    return metricBar(showsFigures(snapshot) ? snapshot.memoryPercent : std::nullopt);
}

// The caption names the current state, not what a press would do.
ToggleButton clipboardButton(bool enabled) {
    return enabled ? ToggleButton{"\xF0\x9F\x93\x8B Clipboard ON", KestrixSmallButton::Style::green}
                   : ToggleButton{"\xF0\x9F\x93\x8B Clipboard OFF", KestrixSmallButton::Style::defaultStyle};
}

ToggleButton audioButton(bool enabled) {
    return enabled ? ToggleButton{"\xF0\x9F\x94\x8A Audio ON", KestrixSmallButton::Style::primary}
                   : ToggleButton{"\xF0\x9F\x94\x87 Audio OFF", KestrixSmallButton::Style::defaultStyle};
}

// Same condition as the OS row of quickInfoRows, so the two agree.
std::string footerOperatingSystem(const RDPSessionSnapshot& snapshot) {
    return showsFigures(snapshot) && !snapshot.operatingSystem.empty() ? snapshot.operatingSystem : dash;
}

std::string clientName(const RDPSessionSnapshot& snapshot) { return snapshot.transportClientName.value_or("xfreerdp"); }

std::string clientTitle(const RDPSessionSnapshot& snapshot) {
    // Matches the default of clientName, already in capitals.
    if (!snapshot.transportClientName) return "XFREERDP";
    // Names are ASCII program names; other bytes stay as they are.
    return asciiUpper(*snapshot.transportClientName);
}

// The actions card is fixed text; the other two follow the snapshot.
std::vector<InfoCard> externalClientCards(const RDPSessionSnapshot& snapshot) {
    return {
        {"Session",
         {std::string(title(snapshot.status)), RDPScreenState::securityLabel(snapshot.securityMode), RDPScreenState::qualityLabel(snapshot.quality)}},
        {"Client", {clientName(snapshot), resolutionLabel(snapshot.resolution), scaleLabel(snapshot.scaleMode)}},
        {"Actions", {"Reconnect in-app", "Disconnect tracked", "Special keys limited"}},
    };
}

std::vector<ValueTile> externalClientTiles(const RDPSessionSnapshot& snapshot) {
    return {
        {"Clipboard", snapshot.clipboardEnabled ? "ON" : "OFF"},
        {"Audio", snapshot.audioRedirectEnabled ? "ON" : "OFF"},
        {"Latency", latencyText(taskbarLatency(snapshot))},
    };
}

std::string viewerTitleKey(RDPTransportMode mode) {
    return mode == RDPTransportMode::simulated ? "Simulated viewer" : "Remote viewer";
}

// The keyboard and mouse lines are constant; the clipboard and audio lines follow their switches
// in the snapshot.
std::vector<InfoCard> simulatedViewerCards(const RDPSessionSnapshot& snapshot) {
    return {
        {"Session",
         {std::string(title(snapshot.status)), RDPScreenState::securityLabel(snapshot.securityMode), RDPScreenState::qualityLabel(snapshot.quality)}},
        {"Input",
         {"Keyboard ready", "Mouse ready", snapshot.clipboardEnabled ? "Clipboard text" : "Clipboard off"}},
        {"Display",
         {resolutionLabel(snapshot.resolution), scaleLabel(snapshot.scaleMode),
          snapshot.audioRedirectEnabled ? "Audio redirect" : "Audio muted"}},
    };
}

}  // namespace kestrix::RDPScreenState
