#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestrix {

// Parses one whole JSON text. The parser takes a NUL byte for the end of its input, so a NUL anywhere
// is refused instead of silently dropping what follows it. Throws nlohmann::json::parse_error.
nlohmann::json parseWholeJSONText(std::string_view text);

// The value of a JSON number that is a whole number within [minimum, maximum] (30.0 reads as 30);
// nothing for anything else (30.5, 1e10 where it does not fit, a string).
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value, std::int64_t minimum, std::int64_t maximum);

}  // namespace kestrix
