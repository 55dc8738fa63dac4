/*
 * Defines the values exchanged when a server's host key is checked: the key, the record of
 * trusting it, and the outcome of the check. An outcome is exactly one of three alternatives, made
 * by a factory and read through the accessors.
 */
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "platform/Date.hpp"

namespace kestrix {

// A server host key as the store compares it: key type and "SHA256:" fingerprint (opaque text).
struct SSHHostKey {
    std::string algorithm;
    std::string fingerprint;

    friend bool operator==(const SSHHostKey&, const SSHHostKey&) = default;
};

// When a key is trusted again or replaced, trustedAt keeps the time of the first trust, while
// lastValidatedAt moves on.
struct SSHHostKeyRecord {
    SSHHostKey key;
    Date trustedAt;
    Date lastValidatedAt;

    friend bool operator==(const SSHHostKeyRecord&, const SSHHostKeyRecord&) = default;
};

class SSHHostKeyVerificationResult {
public:
    struct Trusted {
        SSHHostKeyRecord record;
        friend bool operator==(const Trusted&, const Trusted&) = default;
    };
    // The record holds the key on file and receivedKey the one the server presented, so a caller
    // can show both.
    struct Changed {
        SSHHostKeyRecord record;
        SSHHostKey receivedKey;
        friend bool operator==(const Changed&, const Changed&) = default;
    };
    struct Unknown {
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    static SSHHostKeyVerificationResult trusted(SSHHostKeyRecord record) { return {Trusted{std::move(record)}}; }
    static SSHHostKeyVerificationResult changed(SSHHostKeyRecord record, SSHHostKey key) {
        return {Changed{std::move(record), std::move(key)}};
    }
    static SSHHostKeyVerificationResult unknown() { return {Unknown{}}; }

    // Null for any other outcome. The pointer leads into this object, so the result must be kept
    // alive while it is used, not left as a temporary.
    const Trusted* asTrusted() const { return std::get_if<Trusted>(&value_); }
    const Changed* asChanged() const { return std::get_if<Changed>(&value_); }
    bool isUnknown() const { return std::holds_alternative<Unknown>(value_); }

    friend bool operator==(const SSHHostKeyVerificationResult&, const SSHHostKeyVerificationResult&) = default;

private:
    using Value = std::variant<Trusted, Changed, Unknown>;
    // Private, so that new outcomes come from the factories; not explicit, because they return a
    // braced alternative.
    SSHHostKeyVerificationResult(Value value) : value_(std::move(value)) {}
    Value value_;
};

// Strict reading: every member required, throws nlohmann::json::exception.
void to_json(nlohmann::json& json, const SSHHostKey& key);
void from_json(const nlohmann::json& json, SSHHostKey& key);
void to_json(nlohmann::json& json, const SSHHostKeyRecord& record);
void from_json(const nlohmann::json& json, SSHHostKeyRecord& record);

std::size_t hashValue(const SSHHostKey& key);
std::size_t hashValue(const SSHHostKeyRecord& record);

}  // namespace kestrix
