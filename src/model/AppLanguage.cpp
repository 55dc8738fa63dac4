/*
 * Turns the language, date and time preferences into locale and Unicode pattern strings, and reads
 * each of them back from its JSON string. The three fromJSON specializations share one template
 * and differ only in the enum type and the name put into error texts.
 */
#include "model/AppLanguage.hpp"

#include <nlohmann/json.hpp>

namespace kestrix {

namespace {

template <RawRepresentable E>
E enumerationFromJSON(const nlohmann::json& json, std::string_view name) {
    // Without this check, get<std::string>() on a number or null would throw nlohmann's own
    // type_error instead of JSONDecodingError.
    if (!json.is_string()) throw JSONDecodingError(std::string(name) + ": expected a string");
    auto value = fromRawValue<E>(json.get<std::string>());
    if (!value) throw JSONDecodingError(std::string(name) + ": unknown value \"" + json.get<std::string>() + "\"");
    return *value;
}

}  // namespace

std::string_view localeIdentifier(AppLanguage language) {
    switch (language) {
    case AppLanguage::romanian: return "ro_RO";
    case AppLanguage::english: return "en_US";
    case AppLanguage::german: return "de_DE";
    }
    // Reached only by a value that matches no enumerator, such as an integer cast to AppLanguage.
    // With no default label, compilers can still warn when a new language lacks a case.
    return "en_US";
}

std::string_view datePattern(AppDateFormatPreference preference) {
    switch (preference) {
    case AppDateFormatPreference::dayMonthYear: return "dd/MM/yyyy";
    case AppDateFormatPreference::monthDayYear: return "MM/dd/yyyy";
    case AppDateFormatPreference::yearMonthDay: return "yyyy-MM-dd";
    }
    return "yyyy-MM-dd";
}

std::string_view timePattern(AppTimeFormatPreference preference) {
    switch (preference) {
    case AppTimeFormatPreference::twentyFourHour: return "HH:mm";
    case AppTimeFormatPreference::twelveHour: return "h:mm a";
    }
    return "HH:mm";
}

template <>
AppLanguage fromJSON<AppLanguage>(const nlohmann::json& json, DateCoding) {
    return enumerationFromJSON<AppLanguage>(json, "AppLanguage");
}

template <>
AppDateFormatPreference fromJSON<AppDateFormatPreference>(const nlohmann::json& json, DateCoding) {
    return enumerationFromJSON<AppDateFormatPreference>(json, "AppDateFormatPreference");
}

template <>
AppTimeFormatPreference fromJSON<AppTimeFormatPreference>(const nlohmann::json& json, DateCoding) {
    return enumerationFromJSON<AppTimeFormatPreference>(json, "AppTimeFormatPreference");
}

}  // namespace kestrix
