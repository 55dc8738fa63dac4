/*
 * Resolves a terminal colour reference or a highlighter role into concrete QColor values.
 * ansiColor picks the route by the colour's kind: indexed colours below 16 end up in namedColor,
 * so both spellings of a basic colour give the same result. roleColors is a separate table that
 * can add a background. No function here keeps state; the accent comes in with each call, so
 * colours have to be looked up again when the accent changes.
 */
#include "ui/terminal/TerminalViewColors.hpp"

#include <algorithm>
#include <array>

namespace kestrix::TerminalViewColors {

QColor namedColor(int index, const QColor& accentLight) {
    switch (index) {
        case 0: return textFaint;
        case 1: return red;
        case 2: return greenLight;
        case 3: return amber;
        case 4: return blue;
        case 5: return violet;
        case 6: return cyan;
        case 7: return textPrimary;
        case 8: return textMuted;
        case 9: return lightRed;
        case 10: return greenLight;
        case 11: return lightAmber;
        case 12: return accentLight;
        case 13: return violetLight;
        case 14: return rgb(0x67E8F9);
        // Index 15 lands here too, along with anything outside 0 to 14.
        default: return QColor(Qt::white);
    }
}

QColor indexedColor(std::int64_t index, const QColor& accentLight) {
    // Clamped while still 64 bits wide, so a huge index cannot wrap in the cast: -5 becomes 0 and
    // 300 becomes 255.
    const auto n = static_cast<int>(std::clamp<std::int64_t>(index, 0, 255));
    if (n < 16) return namedColor(n, accentLight);
    if (n < 232) {
        static constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
        // The offset is a three-digit base-6 number, red first. For n = 208, i is 192, the digits
        // are 5, 2, 0 and the colour is (255, 135, 0).
        const auto i = n - 16;
        return QColor(levels[static_cast<std::size_t>(i / 36)], levels[static_cast<std::size_t>((i / 6) % 6)],
                      levels[static_cast<std::size_t>(i % 6)]);
    }
    // Steps of 10 from 8 (n = 232) to 238 (n = 255).
    const auto grey = 10 * n - 2312;
    return QColor(grey, grey, grey);
}

QColor ansiColor(const TerminalANSIEmulator::ANSIColor& colour, const QColor& accentLight) {
    using Kind = TerminalANSIEmulator::ANSIColor::Kind;
    switch (colour.kind()) {
        case Kind::named: return namedColor(static_cast<int>(colour.namedColor()), accentLight);
        case Kind::indexed: return indexedColor(colour.index(), accentLight);
        case Kind::rgb: return QColor(static_cast<int>(colour.red()), static_cast<int>(colour.green()), static_cast<int>(colour.blue()));
    }
    // Reached only for a kind outside the enumerators, since each case returns.
    return textPrimary;
}

RoleColors roleColors(TerminalSemanticHighlighter::Role role, const QColor& accentLight) {
    using R = TerminalSemanticHighlighter::Role;
    // A nullopt background means the role sets none.
    switch (role) {
        case R::dockerHeader: return {accentLight, std::nullopt};
        case R::dockerIdentifier: return {amber, std::nullopt};
        case R::dockerImage: return {cyan, std::nullopt};
        case R::dockerCommand: return {withAlpha(violetLight, 0.86), std::nullopt};
        case R::dockerCreated: return {textSecondary, std::nullopt};
        case R::dockerStatusOK: return {greenLight, greenTint};
        case R::dockerStatusWarning: return {lightAmber, amberTint};
        case R::dockerStatusError: return {lightRed, redTint};
        case R::dockerPorts: return {blue, std::nullopt};
        case R::dockerName: return {accentLight, std::nullopt};
        case R::dockerSize: return {violetLight, std::nullopt};
        case R::dockerDriver: return {greenLight, std::nullopt};
        case R::commandSuccess: return {greenLight, withAlpha(greenTint, 0.55)};
        case R::commandWarning: return {amber, withAlpha(amberTint, 0.55)};
        case R::commandError: return {lightRed, withAlpha(redTint, 0.58)};
        case R::gitBranch: return {accentLight, std::nullopt};
        case R::gitAdded: return {greenLight, withAlpha(greenTint, 0.55)};
        case R::gitModified: return {amber, withAlpha(amberTint, 0.55)};
        case R::gitDeleted: return {lightRed, withAlpha(redTint, 0.58)};
        case R::logInfo: return {cyan, std::nullopt};
        case R::logWarning: return {amber, withAlpha(amberTint, 0.55)};
        case R::logError: return {lightRed, withAlpha(redTint, 0.58)};
    }
    return {textPrimary, std::nullopt};
}

}  // namespace kestrix::TerminalViewColors
