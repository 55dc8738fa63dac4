#include "ssh/session/SSHUserAuthMessages.hpp"

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

namespace {

std::string decodeUTF8(const ByteBuffer& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (!isValidUTF8(text)) throw SSHError::handshakeFailed("String SSH invalid UTF-8");
    return text;
}

void appendUserAuthPrefix(ByteBuffer& buffer, std::string_view username, std::string_view service, std::string_view method) {
    appendSSHByte(buffer, 50);
    appendSSHString(buffer, username);
    appendSSHString(buffer, service);
    appendSSHString(buffer, method);
}

}  // namespace

std::string SSHUserAuthFailure::methodsText() const {
    if (availableMethods.empty()) return "niciuna";
    std::string text;
    for (const auto& method : availableMethods) {
        if (!text.empty()) text += ", ";
        text += method;
    }
    return text;
}

std::optional<SSHUserAuthResponse> SSHUserAuthResponse::parse(std::span<const std::uint8_t> payload) {
    const std::uint8_t number = payload.empty() ? 0 : payload[0];
    SSHWireReader reader(payload);
    switch (number) {
    case 51: {
        reader.readByte();
        SSHUserAuthFailure failure;
        failure.availableMethods = reader.readNameList();
        failure.partialSuccess = reader.readByte() != 0;
        return SSHUserAuthResponse(Failure{std::move(failure)});
    }
    case 52:
        return SSHUserAuthResponse(Success{});
    case 53: {
        reader.readByte();
        auto message = decodeUTF8(reader.readString());
        auto language = decodeUTF8(reader.readString());
        return SSHUserAuthResponse(Banner{std::move(message), std::move(language)});
    }
    case 60: {
        reader.readByte();
        auto algorithm = decodeUTF8(reader.readString());
        auto blob = reader.readString();
        return SSHUserAuthResponse(PublicKeyOK{std::move(algorithm), std::move(blob)});
    }
    default:
        return std::nullopt;
    }
}

ByteBuffer makeUserAuthNoneRequest(std::string_view username, std::string_view service) {
    ByteBuffer buffer;
    appendUserAuthPrefix(buffer, username, service, "none");
    return buffer;
}

ByteBuffer makeUserAuthPasswordRequest(std::string_view username, std::string_view password, std::string_view service) {
    ByteBuffer buffer;
    appendUserAuthPrefix(buffer, username, service, "password");
    appendSSHBoolean(buffer, false);
    appendSSHString(buffer, password);
    return buffer;
}

ByteBuffer makeUserAuthPublicKeyRequest(std::string_view username, std::string_view algorithm,
                                        std::span<const std::uint8_t> publicKeyBlob,
                                        std::optional<std::span<const std::uint8_t>> signatureBlob) {
    ByteBuffer buffer;
    appendUserAuthPrefix(buffer, username, sshConnectionServiceName, "publickey");
    appendSSHBoolean(buffer, signatureBlob.has_value());
    appendSSHString(buffer, algorithm);
    appendSSHString(buffer, publicKeyBlob);
    if (signatureBlob) appendSSHString(buffer, *signatureBlob);
    return buffer;
}

ByteBuffer makePublicKeySignedData(std::span<const std::uint8_t> sessionIdentifier, std::string_view username,
                                   std::string_view algorithm, std::span<const std::uint8_t> publicKeyBlob) {
    ByteBuffer buffer;
    appendSSHString(buffer, sessionIdentifier);
    appendUserAuthPrefix(buffer, username, sshConnectionServiceName, "publickey");
    appendSSHBoolean(buffer, true);
    appendSSHString(buffer, algorithm);
    appendSSHString(buffer, publicKeyBlob);
    return buffer;
}

std::vector<std::string> signatureAlgorithmsForKeyType(std::string_view keyType) {
    if (keyType == "ssh-ed25519") return {"ssh-ed25519"};
    if (keyType == "ecdsa-sha2-nistp256") return {"ecdsa-sha2-nistp256"};
    if (keyType == "ssh-rsa") return {"rsa-sha2-512", "rsa-sha2-256"};
    return {};
}

bool isSupportedAgentKeyType(std::string_view keyType) {
    return keyType == "ssh-ed25519" || keyType == "ecdsa-sha2-nistp256" || keyType == "ssh-rsa";
}

}  // namespace kestrix
