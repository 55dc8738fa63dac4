// Random bytes, cut into chunks, through consume, resize and snapshots: nothing may crash or hang.
#include "terminal/TerminalEmulator.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using kestrix::TerminalANSIEmulator::Emulator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes pick the grid size; the rest is output, cut where a 0xFF byte stands.
    Emulator parser(20 + data[0] % 100, 8 + data[1] % 40, 500);
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    int chunk = 0;
    while (!rest.empty()) {
        const auto cut = rest.find('\xFF');
        const auto piece = rest.substr(0, cut);
        parser.consume(piece);
        if (++chunk % 3 == 0) parser.makeSnapshot(true);
        if (chunk % 7 == 0) parser.resize(20 + static_cast<std::uint8_t>(piece.empty() ? 0 : piece[0]) % 90, 8 + chunk % 30);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    const auto snapshot = parser.makeSnapshot(true);
    (void)snapshot.plainTextLines();
    return 0;
}
