/*
 * Checks the bytes a terminal mouse event turns into, in the SGR form and in the older form of
 * three single bytes after ESC [ M. One helper builds the event and another the expected legacy
 * bytes, so the table holds only positions, codes and results. Event positions count from 0 and
 * both reports count from 1; the legacy form adds a further 32 to its numbers, which limits how
 * far it reaches.
 */
#include "terminal/TerminalMouseEvent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrix {
namespace terminal_mouse_event_test {

using Kind = TerminalMouseEvent::Kind;
using Button = TerminalMouseEvent::Button;
using Flags = TerminalMouseEvent::ModifierFlags;

TerminalMouseEvent event(Kind kind, Button button, std::int64_t column, std::int64_t row, int modifiers = 0) {
    return TerminalMouseEvent{kind, button, column, row, Flags{modifiers}, false};
}

// Takes the final byte values, with the offsets already added. Where char is signed, a value above
// 127 is stored as a negative number with the same bits, so 255 still goes in as the byte 0xFF.
std::string legacy(int cb, int cx, int cy) {
    std::string bytes = "\x1b[M";
    bytes += static_cast<char>(cb);
    bytes += static_cast<char>(cx);
    bytes += static_cast<char>(cy);
    return bytes;
}

TEST(TerminalMouseEvent, Encodings) {
    struct Case {
        const char* name;
        TerminalMouseEvent event;
        std::string sgr;
        std::optional<std::string> legacy;
    };
    // The code is a sum: middle is 1, a drag adds 32 and option 8, giving 41 in SGR and 41 + 32 =
    // 73 in legacy. Shift adds 4 and control 16, so wheel down goes from 65 to 85. Column 222
    // becomes 222 + 33 = 255; column 223 would need 256, which no byte holds, so the legacy result
    // is empty.
    const std::vector<Case> cases = {
        {"left press at origin", event(Kind::press, Button::left, 0, 0), "\x1b[<0;1;1M", legacy(32, 33, 33)},
        {"right release reports 3 with final m", event(Kind::release, Button::right, 9, 4), "\x1b[<3;10;5m",
         legacy(35, 42, 37)},
        {"middle drag with option", event(Kind::drag, Button::middle, 5, 5, Flags::option), "\x1b[<41;6;6M",
         legacy(73, 38, 38)},
        {"wheel up", event(Kind::wheelUp, Button::left, 1, 2), "\x1b[<64;2;3M", legacy(96, 34, 35)},
        {"wheel down with shift and control", event(Kind::wheelDown, Button::left, 0, 0, Flags::shift | Flags::control),
         "\x1b[<85;1;1M", legacy(117, 33, 33)},
        {"highest code: wheel down with every modifier", event(Kind::wheelDown, Button::left, 0, 0, 7), "\x1b[<93;1;1M",
         legacy(125, 33, 33)},
        {"negative row clamps to the first row", event(Kind::press, Button::left, 3, -3), "\x1b[<0;4;1M",
         legacy(32, 36, 33)},
        {"column 221 is byte 254", event(Kind::press, Button::left, 221, 0), "\x1b[<0;222;1M", legacy(32, 254, 33)},
        {"column 222 is the last that fits: byte 255", event(Kind::press, Button::left, 222, 0), "\x1b[<0;223;1M",
         legacy(32, 255, 33)},
        {"row 222 fits", event(Kind::press, Button::left, 0, 222), "\x1b[<0;1;223M", legacy(32, 33, 255)},
        {"column 223 has no legacy report", event(Kind::press, Button::left, 223, 0), "\x1b[<0;224;1M", std::nullopt},
        {"row 223 has no legacy report", event(Kind::release, Button::left, 0, 223), "\x1b[<3;1;224m", std::nullopt},
        {"far coordinates clamp to 2048 in SGR", event(Kind::press, Button::left, 5000, -3), "\x1b[<0;2048;1M",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.sgrSequence(), c.sgr) << c.name;
        EXPECT_EQ(c.event.legacySequence(), c.legacy) << c.name;
    }
}

TEST(TerminalMouseEvent, LegacyReportIsSingleBytesNotUTF8) {
    // Column 95 and beyond once went out as two-byte UTF-8 characters, which programs misread.
    for (std::int64_t column : {94, 95, 150, 222}) {
        // Column 94 gives 127, the last value that UTF-8 also writes as one byte; 95 gives 128,
        // the first that it does not.
        const auto bytes = event(Kind::press, Button::left, column, 200).legacySequence();
        ASSERT_TRUE(bytes.has_value()) << column;
        ASSERT_EQ(bytes->size(), 6u) << column;
        // Without the cast, bytes from 128 up would compare as negative numbers where char is
        // signed.
        EXPECT_EQ(static_cast<unsigned char>((*bytes)[4]), 33 + column) << column;
        EXPECT_EQ(static_cast<unsigned char>((*bytes)[5]), 233) << column;
    }
}

TEST(TerminalMouseEvent, ButtonFromRawValue) {
    EXPECT_EQ(TerminalMouseEvent::buttonFromRawValue(0), Button::left);
    EXPECT_EQ(TerminalMouseEvent::buttonFromRawValue(1), Button::middle);
    EXPECT_EQ(TerminalMouseEvent::buttonFromRawValue(2), Button::right);
    // A release reports code 3, but 3 names no button here.
    EXPECT_EQ(TerminalMouseEvent::buttonFromRawValue(3), std::nullopt);
    EXPECT_EQ(TerminalMouseEvent::buttonFromRawValue(-1), std::nullopt);
}

}  // namespace terminal_mouse_event_test
}  // namespace kestrix
