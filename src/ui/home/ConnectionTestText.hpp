#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace kestrix {

// A connection test's result in the interface language: a sentence the tables hold as it is, or one the RDP
// probes put around values (a port, a host, a latency), rebuilt from its table key with the same values.
QString connectionTestText(const std::string& message);

// The values of `message` when it has the form of `pattern`, a sentence with "%@" for each value, or none:
// the other way round of filling a table's format. Each value but the last is as short as it can be.
std::optional<std::vector<std::string>> composedValues(std::string_view pattern, std::string_view message);

}  // namespace kestrix
