/*
 * Tests the sidebar's logic as plain functions and values, without building any widget. Search
 * text is turned into a key that filters hosts; sidebarListing applies it to folders and hosts and
 * returns folder groups plus SSH and RDP sections. The row tests turn a host and its connection
 * status into a dot colour and a badge. The prompt tests run SidebarPrompts against an AppState
 * with an in-memory store, where each prompt begins, has its draft edited and is then confirmed or
 * cancelled. Most tests are tables of cases, with a scoped trace naming the failing row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PreferencesStore.hpp"
#include "state/AppState.hpp"
#include "ui/shell/SidebarState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;

// The first kind becomes the host's main kind, so the list must not be empty. The address contains
// the name, so a search for the name matches through both fields.
Host host(const std::string& name, std::vector<Host::Kind> kinds = {Host::Kind::ssh}) {
    Host value;
    value.id = UUID::random();
    value.name = name;
    value.address = name + ".lan";
    value.user = "admin";
    value.kind = kinds.front();
    value.supportedKinds = kinds;
    return value;
}

HostFolder folder(const std::string& name) {
    HostFolder value;
    value.id = UUID::random();
    value.name = name;
    return value;
}

// Copies the names out of the pointers, so results compare by content and in order. The hosts
// pointed to must still exist when this is called.
std::vector<std::string> names(const std::vector<const Host*>& hosts) {
    std::vector<std::string> out;
    for (const auto* h : hosts) out.push_back(h->name);
    return out;
}

TEST(SidebarSearch, MatchesNameAddressUserAndTagOnlyAfterTrimmingAndLowerCasing) {
    // Every field gets a value of its own, so a hit or a miss points to one field. The port, kind,
    // health and alert text are set to show that searching for them finds nothing.
    auto web = host("web01");
    web.address = "10.0.0.7";
    web.user = "Deploy";
    web.port = 2222;
    web.tag = "Prod";
    web.alertText = "disk full";
    web.health = Host::Health::crit;
    struct Case {
        const char* query;
        bool found;
    };
    const std::vector<Case> cases = {
        {"WEB", true},          {"  web01 \n", true}, {"10.0.0", true},  {"deploy", true},
        {"PROD", true},         {"2222", false},      {"ssh", false},    {"crit", false},
        {"disk", false},        {"webx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The match expects a key already prepared by sidebarSearchKey, which trims and
        // lower-cases: "  web01 \n" becomes "web01", and "PROD" becomes "prod", which finds the
        // tag "Prod".
        EXPECT_EQ(hostMatchesSearchKey(web, sidebarSearchKey(c.query)), c.found);
    }
}

TEST(SidebarSearch, BlankSearchListsEverythingAndKeepsCatalogueOrder) {
    // The names are deliberately not in alphabetical order, so a filter that sorted its result
    // would fail. The locals must outlive the pointers that filteredHosts returns.
    const std::vector<Host> hosts = {host("beta"), host("alpha"), host("alps")};
    EXPECT_EQ(names(filteredHosts(hosts, sidebarSearchKey(" \n\t "))), (std::vector<std::string>{"beta", "alpha", "alps"}));
    EXPECT_EQ(names(filteredHosts(hosts, sidebarSearchKey("ALP"))), (std::vector<std::string>{"alpha", "alps"}));
}

// Folders: db and web01 in Servers, an empty Archive, a host filed in a folder that is gone.
class SidebarListingTest : public testing::Test {
protected:
    void SetUp() override {
        servers = folder("Servers");
        archive = folder("Archive");
        auto db = host("db");
        db.folderID = servers.id;
        auto web = host("web01");
        web.folderID = servers.id;
        auto lost = host("lost");
        // A random identifier matches neither folder. Such a host must not vanish from the
        // sidebar, so it is expected in the SSH section with the unfiled ones.
        lost.folderID = UUID::random();
        auto both = host("both", {Host::Kind::ssh, Host::Kind::rdp});
        auto desk = host("desk", {Host::Kind::rdp});
        // The two hosts filed in Servers come first; the multi-exec test refers to them as
        // hosts[0] and hosts[1].
        hosts = {db, web, lost, both, desk};
        folders = {servers, archive};
    }

    HostFolder servers;
    HostFolder archive;
    std::vector<Host> hosts;
    std::vector<HostFolder> folders;
};

TEST_F(SidebarListingTest, GroupsAndSectionsFollowTheSearch) {
    // A folder's name and its listed hosts.
    using Group = std::pair<std::string, std::vector<std::string>>;
    struct Case {
        const char* query;
        std::vector<Group> groups;
        std::vector<std::string> ssh;
        std::vector<std::string> rdp;
    };
    // A host that offers both kinds is listed in both sections, as "both" is for the empty search.
    // "arch" keeps Archive although it has no hosts, because the folder's own name matches, while
    // "web" drops it. A folder's matching name doesn't carry over to the sections: "SERV" leaves
    // them empty.
    const std::vector<Case> cases = {
        {"", {{"Servers", {"db", "web01"}}, {"Archive", {}}}, {"lost", "both"}, {"both", "desk"}},
        // The folder's name matches: all its hosts, the matching one or not.
        {"SERV", {{"Servers", {"db", "web01"}}}, {}, {}},
        // Only matching hosts of a folder whose name does not match; empty folders go.
        {"web", {{"Servers", {"web01"}}}, {}, {}},
        {"arch", {{"Archive", {}}}, {}, {}},
        // No folder and no filed host: the folder block goes, the sections stay.
        {"desk", {}, {}, {"desk"}},
        {"nothing", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto listing = sidebarListing(hosts, folders, c.query);
        std::vector<Group> groups;
        // Reduces each group to its folder name and host names, so a failure prints readable text
        // and the order of folders and hosts is checked too.
        for (const auto& g : listing.groups) groups.push_back({g.folder.name, names(g.hosts)});
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(names(listing.sshHosts), c.ssh);
        EXPECT_EQ(names(listing.rdpHosts), c.rdp);
    }
}

TEST_F(SidebarListingTest, MultiExecTakesTheShownSSHHostsOfAGroup) {
    auto desk = host("desk-in-servers", {Host::Kind::rdp});
    // Files an RDP host in Servers, so that the group holds a host multi-exec can't use.
    desk.folderID = servers.id;
    hosts.push_back(desk);
    const auto narrowed = sidebarListing(hosts, folders, "desk");
    ASSERT_EQ(narrowed.groups.size(), 1u);
    // The search leaves just the RDP host in the group, so no identifier is returned, although the
    // folder still holds two SSH hosts that the search hides.
    EXPECT_TRUE(shownSSHHostIDs(narrowed.groups[0]).empty());
    const auto all = sidebarListing(hosts, folders, "");
    // With everything shown, the set holds db and web01 and leaves out the RDP host in the same
    // folder.
    EXPECT_EQ(shownSSHHostIDs(all.groups[0]), (std::set<UUID>{hosts[0].id, hosts[1].id}));
}

TEST(SidebarCountPill, CountsEachKindAHostOffers) {
    const auto ssh1 = host("a");
    const auto ssh2 = host("b");
    const auto both = host("c", {Host::Kind::ssh, Host::Kind::rdp});
    const auto rdp = host("d", {Host::Kind::rdp});
    struct Case {
        std::vector<const Host*> hosts;
        const char* text;
    };
    // A host with both kinds counts once for each, so three hosts give "3 SSH · 1 RDP". A kind
    // with no hosts is left out of the text, and an empty list gives a bare "0".
    const std::vector<Case> cases = {
        {{}, "0"},
        {{&ssh1, &ssh2, &both}, "3 SSH · 1 RDP"},
        {{&rdp}, "1 RDP"},
        {{&ssh1}, "1 SSH"},
    };
    for (const auto& c : cases) EXPECT_EQ(kindSummary(c.hosts), c.text);
}

TEST(SidebarDrop, OnlyAHostIdentifierIsTaken) {
    const auto id = UUID::random();
    EXPECT_EQ(droppedHostID(id.uuidString()), id);
    // The text must be an identifier exactly: a leading space isn't trimmed, and the last value is
    // refused because its final group has 11 digits instead of 12.
    for (const auto* text : {"", "web01", " 6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964F"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(droppedHostID(text), std::nullopt);
    }
}

// These two helpers fill one side of the status and leave the other empty, so a table row sets at
// most one connection state.
HostRowStatus ssh(SSHConnectionState state) { return {state, std::nullopt}; }
HostRowStatus rdp(RDPConnectionStatus status) { return {std::nullopt, status}; }

TEST(HostRowLook, DotFollowsRDPThenSSHThenHealth) {
    using C = SSHConnectionState::Case;
    using R = RDPConnectionStatus;
    struct Case {
        const char* name;
        Host::Health health;
        HostRowStatus status;
        QColor dot;
    };
    // The health in each row is chosen to differ from the expected colour where a connection state
    // should win: a connected host with critical health is still green. A disconnected RDP state
    // gives the faint dot and doesn't fall back to health, whereas an idle SSH state does, so
    // health warn shows amber. A host key failure is amber, unlike the red of a timeout.
    const std::vector<Case> cases = {
        {"rdp connected", Host::Health::crit, rdp(R::connected), T::green},
        {"rdp reconnecting", Host::Health::online, rdp(R::reconnecting), T::amber},
        {"rdp disconnected is faint", Host::Health::online, rdp(R::disconnected), T::textFaint},
        {"rdp expired", Host::Health::online, rdp(R::sessionExpired), T::red},
        {"ssh connected", Host::Health::crit, ssh(C::connected), T::green},
        {"ssh phase in accent", Host::Health::crit, ssh(C::openingShell), T::accentLight()},
        {"ssh trust failure", Host::Health::online, ssh(SSHConnectionState::failed(SSHError::hostKeyVerificationFailed())), T::amber},
        {"ssh other failure", Host::Health::online, ssh(SSHConnectionState::failed(SSHError::timeout())), T::red},
        {"ssh idle falls to health", Host::Health::warn, ssh(C::idle), T::amber},
        {"no state, crit", Host::Health::crit, {}, T::red},
        {"no state, offline", Host::Health::offline, {}, T::textFaint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = host("h");
        h.health = c.health;
        EXPECT_EQ(hostStatusDotColor(h, c.status), c.dot);
    }
}

TEST(HostRowLook, BadgeTakesTheFirstRuleThatGivesOne) {
    using C = SSHConnectionState::Case;
    using R = RDPConnectionStatus;
    // The badges of SSH phases use the accent at 0.11, while those made from a tag use their
    // colour at 0.14.
    const auto accentTint = T::withAlpha(T::accent(), 0.11);
    struct Case {
        const char* name;
        Host::Health health;
        std::optional<std::string> tag;
        std::optional<std::string> alert;
        HostRowStatus status;
        std::optional<HostBadge> badge;
    };
    // A connection state that has a badge wins over the alert and the tag. A connected SSH session
    // and a disconnected RDP one have none, so the next rule applies. The alert needs both
    // critical health and a text; with one of them missing, the tag is used. Tags are shown in
    // upper case and coloured regardless of how they were typed, so "Prod" gives a red "PROD",
    // while the alert keeps its own spelling. A timeout has no badge, so without a tag the row
    // ends with none.
    const std::vector<Case> cases = {
        {"rdp connected", Host::Health::crit, "prod", "down", rdp(R::connected), HostBadge{"RDP", T::greenLight, T::greenTint}},
        {"rdp auth", Host::Health::online, {}, {}, rdp(R::authenticationFailed), HostBadge{"AUTH", hostRowLightRed, T::redTint}},
        {"rdp lost", Host::Health::online, {}, {}, rdp(R::connectionLost), HostBadge{"RDP", hostRowLightRed, T::redTint}},
        {"rdp disconnected falls to the tag", Host::Health::online, "dev", {}, rdp(R::disconnected),
         HostBadge{"DEV", T::greenLight, T::withAlpha(T::green, 0.14)}},
        {"ssh handshaking", Host::Health::online, "prod", {}, ssh(C::handshaking), HostBadge{"SSH", T::accentLight(), accentTint}},
        {"ssh verifying", Host::Health::online, {}, {}, ssh(C::verifyingHost), HostBadge{"VERIFY", T::amber, T::amberTint}},
        {"ssh opening shell", Host::Health::online, {}, {}, ssh(C::openingShell), HostBadge{"SHELL", T::accentLight(), accentTint}},
        {"ssh trust", Host::Health::online, {}, {}, ssh(SSHConnectionState::failed(SSHError::hostKeyVerificationFailed())),
         HostBadge{"TRUST", T::amber, T::amberTint}},
        {"ssh auth", Host::Health::online, {}, {}, ssh(SSHConnectionState::failed(SSHError::authenticationFailed())),
         HostBadge{"AUTH", hostRowLightRed, T::redTint}},
        {"ssh connected shows the alert", Host::Health::crit, "prod", "Disk 98%", ssh(C::connected),
         HostBadge{"Disk 98%", hostRowLightRed, T::redTint, 0.0}},
        {"alert without crit shows the tag", Host::Health::warn, "uat", "slow", {},
         HostBadge{"UAT", hostRowLightAmber, T::withAlpha(T::amber, 0.14)}},
        {"crit without alert shows the tag", Host::Health::crit, "Prod", {}, {},
         HostBadge{"PROD", hostRowLightRed, T::withAlpha(T::red, 0.14)}},
        {"other tag in accent", Host::Health::online, "edge", {}, {},
         HostBadge{"EDGE", T::accentLight(), T::withAlpha(T::accent(), 0.14)}},
        {"nothing", Host::Health::online, {}, {}, ssh(SSHConnectionState::failed(SSHError::timeout())), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = host("h");
        h.health = c.health;
        h.tag = c.tag;
        h.alertText = c.alert;
        // Both sides are optional, so this also checks that no badge is given where none is
        // expected.
        EXPECT_EQ(hostStatusBadge(h, c.status), c.badge);
    }
}

// Prompts over a state with background services off.
class SidebarPromptsTest : public testing::Test {
protected:
    void SetUp() override {
        AppStateDependencies dependencies;
        // Each test gets its own store in memory, so it starts without folders and leaves nothing
        // for the next one.
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        state = AppState::make(std::move(dependencies), false);
    }
    std::vector<std::string> folderNames() const {
        std::vector<std::string> out;
        for (const auto& f : state->hostFolders()) out.push_back(f.name);
        return out;
    }
    // Goes through the whole prompt as a user would: begin, type, confirm. The text is set after
    // beginNewFolder because a new prompt must open with an empty draft, and the draft must be
    // empty again once the folder exists.
    void create(const std::string& typed) {
        prompts.beginNewFolder();
        EXPECT_TRUE(prompts.isCreatingFolder);
        EXPECT_EQ(prompts.folderDraftName, "");
        prompts.folderDraftName = typed;
        prompts.createFolder(*state);
        EXPECT_FALSE(prompts.isCreatingFolder);
        EXPECT_EQ(prompts.folderDraftName, "");
    }

    std::shared_ptr<AppState> state;
    SidebarPrompts prompts;
};

TEST_F(SidebarPromptsTest, CreatedNamesAreTrimmedAndMadeUnique) {
    for (const auto* typed : {"", " \n ", "Folder", "  Prod  ", "prod"}) create(typed);
    // The names depend on the order typed. An empty name becomes "Folder"; the blank one trims to
    // the same and gets "Folder 2", and typing "Folder" then gives "Folder 3". "  Prod  " is
    // trimmed to "Prod". The last name clashes with it when case is ignored, so it gets a number
    // but keeps its lower case: "prod 2".
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"Folder", "Folder 2", "Folder 3", "Prod", "prod 2"}));
}

TEST_F(SidebarPromptsTest, RenameStartsWithTheNameAndKeepsTheFolderItsOwnName) {
    create("Prod");
    create("Dev");
    // This is a copy whose name goes out of date after the first rename, so the loop uses just its
    // identifier and fetches the current folder each time.
    const auto prod = state->hostFolders()[0];
    struct Case {
        const char* typed;
        const char* stored;
    };
    // The cases rename the same folder one after another. "PROD" clashes with nothing but the
    // folder's own name, so it gets no number. "dev" clashes with the other folder and becomes
    // "dev 2". An empty name falls back to "Folder", which is free here.
    for (const auto& c : std::vector<Case>{{"PROD", "PROD"}, {"dev", "dev 2"}, {"", "Folder"}}) {
        SCOPED_TRACE(c.typed);
        prompts.beginRename(*state->hostFolder(prod.id));
        EXPECT_EQ(prompts.folderDraftName, state->hostFolder(prod.id)->name);
        prompts.folderDraftName = c.typed;
        prompts.saveRename(*state);
        EXPECT_EQ(state->hostFolder(prod.id)->name, c.stored);
        EXPECT_FALSE(prompts.renamingFolder);
        EXPECT_EQ(prompts.folderDraftName, "");
    }
}

TEST_F(SidebarPromptsTest, CancellingChangesNothingAndEmptiesTheDraft) {
    create("Prod");
    // Copied before any prompt opens, so that the comparison at the end covers the folders'
    // contents as well as their number.
    const auto before = state->hostFolders();
    prompts.beginRename(before[0]);
    prompts.folderDraftName = "Other";
    prompts.cancelRename();
    prompts.beginNewFolder();
    // Each cancelled prompt leaves typed text behind to be cleared, so the empty draft at the end
    // isn't empty merely because nothing was entered.
    prompts.folderDraftName = "Typed";
    prompts.cancelNewFolder();
    prompts.beginDelete(before[0]);
    prompts.cancelDelete();
    EXPECT_EQ(state->hostFolders(), before);
    EXPECT_EQ(prompts.folderDraftName, "");
    // One check for all three prompts: cancelling must also close the prompt, or a later
    // confirmation could act on a folder the user had dropped.
    EXPECT_FALSE(prompts.isCreatingFolder || prompts.renamingFolder || prompts.folderPendingDelete);
}
}  // namespace
}  // namespace kestrix
