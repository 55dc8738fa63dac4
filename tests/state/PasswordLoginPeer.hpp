#pragma once

#include <memory>
#include <string>

#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// A login account with a password on an sshd that takes passwords, the password saved in a credential store
// over an in-memory secret store. Creating the account needs root (`TemporaryAccount::canCreate`).
struct PasswordLoginPeer {
    explicit PasswordLoginPeer(const std::string& folderName) : peer(options()), folder(folderName) {
        login.hostname = peer.host();
        login.port = peer.port();
        login.username = account.name();
        credentials->saveCredentials(SSHAuthMethod::password(account.password()), login);
    }

    static SSHDPeer::Options options() {
        SSHDPeer::Options options;
        options.passwordAuthentication = true;
        return options;
    }

    TemporaryAccount account;
    SSHDPeer peer;
    TemporaryDirectory folder;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    SSHHost login;
};

}  // namespace kestrix::test
