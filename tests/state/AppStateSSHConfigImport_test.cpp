/*
 * Tests the import of an SSH config file into the saved hosts of AppState. The fixture tests call
 * `start` with the hosts that exist beforehand, run the import on a written or missing file, and
 * check the result in the state or its store. A separate test checks the request for the file
 * picker and needs no state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/InMemorySecretStore.hpp"
#include "platform/PreferencesStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace app_state_ssh_config_import_test {

namespace fs = std::filesystem;

const std::string hostsKey = "app.preferences.hosts.saved";

class AppStateSSHConfigImportTest : public testing::Test {
protected:
    // Has to run first in a test, as `store` and `state` are null until then. The dates are
    // written with the same coding that `storedHosts` reads, or the comparison of hosts would
    // fail.
    void start(const std::vector<Host>& hosts) {
        store = std::make_shared<InMemoryPreferencesStore>();
        store->setValue(hostsKey, test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.sshCredentialStore =
            std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "auth.json");
        state = AppState::make(std::move(dependencies), false);
    }
    // Reads the preferences rather than the state, so it shows what was really saved.
    std::vector<Host> storedHosts() const {
        return arrayFromJSON<Host>(test::storedJSON(*store, hostsKey), DateCoding::secondsSinceReferenceDate);
    }

    test::TemporaryDirectory folder{"ssh-config-import"};
    std::shared_ptr<InMemoryPreferencesStore> store;
    std::shared_ptr<AppState> state;
};

TEST_F(AppStateSSHConfigImportTest, MergesInPlaceAppendsNewHostsAndReportsTheCounts) {
    const auto legacy = test::savedHost("legacy", "10.0.0.5", "ops");
    const auto second = test::savedHost("second", "10.0.0.2", "root");
    start({legacy, second});
    const auto config = folder.path() / "config";
    // The temporary stream is closed at the end of the statement, before the import reads the
    // file. "other" has the address and user of `legacy` and updates it. "extra" shares only its
    // user with `second`, so it is new, as are "web" and "db": three imported, one updated.
    std::ofstream(config) << "Host web\n  HostName 10.0.0.7\n  User deploy\n"
                             "Host db\n  HostName 10.0.0.8\n  User deploy\n  Port 2200\n"
                             "Host other\n  HostName 10.0.0.5\n  User ops\n"
                             "Host extra\n  HostName 10.9.9.9\n  User root\n";

    const auto summary = state->importSSHConfig(config);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->imported, 3);
    EXPECT_EQ(summary->updated, 1);
    EXPECT_EQ(state->lastSSHConfigImportSummary(),
              "Import SSH config: " + std::to_string(summary->imported) + " noi · " + std::to_string(summary->updated) +
                  " actualizate · " + std::to_string(summary->skipped) + " omise");

    const auto& hosts = state->hosts();
    ASSERT_EQ(hosts.size(), 5u);
    EXPECT_EQ(hosts[0].id, legacy.id) << "an updated host keeps its place";
    EXPECT_EQ(hosts[1], second);
    // New hosts follow the existing ones in file order; "other" takes no place here because it was
    // merged into the first host.
    EXPECT_EQ(hosts[2].address, "10.0.0.7");
    EXPECT_EQ(hosts[3].address, "10.0.0.8");
    EXPECT_EQ(hosts[3].port, 2200);
    EXPECT_EQ(hosts[4].address, "10.9.9.9");
    EXPECT_EQ(storedHosts(), hosts);
    EXPECT_EQ(state->sshConnectionStatesByHostID().size(), 5u) << "every imported host has its connection state";
}

TEST_F(AppStateSSHConfigImportTest, AHostTheImportRenamesRetitlesItsOpenTabs) {
    const auto legacy = test::savedHost("legacy", "10.0.0.5", "ops");
    start({legacy});
    // Two tabs on different routes, because the title depends on the route as well as the host.
    state->openHost(legacy, AppRoute::terminal, false);
    state->openRouteTab(AppRoute::sftp, legacy);
    const auto config = folder.path() / "config";
    std::ofstream(config) << "Host other\n  HostName 10.0.0.5\n  User ops\n";

    ASSERT_TRUE(state->importSSHConfig(config).has_value());
    ASSERT_EQ(state->hosts().front().name, "other");
    // Counted so that the loop cannot pass without having checked a tab. The tabs are found by the
    // old id, which the renamed host keeps.
    std::size_t retitled = 0;
    for (const auto& tab : state->tabs()) {
        if (tab.hostID != legacy.id) continue;
        EXPECT_EQ(tab.title, AppState::sessionTabTitle(tab.route, &state->hosts().front()));
        ++retitled;
    }
    EXPECT_EQ(retitled, 2u);
}

TEST_F(AppStateSSHConfigImportTest, AFileThatCannotBeReadChangesNothing) {
    const auto kept = test::savedHost("kept", "10.0.0.1", "root");
    start({kept});
    // With the key removed, any save would bring it back, so even a save of unchanged hosts would
    // be noticed.
    store->remove(hostsKey);
    EXPECT_EQ(state->importSSHConfig(folder.path() / "missing-config"), std::nullopt);
    EXPECT_TRUE(state->lastSSHConfigImportSummary().starts_with("Import SSH config eșuat: "));
    // A reason must follow the prefix, but its wording is left open.
    EXPECT_GT(state->lastSSHConfigImportSummary().size(), std::string("Import SSH config eșuat: ").size());
    EXPECT_EQ(state->hosts(), std::vector<Host>{kept});
    EXPECT_FALSE(store->contains(hostsKey));
}

TEST(SSHConfigFilePicker, StartsInTheHiddenSSHFolder) {
    const auto request = sshConfigFilePickerRequest();
    EXPECT_EQ(request.confirmTitle, "Importă");
    // The start folder's name begins with a dot, so hidden files have to be shown for it to be
    // visible in a listing.
    EXPECT_TRUE(request.showsHiddenFiles);
    ASSERT_TRUE(request.startFolder.has_value());
    EXPECT_EQ(request.startFolder->filename(), ".ssh");
}

}  // namespace app_state_ssh_config_import_test
}  // namespace kestrix
