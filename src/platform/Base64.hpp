#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// Standard alphabet with "=" padding.
std::string encodeBase64(std::span<const std::uint8_t> bytes);
std::string encodeBase64(std::string_view text);

// Strict: whole groups of four, padding only at the end; nothing for any other text.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace kestrix
