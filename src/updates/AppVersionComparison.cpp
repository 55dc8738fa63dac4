/*
 * Orders app versions and build numbers, returning -1, 0 or 1 for older, equal or newer.
 * compareAppVersions splits both texts with parseVersion into numeric components and pre-release
 * identifiers, compares the components first and falls back on comparePreReleaseIdentifiers.
 * Builds go through compareBuildNumbers on their own path. Both paths end in
 * localizedStandardCompare, an ICU collation, where text cannot be compared as numbers.
 */
#include "updates/AppVersionComparison.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include "platform/Text.hpp"
#include "updates/AppUpdateRecords.hpp"

namespace kestrix {

namespace {

int sign(auto difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

// Gives none for text that is not wholly a number or exceeds 64 bits: parseVersion then adds no
// component, and comparePreReleaseIdentifiers compares as text.
std::optional<std::int64_t> decimalInteger(std::string_view text, bool allowSign) {
    if (allowSign && !text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (!allowSign && text.front() == '-')) return std::nullopt;
    if (text.front() == '-' && (text.size() == 1 || text[1] == '-')) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Matches prefixes, so "beta2" ranks as beta. Expects lowercase, which parseVersion provides;
// other words and plain numbers rank after "rc".
int rank(std::string_view identifier) {
    if (identifier.starts_with("alpha")) return 0;
    if (identifier.starts_with("beta")) return 1;
    if (identifier.starts_with("rc")) return 2;
    return 3;
}

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

}  // namespace

ParsedVersion parseVersion(std::string_view input) {
    const auto text = AppUpdateRelease::normalizedVersion(input);
    // Both views point into `text`, which must outlive them.
    std::string_view core = text;
    std::string_view preRelease;
    // Split at the first "-" only, dropping empty pieces.
    if (auto dash = text.find('-'); dash != std::string::npos) {
        std::string_view before = std::string_view(text).substr(0, dash);
        std::string_view after = std::string_view(text).substr(dash + 1);
        if (!before.empty()) {
            // "1.4-beta.2" gives core "1.4" and pre-release "beta.2"; "1.4-" has an empty
            // pre-release and counts as a plain release.
            core = before;
            preRelease = after;
        } else {
            // With nothing before the dash, "-5" is read as core "5".
            core = after.empty() ? std::string_view(text) : after;
        }
    }

    ParsedVersion parsed;
    std::size_t offset = 0;
    std::string run;
    bool runIsASCII = true;
    auto finishRun = [&] {
        if (!run.empty() && runIsASCII) {
            if (auto value = decimalInteger(run, false)) parsed.components.push_back(*value);
        }
        run.clear();
        runIsASCII = true;
    };
    while (offset < core.size()) {
        const auto scalar = text::decodeUTF8Scalar(core, offset);
        // u_isdigit also accepts digits of other scripts; a run containing one is dropped whole.
        if (u_isdigit(static_cast<UChar32>(scalar.value))) {
            run.append(core.substr(offset, scalar.length));
            runIsASCII = runIsASCII && scalar.value < 0x80;
        } else {
            // Any other character ends a number, so "1.4b2" gives 1, 4, 2.
            finishRun();
        }
        offset += scalar.length;
    }
    finishRun();
    // Text without usable digits compares as version 0.
    if (parsed.components.empty()) parsed.components.push_back(0);

    std::string identifier;
    offset = 0;
    auto finishIdentifier = [&] {
        if (!identifier.empty()) parsed.preRelease.push_back(text::lowercased(identifier));
        identifier.clear();
    };
    while (offset < preRelease.size()) {
        const auto scalar = text::decodeUTF8Scalar(preRelease, offset);
        // Everything but letters and digits separates identifiers, so "beta-2" and "beta.2" are
        // the same.
        if (u_isalnum(static_cast<UChar32>(scalar.value))) {
            identifier.append(preRelease.substr(offset, scalar.length));
        } else {
            finishIdentifier();
        }
        offset += scalar.length;
    }
    finishIdentifier();
    return parsed;
}

int compareAppVersions(std::string_view left, std::string_view right) {
    const auto a = parseVersion(left);
    const auto b = parseVersion(right);
    const auto length = std::max(a.components.size(), b.components.size());
    for (std::size_t i = 0; i < length; ++i) {
        // Missing components count as 0, which makes "1.4" equal to "1.4.0".
        const std::int64_t x = i < a.components.size() ? a.components[i] : 0;
        const std::int64_t y = i < b.components.size() ? b.components[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.preRelease.empty() && b.preRelease.empty()) return 0;
    // A release is newer than its own pre-releases: "1.4" beats "1.4-rc".
    if (a.preRelease.empty()) return 1;
    if (b.preRelease.empty()) return -1;
    return comparePreReleaseIdentifiers(a.preRelease, b.preRelease);
}

// The first difference decides; if one list runs out first it is the older, so "beta" comes before
// "beta.2".
int comparePreReleaseIdentifiers(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    for (std::size_t i = 0;; ++i) {
        const bool leftEnds = i >= left.size();
        const bool rightEnds = i >= right.size();
        if (leftEnds && rightEnds) return 0;
        if (leftEnds) return -1;
        if (rightEnds) return 1;
        const auto x = decimalInteger(left[i], true);
        const auto y = decimalInteger(right[i], true);
        if (x && y) {
            if (*x != *y) return *x < *y ? -1 : 1;
            continue;
        }
        if (const int difference = rank(left[i]) - rank(right[i]); difference != 0) return sign(difference);
        if (const int order = localizedStandardCompare(left[i], right[i]); order != 0) return order;
    }
}

// Compares digit strings of any length without overflow. After leading zeros are stripped the
// longer one is larger, and at equal length text order is numeric order: "007" is below "12".
int compareNumericBuildStrings(std::string_view left, std::string_view right) {
    auto stripZeros = [](std::string_view text) {
        const auto first = text.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view("0") : text.substr(first);
    };
    left = stripZeros(left);
    right = stripZeros(right);
    if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
    return sign(left.compare(right));
}

// A missing or blank build on either side gives 0, meaning no order can be told.
int compareBuildNumbers(const std::optional<std::string>& left, const std::optional<std::string>& right) {
    if (!left || !right) return 0;
    const auto a = text::trimmingWhitespaceAndNewlines(*left);
    const auto b = text::trimmingWhitespaceAndNewlines(*right);
    if (a.empty() || b.empty()) return 0;
    auto allDigits = [](std::string_view text) {
        return text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (allDigits(a) && allDigits(b)) return compareNumericBuildStrings(a, b);
    return localizedStandardCompare(a, b);
}

int localizedStandardCompare(std::string_view left, std::string_view right) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(nullptr, &status));
    if (U_SUCCESS(status)) {
        // Numeric collation puts "beta2" before "beta10"; secondary strength ignores case but not
        // accents.
        ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    }
    // ICU calls pass an earlier failure through `status`, so one check covers opening and both
    // attributes. Byte order is the fallback.
    if (U_FAILURE(status)) return sign(left.compare(right));
    const auto result = ucol_strcollUTF8(collator.get(), left.data(), static_cast<std::int32_t>(left.size()), right.data(),
                                         static_cast<std::int32_t>(right.size()), &status);
    if (U_FAILURE(status)) return sign(left.compare(right));
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace kestrix
