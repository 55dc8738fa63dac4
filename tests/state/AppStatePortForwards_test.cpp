/*
 * These tests check how the state saves, edits, deletes, imports and runs port forward rules, from
 * endpoint checks up to HTTP traffic through a listening port. RulesFixture gives a state without
 * a network runtime for the tests on stored rules, log rows and the clipboard. PeerForwards adds
 * an SSH daemon, a web server behind it and a runtime that moves on only while the test thread
 * pumps it. Hosts, and rules that a test seeds itself, go into the preferences store as JSON
 * before the state is made, because it loads them at creation. The traffic tests save a rule,
 * start it, wait for it to become active and then send one request through its local port.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "forwarding/LocalPortForwardRuntime.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/Clipboard.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace app_state_port_forwards_test {

namespace asio = boost::asio;
using asio::ip::tcp;

// Both keys must match the ones the state uses: the tests seed its input under them and read the
// saved rules back from there.
const std::string rulesKey = "app.preferences.portForward.rules";
const std::string hostsKey = "app.preferences.hosts.saved";

// Keeps each text instead of only the last one, so a test can show that nothing was copied or that
// exactly one copy was made.
class RecordingClipboard final : public Clipboard {
public:
    std::optional<std::string> text() const override {
        return texts.empty() ? std::nullopt : std::optional<std::string>(texts.back());
    }
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// The date coding has to be the one the state reads with; the same coding is used wherever rules
// are seeded or read back here.
nlohmann::json hostsJSON(const std::vector<Host>& hosts) {
    auto list = nlohmann::json::array();
    for (const auto& host : hosts) list.push_back(toJSON(host, DateCoding::secondsSinceReferenceDate));
    return list;
}

// The pointers lead into the state's own log, so they are fit for use only until the next action
// that logs something.
std::vector<const LogRow*> rowsWithMessage(const AppState& state, const std::string& message) {
    std::vector<const LogRow*> rows;
    for (const auto& row : state.logs()) {
        if (row.message == message) rows.push_back(&row);
    }
    return rows;
}

// Keeps the order of the log, which is newest first: a message further back in the result is the
// older one.
std::vector<std::string> portForwardMessages(const AppState& state) {
    std::vector<std::string> messages;
    for (const auto& row : state.logs()) {
        if (row.source == "Port Forward") messages.push_back(row.message);
    }
    return messages;
}

// A state over two saved hosts, one offering SSH and one only RDP, without a network runtime.
struct RulesFixture {
    // The members below have initialisers and are complete before this body runs, so the hosts,
    // store and clipboard can be used here.
    RulesFixture() {
        store->setValue(hostsKey, test::jsonBytes(hostsJSON({ssh, rdp})));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.clipboard = clipboard;
        state = AppState::make(std::move(dependencies), false);
    }

    // Always saves on the SSH host; without an id to edit, a new rule is made. The two flags stand
    // here with allowExternal first, while the state's method takes autoStart first, so they swap
    // places in the call.
    std::optional<UUID> save(std::optional<UUID> editing, std::string name, std::string local, std::int64_t localPort,
                             std::string remote, std::int64_t remotePort, bool allowExternal = false, bool autoStart = false) {
        return state->savePortForwardRule(editing, ssh.id, name, local, localPort, remote, remotePort, autoStart, allowExternal);
    }

    Host ssh = test::savedHost("db-gateway", "10.0.0.2");
    Host rdp = test::savedHost("desk", "10.0.0.3", "admin", 3389, Host::Kind::rdp);
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<AppState> state;
};

// Each case is either saved in normalised form or refused without a trace in rules, states and
// store. Bad addresses and exposure without consent leave one warning row, while ports out of
// range are refused silently.
TEST(AppStatePortForwards, SavingNormalisesAddressesAndRefusesInvalidOrExposedEndpoints) {
    struct Case {
        std::string label;
        std::string local;
        // Wider than a port, so that 65536 reaches the state as it is instead of wrapping to 0.
        std::int64_t localPort;
        std::string remote;
        std::int64_t remotePort;
        bool allowExternal;
        std::string name;
        // Saved: the stored local address and name; refused: the log line and its details, if any.
        bool saved;
        std::string storedLocal;
        std::string storedName;
        std::string logMessage;
        std::string logDetails;
    };
    const std::vector<Case> cases{
        {"blank local address", "  ", 15432, " 10.0.0.5\n", 5432, false, " Postgres ", true, "127.0.0.1", "Postgres", "", ""},
        {"localhost in capitals", "LocalHost", 15432, "db", 5432, false, "", true, "127.0.0.1", "db:5432", "", ""},
        {"other loopback address", "127.0.0.2", 15432, "10.0.0.5", 5432, false, "\n", true, "127.0.0.2", "10.0.0.5:5432", "", ""},
        {"exposed with consent", "0.0.0.0", 15432, "10.0.0.5", 5432, true, "pg", true, "0.0.0.0", "pg", "", ""},
        {"blank remote address", "127.0.0.1", 15432, " ", 5432, false, "pg", false, "", "", "Blocked invalid port forward endpoint",
         "Nu s-a putut deschide conexiunea socket: Adresa remote port forward nu poate fi gol"},
        {"space inside the local address", "127.0.0.1 x", 15432, "10.0.0.5", 5432, false, "pg", false, "", "",
         "Blocked invalid port forward endpoint",
         "Nu s-a putut deschide conexiunea socket: Adresa locală port forward conține spații nepermise"},
        {"LAN address without consent", "192.168.1.10", 15432, "10.0.0.5", 5432, false, "pg", false, "", "",
         "Blocked exposed port forward rule", "192.168.1.10:15432 -> 10.0.0.5:5432"},
        {"wildcard without consent", "0.0.0.0", 8080, "web", 80, false, "pg", false, "", "", "Blocked exposed port forward rule",
         "0.0.0.0:8080 -> web:80"},
        {"name is not loopback", "127.example.org", 8080, "web", 80, false, "pg", false, "", "", "Blocked exposed port forward rule",
         "127.example.org:8080 -> web:80"},
        {"local port 0", "127.0.0.1", 0, "10.0.0.5", 5432, false, "pg", false, "", "", "", ""},
        {"local port 65536", "127.0.0.1", 65536, "10.0.0.5", 5432, false, "pg", false, "", "", "", ""},
        {"remote port 0", "127.0.0.1", 15432, "10.0.0.5", 0, false, "pg", false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fixture for each case, since the checks count rules and log rows from a known start.
        RulesFixture fixture;
        auto& state = *fixture.state;
        const auto logsBefore = state.logs().size();
        const auto id = fixture.save(std::nullopt, c.name, c.local, c.localPort, c.remote, c.remotePort, c.allowExternal);
        if (c.saved) {
            ASSERT_TRUE(id);
            ASSERT_EQ(state.forwards().size(), 1u);
            const auto& rule = state.forwards()[0];
            EXPECT_EQ(rule.id, *id);
            EXPECT_EQ(rule.localAddress, c.storedLocal);
            // The expected value comes from the rule's own normaliser with an empty fallback, so a
            // blank remote address would not be replaced by a default.
            EXPECT_EQ(rule.remoteAddress, PortForwardRule::normalizedAddress(c.remote, ""));
            EXPECT_EQ(rule.name, c.storedName);
            EXPECT_EQ(rule.kind, PortForwardKind::local);
            EXPECT_EQ(rule.hostID, fixture.ssh.id);
            // A saved rule has its inactive entry at once, before anything was started; at would
            // throw if the entry were missing.
            EXPECT_EQ(state.portForwardStatesByRuleID().at(*id), PortForwardRuntimeSnapshot::inactiveDefault());
            const auto stored = test::storedJSON(*fixture.store, rulesKey);
            ASSERT_TRUE(stored.is_array());
            ASSERT_EQ(stored.size(), 1u);
            // Reading the stored JSON back must give an equal rule, so a field lost in either
            // direction of the coding shows up here.
            EXPECT_EQ(fromJSON<PortForwardRule>(stored[0], DateCoding::secondsSinceReferenceDate), rule);
            const auto saved = rowsWithMessage(state, "Saved port forward rule");
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved[0]->level, LogRow::Level::info);
            EXPECT_EQ(saved[0]->details, LocalPortForwardRuntime::endpointText(rule));
            continue;
        }
        EXPECT_FALSE(id);
        EXPECT_TRUE(state.forwards().empty());
        EXPECT_TRUE(state.portForwardStatesByRuleID().empty());
        EXPECT_FALSE(fixture.store->data(rulesKey));
        // An empty expected message marks the port cases, where the refusal must not add a row.
        if (c.logMessage.empty()) {
            EXPECT_EQ(state.logs().size(), logsBefore);
            continue;
        }
        // Exactly one row is added, and as the log is newest first it stands at the front.
        ASSERT_EQ(state.logs().size(), logsBefore + 1);
        const auto& row = state.logs().front();
        EXPECT_EQ(row.message, c.logMessage);
        EXPECT_EQ(row.level, LogRow::Level::warn);
        EXPECT_EQ(row.source, "Port Forward");
        EXPECT_EQ(row.category, LogRow::Category::ssh);
        EXPECT_EQ(row.hostID, fixture.ssh.id);
        EXPECT_EQ(row.hostName, "db-gateway");
        EXPECT_EQ(row.details, c.logDetails);
    }
}

TEST(AppStatePortForwards, SavingNeedsAKnownHostThatOffersSSH) {
    RulesFixture fixture;
    auto& state = *fixture.state;
    const auto logsBefore = state.logs().size();
    // One id belongs to no host and the other to a host offering only RDP. The endpoint itself is
    // valid, so the refusal must come from the host.
    for (const auto& hostID : {UUID::random(), fixture.rdp.id}) {
        EXPECT_FALSE(state.savePortForwardRule(std::nullopt, hostID, "pg", "127.0.0.1", 15432, "10.0.0.5", 5432, false, false));
    }
    EXPECT_TRUE(state.forwards().empty());
    EXPECT_EQ(state.logs().size(), logsBefore);
}

TEST(AppStatePortForwards, LocalRulesOnTheSameAddressAndPortClash) {
    // Plain text pointers: GCC 12 at -O3 reports strings in a table like this one as maybe uninitialised.
    struct Existing {
        const char* local;
        std::int64_t port;
        PortForwardKind kind;
    };
    struct Case {
        const char* label;
        Existing existing;
        const char* local;
        // Given where the new address is not a loopback one, so that a refusal in that row comes
        // from the clash and not from the missing consent.
        bool allowExternal;
        bool clashes;
    };
    const std::vector<Case> cases{
        {"localhost beside 127.0.0.1", {"127.0.0.1", 8080, PortForwardKind::local}, "localhost", false, true},
        {"same address in another case", {"FE80::1", 8080, PortForwardKind::local}, "fe80::1", true, true},
        {"two loopback addresses", {"127.0.0.1", 8080, PortForwardKind::local}, "127.0.0.2", false, false},
        {"new rule on all interfaces", {"127.0.0.2", 8080, PortForwardKind::local}, "0.0.0.0", true, true},
        {"existing rule on all interfaces", {"0.0.0.0", 8080, PortForwardKind::local}, "127.0.0.3", false, true},
        {"existing rule on :: ", {"[::]", 8080, PortForwardKind::local}, "127.0.0.3", false, true},
        {"existing blank address beside 127.0.0.1", {"", 8080, PortForwardKind::local}, "127.0.0.1", false, true},
        {"existing blank address beside localhost", {"  ", 8080, PortForwardKind::local}, "LOCALHOST", false, true},
        {"existing blank address beside 127.0.0.2", {"", 8080, PortForwardKind::local}, "127.0.0.2", false, false},
        {"new blank address beside 127.0.0.1", {"127.0.0.1", 8080, PortForwardKind::local}, " ", false, true},
        {"other port", {"127.0.0.1", 8081, PortForwardKind::local}, "127.0.0.1", false, false},
        {"remote rule", {"127.0.0.1", 8080, PortForwardKind::remote}, "127.0.0.1", false, false},
        {"dynamic rule", {"127.0.0.1", 8080, PortForwardKind::dynamic}, "127.0.0.1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Supplies the hosts and the store; its own state was made before the existing rule is
        // written and is not used.
        RulesFixture seeded;
        PortForwardRule existing;
        existing.id = UUID::random();
        existing.name = "existing";
        existing.hostID = seeded.ssh.id;
        existing.kind = c.existing.kind;
        existing.localAddress = c.existing.local;
        existing.localPort = c.existing.port;
        existing.remoteAddress = "10.0.0.9";
        existing.remotePort = 80;
        existing.createdAt = Date::fromUnixSeconds(1'700'000'000);
        seeded.store->setValue(rulesKey, test::jsonBytes(nlohmann::json::array({toJSON(existing, DateCoding::secondsSinceReferenceDate)})));
        // A second state over the same store, made after the rule was put there, so that it loads
        // the rule.
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = seeded.store;
        const auto state = AppState::make(std::move(dependencies), false);
        ASSERT_EQ(state->forwards().size(), 1u);

        const auto id = state->savePortForwardRule(std::nullopt, seeded.ssh.id, "new", c.local, 8080, "10.0.0.5", 80, false, c.allowExternal);
        // A refused save returns no id and leaves the existing rule alone: one rule after a clash,
        // two otherwise.
        EXPECT_EQ(!id, c.clashes);
        EXPECT_EQ(state->forwards().size(), c.clashes ? 1u : 2u);
        // A rule never clashes with itself when it is edited.
        if (c.existing.kind == PortForwardKind::local) {
            EXPECT_TRUE(state->savePortForwardRule(existing.id, seeded.ssh.id, "existing", c.existing.local, c.existing.port, "10.0.0.8", 81,
                                                   false, true));
        }
    }
}

TEST(AppStatePortForwards, ARuleStoredWithABlankLocalAddressIsEditedWithoutConsentOntoTheDefault) {
    RulesFixture seeded;
    PortForwardRule stored;
    stored.id = UUID::random();
    stored.name = "blank";
    stored.hostID = seeded.ssh.id;
    stored.localAddress = "";
    stored.localPort = 15432;
    stored.remoteAddress = "10.0.0.5";
    stored.remotePort = 5432;
    stored.createdAt = Date::fromUnixSeconds(1'700'000'000);
    seeded.store->setValue(rulesKey, test::jsonBytes(nlohmann::json::array({toJSON(stored, DateCoding::secondsSinceReferenceDate)})));
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = seeded.store;
    const auto state = AppState::make(std::move(dependencies), false);
    ASSERT_EQ(state->forwards().size(), 1u);
    // Loading keeps the blank as it was stored; only a save normalises it.
    ASSERT_EQ(state->forwards()[0].localAddress, "");

    for (const std::string typed : {"", " \t"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(state->savePortForwardRule(stored.id, seeded.ssh.id, "blank", typed, 15432, "10.0.0.6", 5432, false, false), stored.id);
        ASSERT_EQ(state->forwards().size(), 1u);
        EXPECT_EQ(state->forwards()[0].localAddress, "127.0.0.1");
        EXPECT_EQ(state->forwards()[0].remoteAddress, "10.0.0.6");
    }
    EXPECT_TRUE(rowsWithMessage(*state, "Blocked exposed port forward rule").empty());
    EXPECT_TRUE(rowsWithMessage(*state, "Blocked invalid port forward endpoint").empty());
}

// An edit replaces the rule in place, with the same id, creation time and position. Only when the
// id is no longer in the list is the rule appended with a new creation time.
TEST(AppStatePortForwards, EditingKeepsIdentityCreationTimeAndPlace) {
    RulesFixture fixture;
    auto& state = *fixture.state;
    const auto first = fixture.save(std::nullopt, "first", "127.0.0.1", 15000, "10.0.0.5", 5432);
    const auto second = fixture.save(std::nullopt, "second", "127.0.0.1", 15001, "10.0.0.6", 5432);
    ASSERT_TRUE(first && second);
    const auto created = *state.portForwardRuleCreatedAt(*first);

    const auto edited = fixture.save(first, "", "localhost", 15002, "10.0.0.7", 6543, false, true);
    ASSERT_EQ(edited, first);
    ASSERT_EQ(state.forwards().size(), 2u);
    // Refers into the state's list, so it is used only up to the delete further down.
    const auto& rule = state.forwards()[0];
    EXPECT_EQ(rule.id, *first);
    EXPECT_EQ(rule.createdAt, created);
    EXPECT_EQ(rule.name, "10.0.0.7:6543");
    EXPECT_EQ(rule.localPort, 15002);
    EXPECT_TRUE(rule.autoStart);
    EXPECT_EQ(state.forwards()[1].id, *second);
    const auto updated = rowsWithMessage(state, "Updated port forward rule");
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0]->details, "127.0.0.1:15002 -> 10.0.0.7:6543");
    const auto stored = test::storedJSON(*fixture.store, rulesKey);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(fromJSON<PortForwardRule>(stored[0], DateCoding::secondsSinceReferenceDate), rule);

    // An edit of a rule deleted meanwhile comes back at the end under its id, created now.
    state.deletePortForwardRule(*second);
    // Taken before the save, so a creation time at or after it proves that the deleted rule's old
    // time was not reused.
    const auto before = Date::now();
    EXPECT_EQ(fixture.save(second, "again", "127.0.0.1", 15001, "10.0.0.6", 5432), second);
    ASSERT_EQ(state.forwards().size(), 2u);
    EXPECT_EQ(state.forwards()[1].id, *second);
    EXPECT_GE(state.forwards()[1].createdAt, before);
    // The returning rule is logged as an update because the save named an id. That makes two
    // updates, beside the two rows from the first saves.
    EXPECT_EQ(rowsWithMessage(state, "Updated port forward rule").size(), 2u);
    EXPECT_EQ(rowsWithMessage(state, "Saved port forward rule").size(), 2u);
}

TEST(AppStatePortForwards, DeletingAndCopyingActOnlyOnKnownRules) {
    RulesFixture fixture;
    auto& state = *fixture.state;
    const auto kept = fixture.save(std::nullopt, "kept", "127.0.0.1", 15000, "10.0.0.5", 5432);
    // The wildcard address needs the consent flag, given here as the last argument.
    const auto wide = fixture.save(std::nullopt, "wide", "0.0.0.0", 15001, "10.0.0.6", 80, true);
    ASSERT_TRUE(kept && wide);

    const auto logsBefore = state.logs().size();
    // Unknown ids must be ignored in full: no log row, no clipboard text and no change to the
    // rules.
    state.deletePortForwardRule(UUID::random());
    state.copyPortForwardLocalEndpoint(UUID::random());
    EXPECT_EQ(state.logs().size(), logsBefore);
    EXPECT_TRUE(fixture.clipboard->texts.empty());
    EXPECT_EQ(state.forwards().size(), 2u);

    state.copyPortForwardLocalEndpoint(*wide);
    EXPECT_EQ(fixture.clipboard->texts, std::vector<std::string>{"127.0.0.1:15001"});
    const auto& copied = state.logs().front();  // newest first
    EXPECT_EQ(copied.message, "Copied local endpoint");
    EXPECT_EQ(copied.level, LogRow::Level::info);
    EXPECT_EQ(copied.hostName, "db-gateway");
    EXPECT_EQ(copied.details, "127.0.0.1:15001");

    state.deletePortForwardRule(*wide);
    ASSERT_EQ(state.forwards().size(), 1u);
    EXPECT_EQ(state.forwards()[0].id, *kept);
    // The runtime entry goes together with the rule, so no status remains for an id that no longer
    // exists.
    EXPECT_FALSE(state.portForwardStatesByRuleID().contains(*wide));
    const auto stored = test::storedJSON(*fixture.store, rulesKey);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(fromJSON<PortForwardRule>(stored[0], DateCoding::secondsSinceReferenceDate).id, *kept);
    const auto& deleted = state.logs().front();
    EXPECT_EQ(deleted.message, "Deleted port forward rule");
    EXPECT_EQ(deleted.level, LogRow::Level::warn);
    EXPECT_EQ(deleted.hostID, fixture.ssh.id);
    EXPECT_EQ(deleted.hostName, "db-gateway");
    EXPECT_EQ(deleted.details, "0.0.0.0:15001 -> 10.0.0.6:80");
}

// Only local rules can be started. Starts of remote and dynamic rules, of an unknown id, and
// automatic starts for hosts without a local rule must leave states, runtimes and log as they
// were.
TEST(AppStatePortForwards, StartsWithoutAHostOrOfOtherKindsChangeNothing) {
    RulesFixture seeded;
    auto rule = [&](PortForwardKind kind, UUID hostID, std::int64_t port) {
        PortForwardRule r;
        r.id = UUID::random();
        r.hostID = hostID;
        r.kind = kind;
        r.localAddress = "127.0.0.1";
        r.localPort = port;
        r.remoteAddress = "10.0.0.5";
        r.remotePort = 80;
        // Switched on so that the automatic start passes these rules over for their kind and not
        // for a missing flag.
        r.autoStart = true;
        return r;
    };
    const auto remote = rule(PortForwardKind::remote, seeded.ssh.id, 15000);
    const auto dynamic = rule(PortForwardKind::dynamic, seeded.ssh.id, 15001);
    seeded.store->setValue(rulesKey, test::jsonBytes(nlohmann::json::array({toJSON(remote, DateCoding::secondsSinceReferenceDate),
                                                                            toJSON(dynamic, DateCoding::secondsSinceReferenceDate)})));
    test::TerminalSessionRuntime runtime;
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = seeded.store;
    // A network runtime is present, so a start that does nothing cannot be put down to the lack of
    // one.
    runtime.provide(dependencies);
    const auto state = AppState::make(std::move(dependencies), false);
    ASSERT_EQ(state->forwards().size(), 2u);
    // Taken after loading and before the first start, as the picture to compare with at the end.
    const auto states = state->portForwardStatesByRuleID();
    const auto logs = state->logs().size();

    state->startPortForward(remote.id);
    state->startPortForward(dynamic.id);
    state->startPortForward(UUID::random());
    state->autoStartPortForwards(seeded.ssh.id);
    state->autoStartPortForwards(seeded.rdp.id);
    // Runs whatever the calls may have queued, so that a change made later by a task would be seen
    // as well.
    runtime.runReady();
    EXPECT_EQ(state->portForwardStatesByRuleID(), states);
    EXPECT_TRUE(state->portForwardRuntimesByRuleID().empty());
    EXPECT_EQ(state->logs().size(), logs);
}

// A saved host for the peer whose account logs in with the given key, a web server behind it, and a
// state with a network runtime that trusts the peer's host key.
class PeerForwards {
public:
    // The order is fixed: trusted key and login first, then the web server, then prepare, then the
    // hosts and the state. Prepare can thus replace the login or add hosts, and the state still
    // loads the result. It must not use the state, which is null at that point.
    explicit PeerForwards(const std::function<void(PeerForwards&, std::vector<Host>&)>& prepare = {}) {
        // A public key line holds the type, the base64 blob and perhaps a comment; the two reads
        // take the first two words. The fingerprint is made from the decoded blob, not from its
        // text.
        std::istringstream line(test::readFileText(sshd.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        const auto blob = decodeBase64(base64);
        if (!blob) throw std::runtime_error("unreadable host key");
        // Trusted ahead of the first connection, since no test here answers a question about an
        // unknown host key.
        runtime.hostKeys->trust(account(), SSHHostKey{type, sha256Fingerprint(*blob)});
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, sshd.clientPrivateKeyPath().string(), account());

        std::filesystem::create_directories(webRoot.path());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the server starts.
        std::ofstream(webRoot.path() / "index.txt") << "forwarded hello\n";
        web = std::make_unique<test::PeerProcess>(
            "/usr/bin/python3",
            std::vector<std::string>{"-m", "http.server", "--bind", "127.0.0.1", "--directory", webRoot.path().string(),
                                     std::to_string(webPort)},
            folder.path() / "web.log");
        // A started process is not yet a listening server; without the wait, the first request
        // through a forward could come too early.
        if (!test::waitForLocalPort(webPort)) throw std::runtime_error("web server did not start");

        std::vector<Host> hosts{peer};
        if (prepare) prepare(*this, hosts);
        store->setValue(hostsKey, test::jsonBytes(hostsJSON(hosts)));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.sshCredentialStore = credentials;
        runtime.provide(dependencies);
        state = AppState::make(std::move(dependencies), false);
    }

    // Every runtime is stopped and gone before the network runtime and the main thread that its tasks use.
    ~PeerForwards() {
        // Weak references let the loop at the end see each runtime go without keeping it alive.
        // They are gathered before the stops, as a stop may take a runtime out of the state's map.
        std::vector<std::weak_ptr<LocalPortForwardRuntime>> runtimes;
        // The state is null when a test has released it itself or the constructor prepared none;
        // then there is nothing to stop.
        if (state) {
            for (const auto& [ruleID, held] : state->portForwardRuntimesByRuleID()) runtimes.push_back(held);
            for (const auto& rule : state->forwards()) state->stopPortForward(rule.id);
        }
        state.reset();
        // Stopping finishes in tasks, so the main thread is pumped until the last runtime has
        // expired. With an empty list the condition is true at once.
        runtime.runUntil([&] { return std::all_of(runtimes.begin(), runtimes.end(), [](const auto& r) { return r.expired(); }); });
    }

    // Trust and login preference are both filed under this account, so host, port and user must
    // equal those of the saved peer host.
    SSHHost account() const {
        SSHHost host;
        host.hostname = sshd.host();
        host.port = sshd.port();
        host.username = sshd.username();
        return host;
    }

    std::optional<UUID> saveRule(const std::string& name, std::uint16_t localPort, bool autoStart, const UUID& hostID) {
        return state->savePortForwardRule(std::nullopt, hostID, name, "127.0.0.1", localPort, "127.0.0.1", webPort, autoStart, false);
    }

    PortForwardStatus status(const UUID& ruleID) const { return state->portForwardRuntimeSnapshot(ruleID).status; }

    // Pumps the runtime while waiting, as a status moves on only when its tasks run; false means
    // the status never came within the wait.
    bool reaches(const UUID& ruleID, PortForwardStatus wanted) {
        return runtime.runUntil([&] { return status(ruleID) == wanted; });
    }

    // One request through the local port on a thread of its own, while this thread serves the state; empty
    // when the port refuses it.
    std::string fetchThrough(std::uint16_t localPort) {
        // The client thread has its own io_context and captures only the port, so it shares
        // nothing with the state, which belongs to the test thread.
        auto reply = std::async(std::launch::async, [localPort] {
            asio::io_context io;
            tcp::socket socket(io);
            boost::system::error_code error;
            socket.connect({asio::ip::make_address("127.0.0.1"), localPort}, error);
            if (error) return std::string();
            // With HTTP/1.0 the server closes the connection after its reply, which is what ends
            // the read below.
            asio::write(socket, asio::buffer(std::string("GET /index.txt HTTP/1.0\r\n\r\n")), error);
            // Closes only the sending side: the far end sees the request finished, while the reply
            // can still arrive.
            socket.shutdown(tcp::socket::shutdown_send, error);
            std::string text;
            // Reads until the connection closes. That end is reported as an error too, so the
            // error is not looked at and the text holds whatever came.
            asio::read(socket, asio::dynamic_buffer(text), error);
            return text;
        });
        // Asking with a zero wait does not block, so the pump keeps serving the forward that the
        // client thread waits for. On giving up, the future's destructor still waits for that
        // thread to end.
        if (!runtime.runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; })) return "";
        return reply.get();
    }

    // Member order matters from here on: the saved peer takes its address from the daemon and the
    // credential store its path from the folder. In reverse order at the end, the web server stops
    // before its directories are removed.
    test::SSHDPeer sshd{[] {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        return options;
    }()};
    test::TemporaryDirectory folder{"state-port-forwards"};
    test::TemporaryDirectory webRoot{"state-port-forwards-web"};
    // Picked once and used both for the server's command line and as the remote port of the saved
    // rules.
    std::uint16_t webPort = test::freeLocalPort();
    std::unique_ptr<test::PeerProcess> web;
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    Host peer = test::savedHost("peer", sshd.host(), sshd.username(), sshd.port());
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

// Looks for the text of the served file, so an empty reply or an error page counts as not served.
bool servesIndex(const std::string& reply) { return reply.find("forwarded hello") != std::string::npos; }

// Follows an automatic rule through start, traffic, stop and a second start, with a manual rule on
// the same host as the control that must stay inactive throughout.
TEST(AppStatePortForwards, AutoStartForwardsOfAConnectingHostBecomeActiveAndCarryTraffic) {
    PeerForwards peer;
    auto& state = *peer.state;
    const auto autoPort = test::freeLocalPort();
    const auto manualPort = test::freeLocalPort();
    const auto automatic = peer.saveRule("auto", autoPort, true, peer.peer.id);
    const auto manual = peer.saveRule("manual", manualPort, false, peer.peer.id);
    ASSERT_TRUE(automatic && manual);
    // The host is not connected: a save with auto-start does not start it.
    EXPECT_TRUE(state.portForwardRuntimesByRuleID().empty());

    state.autoStartPortForwards(peer.peer.id);
    // The status changes within the call itself, before any task has run; becoming active needs
    // the pump.
    EXPECT_EQ(peer.status(*automatic), PortForwardStatus::starting);
    EXPECT_EQ(state.filteredPortForwardRules(PortForwardStatus::starting).size(), 1u);
    ASSERT_TRUE(peer.reaches(*automatic, PortForwardStatus::active)) << ::testing::PrintToString(portForwardMessages(state));
    EXPECT_TRUE(servesIndex(peer.fetchThrough(autoPort)));
    EXPECT_EQ(peer.status(*manual), PortForwardStatus::inactive);
    // Never started, so the manual rule must not even have a runtime held for it.
    EXPECT_FALSE(state.portForwardRuntimesByRuleID().contains(*manual));
    const auto active = state.filteredPortForwardRules(PortForwardStatus::active);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].id, *automatic);
    const auto inactive = state.filteredPortForwardRules(PortForwardStatus::inactive);
    ASSERT_EQ(inactive.size(), 1u);
    EXPECT_EQ(inactive[0].id, *manual);
    const auto started = rowsWithMessage(state, "Port forward started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->hostID, peer.peer.id);
    EXPECT_EQ(started[0]->hostName, "peer");

    // Connecting again leaves an active forward alone.
    const auto held = state.portForwardRuntimesByRuleID().at(*automatic);
    // The same pointer afterwards proves that the running forward was neither stopped nor
    // replaced.
    state.autoStartPortForwards(peer.peer.id);
    EXPECT_EQ(peer.status(*automatic), PortForwardStatus::active);
    EXPECT_EQ(state.portForwardRuntimesByRuleID().at(*automatic), held);

    // The host's forwards stop with it, and start again at its next connect.
    state.stopPortForwardsOfHost(peer.peer.id);
    // The state lets go of its runtimes within the call, whereas the inactive status and the log
    // row are waited for below.
    EXPECT_TRUE(state.portForwardRuntimesByRuleID().empty());
    ASSERT_TRUE(peer.reaches(*automatic, PortForwardStatus::inactive));
    // Waited for apart from the status, because the two need not arrive in the same step.
    ASSERT_TRUE(peer.runtime.runUntil([&] { return !rowsWithMessage(state, "Port forward stopped").empty(); }));
    // The listener must really be gone, not just reported as inactive.
    EXPECT_FALSE(servesIndex(peer.fetchThrough(autoPort)));
    state.autoStartPortForwards(peer.peer.id);
    ASSERT_TRUE(peer.reaches(*automatic, PortForwardStatus::active));
    EXPECT_TRUE(servesIndex(peer.fetchThrough(autoPort)));
    EXPECT_EQ(peer.status(*manual), PortForwardStatus::inactive);
}

// Here the host has a live terminal session when the rules are saved, so the save itself starts
// the automatic one and no start is called.
TEST(AppStatePortForwards, SavingAnAutoStartRuleOfAConnectedHostStartsIt) {
    PeerForwards peer;
    auto& state = *peer.state;
    state.openHost(peer.peer, AppRoute::terminal, false);
    const auto session = state.activeTerminalSessionModel();
    ASSERT_TRUE(session);
    session->connect(true);
    // A host without an entry in the map counts as idle, so the lambda can be polled before the
    // first state has been reported.
    const auto hostState = [&] {
        const auto found = state.sshConnectionStatesByHostID().find(peer.peer.id);
        return found == state.sshConnectionStatesByHostID().end() ? SSHConnectionState::Case::idle : found->second.stateCase();
    };
    // The rules may be saved only after this, since the automatic start on saving depends on the
    // host being connected.
    ASSERT_TRUE(peer.runtime.runUntil([&] { return hostState() == SSHConnectionState::Case::connected; }));

    const auto manualPort = test::freeLocalPort();
    const auto manual = peer.saveRule("manual", manualPort, false, peer.peer.id);
    const auto autoPort = test::freeLocalPort();
    const auto automatic = peer.saveRule("auto", autoPort, true, peer.peer.id);
    ASSERT_TRUE(manual && automatic);
    // Already starting when the save returns, which shows that the save triggered it.
    EXPECT_EQ(peer.status(*automatic), PortForwardStatus::starting);
    ASSERT_TRUE(peer.reaches(*automatic, PortForwardStatus::active)) << ::testing::PrintToString(portForwardMessages(state));
    EXPECT_TRUE(servesIndex(peer.fetchThrough(autoPort)));
    EXPECT_EQ(peer.status(*manual), PortForwardStatus::inactive);
    EXPECT_FALSE(state.portForwardRuntimesByRuleID().contains(*manual));

    // Waits until the session has wound down, so that none of its work is still running when the
    // peer is taken apart.
    session->disconnect();
    ASSERT_TRUE(peer.runtime.runUntil([&] { return !session->isBusy() && hostState() != SSHConnectionState::Case::connected; }));
}

// An edit of a running forward stops the old runtime and brings up another under the same rule id;
// a delete stops it for good.
TEST(AppStatePortForwards, EditingARunningForwardRestartsItUnderTheNewSettings) {
    PeerForwards peer;
    auto& state = *peer.state;
    const auto firstPort = test::freeLocalPort();
    const auto id = peer.saveRule("web", firstPort, false, peer.peer.id);
    ASSERT_TRUE(id);
    // Without a held runtime a restart is a plain start.
    state.restartPortForward(*id);
    EXPECT_EQ(peer.status(*id), PortForwardStatus::starting);
    ASSERT_TRUE(peer.reaches(*id, PortForwardStatus::active)) << ::testing::PrintToString(portForwardMessages(state));
    // Holding the old runtime keeps its address from being reused, so a different pointer later
    // really means a new runtime.
    const auto old = state.portForwardRuntimesByRuleID().at(*id);

    const auto secondPort = test::freeLocalPort();
    // Only the local port changes. The save alone has to cause the restart, as nothing else is
    // called.
    ASSERT_EQ(state.savePortForwardRule(id, peer.peer.id, "web", "127.0.0.1", secondPort, "127.0.0.1", peer.webPort, false, false), id);
    EXPECT_EQ(peer.status(*id), PortForwardStatus::starting);
    // An active status by itself could still come from the old runtime, so the wait also asks for
    // a different one.
    ASSERT_TRUE(peer.runtime.runUntil([&] {
        const auto held = state.portForwardRuntimesByRuleID().find(*id);
        return held != state.portForwardRuntimesByRuleID().end() && held->second != old && peer.status(*id) == PortForwardStatus::active;
    })) << ::testing::PrintToString(portForwardMessages(state));
    EXPECT_TRUE(servesIndex(peer.fetchThrough(secondPort)));
    // The old port must be given up; otherwise both settings would be served side by side.
    EXPECT_FALSE(servesIndex(peer.fetchThrough(firstPort)));
    const auto messages = portForwardMessages(state);
    // As the messages are newest first, those after the stop are older. Finding a start there
    // shows that the stop belongs to a forward that had been started before.
    const auto stopped = std::find(messages.begin(), messages.end(), "Port forward stopped");
    ASSERT_NE(stopped, messages.end());
    EXPECT_NE(std::find(stopped, messages.end(), "Port forward started"), messages.end());

    // Deleting stops it; its stop's snapshot does not bring the state entry back, and the refresh gives
    // every remaining rule an entry.
    const auto other = peer.saveRule("other", test::freeLocalPort(), false, peer.peer.id);
    ASSERT_TRUE(other);
    state.deletePortForwardRule(*id);
    EXPECT_TRUE(state.portForwardRuntimesByRuleID().empty());
    // The edit has already logged a stop, so the wait below needs one more than this count and not
    // merely one.
    const auto stops = rowsWithMessage(state, "Port forward stopped").size();
    ASSERT_TRUE(peer.runtime.runUntil([&] { return rowsWithMessage(state, "Port forward stopped").size() > stops; }));
    // Runs what is still queued, so a late snapshot of the deleted rule would have arrived before
    // the checks.
    peer.runtime.runReady();
    EXPECT_FALSE(state.portForwardStatesByRuleID().contains(*id));
    EXPECT_FALSE(servesIndex(peer.fetchThrough(secondPort)));
    state.refreshPortForwardStates();
    // Just the other rule is left, and it was never started, so its entry shows the inactive
    // default.
    EXPECT_EQ(state.portForwardStatesByRuleID().size(), 1u);
    EXPECT_EQ(state.portForwardRuntimeSnapshot(*other), PortForwardRuntimeSnapshot::inactiveDefault());
}

// Three running forwards meet an imported list that changes one, keeps one and lacks one. Each
// must be treated on its own, without disturbing the others.
TEST(AppStatePortForwards, ARestoreRestartsChangedRunningForwardsKeepsUnchangedOnesAndStopsRemovedOnes) {
    PeerForwards peer;
    auto& state = *peer.state;
    const auto changedPort = test::freeLocalPort();
    const auto keptPort = test::freeLocalPort();
    const auto removedPort = test::freeLocalPort();
    const auto changed = peer.saveRule("changed", changedPort, false, peer.peer.id);
    const auto kept = peer.saveRule("kept", keptPort, false, peer.peer.id);
    const auto removed = peer.saveRule("removed", removedPort, false, peer.peer.id);
    ASSERT_TRUE(changed && kept && removed);
    for (const auto& id : {*changed, *kept, *removed}) {
        state.startPortForward(id);
        ASSERT_TRUE(peer.reaches(id, PortForwardStatus::active)) << ::testing::PrintToString(portForwardMessages(state));
    }
    // Held so that a pointer comparison can tell a forward that was kept from one that was
    // replaced.
    const auto oldChanged = state.portForwardRuntimesByRuleID().at(*changed);
    const auto oldKept = state.portForwardRuntimesByRuleID().at(*kept);

    // A copy of the rules is edited and handed back, so the unchanged rule is equal to the running
    // one in each field.
    auto rules = state.forwards();
    std::erase_if(rules, [&](const PortForwardRule& rule) { return rule.id == *removed; });
    const auto newPort = test::freeLocalPort();
    for (auto& rule : rules) {
        if (rule.id == *changed) rule.localPort = newPort;
    }
    // The result counts the two rules in the imported list; the removed one is not part of it.
    EXPECT_EQ(state.importBackupPortForwardRules(rules, true), 2);

    // Checked before any pumping: the removed rule loses its runtime and its state entry within
    // the import itself.
    EXPECT_FALSE(state.portForwardRuntimesByRuleID().contains(*removed));
    EXPECT_FALSE(state.portForwardStatesByRuleID().contains(*removed));
    EXPECT_EQ(state.portForwardRuntimesByRuleID().at(*kept), oldKept) << "an unchanged rule keeps its forward";
    // The changed rule's restart takes tasks to finish, so it is waited for, with a new runtime
    // required beside the active status.
    ASSERT_TRUE(peer.runtime.runUntil([&] {
        const auto held = state.portForwardRuntimesByRuleID().find(*changed);
        return held != state.portForwardRuntimesByRuleID().end() && held->second != oldChanged &&
               peer.status(*changed) == PortForwardStatus::active;
    })) << ::testing::PrintToString(portForwardMessages(state));
    EXPECT_TRUE(servesIndex(peer.fetchThrough(newPort)));
    EXPECT_FALSE(servesIndex(peer.fetchThrough(changedPort)));
    // A removed forward and the old port of the changed one must both stop serving, while the kept
    // port still does.
    EXPECT_FALSE(servesIndex(peer.fetchThrough(removedPort)));
    EXPECT_TRUE(servesIndex(peer.fetchThrough(keptPort)));
}

// The test keeps a runtime alive by itself after releasing the state, to show that the runtime
// does not own the state and cannot forward without it.
TEST(AppStatePortForwards, ARuntimeThatOutlivesTheStateCarriesNoTraffic) {
    PeerForwards peer;
    const auto port = test::freeLocalPort();
    const auto id = peer.saveRule("web", port, false, peer.peer.id);
    ASSERT_TRUE(id);
    peer.state->startPortForward(*id);
    ASSERT_TRUE(peer.reaches(*id, PortForwardStatus::active));
    // Traffic passes first, so the empty reply at the end is due to the state being gone and not
    // to a forward that never worked.
    ASSERT_TRUE(servesIndex(peer.fetchThrough(port)));

    const auto runtime = peer.state->portForwardRuntimesByRuleID().at(*id);
    // Weak, so it can prove that the reset released the last owner; were the runtime to own the
    // state, it would not expire.
    const std::weak_ptr<AppState> released = peer.state;
    peer.state.reset();
    ASSERT_TRUE(released.expired());
    // The listener still accepts, but the request can no longer be resolved: the connection is closed unserved.
    EXPECT_EQ(peer.fetchThrough(port), "");
}

// A held runtime that failed is started again after an edit of what its forward connects with; it must
// connect with the edited settings, not with those of its creation.
TEST(AppStatePortForwards, AHeldRuntimeConnectsWithTheCurrentHostSettings) {
    // Each case breaks the connection in one way, lets the first start fail, puts the cause right
    // and starts the same runtime again.
    struct Case {
        std::string label;
        // Before the state is made; the rule is saved on the last host of the list.
        std::function<void(PeerForwards&, std::vector<Host>&)> prepare;
        // After the state is made, before the first start.
        std::function<void(PeerForwards&)> breakIt;
        // The edit that puts it right.
        std::function<void(PeerForwards&, const UUID& ruleID, std::uint16_t localPort)> mend;
        // What the rule shows after the edit: a saved edit of a failed rule shows the default and restarts nothing.
        PortForwardStatus statusAfterEdit;
    };
    const auto nothing = [](PeerForwards&) {};
    // The causes are a host entry with a free port and another user, a login key file that does
    // not exist, and a SOCKS proxy on a free port. The mends differ in their path: a rule edit
    // resets the shown status to inactive, whereas the import and the proxy switch leave it
    // failed.
    const std::vector<Case> cases{
        {"the rule moves to the host with the right port and user",
         [](PeerForwards& peer, std::vector<Host>& hosts) {
             hosts.push_back(test::savedHost("old-port", peer.sshd.host(), "nobody", test::freeLocalPort()));
         },
         nothing,
         [](PeerForwards& peer, const UUID& ruleID, std::uint16_t localPort) {
             ASSERT_TRUE(peer.state->savePortForwardRule(ruleID, peer.peer.id, "web", "127.0.0.1", localPort, "127.0.0.1", peer.webPort,
                                                         false, false));
         },
         PortForwardStatus::inactive},
        {"the host's key is replaced by an ssh_config import",
         [](PeerForwards& peer, std::vector<Host>&) {
             peer.credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, (peer.folder.path() / "missing_key").string(),
                                                  peer.account());
         },
         nothing,
         [](PeerForwards& peer, const UUID&, std::uint16_t) {
             const auto config = peer.folder.path() / "ssh_config";
             // The temporary stream is closed at the end of the statement, so the import reads a
             // complete file. The Host line bears the saved host's name, and the identity file is
             // the key that the daemon accepts.
             std::ofstream(config) << "Host peer\n  HostName " << peer.sshd.host() << "\n  Port " << peer.sshd.port() << "\n  User "
                                   << peer.sshd.username() << "\n  IdentityFile " << peer.sshd.clientPrivateKeyPath().string() << "\n";
             ASSERT_TRUE(peer.state->importSSHConfig(config));
         },
         PortForwardStatus::failed},
        {"the network proxy is switched off", [](PeerForwards&, std::vector<Host>&) {},
         [](PeerForwards& peer) {
             peer.state->setNetworkProxyHost("127.0.0.1");
             peer.state->setNetworkProxyPort(test::freeLocalPort());
             peer.state->setNetworkProxyKind(NetworkProxyKind::socks5);
         },
         [](PeerForwards& peer, const UUID&, std::uint16_t) { peer.state->setNetworkProxyKind(NetworkProxyKind::none); },
         PortForwardStatus::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PeerForwards peer(c.prepare);
        auto& state = *peer.state;
        c.breakIt(peer);
        const auto localPort = test::freeLocalPort();
        // The last host is the wrong one that the first case adds; in the other cases it is the
        // peer itself.
        const auto id = peer.saveRule("web", localPort, false, state.hosts().back().id);
        ASSERT_TRUE(id);
        state.startPortForward(*id);
        ASSERT_TRUE(peer.reaches(*id, PortForwardStatus::failed)) << ::testing::PrintToString(portForwardMessages(state));
        // Kept to show below that the failed runtime survives the edit and the second start. A
        // replacement would pick up the new settings in any case and prove nothing.
        const auto held = state.portForwardRuntimesByRuleID().at(*id);

        c.mend(peer, *id, localPort);
        // A fatal assertion inside the mend leaves only that lambda, so the test has to stop here
        // itself.
        if (HasFatalFailure()) return;
        peer.runtime.runReady();
        EXPECT_EQ(peer.status(*id), c.statusAfterEdit);
        // The edit must neither drop the failed runtime nor start another one.
        EXPECT_EQ(state.portForwardRuntimesByRuleID().at(*id), held);
        // The refresh shows what the held runtime reports.
        state.refreshPortForwardStates();
        EXPECT_TRUE(peer.reaches(*id, PortForwardStatus::failed));
        // Starting again reuses the held runtime, which now has to connect with the mended
        // settings.
        state.startPortForward(*id);
        EXPECT_EQ(state.portForwardRuntimesByRuleID().at(*id), held);
        // The first start has logged one failure, so a second such row means that the retry failed
        // too. Ending the wait on it spares the full timeout and lets the next check print the
        // error.
        ASSERT_TRUE(peer.runtime.runUntil([&] {
            return peer.status(*id) == PortForwardStatus::active || rowsWithMessage(state, "Port forward failed").size() > 1;
        }));
        ASSERT_EQ(peer.status(*id), PortForwardStatus::active) << state.portForwardRuntimeSnapshot(*id).lastErrorMessage.value_or("");
        EXPECT_TRUE(servesIndex(peer.fetchThrough(localPort)));
    }
}

}  // namespace app_state_port_forwards_test
}  // namespace kestrix
