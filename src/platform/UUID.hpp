#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// A 128-bit identifier; text form is the canonical 8-4-4-4-12 hex grouping, written upper case.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() = default;  // the nil UUID
    constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A fresh random (version 4) identifier.
    static UUID random();
    // Accepts exactly the 36-character hyphenated form, hex digits in either case.
    static std::optional<UUID> parse(std::string_view text);

    std::string uuidString() const;  // upper case
    const Bytes& bytes() const { return bytes_; }
    bool isNil() const;

    friend constexpr bool operator==(const UUID&, const UUID&) = default;
    friend constexpr auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

std::size_t hashValue(const UUID& uuid);

}  // namespace kestrix

template <>
struct std::hash<kestrix::UUID> {
    std::size_t operator()(const kestrix::UUID& uuid) const noexcept { return kestrix::hashValue(uuid); }
};
