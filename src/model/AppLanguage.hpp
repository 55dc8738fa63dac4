#pragma once

#include <array>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "model/JSONCoding.hpp"
#include "platform/RawValue.hpp"

namespace kestrix {

// Interface language; the raw value is the two-letter language code.
enum class AppLanguage { romanian, english, german };
enum class AppDateFormatPreference { dayMonthYear, monthDayYear, yearMonthDay };
enum class AppTimeFormatPreference { twentyFourHour, twelveHour };

// Locale identifier for texts, dates and times: "ro_RO", "en_US", "de_DE".
std::string_view localeIdentifier(AppLanguage language);
// Unicode date pattern of the preference: "dd/MM/yyyy", "MM/dd/yyyy", "yyyy-MM-dd".
std::string_view datePattern(AppDateFormatPreference preference);
// "HH:mm" or "h:mm a".
std::string_view timePattern(AppTimeFormatPreference preference);

template <>
struct RawValues<AppLanguage> {
    static constexpr std::array table{
        std::pair{AppLanguage::romanian, std::string_view("ro")},
        std::pair{AppLanguage::english, std::string_view("en")},
        std::pair{AppLanguage::german, std::string_view("de")},
    };
};

template <>
struct RawValues<AppDateFormatPreference> {
    static constexpr std::array table{
        std::pair{AppDateFormatPreference::dayMonthYear, std::string_view("dayMonthYear")},
        std::pair{AppDateFormatPreference::monthDayYear, std::string_view("monthDayYear")},
        std::pair{AppDateFormatPreference::yearMonthDay, std::string_view("yearMonthDay")},
    };
};

template <>
struct RawValues<AppTimeFormatPreference> {
    static constexpr std::array table{
        std::pair{AppTimeFormatPreference::twentyFourHour, std::string_view("twentyFourHour")},
        std::pair{AppTimeFormatPreference::twelveHour, std::string_view("twelveHour")},
    };
};

// JSON form of each preference: its raw value string.
template <RawRepresentable E>
    requires std::is_same_v<E, AppLanguage> || std::is_same_v<E, AppDateFormatPreference> ||
             std::is_same_v<E, AppTimeFormatPreference>
nlohmann::json toJSON(E value, DateCoding) {
    return nlohmann::json(std::string(rawValue(value)));
}
template <>
AppLanguage fromJSON<AppLanguage>(const nlohmann::json& json, DateCoding dates);
template <>
AppDateFormatPreference fromJSON<AppDateFormatPreference>(const nlohmann::json& json, DateCoding dates);
template <>
AppTimeFormatPreference fromJSON<AppTimeFormatPreference>(const nlohmann::json& json, DateCoding dates);

}  // namespace kestrix
