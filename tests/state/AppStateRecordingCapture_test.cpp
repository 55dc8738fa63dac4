/*
 * Exercises how an application state turns terminal session events into recordings: which event
 * opens a capture, what a close or a teardown writes to disk, and what the replay shows
 * afterwards. Most tests feed hand-made events with fixed times under one recording key, then
 * compare the state's in-memory list with an index read back from a scratch folder. The others run
 * real terminal sessions, one against an address where the connect fails and two against a local
 * sshd peer. Control there passes through a runtime that is pumped until a condition holds, so
 * each step waits for the state it needs before going on. Captures are looked up by type and
 * terminal session identifier, so the key used by a test has to match the one its session records
 * under.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "recording/ReplayPlaybackController.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace app_state_recording_capture_test {

using Event = TerminalSessionRecordingEvent;
using LineKind = Event::RecordingEventLineKind;
using test::uuid;

// Fixed so that a host built in code and the saved-host JSON in the preferences name the same
// entry; lookups by this identifier and the hostID checks depend on it.
const UUID web1 = uuid("D0000000-0000-4000-8000-000000000001");
// An hour ago in whole seconds, as the recording files keep times; recent enough to escape the retention.
const Date start{std::floor(Date::now().secondsSinceReferenceDate) - 3600};

// Event times are offsets from the shared start, so a test can expect exact stamps: at(10, …) must
// come back as start plus 10 seconds in endedAt.
Event at(double seconds, Event::Kind kind) { return {start.addingSeconds(seconds), std::move(kind)}; }
// Both the text and the dim kind matter: the table in WhichEventsOpenACapture shows that changing
// either one makes the line open a capture.
Event readyLine(double seconds) { return at(seconds, Event::Line{"Terminal pregătit pentru web-1.", LineKind::dim}); }
Event opened(double seconds) { return at(seconds, Event::SessionOpened{}); }
Event output(double seconds, std::string text) { return at(seconds, Event::Output{text, text}); }
// The status ends up as the status of the stored recording, so a test that wants a failed one
// passes it here.
Event closed(double seconds, std::optional<Event::RecordingStatus> status = Event::RecordingStatus::success) {
    return at(seconds, Event::SessionClosed{std::string("Disconnected by user"), status});
}

// The identifier is overwritten after the host is built, so hosts with different names or users
// still count as the same saved host.
Host webHost(std::string name = "web-1", std::string user = "deploy") {
    auto host = test::savedHost(name, "127.0.9.1", user, 1);
    host.id = web1;
    return host;
}

// A state whose recordings live in a scratch folder.
struct RecordingState {
    // The folder and the preferences have initialisers of their own and are ready before this body
    // runs, which is why make can use them here. The recording flag is set on the finished state,
    // not through the dependencies.
    explicit RecordingState(bool recordingOn = true, const std::function<void(AppStateDependencies&)>& adjust = {}) {
        state = make(adjust);
        if (recordingOn) state->updateViewFlags([](AppStateViewFlags& flags) { flags.isRecordingOn = true; });
    }

    // Can be called again to imitate a restart: each state it returns shares the same preferences
    // object and recordings folder. The adjustment runs last and may replace anything set before
    // it. The recording flag is left alone, so a caller that wants captures from such a state has
    // to switch it on.
    std::shared_ptr<AppState> make(const std::function<void(AppStateDependencies&)>& adjust = {}) {
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = preferences;
        dependencies.recordingStore = SessionRecordingStore(folder.path() / "recordings");
        if (adjust) adjust(dependencies);
        return AppState::make(std::move(dependencies), false);
    }

    // Every event goes in under the same key, so several feeds in a row act as one terminal tab
    // that goes on, closes or connects again.
    void feed(const std::vector<Event>& events, const Host& host = webHost()) {
        for (const auto& event : events) state->recordTerminalSessionEvent(event, key, host);
    }

    // Reads the index through a new store on the same folder, so the result shows what has reached
    // the disk and not what the state holds in memory.
    std::vector<Recording> stored() const { return SessionRecordingStore(folder.path() / "recordings").loadIndex().recordings; }

    // Declared before the state and therefore destroyed after it: a state that goes away with an
    // open capture still writes into this folder.
    test::TemporaryDirectory folder{"state-recordings"};
    std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<AppState> state;
    RecordingSourceKey key{RecordingType::ssh, UUID::random()};
};

// Identifier and status of each recording, in list order.
std::vector<std::pair<UUID, RecordingStatus>> listed(const std::vector<Recording>& recordings) {
    // Comparing these pairs checks identity, status and order at once, without needing whole
    // recordings to be equal.
    std::vector<std::pair<UUID, RecordingStatus>> result;
    for (const auto& recording : recordings) result.emplace_back(recording.id, recording.status);
    return result;
}

std::vector<RecordingEventType> eventTypes(const RecordingPayload& payload) {
    std::vector<RecordingEventType> types;
    for (const auto& event : payload.events) types.push_back(event.type);
    return types;
}

// A state with recording on and the sshd peer's host opened in a terminal tab, not yet connected.
struct PeerRecordingSession {
    // Members are destroyed in reverse order, so the session and the state go first, while the
    // folder, the runtime and the peer they work with still exist.
    test::SSHDPeer peer;
    test::TerminalSessionRuntime runtime;
    test::TemporaryDirectory folder;
    std::shared_ptr<AppState> state;
    std::shared_ptr<TerminalSessionViewModel> session;
    // Keeps this placeholder identifier until the constructor finds the tab's session; the tests
    // check that it is not nil before they look up a capture with it.
    RecordingSourceKey key{RecordingType::ssh, UUID()};

    explicit PeerRecordingSession(const std::string& folderName) : folder(folderName) {
        auto credentials =
            std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "auth.json");
        // Hostname, port and username are the same three values as in the saved host below, so the
        // key preference belongs to the account the session will log in with.
        SSHHost account;
        account.hostname = peer.host();
        account.port = peer.port();
        account.username = peer.username();
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
        auto preferences = std::make_shared<InMemoryPreferencesStore>();
        // The saved host has to be in the preferences before the state is made, because the
        // constructor looks it up by identifier and dereferences the result straight away.
        preferences->setValue("app.preferences.hosts.saved",
                              test::jsonBytes(nlohmann::json::array({{{"id", web1.uuidString()},
                                                                      {"name", "peer"},
                                                                      {"address", peer.host()},
                                                                      {"port", peer.port()},
                                                                      {"user", peer.username()},
                                                                      {"kind", "ssh"},
                                                                      {"health", "online"}}})));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = preferences;
        dependencies.sshCredentialStore = credentials;
        dependencies.recordingStore = SessionRecordingStore(folder.path() / "recordings");
        // Has to come before the dependencies are moved into the state; anything provided later
        // would not reach it.
        runtime.provide(dependencies);
        state = AppState::make(std::move(dependencies), false);
        state->updateViewFlags([](AppStateViewFlags& flags) { flags.isRecordingOn = true; });
        state->openHost(*state->hostByID(web1), AppRoute::terminal, false);
        // The host has just been opened, so its tab is taken from the end of the list. Its
        // terminal session identifier becomes the source of the key, which is how the tests find
        // the capture of this very session.
        const auto tab = state->tabs().back();
        session = state->activeTerminalSessionModel();
        if (session && tab.terminalSessionID) key.sourceID = *tab.terminalSessionID;
    }

    // Connected alone is not enough: the shell must also accept input and no operation may be in
    // progress, or keys sent next could come too early.
    bool live() const {
        return session->connectionState().stateCase() == SSHConnectionState::Case::connected &&
               session->isReadyForInput() && !session->isBusy();
    }

    // Connects, trusting the peer's host key when asked; true once the shell takes input.
    bool connect() {
        // The first wait ends in one of two ways: the session is live, or it has stopped at the
        // host-key question and is idle again. In the second case the key is trusted and a new
        // connection is made, so one call can go through two connections. If the session was live
        // at once, the last wait is already satisfied.
        session->connect(true);
        if (!runtime.runUntil([&] { return live() || (session->pendingHostKeyState() && !session->isBusy()); })) return false;
        if (session->pendingHostKeyState()) session->trustHostKeyAndReconnect();
        return runtime.runUntil([&] { return live(); });
    }
};

TEST(AppStateRecordingCapture, WhichEventsOpenACapture) {
    using T = RecordingEventType;
    struct Row {
        const char* name;
        bool recordingOn;
        std::vector<Event> events;
        // The time stamp of the event that opened the capture; none when nothing was captured.
        std::optional<Date> startedAt;
        // The event types expected in the capture, including the sessionStarted entry that the
        // capture puts in front of the event that opened it.
        std::vector<RecordingEventType> payload;
    };
    // In the third row the ready line comes at 0 and the opening at 1: the start must be 1, and
    // the payload holds sessionStarted and sessionOpened with no trace of the ready line.
    const std::vector<Row> rows = {
        {"recording off: a whole session leaves nothing", false,
         {readyLine(0), opened(1), output(2, "ls\n"), closed(3)}, std::nullopt, {}},
        {"the terminal-ready line alone opens nothing", true, {readyLine(0)}, std::nullopt, {}},
        {"the event after the ready line opens the capture", true, {readyLine(0), opened(1)}, start.addingSeconds(1),
         {T::sessionStarted, T::sessionOpened}},
        {"the first output opens it too", true, {readyLine(0), output(2, "hi\n")}, start.addingSeconds(2),
         {T::sessionStarted, T::output}},
        {"a dim line with other text opens it", true, {at(4, Event::Line{"Reconectare…", LineKind::dim})},
         start.addingSeconds(4), {T::sessionStarted, T::line}},
        {"a ready text of another kind opens it", true,
         {at(5, Event::Line{"Terminal pregătit pentru web-1.", LineKind::output})}, start.addingSeconds(5),
         {T::sessionStarted, T::line}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new state, folder and key for each row, so a capture left open by one row cannot show
        // up in the next.
        RecordingState fixture(row.recordingOn);
        fixture.feed(row.events);
        const auto* capture = fixture.state->activeRecordingCapture(fixture.key);
        // Nothing may appear in any of the three places: no open capture, no list entry, nothing
        // on disk. There is no capture to inspect, so the row ends here.
        if (!row.startedAt) {
            EXPECT_FALSE(capture);
            EXPECT_TRUE(fixture.state->recordings().empty());
            EXPECT_TRUE(fixture.stored().empty());
            continue;
        }
        ASSERT_TRUE(capture);
        EXPECT_EQ(capture->recording().startedAt, *row.startedAt);
        EXPECT_EQ(eventTypes(capture->payload()), row.payload);
        // Listed as running from its first event, before anything is stored.
        ASSERT_EQ(fixture.state->recordings().size(), 1u);
        EXPECT_EQ(fixture.state->recordings()[0].id, capture->recording().id);
        EXPECT_EQ(fixture.state->recordings()[0].status, RecordingStatus::running);
        EXPECT_TRUE(fixture.stored().empty());
    }
}

TEST(AppStateRecordingCapture, TitleNameAndUserComeFromTheHostTrimmed) {
    // An empty optional means that the recording must have no value at all, which is different
    // from an empty string.
    struct Row {
        const char* name;
        Host host;
        std::string title;
        std::optional<std::string> hostName;
        std::optional<std::string> user;
        std::string searchable;
    };
    // The first host is trimmed from a space and a newline around its name and a tab and a space
    // around its user. The second has nothing left after trimming, so the title falls back to SSH
    // and both fields stay unset. The search text is expected in lower case, hence ssh in the last
    // column.
    const std::vector<Row> rows = {
        {"named host", webHost(" web-1\n", "\tdeploy "), "web-1 - terminal session", "web-1", "deploy",
         "web-1 - terminal session"},
        {"blank name and user", webHost(" \n", "  "), "SSH - terminal session", std::nullopt, std::nullopt,
         "ssh - terminal session"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingState fixture;
        // One event is enough: these fields are filled when the capture opens, so they are read
        // while it is still running.
        fixture.feed({opened(1)}, row.host);
        ASSERT_EQ(fixture.state->recordings().size(), 1u);
        const auto& recording = fixture.state->recordings()[0];
        EXPECT_EQ(recording.title, row.title);
        EXPECT_EQ(recording.hostName, row.hostName);
        EXPECT_EQ(recording.user, row.user);
        EXPECT_EQ(recording.hostID, web1);
        EXPECT_EQ(recording.type, RecordingType::ssh);
        EXPECT_NE(recording.searchText.find(row.searchable), std::string::npos) << recording.searchText;
    }
}

TEST(AppStateRecordingCapture, ClosingStoresTheRecordingAndAReconnectStartsANewOne) {
    RecordingState fixture;
    int announced = 0;
    // The comparison adds 1 for a change of the recordings field and 0 for any other field. The
    // connection is scoped and declared after the counter, so it is cut before the counter goes
    // away.
    const boost::signals2::scoped_connection watch = fixture.state->changed.connect(
        [&](AppStateField field) { announced += field == AppStateField::recordings; });
    fixture.feed({readyLine(0), opened(1), output(2, "uptime\n"), closed(10)});
    EXPECT_FALSE(fixture.state->activeRecordingCapture(fixture.key));
    // Four events were fed but three announcements are expected, so list changes are not simply
    // one per event.
    EXPECT_EQ(announced, 3);

    auto stored = fixture.stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].status, RecordingStatus::success);
    EXPECT_EQ(stored[0].startedAt, start.addingSeconds(1));
    EXPECT_EQ(stored[0].endedAt, start.addingSeconds(10));
    // The list in memory must agree with the index on disk in order as well as in content, since
    // both come newest first.
    EXPECT_EQ(listed(fixture.state->recordings()), listed(stored));
    const auto payload = fixture.state->recordingStore().loadPayload(stored[0]);
    EXPECT_EQ(eventTypes(payload),
              (std::vector<RecordingEventType>{RecordingEventType::sessionStarted, RecordingEventType::sessionOpened,
                                               RecordingEventType::output, RecordingEventType::sessionEnded}));

    // The same tab connects again: a recording of its own.
    fixture.feed({opened(20), closed(30, Event::RecordingStatus::failed)});
    stored = fixture.stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[0].id, stored[1].id);
    EXPECT_EQ(stored[0].startedAt, start.addingSeconds(20));
    EXPECT_EQ(stored[0].status, RecordingStatus::failed);
    EXPECT_EQ(listed(fixture.state->recordings()), listed(stored));
}

// A closing event without a capture records nothing of the session: no empty recording is kept.
TEST(AppStateRecordingCapture, AClosingEventWithoutACaptureLeavesNoRecording) {
    RecordingState fixture;
    fixture.feed({closed(7, Event::RecordingStatus::failed)});
    EXPECT_FALSE(fixture.state->activeRecordingCapture(fixture.key));
    EXPECT_TRUE(fixture.stored().empty());
    EXPECT_TRUE(fixture.state->recordings().empty());
}

TEST(AppStateRecordingCapture, OutputSettingIsFixedWhenTheCaptureOpens) {
    RecordingState fixture;
    // Counts in the payload loaded from the store, so it sees what was kept on disk and not what
    // was fed.
    const auto outputEvents = [&](const Recording& recording) {
        const auto payload = fixture.state->recordingStore().loadPayload(recording);
        return std::count_if(payload.events.begin(), payload.events.end(),
                             [](const RecordingEvent& event) { return event.type == RecordingEventType::output; });
    };
    fixture.feed({opened(1)});
    // Switched off while a capture is open: the output at 2 must still be kept, because the
    // capture goes by the setting it was opened with.
    fixture.state->updatePreferences([](AppPreferences& p) { p.recordingsIncludeOutput = false; });
    fixture.feed({output(2, "still recorded\n"), closed(3)});
    // The next capture opens with output left out.
    fixture.feed({opened(11), output(12, "left out\n"), closed(13)});

    const auto stored = fixture.stored();
    ASSERT_EQ(stored.size(), 2u);
    // The index is newest first, so stored[1] is the capture opened before the change, with its
    // one output, and stored[0] is the later one with none.
    EXPECT_EQ(outputEvents(stored[1]), 1);
    EXPECT_EQ(outputEvents(stored[0]), 0);
}

TEST(AppStateRecordingCapture, SavingACaptureDirectlyStoresItWithTheGivenStatus) {
    RecordingState fixture;
    // With no capture under the key, saving must do nothing; an entry made here would be a
    // recording without a session.
    fixture.state->saveRecordingCapture(fixture.key, RecordingStatus::cancelled, start);
    EXPECT_TRUE(fixture.state->recordings().empty());

    fixture.feed({opened(1), output(2, "top\n")});
    // The end time is the one passed in: the last event came at 2, yet the recording must end at
    // 5.
    fixture.state->saveRecordingCapture(fixture.key, RecordingStatus::cancelled, start.addingSeconds(5));
    EXPECT_FALSE(fixture.state->activeRecordingCapture(fixture.key));
    const auto stored = fixture.stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].status, RecordingStatus::cancelled);
    EXPECT_EQ(stored[0].endedAt, start.addingSeconds(5));
    EXPECT_EQ(listed(fixture.state->recordings()), listed(stored));
}

TEST(AppStateRecordingCapture, TeardownStoresOpenCapturesAsCancelledAndTheNextStartListsThem) {
    RecordingState fixture;
    auto notifier = std::make_shared<test::FakeScreenLockNotifier>();
    std::vector<std::string> calls;
    // The first state is dropped before the next one is made, so two states never work on the same
    // folder and preferences at once.
    fixture.state.reset();
    fixture.state = fixture.make([&](AppStateDependencies& dependencies) {
        dependencies.screenLockNotifier = notifier;
        // This hook serves as a probe inside the teardown. When it is called, it reads the disk
        // and the number of screen-lock handlers, and notes in one string whether the capture was
        // already stored as cancelled and whether the state had already stopped observing.
        dependencies.hooks.cancelDashboardRefresh = [&] {
            const auto stored = fixture.stored();
            const bool saved = stored.size() == 1 && stored[0].status == RecordingStatus::cancelled;
            calls.push_back(std::string(saved ? "captures stored" : "captures not stored") +
                            (notifier->handlerCount() == 0 ? "" : " while observing the screen lock"));
        };
    });
    // Registers with the notifier, so that a handler count of zero during teardown means it was
    // removed and not that it was never there.
    fixture.state->observeScreenLock();
    // Needed again because this state came from make, which does not set the flag as the fixture's
    // constructor does.
    fixture.state->updateViewFlags([](AppStateViewFlags& flags) { flags.isRecordingOn = true; });
    fixture.feed({opened(1), output(2, "tail -f\n")});
    ASSERT_TRUE(fixture.stored().empty());

    fixture.state.reset();
    // One exact entry checks three things together: the hook ran once, the capture was on disk by
    // then, and no screen-lock handler was left.
    EXPECT_EQ(calls, std::vector<std::string>{"captures stored"});

    // A new start lists what was stored.
    const auto reopened = fixture.make();
    ASSERT_EQ(reopened->recordings().size(), 1u);
    EXPECT_EQ(reopened->recordings()[0].status, RecordingStatus::cancelled);
    EXPECT_EQ(reopened->recordings()[0].startedAt, start.addingSeconds(1));
    // The stored recording comes back as a finished entry; it must not be taken up again as an
    // open capture.
    EXPECT_EQ(reopened->activeRecordingCaptureCount(), 0u);
}

TEST(AppStateRecordingCapture, ASessionRecordsUnderItsTabWithTheHostAsSavedNow) {
    struct Row {
        const char* name;
        Host sessionHost;  // the host the session is made for
        std::string title;
    };
    // Has the identifier of the saved host but an older name, so the title shows which of the two
    // was read: the saved name web-1 must win.
    auto stale = webHost("web-1 before the edit");
    // This identifier is not in the saved hosts, so the state can take the name only from the host
    // given to the session.
    auto unsaved = test::savedHost("quick-box", "127.0.9.9", "root", 1);
    const std::vector<Row> rows = {
        {"a saved host is read from the catalogue", stale, "web-1 - terminal session"},
        {"a host no longer saved is the one the session was made for", unsaved, "quick-box - terminal session"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the state and so destroyed after it, since the state works with what the
        // runtime provided.
        test::TerminalSessionRuntime runtime;
        auto preferences = std::make_shared<InMemoryPreferencesStore>();
        preferences->setValue("app.preferences.hosts.saved",
                              test::jsonBytes(nlohmann::json::array({{{"id", web1.uuidString()},
                                                                      {"name", "web-1"},
                                                                      {"address", "127.0.9.1"},
                                                                      {"port", 1},
                                                                      {"user", "deploy"},
                                                                      {"kind", "ssh"},
                                                                      {"health", "online"}}})));
        test::TemporaryDirectory folder{"state-recording-tab"};
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = preferences;
        dependencies.recordingStore = SessionRecordingStore(folder.path() / "recordings");
        runtime.provide(dependencies);
        const auto state = AppState::make(std::move(dependencies), false);
        state->updateViewFlags([](AppStateViewFlags& flags) { flags.isRecordingOn = true; });
        // Goes into the tab and later into the lookup key, because recordings are filed under the
        // terminal session and not under the tab's own identifier.
        const auto terminalSessionID = UUID::random();
        const SessionTab tab{UUID::random(), "Terminal", SessionTab::State::disconnected, AppRoute::terminal,
                             row.sessionHost.id, terminalSessionID, std::nullopt};
        const auto session = state->makeTerminalSession(tab, row.sessionHost);
        ASSERT_TRUE(session);
        // The session's connect fails (nothing listens there): its failure is recorded and stored at once. (An idle
        // session closed without a word records nothing and leaves no recording.)
        session->connect(false);
        // A list entry alone could still be a running one, so the wait also asks for the session
        // to be idle before the disk is read.
        ASSERT_TRUE(runtime.runUntil([&] { return !state->recordings().empty() && !session->isBusy(); }));
        EXPECT_FALSE(state->activeRecordingCapture({RecordingType::ssh, terminalSessionID}));
        const auto stored = state->recordingStore().loadIndex().recordings;
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].title, row.title);
        EXPECT_EQ(stored[0].hostID, row.sessionHost.id);
    }
}

TEST(AppStateRecordingCapture, ARealSessionWithRecordingOnGivesAFinishedRecording) {
    PeerRecordingSession peerSession("state-recording-peer");
    auto& runtime = peerSession.runtime;
    const auto& state = peerSession.state;
    const auto& session = peerSession.session;
    const auto& key = peerSession.key;
    ASSERT_TRUE(session && !key.sourceID.isNil());
    // The session's ready line opened nothing.
    EXPECT_FALSE(state->activeRecordingCapture(key));

    ASSERT_TRUE(peerSession.connect()) << session->transcriptText();
    // A connect stopped at the host-key question was a connection, and a recording, of its own.
    const auto* capture = state->activeRecordingCapture(key);
    ASSERT_TRUE(capture);
    // Copied now because the capture is gone once the session closes; the identifier is what finds
    // the same recording in the stored index.
    const auto recordingID = capture->recording().id;
    const auto running = [&] {
        return std::count_if(state->recordings().begin(), state->recordings().end(),
                             [](const Recording& recording) { return recording.status == RecordingStatus::running; });
    };
    // The list may also hold the recording of the connect that stopped at the host-key question,
    // so running entries are counted and not the whole list.
    EXPECT_EQ(running(), 1);

    session->disconnect();
    ASSERT_TRUE(runtime.runUntil([&] { return !state->activeRecordingCapture(key) && !session->isBusy(); }));
    EXPECT_EQ(running(), 0);
    const auto stored = state->recordingStore().loadIndex().recordings;
    EXPECT_EQ(listed(state->recordings()), listed(stored));
    // Looked up by identifier and not by position, since the number of stored recordings depends
    // on whether the host-key question was asked.
    const auto finished = std::find_if(stored.begin(), stored.end(),
                                       [&](const Recording& recording) { return recording.id == recordingID; });
    ASSERT_NE(finished, stored.end());
    EXPECT_EQ(finished->hostID, web1);
    EXPECT_EQ(finished->title, "peer - terminal session");
    ASSERT_TRUE(finished->endedAt);
    const auto payload = state->recordingStore().loadPayload(*finished);
    const auto types = eventTypes(payload);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), RecordingEventType::sessionStarted);
    EXPECT_EQ(types.back(), RecordingEventType::sessionEnded);
    EXPECT_NE(std::find(types.begin(), types.end(), RecordingEventType::sessionOpened), types.end());
}

// A session typed as a person does: every command is counted once (a password typed at a prompt of one is
// not a command), `exit` ends it as a success, and the replay has each line on the screen as its own line.
TEST(AppStateRecordingCapture, ATypedSessionEndedWithExitIsRecordedWhole) {
    PeerRecordingSession peerSession("state-recording-typed");
    auto& runtime = peerSession.runtime;
    const auto& state = peerSession.state;
    const auto& session = peerSession.session;
    const auto& key = peerSession.key;
    ASSERT_TRUE(session && !key.sourceID.isNil());
    ASSERT_TRUE(peerSession.connect()) << session->transcriptText();
    ASSERT_TRUE(runtime.runUntil([&] { return !session->isAwaitingPrompt(); }));
    // Typing starts at the shell's prompt, as a person waits for it.
    ASSERT_TRUE(runtime.runUntil([&] {
        const auto lines = session->terminalRenderSnapshot().plainTextLines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            // A line counts as a prompt when its last character before trailing spaces is $ or #
            // and at least one space follows. For "a$ " the end is 1 and the size 3, so it passes;
            // "a$" has no space after it and does not. A blank line gives npos and is skipped.
            const auto end = line.find_last_not_of(' ');
            return end != std::string::npos && end + 1 < line.size() && (line[end] == '$' || line[end] == '#');
        });
    }));
    // The recording of the connect stopped at the host-key question is not this one.
    const auto* capture = state->activeRecordingCapture(key);
    ASSERT_TRUE(capture);
    const auto recordingID = capture->recording().id;

    // Each line gets a newline of its own, so a search for an answer followed by \n matches only
    // where the answer ends its line.
    const auto screen = [&] {
        std::string text;
        for (const auto& line : session->terminalRenderSnapshot().plainTextLines()) text += line + "\n";
        return text;
    };
    // The condition never holds, so the runtime is pumped for the whole second and the result is
    // ignored. This gives late output time to arrive where there is no text to wait for.
    const auto settle = [&] { runtime.runUntil([] { return false; }, std::chrono::seconds(1)); };
    // Keys one by one, Enter once the shell has echoed them (unless it does not echo).
    const auto type = [&](const std::string& line, bool echoed = true) {
        // Sent byte by byte, which suits the plain ASCII lines used here; a character of several
        // bytes would be split over several events.
        for (const char c : line) session->sendTerminalInput(TerminalInputEvent::text(std::string(1, c)));
        if (echoed) {
            // Enter waits for the echo, so the whole line is on the screen before it is submitted.
            // A failed assertion here leaves this lambda, and Enter is then not sent.
            ASSERT_TRUE(runtime.runUntil([&] { return screen().find(line) != std::string::npos; })) << screen();
        } else {
            settle();
        }
        session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::enter));
    };
    type("export KX_MARK=kestrix-7");
    settle();
    type("echo \"value=$KX_MARK\"");
    // The typed line shows the variable's name and not its value, so this text can come only from
    // the shell's answer.
    ASSERT_TRUE(runtime.runUntil([&] { return screen().find("value=kestrix-7\n") != std::string::npos; })) << screen();
    settle();
    type("read -s KX_WORD");
    settle();
    // Typed at the silent read, so there is no echo to wait for; type settles for a second instead
    // and then sends Enter.
    type("hunter2-typed-pw7", false);
    settle();
    type("echo \"length=${#KX_WORD}\"");
    // The typed word has 17 characters, so this answer shows that all of them reached the shell
    // although none appeared on the screen.
    ASSERT_TRUE(runtime.runUntil([&] { return screen().find("length=17\n") != std::string::npos; })) << screen();
    settle();
    // A command with a secret: its output is hidden, the lines around it are not.
    type("export KX_TOKEN=tok-445");
    settle();
    type("echo \"after=$KX_MARK\"");
    ASSERT_TRUE(runtime.runUntil([&] { return screen().find("after=kestrix-7\n") != std::string::npos; })) << screen();
    settle();
    type("exit");
    // The shell's exit closes the session from the far side; the capture disappears once its
    // recording has been saved, so the index can be read after this.
    ASSERT_TRUE(runtime.runUntil([&] { return !state->activeRecordingCapture(key); })) << session->transcriptText();

    const auto stored = state->recordingStore().loadIndex().recordings;
    const auto finished = std::find_if(stored.begin(), stored.end(),
                                       [&](const Recording& recording) { return recording.id == recordingID; });
    ASSERT_NE(finished, stored.end());
    EXPECT_EQ(finished->status, RecordingStatus::success);
    // Eight lines were typed, and the one answering the silent read is not a command, which leaves
    // seven.
    EXPECT_EQ(finished->commandCount, 7) << finished->searchText;
    const auto payload = state->recordingStore().loadPayload(*finished);
    std::vector<std::string> commands;
    for (const auto& event : payload.events) {
        if (event.type == RecordingEventType::commandStarted && event.command) commands.push_back(*event.command);
    }
    // The command that sets the token keeps its place in the order but its whole text is replaced,
    // while the commands before and after it stay as typed.
    EXPECT_EQ(commands, (std::vector<std::string>{"export KX_MARK=kestrix-7", "echo \"value=$KX_MARK\"",
                                                  "read -s KX_WORD", "echo \"length=${#KX_WORD}\"", "[REDACTED]",
                                                  "echo \"after=$KX_MARK\"", "exit"}));

    // The replay as its screen shows it: the transcript after every event.
    ReplayPlaybackController player;
    player.load(finished->id, payload);
    player.seek(player.totalMilliseconds(), true);
    const std::string replay = player.transcript();
    // The fragments are joined as they are, beside the transcript the player builds from them;
    // neither text may hold the typed password or the token.
    std::string recorded;
    for (const auto& fragment : ReplayPlaybackController::makeFragments(payload)) recorded += fragment.text;
    for (const std::string& text : {recorded, replay}) {
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(text.find("tok-445"), std::string::npos) << text;
    }
    std::vector<std::string> lines;
    // Splits at newlines and keeps empty lines. For "a\n" the first pass gives "a" and sets start
    // to 2, which equals the size; the second finds no newline, gives an empty last line and moves
    // start to 3, ending the loop.
    for (std::size_t start = 0; start <= replay.size();) {
        const auto end = std::min(replay.find('\n', start), replay.size());
        lines.push_back(replay.substr(start, end - start));
        start = end + 1;
    }
    // Each typed line after its prompt (the line is longer than the typed text), each answer alone on its line.
    const auto lineEndingWith = [&](const std::string& tail) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            // The line must be longer than the tail, so a command standing alone without a prompt
            // before it is not counted.
            return line.size() > tail.size() && line.ends_with(tail);
        });
    };
    // Used in the failure messages only: the recorded output events, one bracketed piece for each,
    // with control bytes written out, so that an escape byte reads as \x1b.
    std::string dump;
    for (const auto& event : payload.events) {
        if (event.type != RecordingEventType::output || !event.text) continue;
        dump += "[";
        for (const char c : *event.text) {
            // Where char is signed, bytes from 0x80 up would be negative and pass as control
            // bytes; the cast keeps the bytes of accented letters as they are.
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02x", byte);
                dump += code;
            } else {
                dump += c;
            }
        }
        dump += "]\n";
    }
    for (const std::string typed : {"export KX_MARK=kestrix-7", "echo \"value=$KX_MARK\"", "read -s KX_WORD",
                                    "echo \"length=${#KX_WORD}\"", "echo \"after=$KX_MARK\"", "exit"}) {
        // Exactly one match: zero would mean a line lost or joined to its neighbour, two would
        // mean it was recorded twice. The space in front stands for the end of the prompt.
        EXPECT_EQ(lineEndingWith(" " + typed), 1) << typed << "\n" << replay << "\n" << dump;
    }
    // The command with the token is missing from the list above because the replay must show this
    // mark after its prompt instead.
    EXPECT_EQ(lineEndingWith("[REDACTED]"), 1) << replay;
    for (const std::string answer : {"value=kestrix-7", "length=17", "[sensitive output hidden]", "after=kestrix-7"}) {
        // Compared as whole lines, so an answer that ran into a prompt or into other output would
        // not be counted.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), answer), 1) << answer << "\n" << replay;
    }
}

}  // namespace app_state_recording_capture_test
}  // namespace kestrix
