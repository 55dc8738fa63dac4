#include "ssh/library/LibrarySSHDelegates.hpp"

#include "platform/Base64.hpp"

#include <filesystem>

#include <libssh/libssh.h>
#include <openssl/evp.h>

#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHParsedHostKey.hpp"
#include "ssh/transport/SSHPrivateKey.hpp"

namespace kestrix {

void LibrarySSHKeyDeleter::operator()(ssh_key_struct* key) const noexcept { ssh_key_free(key); }

namespace {

template <typename Bytes>
void wipe(Bytes& bytes) {
    if (!bytes.empty()) secureWipe(bytes.data(), bytes.size());
}

}  // namespace

LibrarySSHKeyPtr convertToLibraryPrivateKey(const SSHPrivateKey& key) {
    // An unencrypted openssh-key-v1 container built from the loaded key's public blob and raw private bytes.
    SSHWireReader blobReader(key.publicKeyBlob);
    const std::string type = blobReader.readText();
    SecretBytes section;
    ByteBuffer scratch;
    auto appendScratch = [&] {
        section.insert(section.end(), scratch.begin(), scratch.end());
        wipe(scratch);
        scratch.clear();
    };
    ByteBuffer check(4);
    fillRandom(check);
    scratch.insert(scratch.end(), check.begin(), check.end());
    scratch.insert(scratch.end(), check.begin(), check.end());
    appendSSHString(scratch, type);
    if (key.algorithm == SSHPrivateKey::Algorithm::sshEd25519) {
        const ByteBuffer publicKey = blobReader.readString();
        appendSSHString(scratch, publicKey);
        appendScratch();
        SecretBytes combined(key.privateKeyMaterial.begin(), key.privateKeyMaterial.end());
        combined.insert(combined.end(), publicKey.begin(), publicKey.end());
        appendSSHUInt32(scratch, static_cast<std::uint32_t>(combined.size()));
        appendScratch();
        section.insert(section.end(), combined.begin(), combined.end());
    } else {
        const std::string curve = blobReader.readText();
        const ByteBuffer point = blobReader.readString();
        appendSSHString(scratch, curve);
        appendSSHString(scratch, point);
        appendScratch();
        ByteBuffer scalar;
        appendSSHMPInt(scalar, key.privateKeyMaterial);
        section.insert(section.end(), scalar.begin(), scalar.end());
        wipe(scalar);
    }
    appendSSHString(scratch, std::string_view{});
    appendScratch();
    for (std::uint8_t pad = 1; section.size() % 8 != 0; ++pad) section.push_back(pad);

    SecretBytes container;
    const std::string_view magic("openssh-key-v1\0", 15);
    container.insert(container.end(), magic.begin(), magic.end());
    appendSSHString(scratch, "none");
    appendSSHString(scratch, "none");
    appendSSHString(scratch, std::string_view{});
    appendSSHUInt32(scratch, 1);
    appendSSHString(scratch, key.publicKeyBlob);
    appendSSHUInt32(scratch, static_cast<std::uint32_t>(section.size()));
    container.insert(container.end(), scratch.begin(), scratch.end());
    scratch.clear();
    container.insert(container.end(), section.begin(), section.end());

    std::string encoded(4 * ((container.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), container.data(),
                                        static_cast<int>(container.size()));
    encoded.resize(static_cast<std::size_t>(written));
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < encoded.size(); i += 70) text += encoded.substr(i, 70) + "\n";
    text += "-----END OPENSSH PRIVATE KEY-----\n";
    wipe(encoded);

    ssh_key imported = nullptr;
    const int rc = ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &imported);
    wipe(text);
    if (rc != SSH_OK || imported == nullptr) {
        throw SSHError::authenticationFailed("Library SSH nu a putut folosi cheia privată");
    }
    return LibrarySSHKeyPtr(imported);
}

LibrarySSHUserAuthDelegate::LibrarySSHUserAuthDelegate(const SSHConnectionRequest& request,
                                                       std::shared_ptr<LibrarySSHAuthenticationTracker> tracker)
    : tracker_(std::move(tracker)) {
    if (const auto* password = request.authMethod.asPassword()) {
        offers_.push_back(PendingOffer{password->password, nullptr, "password"});
    } else if (const auto* privateKey = request.authMethod.asPrivateKey()) {
        const SSHPrivateKey key = SSHPrivateKey::load(privateKey->path, privateKey->passphrase);
        std::shared_ptr<ssh_key_struct> libraryKey(convertToLibraryPrivateKey(key).release(), LibrarySSHKeyDeleter{});
        const std::string name = std::filesystem::path(privateKey->path).filename().string();
        offers_.push_back(PendingOffer{std::nullopt, std::move(libraryKey),
                                       "private key (" + name + ", " + std::string(key.algorithmName()) + ")"});
    }
}

std::optional<LibrarySSHUserAuthDelegate::PendingOffer> LibrarySSHUserAuthDelegate::provideNextOffer(
    const std::set<LibrarySSHAuthMethod>& allowedMethods) {
    while (!offers_.empty()) {
        PendingOffer offer = std::move(offers_.front());
        offers_.erase(offers_.begin());
        const bool qualifies = offer.privateKey ? allowedMethods.contains(LibrarySSHAuthMethod::publicKey)
                                                : allowedMethods.contains(LibrarySSHAuthMethod::password);
        if (!qualifies) continue;
        tracker_->setLastOfferDescription(offer.description);
        return offer;
    }
    tracker_->setLastOfferDescription(std::nullopt);
    return std::nullopt;
}

SSHHostKey LibrarySSHHostKeyDelegate::receive(const std::string& openSSHText) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= openSSHText.size() && parts.size() < 3) {
        const std::size_t space = openSSHText.find(' ', start);
        const std::size_t end = space == std::string::npos || parts.size() == 2 ? openSSHText.size() : space;
        if (end > start) parts.push_back(openSSHText.substr(start, end - start));
        start = end + 1;
    }
    const auto blob = parts.size() >= 2 ? decodeBase64(parts[1]) : std::nullopt;
    if (!blob) throw SSHError::hostKeyVerificationFailed("Library SSH a returnat un host key invalid");
    const SSHParsedHostKey parsed = SSHParsedHostKey::parse(*blob);
    SSHHostKey key{parsed.algorithm, sha256Fingerprint(*blob)};
    cache_->store(key);
    if (handler_) handler_(key);
    return key;
}

void LibrarySSHHostKeyDelegate::judge(const SSHHostKey& key) {
    const SSHHostKeyVerificationResult verdict = store_->verify(host_, key);
    if (verdict.asTrusted()) {
        store_->markValidated(host_, key);
        return;
    }
    if (const auto* changed = verdict.asChanged()) {
        throw SSHError::hostKeyVerificationFailed("Host key schimbată pentru " + host_.hostname +
                                                  ". Stored=" + changed->record.key.fingerprint +
                                                  " Received=" + changed->receivedKey.fingerprint);
    }
    throw SSHError::hostKeyVerificationFailed("Host key necunoscută pentru " + host_.hostname + ": " + key.fingerprint);
}

}  // namespace kestrix
