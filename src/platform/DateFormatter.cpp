/*
 * Formats dates through one ICU formatter, built in the constructor from the pattern, locale and
 * zone, and then used under a mutex by each call to string().
 */
#include "platform/DateFormatter.hpp"

#include <mutex>
#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace kestrix {

struct DateFormatter::Impl {
    std::mutex mutex;  // icu::SimpleDateFormat keeps a calendar it changes while formatting
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(std::string_view pattern, Zone zone, std::string_view locale) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    const auto unicodePattern =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    impl_->format = std::make_unique<icu::SimpleDateFormat>(unicodePattern, icu::Locale(std::string(locale).c_str()), status);
    // ICU reports a bad pattern or missing locale data through status, not by throwing.
    if (U_FAILURE(status)) throw std::runtime_error(std::string("date formatter: ") + u_errorName(status));
    if (zone == Zone::utc) {
        // adoptTimeZone takes ownership, and getGMT returns a shared constant, hence the clone.
        impl_->format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    } else {
        // The host's zone is read once here, so a later change does not reach this formatter.
        impl_->format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::string(const Date& date) const {
    const UDate milliseconds = date.unixSeconds() * 1000.0;
    icu::UnicodeString formatted;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->format->format(milliseconds, formatted);
    }
    std::string result;
    formatted.toUTF8String(result);
    return result;
}

}  // namespace kestrix
