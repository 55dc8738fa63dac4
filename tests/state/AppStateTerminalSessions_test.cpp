/*
 * Drives an AppState built over saved hosts in an in-memory store and checks how it makes, reuses,
 * reconfigures and releases terminal sessions. A test opens a host's tab, asks the state for the
 * session behind it, then compares that session with the host's request and the preferences. Work
 * is asynchronous: sessions, coroutines and signals progress when the test turns the runtime's
 * loop with runUntil or runReady, so a check on a connect or a prompt has to come after such a
 * turn. The later tests reach real peers: a closed local port, a silent keyring and SSH servers
 * that log in by key or password.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>

#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "peers/AsyncTestSupport.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/SecretServicePeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "session/AssistantRequestFlow.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "state/AppState.hpp"
#include "state/PasswordLoginPeer.hpp"

namespace kestrix {
namespace app_state_terminal_sessions_test {

using Case = SSHConnectionState::Case;
using Property = TerminalSessionViewModel::Property;
using test::uuid;

// Fixed ids let a test build the catalogue JSON and later look the same host up by id in the
// state's maps.
const UUID web1 = uuid("B0000000-0000-4000-8000-000000000001");
const UUID db = uuid("B0000000-0000-4000-8000-000000000002");
const UUID desk = uuid("B0000000-0000-4000-8000-000000000003");

using test::hostJSON;

// A state over the given saved hosts that can make terminal sessions; the runtime outlives it.
struct StateWithSessions {
    // The hosts go into the store before AppState::make, so the new state finds them there. The
    // adjust callback runs after runtime.provide and before make, which lets a test replace or
    // clear what the runtime supplied, such as setting network to null.
    explicit StateWithSessions(nlohmann::json hosts,
                               const std::function<void(AppStateDependencies&)>& adjust = {}) {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved", test::jsonBytes(hosts));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        runtime.provide(dependencies);
        if (adjust) adjust(dependencies);
        state = AppState::make(std::move(dependencies), false);
    }

    // Opens the host's terminal tab (selecting it) and returns it.
    SessionTab openTerminal(const UUID& hostID) {
        // The id must belong to a saved host, since the lookup is dereferenced unchecked. The
        // result is read from the end of the tab list, so this helper counts on the opened tab
        // being the last one.
        state->openHost(*state->hostByID(hostID), AppRoute::terminal, false);
        return state->tabs().back();
    }

    // Declared before state because members are destroyed in reverse order: the state goes first,
    // while the loop it runs on still exists.
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<AppState> state;
};

nlohmann::json twoSSHHostsAndAnRDPHost() {
    // Arguments left out fall back to hostJSON's defaults; the ready line expected for web-1,
    // deploy on loopback port 1, shows which they are. The db host gets its own address so the two
    // SSH hosts differ, and the RDP host is the one that must be refused a terminal session.
    return nlohmann::json::array(
        {hostJSON(web1, "web-1", "ssh"), hostJSON(db, "db", "ssh", "127.0.9.2"), hostJSON(desk, "win-desk", "rdp")});
}

// Counts the greeting lines in the buffer. A session should have exactly one, so a second would
// show that it was set up again.
std::size_t readyLines(const TerminalSessionViewModel& session) {
    std::size_t count = 0;
    for (const auto& line : session.terminalBuffer().lines) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; its bool adds 1 or 0 to the count.
        count += line.text.rfind("Terminal pregătit pentru ", 0) == 0;
    }
    return count;
}

// Asks for the same tab's session by three different calls and expects one shared object, then
// checks what it was built from.
TEST(AppStateTerminalSessions, ATabKeepsOneSessionMadeFromTheCatalogueHostAndTheSettings) {
    StateWithSessions fixture(twoSSHHostsAndAnRDPHost());
    auto& state = *fixture.state;
    // Both settings are below what a session accepts and are set before it exists: the checks
    // further down expect 200 lines to become 500 and 0 attempts to become 1.
    state.setTerminalScrollbackLines(200);
    state.setSSHAutoReconnectAttempts(0);
    const auto tab = fixture.openTerminal(web1);
    ASSERT_TRUE(tab.terminalSessionID);

    const auto session = state.makeTerminalSession(tab, *state.hostByID(web1));
    ASSERT_TRUE(session);
    // Compares shared pointers, so an equal but newly built session would fail here.
    EXPECT_EQ(state.makeTerminalSession(tab, *state.hostByID(web1)), session);
    EXPECT_EQ(state.activeTerminalSessionModel(), session);
    EXPECT_EQ(state.ensureTerminalSession(*state.hostByID(web1)), session);
    ASSERT_EQ(state.terminalSessionsByTabID().size(), 1u);
    EXPECT_EQ(state.terminalSessionsByTabID().at(*tab.terminalSessionID), session);

    // After all the repeated asks above, one greeting means the later calls found the session and
    // did not configure it a second time.
    EXPECT_EQ(readyLines(*session), 1u);
    EXPECT_EQ(session->terminalBuffer().lines.front().text, "Terminal pregătit pentru deploy@127.0.0.1:1");
    EXPECT_EQ(session->host(), *state.hostByID(web1));
    EXPECT_EQ(session->request(), state.sshRequestsByHostID().at(web1));
    EXPECT_EQ(session->connectionState().stateCase(), Case::idle);
    EXPECT_EQ(session->maximumScrollbackLines(), 500);
    EXPECT_EQ(session->maxAutomaticReconnectAttempts(), 1);
    EXPECT_TRUE(session->autoReconnectEnabled());
    EXPECT_FALSE(session->debugSnapshot().authenticatedAuthMethod);
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1).stateCase(), Case::idle);
    // The session reads training examples through a callback. Calling it must give what the
    // state's own store returns for the same moment, so the two share one source.
    EXPECT_EQ(state.localAITrainingCapture().localAITrainingStore().loadExamples(200),
              session->recentLocalAITrainingExamples()());
}

// Each row runs on a fresh state, asks for a session where there can be none, and expects a null
// pointer and an unchanged session map.
TEST(AppStateTerminalSessions, NoSessionWhereNoneCanBe) {
    struct Row {
        const char* name;
        std::function<std::shared_ptr<TerminalSessionViewModel>(StateWithSessions&)> ask;
        // Makes the fixture clear the network dependency for this row, so an SSH host that would
        // otherwise get a session is refused.
        bool withoutNetwork = false;
        // Sessions made before the question.
        std::function<void(StateWithSessions&)> prepare = {};
    };
    // The rows cover separate reasons for a refusal: the host's protocol, the kind of tab, the
    // absence of a tab and the absence of a network.
    const std::vector<Row> rows = {
        {"an RDP-only host in a terminal tab",
         [](StateWithSessions& f) { return f.state->makeTerminalSession(f.openTerminal(desk), *f.state->hostByID(desk)); }},
        {"an RDP-only host's preferred tab",
         [](StateWithSessions& f) {
             // The tab is opened first so that the refusal comes from the host being RDP-only and
             // not from a missing tab.
             f.openTerminal(desk);
             return f.state->ensureTerminalSession(*f.state->hostByID(desk));
         }},
        {"the active tab of an RDP-only host",
         [](StateWithSessions& f) {
             f.openTerminal(desk);
             return f.state->activeTerminalSessionModel();
         }},
        {"a tab without a terminal session id",
         [](StateWithSessions& f) {
             // An SFTP tab carries no terminal session id, and that id is the key of the session
             // map, so there is nothing to file a session under.
             const auto sftp = f.state->openRouteTab(AppRoute::sftp, *f.state->hostByID(web1));
             return f.state->makeTerminalSession(sftp, *f.state->hostByID(web1));
         }},
        {"an active SFTP tab of an SSH host with a terminal session",
         [](StateWithSessions& f) {
             // The prepare step has already given this host a terminal session. A null answer
             // therefore shows that the active tab decides, and that the host's other session is
             // not handed out in its place.
             f.state->selectTab(f.state->openRouteTab(AppRoute::sftp, *f.state->hostByID(web1)).id);
             return f.state->activeTerminalSessionModel();
         },
         false,
         [](StateWithSessions& f) {
             ASSERT_TRUE(f.state->makeTerminalSession(f.openTerminal(web1), *f.state->hostByID(web1)));
         }},
        {"a host without a terminal tab", [](StateWithSessions& f) { return f.state->ensureTerminalSession(*f.state->hostByID(db)); }},
        {"no active tab", [](StateWithSessions& f) { return f.state->activeTerminalSessionModel(); }},
        {"a state without a network runtime",
         [](StateWithSessions& f) { return f.state->makeTerminalSession(f.openTerminal(web1), *f.state->hostByID(web1)); },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StateWithSessions fixture(twoSSHHostsAndAnRDPHost(), [&](AppStateDependencies& dependencies) {
            // Runs after the runtime has filled in the dependencies, so the null is what the state
            // receives.
            if (row.withoutNetwork) dependencies.network = nullptr;
        });
        if (row.prepare) row.prepare(fixture);
        // Counted after prepare but before the question, because the question may open tabs
        // itself. In the row with a prepared session the count must stay at 1, in the others at 0.
        const auto sessionsBefore = fixture.state->terminalSessionsByTabID().size();
        const auto made = row.ask(fixture);
        EXPECT_FALSE(made);
        EXPECT_EQ(fixture.state->terminalSessionsByTabID().size(), sessionsBefore);
    }
}

// Every announcement of a session, by property.
struct Announcements {
    // The slot captures this, so the object has to stay where it was built for as long as it is
    // connected.
    explicit Announcements(TerminalSessionViewModel& session)
        : connection(session.changed.connect([this](Property property) { seen.push_back(property); })) {}
    std::size_t count(Property property) const { return std::count(seen.begin(), seen.end(), property); }

    std::vector<Property> seen;
    // Declared after seen so that it is destroyed first: the slot is disconnected before the
    // vector it writes to goes away.
    boost::signals2::scoped_connection connection;
};

// Two sessions are brought to rest, then a table of actions is run against them. An action that
// changes no input must be silent, and one that does must be applied exactly once.
TEST(AppStateTerminalSessions, UnchangedInputsLeaveALiveSessionAloneAndAChangeIsReapplied) {
    StateWithSessions fixture(twoSSHHostsAndAnRDPHost());
    auto& state = *fixture.state;
    const auto tab = fixture.openTerminal(web1);
    // Opening the tab also selected it, so asking for the active session makes the one for web-1.
    const auto session = state.activeTerminalSessionModel();
    ASSERT_TRUE(session);
    const auto other = state.makeTerminalSession(fixture.openTerminal(db), *state.hostByID(db));
    // Opening the db tab moved the selection there. The rows below act on the active session and
    // mean web-1, so its tab is selected again.
    state.selectTab(tab.id);
    // Selecting the tabs connected them; both end on the closed port before the inputs change.
    for (const auto& settling : {session, other}) {
        // Waits for failed and not busy together, since a connect still winding down could
        // announce changes that the first row would take for its own.
        ASSERT_TRUE(fixture.runtime.runUntil([&] {
            return settling->connectionState().stateCase() == SSHConnectionState::Case::failed && !settling->isBusy();
        }));
    }
    // Runs what is still queued after both sessions settled, so that no late announcement lands in
    // the first row's count.
    fixture.runtime.runReady();

    struct Row {
        const char* name;
        std::function<void(AppState&)> act;
        bool reapplied;
    };
    // The rows share one state and run in order, so settings pile up: the 3000 lines set by one
    // row still hold in the next. The row for the reconnection switch edits the preferences and
    // then asks for the session, while the setter rows make no such ask and still have to reach
    // it.
    const std::vector<Row> rows = {
        {"the screen draws again", [](AppState& s) { s.activeTerminalSessionModel(); }, false},
        {"the connect road asks again", [](AppState& s) { s.ensureTerminalSession(*s.hostByID(web1)); }, false},
        {"a rebuild with the same request",
         [](AppState& s) { s.reconfigureTerminalSessions(*s.hostByID(web1), s.sshRequestsByHostID().at(web1)); }, false},
        {"a refresh that changes nothing", [](AppState& s) { s.refreshSSHConnectionRequests(false); }, false},
        {"the scrollback setting", [](AppState& s) { s.setTerminalScrollbackLines(3000); }, true},
        {"the reconnection switch", [](AppState& s) { s.updatePreferences([](AppPreferences& p) { p.sshAutoReconnectEnabled = false; }); s.activeTerminalSessionModel(); }, true},
        {"the reconnection attempts", [](AppState& s) { s.setSSHAutoReconnectAttempts(5); }, true},
        {"a request setting", [](AppState& s) { s.setSSHOperationTimeoutSeconds(45); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so the counts start from zero and cover just this row's action.
        Announcements announced(*session);
        Announcements otherAnnounced(*other);
        row.act(state);
        fixture.runtime.runReady();
        if (row.reapplied) {
            // One host and one lines announcement mean a single reapplication. Two would mean that
            // the setter and a later refresh both did the work.
            EXPECT_EQ(announced.count(Property::host), 1u);
            EXPECT_EQ(announced.count(Property::lines), 1u);
        } else {
            EXPECT_TRUE(announced.seen.empty());
        }
        EXPECT_EQ(session->host(), *state.hostByID(web1));
        EXPECT_EQ(session->request(), state.sshRequestsByHostID().at(web1));
        // The same floors as at creation hold on reapplying: 3000 lines stay 3000, while a
        // preference under 500 would read as 500, and attempts under 1 as 1.
        EXPECT_EQ(session->maximumScrollbackLines(), std::max(state.preferences().terminalScrollbackLines, 500));
        EXPECT_EQ(session->autoReconnectEnabled(), state.preferences().sshAutoReconnectEnabled);
        EXPECT_EQ(session->maxAutomaticReconnectAttempts(), std::max(state.preferences().sshAutoReconnectAttempts, 1));
        // The other host's session follows only settings every host shares.
        if (!row.reapplied) {
            EXPECT_TRUE(otherAnnounced.seen.empty());
        }
    }
    // Several rows reconfigured the session, yet the greeting was not written again and no further
    // session appeared.
    EXPECT_EQ(readyLines(*session), 1u);
    EXPECT_EQ(state.terminalSessionsByTabID().size(), 2u);
}

// Hands a changed request to a host that has no session yet. It must neither create one nor leak
// into the other host's session.
TEST(AppStateTerminalSessions, AHostsNewRequestReachesOnlyItsOwnLiveSessionsAndMakesNone) {
    StateWithSessions fixture(twoSSHHostsAndAnRDPHost());
    auto& state = *fixture.state;
    const auto web = state.makeTerminalSession(fixture.openTerminal(web1), *state.hostByID(web1));
    ASSERT_TRUE(web);
    // A copy, not a reference, so it keeps the request as it was before the reconfiguration.
    const auto webRequest = web->request();

    auto request = state.sshRequestsByHostID().at(db);
    // Changes a copy of db's request; the state's own map keeps its old timeout.
    request.operationTimeout = 77;
    state.reconfigureTerminalSessions(*state.hostByID(db), request);
    EXPECT_EQ(state.terminalSessionsByTabID().size(), 1u);
    EXPECT_EQ(web->request(), webRequest);

    // The db session made afterwards starts from the host's own request, not from the one handed on.
    fixture.openTerminal(db);
    // Opening the tab selected it, so this makes db's first session. If the earlier call had
    // stored its request anywhere, the timeout of 77 would turn up here.
    const auto dbSession = state.activeTerminalSessionModel();
    ASSERT_TRUE(dbSession);
    EXPECT_EQ(dbSession->request(), state.sshRequestsByHostID().at(db));
}

// No connect is made: the backend name has to follow from the request alone as soon as it is
// reapplied.
TEST(AppStateTerminalSessions, TheRequestPredictsTheTransportOfAReappliedSession) {
    StateWithSessions fixture(twoSSHHostsAndAnRDPHost());
    auto& state = *fixture.state;
    const auto session = state.makeTerminalSession(fixture.openTerminal(web1), *state.hostByID(web1));
    ASSERT_TRUE(session);
    struct Row {
        const char* name;
        SSHTransportPreference preference;
        SSHAuthMethod method;
        std::optional<std::string> proxyJump;
        const char* expected;
    };
    // Under automatic, an agent login or a ProxyJump leads to the custom transport and a plain
    // password to the library. An explicit preference wins over that: agent with library still
    // gives Library SSH.
    const std::vector<Row> rows = {
        {"automatic with agent", SSHTransportPreference::automatic, SSHAuthMethod::agent(), std::nullopt, "Kestrix custom"},
        {"automatic with a ProxyJump", SSHTransportPreference::automatic, SSHAuthMethod::password(""), "bastion",
         "Kestrix custom"},
        {"automatic with a password", SSHTransportPreference::automatic, SSHAuthMethod::password(""), std::nullopt,
         "Library SSH"},
        {"custom", SSHTransportPreference::custom, SSHAuthMethod::password(""), std::nullopt, "Kestrix custom"},
        {"library with agent", SSHTransportPreference::library, SSHAuthMethod::agent(), std::nullopt, "Library SSH"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts again from the state's own request, so a ProxyJump set by one row does not carry
        // over into the next.
        auto request = state.sshRequestsByHostID().at(web1);
        request.transportPreference = row.preference;
        request.authMethod = row.method;
        request.host.proxyJump = row.proxyJump;
        state.reconfigureTerminalSessions(*state.hostByID(web1), request);
        EXPECT_EQ(session->request(), request);
        EXPECT_EQ(session->debugSnapshot().transportBackend, row.expected);
        EXPECT_FALSE(session->debugSnapshot().transportFallback);
    }
}

// The session outlives the state here, which shows that it keeps no owning reference and that its
// callbacks cope once the state is gone.
TEST(AppStateTerminalSessions, SessionsHoldTheStateWeakly) {
    // Stands outside the inner block because the session goes on using the loop after the state
    // has been destroyed.
    test::TerminalSessionRuntime runtime;
    std::shared_ptr<TerminalSessionViewModel> session;
    std::weak_ptr<AppState> weakState;
    {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue("app.preferences.hosts.saved", test::jsonBytes(twoSSHHostsAndAnRDPHost()));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        runtime.provide(dependencies);
        auto state = AppState::make(std::move(dependencies), false);
        weakState = state;
        state->openHost(*state->hostByID(web1), AppRoute::terminal, false);
        session = state->activeTerminalSessionModel();
        ASSERT_TRUE(session);
    }
    // Fails if the session, or a callback stored in it, holds the state by a shared pointer,
    // because that would keep it alive past the block.
    EXPECT_TRUE(weakState.expired());
    // Without the state the resolver refuses, so the connect fails before it reaches the network.
    session->connect(true);
    ASSERT_TRUE(runtime.runUntil([&] { return session->connectionState().stateCase() == Case::failed; }))
        << session->transcriptText();
    ASSERT_TRUE(session->lastError());
    EXPECT_NE(session->lastError()->description().find("Contextul aplicației nu mai este disponibil."), std::string::npos);
    // The callbacks stay callable without the state: they fall back to the default configuration
    // and an empty list.
    EXPECT_EQ(session->localAIConfigurationProvider()(), defaultLocalAIConfiguration());
    EXPECT_TRUE(session->recentLocalAITrainingExamples()().empty());
    // Drops the session before the runtime and then turns the loop, so handlers still queued run
    // with the session already gone.
    session.reset();
    runtime.runReady();
}

// A prompt sent with a key saved beforehand fails to connect, and that failure has to be recorded
// as the key's verification result.
TEST(AppStateTerminalSessions, AMadeUpKeyTriedWhereTheServiceCannotBeReachedEndsFailedWithTheReason) {
    using Verification = AIProviderSettings::APIKeyVerification;
    // Declared before the fixture so that it is destroyed after the state and its sessions, which
    // may still have blocking web work on it.
    boost::asio::thread_pool blocking{1};
    auto assistant = std::make_shared<AssistantServices>();
    assistant->webSession.blockingExecutor = blocking.get_executor();
    // Points the provider at a free local port, where no server is expected to answer, so the
    // request fails on this machine.
    assistant->webSession.openAIBaseURL = "https://127.0.0.1:" + std::to_string(test::freeLocalPort());
    assistant->webSession.timeoutSeconds = 10;
    // Answers yes to the question asked before a cloud request, as there is no user here to
    // confirm it.
    assistant->confirmCloudRequest = [](AIProviderID, const AICloudRedactionResult&) -> boost::asio::awaitable<bool> {
        co_return true;
    };
    StateWithSessions fixture(twoSSHHostsAndAnRDPHost(), [&](AppStateDependencies& dependencies) {
        // Keeps the made-up key in memory, so saving it does not depend on a desktop keyring.
        dependencies.secretStore = std::make_shared<InMemorySecretStore>();
        dependencies.assistant = assistant;
    });
    auto& state = *fixture.state;
    auto& providers = state.aiProviderSettings();
    ASSERT_TRUE(providers.saveAIProviderAPIKey("sk-made-up-0123456789", AIProviderID::openAI));
    providers.setAIProviderMode(AIProviderMode::cloudOnly);
    // Saving a key does not verify it; the status stays unknown until a request has tried it.
    EXPECT_EQ(providers.apiKeyVerification(AIProviderID::openAI).state, Verification::State::unknown);
    int announced = 0;
    boost::signals2::scoped_connection watch = state.changed.connect([&](AppStateField field) {
        // Adds 1 for a provider announcement and 0 for other fields.
        announced += field == AppStateField::aiProviders;
    });

    const auto session = state.makeTerminalSession(fixture.openTerminal(web1), *state.hostByID(web1));
    ASSERT_TRUE(session);
    bool answered = false;
    // The handler ignores both the error and the answer: this test waits for the prompt to finish
    // and reads the outcome from the provider settings.
    boost::asio::co_spawn(state.mainExecutor(),
                          session->submitAssistantPrompt("list big files in the cache folders", state.localAIConfiguration(),
                                                         state.aiProviderConfiguration()),
                          [&](std::exception_ptr, std::optional<TerminalSessionViewModel::AIExchange>) { answered = true; });
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return answered; }));

    const auto verification = providers.apiKeyVerification(AIProviderID::openAI);
    EXPECT_EQ(verification.state, Verification::State::failed);
    ASSERT_TRUE(verification.failure);
    EXPECT_EQ(verification.failure->outcome, AIAPIKeyCheck::Outcome::unreachable);
    // The detail must name the address that was tried, so the reason shown can be traced to a
    // connection.
    EXPECT_NE(verification.failure->detail.find("127.0.0.1"), std::string::npos) << verification.failure->detail;
    EXPECT_GT(announced, 0) << "the settings screen hears of it";
    // The result belongs to the provider that was asked; the other one's status is left alone.
    EXPECT_EQ(providers.apiKeyVerification(AIProviderID::anthropic).state, Verification::State::unknown);
}

// A keyring that is there to be started but never answers, and a cloud-only request whose key is in it:
// the request waits for the key while the main loop turns, then says under the provider's name that the
// keyring is not answering. Nothing is sent and nothing is told about the key.
TEST(AppStateTerminalSessions, ARequestWaitsForASilentKeyringWithoutHoldingTheMainLoop) {
    // Started before the state, whose secret store will ask this keyring for the key.
    test::SilentSecretService keyring;
    ASSERT_FALSE(keyring.busAddress().empty()) << "dbus-daemon did not start";
    boost::asio::thread_pool blocking{1};
    auto assistant = std::make_shared<AssistantServices>();
    assistant->webSession.blockingExecutor = blocking.get_executor();
    assistant->webSession.openAIBaseURL = "https://127.0.0.1:" + std::to_string(test::freeLocalPort());
    assistant->confirmCloudRequest = [](AIProviderID, const AICloudRedactionResult&) -> boost::asio::awaitable<bool> {
        co_return true;
    };
    StateWithSessions fixture(twoSSHHostsAndAnRDPHost(), [&](AppStateDependencies& dependencies) {
        // A wait of 600 ms is short beside the 20 seconds allowed below, yet long enough that a
        // blocked loop would clearly exceed the permitted gap of 100 ms.
        dependencies.secretStore = std::make_shared<LibsecretSecretStore>(std::chrono::milliseconds(600));
        dependencies.assistant = assistant;
    });
    auto& state = *fixture.state;
    auto& providers = state.aiProviderSettings();
    // Marks the key as present without saving it, since saving would itself have to go through the
    // silent keyring. The request then believes there is a key and goes to fetch it.
    providers.setAIProviderAPIKeyConfigured(AIProviderID::openAI, true);
    providers.setAIProviderEnabled(AIProviderID::openAI, true);
    providers.setAIProviderMode(AIProviderMode::cloudOnly);
    const auto session = state.makeTerminalSession(fixture.openTerminal(web1), *state.hostByID(web1));
    ASSERT_TRUE(session);

    // Starts ticking before the prompt is submitted, so the whole wait for the keyring is
    // measured.
    test::LoopTicks loop(fixture.runtime.io());
    std::optional<TerminalSessionViewModel::AIExchange> exchange;
    bool answered = false;
    auto asking = session->submitAssistantPrompt("list big files in the cache folders", state.localAIConfiguration(),
                                                 state.aiProviderConfiguration());
    // Stores the answer before raising the flag that ends the wait. If the coroutine throws, the
    // handler gets an empty optional, and the check on exchange below catches it.
    boost::asio::co_spawn(state.mainExecutor(), std::move(asking),
                          [&](std::exception_ptr, std::optional<TerminalSessionViewModel::AIExchange> answer) {
                              exchange = std::move(answer);
                              answered = true;
                          });
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return answered; }, std::chrono::seconds(20)));
    // The two checks complement each other: the tick count shows that the loop kept running, and
    // the longest gap shows that no single step held it for long.
    EXPECT_GT(loop.ticks(), 10) << "the loop stopped turning while the keyring was asked";
    EXPECT_LT(loop.longestGap(), std::chrono::milliseconds(100));
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->providerName, "OpenAI");
    EXPECT_EQ(exchange->response, state.localizedText("keyring.notAnswering"));
    EXPECT_EQ(providers.apiKeyVerification(AIProviderID::openAI).state, AIProviderSettings::APIKeyVerification::State::unknown);
}

// A saved host for the peer whose account logs in with the peer's client key.
struct PeerHost {
    // Saves the login preference for an account with the peer's host, port and user name. The
    // catalogue entry has to carry the same three values for the session to find it.
    explicit PeerHost(const test::SSHDPeer& peer)
        : credentials(std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(),
                                                           folder.path() / "ssh-auth-preferences.json")) {
        SSHHost account;
        account.hostname = peer.host();
        account.port = peer.port();
        account.username = peer.username();
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
    }

    // Declared before credentials, whose initializer needs the folder's path; members are
    // initialized in declaration order.
    test::TemporaryDirectory folder{"state-peer-host"};
    std::shared_ptr<SSHCredentialStore> credentials;
};

// Connected alone is not enough, because a session can report it while it is still busy or before
// it takes input.
bool isLive(const TerminalSessionViewModel& session) {
    return session.connectionState().stateCase() == Case::connected && session.isReadyForInput() && !session.isBusy();
}

// Connects the session, trusting the server's key when asked, until it is ready for input.
void connectTrusting(test::TerminalSessionRuntime& runtime, TerminalSessionViewModel& session) {
    session.connect(true);
    // The first attempt ends in one of two ways: live if the key is already known, or idle with a
    // host key waiting for a decision. Requiring not busy makes sure that attempt is over before
    // the reconnect starts.
    ASSERT_TRUE(runtime.runUntil([&] { return isLive(session) || (session.pendingHostKeyState() && !session.isBusy()); }))
        << session.transcriptText();
    if (session.pendingHostKeyState()) session.trustHostKeyAndReconnect();
    ASSERT_TRUE(runtime.runUntil([&] { return isLive(session); })) << session.transcriptText();
}

// Follows one key login from connect to disconnect and checks at each stage that the host's state
// matches its session's.
TEST(AppStateTerminalSessions, ATabSessionConnectsToTheServerAndKeepsItsDiagnosticsAcrossDraws) {
    test::SSHDPeer peer;
    PeerHost login(peer);
    StateWithSessions fixture(nlohmann::json::array({hostJSON(web1, "peer", "ssh", peer.host(), peer.port(),
                                                              peer.username())}),
                              [&](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = login.credentials; });
    auto& state = *fixture.state;
    auto& runtime = fixture.runtime;
    const auto tab = fixture.openTerminal(web1);
    const auto session = state.activeTerminalSessionModel();
    ASSERT_TRUE(session);

    // The host's state as announced, beside the state of its one session at that moment.
    std::vector<SSHConnectionState::Case> hostStates;
    std::vector<SSHConnectionState::Case> sessionStates;
    // Reads both states inside the same announcement. Equal lists at the end mean that the host's
    // state never lagged behind or ran ahead of the session's when it was published.
    const boost::signals2::scoped_connection watch = state.changed.connect([&](AppStateField field) {
        if (field != AppStateField::sshConnectionStates) return;
        hostStates.push_back(state.sshConnectionStatesByHostID().at(web1).stateCase());
        sessionStates.push_back(session->connectionState().stateCase());
    });
    const auto connected = [&] { return isLive(*session); };
    connectTrusting(runtime, *session);
    if (HasFatalFailure()) return;

    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1).stateCase(), Case::connected);
    EXPECT_EQ(hostStates, sessionStates);
    // The host went through the connect road, not straight to connected.
    EXPECT_TRUE(std::any_of(hostStates.begin(), hostStates.end(),
                            [](Case stateCase) { return stateCase > Case::idle && stateCase < Case::connected; }));
    ASSERT_FALSE(hostStates.empty());
    EXPECT_EQ(hostStates.back(), Case::connected);
    // Trusting the key must leave a log row that carries this tab's session id and host id, so the
    // entry can be traced to where it happened.
    const auto trusted = std::find_if(state.logs().begin(), state.logs().end(),
                                      [](const LogRow& row) { return row.message == "Trusted host key"; });
    ASSERT_NE(trusted, state.logs().end());
    EXPECT_EQ(trusted->sessionID, tab.terminalSessionID);
    EXPECT_EQ(trusted->hostID, web1);

    // The screen draws again: the diagnostics of the live connection and the buffer stay as they are.
    runtime.runReady();
    const auto diagnostics = session->debugSnapshot();
    // A live login has recorded how it authenticated. Without this value the later comparison
    // would hold trivially between two empty ones.
    ASSERT_TRUE(diagnostics.authenticatedAuthMethod);
    const auto lineCount = session->lines().size();
    {
        // Listens just for the two repeated asks. A reapplication would announce lines and reset
        // the snapshot, losing the live connection's details.
        Announcements announced(*session);
        EXPECT_EQ(state.activeTerminalSessionModel(), session);
        EXPECT_EQ(state.ensureTerminalSession(*state.hostByID(web1)), session);
        EXPECT_EQ(announced.count(Property::lines), 0u);
        EXPECT_EQ(announced.count(Property::debugSnapshot), 0u);
    }
    EXPECT_EQ(session->debugSnapshot().authenticatedAuthMethod, diagnostics.authenticatedAuthMethod);
    EXPECT_EQ(session->debugSnapshot().transportBackend, diagnostics.transportBackend);
    EXPECT_EQ(session->lines().size(), lineCount);

    // A settings change reaches the live session without reconnecting it.
    state.setTerminalScrollbackLines(4000);
    EXPECT_EQ(session->maximumScrollbackLines(), 4000);
    // Unlike a redraw, a real settings change does reset the snapshot: the recorded login method
    // is gone although the connection itself stays up.
    EXPECT_FALSE(session->debugSnapshot().authenticatedAuthMethod);
    EXPECT_FALSE(session->debugSnapshot().transportFallback);
    runtime.runReady();
    EXPECT_TRUE(connected());
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1).stateCase(), Case::connected);

    session->disconnect();
    ASSERT_TRUE(runtime.runUntil([&] { return !session->isBusy() && session->connectionState().stateCase() != Case::connected; }));
    // Compares the whole state and not just its case, so any detail that came with the disconnect
    // must have reached the host as well.
    EXPECT_EQ(state.sshConnectionStatesByHostID().at(web1), session->connectionState());
}

}  // namespace app_state_terminal_sessions_test
}  // namespace kestrix

namespace kestrix {
namespace app_state_terminal_sessions_test {

// A screen lock leaves a live password session connected and holding no password; the stored one stays for
// its next connect.
TEST(AppStateTerminalSessions, AScreenLockStripsTheLiveSessionsSecretAndKeepsItConnected) {
    // A password login needs a real system account, and creating one takes root, so the test is
    // skipped without it.
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create a login account";
    test::PasswordLoginPeer server("state-screen-lock");
    // The names refer to members of server by position and are not copies, so server has to
    // outlive them and its member order matters here.
    auto& [account, peer, folder, secrets, credentials, login] = server;
    auto notifier = std::make_shared<test::FakeScreenLockNotifier>();

    // Set up by hand because StateWithSessions passes false to AppState::make, and this test needs
    // true.
    test::TerminalSessionRuntime runtime;
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue("app.preferences.hosts.saved",
                    test::jsonBytes(nlohmann::json::array({hostJSON(web1, "peer", "ssh", peer.host(), peer.port(), account.name())})));
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    runtime.provide(dependencies);
    // Assigned after runtime.provide so that the peer's credentials and the test's notifier are
    // the ones the state receives.
    dependencies.sshCredentialStore = credentials;
    dependencies.screenLockNotifier = notifier;
    // The purge is a background service: without them a lock purges nothing.
    auto state = AppState::make(std::move(dependencies), true);

    state->openHost(*state->hostByID(web1), AppRoute::terminal, false);
    const auto session = state->activeTerminalSessionModel();
    ASSERT_TRUE(session);
    const auto connected = [&] { return isLive(*session); };
    connectTrusting(runtime, *session);
    if (HasFatalFailure()) return;
    // Looks the handle up anew on each call, so it reports the request held at that moment, or
    // nothing when there is no handle.
    const auto held = [&] {
        const auto handle = session->client().session();
        return handle ? handle->request() : std::nullopt;
    };

    // Adds a typed password on top of the stored one used to log in, so the lock has a secret in
    // the state's memory to clear.
    state->setEphemeralSSHAuthMethod(web1, SSHAuthMethod::password("typed"));
    notifier->lock();
    // Turns the loop so that work queued by the lock is done before the checks.
    runtime.runReady();
    EXPECT_FALSE(state->ephemeralSSHAuthMethodsByHostID().contains(web1));
    if (const auto request = held()) {
        // Stripping a request that holds no secret changes nothing, so being equal to its own
        // stripped form proves that none was left.
        EXPECT_EQ(request->authMethod, request->authMethod.removingSecrets()) << "the held request keeps no secret";
    }
    EXPECT_EQ(state->sshRequestsByHostID().at(web1).authMethod, SSHAuthMethod::password(""));
    EXPECT_TRUE(connected()) << "the live session stays connected";
    // The stored password stays in the secret store for the next connect.
    EXPECT_EQ(credentials->authMethod(login), SSHAuthMethod::password(account.password()));
}

}  // namespace app_state_terminal_sessions_test
}  // namespace kestrix
