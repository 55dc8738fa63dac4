#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

struct ParsedVersion {
    std::vector<std::int64_t> components;  // never empty
    std::vector<std::string> preRelease;   // lower-cased identifiers

    friend bool operator==(const ParsedVersion&, const ParsedVersion&) = default;
};

// "v1.2.3-beta.2" gives components 1, 2, 3 and identifiers "beta", "2".
ParsedVersion parseVersion(std::string_view text);

// -1, 0 or 1 as left is older than, equal to or newer than right; never fails.
int compareAppVersions(std::string_view left, std::string_view right);
int comparePreReleaseIdentifiers(const std::vector<std::string>& left, const std::vector<std::string>& right);
// Absent or blank builds compare as equal; all-digit builds by value, others in natural order.
int compareBuildNumbers(const std::optional<std::string>& left, const std::optional<std::string>& right);
// Both texts made only of ASCII digits.
int compareNumericBuildStrings(std::string_view left, std::string_view right);
// The natural ordering of file browsers: numbers by value, letters without regard to case.
int localizedStandardCompare(std::string_view left, std::string_view right);

}  // namespace kestrix
