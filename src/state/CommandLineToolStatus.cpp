/*
 * Joins version, path and message with a middle dot, skipping an absent or empty version or path:
 * "1.2" without a path and "ok" give "1.2 · ok".
 */
#include "state/CommandLineToolStatus.hpp"

#include <vector>

namespace kestrix {

std::string AICLIHealthCheckResult::summaryText() const {
    std::vector<std::string_view> parts;
    if (version && !version->empty()) parts.push_back(*version);
    if (executablePath && !executablePath->empty()) parts.push_back(*executablePath);
    parts.push_back(message);
    std::string summary;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) summary += " \u00B7 ";
        summary += parts[i];
    }
    return summary;
}

}  // namespace kestrix
