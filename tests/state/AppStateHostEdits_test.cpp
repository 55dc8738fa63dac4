/*
 * Opens, edits and deletes hosts through the app state and checks what becomes of the things tied
 * to them: stored hosts, secrets, login choices, connection requests, macros, tabs and sessions.
 * The fixture seeds a preferences store, puts the SSH and RDP credentials over one secret store,
 * and gives the state an io_context that turns when a test turns it. Results are often read both
 * from the state and from the stored JSON, as temporary hosts exist in the first alone. The last
 * tests use the desktop secret service, where saves and removals finish later on the main thread,
 * so they run it before looking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "model/JSONCoding.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "platform/PreferencesStore.hpp"
#include "platform/Text.hpp"
#include "rdp/RDPCredentialStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"
#include "TerminalSessionRuntime.hpp"
#include "peers/AsyncTestSupport.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/SecretServicePeer.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

const std::string hostsKey = "app.preferences.hosts.saved";
const std::string macrosKey = "app.preferences.macros.saved";
// Seeding and reading back must use the same date coding, or a date would decode to another moment
// and comparisons of whole hosts would fail.
constexpr auto storedDates = DateCoding::secondsSinceReferenceDate;

SSHHost account(const std::string& address, const std::string& user, int port = 22) {
    SSHHost view;
    view.hostname = address;
    view.port = port;
    view.username = user;
    return view;
}

// A state over saved hosts (and macros) with its credentials in `secrets` and a main thread the test drives.
class HostEditsTest : public testing::Test {
protected:
    // Builds a fresh state, and may be called once per table row. A null secret store means an
    // in-memory one; tests of the desktop service pass their own.
    void start(const std::vector<Host>& hosts, const std::vector<Macro>& macros = {},
               std::shared_ptr<SecretStore> secretStore = nullptr) {
        secrets = secretStore ? std::move(secretStore) : std::make_shared<InMemorySecretStore>();
        // The folder outlives one call, so login choices saved by an earlier row would otherwise
        // be loaded into the new credential store. Removing a file that is not there is no error.
        std::filesystem::remove(folder.path() / "ssh-auth-preferences.json");
        credentials = std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
        store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue(hostsKey, test::jsonBytes(arrayToJSON(hosts, storedDates)));
        // Without macros the key stays absent, as in a first run, instead of holding an empty
        // list.
        if (!macros.empty()) store->setValue(macrosKey, test::jsonBytes(arrayToJSON(macros, storedDates)));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.mainExecutor = io.get_executor();
        dependencies.sshCredentialStore = credentials;
        dependencies.rdpCredentialStore = std::make_shared<RDPCredentialStore>(secrets);
        state = AppState::make(std::move(dependencies), false);
    }

    std::vector<Host> storedHosts() const { return arrayFromJSON<Host>(test::storedJSON(*store, hostsKey), storedDates); }
    std::vector<Macro> storedMacros() const { return arrayFromJSON<Macro>(test::storedJSON(*store, macrosKey), storedDates); }
    // Looks at the stored list and not at the state, which is how a test tells a saved host from a
    // temporary one.
    bool storedHostHas(const UUID& id) const {
        const auto hosts = storedHosts();
        return std::any_of(hosts.begin(), hosts.end(), [&](const Host& host) { return host.id == id; });
    }
    // Returns a copy, so a host handed to deleteHost does not refer into the list that the
    // deletion changes. The id must exist, as the result is dereferenced unchecked.
    Host current(const UUID& id) const { return *state->hostByID(id); }
    // Lets the work the state left on its main thread (a secret store's answer) run to its end.
    void runMainThread() {
        // A context that ran out of work is stopped; without the restart a second call would
        // return at once and leave the new work undone.
        io.restart();
        io.run();
    }

    // The folder and the io_context come first, so they are destroyed after the stores and the
    // state that use them.
    test::TemporaryDirectory folder{"state-host-edits"};
    boost::asio::io_context io;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<SSHCredentialStore> credentials;
    std::shared_ptr<InMemoryPreferencesStore> store;
    std::shared_ptr<AppState> state;
};

// A console reuses a saved host only when address (any case), port, user (any case) and kind all match.
TEST_F(HostEditsTest, AConsoleUpdatesOnlyTheHostWithTheSameAddressPortUserAndKind) {
    const auto web = test::savedHost("Web", "srv.example", "root", 22);
    const auto desktop = test::savedHost("Desktop", "srv.example", "admin", 3389, Host::Kind::rdp);
    struct Row {
        const char* name;
        bool rdp;
        const char* address;
        int port;
        const char* user;
        std::optional<UUID> updated;  // none: a new host is added
    };
    // Each row after the first differs from a saved host in one part of the match, and the last
    // one matches the RDP host. The fourth and fifth use the full account of a host of the other
    // kind, which must add a new host and not convert the saved one.
    const std::vector<Row> rows = {
        {"same account in another letter case", false, " SRV.Example\n", 22, "ROOT", web.id},
        {"another port", false, "srv.example", 2222, "root", std::nullopt},
        {"another user", false, "srv.example", 22, "deploy", std::nullopt},
        {"an SSH console at the RDP host's account", false, "srv.example", 3389, "admin", std::nullopt},
        {"an RDP console at the SSH host's account", true, "srv.example", 22, "root", std::nullopt},
        {"the RDP host's account", true, "srv.example", 3389, "Admin", desktop.id},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        start({web, desktop});
        // A copy taken before the console opens, so that the comparison below sees the list as it
        // was.
        const auto before = state->hosts();
        const auto opened = row.rdp ? state->openRDPConsole(row.address, row.port, row.user, std::nullopt, {}, true)
                                    : state->openSSHConsole(row.address, row.port, row.user, SSHAuthMethod::password("pw"),
                                                            std::nullopt, true);
        if (row.updated) {
            // The saved host is opened as it was saved: no console renames or rewrites it.
            EXPECT_EQ(opened.id, *row.updated);
            EXPECT_EQ(state->hosts().size(), 2u);
            const auto& saved = *row.updated == web.id ? web : desktop;
            EXPECT_EQ(opened.name, saved.name);
            EXPECT_EQ(opened.address, saved.address);
            EXPECT_EQ(opened.user, saved.user);
        } else {
            // A new host keeps the typed letter case of its address and loses just the blanks
            // around it.
            EXPECT_EQ(opened.address, text::trimmingWhitespaceAndNewlines(row.address));
            EXPECT_NE(opened.id, web.id);
            EXPECT_NE(opened.id, desktop.id);
            // An assertion and not an expectation, because the next line steps two places into the
            // list. The new host goes to the end and leaves the first two as they were.
            ASSERT_EQ(state->hosts().size(), 3u);
            EXPECT_EQ(std::vector(state->hosts().begin(), state->hosts().begin() + 2), before);
            EXPECT_EQ(opened.kind, row.rdp ? Host::Kind::rdp : Host::Kind::ssh);
        }
        // The returned host must equal the one in the state, or a caller would go on with outdated
        // values.
        EXPECT_EQ(current(opened.id), opened);
        // The host is open in its tab.
        const auto* active = [&]() -> const SessionTab* {
            for (const auto& tab : state->tabs()) {
                if (tab.id == state->activeTabID()) return &tab;
            }
            return nullptr;
        }();
        ASSERT_TRUE(active);
        EXPECT_EQ(active->hostID, opened.id);
        EXPECT_EQ(active->route, row.rdp ? AppRoute::rdp : AppRoute::terminal);
    }
}

// Switch off: the secret lives in memory only and the host is never saved; switch on later: the secret moves to
// the secret store and the host is saved.
TEST_F(HostEditsTest, AnUnsavedConsoleKeepsItsPasswordInMemoryUntilItIsSaved) {
    start({});
    const auto temporary =
        state->openSSHConsole("db.example", 22, "ops", SSHAuthMethod::password("s3cret"), std::string("  "), false);
    EXPECT_EQ(temporary.tag, "TEMP");
    // The name given was blank, so the address stands in for it.
    EXPECT_EQ(temporary.name, "db.example");
    EXPECT_EQ(temporary.health, Host::Health::offline);
    EXPECT_EQ(temporary.supportedKinds, (std::vector{Host::Kind::ssh}));
    EXPECT_FALSE(storedHostHas(temporary.id));
    EXPECT_FALSE(credentials->authMethod(account("db.example", "ops")));
    // The request shows that a password is used but leaves its text empty. The secret itself is
    // kept apart and filled in when a connection resolves the request, as checked next.
    EXPECT_EQ(state->sshRequestsByHostID().at(temporary.id).authMethod, SSHAuthMethod::password(""));
    // A later connection of the host still finds the password.
    const auto resolved =
        state->resolvedSSHConnectionRequest(state->sshRequestsByHostID().at(temporary.id), temporary.id);
    EXPECT_EQ(resolved.authMethod, SSHAuthMethod::password("s3cret"));

    // The address in another letter case finds the temporary host, so it is saved under its
    // existing id and not duplicated. The TEMP tag goes, the given name is taken, and the password
    // moves from memory to the credential store.
    const auto saved =
        state->openSSHConsole("DB.example", 22, "ops", SSHAuthMethod::password("s3cret"), std::string("Database"), true);
    EXPECT_EQ(saved.id, temporary.id);
    EXPECT_FALSE(saved.tag);
    EXPECT_EQ(saved.name, "Database");
    EXPECT_TRUE(storedHostHas(saved.id));
    EXPECT_EQ(credentials->authMethod(account("DB.example", "ops")), SSHAuthMethod::password("s3cret"));
    // Once stored, the copy in memory must be gone, or a later password change in the store could
    // be hidden by the old one.
    EXPECT_FALSE(state->ephemeralSSHAuthMethodsByHostID().contains(saved.id));
    EXPECT_EQ(state->sshRequestsByHostID().at(saved.id).authMethod, SSHAuthMethod::password(""));
}

TEST_F(HostEditsTest, AnExistingHostOpenedFromAConsoleKeepsWhatTheFormDoesNotSet) {
    auto both = test::savedHost("Both", "both.example", "root", 22, Host::Kind::rdp);
    both.supportedKinds = std::vector{Host::Kind::rdp, Host::Kind::ssh};
    both.health = Host::Health::warn;
    both.proxyJump = "bastion";
    auto sshOnly = test::savedHost("Only", "only.example");
    sshOnly.capabilities = std::vector{Host::Capability::docker};
    start({both, sshOnly});
    // Both hosts are put in a folder first, so that keeping it and clearing it can be told apart
    // below.
    const auto folder = state->createHostFolder("Lab");
    state->moveHostsToFolder({both.id, sshOnly.id}, folder.id);

    // The quick connect keeps the folder; a host that also offers RDP stays RDP first.
    const auto quick = state->openSSHConsole("both.example", 22, "root", SSHAuthMethod::agent(), std::nullopt, true);
    // Opening a terminal on a host that is RDP first must not turn it into an SSH host. Health and
    // jump host, which the quick connect has no field for, stay as well.
    EXPECT_EQ(quick.kind, Host::Kind::rdp);
    EXPECT_EQ(quick.supportedKinds, (std::vector{Host::Kind::rdp, Host::Kind::ssh}));
    EXPECT_EQ(quick.folderID, folder.id);
    EXPECT_EQ(quick.health, Host::Health::warn);
    EXPECT_EQ(quick.proxyJump, "bastion");
    EXPECT_EQ(quick.name, "Both") << "a quick connect never renames the host";

    // The New Console sheet with no folder chosen clears it; capabilities given are normalised.
    const auto sheet = state->openSSHConsole(
        "only.example", 22, "root", SSHAuthMethod::agent(), std::string(" Only one "), true,
        std::vector{Host::Capability::podman, Host::Capability::linux, Host::Capability::podman}, std::nullopt, true);
    // Here the folder is passed as none and the trailing flag is set, and the folder is cleared.
    // The quick connect above leaves both out and keeps it, so a caller without a folder field
    // must not set them.
    EXPECT_FALSE(sheet.folderID);
    EXPECT_EQ(sheet.name, "Only one");
    // The given list podman, linux, podman loses its duplicate and is put in order, and it
    // replaces the docker entry the host had.
    EXPECT_EQ(sheet.capabilities, (std::vector{Host::Capability::linux, Host::Capability::podman}));
    EXPECT_EQ(storedHosts().at(1), sheet);

    // A folder that does not exist gives none; one that does is taken.
    const auto unknownFolder =
        state->openSSHConsole("new.example", 22, "root", SSHAuthMethod::agent(), std::nullopt, true, std::nullopt, UUID::random());
    // An id that matches no folder is dropped, not stored, so the host does not end up in a folder
    // that cannot be shown.
    EXPECT_FALSE(unknownFolder.folderID);
    const auto inFolder =
        state->openSSHConsole("new2.example", 22, "root", SSHAuthMethod::agent(), std::nullopt, true, std::nullopt, folder.id);
    EXPECT_EQ(inFolder.folderID, folder.id);
}

TEST_F(HostEditsTest, AnRDPConsoleTagsItsHostAndGivesANewOneAPlaceholderSnapshot) {
    start({});
    RDPConfiguration configuration;
    configuration.domain = "CORP";
    const auto temporary = state->openRDPConsole("win.example", 3389, "admin", std::nullopt, configuration, false);
    EXPECT_EQ(temporary.tag, "TEMP");
    EXPECT_EQ(temporary.kind, Host::Kind::rdp);
    EXPECT_EQ(temporary.rdpConfiguration, configuration);
    // The snapshot is there as soon as the console is opened, although no transport was given and
    // nothing has connected.
    EXPECT_TRUE(state->rdpSessionSnapshotsByHostID().contains(temporary.id));
    EXPECT_FALSE(storedHostHas(temporary.id));
    // An RDP host must not leave an SSH request behind.
    EXPECT_FALSE(state->sshRequestsByHostID().contains(temporary.id));

    // The second console changes the domain and saves. It finds the temporary host again, replaces
    // its configuration and turns the tag from TEMP into RDP.
    configuration.domain = "LAB";
    const auto saved = state->openRDPConsole("win.example", 3389, "admin", std::string("Win"), configuration, true);
    EXPECT_EQ(saved.id, temporary.id);
    EXPECT_EQ(saved.tag, "RDP");
    EXPECT_EQ(saved.rdpConfiguration->domain, "LAB");
    EXPECT_TRUE(storedHostHas(saved.id));
}

// Editing the account moves the stored secret to the new account; the old one is forgotten only when no
// other host uses it.
TEST_F(HostEditsTest, EditingTheAccountMovesTheSecretAndKeepsAnAccountAnotherHostUses) {
    struct Row {
        const char* name;
        const char* user;
        bool shared;
    };
    // The shared row gives the twin the same address in another letter case, so its account is the
    // one being left. The last row changes letter case alone, which must not count as a move.
    const std::vector<Row> rows = {
        {"account of this host only", "deploy", false},
        {"account shared with another host", "deploy", true},
        {"only the display name and the user's letter case", "ROOT", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto web = test::savedHost("Web", "web.example", "root");
        auto twin = test::savedHost("Twin", row.shared ? "WEB.example" : "twin.example", "root");
        start({web, twin});
        const auto old = account("web.example", "root");
        credentials->saveCredentials(SSHAuthMethod::password("old"), old);
        // Written straight to the secret store and after the password, because saving a password
        // through the credential store clears the passphrase of that account.
        secrets->set(std::string(SSHCredentialStore::passphraseService), SSHCredentialStore::accountKey(old), "phrase");

        const auto edited = state->saveSSHCredentials(web.id, "Web 2", " web.example ", 22, row.user,
                                                      SSHAuthMethod::password("new"), std::nullopt, std::nullopt, false);
        ASSERT_TRUE(edited);
        EXPECT_EQ(edited->user, row.user);
        EXPECT_EQ(edited->name, "Web 2");
        EXPECT_EQ(current(web.id), *edited);
        // The edit is stored at the host's old place in the list, not appended.
        EXPECT_EQ(storedHosts().at(0), *edited);
        EXPECT_EQ(credentials->authMethod(account("web.example", row.user)), SSHAuthMethod::password("new"));
        EXPECT_EQ(state->sshRequestsByHostID().at(web.id).host.username, row.user);
        EXPECT_EQ(state->sshRequestsByHostID().at(web.id).authMethod, SSHAuthMethod::password(""));

        const auto oldKey = SSHCredentialStore::accountKey(old);
        const bool sameAccount = oldKey == SSHCredentialStore::accountKey(account("web.example", row.user));
        // Moving root to deploy removes root's password unless the twin still needs it. When the
        // account key stays the same the password stays too, since the old entry is the new one
        // and forgetting it would delete what was just saved.
        const bool kept = row.shared || sameAccount;
        EXPECT_EQ(secrets->get(std::string(SSHCredentialStore::passwordService), oldKey).has_value(), kept);
        // The passphrase has a rule of its own: it survives just for the shared account. With the
        // same account it is dropped because the new login is a password.
        EXPECT_EQ(secrets->get(std::string(SSHCredentialStore::passphraseService), oldKey).has_value(), row.shared)
            << "a password saved for the account replaces its passphrase";
        EXPECT_EQ(credentials->savedAuthPreference(old).has_value(), kept);
    }
}

TEST_F(HostEditsTest, EditingWithoutAMethodFallsBackToStoredThenToTheCurrentRequest) {
    const auto web = test::savedHost("Web", "web.example", "root");
    start({web});
    // Opened once without saving: the typed key is only tried until it logs in, then the request carries it
    // and nothing is stored.
    state->openSSHConsole("web.example", 22, "root", SSHAuthMethod::privateKey("~/.ssh/work"), std::nullopt, false);
    ASSERT_FALSE(state->ephemeralSSHAuthMethodsByHostID().contains(web.id));
    // Stands for a successful login with the typed key. The last argument is false, so nothing is
    // stored, which the next assertion confirms before the edit is tried.
    state->applyConsoleCredentials(current(web.id), SSHAuthMethod::privateKey("~/.ssh/work"), false);
    ASSERT_FALSE(credentials->authMethod(account("web.example", "root")));

    // No method is given and the store has none for the account, so the key comes from the current
    // request. Saving the edit then records it as the account's choice, path included.
    const auto renamed = state->saveSSHCredentials(web.id, "Renamed", "web.example", 22, "root", std::nullopt,
                                                   std::nullopt, std::nullopt, false);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "Renamed");
    const auto preference = credentials->savedAuthPreference(account("web.example", "root"));
    ASSERT_TRUE(preference);
    EXPECT_EQ(preference->kind, SSHAuthMethod::Kind::privateKey);
    EXPECT_EQ(preference->privateKeyPath, "~/.ssh/work");

    // A stored password wins over the request's key.
    credentials->saveCredentials(SSHAuthMethod::password("stored"), account("web.example", "root"));
    // The port change from 22 to 2222 makes this a move to another account. The stored password is
    // carried along and the entry for port 22 is forgotten, although the caller named no method.
    state->saveSSHCredentials(web.id, "Renamed", "web.example", 2222, "root", std::nullopt, std::nullopt, std::nullopt, false);
    EXPECT_EQ(credentials->authMethod(account("web.example", "root", 2222)), SSHAuthMethod::password("stored"));
    EXPECT_FALSE(credentials->authMethod(account("web.example", "root")));
    EXPECT_EQ(state->sshRequestsByHostID().at(web.id).authMethod, SSHAuthMethod::password(""));
    EXPECT_EQ(state->sshRequestsByHostID().at(web.id).host.port, 2222);

    // An unknown host changes nothing.
    const auto before = state->hosts();
    EXPECT_FALSE(state->saveSSHCredentials(UUID::random(), "X", "x.example", 22, "root", SSHAuthMethod::agent(),
                                           std::nullopt, std::nullopt, false));
    EXPECT_EQ(state->hosts(), before);
}

TEST_F(HostEditsTest, DeletingAHostClearsItsMacroTargetsSelectionAndState) {
    const auto web = test::savedHost("Web", "web.example", "root");
    const auto db = test::savedHost("DB", "db.example", "root");
    Macro macro;
    macro.id = UUID::random();
    macro.name = "Restart";
    macro.targetType = Macro::TargetType::singleHost;
    // One macro targets both hosts and the other targets db alone, so the deletion covers a
    // shortened list and an emptied one.
    macro.targetHostIDs = {web.id, db.id};
    Macro other = macro;
    other.id = UUID::random();
    other.targetHostIDs = {db.id};
    start({web, db}, {macro, other});
    state->openSSHConsole("web.example", 22, "root", SSHAuthMethod::password("pw"), std::nullopt, false);
    // Opened last, so db's tab is the active one and the deletion has to choose another.
    state->openSSHConsole("db.example", 22, "root", SSHAuthMethod::password("pw"), std::nullopt, false);
    // Both typed passwords logged in: each host holds its own in memory.
    state->applyConsoleCredentials(current(web.id), SSHAuthMethod::password("pw"), false);
    state->applyConsoleCredentials(current(db.id), SSHAuthMethod::password("pw"), false);
    ASSERT_TRUE(state->ephemeralSSHAuthMethodsByHostID().contains(web.id));
    ASSERT_EQ(state->selectedHostID(), db.id);

    state->deleteHost(current(db.id));
    EXPECT_FALSE(state->hostByID(db.id));
    EXPECT_FALSE(storedHostHas(db.id));
    EXPECT_TRUE(storedHostHas(web.id));
    // Closing db's tab selected its left neighbour, web's tab.
    EXPECT_EQ(state->selectedHostID(), web.id);
    EXPECT_FALSE(state->ephemeralSSHAuthMethodsByHostID().contains(db.id));
    EXPECT_TRUE(state->ephemeralSSHAuthMethodsByHostID().contains(web.id));
    // Request and connection state are kept by host id and must go with the host; web's entry
    // shows that the clearing does not reach its neighbours.
    EXPECT_FALSE(state->sshRequestsByHostID().contains(db.id));
    EXPECT_FALSE(state->sshConnectionStatesByHostID().contains(db.id));
    EXPECT_TRUE(state->sshRequestsByHostID().contains(web.id));
    EXPECT_EQ(state->macros().at(0).targetHostIDs, (std::vector{web.id}));
    // A macro whose last target is gone stays, with an empty target list, and the change is stored
    // as well.
    EXPECT_TRUE(state->macros().at(1).targetHostIDs.empty());
    EXPECT_EQ(storedMacros(), state->macros());
}

TEST_F(HostEditsTest, DeletingAnRDPHostCancelsItsTaskAndSelectsAFirstTabWhenNoneIsActive) {
    auto desktop = test::savedHost("Desktop", "win.example", "admin", 3389, Host::Kind::rdp);
    const auto web = test::savedHost("Web", "web.example", "root");
    start({desktop, web});
    bool cancelled = false;
    // The function stored with the task is what the deletion calls to stop it. Here it sets a
    // flag, so the test sees that the task was cancelled and not just dropped from the map.
    state->setRDPConnectionTask(desktop.id, [&] { cancelled = true; });
    state->openRDPConsole("win.example", 3389, "admin", std::nullopt, {}, true);
    ASSERT_TRUE(state->rdpSessionSnapshotsByHostID().contains(desktop.id));
    // Away from any tab: the deletion selects the first one.
    state->setRoute(AppRoute::dashboard);
    ASSERT_FALSE(state->activeTabID());

    state->deleteHost(current(desktop.id));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(state->hasRDPConnectionTask(desktop.id));
    EXPECT_FALSE(state->rdpSessionSnapshotsByHostID().contains(desktop.id));
    EXPECT_FALSE(state->preferredConsoleRoutesByHostID().contains(desktop.id));
    // A tab must remain before front() is read. The route has to follow the chosen tab, or the
    // screen would not match the active tab.
    ASSERT_FALSE(state->tabs().empty());
    EXPECT_EQ(state->activeTabID(), state->tabs().front().id);
    EXPECT_EQ(state->route(), state->tabs().front().route);
}

TEST(HostEditsSessions, DeletingAHostTakesItsTerminalSessionsAwayAndDisconnectsThem) {
    // Uses the network runtime in place of the fixture, since terminal sessions need one to run
    // their connection and their disconnection.
    test::TerminalSessionRuntime runtime;
    const auto web = test::savedHost("Web", "127.0.0.1", "root", 1);
    const auto db = test::savedHost("DB", "127.0.0.2", "root", 1);
    auto store = std::make_shared<InMemoryPreferencesStore>();
    store->setValue(hostsKey, test::jsonBytes(arrayToJSON(std::vector{web, db}, storedDates)));
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    runtime.provide(dependencies);
    auto state = AppState::make(std::move(dependencies), false);
    // Sessions are kept by tab id, so each host is opened in a tab before its session is asked
    // for.
    state->openHost(*state->hostByID(web.id), AppRoute::terminal, false);
    // Holding the pointer keeps the session alive after the state lets go of it, which is what
    // allows its disconnection to be watched below.
    const auto webSession = state->ensureTerminalSession(*state->hostByID(web.id));
    state->openHost(*state->hostByID(db.id), AppRoute::terminal, false);
    const auto dbSession = state->ensureTerminalSession(*state->hostByID(db.id));
    ASSERT_TRUE(webSession && dbSession);
    ASSERT_EQ(state->terminalSessionsByTabID().size(), 2u);

    state->deleteHost(*state->hostByID(web.id));
    ASSERT_EQ(state->terminalSessionsByTabID().size(), 1u);
    EXPECT_EQ(state->terminalSessionsByTabID().begin()->second, dbSession);
    // The disconnection runs afterwards, in its own task.
    ASSERT_TRUE(runtime.runUntil(
        [&] { return webSession->connectionState().stateCase() == SSHConnectionState::Case::disconnected; }));
    // The other host's session may be in any stage of connecting, but the deletion must not have
    // disconnected it.
    EXPECT_NE(dbSession->connectionState().stateCase(), SSHConnectionState::Case::disconnected);
}

TEST_F(HostEditsTest, ForgettingAnImportedKeyResetsTheHostsThatUsedIt) {
    const auto keyFile = folder.path() / "lab_key";
    { std::ofstream(keyFile) << "key"; }
    std::vector<Host> hosts;
    // Same address with different users: each host is an account of its own, so each has its own
    // login choice.
    for (const auto* name : {"a", "b", "c", "d", "e", "f"}) hosts.push_back(test::savedHost(name, "lab.example", name));
    // "f" keeps the default key; the others use the imported one.
    start(hosts);
    // Stops one short of the end, so a to e get the imported key and f does not.
    for (std::size_t index = 0; index + 1 < hosts.size(); ++index) {
        // The leading blank is deliberate: a saved path with blanks around it must still be
        // recognised as the imported key.
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, " " + keyFile.string(),
                                        account("lab.example", hosts[index].user));
    }
    // The choices were saved behind the state's back, so the requests have to be rebuilt before
    // they name the key.
    state->refreshSSHConnectionRequests(true);
    ASSERT_TRUE(state->importSSHPrivateKey(keyFile.string()));
    SSHConfiguredKeyEntry entry;
    entry.expandedPath = keyFile.string();

    state->forgetImportedSSHKey(entry);
    // Five hosts used the key: three are named and the other two are counted as +2. f is not among
    // them.
    EXPECT_EQ(state->sshKeyManagerMessage(), "Cheia a fost uitată pentru a, b, c +2.");
    EXPECT_TRUE(state->preferences().importedSSHPrivateKeyPaths.empty());
    for (const auto& host : hosts) {
        EXPECT_EQ(state->sshRequestsByHostID().at(host.id).authMethod, SSHAuthMethod::privateKey("~/.ssh/id_ed25519"))
            << host.name;
        EXPECT_FALSE(credentials->savedAuthPreference(account("lab.example", host.user))) << host.name;
    }

    // Imported again, but no host uses the key now, so the message speaks of the list and names no
    // host.
    ASSERT_TRUE(state->importSSHPrivateKey(keyFile.string()));
    state->forgetImportedSSHKey(entry);
    EXPECT_EQ(state->sshKeyManagerMessage(), "Cheia a fost scoasă din lista importată.");
}

// Against the desktop secret service: the deleted host's items are gone from it, those of an account another
// host still uses stay.
TEST_F(HostEditsTest, DeletingHostsLeavesNothingOfTheirAccountsInTheSecretServiceOnceUnused) {
    // Started before the secret store is created, so that the service is there when the store
    // first needs it.
    test::PrivateSecretService service;
    ASSERT_TRUE(service.isRunning()) << "gnome-keyring did not start";
    const auto a = test::savedHost("A", "shared.example", "root");
    // The same account as A in other letter case. Deleting A must leave the secret for B, and
    // deleting B must then remove it.
    const auto b = test::savedHost("B", "SHARED.example", "ROOT");
    const auto c = test::savedHost("C", "alone.example", "ops", 2200);
    start({a, b, c}, {}, std::make_shared<LibsecretSecretStore>());
    const auto shared = account("shared.example", "root");
    const auto alone = account("alone.example", "ops", 2200);
    credentials->saveCredentials(SSHAuthMethod::password("shared pw"), shared);
    credentials->saveCredentials(SSHAuthMethod::password("alone pw"), alone);
    // Asks the service from a separate program and searches by the account attribute, so the
    // answer does not depend on what the credential store has in memory.
    const auto itemsOf = [](const SSHHost& view) {
        std::string output;
        const int status = test::runToolWithEnvironment(
            "/usr/bin/secret-tool", {"search", "--all", "account", SSHCredentialStore::accountKey(view)}, {}, output);
        return std::pair{status, output};
    };
    // Shows that the search can find the item at all; without this, finding nothing after the
    // deletion would prove nothing.
    ASSERT_NE(itemsOf(alone).second.find("alone.example"), std::string::npos) << itemsOf(alone).second;

    state->deleteHost(current(c.id));
    // The removal finishes in work left on the main thread, so the service is asked after that has
    // run.
    runMainThread();
    EXPECT_EQ(itemsOf(alone).second.find("alone.example"), std::string::npos) << itemsOf(alone).second;
    EXPECT_FALSE(credentials->savedAuthPreference(alone));

    state->deleteHost(current(a.id));
    runMainThread();
    // Read through a newly made store object, so the value comes from the service and not from the
    // fixture's store.
    EXPECT_EQ(LibsecretSecretStore().get(std::string(SSHCredentialStore::passwordService),
                                         SSHCredentialStore::accountKey(shared)),
              "shared pw");
    EXPECT_TRUE(credentials->savedAuthPreference(shared));

    state->deleteHost(current(b.id));
    runMainThread();
    EXPECT_EQ(itemsOf(shared).second.find("shared.example"), std::string::npos) << itemsOf(shared).second;
    EXPECT_TRUE(state->hosts().empty());
}

// Through a keyring that answers off the main thread, a login choice its file refuses is told as the file's
// failure (not the keyring's) once the save or the removal is done, and the retry writes it.
TEST_F(HostEditsTest, AnAwaitedSaveOrRemovalTellsTheChoicesFileItCouldNotWrite) {
    test::PrivateSecretService service;
    ASSERT_TRUE(service.isRunning()) << "gnome-keyring did not start";
    const auto web = test::savedHost("Web", "web.example", "root");
    start({web}, {}, std::make_shared<LibsecretSecretStore>());
    const auto file = folder.path() / "ssh-auth-preferences.json";
    // A directory with something in it at the file's path cannot be replaced by a file, so the
    // write fails whatever permissions the test runs with.
    const auto refuseWrites = [&] { std::filesystem::create_directories(file / "in the way"); };
    // Exactly one failure, naming just the login choices and this file. A failure blamed on the
    // keyring or on a second kind of data would not match.
    const auto onlyChoicesUnsaved = [&] {
        const auto failures = state->storeSaveFailures();
        return failures.size() == 1 && failures.front().unsaved == std::vector{StoredData::sshAuthChoices} &&
               failures.front().failure.file == file;
    };
    refuseWrites();

    ASSERT_TRUE(state->saveSSHCredentials(web.id, "Web", "web.example", 22, "root", SSHAuthMethod::password("pw"),
                                          std::nullopt, std::nullopt, false));
    // The call returns with the save still under way; the outcome is known once the main thread
    // has run.
    EXPECT_TRUE(state->sshCredentialSavePending());
    runMainThread();
    EXPECT_FALSE(state->sshCredentialSavePending());
    // The keyring took the password, so there is no credential failure. The refused file is
    // reported separately, as a store that could not be saved.
    EXPECT_EQ(state->sshCredentialSaveFailure(), std::nullopt);
    EXPECT_TRUE(onlyChoicesUnsaved());

    // The whole directory has to go before the retry, as a plain remove fails while it has
    // content.
    std::filesystem::remove_all(file);
    state->retryFailedSaves();
    EXPECT_TRUE(state->storeSaveFailures().empty());
    // The choice was kept in memory after the failed write, so the retry can write it without the
    // user entering it again.
    EXPECT_NE(test::readFileText(file).find("root@web.example:22"), std::string::npos);

    // Blocks the path again, this time for the removal of the choice that deleting the host
    // brings.
    std::filesystem::remove(file);
    refuseWrites();
    state->deleteHost(current(web.id));
    runMainThread();
    EXPECT_TRUE(onlyChoicesUnsaved());
}

// Against the desktop secret service, through the awaiting calls: an edit without a method that moves the
// host to another account carries the stored password there, which the store no longer has in memory, and
// the old account is forgotten once the new one holds it.
TEST_F(HostEditsTest, MovingAHostToAnotherAccountCarriesItsPasswordThroughTheSecretService) {
    test::PrivateSecretService service;
    ASSERT_TRUE(service.isRunning()) << "gnome-keyring did not start";
    const auto web = test::savedHost("Web", "web.example", "root");
    start({web}, {}, std::make_shared<LibsecretSecretStore>());
    const auto old = account("web.example", "root");
    ASSERT_EQ(credentials->saveCredentials(SSHAuthMethod::password("kept pw"), old), std::nullopt);
    // Drops the password from memory, so the edit has to fetch it from the service. Without this
    // the test could pass on the cached copy.
    credentials->purgeSecretCache();

    // No method is given, so the move has to read the stored password, write it for deploy and
    // then forget root. Forgetting first would lose it if the write failed.
    ASSERT_TRUE(state->saveSSHCredentials(web.id, "Web", "web.example", 22, "deploy", std::nullopt, std::nullopt,
                                          std::nullopt, false));
    runMainThread();
    EXPECT_FALSE(state->sshCredentialSavePending());
    EXPECT_EQ(state->sshCredentialSaveFailure(), std::nullopt);
    const auto moved = account("web.example", "deploy");
    LibsecretSecretStore keyring;
    const std::string passwords(SSHCredentialStore::passwordService);
    EXPECT_EQ(keyring.get(passwords, SSHCredentialStore::accountKey(moved)), "kept pw");
    EXPECT_EQ(keyring.get(passwords, SSHCredentialStore::accountKey(old)), std::nullopt);
    EXPECT_FALSE(credentials->savedAuthPreference(old));
    // The password went to the store, so no copy may stay behind in memory for the host.
    EXPECT_FALSE(state->ephemeralSSHAuthMethodsByHostID().contains(web.id));
}

// A keyring that is there to be started but never answers. Moving a host to another account, which carries
// its stored password, and deleting an RDP host, which forgets its password, each return at once and the
// main loop turns on while the keyring is waited for. The move then says the keyring is not answering (for
// the host editor and in the log) and the old account keeps its password.
TEST_F(HostEditsTest, ASilentKeyringNeverHoldsTheMainLoopWhenAnAccountMovesOrGoes) {
    test::SilentSecretService keyring;
    ASSERT_FALSE(keyring.busAddress().empty()) << "dbus-daemon did not start";
    const auto web = test::savedHost("Web", "web.example", "root");
    const auto desktop = test::savedHost("Desktop", "win.example", "admin", 3389, Host::Kind::rdp);
    // The store gives up on an answer after 600 ms. The limits further down are chosen around this
    // value.
    start({web, desktop}, {}, std::make_shared<LibsecretSecretStore>(std::chrono::milliseconds(600)));
    const auto old = account("web.example", "root");
    // Saves the choice of a password but not the password itself, so the move has to ask the
    // silent keyring for it.
    credentials->saveAuthPreference(SSHAuthMethod::Kind::password, std::nullopt, old);
    const auto notAnswering = state->localizedText("keyring.notAnswering");
    const auto failureLogged = [&] {
        const auto& logs = state->logs();
        return std::any_of(logs.begin(), logs.end(), [&](const LogRow& row) {
            return row.message == "SSH credentials save failed" && row.details == notAnswering;
        });
    };

    using Clock = std::chrono::steady_clock;
    struct Step {
        const char* name;
        std::function<void()> run;
        std::function<bool()> done;
    };
    // The first step is done when the failure is both held for the editor and logged. The second
    // has no such sign and is never done, so the loop turns for the full two seconds, well past
    // the 600 ms.
    const std::vector<Step> steps = {
        {"moving the host to another account",
         [&] {
             // A failed assertion leaves just this function, so the timing checks of the step
             // still run.
             ASSERT_TRUE(state->saveSSHCredentials(web.id, "Web", "web.example", 22, "deploy", std::nullopt,
                                                   std::nullopt, std::nullopt, false));
         },
         [&] { return state->sshCredentialSaveFailure() == notAnswering && failureLogged(); }},
        {"deleting the RDP host", [&] { state->deleteHost(current(desktop.id)); },
         [&] { return false; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Created before the step starts, so a stall during the call itself shows up as a long gap
        // between ticks.
        test::LoopTicks loop(io);
        const auto started = Clock::now();
        step.run();
        // Half of the keyring's limit: an edit that waited for the answer would take at least 600
        // ms and fail here.
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(300)) << "the edit waited for the keyring";
        // Past the keyring's answer limit, so the wait has ended by then.
        const auto waited = test::runLoopUntil(io, step.done, std::chrono::seconds(2));
        // The count shows that the loop kept turning, and the longest gap that it did not pause; a
        // single block of 600 ms would still leave many ticks in two seconds.
        EXPECT_GT(loop.ticks(), 10) << "the loop stopped turning while the keyring was asked";
        EXPECT_LT(loop.longestGap(), std::chrono::milliseconds(100));
        // Compares pointers, not texts, which works because the first step is the very element
        // that front() returns.
        if (step.name == steps.front().name) {
            EXPECT_TRUE(waited) << state->sshCredentialSaveFailure().value_or("no failure");
        }
    }
    // The edit of the host stands although its password could not be moved, both in the state and
    // in the stored list.
    EXPECT_EQ(current(web.id).user, "deploy");
    EXPECT_EQ(storedHosts().at(0).user, "deploy");
    EXPECT_FALSE(state->sshCredentialSavePending());
    EXPECT_TRUE(credentials->savedAuthPreference(old)) << "the old account was forgotten before its password moved";
    EXPECT_FALSE(state->hostByID(desktop.id));
}

}  // namespace
}  // namespace kestrix
