/*
 * Checks the rules behind the snippets screen without building a widget: which snippets a filter
 * lets through and in what order, which badges they carry, whether one may run on a chosen target,
 * and what an edited draft turns into when it is stored. Each test makes its own snippets, so none
 * depends on another having run. Several tests loop over a table of inputs and expected results
 * and stream part of the row into the failure message. The expected messages are the Romanian
 * interface texts, compared word for word.
 */
#include "ui/automation/SnippetsScreenState.hpp"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using Kind = Snippet::HostKind;

// The id is random, so a test that needs it reads it back from the snippet. The updated argument
// is a number of seconds on Date's scale, where a larger value is newer. createdAt is no argument:
// a test that checks it sets it afterwards.
Snippet snippet(std::string title, std::string command, std::vector<Kind> kinds = {}, bool confirm = false,
                bool sudo = false, bool favorite = false, double updated = 0,
                Snippet::Category category = Snippet::Category::custom) {
    Snippet made;
    made.id = UUID::random();
    made.title = std::move(title);
    made.command = std::move(command);
    made.supportedHostKinds = std::move(kinds);
    made.requiresConfirmation = confirm;
    made.requiresSudo = sudo;
    made.isFavorite = favorite;
    made.updatedAt = Date{updated};
    made.category = category;
    return made;
}

// Keeps order and repeated titles, so one comparison checks both which snippets came back and how
// they were sorted.
std::vector<std::string> titles(const std::vector<Snippet>& snippets) {
    std::vector<std::string> result;
    for (const auto& each : snippets) result.push_back(each.title);
    return result;
}

// Serves stored snippets as well as the preview of a draft. The order is kept because it is part
// of what the tests expect.
std::vector<std::string> badgeTitles(const Snippet& snippet) {
    std::vector<std::string> result;
    for (const auto& badge : snippetBadges(snippet)) result.push_back(badge.title);
    return result;
}

TEST(SnippetsScreenState, QuickFiltersPassTheSnippetsOfTheirRisk) {
    const auto safe = snippet("disk", "df -h");
    // The same harmless command as above, but flagged for sudo: the flag alone drops it from the
    // safe filter, just as the confirmation flag does for the next one.
    const auto safeSudo = snippet("sudo df", "df -h", {}, false, true);
    const auto confirmed = snippet("marked", "uptime", {}, true);
    const auto risky = snippet("restart", "systemctl restart nginx");
    // The upper-case command must still count as destructive. It is also the one favourite here,
    // so it alone passes the favorites row.
    const auto destructive = snippet("wipe", "RM -RF /tmp/x", {}, false, false, true);
    struct Row {
        SnippetQuickFilter filter;
        std::vector<bool> passes;  // safe, safeSudo, confirmed, risky, destructive
    };
    const Row rows[] = {
        {SnippetQuickFilter::all, {true, true, true, true, true}},
        {SnippetQuickFilter::favorites, {false, false, false, false, true}},
        {SnippetQuickFilter::safe, {true, false, false, false, false}},
        {SnippetQuickFilter::destructive, {false, false, false, false, true}},
    };
    for (const auto& row : rows) {
        const std::vector<bool> got = {matchesQuickFilter(safe, row.filter), matchesQuickFilter(safeSudo, row.filter),
                                       matchesQuickFilter(confirmed, row.filter), matchesQuickFilter(risky, row.filter),
                                       matchesQuickFilter(destructive, row.filter)};
        EXPECT_EQ(got, row.passes) << snippetQuickFilterTitle(row.filter);
    }
    // Raw values match exactly, case included: "Safe" gives no filter at all instead of falling
    // back to one.
    EXPECT_EQ(snippetQuickFilterFromRawValue("safe"), SnippetQuickFilter::safe);
    EXPECT_EQ(snippetQuickFilterFromRawValue("favorites"), SnippetQuickFilter::favorites);
    EXPECT_EQ(snippetQuickFilterFromRawValue("Safe"), std::nullopt);
}

TEST(SnippetsScreenState, SearchCategoryAndQuickFilterCombine) {
    // Update times rise from 1 to 5 down the list and none is a favourite, so expected results
    // read in reverse of this order.
    const std::vector<Snippet> library = {
        snippet("Pods", "kubectl get pods", {Kind::kubernetes}, false, false, false, 1, Snippet::Category::kubernetes),
        snippet("Containers", "docker ps", {Kind::linux}, false, false, false, 2, Snippet::Category::docker),
        snippet("Images", "podman images", {Kind::docker}, false, false, false, 3, Snippet::Category::podman),
        snippet("Docker word in title", "ls", {}, false, false, false, 4, Snippet::Category::system),
        snippet("Disk", "df -h", {}, false, false, false, 5, Snippet::Category::system),
    };
    struct Row {
        SnippetFilters filters;
        std::vector<std::string> shown;
    };
    // The search is trimmed, ignores case and looks past the title. "k8s" stands in neither the
    // title nor the command of Pods, yet finds it, and "DOCKER" finds Images through its host
    // kind. Blanks filter nothing. A category narrows the search further, so "docker" within
    // system leaves one of the three.
    const Row rows[] = {
        {{"k8s", SnippetQuickFilter::all, {}}, {"Pods"}},
        {{"  DOCKER \n", SnippetQuickFilter::all, {}}, {"Docker word in title", "Images", "Containers"}},
        {{"   ", SnippetQuickFilter::all, {}}, {"Disk", "Docker word in title", "Images", "Containers", "Pods"}},
        {{"", SnippetQuickFilter::all, Snippet::Category::system}, {"Disk", "Docker word in title"}},
        {{"docker", SnippetQuickFilter::all, Snippet::Category::system}, {"Docker word in title"}},
        {{"nothing like it", SnippetQuickFilter::all, {}}, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(titles(filteredSnippets(library, row.filters)), row.shown) << row.filters.search;
    }
    // Follows the same trimming: blanks are no search, while a search, a quick filter or a
    // category is each enough by itself.
    EXPECT_FALSE((SnippetFilters{"  \n", SnippetQuickFilter::all, {}}.isActive()));
    EXPECT_TRUE((SnippetFilters{"x", SnippetQuickFilter::all, {}}.isActive()));
    EXPECT_TRUE((SnippetFilters{"", SnippetQuickFilter::safe, {}}.isActive()));
    EXPECT_TRUE((SnippetFilters{"", SnippetQuickFilter::all, Snippet::Category::logs}.isActive()));
}

TEST(SnippetsScreenState, FavouritesComeFirstThenNewerThenTitleWithoutCase) {
    const std::vector<Snippet> library = {
        snippet("plain new", "ls", {}, false, false, false, 500),
        snippet("Beta", "ls", {}, false, false, true, 10),
        snippet("alpha", "ls", {}, false, false, true, 10),
        snippet("old favourite", "ls", {}, false, false, true, 1),
        snippet("same", "ls", {}, false, false, false, 7),
        snippet("same", "pwd", {}, false, false, false, 7),
    };
    // The favourites alpha and Beta share time 10, so the title decides; a comparison with case
    // would put the capital B first. The favourite with time 1 still precedes the plain snippet
    // with time 500.
    const auto shown = filteredSnippets(library, {});
    EXPECT_EQ(titles(shown), (std::vector<std::string>{"alpha", "Beta", "old favourite", "plain new", "same", "same"}));
    EXPECT_EQ(shown[4].command, "ls");  // equal under every rule: stored order
    EXPECT_EQ(shown[5].command, "pwd");
}

TEST(SnippetsScreenState, BadgesFollowRiskFlagsAndStoredKindOrder) {
    struct Row {
        Snippet snippet;
        std::vector<std::string> badges;
    };
    // Risk comes first, then the flags, then the host kinds as stored, so the last row has PODMAN
    // before LINUX. A systemctl stop or restart gets neither SAFE nor DESTRUCT, which leaves row d
    // with no badge.
    const Row rows[] = {
        {snippet("a", "df -h"), {"SAFE"}},
        {snippet("b", "systemctl restart nginx", {Kind::linux, Kind::docker}, false, true), {"SUDO", "LINUX", "DOCKER"}},
        {snippet("c", "uptime", {Kind::kubernetes}, true), {"CONFIRM", "K8S"}},
        {snippet("d", "systemctl stop x"), {}},
        {snippet("e", "rm -rf /tmp/a", {Kind::podman, Kind::linux}, true), {"DESTRUCT", "CONFIRM", "PODMAN", "LINUX"}},
    };
    for (const auto& row : rows) EXPECT_EQ(badgeTitles(row.snippet), row.badges) << row.snippet.command;
}

TEST(SnippetsScreenState, RunAvailabilityNamesTheTargetOrWhatIsMissing) {
    Host linuxHost;
    linuxHost.id = UUID::random();
    linuxHost.name = "web";
    linuxHost.capabilities = {Host::Capability::linux};
    const SnippetExecutionTarget target{UUID::random(), linuxHost.id, "web <b>1</b>", "root@10.0.0.1"};
    // Its host id matches no entry of hosts, as for a tab whose host is gone.
    const SnippetExecutionTarget orphan{UUID::random(), UUID::random(), "gone", ""};
    const std::vector<SnippetExecutionTarget> targets = {target, orphan};
    const std::vector<Host> hosts = {linuxHost};
    const auto plain = snippet("a", "ls", {Kind::linux});
    const auto needsDocker = snippet("b", "docker ps", {Kind::docker, Kind::linux, Kind::kubernetes});
    struct Row {
        Snippet snippet;
        std::optional<UUID> selected;
        SnippetRunAvailability expected;
    };
    // An unknown tab id gets the same answer as no choice, while a known tab without its host is
    // reported as no longer available. The tab title enters the message with its markup characters
    // untouched. In the last row linux is supported, so just DOCKER and K8S are named, in stored
    // order.
    const Row rows[] = {
        {plain, std::nullopt, {false, "Alege sesiunea target din `Run on` înainte să rulezi."}},
        {plain, UUID::random(), {false, "Alege sesiunea target din `Run on` înainte să rulezi."}},
        {plain, orphan.id, {false, "Sesiunea selectată nu mai este disponibilă."}},
        {plain, target.id, {true, "Rulează doar pe web <b>1</b>."}},
        {needsDocker, target.id, {false, "web <b>1</b> nu suportă acest snippet. Lipsesc: DOCKER, K8S."}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(snippetRunAvailability(row.snippet, targets, hosts, row.selected), row.expected) << row.expected.message;
    }
}

TEST(SnippetsScreenState, ConfirmationIsAskedForMarkedOrDestructiveSnippets) {
    EXPECT_FALSE(snippetNeedsConfirmation(snippet("a", "uptime")));
    EXPECT_FALSE(snippetNeedsConfirmation(snippet("b", "systemctl restart x")));
    EXPECT_TRUE(snippetNeedsConfirmation(snippet("c", "uptime", {}, true)));
    EXPECT_TRUE(snippetNeedsConfirmation(snippet("d", "kubectl delete pod x")));
}

TEST(SnippetsScreenState, EditorDraftShowsAndHandsOverTheEffectiveFlags) {
    struct Row {
        SnippetDraft draft;
        bool confirm;
        bool sudo;
        std::vector<std::string> badges;
        bool canSave;
    };
    SnippetDraft blank;
    SnippetDraft sudoLead;
    sudoLead.title = "t";
    // The leading blanks must not hide the sudo; normalising strips them.
    sudoLead.command = "  sudo apt update";
    SnippetDraft wipe;
    wipe.title = "t";
    wipe.command = "RM -RF /srv";
    SnippetDraft marked;
    marked.title = "t";
    marked.command = "uptime";
    marked.requiresConfirmation = true;
    SnippetDraft noKinds;
    noKinds.title = "t";
    noKinds.command = "ls";
    // A cleared set falls back to linux, in the preview badges as well as in the normalised draft.
    noKinds.supportedHostKinds.clear();
    SnippetDraft blanks;
    blanks.title = "   ";
    blanks.command = "\n\n";
    const Row rows[] = {
        {blank, false, false, {"SAFE", "LINUX"}, false},
        {sudoLead, false, true, {"SAFE", "SUDO", "LINUX"}, true},
        {wipe, true, false, {"DESTRUCT", "CONFIRM", "LINUX"}, true},
        {marked, true, false, {"CONFIRM", "LINUX"}, true},
        {noKinds, false, false, {"SAFE", "LINUX"}, true},
        {blanks, false, false, {"SAFE", "LINUX"}, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(snippetDraftEffectiveConfirmation(row.draft), row.confirm) << row.draft.command;
        EXPECT_EQ(snippetDraftEffectiveSudo(row.draft), row.sudo) << row.draft.command;
        EXPECT_EQ(badgeTitles(snippetDraftPreview(row.draft)), row.badges) << row.draft.command;
        EXPECT_EQ(snippetDraftCanSave(row.draft), row.canSave) << row.draft.command;
    }
    const auto normal = normalizedSnippetDraft(sudoLead);
    EXPECT_EQ(normal.command, "sudo apt update");
    EXPECT_TRUE(normal.requiresSudo);
    EXPECT_EQ(normalizedSnippetDraft(noKinds).supportedHostKinds, std::set<Kind>{Kind::linux});

    // The kinds are a set, so the order in which they were picked does not make two drafts differ.
    SnippetDraft orderA = marked, orderB = marked;
    orderA.supportedHostKinds = {Kind::docker, Kind::linux};
    orderB.supportedHostKinds = {Kind::linux, Kind::docker};
    EXPECT_EQ(orderA, orderB);
}

TEST(SnippetsScreenState, StoringADraftReplacesInPlaceOrAddsFirst) {
    std::vector<Snippet> library = {snippet("one", "ls"), snippet("two", "pwd")};
    // Unlike the edit time 100, so the check below can tell that an edit keeps the creation time.
    library[1].createdAt = Date{5};
    const auto editedID = library[1].id;
    SnippetDraft draft;
    draft.title = "  renamed ";
    draft.command = "sudo systemctl restart nginx\n";
    draft.supportedHostKinds.clear();
    // The draft sets neither flag. A restart under sudo turns on both, whereas "sudo apt update"
    // in the test above turns on sudo alone.
    EXPECT_EQ(storeSnippetDraft(library, draft, editedID, Date{100}), editedID);
    ASSERT_EQ(library.size(), 2u);
    EXPECT_EQ(library[1].title, "renamed");
    EXPECT_EQ(library[1].command, "sudo systemctl restart nginx");
    EXPECT_TRUE(library[1].requiresConfirmation);
    EXPECT_TRUE(library[1].requiresSudo);
    EXPECT_EQ(library[1].supportedHostKinds, std::vector<Kind>{Kind::linux});
    EXPECT_EQ(library[1].createdAt, Date{5});
    EXPECT_EQ(library[1].updatedAt, Date{100});

    // An edit of a snippet deleted meanwhile comes back as a new one at the front.
    const auto added = storeSnippetDraft(library, draft, UUID::random(), Date{200});
    ASSERT_TRUE(added);
    ASSERT_EQ(library.size(), 3u);
    EXPECT_EQ(library[0].id, *added);
    EXPECT_EQ(library[0].createdAt, Date{200});

    SnippetDraft blank;
    blank.title = " ";
    blank.command = "ls";
    // A title of blanks is refused: no id comes back and the library keeps its size.
    EXPECT_EQ(storeSnippetDraft(library, blank, std::nullopt, Date{300}), std::nullopt);
    EXPECT_EQ(library.size(), 3u);
}

}  // namespace
}  // namespace kestrix
