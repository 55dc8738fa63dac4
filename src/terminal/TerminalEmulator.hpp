#pragma once

#include "terminal/TerminalScreen.hpp"
#include "terminal/TerminalVTParser.hpp"

#include <string_view>

namespace kestrix::TerminalANSIEmulator {

// Output bytes in, screen state out: a VTParser feeding a Screen. Owned by one RenderWorker; tests drive it
// directly.
class Emulator : public Screen {
public:
    Emulator(std::int64_t columns, std::int64_t rows, std::int64_t maximumBufferedRows);
    Emulator(const Emulator& other);
    Emulator& operator=(const Emulator&) = delete;

    void consume(std::string_view bytes);
    Snapshot makeSnapshot(bool showsCursor);
    const VTParser& parser() const { return parser_; }

private:
    VTParser parser_;
};

}  // namespace kestrix::TerminalANSIEmulator
