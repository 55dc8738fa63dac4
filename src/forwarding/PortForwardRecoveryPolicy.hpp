#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

// How often and how late a forward whose listener failed while serving is started again.
struct PortForwardRecoveryPolicy {
    int maximumRestartAttempts = 3;
    std::uint64_t initialBackoffNanoseconds = 1'000'000'000;
    std::uint64_t maximumBackoffNanoseconds = 8'000'000'000;

    // initial × 2^attempts (attempts clamped to 0…16), or the maximum when that overflows or reaches it.
    std::uint64_t backoffNanoseconds(int attempts) const;

    friend bool operator==(const PortForwardRecoveryPolicy&, const PortForwardRecoveryPolicy&) = default;
};

// Seconds in their shortest form with at least one digit after the point: 1.0, 2.5, 0.001.
std::string secondsText(std::uint64_t nanoseconds);

}  // namespace kestrix
