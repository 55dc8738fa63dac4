#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// Mixes one more hash into a running seed.
inline void mixHash(std::size_t& seed, std::size_t hash) { seed ^= hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

template <typename T>
void hashCombine(std::size_t& seed, const T& value) {
    mixHash(seed, std::hash<T>{}(value));
}

template <typename T>
void hashCombine(std::size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value.has_value());
    if (value) hashCombine(seed, *value);
}

// Feeds values in order into one hash; optionals get a presence marker, lists their length first.
class Hasher {
public:
    template <typename T>
    Hasher& combine(const T& value) {
        if constexpr (std::is_enum_v<T>) {
            mix(std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value)));
        } else if constexpr (requires { hashValue(value); }) {
            mix(hashValue(value));
        } else {
            mix(std::hash<T>{}(value));
        }
        return *this;
    }

    template <typename T>
    Hasher& combine(const std::optional<T>& value) {
        combine(value.has_value());
        if (value) combine(*value);
        return *this;
    }

    template <typename T>
    Hasher& combine(const std::vector<T>& values) {
        combine(values.size());
        for (const auto& value : values) combine(value);
        return *this;
    }

    std::size_t value() const { return seed_; }

private:
    void mix(std::size_t hash) { mixHash(seed_, hash); }
    std::size_t seed_ = 0;
};

// Hash functor for unordered containers of records that provide hashValue().
struct HashValue {
    template <typename T>
    std::size_t operator()(const T& value) const {
        return hashValue(value);
    }
};

}  // namespace kestrix
