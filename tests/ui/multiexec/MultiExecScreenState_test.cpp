/*
 * Checks the functions that turn hosts, results and model state into what the multi-exec screen
 * displays: groups, badges, dot tones, glyphs, widths and texts. The first two tests feed them
 * hand-built values and compare whole structures, so a changed label or order shows up at once.
 * The last builds a model over a two-host fixture and attaches it to the app state before asking
 * about it. Its longer sentences are compared with the state's own lookup of the same key, so
 * those checks do not depend on the interface language.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "multiexec/MultiExecTestSupport.hpp"
#include "ui/multiexec/MultiExecScreenState.hpp"
#include "ui/shell/ShellBarsTestState.hpp"

namespace kestrix {
namespace {

using Status = MultiExecHostResult::Status;
namespace screen = multi_exec_screen;

Host sshHost(const std::string& name, std::optional<UUID> folderID = std::nullopt, Host::Kind kind = Host::Kind::ssh) {
    auto host = test::shellHost(name, kind);
    host.folderID = folderID;
    return host;
}

// Each call draws a new random id, so two folders can share a name and still be different folders,
// which the grouping test relies on.
HostFolder folderNamed(const std::string& name) {
    HostFolder folder;
    folder.id = UUID::random();
    folder.name = name;
    return folder;
}

TEST(MultiExecScreenState, GroupsFollowFolderOrderAndCollectTheRest) {
    const auto prod = folderNamed("prod");
    const auto twin = folderNamed("prod");
    const auto empty = folderNamed("rdp only");
    // d carries a random folder id that none of the listed folders has, while b carries no folder
    // id; both must end up in the last group.
    const auto a = sshHost("a", prod.id), b = sshHost("b"), c = sshHost("c", twin.id), d = sshHost("d", UUID::random()),
               e = sshHost("e", prod.id);
    // The folder list starts with twin although the first host is in prod, so the expected order
    // can come from the folder list alone. The folder without hosts yields no group: two filled
    // folders and the rest make 3.
    const auto groups = screen::hostGroups({a, b, c, d, e}, {twin, prod, empty});
    ASSERT_EQ(groups.size(), 3U);
    // Both folder groups are titled "prod", and just the id made from the folder's UUID tells them
    // apart. Inside a group the hosts keep their input order, a before e.
    EXPECT_EQ(groups[0], (MultiExecHostGroup{"folder-" + twin.id.uuidString(), "prod", {c}, true}));
    EXPECT_EQ(groups[1], (MultiExecHostGroup{"folder-" + prod.id.uuidString(), "prod", {a, e}, true}));
    // A host of a deleted folder is listed with the hosts of none.
    EXPECT_EQ(groups[2], (MultiExecHostGroup{"unassigned", "Fără folder", {b, d}, false}));
    // With no hosts there is not even a group for the unassigned ones.
    EXPECT_TRUE(screen::hostGroups({}, {prod}).empty());
}

TEST(MultiExecScreenState, StatusLooksDotsGlyphsAndCardWidths) {
    const std::vector<std::pair<Status, MultiExecStatusLook>> looks = {
        {Status::pending, {"PENDING", MultiExecTone::muted, "În așteptare…"}},
        {Status::connecting, {"CONNECT", MultiExecTone::amber, "Conectare SSH…"}},
        {Status::running, {"RUNNING", MultiExecTone::amber, "Rulează comanda…"}},
        {Status::success, {"OK", MultiExecTone::green, "Comanda s-a terminat fără output."}},
        {Status::failed, {"FAIL", MultiExecTone::red, "Comanda a eșuat."}},
        {Status::timeout, {"TIMEOUT", MultiExecTone::amber, "Timeout."}},
        {Status::cancelled, {"STOP", MultiExecTone::muted, "Anulată."}},
    };
    for (const auto& [status, look] : looks) EXPECT_EQ(screen::statusLook(status), look);

    auto host = sshHost("h");
    const std::vector<std::pair<Host::Health, MultiExecTone>> health = {{Host::Health::online, MultiExecTone::green},
                                                                         {Host::Health::offline, MultiExecTone::faint},
                                                                         {Host::Health::warn, MultiExecTone::amber},
                                                                         {Host::Health::crit, MultiExecTone::red}};
    for (const auto& [value, tone] : health) {
        host.health = value;
        EXPECT_EQ(screen::statusDotTone(host, nullptr), tone);
    }
    // The host still has the crit health of the last loop turn, which alone would give red, so the
    // green below can come from the result only.
    MultiExecHostResult result;
    result.status = Status::success;
    // A result wins over the host's health.
    EXPECT_EQ(screen::statusDotTone(host, &result), MultiExecTone::green);
    result.status = Status::timeout;
    EXPECT_EQ(screen::statusDotTone(host, &result), MultiExecTone::amber);
    // A pending result gives a faint dot, while the badge for the same status is muted: the two
    // tones are chosen separately.
    result.status = Status::pending;
    EXPECT_EQ(screen::statusDotTone(host, &result), MultiExecTone::faint);

    EXPECT_EQ(screen::groupCheckboxGlyph(false, false), std::nullopt);
    EXPECT_EQ(screen::groupCheckboxGlyph(true, false), "-");
    EXPECT_EQ(screen::groupCheckboxGlyph(true, true), "✓");
    // A missing width is valid input and gets the same 480 as a width of 1440.
    EXPECT_EQ(screen::cardWidth(1440), 480);
    EXPECT_EQ(screen::cardWidth(900), 360);
    EXPECT_EQ(screen::cardWidth(std::nullopt), 480);
}

TEST(MultiExecScreenState, RunButtonSummaryAndPlaceholderFollowTheModel) {
    const UUID first = UUID::random(), second = UUID::random();
    test::MultiExecState fixture(nlohmann::json::array({test::storedHost(first, "web", {"ssh"}), test::storedHost(second, "db", {"ssh"})}));
    auto& model = *fixture.model;
    // After attaching, the button is enabled and counts 2 hosts although the test has set neither
    // a command nor a selection, so the model starts with both.
    model.attach(fixture.state);
    const auto& state = *fixture.state;
    EXPECT_TRUE(screen::runButtonEnabled(model));
    EXPECT_EQ(screen::runButtonTitle(state, model), state.localizedFormat("multiExec.runButton", {std::int64_t{2}}));
    // Spaces and line breaks alone count as no command. The hosts are still selected here, so the
    // command is the one reason for the disabled button.
    model.setCommand(" \n ");
    EXPECT_FALSE(screen::runButtonEnabled(model));
    // A usable command comes back first, which leaves the empty selection as the one reason for
    // the next refusal.
    model.setCommand("x");
    model.setSelectedHosts({});
    EXPECT_FALSE(screen::runButtonEnabled(model));
    EXPECT_EQ(screen::selectionCountText(model), "0");

    EXPECT_EQ(screen::summaryText(state, MultiExecSummary{}), state.localizedText("multiExec.summary.idle"));
    // Five different counts, so that two swapped placeholders would change the text.
    EXPECT_EQ(screen::summaryText(state, MultiExecSummary{MultiExecSummary::Counts{1, 2, 3, 4, 5}}),
              state.localizedFormat("multiExec.summary.counts",
                                    {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5}}));
    EXPECT_EQ(screen::summaryText(state, MultiExecSummary{MultiExecSummary::Running{"uptime", 2}}),
              state.localizedFormat("multiExec.summary.running", {std::string("uptime"), std::int64_t{2}}));

    const auto hosts = model.sshHosts();
    // Nothing has run, so the host has no result of its own; the function then answers with a
    // pending one that already carries the host's name and a dash for the duration.
    const auto shown = screen::shownResult(model, hosts.front());
    EXPECT_EQ(shown.status, Status::pending);
    EXPECT_EQ(shown.hostName, "web");
    EXPECT_EQ(shown.durationText(), "—");
    EXPECT_EQ(screen::counterText(model, hosts), "0/2");
    EXPECT_EQ(screen::pooledSession(*fixture.state, model, hosts.front()), nullptr);
}

}  // namespace
}  // namespace kestrix
