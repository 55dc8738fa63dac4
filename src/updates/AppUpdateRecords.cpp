/*
 * Turns the body of an update server reply into an AppUpdateLatestResponse and builds the
 * AppUpdateCheckStatus values. decodeLatestResponse parses the JSON, then decodeResponse looks for
 * a release under wrapper keys or in the object itself and passes each candidate to decodeRelease.
 * Fields are read through firstValue, which pairs a list of alias keys with a reader such as
 * textValue or dateValue. An unusable field is left empty; decoding fails with
 * AppUpdateDecodingError for a body that is no JSON object or a top-level release without a
 * readable version.
 */
#include "updates/AppUpdateRecords.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <initializer_list>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/Text.hpp"

namespace kestrix {

namespace {

using nlohmann::json;
using Keys = std::initializer_list<std::string_view>;


// A JSON null counts as a missing key, so the readers are not handed one. The pointer refers into
// `object` and lives no longer than it.
const json* member(const json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Shortest text that reads back to the same double.
std::string shortestText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The whole text must be a number. from_chars refuses a leading "+", so it is dropped first; it
// also accepts "inf" and "nan", which is why callers check the result for being finite.
std::optional<double> parseDouble(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Base 10 and the whole text; "12.5" or a value beyond 64 bits gives none, and integerValue then
// tries parseDouble.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Truncates toward zero; values that are not finite or leave the 64-bit range are unusable.
std::optional<std::int64_t> truncated(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // Both bounds are exact doubles. The upper one is excluded because 2^63 itself does not fit,
    // and casting a value outside the range would be undefined.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// Text for a string or a number: 120 becomes "120" and 2.0 becomes "2". A blank string, boolean,
// array or object gives none, which lets firstValue try the next alias.
std::optional<std::string> textValue(const json& value) {
    if (value.is_string()) {
        auto text = text::trimmed(value.get_ref<const std::string&>());
        if (text.empty()) return std::nullopt;
        return text;
    }
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            // Reading such a number as signed 64-bit would change its value, so it is written
            // through a double, at the cost of exact digits.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return shortestText(static_cast<double>(number));
            }
        }
        return std::to_string(value.get<std::int64_t>());
    }
    if (value.is_number_float()) return shortestText(value.get<double>());
    return std::nullopt;
}

// Accepts numbers and numeric text and drops fractions: 12.9 and "12.9" both give 12. Values
// outside the signed 64-bit range give none.
std::optional<std::int64_t> integerValue(const json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return truncated(value.get<double>());
    if (value.is_string()) {
        const auto text = text::trimmed(value.get_ref<const std::string&>());
        if (auto integer = parseInteger(text)) return integer;
        if (auto number = parseDouble(text)) return truncated(*number);
    }
    return std::nullopt;
}

// Whether the text reads as an address, relative references included.
bool formsAddress(std::string_view text) {
    if (text.empty()) return false;
    static constexpr std::string_view refused = "\"<>\\^`{|}";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Leaves printable ASCII without spaces, so other characters must arrive percent-encoded.
        if (byte <= 0x20 || byte >= 0x7f || refused.find(static_cast<char>(byte)) != std::string_view::npos) return false;
        if (byte == '%') {
            // The length test comes first so the two hex digits are not read past the end: "a%20"
            // passes, "a%2" does not.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                return false;
            }
        }
    }
    return true;
}

// Unlike textValue this takes no numbers. Apart from trimming, the address is returned as sent.
std::optional<std::string> urlValue(const json& value) {
    if (!value.is_string()) return std::nullopt;
    auto text = text::trimmed(value.get_ref<const std::string&>());
    if (!formsAddress(text)) return std::nullopt;
    return text;
}

// A JSON number is taken as seconds since 1970; text is trimmed here because parseDate does not
// trim.
std::optional<Date> dateValue(const json& value) {
    if (value.is_number()) {
        const double seconds = value.get<double>();
        if (!std::isfinite(seconds)) return std::nullopt;
        return Date::fromUnixSeconds(seconds);
    }
    if (value.is_string()) return AppUpdateRelease::parseDate(text::trimmed(value.get_ref<const std::string&>()));
    return std::nullopt;
}

// Tries the keys in order and returns the first value the reader can use, so the key order is a
// priority. A present but unusable value does not stop the search: {"build": "", "buildNumber": 7}
// gives "7".
template <typename Reader>
auto firstValue(const json& object, Keys keys, Reader reader) -> decltype(reader(object)) {
    for (auto key : keys) {
        if (const json* found = member(object, key)) {
            if (auto result = reader(*found)) return result;
        }
    }
    return std::nullopt;
}

// Must hold the same names as versionKeys. decodeResponse uses this list to decide whether an
// object describes a release; a name added to versionKeys alone would leave such a top-level
// release unnoticed, with no error.
constexpr std::array<std::string_view, 6> versionKeyNames{"version", "shortVersion", "short_version", "versionNumber",
                                                          "version_number", "name"};
const Keys versionKeys{"version", "shortVersion", "short_version", "versionNumber", "version_number", "name"};

// The version is the one required field; without it, or for a value that is no object, the result
// is none. The other fields stay empty when no alias yields a usable value.
std::optional<AppUpdateRelease> decodeRelease(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto version = firstValue(value, versionKeys, textValue);
    if (!version) return std::nullopt;
    AppUpdateRelease release;
    release.version = AppUpdateRelease::normalizedVersion(*version);
    release.build = firstValue(value, {"build", "buildNumber", "build_number"}, textValue);
    release.title = firstValue(value, {"title"}, textValue);
    release.releaseNotes = firstValue(value, {"releaseNotes", "release_notes", "notes", "changelog", "body"}, textValue);
    release.releaseNotesURL = firstValue(value, {"releaseNotesUrl", "releaseNotesURL", "release_notes_url"}, urlValue);
    release.downloadURL = firstValue(value, {"downloadUrl", "downloadURL", "download_url", "url"}, urlValue);
    release.publishedAt = firstValue(value, {"publishedAt", "published_at", "pubDate", "pub_date", "date"}, dateValue);
    release.sizeBytes =
        firstValue(value, {"sizeBytes", "size_bytes", "fileSizeBytes", "file_size_bytes", "size"}, integerValue);
    // textValue turns a blank signature into none, so a decoded signature has visible content.
    release.installerSignature =
        firstValue(value, {"tesselSignature", "tessel_signature", "edSignature", "ed_signature"}, textValue);
    release.minimumSystemVersion =
        firstValue(value,
                   {"minimumSystemVersion", "minimum_system_version", "minimumOsVersion", "minimumOSVersion",
                    "minimum_os_version", "minOS", "min_os"},
                   textValue);
    return release;
}

// Calls itself for nested wrappers. Wrapper keys are searched before the object's own version
// keys, so a release under "latest" wins over a "version" beside it.
AppUpdateLatestResponse decodeResponse(const json& value, AppUpdateChannel fallbackChannel) {
    if (!value.is_object()) throw AppUpdateDecodingError("Raspunsul nu este un obiect JSON.");
    AppUpdateLatestResponse response;
    response.channel = fallbackChannel;
    if (const json* channel = member(value, "channel"); channel && channel->is_string()) {
        // An unknown channel word is not an error here: the assignment does not happen and the
        // fallback channel stays.
        try {
            response.channel = parseAppUpdateChannel(channel->get_ref<const std::string&>());
        } catch (const AppUpdateDecodingError&) {
        }
    }
    response.feedURL = firstValue(
        value, {"feedUrl", "feedURL", "feed_url", "feed", "appcastUrl", "appcastURL", "appcast_url"}, urlValue);

    // Kept apart from response.latest because a nested answer may decode without naming a release,
    // and that also ends the search.
    bool found = false;
    for (auto key : {"latest", "release", "data", "result", "update"}) {
        const json* wrapped = member(value, key);
        if (!wrapped) continue;
        // First the wrapped value is tried as a release, then as a whole answer. For {"data":
        // {"latest": {"version": "1.4"}}}, "data" has no version, so the nested call finds 1.4
        // under "latest".
        if (auto release = decodeRelease(*wrapped)) {
            response.latest = std::move(release);
            found = true;
            break;
        }
        try {
            // Just the release is taken over; the nested channel, feed address and rollout are
            // dropped. A wrapped value that cannot be decoded throws, and the next wrapper key is
            // tried.
            response.latest = decodeResponse(*wrapped, fallbackChannel).latest;
            found = true;
            break;
        } catch (const AppUpdateDecodingError&) {
        }
    }
    if (!found) {
        bool describesRelease = false;
        // contains() also counts a null value, so {"version": null} is a release without a version
        // and throws. An object with none of these keys is a valid answer with no release.
        for (auto key : versionKeyNames) describesRelease = describesRelease || value.contains(key);
        if (describesRelease) {
            response.latest = decodeRelease(value);
            if (!response.latest) throw AppUpdateDecodingError("Release-ul nu contine versiune.");
        }
    }
    // A missing or unreadable share means a full rollout.
    response.rolloutPercent = firstValue(value, {"rolloutPercent", "rollout_percent", "rollout"}, integerValue).value_or(100);
    return response;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before.
    year -= month <= 2;
    // Rounds down for negative years too, so yearOfEra stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Five months from March on have 153 days, and the formula spreads them: March starts at day
    // 0, April at 31, May at 61.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day of era 135080,
    // together 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Reads exactly `count` digits and moves the view past them. On failure the view stays put, though
// `value` may hold the digits read so far.
bool readDigits(std::string_view& text, std::size_t count, int& value) {
    if (text.size() < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(count);
    return true;
}

// Moves the view only on a match, so callers can try alternatives one after another.
bool readLiteral(std::string_view& text, std::string_view literal) {
    if (!text.starts_with(literal)) return false;
    text.remove_prefix(literal.size());
    return true;
}

// Needs no lower bound for the time, since readDigits yields no negative numbers. Second 60 admits
// a leap second, which unixSeconds counts as the start of the next minute.
bool validDateTime(int month, int day, int hour, int minute, int second) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 60;
}

// Treats the fields as UTC; the callers subtract the zone offset afterwards.
double unixSeconds(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                               hour * 3600 + minute * 60 + second);
}

// YYYY-MM-DDTHH:MM:SS[.fff](Z|±hh:mm); fractions only when `withFraction`.
std::optional<Date> parseInternetDateTime(std::string_view text, bool withFraction) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Each reader advances `text`, so the order of the calls is the format itself, and the chain
    // stops at the first mismatch.
    if (!readDigits(text, 4, year) || !readLiteral(text, "-") || !readDigits(text, 2, month) || !readLiteral(text, "-") ||
        !readDigits(text, 2, day) || !readLiteral(text, "T") || !readDigits(text, 2, hour) || !readLiteral(text, ":") ||
        !readDigits(text, 2, minute) || !readLiteral(text, ":") || !readDigits(text, 2, second)) {
        return std::nullopt;
    }
    double fraction = 0;
    if (withFraction) {
        if (!readLiteral(text, ".")) return std::nullopt;
        double scale = 0.1;
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            // Adds digit by digit: ".25" gives 2 * 0.1 + 5 * 0.01. At least one digit must follow
            // the point.
            fraction += (text[digits] - '0') * scale;
            scale /= 10;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        text.remove_prefix(digits);
    }
    int offset = 0;
    if (!readLiteral(text, "Z")) {
        // The sign must be noted before readLiteral consumes it.
        const bool negative = text.starts_with("-");
        if (!readLiteral(text, "+") && !readLiteral(text, "-")) return std::nullopt;
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, 2, offsetHours) || !readLiteral(text, ":") || !readDigits(text, 2, offsetMinutes)) {
            return std::nullopt;
        }
        offset = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
    }
    if (!text.empty() || !validDateTime(month, day, hour, minute, second)) return std::nullopt;
    // The offset is subtracted to reach UTC: 14:30 at +02:00 (7200 seconds) is 12:30.
    return Date::fromUnixSeconds(unixSeconds(year, month, day, hour, minute, second) - offset + fraction);
}

// "EEE, dd MMM yyyy HH:mm:ss Z", e.g. "Tue, 10 Jun 2025 14:30:00 +0200".
std::optional<Date> parseRFC822(std::string_view text) {
    static constexpr std::array<std::string_view, 7> weekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    bool weekdayFound = false;
    // Once a name has matched, the short circuit keeps later names from consuming more text. The
    // weekday is not compared with the date.
    for (auto weekday : weekdays) weekdayFound = weekdayFound || readLiteral(text, weekday);
    if (!weekdayFound || !readLiteral(text, ", ")) return std::nullopt;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 2, day) || !readLiteral(text, " ")) return std::nullopt;
    for (std::size_t i = 0; i < months.size() && month == 0; ++i) {
        if (readLiteral(text, months[i])) month = static_cast<int>(i) + 1;
    }
    if (month == 0 || !readLiteral(text, " ") || !readDigits(text, 4, year) || !readLiteral(text, " ") ||
        !readDigits(text, 2, hour) || !readLiteral(text, ":") || !readDigits(text, 2, minute) || !readLiteral(text, ":") ||
        !readDigits(text, 2, second) || !readLiteral(text, " ")) {
        return std::nullopt;
    }
    int offset = 0;
    if (text == "GMT" || text == "UTC" || text == "Z") {
        // Clears the zone name so that the check for leftover text passes.
        text = {};
    } else {
        const bool negative = text.starts_with("-");
        if (!readLiteral(text, "+") && !readLiteral(text, "-")) return std::nullopt;
        int offsetHours = 0, offsetMinutes = 0;
        // Unlike the ISO form, this offset has no colon: "+0200".
        if (!readDigits(text, 2, offsetHours) || !readDigits(text, 2, offsetMinutes)) return std::nullopt;
        offset = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
    }
    if (!text.empty() || !validDateTime(month, day, hour, minute, second)) return std::nullopt;
    return Date::fromUnixSeconds(unixSeconds(year, month, day, hour, minute, second) - offset);
}

}  // namespace

// Ignores case and surrounding whitespace, so " Production " is stable; the error quotes the text
// as it was passed in.
AppUpdateChannel parseAppUpdateChannel(std::string_view text) {
    const auto word = text::lowercased(text::trimmingWhitespaceAndNewlines(text));
    for (auto stable : {"stable", "release", "prod", "production", "public"}) {
        if (word == stable) return AppUpdateChannel::stable;
    }
    for (auto beta : {"beta", "preview", "pre-release", "prerelease", "rc", "test"}) {
        if (word == beta) return AppUpdateChannel::beta;
    }
    throw AppUpdateDecodingError("Canal update necunoscut: " + std::string(text));
}

std::string AppUpdateRelease::displayVersion() const {
    std::string text = "v" + version;
    // Decoded builds are never blank, but a release filled in directly may have a blank one.
    if (build && !text::trimmingWhitespaceAndNewlines(*build).empty()) text += " (" + *build + ")";
    return text;
}

// Version 1.4 with build 120 and no download address gives "1.4:120". A change of any of the three
// parts changes the id.
std::string AppUpdateRelease::id() const {
    std::string text = version;
    for (const auto* part : {&build, &downloadURL}) {
        if (*part) text += ":" + **part;
    }
    return text;
}

std::string AppUpdateRelease::normalizedVersion(std::string_view text) {
    auto version = text::trimmed(text);
    // The length check keeps a lone "v" as it is; "v1.4" becomes "1.4".
    if (version.size() >= 2 && (version.front() == 'v' || version.front() == 'V')) version.erase(0, 1);
    return version;
}

std::optional<Date> AppUpdateRelease::parseDate(std::string_view text) {
    // A date such as "2025-06-10T14:30:00Z" is not mistaken for a number, because parseDouble must
    // consume the whole text.
    if (auto seconds = parseDouble(text); seconds && std::isfinite(*seconds)) return Date::fromUnixSeconds(*seconds);
    if (auto date = parseInternetDateTime(text, true)) return date;
    if (auto date = parseInternetDateTime(text, false)) return date;
    return parseRFC822(text);
}

AppUpdateLatestResponse decodeLatestResponse(std::string_view body, AppUpdateChannel fallbackChannel) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is
    // reported as the decoder's own error type.
    auto value = json::parse(body, nullptr, false);
    if (value.is_discarded()) throw AppUpdateDecodingError("Raspunsul nu este JSON.");
    return decodeResponse(value, fallbackChannel);
}

// Like the other factories, starts from a notChecked status and sets just what its case carries;
// the remaining accessors then return none or empty text.
AppUpdateCheckStatus AppUpdateCheckStatus::checking(AppUpdateChannel channel) {
    AppUpdateCheckStatus status;
    status.case_ = Case::checking;
    status.channel_ = channel;
    return status;
}

AppUpdateCheckStatus AppUpdateCheckStatus::noPublishedBuild(AppUpdateChannel channel, Date checkedAt) {
    AppUpdateCheckStatus status;
    status.case_ = Case::noPublishedBuild;
    status.channel_ = channel;
    status.checkedAt_ = checkedAt;
    return status;
}

// `latest` may be none here, while updateAvailable requires a release.
AppUpdateCheckStatus AppUpdateCheckStatus::upToDate(AppUpdateChannel channel, std::optional<AppUpdateRelease> latest,
                                                    Date checkedAt) {
    AppUpdateCheckStatus status;
    status.case_ = Case::upToDate;
    status.channel_ = channel;
    status.latest_ = std::move(latest);
    status.checkedAt_ = checkedAt;
    return status;
}

AppUpdateCheckStatus AppUpdateCheckStatus::updateAvailable(AppUpdateChannel channel, AppUpdateRelease latest,
                                                           Date checkedAt) {
    AppUpdateCheckStatus status;
    status.case_ = Case::updateAvailable;
    status.channel_ = channel;
    status.latest_ = std::move(latest);
    status.checkedAt_ = checkedAt;
    return status;
}

AppUpdateCheckStatus AppUpdateCheckStatus::failed(AppUpdateChannel channel, std::string message, Date checkedAt,
                                                  std::optional<AppUpdateFailure> failure) {
    AppUpdateCheckStatus status;
    status.case_ = Case::failed;
    status.channel_ = channel;
    status.message_ = std::move(message);
    status.failure_ = std::move(failure);
    status.checkedAt_ = checkedAt;
    return status;
}

AppUpdateCheckStatus AppUpdateCheckStatus::notConfigured(AppUpdateChannel channel) {
    AppUpdateCheckStatus status;
    status.case_ = Case::notConfigured;
    status.channel_ = channel;
    return status;
}

}  // namespace kestrix
