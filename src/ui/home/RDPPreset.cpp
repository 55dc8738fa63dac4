/*
 * Translates between the RDP menu texts and the enum values, with one constant table per setting
 * as the single source for both directions. The option lists, the parsing and the labels all read
 * these tables, so a new choice needs only a new row. Row order is also the display order.
 */
#include "ui/home/RDPPreset.hpp"

#include <array>
#include <utility>

namespace kestrix::RDPPreset {

namespace {

// N is written out in each table, so adding a row means raising the count too; a count that is too
// high would leave a row with an empty label.
template <typename Value, std::size_t N>
using Table = std::array<std::pair<std::string_view, Value>, N>;

constexpr Table<RDPResolutionPreset, 4> resolutions{{
    {"Automată", RDPResolutionPreset::automatic},
    {"1280\u00d7720", RDPResolutionPreset::hd720},
    {"1920\u00d71080", RDPResolutionPreset::fullHD},
    {"2560\u00d71440", RDPResolutionPreset::qhd},
}};
constexpr Table<RDPScaleMode, 3> scaleModes{{
    {"Actual size", RDPScaleMode::actualSize},
    {"Fit to window", RDPScaleMode::fitToWindow},
    {"Fill screen", RDPScaleMode::fillScreen},
}};
constexpr Table<RDPQualityPreset, 3> qualities{{
    {"Low bandwidth", RDPQualityPreset::lowBandwidth},
    {"Balanced", RDPQualityPreset::balanced},
    {"High quality", RDPQualityPreset::highQuality},
}};
constexpr Table<RDPSecurityMode, 3> securityModes{{
    {"NLA", RDPSecurityMode::nla},
    {"TLS", RDPSecurityMode::tls},
    {"Fallback", RDPSecurityMode::fallback},
}};

template <typename Value, std::size_t N>
std::vector<std::string> labels(const Table<Value, N>& table) {
    std::vector<std::string> result;
    for (const auto& [label, value] : table) result.emplace_back(label);
    return result;
}

// Compares whole strings byte for byte, so a change of case or spacing gives the standard value:
// "nla" does not match "NLA", though it still ends as nla because that is the standard.
template <typename Value, std::size_t N>
Value fromLabel(const Table<Value, N>& table, std::string_view label, Value standard) {
    for (const auto& [text, value] : table) {
        if (text == label) return value;
    }
    return standard;
}

// A value without a row gives the first label, which need not be the standard of fromLabel(): for
// resolutions it is "Automată", while an unknown text parses to fullHD.
template <typename Value, std::size_t N>
std::string labelOf(const Table<Value, N>& table, Value wanted) {
    for (const auto& [text, value] : table) {
        if (value == wanted) return std::string(text);
    }
    return std::string(table.front().first);
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& resolutionOptions() {
    static const auto options = labels(resolutions);
    return options;
}
const std::vector<std::string>& scaleModeOptions() {
    static const auto options = labels(scaleModes);
    return options;
}
const std::vector<std::string>& qualityOptions() {
    static const auto options = labels(qualities);
    return options;
}
const std::vector<std::string>& securityOptions() {
    static const auto options = labels(securityModes);
    return options;
}

RDPResolutionPreset resolutionPresetFromLabel(std::string_view label) {
    return fromLabel(resolutions, label, RDPResolutionPreset::fullHD);
}
RDPScaleMode scaleModeFromLabel(std::string_view label) { return fromLabel(scaleModes, label, RDPScaleMode::fitToWindow); }
RDPQualityPreset qualityPresetFromLabel(std::string_view label) {
    return fromLabel(qualities, label, RDPQualityPreset::balanced);
}
RDPSecurityMode securityModeFromLabel(std::string_view label) { return fromLabel(securityModes, label, RDPSecurityMode::nla); }

std::string resolutionLabel(RDPResolutionPreset preset) { return labelOf(resolutions, preset); }
std::string scaleModeLabel(RDPScaleMode mode) { return labelOf(scaleModes, mode); }
std::string qualityLabel(RDPQualityPreset preset) { return labelOf(qualities, preset); }
std::string securityLabel(RDPSecurityMode mode) { return labelOf(securityModes, mode); }

}  // namespace kestrix::RDPPreset
