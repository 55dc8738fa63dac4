#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "peers/SecretServicePeer.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "rdp/RDPCredentialStore.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "state/AIProviderCredentialStore.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;

// One credential store's read and removal of one secret, as awaited calls.
struct Row {
    const char* name;
    std::string service;
    std::string account;
    // Builds the store on the keyring and gives its read and removal.
    std::function<void(std::shared_ptr<SecretStore>, std::function<asio::awaitable<std::optional<std::string>>()>&,
                       std::function<asio::awaitable<void>()>&, std::shared_ptr<void>&)>
        make;
};

// The keyring answers on its own thread, after the loop has gone on: a read asked for just before a removal
// answers first, with the secret, and the removal after it. Once both are done the secret is gone, from
// the keyring and from the store's memory: the next read finds nothing.
TEST(CredentialCacheOrder, ARemovalAfterAQueuedReadLeavesTheSecretGoneFromMemoryToo) {
    test::PrivateSecretService secretService;
    ASSERT_TRUE(secretService.isRunning()) << "gnome-keyring did not start";
    const NetworkProxyCredentialIdentity proxy{NetworkProxyKind::socks5, "proxy", 1080, "u"};
    const RDPCredentialIdentity desktop{"desk", 3389, "admin", ""};
    const std::vector<Row> rows{
        {"ai", AIProviderCredentialStore::service(AIProviderID::openAI), std::string(AIProviderCredentialStore::account),
         [](auto secrets, auto& read, auto& remove, auto& keep) {
             auto store = std::make_shared<AIProviderCredentialStore>(secrets);
             keep = store;
             read = [store] { return store->awaitAPIKey(AIProviderID::openAI); };
             remove = [store]() -> asio::awaitable<void> { co_await store->awaitDeleteAPIKey(AIProviderID::openAI); };
         }},
        {"rdp", RDPCredentialStore::service, desktop.accountName(),
         [desktop](auto secrets, auto& read, auto& remove, auto& keep) {
             auto store = std::make_shared<RDPCredentialStore>(secrets);
             keep = store;
             read = [store, desktop] { return store->awaitPassword(desktop); };
             remove = [store, desktop] { return store->awaitDeletePassword(desktop); };
         }},
        {"proxy", std::string(NetworkProxyCredentialStore::serviceName), proxy.account(),
         [proxy](auto secrets, auto& read, auto& remove, auto& keep) {
             auto store = std::make_shared<NetworkProxyCredentialStore>(*secrets);
             keep = store;
             read = [store, proxy] { return store->awaitPassword(proxy); };
             remove = [store, proxy] { return store->awaitDeletePassword(proxy); };
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto secrets = std::make_shared<LibsecretSecretStore>();
        secrets->set(row.service, row.account, "deleted-secret");
        std::function<asio::awaitable<std::optional<std::string>>()> read;
        std::function<asio::awaitable<void>()> remove;
        std::shared_ptr<void> store;
        row.make(secrets, read, remove, store);
        asio::io_context io;
        std::optional<std::string> firstRead;
        bool readDone = false;
        bool removed = false;
        asio::co_spawn(io, read(), [&](std::exception_ptr, std::optional<std::string> value) {
            firstRead = std::move(value);
            readDone = true;
        });
        asio::co_spawn(io, remove(), [&](std::exception_ptr) { removed = true; });
        ASSERT_TRUE(test::runLoopUntil(io, [&] { return readDone && removed; }));
        EXPECT_EQ(firstRead, "deleted-secret") << "the read was not made before the removal";
        EXPECT_FALSE(secrets->get(row.service, row.account));
        EXPECT_EQ(test::runCoroutine(io, read(), std::chrono::seconds(20)), std::nullopt) << "the deleted secret came back";
    }
}

}  // namespace
}  // namespace kestrix
