/*
 * Folds the std::hash of successive values into one running seed, so order matters; an optional
 * adds its presence before its value.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace kestrix {

template <typename T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void hashCombine(std::size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value.has_value());
    if (value) hashCombine(seed, *value);
}

}  // namespace kestrix
