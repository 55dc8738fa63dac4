#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/SecretStore.hpp"

namespace kestrix {

// Generic passwords in the Secret Service (gnome-keyring, KWallet) through libsecret, addressed by the
// attributes "service" and "account". Without a reachable Secret Service every call throws
// SecretStoreError; nothing is ever written to a file instead.
//
// The awaiting calls run on the store's own thread, one at a time, so a Secret Service that never answers
// (libsecret waits 25 s a call) holds neither the main thread nor the caller longer than `answerLimit`,
// counted from when the call is made, not from when it was queued: the call is then cancelled and the caller
// gets SecretStoreNotAnswering. A call still running after that (libsecret does not take every
// cancellation) is left to its thread, and the calls queued behind it go on on a new one.
//
// No call but awaitUnlock unlocks anything: a locked item or collection gives SecretStoreLocked, so work in
// the background never opens the desktop's unlock dialog. awaitUnlock runs on a thread of its own and waits
// for the user without a limit.
class LibsecretSecretStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds defaultAnswerLimit{10000};

    explicit LibsecretSecretStore(std::chrono::milliseconds answerLimit = defaultAnswerLimit);
    // Cancels the call under way and ends the store's thread.
    ~LibsecretSecretStore() override;
    LibsecretSecretStore(const LibsecretSecretStore&) = delete;
    LibsecretSecretStore& operator=(const LibsecretSecretStore&) = delete;

    std::optional<std::string> get(const std::string& service, const std::string& account) override;
    void set(const std::string& service, const std::string& account, const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;

    boost::asio::awaitable<std::optional<std::string>> awaitGet(std::string service, std::string account) override;
    boost::asio::awaitable<void> awaitSet(std::string service, std::string account, std::string secret) override;
    boost::asio::awaitable<void> awaitRemove(std::string service, std::string account) override;
    boost::asio::awaitable<bool> awaitUnlock() override;

    bool answersAtOnce() const override { return false; }

    struct Call;
    struct Calls;

private:
    using Work = std::function<std::optional<std::string>(Call&)>;
    boost::asio::awaitable<std::optional<std::string>> onWorker(const char* operation, Work work);

    std::chrono::milliseconds answerLimit_;
    std::shared_ptr<Calls> calls_;
};

}  // namespace kestrix
