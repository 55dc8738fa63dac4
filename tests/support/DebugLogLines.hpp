#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/RuntimeLog.hpp"

namespace kestrix::test {

// The debug-log lines written since this object was made, read back from the log files. The log is
// shared by the whole process, so a test counts only the lines of its own time, whatever ran before it.
class DebugLogLines {
public:
    DebugLogLines() {
        ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
        const auto lines = allLines();
        if (!lines.empty()) mark_ = lines.back();
    }

    // Lines since the start that hold `needle`.
    std::size_t count(const std::string& needle) const {
        const auto lines = allLines();
        auto begin = lines.begin();
        if (mark_) {
            // Every line carries its time to the millisecond: the last copy of the mark is where this test began.
            if (const auto at = std::find(lines.rbegin(), lines.rend(), *mark_); at != lines.rend()) begin = at.base();
        }
        return static_cast<std::size_t>(
            std::count_if(begin, lines.end(), [&](const std::string& line) { return line.find(needle) != std::string::npos; }));
    }

private:
    // Every line of the rotated files and the current one, oldest first.
    static std::vector<std::string> allLines() {
        RuntimeLog::flushForTesting();
        const auto file = RuntimeLog::logFileURL();
        std::vector<std::string> lines;
        for (const auto& path : {file.string() + ".3", file.string() + ".2", file.string() + ".1", file.string()}) {
            std::ifstream in(path);
            for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
        }
        return lines;
    }

    std::optional<std::string> mark_;
};

}  // namespace kestrix::test
