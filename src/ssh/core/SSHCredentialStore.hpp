#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "platform/Date.hpp"
#include "platform/SecretStore.hpp"
#include "ssh/core/SSHAuthMethod.hpp"
#include "ssh/core/SSHHost.hpp"

namespace kestrix {

// An account's chosen way of authenticating, without its secret.
struct SSHSavedAuthPreference {
    SSHAuthMethod::Kind kind = SSHAuthMethod::Kind::password;
    std::optional<std::string> privateKeyPath;  // as the user gave it; only for privateKey
    Date updatedAt;

    friend bool operator==(const SSHSavedAuthPreference&, const SSHSavedAuthPreference&) = default;
};

class SSHCredentialStoring {
public:
    virtual ~SSHCredentialStoring() = default;
    virtual std::optional<SSHAuthMethod> authMethod(const SSHHost& host) = 0;
    virtual std::optional<SSHSavedAuthPreference> savedAuthPreference(const SSHHost& host) = 0;
    // Why the secret could not be kept; none when it was. A choice whose file could not be written is kept
    // in memory and told by saveFailure().
    virtual std::optional<std::string> saveCredentials(const SSHAuthMethod& method, const SSHHost& host) = 0;
    // Records the choice alone: no stored password or passphrase is written or deleted.
    virtual void saveAuthPreference(SSHAuthMethod::Kind kind, std::optional<std::string> privateKeyPath,
                                    const SSHHost& host) = 0;
    virtual void removeCredentials(const SSHHost& host) = 0;
    virtual void purgeSecretCache() = 0;
    // Why the choices are not all in their file; none once a write put them there.
    virtual std::optional<StoreWriteFailure> saveFailure() const { return std::nullopt; }
    // Writes the choices again after a failed write.
    virtual void retrySave() {}

    // The same for the main thread, which they never hold: the secret store's work runs elsewhere. A password
    // that the secret store does not answer for in time ends awaitAuthMethod with SecretStoreNotAnswering, and
    // one it holds locked with SecretStoreLocked (a key goes on without its passphrase); a save whose secret
    // could not be stored for either reason ends the same way.
    virtual boost::asio::awaitable<std::optional<SSHAuthMethod>> awaitAuthMethod(SSHHost host) = 0;
    virtual boost::asio::awaitable<std::optional<std::string>> awaitSaveCredentials(SSHAuthMethod method, SSHHost host) = 0;
    virtual boost::asio::awaitable<void> awaitRemoveCredentials(SSHHost host) = 0;
    // True when the secret store answers at once, so the blocking calls may be used on the main thread.
    virtual bool answersAtOnce() const = 0;
    // The stored method without asking the secret store: a password or passphrase it does not have at hand
    // is left blank (empty, or none), for the connect to fetch. None without a stored choice or for a
    // password known to be missing.
    virtual std::optional<SSHAuthMethod> cachedAuthMethod(const SSHHost& host) = 0;
};

// Per account: the authentication choice in ~/.kestrix/ssh-auth-preferences.json and its password or
// passphrase in the secret store only, cached in memory for 120 seconds. Main thread only; the blocking calls
// wait for the secret store, the awaiting ones do not hold the thread.
// Problems go to the debug log ("SSH", error) without any secret; a save tells its caller that the secret
// store failed, and saveFailure() that the file could not be written.
class SSHCredentialStore : public SSHCredentialStoring {
public:
    using SavedAuthPreference = SSHSavedAuthPreference;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::string_view passwordService = "com.ostren.quaybox.Kestrix.ssh.password";
    static constexpr std::string_view passphraseService = "com.ostren.quaybox.Kestrix.ssh.passphrase";
    static constexpr std::chrono::seconds secretCacheLifetime{120};

    explicit SSHCredentialStore(std::shared_ptr<SecretStore> secretStore,
                                std::optional<std::filesystem::path> fileURL = std::nullopt, Clock clock = {});

    // ~/.kestrix/ssh-auth-preferences.json
    static std::filesystem::path defaultFileURL();
    // "<user>@<host>:<port>", user and host in lower case.
    static std::string accountKey(const SSHHost& host);

    const std::filesystem::path& fileURL() const { return fileURL_; }

    std::optional<SSHAuthMethod> authMethod(const SSHHost& host) override;
    std::optional<SavedAuthPreference> savedAuthPreference(const SSHHost& host) override;
    std::optional<std::string> saveCredentials(const SSHAuthMethod& method, const SSHHost& host) override;
    void saveAuthPreference(SSHAuthMethod::Kind kind, std::optional<std::string> privateKeyPath,
                            const SSHHost& host) override;
    void removeCredentials(const SSHHost& host) override;
    void purgeSecretCache() override;
    std::optional<StoreWriteFailure> saveFailure() const override { return saveFailure_; }
    void retrySave() override;

    boost::asio::awaitable<std::optional<SSHAuthMethod>> awaitAuthMethod(SSHHost host) override;
    boost::asio::awaitable<std::optional<std::string>> awaitSaveCredentials(SSHAuthMethod method, SSHHost host) override;
    boost::asio::awaitable<void> awaitRemoveCredentials(SSHHost host) override;
    bool answersAtOnce() const override { return secretStore_->answersAtOnce(); }
    std::optional<SSHAuthMethod> cachedAuthMethod(const SSHHost& host) override;

private:
    struct CachedValue {
        std::string secret;
        std::chrono::steady_clock::time_point expiresAt;
    };
    struct Missing {};
    using SecretCacheEntry = std::variant<CachedValue, Missing>;

    // One save or removal of an account at a time: a later one waits for the turn of the one before, so
    // that their secrets and choices are not written interleaved.
    struct Turn;
    struct TurnHolder;
    boost::asio::awaitable<std::shared_ptr<Turn>> takeTurn(std::string account);
    boost::asio::awaitable<std::optional<std::string>> saveCredentialsInTurn(SSHAuthMethod method, std::string account);
    boost::asio::awaitable<void> removeCredentialsInTurn(std::string account);

    boost::asio::awaitable<std::optional<std::string>> secret(std::string_view service, std::string account);
    // None when stored, else why not.
    boost::asio::awaitable<std::optional<std::string>> saveSecret(std::string secret, std::string_view service, std::string account);
    boost::asio::awaitable<void> deleteSecret(std::string_view service, std::string account);
    void record(const std::string& account, SSHAuthMethod::Kind kind, std::optional<std::string> path);
    void persistAuthPreferences();
    void loadAuthPreferences();
    static std::string cacheKey(std::string_view service, const std::string& account);
    // The cached secret; `missing` tells a secret known to be absent from one not at hand.
    std::optional<std::string> cachedSecret(std::string_view service, const std::string& account, bool& missing) const;

    std::shared_ptr<SecretStore> secretStore_;
    std::filesystem::path fileURL_;
    Clock clock_;
    std::map<std::string, SavedAuthPreference> preferences_;
    // Entries this version cannot read; written back untouched until their account is saved or removed.
    std::map<std::string, nlohmann::json> unreadableEntries_;
    bool fileUnreadable_ = false;
    std::optional<StoreWriteFailure> saveFailure_;
    std::map<std::string, SecretCacheEntry> secretCache_;
    // By account: the turns waiting behind the one under way.
    std::map<std::string, std::shared_ptr<std::vector<std::shared_ptr<Turn>>>> turns_;
};

}  // namespace kestrix
