#include "multiexec/MultiExecHostResult.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrix {

std::string MultiExecHostResult::durationText(Date now) const {
    if (!startedAt) return "—";
    const auto end = finishedAt.value_or(now);
    auto seconds = end.timeIntervalSince(*startedAt);
    if (!(seconds > 0)) seconds = 0;
    // Far beyond any run; keeps the text short.
    seconds = std::min(seconds, 1e12);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2fs", seconds);
    return buffer;
}

std::vector<std::string> MultiExecHostResult::outputLines() const {
    std::vector<std::string> lines;
    if (output.empty()) return lines;
    std::size_t start = 0;
    while (true) {
        const auto end = output.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(output.substr(start));
            return lines;
        }
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
}

std::string_view multiExecStatusWord(MultiExecHostResult::Status status) {
    using Status = MultiExecHostResult::Status;
    switch (status) {
    case Status::pending: return "PENDING";
    case Status::connecting: return "CONNECT";
    case Status::running: return "RUNNING";
    case Status::success: return "OK";
    case Status::failed: return "FAIL";
    case Status::timeout: return "TIMEOUT";
    case Status::cancelled: return "STOP";
    }
    return "PENDING";
}

}  // namespace kestrix
