/*
 * Covers saving an edited RDP host from the home sheet, and the port check of the RDP connection
 * test. The fixture puts one host and its password in place, either as a saved host or as a
 * temporary one opened during the run, and then edits it through the state. Results are read from
 * three places: the host list, the secret store under the old and new account, and the password
 * held for the session. Asynchronous work runs when a test runs the fixture's io_context.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "model/JSONCoding.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/PreferencesStore.hpp"
#include "rdp/RDPCredentialStore.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

// A state over one saved RDP host whose password is stored under its identity; no transport, so nothing
// connects.
struct RDPEditFixture {
    // A temporary host is never stored, so it is opened in this run.
    explicit RDPEditFixture(bool temporary) {
        host = test::savedHost("desk", "10.9.0.1", "ana", 3389, Host::Kind::rdp);
        host.tag = "RDP";
        auto store = std::make_shared<InMemoryPreferencesStore>();
        // A temporary host starts from an empty saved list. It is opened below without saving, and
        // the host kept here is then replaced by the opened one, whose id the edit needs.
        const auto stored = temporary ? std::vector<Host>{} : std::vector{host};
        store->setValue("app.preferences.hosts.saved",
                        test::jsonBytes(arrayToJSON(stored, DateCoding::secondsSinceReferenceDate)));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.mainExecutor = io.get_executor();
        dependencies.secretStore = secrets;
        dependencies.rdpCredentialStore = credentials;
        state = AppState::make(std::move(dependencies), false);
        if (temporary) host = state->openRDPConsole("10.9.0.1", 3389, "ana", "desk", RDPConfiguration{}, false);
        // Both variants start with a password stored under ana, so each row can tell whether an
        // edit removed it.
        credentials->setPassword("old-secret", identity("ana"));
    }

    // Address, port and the last field stay fixed, so two identities differ by user alone.
    static RDPCredentialIdentity identity(const std::string& user) { return {"10.9.0.1", 3389, user, ""}; }

    std::optional<Host> edit(const std::string& user, const std::string& password, bool saveHost) {
        return state->saveRDPHostEdit(host.id, "desk", "10.9.0.1", 3389, user, RDPConfiguration{}, std::nullopt,
                                      password, saveHost);
    }

    // Declared first and so destroyed last, after the state that holds its executor.
    boost::asio::io_context io;
    Host host;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<RDPCredentialStore> credentials = std::make_shared<RDPCredentialStore>(secrets);
    std::shared_ptr<AppState> state;
};

// What becomes of the stored password of the old account when the sheet saves an edited RDP host.
TEST(AppStateHomeSheet, AnEditedRDPAccountMovesOrForgetsItsPassword) {
    struct Row {
        const char* name;
        bool temporary;
        std::string user;
        std::string password;
        std::optional<std::string> oldStored;
        std::optional<std::string> newStored;
        std::optional<std::string> held;
    };
    // The old entry is removed when a saved host gets a new user together with a password. With no
    // password, or one of blanks alone, the old entry stays and nothing is stored or held for the
    // new user. A temporary host stores nothing: its new password is held for the session, and
    // ana's entry stays.
    const std::vector<Row> rows = {
        {"new user and password", false, "ion", "new-secret", std::nullopt, "new-secret", "new-secret"},
        {"same user and password", false, "ana", "new-secret", "new-secret", "new-secret", "new-secret"},
        {"new user without password", false, "ion", "", "old-secret", std::nullopt, std::nullopt},
        {"new user with a blank password", false, "ion", "  ", "old-secret", std::nullopt, std::nullopt},
        {"temporary host keeps the old entry", true, "ion", "new-secret", "old-secret", std::nullopt, "new-secret"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RDPEditFixture fixture(row.temporary);
        const auto updated = fixture.edit(row.user, row.password, !row.temporary);
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->user, row.user);
        EXPECT_EQ(fixture.state->hosts().front(), *updated);
        EXPECT_EQ(fixture.secrets->get(RDPCredentialStore::service, RDPEditFixture::identity("ana").accountName()),
                  row.oldStored);
        // For the unchanged user both accounts are the same entry, which the check above has
        // already read.
        if (row.user != "ana") {
            EXPECT_EQ(fixture.secrets->get(RDPCredentialStore::service, RDPEditFixture::identity(row.user).accountName()),
                      row.newStored);
        }
        EXPECT_EQ(fixture.state->rdpSessionPassword(*updated), row.held);
        // A successful edit also leads to the RDP screen; the edit of a missing host below stays
        // on home.
        EXPECT_EQ(fixture.state->route(), AppRoute::rdp);
    }
}

TEST(AppStateHomeSheet, AnEditOfAMissingHostChangesNothing) {
    RDPEditFixture fixture(false);
    const auto before = fixture.state->hosts();
    EXPECT_FALSE(fixture.state->saveRDPHostEdit(UUID::random(), "x", "10.0.0.9", 3389, "ion", RDPConfiguration{},
                                                std::nullopt, "pw", true));
    EXPECT_EQ(fixture.state->hosts(), before);
    EXPECT_EQ(fixture.state->route(), AppRoute::home);
}

// A port the probe cannot reach is refused before any transport is asked; blank fields are the transport's.
TEST(AppStateHomeSheet, TheRDPTestRefusesPortsOutsideTheRange) {
    RDPEditFixture fixture(false);
    // 0 and 65536 are the first values outside each end. The port travels as 64 bits, so 65536 and
    // 70000 arrive whole; cut to 16 bits they would turn into 0 and 4464, and the latter would
    // pass as a valid port.
    for (const std::int64_t port : {0, -1, 65536, 70000}) {
        std::optional<RDPConnectionTestResult> result;
        boost::asio::co_spawn(fixture.io, fixture.state->testRDPConnection("127.0.0.1", port, "ana", RDPSecurityMode::nla),
                              [&](std::exception_ptr, RDPConnectionTestResult value) { result = value; });
        // An io_context that has run out of work stays stopped, so without the restart the second
        // port's task would not run and its result would stay empty.
        fixture.io.restart();
        fixture.io.run();
        ASSERT_TRUE(result) << port;
        EXPECT_EQ(*result, (RDPConnectionTestResult{false, "Portul RDP trebuie să fie între 1 și 65535.", std::nullopt}))
            << port;
    }
}

}  // namespace
}  // namespace kestrix
