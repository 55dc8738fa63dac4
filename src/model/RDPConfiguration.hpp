/*
 * Declares the remote desktop settings of a host, the snapshot of its session and the enums that
 * both use. The configuration is the part that can be stored, with JSON functions and defaults for
 * hosts that have none. The snapshot copies those options next to live data such as status, times
 * and load, so a reader needs no access to the host. Raw-value tables at the end give the
 * enumerators their strings.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "model/JSONCoding.hpp"
#include "platform/Date.hpp"
#include "platform/RawValue.hpp"
#include "rdp/RDPTransportMode.hpp"

namespace kestrix {

// A forward declaration is enough because this header only passes Host by reference; the source
// file includes the full type to read its members.
struct Host;

// Each preset enum has a raw-value table below that must grow along with it.
enum class RDPResolutionPreset { automatic, hd720, fullHD, qhd };
enum class RDPScaleMode { actualSize, fitToWindow, fillScreen };
enum class RDPQualityPreset { lowBandwidth, balanced, highQuality };
enum class RDPSecurityMode { nla, tls, fallback };
// Not only key combinations: two clipboard actions share the list.
enum class RDPSpecialKey { ctrlAltDel, ctrlEsc, altTab, winKey, ctrlShiftEsc, sendClipboard, pasteAsText };
// Covers progress, failures and the wait for a certificate decision in one flat list. A new status
// needs a title, a detail sentence and a raw string, otherwise both text functions return an empty
// view for it.
enum class RDPConnectionStatus {
    connected,
    connecting,
    reconnecting,
    disconnected,
    authenticationFailed,
    hostUnreachable,
    connectionRefused,
    timeout,
    unavailable,
    certificatePending,
    sessionExpired,
    connectionLost,
};

// Fixed English title and Romanian detail sentence of a status, whatever the language setting.
std::string_view title(RDPConnectionStatus status);
std::string_view detail(RDPConnectionStatus status);

// Remote desktop settings of one host.
struct RDPConfiguration {
    // Empty means no domain, and the account is then shown as the bare user name.
    std::string domain;
    // This initialiser and those after it define what defaults() returns. The snapshot repeats the
    // same values for its own options, so keep the two sets in step.
    RDPResolutionPreset resolution = RDPResolutionPreset::fullHD;
    RDPScaleMode scaleMode = RDPScaleMode::fitToWindow;
    RDPQualityPreset quality = RDPQualityPreset::balanced;
    RDPSecurityMode securityMode = RDPSecurityMode::nla;
    bool clipboardEnabled = true;
    bool audioRedirectEnabled = false;

    // The shared defaults used wherever a host carries no configuration.
    static const RDPConfiguration& defaults();

    // Memberwise, so a configuration that spells out the default values equals defaults().
    friend bool operator==(const RDPConfiguration&, const RDPConfiguration&) = default;
};

// What the RDP screen shows for one host; runtime only.
struct RDPSessionSnapshot {
    // A default-built snapshot already reads as disconnected; placeholder() sets the same status
    // explicitly and adds the host's data.
    RDPConnectionStatus status = RDPConnectionStatus::disconnected;
    std::optional<Date> connectedAt;
    // Not optional, unlike the connection time: a snapshot carries an update time even if no
    // connection was ever made.
    Date updatedAt;
    // Absent and zero are different values here, so test for presence before showing a number.
    std::optional<std::int64_t> latencyMilliseconds;
    // Empty until a transport reports it.
    std::string operatingSystem;
    // Figures stay absent until a transport reports real ones.
    std::optional<double> uptimeSeconds;
    std::optional<std::int64_t> cpuPercent;
    std::optional<std::int64_t> memoryPercent;
    // Holds the host's name as saved, while the next member holds its address.
    std::string hostname;
    std::string ipAddress;
    // Already joined for display as domain, backslash and user when a domain is set, so do not add
    // the domain again.
    std::string remoteUser;
    // This option and the five after it are copies taken by takeHostFields; editing the host's
    // configuration does not change them until that function runs again.
    RDPResolutionPreset resolution = RDPResolutionPreset::fullHD;
    RDPScaleMode scaleMode = RDPScaleMode::fitToWindow;
    RDPQualityPreset quality = RDPQualityPreset::balanced;
    RDPSecurityMode securityMode = RDPSecurityMode::nla;
    bool clipboardEnabled = true;
    bool audioRedirectEnabled = false;
    bool isFullscreen = false;
    RDPTransportMode transportMode = RDPTransportMode::unknown;
    std::optional<std::string> transportClientName;
    // Optional, so having no message differs from an empty one. In a placeholder it holds the
    // detail sentence for the disconnected status.
    std::optional<std::string> message;

    // The snapshot of a host before any transport has reported: disconnected, no measurements.
    static RDPSessionSnapshot placeholder(const Host& host);
    // Names, account and RDP options from the host; status, times and figures stay.
    void takeHostFields(const Host& host);

    // The update time takes part, so a refreshed snapshot can be unequal to the previous one even
    // when nothing else changed.
    friend bool operator==(const RDPSessionSnapshot&, const RDPSessionSnapshot&) = default;
};

nlohmann::json toJSON(const RDPConfiguration& configuration, DateCoding dates);
// Declared ahead of use so that other source files pick this specialisation over the primary
// template.
template <>
RDPConfiguration fromJSON<RDPConfiguration>(const nlohmann::json& json, DateCoding dates);

std::size_t hashValue(const RDPConfiguration& configuration);
// The snapshot is hashed but has no JSON functions, in line with its being runtime state.
std::size_t hashValue(const RDPSessionSnapshot& snapshot);

template <>
struct RawValues<RDPResolutionPreset> {
    // "auto" is a keyword in C++, so the first case is spelled `automatic`; its raw value stays "auto".
    static constexpr std::array table{
        std::pair{RDPResolutionPreset::automatic, std::string_view("auto")},
        std::pair{RDPResolutionPreset::hd720, std::string_view("hd720")},
        std::pair{RDPResolutionPreset::fullHD, std::string_view("fullHD")},
        std::pair{RDPResolutionPreset::qhd, std::string_view("qhd")},
    };
};

// Each raw string equals its enumerator's name. Renaming an enumerator does not alter the string,
// which keeps stored settings tied to the text and not to the C++ spelling.
template <>
struct RawValues<RDPScaleMode> {
    static constexpr std::array table{
        std::pair{RDPScaleMode::actualSize, std::string_view("actualSize")},
        std::pair{RDPScaleMode::fitToWindow, std::string_view("fitToWindow")},
        std::pair{RDPScaleMode::fillScreen, std::string_view("fillScreen")},
    };
};

template <>
struct RawValues<RDPQualityPreset> {
    static constexpr std::array table{
        std::pair{RDPQualityPreset::lowBandwidth, std::string_view("lowBandwidth")},
        std::pair{RDPQualityPreset::balanced, std::string_view("balanced")},
        std::pair{RDPQualityPreset::highQuality, std::string_view("highQuality")},
    };
};

// The configuration's hash also draws on these strings, so editing one changes hashes as well as
// the raw value.
template <>
struct RawValues<RDPSecurityMode> {
    static constexpr std::array table{
        std::pair{RDPSecurityMode::nla, std::string_view("nla")},
        std::pair{RDPSecurityMode::tls, std::string_view("tls")},
        std::pair{RDPSecurityMode::fallback, std::string_view("fallback")},
    };
};

// No struct in this header has a member of this enum, so neither the JSON table nor the hashes
// involve it.
template <>
struct RawValues<RDPSpecialKey> {
    static constexpr std::array table{
        std::pair{RDPSpecialKey::ctrlAltDel, std::string_view("ctrlAltDel")},
        std::pair{RDPSpecialKey::ctrlEsc, std::string_view("ctrlEsc")},
        std::pair{RDPSpecialKey::altTab, std::string_view("altTab")},
        std::pair{RDPSpecialKey::winKey, std::string_view("winKey")},
        std::pair{RDPSpecialKey::ctrlShiftEsc, std::string_view("ctrlShiftEsc")},
        std::pair{RDPSpecialKey::sendClipboard, std::string_view("sendClipboard")},
        std::pair{RDPSpecialKey::pasteAsText, std::string_view("pasteAsText")},
    };
};

// These strings are identifiers, separate from the texts for people: timeout has the raw string
// "timeout" but the title "Connection timeout".
template <>
struct RawValues<RDPConnectionStatus> {
    static constexpr std::array table{
        std::pair{RDPConnectionStatus::connected, std::string_view("connected")},
        std::pair{RDPConnectionStatus::connecting, std::string_view("connecting")},
        std::pair{RDPConnectionStatus::reconnecting, std::string_view("reconnecting")},
        std::pair{RDPConnectionStatus::disconnected, std::string_view("disconnected")},
        std::pair{RDPConnectionStatus::authenticationFailed, std::string_view("authenticationFailed")},
        std::pair{RDPConnectionStatus::hostUnreachable, std::string_view("hostUnreachable")},
        std::pair{RDPConnectionStatus::connectionRefused, std::string_view("connectionRefused")},
        std::pair{RDPConnectionStatus::timeout, std::string_view("timeout")},
        std::pair{RDPConnectionStatus::unavailable, std::string_view("unavailable")},
        std::pair{RDPConnectionStatus::certificatePending, std::string_view("certificatePending")},
        std::pair{RDPConnectionStatus::sessionExpired, std::string_view("sessionExpired")},
        std::pair{RDPConnectionStatus::connectionLost, std::string_view("connectionLost")},
    };
};

}  // namespace kestrix
