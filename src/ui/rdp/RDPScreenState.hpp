#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "model/Host.hpp"
#include "model/RDPConfiguration.hpp"
#include "model/SessionTab.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

// What the RDP screen decides: which host and snapshot it shows, which panel fills the session area, and the
// texts, tones and figures of its parts. Texts marked as keys are looked up by the view.
namespace kestrix::RDPScreenState {

// The host the screen shows: the selected host when it offers RDP, else the active tab's host when it does,
// else the first host offering RDP in stored order.
std::optional<Host> resolveHost(const std::optional<Host>& selectedHost, const std::optional<UUID>& activeTabID,
                                const std::vector<SessionTab>& tabs, const std::vector<Host>& hosts,
                                const std::function<std::optional<Host>(const UUID&)>& hostByID);

// The host's snapshot, or its placeholder when the map has none.
RDPSessionSnapshot snapshotFor(const Host& host, const std::map<UUID, RDPSessionSnapshot>& snapshots);

enum class StatusGroup { active, failed, stopped };
StatusGroup statusGroup(RDPConnectionStatus status);

struct BadgeColors {
    QColor text;
    QColor fill;
    QColor border;
    friend bool operator==(const BadgeColors&, const BadgeColors&) = default;
};
BadgeColors badgeColors(RDPConnectionStatus status);

// "● " and the status title in capitals.
std::string pillText(RDPConnectionStatus status);

// Display labels of the configuration values and of the transport mode.
std::string resolutionLabel(RDPResolutionPreset preset);
std::string scaleLabel(RDPScaleMode mode);
std::string qualityLabel(RDPQualityPreset preset);
std::string securityLabel(RDPSecurityMode mode);
std::string transportLabel(RDPTransportMode mode);
std::string specialKeyLabel(RDPSpecialKey key);

inline constexpr std::array resolutionPresets{RDPResolutionPreset::automatic, RDPResolutionPreset::hd720,
                                              RDPResolutionPreset::fullHD, RDPResolutionPreset::qhd};
inline constexpr std::array scaleModes{RDPScaleMode::actualSize, RDPScaleMode::fitToWindow, RDPScaleMode::fillScreen};
inline constexpr std::array qualityPresets{RDPQualityPreset::lowBandwidth, RDPQualityPreset::balanced,
                                           RDPQualityPreset::highQuality};
inline constexpr std::array specialKeys{RDPSpecialKey::ctrlAltDel, RDPSpecialKey::ctrlEsc,       RDPSpecialKey::altTab,
                                        RDPSpecialKey::winKey,     RDPSpecialKey::ctrlShiftEsc,  RDPSpecialKey::sendClipboard,
                                        RDPSpecialKey::pasteAsText};

// The header's connect button: Reconnect for a connected session, Connect in every other status.
enum class ConnectAction { connect, reconnect };
ConnectAction connectAction(RDPConnectionStatus status);
std::string connectTitle(RDPConnectionStatus status);
std::string fullscreenTitle(bool isFullscreen);

// What fills the session area, and the strip under an active session's viewer.
enum class SessionArea { offline, externalClientViewer, simulatedViewer };
SessionArea sessionArea(const RDPSessionSnapshot& snapshot);
enum class Strip { none, progress, message };
Strip strip(const RDPSessionSnapshot& snapshot);

// The offline panel's sentence: the message when there is one (even empty), else the status detail.
std::string offlineMessage(const RDPSessionSnapshot& snapshot);
// A session message in the interface language. `text` gives a key's text, the key itself when the tables
// have none; `format` fills a format key's text with values. A message the tables know is shown from them;
// one the transports compose (a fixed sentence around values, a fallback note joining two messages) is put
// together from its parts in the language; anything else is shown as it is.
using TextLookup = std::function<std::string(const std::string&)>;
using FormatLookup = std::function<std::string(const std::string&, const std::vector<std::string>&)>;
std::string localizedMessage(const std::string& message, const TextLookup& text, const FormatLookup& format);

// "<address> · Port <port>".
std::string offlineAddressLine(const Host& host);

// The session's figures are its own only while it is live: connected, or reconnecting a session that was
// connected. A failed or ended session, or a new connect after one, shows none.
bool showsFigures(const RDPSessionSnapshot& snapshot);

// Whole days and hours from a day on, else whole hours and minutes; below 1 second "0h 0m". Unknown ("—")
// when absent, not finite or past what a whole number of seconds can hold.
std::string uptimeText(std::optional<double> seconds);
// "—" or "<n> ms".
std::string latencyText(std::optional<std::int64_t> milliseconds);
// The taskbar's form: none (the view shows its "—") or "<n>" for "%dms".
std::optional<std::int64_t> taskbarLatency(const RDPSessionSnapshot& snapshot);

// A metric bar: the filled share of the track (0 to 1) and the unclamped value with a percent sign, or
// an empty track and "—" when not measured.
struct MetricBar {
    double fraction = 0;
    std::string text;
    friend bool operator==(const MetricBar&, const MetricBar&) = default;
};
MetricBar metricBar(std::optional<std::int64_t> value);

// The quick-info rows: label key and value, in order; figures only when `showsFigures`.
struct InfoRow {
    std::string labelKey;
    std::string value;
    friend bool operator==(const InfoRow&, const InfoRow&) = default;
};
std::vector<InfoRow> quickInfoRows(const RDPSessionSnapshot& snapshot);
MetricBar cpuBar(const RDPSessionSnapshot& snapshot);
MetricBar memoryBar(const RDPSessionSnapshot& snapshot);

// The control bar's two toggles and its operating system, "—" when not measured for a live session.
struct ToggleButton {
    std::string title;
    KestrixSmallButton::Style style;
    friend bool operator==(const ToggleButton&, const ToggleButton&) = default;
};
ToggleButton clipboardButton(bool enabled);
ToggleButton audioButton(bool enabled);
std::string footerOperatingSystem(const RDPSessionSnapshot& snapshot);

// An info card: title key and lines (data, shown verbatim, except the fixed ones).
struct InfoCard {
    std::string titleKey;
    std::vector<std::string> lines;
    friend bool operator==(const InfoCard&, const InfoCard&) = default;
};

// The external-client panel: the client name in the title row and under the badge, its three cards and tiles.
std::string clientName(const RDPSessionSnapshot& snapshot);
std::string clientTitle(const RDPSessionSnapshot& snapshot);
std::vector<InfoCard> externalClientCards(const RDPSessionSnapshot& snapshot);
struct ValueTile {
    std::string titleKey;
    std::string value;
    friend bool operator==(const ValueTile&, const ValueTile&) = default;
};
std::vector<ValueTile> externalClientTiles(const RDPSessionSnapshot& snapshot);

// The simulated desktop viewer: its title key and its three cards.
std::string viewerTitleKey(RDPTransportMode mode);
std::vector<InfoCard> simulatedViewerCards(const RDPSessionSnapshot& snapshot);

}  // namespace kestrix::RDPScreenState
