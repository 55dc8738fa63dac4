#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/RDPConfiguration.hpp"

namespace kestrix::RDPPreset {

// The option texts of the RDP form's menus, in display order; the form stores the text itself.
const std::vector<std::string>& resolutionOptions();
const std::vector<std::string>& scaleModeOptions();
const std::vector<std::string>& qualityOptions();
const std::vector<std::string>& securityOptions();

// Exact text to stored value; a text outside the list gives the standard value.
RDPResolutionPreset resolutionPresetFromLabel(std::string_view label);
RDPScaleMode scaleModeFromLabel(std::string_view label);
RDPQualityPreset qualityPresetFromLabel(std::string_view label);
RDPSecurityMode securityModeFromLabel(std::string_view label);

// Stored value to its option text.
std::string resolutionLabel(RDPResolutionPreset preset);
std::string scaleModeLabel(RDPScaleMode mode);
std::string qualityLabel(RDPQualityPreset preset);
std::string securityLabel(RDPSecurityMode mode);

}  // namespace kestrix::RDPPreset
