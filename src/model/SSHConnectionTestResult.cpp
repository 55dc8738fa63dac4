/*
 * Hashes a connection test result from the same members its defaulted == compares; a member that
 * == ignores must stay out of the hash too.
 */
#include "model/SSHConnectionTestResult.hpp"

#include "platform/Hasher.hpp"

namespace kestrix {

std::size_t hashValue(const SSHConnectionTestResult& result) {
    return Hasher()
        .combine(result.isSuccess)
        .combine(rawValue(result.stage))
        .combine(result.message)
        .combine(result.latencyMilliseconds)
        .combine(result.transportBackend)
        .combine(result.remoteBanner)
        .combine(result.hostKeyFingerprint)
        .value();
}

}  // namespace kestrix
