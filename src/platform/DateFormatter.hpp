#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Date.hpp"

namespace kestrix {

// A fixed-pattern date formatter (Unicode date pattern letters) with the locale en_US_POSIX.
// Safe to share between threads; make each one once and keep it.
class DateFormatter {
public:
    enum class Zone { current, utc };

    DateFormatter(std::string_view pattern, Zone zone, std::string_view locale = "en_US_POSIX");
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    std::string string(const Date& date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrix
