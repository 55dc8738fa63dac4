// Command lines for the risk analyser: it must never fail, its reasons come sorted and once each, a line it
// rates harmless has no reasons, and every segment the splitter returns is trimmed and splits no further.
#include "ai/ShellCommandRiskAnalyzer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using kestrix::ShellCommandRiskAnalyzer;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    const auto parsed = ShellCommandRiskAnalyzer::parseCommands(line);
    for (const auto& segment : parsed.segments) {
        if (segment.empty() || isBlank(segment.front()) || isBlank(segment.back())) __builtin_trap();
        const auto again = ShellCommandRiskAnalyzer::parseCommands(segment);
        if (again.segments.size() != 1 || again.segments.front() != segment) __builtin_trap();
        for (const auto& word : ShellCommandRiskAnalyzer::tokenize(segment)) {
            if (word.empty()) __builtin_trap();
        }
    }

    const auto assessment = ShellCommandRiskAnalyzer::analyze(line);
    if (!std::ranges::is_sorted(assessment.reasons)) __builtin_trap();
    if (std::ranges::adjacent_find(assessment.reasons) != assessment.reasons.end()) __builtin_trap();
    if ((assessment.level == ShellCommandRiskAnalyzer::Level::none) != assessment.reasons.empty()) __builtin_trap();
    if (assessment.commands.size() > parsed.segments.size()) __builtin_trap();
    if (ShellCommandRiskAnalyzer::analyze(line) != assessment) __builtin_trap();
    return 0;
}
