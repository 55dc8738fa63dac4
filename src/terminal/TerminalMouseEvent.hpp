#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// One mouse report for the remote program, in SGR (mode 1006) or legacy form.
struct TerminalMouseEvent {
    enum class Kind { press, release, drag, wheelUp, wheelDown };

    enum class Button : int { left = 0, middle = 1, right = 2 };

    struct ModifierFlags {
        static constexpr int shift = 1;
        static constexpr int option = 2;
        static constexpr int control = 4;

        int rawValue = 0;

        bool contains(int flag) const { return (rawValue & flag) == flag; }
        friend bool operator==(const ModifierFlags&, const ModifierFlags&) = default;
    };

    Kind kind = Kind::press;
    Button button = Button::left;
    std::int64_t column = 0;
    std::int64_t row = 0;
    ModifierFlags modifiers;
    bool usesSGREncoding = false;

    static std::optional<Button> buttonFromRawValue(int rawValue);
    static std::string_view kindName(Kind kind);

    // Button code shared by both encodings, modifiers included.
    int buttonCode() const;
    // ESC [ < code ; x ; y M|m with 1-based coordinates clamped to 1 ... 2048.
    std::string sgrSequence() const;
    // ESC [ M and three single bytes (32 + value). Raw bytes, not UTF-8 text: they go to the channel as they
    // are. None when the column or row lies beyond what one byte holds (222, 0-based).
    std::optional<std::string> legacySequence() const;

    friend bool operator==(const TerminalMouseEvent&, const TerminalMouseEvent&) = default;
};

}  // namespace kestrix
