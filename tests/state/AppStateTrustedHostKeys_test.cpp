#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/PreferencesStore.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

const SSHHostKey keyA{"ssh-ed25519", "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
const SSHHostKey keyB{"ecdsa-sha2-nistp256", "SHA256:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"};

SSHHost sshHost(const std::string& hostname, int port) {
    SSHHost host;
    host.id = UUID::random();
    host.hostname = hostname;
    host.port = port;
    host.username = "root";
    return host;
}

Host savedHost(const std::string& name, const std::string& address, int port, std::optional<std::string> tag = std::nullopt) {
    auto host = test::savedHost(name, address, "root", port);
    host.tag = std::move(tag);
    return host;
}

TEST(TrustedHostKeys, StoreKeysSplitAtTheLastColon) {
    struct Row {
        const char* key;
        std::optional<std::pair<std::string, std::int64_t>> expected;
    };
    const std::vector<Row> rows = {
        {"web-1:22", std::pair<std::string, std::int64_t>{"web-1", 22}},
        {"fe80::1:2222", std::pair<std::string, std::int64_t>{"fe80::1", 2222}},
        {"no-colon", std::nullopt},
        {"web-1:", std::nullopt},
        {"web-1:2x", std::nullopt},
        {":22", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(splitHostKeyStoreKey(row.key), row.expected) << row.key;
}

TEST(TrustedHostKeys, RowsAreNamedAfterTheFirstMatchingHostAndOrdered) {
    SSHHostKeyStore::Records records;
    records["db.example:22"] = SSHHostKeyRecord{keyA, Date::fromUnixSeconds(1000), Date::fromUnixSeconds(2000)};
    records["web.example:2222"] = SSHHostKeyRecord{keyB, Date::fromUnixSeconds(1000), Date::fromUnixSeconds(3000)};
    records["web.example:22"] = SSHHostKeyRecord{keyA, Date::fromUnixSeconds(1000), Date::fromUnixSeconds(3000)};
    records["broken"] = SSHHostKeyRecord{keyA, Date::fromUnixSeconds(1000), Date::fromUnixSeconds(1000)};
    const std::vector<Host> hosts = {
        savedHost("Alpha", "DB.Example", 22, "PROD"),
        savedHost("Shadowed", "db.example", 22),
        savedHost("web", "web.example", 2222),
    };
    const ListOrders orders;
    const auto entries = trustedHostKeyEntries(records, hosts, orders);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].displayName, "Alpha");
    EXPECT_EQ(entries[0].tag, std::optional<std::string>("PROD"));
    EXPECT_EQ(entries[0].id, "db.example:22");
    EXPECT_EQ(entries[0].fingerprint, keyA.fingerprint);
    // "web" (a saved host) and "web.example" (none) differ; equal names would fall back to the port.
    EXPECT_EQ(entries[1].displayName, "web");
    EXPECT_EQ(entries[1].port, 2222);
    EXPECT_EQ(entries[1].algorithm, keyB.algorithm);
    EXPECT_EQ(entries[2].displayName, "web.example");
    EXPECT_EQ(entries[2].tag, std::nullopt);
    EXPECT_EQ(entries[2].lastValidatedAt, Date::fromUnixSeconds(3000));

    const std::vector<Host> sameNames = {savedHost("Edge", "web.example", 2222), savedHost("edge", "web.example", 22)};
    const auto byPort = trustedHostKeyEntries(records, sameNames, orders);
    ASSERT_EQ(byPort.size(), 3u);
    EXPECT_EQ(byPort[1].port, 22);
    EXPECT_EQ(byPort[2].port, 2222);
}

class AppStateTrustedHostKeysTest : public testing::Test {
protected:
    std::shared_ptr<AppState> make(std::shared_ptr<SSHHostKeyStore> store, bool background = false) {
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        dependencies.mainExecutor = io.get_executor();
        dependencies.hostKeyStore = std::move(store);
        return AppState::make(std::move(dependencies), background);
    }

    test::TemporaryDirectory folder{"trusted-keys"};
    boost::asio::io_context io;
};

TEST_F(AppStateTrustedHostKeysTest, ListedAtStartOnlyWithBackgroundServicesAndOnEveryReload) {
    auto store = std::make_shared<SSHHostKeyStore>(folder.path() / "known_hosts.json");
    store->trust(sshHost("web.example", 22), keyA);
    EXPECT_TRUE(make(store, false)->trustedHostKeys().empty());
    const auto background = make(store, true);
    EXPECT_EQ(background->trustedHostKeys().size(), 1u);

    auto state = make(store);
    int announced = 0;
    state->changed.connect([&](AppStateField field) { announced += field == AppStateField::trustedHostKeys; });
    store->trust(sshHost("db.example", 2200), keyB);
    state->reloadTrustedHostKeys();
    EXPECT_TRUE(state->trustedHostKeys().empty()) << "the reload returns at once";
    io.poll();
    ASSERT_EQ(state->trustedHostKeys().size(), 2u);
    EXPECT_EQ(state->trustedHostKeys()[0].hostname, "db.example");
    EXPECT_EQ(announced, 1);

    // A reload still queued when the state goes does nothing.
    store->trust(sshHost("third.example", 22), keyA);
    state->reloadTrustedHostKeys();
    std::weak_ptr<AppState> weak = state;
    state.reset();
    io.restart();
    io.poll();
    EXPECT_TRUE(weak.expired());
}

TEST_F(AppStateTrustedHostKeysTest, RemovingARowForgetsTheKeyInTheFile) {
    const auto file = folder.path() / "known_hosts.json";
    auto store = std::make_shared<SSHHostKeyStore>(file);
    store->trust(sshHost("web.example", 22), keyA);
    store->trust(sshHost("db.example", 22), keyB);
    const auto state = make(store);
    state->reloadTrustedHostKeys();
    io.poll();
    ASSERT_EQ(state->trustedHostKeys().size(), 2u);

    state->removeTrustedHostKey(state->trustedHostKeys()[1]);
    io.restart();
    io.poll();
    ASSERT_EQ(state->trustedHostKeys().size(), 1u);
    EXPECT_EQ(state->trustedHostKeys()[0].hostname, "db.example");
    // A store reading the file afresh agrees.
    EXPECT_EQ(SSHHostKeyStore(file).records().count("web.example:22"), 0u);
    EXPECT_TRUE(state->logs().empty());
}

TEST_F(AppStateTrustedHostKeysTest, AFailedRemovalIsLoggedAndTheRowStays) {
    const auto blocker = folder.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    auto store = std::make_shared<SSHHostKeyStore>(blocker / "known_hosts.json");
    EXPECT_THROW(store->trust(sshHost("web.example", 22), keyA), SSHError);
    const auto state = make(store);
    state->reloadTrustedHostKeys();
    io.poll();
    ASSERT_EQ(state->trustedHostKeys().size(), 1u);

    state->removeTrustedHostKey(state->trustedHostKeys()[0]);
    io.restart();
    io.poll();
    EXPECT_EQ(state->trustedHostKeys().size(), 1u);
    EXPECT_NE(store->verify(sshHost("web.example", 22), keyA).asTrusted(), nullptr);
    const auto& logs = state->logs();
    const auto row = std::find_if(logs.begin(), logs.end(), [](const LogRow& r) { return r.message == "Trusted host key not removed"; });
    ASSERT_NE(row, logs.end());
    EXPECT_EQ(row->source, "Security");
    EXPECT_EQ(row->level, LogRow::Level::err);
    ASSERT_TRUE(row->details.has_value());
    EXPECT_NE(row->details->find("web.example:22"), std::string::npos);
}

}  // namespace
}  // namespace kestrix
