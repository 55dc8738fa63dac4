/*
 * Converts between Date's seconds, system_clock time points and ISO-8601 text. Calendar work goes
 * through a count of days since 1970-01-01: formatting splits the seconds into days and time of
 * day, and parsing puts them together again. Everything is computed in UTC, and an offset in
 * parsed text is subtracted at the end.
 */
#include "platform/Date.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace kestrix {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is taken to start in March, so a leap day falls at its end and month lengths need
    // no leap case.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first: year -1 gives era -1
    // and yearOfEra 399, which keeps yearOfEra within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // The 153-based term counts the days before a month from March on: 0 for March, 31 for April,
    // 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The inverse of daysFromCivil, with the same years starting in March.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The corrections take out leap days before dividing by 365. The last day of an era, 146096,
    // becomes 145999 and so year 399; undivided by them it would come out as 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
    // civil year.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

// On failure value may already hold some of the digits, so callers use it only after true.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

Date Date::now() { return fromTimePoint(std::chrono::system_clock::now()); }

Date Date::fromTimePoint(std::chrono::system_clock::time_point point) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(point.time_since_epoch()).count();
    return fromUnixSeconds(static_cast<double>(micros) / 1e6);
}

std::chrono::system_clock::time_point Date::timePoint() const {
    // Rounded, since the floating-point sum can land just under a whole microsecond and truncation
    // would then lose one.
    const auto micros = static_cast<std::int64_t>(std::llround(unixSeconds() * 1e6));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds(micros)));
}

std::string Date::iso8601String() const {
    const auto total = static_cast<std::int64_t>(std::floor(unixSeconds()));
    std::int64_t days = total / 86400;
    std::int64_t secondsOfDay = total % 86400;
    // The remainder is negative before 1970: -1 second becomes day -1 and second 86399, printed as
    // 1969-12-31T23:59:59Z.
    if (secondsOfDay < 0) {
        secondsOfDay += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year), month, day,
                  static_cast<long long>(secondsOfDay / 3600), static_cast<long long>(secondsOfDay / 60 % 60),
                  static_cast<long long>(secondsOfDay % 60));
    return buffer;
}

std::optional<Date> Date::fromISO8601(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Nineteen characters of date and time plus at least one of zone; this also keeps the fixed
    // indexes below in bounds.
    if (text.size() < 20) return std::nullopt;
    if (!readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month) || text[7] != '-' ||
        !readDigits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') || !readDigits(text, 11, 2, hour) ||
        text[13] != ':' || !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The month is tested first because daysInMonth relies on it. A leap second, written as 60, is
    // refused.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month)) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    const std::string_view zone = text.substr(19);
    if (zone == "Z" || zone == "z") {
        offsetSeconds = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(zone, 1, 2, offsetHours) || !readDigits(zone, 4, 2, offsetMinutes) || offsetHours > 23 ||
            offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Local time minus its offset is UTC: 2025-03-01T00:30:00+01:00 becomes 2025-02-28T23:30:00Z.
    const std::int64_t unix = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return fromUnixSeconds(static_cast<double>(unix));
}

std::size_t hashValue(const Date& date) { return std::hash<double>{}(date.secondsSinceReferenceDate); }

}  // namespace kestrix
