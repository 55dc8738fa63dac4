/*
 * Keeps certificate fingerprints in a JSON object that is read from disk again on each lookup or
 * change, so there is no copy in memory to go stale. Changes load the whole list, alter one record
 * and replace the file, with the mutex held throughout so that two threads cannot lose each
 * other's change. The list is checked in full on loading, and an exception there ends the call
 * before it writes.
 */
#include "rdp/RDPCertificateTrustStore.hpp"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

nlohmann::json readRecords(const std::filesystem::path& file) {
    const auto contents = readStoreFile(file);
    if (!contents) return nlohmann::json::object();
    // With exceptions off, bad syntax yields a discarded value, which is not an object either; the
    // next check covers both cases.
    auto records = nlohmann::json::parse(*contents, nullptr, false);
    if (!records.is_object()) throw UnreadableFileError("the list of trusted RDP certificates is not valid JSON");
    // One bad value rejects the whole list, so lookups can take a found entry as a string without
    // checking it again.
    for (const auto& [key, value] : records.items()) {
        if (!value.is_string() || !isSHA256Fingerprint(value.get<std::string>())) {
            throw UnreadableFileError("the list of trusted RDP certificates holds a value that is not a fingerprint");
        }
    }
    return records;
}

}  // namespace

bool isSHA256Fingerprint(std::string_view text) {
    // 32 pairs and the 31 colons between them make 95 characters; the colons stand at indexes 2, 5
    // and so on up to 92.
    if (text.size() != 32 * 3 - 1) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool separator = i % 3 == 2;
        if (separator ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

RDPCertificateTrustStore::RDPCertificateTrustStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path RDPCertificateTrustStore::defaultFileURL() {
    const auto home = paths::homeDirectory();
    return (home ? *home : paths::temporaryDirectory()) / ".kestrix" / "rdp_known_certificates.json";
}

// " Server01 " with port 3389 becomes "server01:3389", so spelling variants share one record.
std::string RDPCertificateTrustStore::recordKey(std::string_view hostname, std::int64_t port) {
    return text::lowercased(text::trimmingWhitespaceAndNewlines(hostname)) + ":" + std::to_string(port);
}

std::optional<std::string> RDPCertificateTrustStore::trustedFingerprint(std::string_view hostname, std::int64_t port) {
    std::lock_guard lock(mutex_);
    const auto records = readRecords(file_);
    const auto entry = records.find(recordKey(hostname, port));
    if (entry == records.end()) return std::nullopt;
    return entry->get<std::string>();
}

void RDPCertificateTrustStore::trust(const RDPCertificateTrustRequest& request) {
    // Writing a value that readRecords rejects would make later calls throw, so it is refused
    // first.
    if (!isSHA256Fingerprint(request.fingerprint)) throw std::invalid_argument("not a SHA-256 certificate fingerprint");
    std::lock_guard lock(mutex_);
    auto records = readRecords(file_);
    records[recordKey(request.hostname, request.port)] = request.fingerprint;
    if (!paths::ensurePrivateDirectory(file_.parent_path())) {
        throw std::runtime_error("the folder of the trusted RDP certificates cannot be used");
    }
    writeFileAtomically(file_, records.dump(2), 0600);
}

void RDPCertificateTrustStore::forget(std::string_view hostname, std::int64_t port) {
    std::lock_guard lock(mutex_);
    auto records = readRecords(file_);
    // Without a matching record the file is not rewritten.
    if (records.erase(recordKey(hostname, port)) == 0) return;
    writeFileAtomically(file_, records.dump(2), 0600);
}

}  // namespace kestrix
