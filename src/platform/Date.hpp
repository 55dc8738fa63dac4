#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// A point in time as floating-point seconds since 2001-01-01 00:00:00 UTC (the stored representation).
struct Date {
    static constexpr double unixOffsetSeconds = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static Date now();
    static Date fromUnixSeconds(double seconds) { return Date{seconds - unixOffsetSeconds}; }
    static Date fromTimePoint(std::chrono::system_clock::time_point point);

    double unixSeconds() const { return secondsSinceReferenceDate + unixOffsetSeconds; }
    std::chrono::system_clock::time_point timePoint() const;
    // Signed seconds from other to this.
    double timeIntervalSince(const Date& other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }
    Date addingSeconds(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }

    // ISO-8601 internet date-time in UTC with whole seconds, e.g. 2025-03-01T13:05:09Z (fractions dropped).
    std::string iso8601String() const;
    // Accepts YYYY-MM-DDTHH:MM:SS followed by Z or a +hh:mm / -hh:mm offset; nothing else.
    static std::optional<Date> fromISO8601(std::string_view text);

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

std::size_t hashValue(const Date& date);

}  // namespace kestrix
