#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

// SSH_MSG_USERAUTH_FAILURE: the methods that can continue.
struct SSHUserAuthFailure {
    std::vector<std::string> availableMethods;
    bool partialSuccess = false;

    // The methods joined with ", ", or "niciuna" when the server listed none.
    std::string methodsText() const;

    friend bool operator==(const SSHUserAuthFailure&, const SSHUserAuthFailure&) = default;
};

// One decoded server reply of the user-authentication protocol.
class SSHUserAuthResponse {
public:
    struct Failure {
        SSHUserAuthFailure failure;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    struct Banner {
        std::string message;
        std::string languageTag;
        friend bool operator==(const Banner&, const Banner&) = default;
    };
    struct PublicKeyOK {
        std::string algorithmName;
        ByteBuffer publicKeyBlob;
        friend bool operator==(const PublicKeyOK&, const PublicKeyOK&) = default;
    };
    struct Success {
        friend bool operator==(const Success&, const Success&) = default;
    };
    using Value = std::variant<Failure, Banner, PublicKeyOK, Success>;

    SSHUserAuthResponse(Value value) : value_(std::move(value)) {}  // NOLINT: implicit from a case

    // Nothing when the payload is not one of messages 51, 52, 53 and 60.
    static std::optional<SSHUserAuthResponse> parse(std::span<const std::uint8_t> payload);

    const Value& value() const { return value_; }
    friend bool operator==(const SSHUserAuthResponse&, const SSHUserAuthResponse&) = default;

private:
    Value value_;
};

inline constexpr std::string_view sshConnectionServiceName = "ssh-connection";

ByteBuffer makeUserAuthNoneRequest(std::string_view username, std::string_view service);
ByteBuffer makeUserAuthPasswordRequest(std::string_view username, std::string_view password, std::string_view service);
// The "publickey" request without its signature (query) or with it (signed).
ByteBuffer makeUserAuthPublicKeyRequest(std::string_view username, std::string_view algorithm,
                                        std::span<const std::uint8_t> publicKeyBlob,
                                        std::optional<std::span<const std::uint8_t>> signatureBlob);
// What a public-key signature covers: the session identifier, then the signed request without its signature.
ByteBuffer makePublicKeySignedData(std::span<const std::uint8_t> sessionIdentifier, std::string_view username,
                                   std::string_view algorithm, std::span<const std::uint8_t> publicKeyBlob);

// Signature algorithms to try for an agent or key file of this key type, in order.
std::vector<std::string> signatureAlgorithmsForKeyType(std::string_view keyType);
bool isSupportedAgentKeyType(std::string_view keyType);

}  // namespace kestrix
