/*
 * Computes the capped exponential wait before a listener restart and formats such waits for the
 * log.
 */
#include "forwarding/PortForwardRecoveryPolicy.hpp"

#include <algorithm>
#include <charconv>

namespace kestrix {

std::uint64_t PortForwardRecoveryPolicy::backoffNanoseconds(int attempts) const {
    const int exponent = std::clamp(attempts, 0, 16);
    std::uint64_t product = 0;
    // With the defaults, counts 0 to 3 give 1, 2, 4 and 8 seconds; 4 would give 16 and is cut to
    // 8.
    if (__builtin_mul_overflow(initialBackoffNanoseconds, std::uint64_t{1} << exponent, &product)) return maximumBackoffNanoseconds;
    return product < maximumBackoffNanoseconds ? product : maximumBackoffNanoseconds;
}

std::string secondsText(std::uint64_t nanoseconds) {
    const double seconds = static_cast<double>(nanoseconds) / 1'000'000'000.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, result.ptr);
    // A whole number comes out of to_chars without a point; exponent forms are left alone.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace kestrix
