#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "rdp/RDPTransporting.hpp"

namespace kestrix {

// 32 lower-case hex pairs joined by ":", the only form a fingerprint takes on the client's command line.
bool isSHA256Fingerprint(std::string_view text);

// The server certificates the user trusted, per host name and port.
class RDPCertificateTrusting {
public:
    virtual ~RDPCertificateTrusting() = default;
    // Throws UnreadableFileError when the trust list exists but cannot be read.
    virtual std::optional<std::string> trustedFingerprint(std::string_view hostname, std::int64_t port) = 0;
    // Replaces any fingerprint trusted before for the same host name and port.
    virtual void trust(const RDPCertificateTrustRequest& request) = 0;
    // Nothing is trusted for the host name and port afterwards; nothing happens when nothing was.
    virtual void forget(std::string_view hostname, std::int64_t port) = 0;
};

// Trusted RDP server certificates in ~/.kestrix/rdp_known_certificates.json: one SHA-256 fingerprint per
// "host:port". A file that cannot be read is never overwritten. Thread-safe.
class RDPCertificateTrustStore final : public RDPCertificateTrusting {
public:
    explicit RDPCertificateTrustStore(std::filesystem::path file = defaultFileURL());

    static std::filesystem::path defaultFileURL();
    // Host name trimmed and in lower case, ":" and the port in decimal.
    static std::string recordKey(std::string_view hostname, std::int64_t port);

    std::optional<std::string> trustedFingerprint(std::string_view hostname, std::int64_t port) override;
    void trust(const RDPCertificateTrustRequest& request) override;
    void forget(std::string_view hostname, std::int64_t port) override;

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

}  // namespace kestrix
