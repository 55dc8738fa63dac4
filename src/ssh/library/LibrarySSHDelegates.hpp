#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostKey.hpp"
#include "ssh/library/LibrarySSHHandshakeState.hpp"
#include "ssh/transport/SSHCrypto.hpp"

struct ssh_key_struct;

namespace kestrix {

class SSHHostKeyStore;
struct SSHPrivateKey;

// libssh key handle, freed with ssh_key_free.
struct LibrarySSHKeyDeleter {
    void operator()(ssh_key_struct* key) const noexcept;
};
using LibrarySSHKeyPtr = std::unique_ptr<ssh_key_struct, LibrarySSHKeyDeleter>;

// Rebuilds a loaded key as the library's private key from its raw bytes.
LibrarySSHKeyPtr convertToLibraryPrivateKey(const SSHPrivateKey& key);

enum class LibrarySSHAuthMethod { publicKey, password, hostBased };

// Chooses the user-authentication offers: exactly one, from the request, offered at most once.
class LibrarySSHUserAuthDelegate {
public:
    struct PendingOffer {
        std::optional<std::string> password;
        std::shared_ptr<ssh_key_struct> privateKey;
        std::string description;
    };

    // Loads a private key here, so an unusable key fails the connect before any network activity.
    LibrarySSHUserAuthDelegate(const SSHConnectionRequest& request, std::shared_ptr<LibrarySSHAuthenticationTracker> tracker);

    // The next offer the server's allowed methods admit, or none when nothing is left.
    std::optional<PendingOffer> provideNextOffer(const std::set<LibrarySSHAuthMethod>& allowedMethods);

private:
    std::shared_ptr<LibrarySSHAuthenticationTracker> tracker_;
    std::vector<PendingOffer> offers_;
};

// Judges the server's host key against the host-key store alone.
class LibrarySSHHostKeyDelegate {
public:
    using ReceivedHostKeyHandler = std::function<void(const SSHHostKey&)>;

    LibrarySSHHostKeyDelegate(SSHHost host, std::shared_ptr<SSHHostKeyStore> store,
                              std::shared_ptr<LibrarySSHReceivedHostKeyCache> cache, ReceivedHostKeyHandler handler)
        : host_(std::move(host)), store_(std::move(store)), cache_(std::move(cache)), handler_(std::move(handler)) {}

    // On the event loop: parses the key given as OpenSSH public-key text, stores it in the cache and
    // tells the handler.
    SSHHostKey receive(const std::string& openSSHText);
    // Off the event loop: the store's verdict; throws hostKeyVerificationFailed for unknown or changed keys.
    void judge(const SSHHostKey& key);

private:
    SSHHost host_;
    std::shared_ptr<SSHHostKeyStore> store_;
    std::shared_ptr<LibrarySSHReceivedHostKeyCache> cache_;
    ReceivedHostKeyHandler handler_;
};

}  // namespace kestrix
