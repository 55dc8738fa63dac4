#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrix {

// Text raw values of an enumeration. Specialise with
//   static constexpr std::array table{std::pair{E::a, std::string_view("a")}, ...};
// listing the cases in declaration order.
template <typename E>
struct RawValues;

template <typename E>
concept RawRepresentable = std::is_enum_v<E> && requires { RawValues<E>::table; };

template <RawRepresentable E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [candidate, text] : RawValues<E>::table) {
        if (candidate == value) return text;
    }
    return {};
}

// Exact, case-sensitive match; anything else gives nothing.
template <RawRepresentable E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [candidate, raw] : RawValues<E>::table) {
        if (raw == text) return candidate;
    }
    return std::nullopt;
}

// Every case in declaration order.
template <RawRepresentable E>
constexpr auto allCases() {
    constexpr auto& table = RawValues<E>::table;
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].first;
    return cases;
}

}  // namespace kestrix
