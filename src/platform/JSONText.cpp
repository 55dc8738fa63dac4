/*
 * Guards two steps of reading JSON: text with a NUL byte is refused before parsing, and a parsed
 * number becomes a signed 64-bit integer only if nothing is lost.
 */
#include "platform/JSONText.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrix {

nlohmann::json parseWholeJSONText(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        // The position is one-based: a NUL at index 4 is reported as byte 5.
        throw nlohmann::json::parse_error::create(101, nul + 1, "unexpected NUL byte; nothing may follow the JSON value",
                                                  nullptr);
    }
    return nlohmann::json::parse(text);
}

std::optional<std::int64_t> wholeNumber(const nlohmann::json& value, std::int64_t minimum, std::int64_t maximum) {
    std::int64_t result = 0;
    // Has to come before the signed branch, since is_number_integer() is also true for unsigned
    // values and 2^63 would there wrap to a negative number.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        result = static_cast<std::int64_t>(unsignedValue);
    } else if (value.is_number_integer()) {
        result = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is the first double past the signed range.
        if (!std::isfinite(number) || number != std::trunc(number) || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0) {
            return std::nullopt;
        }
        // Defined only because of the range test above.
        result = static_cast<std::int64_t>(number);
    } else {
        return std::nullopt;
    }
    if (result < minimum || result > maximum) return std::nullopt;
    return result;
}

}  // namespace kestrix
