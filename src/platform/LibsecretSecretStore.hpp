#pragma once

#include "platform/SecretStore.hpp"

namespace kestrix {

// Generic passwords in the Secret Service (gnome-keyring, KWallet) through libsecret, addressed by the
// attributes "service" and "account". Without a reachable Secret Service every call throws
// SecretStoreError; nothing is ever written to a file instead.
class LibsecretSecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& account) override;
    void set(const std::string& service, const std::string& account, const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;
};

}  // namespace kestrix
