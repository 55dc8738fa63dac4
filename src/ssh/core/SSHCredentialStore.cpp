/*
 * Remembers how to log in to each SSH host: the method and key path live in a JSON file, passwords
 * and passphrases in a SecretStore, both under a user@host:port account key. Lookups read the
 * preference first and then fetch the secret its kind calls for, through a cache with expiring
 * values. Saves write the secret before the preference, and each change rewrites the whole file.
 * The awaitable saves and removals line up per account; the blocking ones drive the same
 * coroutines without queueing. File write failures are logged and kept in saveFailure_ instead of
 * being thrown.
 */
#include "ssh/core/SSHCredentialStore.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/stat.h>

#include "platform/AtomicFile.hpp"
#include "platform/AwaitOn.hpp"
#include "platform/JSONText.hpp"
#include "platform/Paths.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHPrivateFile.hpp"

namespace kestrix {

namespace {

void logError(const std::string& message) { RuntimeLog::write(RuntimeLog::Level::error, "SSH", message); }

// Turns one JSON entry into a preference. Bad input leaves as an nlohmann exception, the type the
// loader catches to skip a single entry, so a new check must throw from the same family.
SSHSavedAuthPreference decodePreference(const nlohmann::json& json) {
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "entry must be an object", &json);
    SSHSavedAuthPreference preference;
    const auto kindText = json.at("kind").get<std::string>();
    const auto kind = authMethodKindFromString(kindText);
    if (!kind) throw nlohmann::json::other_error::create(501, "unknown kind \"" + kindText + "\"", &json);
    preference.kind = *kind;
    if (auto path = json.find("privateKeyPath"); path != json.end() && !path->is_null()) {
        preference.privateKeyPath = path->get<std::string>();
    }
    const auto& updatedAt = json.at("updatedAt");
    if (!updatedAt.is_number()) throw nlohmann::json::type_error::create(302, "updatedAt must be a number", &json);
    preference.updatedAt = Date{updatedAt.get<double>()};
    return preference;
}

nlohmann::json encodePreference(const SSHSavedAuthPreference& preference) {
    nlohmann::json json{{"kind", std::string(toString(preference.kind))},
                        {"updatedAt", preference.updatedAt.secondsSinceReferenceDate}};
    if (preference.privateKeyPath) json["privateKeyPath"] = *preference.privateKeyPath;
    return json;
}

}  // namespace

SSHCredentialStore::SSHCredentialStore(std::shared_ptr<SecretStore> secretStore, std::optional<std::filesystem::path> fileURL,
                                       Clock clock)
    : secretStore_(std::move(secretStore)),
      fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL()),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    loadAuthPreferences();
}

std::filesystem::path SSHCredentialStore::defaultFileURL() {
    const auto base = paths::homeDirectory().value_or(std::filesystem::current_path());
    return base / ".kestrix" / "ssh-auth-preferences.json";
}

std::string SSHCredentialStore::accountKey(const SSHHost& host) {
    return text::lowercased(host.username) + "@" + text::lowercased(host.hostname) + ":" + std::to_string(host.port);
}

std::string SSHCredentialStore::cacheKey(std::string_view service, const std::string& account) {
    return std::string(service) + "|" + account;
}

// Fills the maps from the file. When readStoreFile returns nothing, the store starts empty; a file
// that cannot be read or parsed also sets fileUnreadable_, which makes the next save move it
// aside; a single bad entry costs only itself.
void SSHCredentialStore::loadAuthPreferences() {
    std::optional<std::string> contents;
    try {
        contents = readStoreFile(fileURL_);
    } catch (const UnreadableFileError& error) {
        fileUnreadable_ = true;
        logError("failed to read SSH auth preferences " + fileURL_.string() + ": " + error.what());
        return;
    }
    if (!contents) return;
    nlohmann::json document;
    try {
        document = parseWholeJSONText(*contents);
    } catch (const nlohmann::json::exception& error) {
        fileUnreadable_ = true;
        logError("failed to decode SSH auth preferences: " + std::string(error.what()));
        return;
    }
    if (!document.is_object()) {
        fileUnreadable_ = true;
        logError("failed to decode SSH auth preferences: the document is not an object");
        return;
    }
    for (const auto& [account, value] : document.items()) {
        try {
            preferences_.emplace(account, decodePreference(value));
        } catch (const nlohmann::json::exception& error) {
            logError("skipping unreadable SSH auth preference for " + account + ": " + error.what());
            // Kept as raw JSON so that the next save writes it back unchanged.
            unreadableEntries_.emplace(account, value);
        }
    }
}

// Rewrites the whole file from memory. Standard exceptions are caught and recorded in
// saveFailure_, so the change stays in memory and retrySave can write it later.
void SSHCredentialStore::persistAuthPreferences() {
    try {
        const auto folder = fileURL_.parent_path();
        privatefile::createDirectories(folder);
        // Applied on every save, so a folder that already existed gets this mode as well.
        if (::chmod(folder.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), folder.string());
        if (fileUnreadable_) {
            // Keep what could not be read instead of writing over it.
            struct stat info {};
            if (::lstat(fileURL_.c_str(), &info) == 0) {
                const auto aside = moveFileAside(fileURL_, "unreadable");
                logError("moved unreadable SSH auth preferences to " + aside.string());
            }
            // Cleared after the move: an exception from the move skips this line and the write, so
            // the next save tries again.
            fileUnreadable_ = false;
        }
        nlohmann::json document = nlohmann::json::object();
        // Raw entries go in first, so a decoded preference for the same account replaces them.
        for (const auto& [account, raw] : unreadableEntries_) document[account] = raw;
        for (const auto& [account, preference] : preferences_) document[account] = encodePreference(preference);
        writeFileAtomically(fileURL_, document.dump());
    } catch (const std::system_error& error) {
        logError("failed to persist SSH auth preferences: " + std::string(error.what()));
        saveFailure_ = StoreWriteFailure{fileURL_, error.code()};
        return;
    } catch (const std::exception& error) {
        logError("failed to persist SSH auth preferences: " + std::string(error.what()));
        saveFailure_ = StoreWriteFailure{fileURL_, std::make_error_code(std::errc::io_error)};
        return;
    }
    saveFailure_.reset();
}

void SSHCredentialStore::retrySave() {
    if (saveFailure_) persistAuthPreferences();
}

// Answers from the cache when it can, else asks the store. SecretStoreNotAnswering and
// SecretStoreLocked are rethrown, so callers can tell an unavailable store from an absent secret.
// Failures cache nothing, and the next call asks again.
boost::asio::awaitable<std::optional<std::string>> SSHCredentialStore::secret(std::string_view service, std::string account) {
    const auto key = cacheKey(service, account);
    if (auto cached = secretCache_.find(key); cached != secretCache_.end()) {
        // A Missing mark has no expiry: it holds until a save replaces it or the cache is purged.
        if (std::holds_alternative<Missing>(cached->second)) co_return std::nullopt;
        const auto& value = std::get<CachedValue>(cached->second);
        if (clock_() < value.expiresAt) co_return value.secret;
        secretCache_.erase(cached);
    }
    std::optional<std::string> stored;
    try {
        stored = co_await secretStore_->awaitGet(std::string(service), account);
    } catch (const SecretStoreNotAnswering& error) {
        logError("failed to read SSH secret for " + account + ": " + error.what());
        throw;
    } catch (const SecretStoreLocked& error) {
        logError("failed to read SSH secret for " + account + ": " + error.what());
        throw;
    } catch (const SecretStoreError& error) {
        logError("failed to read SSH secret for " + account + ": " + error.what());
        co_return std::nullopt;
    }
    if (!stored) {
        secretCache_.insert_or_assign(key, Missing{});
        co_return std::nullopt;
    }
    if (!text::isValidUTF8(*stored)) {
        logError("failed to read SSH secret for " + account + ": the stored item is not UTF-8 text");
        co_return std::nullopt;
    }
    secretCache_.insert_or_assign(key, CachedValue{*stored, clock_() + secretCacheLifetime});
    co_return stored;
}

// Returns nothing on success, else the reason as text, unlike secret(), where nothing means no
// secret. The service view is read again after the await, so its text must outlive the call.
boost::asio::awaitable<std::optional<std::string>> SSHCredentialStore::saveSecret(std::string secret, std::string_view service,
                                                                                  std::string account) {
    if (!text::isValidUTF8(secret)) co_return std::string("the secret is not UTF-8 text");
    try {
        co_await secretStore_->awaitSet(std::string(service), account, secret);
    } catch (const SecretStoreNotAnswering& error) {
        logError("failed to store SSH secret for " + account + ": " + error.what());
        throw;
    } catch (const SecretStoreLocked& error) {
        logError("failed to store SSH secret for " + account + ": " + error.what());
        throw;
    } catch (const SecretStoreError& error) {
        logError("failed to store SSH secret for " + account + ": " + error.what());
        co_return std::string(error.what());
    }
    // Reached only after the store took the secret, so a failed write leaves the cached entry as
    // it was.
    secretCache_.insert_or_assign(cacheKey(service, account), CachedValue{std::move(secret), clock_() + secretCacheLifetime});
    co_return std::nullopt;
}

boost::asio::awaitable<void> SSHCredentialStore::deleteSecret(std::string_view service, std::string account) {
    try {
        co_await secretStore_->awaitRemove(std::string(service), account);
    } catch (const SecretStoreError& error) {
        logError("failed to delete SSH secret for " + account + ": " + error.what());
    }
    // Also runs after a logged failure, so lookups report no secret until a save or a purge.
    secretCache_.insert_or_assign(cacheKey(service, account), Missing{});
}

void SSHCredentialStore::record(const std::string& account, SSHAuthMethod::Kind kind, std::optional<std::string> path) {
    unreadableEntries_.erase(account);
    preferences_.insert_or_assign(account, SavedAuthPreference{kind, std::move(path), Date::now()});
    persistAuthPreferences();
}

std::optional<SSHAuthMethod> SSHCredentialStore::authMethod(const SSHHost& host) {
    try {
        return runHere(awaitAuthMethod(host));
    } catch (const SecretStoreNotAnswering&) {
        return std::nullopt;
    } catch (const SecretStoreLocked&) {
        return std::nullopt;
    }
}

// A preference alone is not enough for a password login: without its secret the result is nothing.
// A private key is returned even without a passphrase, and the agent needs no secret at all.
boost::asio::awaitable<std::optional<SSHAuthMethod>> SSHCredentialStore::awaitAuthMethod(SSHHost host) {
    const auto account = accountKey(host);
    auto found = preferences_.find(account);
    if (found == preferences_.end()) co_return std::nullopt;
    switch (found->second.kind) {
        case SSHAuthMethod::Kind::password: {
            auto password = co_await secret(passwordService, account);
            if (!password) co_return std::nullopt;
            co_return SSHAuthMethod::password(std::move(*password));
        }
        case SSHAuthMethod::Kind::privateKey: {
            // Copied before the await, as a save or removal during the suspension may change or
            // erase the entry that found points to.
            const auto path = found->second.privateKeyPath;
            if (!path || path->empty()) co_return std::nullopt;
            std::optional<std::string> passphrase;
            try {
                passphrase = co_await secret(passphraseService, account);
            } catch (const SecretStoreNotAnswering&) {
                // The key may need none.
            } catch (const SecretStoreLocked&) {
            }
            co_return SSHAuthMethod::privateKey(*path, std::move(passphrase));
        }
        case SSHAuthMethod::Kind::agent:
            co_return SSHAuthMethod::agent();
    }
    co_return std::nullopt;
}

// Looks only in the cache. Nothing with missing set means the secret is known to be absent;
// nothing with missing clear means unknown, because it was not cached or has expired. Expired
// entries stay put, since this method is const.
std::optional<std::string> SSHCredentialStore::cachedSecret(std::string_view service, const std::string& account,
                                                            bool& missing) const {
    missing = false;
    const auto cached = secretCache_.find(cacheKey(service, account));
    if (cached == secretCache_.end()) return std::nullopt;
    if (std::holds_alternative<Missing>(cached->second)) {
        missing = true;
        return std::nullopt;
    }
    const auto& value = std::get<CachedValue>(cached->second);
    if (clock_() < value.expiresAt) return value.secret;
    return std::nullopt;
}

// Never suspends or asks the secret store. A password known to be absent gives nothing, but one
// merely not cached gives the password method with empty text, so the kind is still reported.
std::optional<SSHAuthMethod> SSHCredentialStore::cachedAuthMethod(const SSHHost& host) {
    const auto account = accountKey(host);
    const auto found = preferences_.find(account);
    if (found == preferences_.end()) return std::nullopt;
    bool missing = false;
    switch (found->second.kind) {
        case SSHAuthMethod::Kind::password: {
            auto password = cachedSecret(passwordService, account, missing);
            if (missing) return std::nullopt;
            return SSHAuthMethod::password(password.value_or(""));
        }
        case SSHAuthMethod::Kind::privateKey: {
            const auto& path = found->second.privateKeyPath;
            if (!path || path->empty()) return std::nullopt;
            return SSHAuthMethod::privateKey(*path, cachedSecret(passphraseService, account, missing));
        }
        case SSHAuthMethod::Kind::agent:
            return SSHAuthMethod::agent();
    }
    return std::nullopt;
}

std::optional<SSHSavedAuthPreference> SSHCredentialStore::savedAuthPreference(const SSHHost& host) {
    auto found = preferences_.find(accountKey(host));
    if (found == preferences_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> SSHCredentialStore::saveCredentials(const SSHAuthMethod& method, const SSHHost& host) {
    try {
        // The blocking call waits for no turn: it could only be handed on by the loop it holds.
        return runHere(saveCredentialsInTurn(method, accountKey(host)));
    } catch (const SecretStoreNotAnswering& error) {
        return std::string(error.what());
    } catch (const SecretStoreLocked& error) {
        return std::string(error.what());
    }
}

// A place in an account's line: granted once the ones before it are done; giving it up hands the turn on.
struct SSHCredentialStore::Turn {
    // Shared with turns_, so the line lives on while a turn refers to it. Line and turn own each
    // other until leave() removes the turn.
    std::shared_ptr<std::vector<std::shared_ptr<Turn>>> line;
    // Set to never expire; cancelling it is the wake-up signal.
    std::unique_ptr<boost::asio::steady_timer> wake;
    bool granted = false;

    // With A, B and C in line, A leaving grants B, while B leaving early grants no one, as A still
    // holds the turn. A second call finds nothing and returns. The caller needs its own
    // shared_ptr, because the erase drops the line's and the code after it still uses this object.
    void leave() {
        const auto self = std::find_if(line->begin(), line->end(), [this](const auto& turn) { return turn.get() == this; });
        if (self == line->end()) return;
        const bool wasFirst = self == line->begin();
        line->erase(self);
        if (wasFirst && !line->empty()) {
            // Set before the cancel, since the woken coroutine reads it to tell a grant from other
            // wake-ups.
            line->front()->granted = true;
            line->front()->wake->cancel();
        }
    }
};

// Leaves the line when the work in turn ends, however it ends.
struct SSHCredentialStore::TurnHolder {
    std::shared_ptr<Turn> turn;
    ~TurnHolder() {
        if (turn) turn->leave();
    }
};

// Joins the account's line and returns once the turn is granted. The returned turn must be given
// up through leave(), which TurnHolder does, or those behind it keep waiting.
boost::asio::awaitable<std::shared_ptr<SSHCredentialStore::Turn>> SSHCredentialStore::takeTurn(std::string account) {
    // Lines no one stands in any more are dropped as new ones are made.
    std::erase_if(turns_, [&](const auto& entry) { return entry.first != account && entry.second->empty(); });
    auto& line = turns_[account];
    if (!line) line = std::make_shared<std::vector<std::shared_ptr<Turn>>>();
    // The local copy keeps the line valid across awaits, when other calls may drop entries from
    // turns_.
    const auto held = line;
    auto turn = std::make_shared<Turn>();
    turn->line = held;
    turn->wake = std::make_unique<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                             boost::asio::steady_timer::time_point::max());
    held->push_back(turn);
    turn->granted = held->front() == turn;
    // A grant is checked first and wins over a cancellation that arrives together with it. A
    // cancelled waiter leaves the line before throwing, so it is not granted a turn nobody would
    // use.
    while (!turn->granted) {
        boost::system::error_code waited;
        co_await turn->wake->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, waited));
        if (turn->granted) break;
        const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
            turn->leave();
            throwCancelled();
        }
    }
    co_return turn;
}

boost::asio::awaitable<std::optional<std::string>> SSHCredentialStore::awaitSaveCredentials(SSHAuthMethod method, SSHHost host) {
    auto account = accountKey(host);
    TurnHolder holder{co_await takeTurn(account)};
    co_return co_await saveCredentialsInTurn(std::move(method), std::move(account));
}

// Expects the caller to hold the account's turn or to be the blocking form. The new secret is
// stored first: if that fails, the other secret and the preference are still untouched. Then the
// other kind's secret is deleted, so that an earlier method leaves none behind.
boost::asio::awaitable<std::optional<std::string>> SSHCredentialStore::saveCredentialsInTurn(SSHAuthMethod method, std::string account) {
    if (const auto* password = method.asPassword()) {
        if (auto failure = co_await saveSecret(password->password, passwordService, account)) co_return failure;
        co_await deleteSecret(passphraseService, account);
        record(account, SSHAuthMethod::Kind::password, std::nullopt);
        co_return std::nullopt;
    }
    if (const auto* key = method.asPrivateKey()) {
        // An empty passphrase counts as none, and an older stored one is deleted.
        if (key->passphrase && !key->passphrase->empty()) {
            if (auto failure = co_await saveSecret(*key->passphrase, passphraseService, account)) co_return failure;
        } else {
            co_await deleteSecret(passphraseService, account);
        }
        co_await deleteSecret(passwordService, account);
        record(account, SSHAuthMethod::Kind::privateKey, key->path);
        co_return std::nullopt;
    }
    co_await deleteSecret(passwordService, account);
    co_await deleteSecret(passphraseService, account);
    record(account, SSHAuthMethod::Kind::agent, std::nullopt);
    co_return std::nullopt;
}

// Changes the preference alone and leaves stored secrets untouched. A path passed with a kind
// other than privateKey is dropped.
void SSHCredentialStore::saveAuthPreference(SSHAuthMethod::Kind kind, std::optional<std::string> privateKeyPath,
                                            const SSHHost& host) {
    if (kind != SSHAuthMethod::Kind::privateKey) privateKeyPath.reset();
    record(accountKey(host), kind, std::move(privateKeyPath));
}

void SSHCredentialStore::removeCredentials(const SSHHost& host) { runHere(removeCredentialsInTurn(accountKey(host))); }

boost::asio::awaitable<void> SSHCredentialStore::awaitRemoveCredentials(SSHHost host) {
    auto account = accountKey(host);
    TurnHolder holder{co_await takeTurn(account)};
    co_await removeCredentialsInTurn(std::move(account));
}

// The preference goes and the file is saved before the first await, so lookups find no method
// while the secrets are still being deleted.
boost::asio::awaitable<void> SSHCredentialStore::removeCredentialsInTurn(std::string account) {
    preferences_.erase(account);
    unreadableEntries_.erase(account);
    persistAuthPreferences();
    co_await deleteSecret(passwordService, account);
    co_await deleteSecret(passphraseService, account);
}

// Forgets Missing marks as well as values, so the next lookup asks the store again.
void SSHCredentialStore::purgeSecretCache() { secretCache_.clear(); }

}  // namespace kestrix
