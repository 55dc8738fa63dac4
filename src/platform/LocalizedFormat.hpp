#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrix {

// One value filled into a localised format: text for %@, a whole number for %d, %ld and %lld.
using LocalizedArgument = std::variant<std::string, std::int64_t>;

// Fills a format in the printf style of the localisation tables: %@ takes text, %d/%i/%ld/%lld take
// numbers, "%n$" picks argument n, %% is a percent sign. A missing argument writes nothing and an
// unknown directive is copied as it is.
std::string formatLocalized(std::string_view format, const std::vector<LocalizedArgument>& arguments);

}  // namespace kestrix
