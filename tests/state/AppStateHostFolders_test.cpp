/*
 * Checks how AppState loads, edits and saves the folders that group saved hosts. A test seeds an
 * in-memory preferences store with folders and hosts as JSON, builds a state on it and calls the
 * state's folder methods. It then compares what the state reports with what can be decoded back
 * from the same store, so a change that stays in memory or is saved wrongly shows up. The
 * fixture's start() has to run before anything else, because store and state are null until then.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/PreferencesStore.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace app_state_host_folders_test {

// These strings have to match the keys AppState itself uses; with a different key the seeded data
// would go unseen and the read-back checks would look in the wrong place.
const std::string hostsKey = "app.preferences.hosts.saved";
const std::string foldersKey = "app.preferences.hosts.folders";
const std::string expandedKey = "app.preferences.hosts.expandedFolderIDs";

// Each call gives a fresh random id, so two folders with the same name are still distinct. The
// creation time is a fixed whole second, which leaves no fraction to lose when the rename test
// compares it after a JSON round trip.
HostFolder folder(const std::string& name, std::int64_t sortIndex) {
    HostFolder value;
    value.id = UUID::random();
    value.name = name;
    value.createdAt = Date::fromUnixSeconds(1'700'000'000);
    value.sortIndex = sortIndex;
    return value;
}

// Leaving out folderID puts the host at the top level, outside every folder.
Host host(const std::string& name, std::optional<UUID> folderID = std::nullopt) {
    auto value = test::savedHost(name, name + ".example");
    value.folderID = folderID;
    return value;
}

std::vector<std::string> names(const std::vector<HostFolder>& folders) {
    std::vector<std::string> out;
    for (const auto& f : folders) out.push_back(f.name);
    return out;
}

class AppStateHostFoldersTest : public testing::Test {
protected:
    // A state started from the given folders and hosts.
    void start(const std::vector<HostFolder>& folders, const std::vector<Host>& hosts) {
        store = std::make_shared<InMemoryPreferencesStore>();
        // Seeding comes before makeState so that the state finds the data as it starts. The date
        // coding must be the one storedFolders() and storedHosts() decode with, or dates would
        // shift on the way back.
        store->setValue(foldersKey, test::jsonBytes(arrayToJSON(folders, DateCoding::secondsSinceReferenceDate)));
        store->setValue(hostsKey, test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
        state = test::makeState(store);
    }
    std::vector<HostFolder> storedFolders() const {
        return arrayFromJSON<HostFolder>(test::storedJSON(*store, foldersKey), DateCoding::secondsSinceReferenceDate);
    }
    std::vector<Host> storedHosts() const {
        return arrayFromJSON<Host>(test::storedJSON(*store, hostsKey), DateCoding::secondsSinceReferenceDate);
    }
    nlohmann::json storedExpanded() const { return test::storedJSON(*store, expandedKey); }

    // Shared with the state, so a test can read or remove keys behind its back. A second start()
    // replaces both pointers and leaves nothing from the first.
    std::shared_ptr<InMemoryPreferencesStore> store;
    std::shared_ptr<AppState> state;
};

// The used names are given in lower case while the result keeps the caller's spelling: "PROD"
// against {"prod", "prod 2"} skips 2 and becomes "PROD 3". Names are trimmed first, and a blank
// one becomes "Folder" before the clash check.
TEST(HostFolderNames, UniqueNamesIgnoreCaseAndNeverStayBlank) {
    struct Row {
        const char* name;
        std::set<std::string> used;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"  \n ", {}, "Folder"},
        {"", {"folder"}, "Folder 2"},
        {"PROD", {"prod", "prod 2"}, "PROD 3"},
        {" Servers ", {"web"}, "Servers"},
        {"Producție", {"producție"}, "Producție 2"},
    };
    for (const auto& row : rows) EXPECT_EQ(uniqueFolderName(row.name, row.used), row.expected) << row.name;
}

TEST_F(AppStateHostFoldersTest, StoredFoldersAreNormalisedAtStart) {
    start({folder("beta", 1), folder("  ", 0), folder("Alpha", 1), folder("alpha", 2)}, {});
    // Order is by sortIndex, with the tie at 1 settled by name, so "Alpha" precedes "beta". The
    // blank name becomes "Folder", and the later "alpha" clashes with "Alpha" and gets the suffix
    // 2.
    EXPECT_EQ(names(state->hostFolders()), (std::vector<std::string>{"Folder", "Alpha", "beta", "alpha 2"}));
}

TEST_F(AppStateHostFoldersTest, CreatingAddsAnOpenFolderAfterTheLastSortIndex) {
    start({folder("prod", 0), folder("Prod 2", 7)}, {});
    const auto created = state->createHostFolder("PROD");
    EXPECT_EQ(created.name, "PROD 3");
    // The highest index in use is 7, so the new folder gets 8, not the folder count of 2.
    EXPECT_EQ(created.sortIndex, 8);
    EXPECT_TRUE(state->expandedHostFolderIDs().contains(created.id));
    EXPECT_EQ(names(storedFolders()), (std::vector<std::string>{"prod", "Prod 2", "PROD 3"}));
    // Without a stored set every folder starts open; the new one joins them.
    EXPECT_EQ(storedExpanded().size(), 3u);
    EXPECT_NE(storedExpanded().dump().find(created.id.uuidString()), std::string::npos);

    start({}, {});
    // With no folders the index starts at 0. This blank name also takes "Folder", which is why the
    // next one is "Folder 2".
    EXPECT_EQ(state->createHostFolder("   ").sortIndex, 0);
    EXPECT_EQ(state->createHostFolder("").name, "Folder 2");
}

TEST_F(AppStateHostFoldersTest, RenamingKeepsOrderFieldsAndStaysUnique) {
    const auto staging = folder("Staging", 0);
    const auto prod = folder("Prod", 1);
    start({staging, prod}, {});
    // A folder's own current name must not count as taken, or this change of case would give
    // "staging 2".
    state->renameHostFolder(staging.id, "staging");
    EXPECT_EQ(state->hostFolder(staging.id)->name, "staging");
    state->renameHostFolder(staging.id, "prod");
    EXPECT_EQ(state->hostFolder(staging.id)->name, "prod 2");
    EXPECT_EQ(state->hostFolder(staging.id)->sortIndex, 0);
    EXPECT_EQ(state->hostFolder(staging.id)->createdAt, staging.createdAt);
    EXPECT_EQ(names(storedFolders()), (std::vector<std::string>{"prod 2", "Prod"}));
    // An unknown id is ignored and creates no folder.
    state->renameHostFolder(UUID::random(), "ghost");
    EXPECT_EQ(state->hostFolders().size(), 2u);
}

TEST_F(AppStateHostFoldersTest, DeletingMovesItsHostsToTheTopLevel) {
    const auto doomed = folder("Old", 0);
    const auto kept = folder("Kept", 1);
    const auto inside = host("inside", doomed.id);
    const auto other = host("other", kept.id);
    start({doomed, kept}, {inside, other});
    state->setHostFolderExpanded(doomed.id, true);
    state->deleteHostFolder(doomed.id);
    EXPECT_EQ(names(state->hostFolders()), std::vector<std::string>{"Kept"});
    EXPECT_FALSE(state->expandedHostFolderIDs().contains(doomed.id));
    const auto hosts = storedHosts();
    ASSERT_EQ(hosts.size(), 2u);
    // The host survives its folder and only loses the link, while the host in the other folder
    // keeps its own.
    EXPECT_EQ(hosts[0].folderID, std::nullopt);
    EXPECT_EQ(hosts[1].folderID, kept.id);
    EXPECT_EQ(storedExpanded().dump().find(doomed.id.uuidString()), std::string::npos);
}

TEST_F(AppStateHostFoldersTest, MovingWritesOnlyRealChangesAndOpensTheTarget) {
    const auto target = folder("Target", 0);
    const auto moved = host("moved");
    start({target}, {moved});
    // Folders start open, so the target is closed first to make its opening by the move visible.
    state->setHostFolderExpanded(target.id, false);
    // Removing the key turns it into a write detector: it comes back only if the state saves the
    // hosts again.
    store->remove(hostsKey);

    state->moveHostsToFolder({moved.id}, UUID::random());
    EXPECT_FALSE(store->contains(hostsKey)) << "a folder that does not exist changes nothing";
    state->moveHostsToFolder({moved.id}, std::nullopt);
    EXPECT_FALSE(store->contains(hostsKey)) << "already at the top level";

    state->moveHostsToFolder({moved.id}, target.id);
    EXPECT_EQ(state->hostByID(moved.id)->folderID, target.id);
    EXPECT_TRUE(state->expandedHostFolderIDs().contains(target.id));
    EXPECT_EQ(storedHosts()[0].folderID, target.id);

    store->remove(hostsKey);
    // The host is already in this folder, so nothing is written.
    state->moveHostsToFolder({moved.id}, target.id);
    EXPECT_FALSE(store->contains(hostsKey));
    state->moveHostsToFolder({moved.id}, std::nullopt);
    EXPECT_EQ(storedHosts()[0].folderID, std::nullopt);
    EXPECT_TRUE(state->expandedHostFolderIDs().contains(target.id)) << "the top level changes no expanded state";
}

TEST_F(AppStateHostFoldersTest, TheExpandedSetIsStoredSortedAndPruned) {
    auto a = folder("a", 0);
    auto b = folder("b", 1);
    // The ids sort opposite to the names, sort indexes and order of expanding, so only sorting by
    // id puts b first in the stored array.
    a.id = test::uuid("BBBBBBBB-0000-0000-0000-000000000001");
    b.id = test::uuid("AAAAAAAA-0000-0000-0000-000000000002");
    start({a, b}, {});
    state->setHostFolderExpanded(a.id, true);
    state->setHostFolderExpanded(b.id, true);
    EXPECT_EQ(storedExpanded(), nlohmann::json::array({b.id.uuidString(), a.id.uuidString()}));
    state->setHostFolderExpanded(a.id, false);
    EXPECT_EQ(storedExpanded(), nlohmann::json::array({b.id.uuidString()}));
}

}  // namespace app_state_host_folders_test
}  // namespace kestrix
