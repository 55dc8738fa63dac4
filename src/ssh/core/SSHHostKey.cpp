/*
 * Reads and writes host keys and their trust records as JSON, and hashes both. A record nests its
 * key as an object and stores its two dates as plain numbers of seconds since the reference date.
 */
#include "ssh/core/SSHHostKey.hpp"

#include <nlohmann/json.hpp>

#include "platform/Hasher.hpp"

namespace kestrix {

namespace {

// The explicit check puts the member's name into the error text. A missing member throws from at()
// before it.
double decodeDate(const nlohmann::json& json, const char* member) {
    const auto& value = json.at(member);
    if (!value.is_number()) throw nlohmann::json::type_error::create(302, std::string(member) + " must be a number", &json);
    return value.get<double>();
}

}  // namespace

void to_json(nlohmann::json& json, const SSHHostKey& key) {
    json = nlohmann::json{{"algorithm", key.algorithm}, {"fingerprint", key.fingerprint}};
}

void from_json(const nlohmann::json& json, SSHHostKey& key) {
    // Filled completely before it replaces `key`, so a failed read leaves the caller's value
    // untouched.
    SSHHostKey decoded;
    json.at("algorithm").get_to(decoded.algorithm);
    json.at("fingerprint").get_to(decoded.fingerprint);
    key = std::move(decoded);
}

void to_json(nlohmann::json& json, const SSHHostKeyRecord& record) {
    json = nlohmann::json{
        {"key", record.key},
        {"trustedAt", record.trustedAt.secondsSinceReferenceDate},
        {"lastValidatedAt", record.lastValidatedAt.secondsSinceReferenceDate},
    };
}

void from_json(const nlohmann::json& json, SSHHostKeyRecord& record) {
    // As with the key alone, `record` changes only once every member has been read.
    SSHHostKeyRecord decoded;
    json.at("key").get_to(decoded.key);
    decoded.trustedAt = Date{decodeDate(json, "trustedAt")};
    decoded.lastValidatedAt = Date{decodeDate(json, "lastValidatedAt")};
    record = std::move(decoded);
}

std::size_t hashValue(const SSHHostKey& key) { return Hasher().combine(key.algorithm).combine(key.fingerprint).value(); }

std::size_t hashValue(const SSHHostKeyRecord& record) {
    return Hasher().combine(record.key).combine(record.trustedAt).combine(record.lastValidatedAt).value();
}

}  // namespace kestrix
