/*
 * Drives the multi-exec view model through a real app state: attaching, choosing hosts, reading
 * the timeout, running a command and exporting its results. Each test or table row builds its own
 * fixture, so selections, pending hand-overs and log rows do not carry over. Runs target port 1 on
 * the local machine and are expected to be refused, which gives a predictable failure without an
 * SSH server. Because a run continues after run() returns, tests pump the fixture's runtime until
 * the model stops running before they read final results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "MultiExecTestSupport.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using Status = MultiExecHostResult::Status;

// Six hosts on a refused port: five offer SSH (one beside RDP), one only RDP.
struct SixHosts {
    // Attaching is left to the test, so it can check the model beforehand or prepare the state
    // that attach() will read.
    SixHosts() : fixture(hostsJSON()) {}

    nlohmann::json hostsJSON() const {
        // "beta" has RDP as its kind and SSH only as a further supported kind, so it shows that
        // hosts are offered by what they support.
        return nlohmann::json::array({test::storedHost(ids[0], "alpha", {"ssh"}), test::storedHost(ids[1], "desk", {"rdp"}),
                                      test::storedHost(ids[2], "beta", {"rdp", "ssh"}), test::storedHost(ids[3], "gamma", {"ssh"}),
                                      test::storedHost(ids[4], "delta", {"ssh"}), test::storedHost(ids[5], "epsilon", {"ssh"})});
    }

    AppState& state() { return *fixture.state; }
    MultiExecViewModel& model() { return *fixture.model; }
    void attach() { fixture.model->attach(fixture.state); }

    // Must stay declared before fixture: members are initialised in declaration order, and
    // hostsJSON() reads these ids while fixture is being built.
    std::vector<UUID> ids{UUID::random(), UUID::random(), UUID::random(), UUID::random(), UUID::random(), UUID::random()};
    test::MultiExecState fixture;
};

// Keeps the order of the list, so comparisons through it check sequence as well as membership.
std::vector<std::string> namesOf(const std::vector<Host>& hosts) {
    std::vector<std::string> names;
    for (const auto& host : hosts) names.push_back(host.name);
    return names;
}

TEST(MultiExecViewModel, AttachOffersSSHHostsAndSelectsTheFirstFour) {
    SixHosts six;
    EXPECT_TRUE(six.model().sshHosts().empty());
    six.attach();
    EXPECT_EQ(namesOf(six.model().sshHosts()), (std::vector<std::string>{"alpha", "beta", "gamma", "delta", "epsilon"}));
    EXPECT_EQ(namesOf(six.model().selectedHostList()), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
    EXPECT_EQ(six.model().summary(), MultiExecSummary{});

    // Selection order does not matter: the list keeps catalogue order.
    six.model().setSelectedHosts({six.ids[5], six.ids[0], six.ids[3]});
    EXPECT_EQ(namesOf(six.model().selectedHostList()), (std::vector<std::string>{"alpha", "gamma", "epsilon"}));

    // A deleted host leaves the selection on the next attach.
    six.state().deleteHost(six.fixture.state->hosts().front());
    six.attach();
    // The deleted host was alpha; gamma and epsilon stay, and the selection is not topped up to
    // four again because it is not empty.
    EXPECT_EQ(six.model().selectedHosts(), (std::set<UUID>{six.ids[3], six.ids[5]}));
}

TEST(MultiExecViewModel, HandedOverHostsAndCommandApplyOnce) {
    struct Row {
        const char* name;
        // Indexes into SixHosts::ids, where 1 is the RDP-only "desk", not positions in the model's
        // SSH host list.
        std::vector<int> handed;
        std::vector<std::string> selected;
    };
    const std::vector<Row> rows = {
        {"SSH hosts replace the selection", {4, 2, 3}, {"beta", "gamma", "delta"}},
        {"only SSH hosts of them are taken", {1, 5}, {"epsilon"}},
        {"no SSH host among them: the first four", {1}, {"alpha", "beta", "gamma", "delta"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SixHosts six;
        std::set<UUID> handed;
        for (const auto index : row.handed) handed.insert(six.ids[static_cast<std::size_t>(index)]);
        const auto folder = six.state().createHostFolder("racks");
        six.state().moveHostsToFolder(handed, folder.id);
        // The hand-over goes through the app state: the folder's hosts and the command wait there
        // as pending values until attach() takes them.
        six.state().runMultiExecOnFolder(folder);
        six.state().setPendingMultiExecCommand("uptime");
        six.attach();
        EXPECT_EQ(namesOf(six.model().selectedHostList()), row.selected);
        EXPECT_EQ(six.model().command(), "uptime");
        EXPECT_EQ(six.model().summary(), MultiExecSummary{MultiExecSummary::QueuedFromSnippets{}});
        // attach() empties both pending values. The second attach below therefore keeps the typed
        // "id" instead of bringing back "uptime".
        EXPECT_TRUE(six.state().pendingMultiExecHostIDs().empty());
        EXPECT_FALSE(six.state().pendingMultiExecCommand());
        six.model().setCommand("id");
        six.attach();
        EXPECT_EQ(six.model().command(), "id");
    }
}

TEST(MultiExecViewModel, EffectiveTimeoutReadsTheTypedText) {
    struct Row {
        bool enabled;
        std::string text;
        std::optional<double> seconds;
    };
    // Text that is not a whole number, or is too large to hold, gives the default of 15, so "2.5"
    // does not round. A readable number below 5 is raised to 5, as with "3" and "-4". Surrounding
    // whitespace and a leading plus sign are accepted.
    const std::vector<Row> rows = {
        {false, "30", std::nullopt}, {true, "", 15},   {true, "abc", 15}, {true, "2.5", 15}, {true, "3", 5},
        {true, "-4", 5},             {true, " 20\n", 20}, {true, "+7", 7}, {true, "99999999999999999999", 15}, {true, "+", 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        SixHosts six;
        six.model().setTimeoutEnabled(row.enabled);
        six.model().setTimeout(row.text);
        EXPECT_EQ(six.model().effectiveTimeout(), row.seconds);
        // The field then shows the value a run uses, and keeps it.
        six.model().useEffectiveTimeout();
        // With the timeout disabled there is no value to write back, so the typed "30" stays in
        // the field.
        EXPECT_EQ(six.model().timeout(), row.seconds ? std::to_string(static_cast<int>(*row.seconds)) : row.text);
        EXPECT_EQ(six.model().effectiveTimeout(), row.seconds);
    }
}

TEST(MultiExecViewModel, SelectionQueriesAndGroupToggle) {
    SixHosts six;
    six.attach();
    six.model().setSelectedHosts({});
    const auto hosts = six.model().sshHosts();
    const std::vector<Host> group(hosts.begin(), hosts.begin() + 3);
    EXPECT_EQ(six.model().selectedCount({}), 0);
    // An empty group does not count as fully selected, although no host in it is unselected.
    EXPECT_FALSE(six.model().isFullySelected({}));
    six.model().toggleHostSelection(group[1].id);
    EXPECT_EQ(six.model().selectedCount(group), 1);
    EXPECT_FALSE(six.model().isFullySelected(group));
    six.model().toggleHostSelection(hosts[4].id);
    // Only beta of the three is selected here, and toggling a partly selected group selects the
    // rest; only a full group is cleared, as the next toggle shows.
    six.model().toggleGroup(group);
    EXPECT_TRUE(six.model().isFullySelected(group));
    six.model().toggleGroup(group);
    EXPECT_EQ(six.model().selectedCount(group), 0);
    // The other group's host keeps its state.
    EXPECT_EQ(six.model().selectedHosts(), (std::set<UUID>{hosts[4].id}));
    six.model().toggleHostSelection(hosts[4].id);
    EXPECT_TRUE(six.model().selectedHosts().empty());
}

TEST(MultiExecViewModel, RunWithoutCommandHostsOrStateChangesNothing) {
    SixHosts detached;
    // Without an attached state, run() must return without starting anything.
    detached.model().run();
    EXPECT_FALSE(detached.model().isRunning());

    SixHosts six;
    six.attach();
    // The default selection of four hosts is still in place, so the blank command alone has to
    // stop this run.
    six.model().setCommand(" \n ");
    six.model().run();
    six.model().setCommand("uptime");
    // Now the command is valid and the selection is the obstacle: ids[1] offers only RDP.
    six.model().setSelectedHosts({six.ids[1]});
    six.model().run();
    EXPECT_FALSE(six.model().isRunning());
    EXPECT_TRUE(six.model().resultsByHostID().empty());
    EXPECT_TRUE(six.fixture.logRows().empty());
    // Clearing with nothing to clear logs nothing and still resets.
    six.model().setCommand("");
    six.model().clearResults();
    EXPECT_TRUE(six.fixture.logRows().empty());
}

TEST(MultiExecViewModel, ADestructiveCommandOnSeveralHostsAsksFirst) {
    struct Row {
        std::string command;
        std::size_t hosts;
        bool asks;
    };
    // Asking takes both a destructive command and more than one host: the same rm asks for 2 hosts
    // but not for 1. A leading sudo does not hide the mkfs.
    const std::vector<Row> rows = {
        {"rm -rf /var/tmp/cache", 2, true}, {"rm -rf /var/tmp/cache", 1, false}, {"uptime", 4, false},
        {"sudo mkfs.ext4 /dev/sdb1", 3, true}, {"", 4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        SixHosts six;
        six.attach();
        const auto hosts = six.model().sshHosts();
        std::set<UUID> chosen;
        for (std::size_t index = 0; index < row.hosts; ++index) chosen.insert(hosts[index].id);
        six.model().setSelectedHosts(chosen);
        six.model().setCommand(row.command);
        EXPECT_EQ(six.model().runNeedsConfirmation(), row.asks);
    }
}

TEST(MultiExecViewModel, ARefusedConnectionFailsTheHostAndTheRunEnds) {
    SixHosts six;
    six.attach();
    six.model().setStopOnError(false);
    // Automatic sudo puts "sudo -n " before the trimmed command, so "  uptime " runs as "sudo -n
    // uptime". With -n, sudo fails instead of waiting for a password.
    six.model().setSudoAuto(true);
    six.model().setCommand("  uptime ");
    six.model().setSelectedHosts({six.ids[0], six.ids[3]});
    six.model().run();
    // This holds straight after run() because the connections have not been worked through yet;
    // the summary already carries the final command and the host count.
    EXPECT_TRUE(six.model().isRunning());
    EXPECT_EQ(six.model().summary(), (MultiExecSummary{MultiExecSummary::Running{"sudo -n uptime", 2}}));
    ASSERT_TRUE(six.fixture.runtime.runUntil([&] { return !six.model().isRunning(); }));
    for (const auto& [hostID, result] : six.model().resultsByHostID()) {
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_EQ(result.command, "sudo -n uptime");
        // A host that never connected still gets output text, so the failure can be read in its
        // result.
        EXPECT_FALSE(result.output.empty());
        EXPECT_TRUE(result.finishedAt);
    }
    EXPECT_EQ(six.model().summary(), (MultiExecSummary{MultiExecSummary::Counts{0, 2, 0, 0, 0}}));
    const auto rows = six.fixture.logRows();
    // One row for the start, one for each of the two hosts and one for the end. The fixture
    // reverses the state's log, which puts the start at index 0.
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0].message, "Started multi-exec on 2 hosts");
    EXPECT_EQ(rows[3].message, "Multi-exec finished");
    // The closing row is a warning here, in a run where both hosts failed.
    EXPECT_EQ(rows[3].level, LogRow::Level::warn);
    EXPECT_NE(rows[3].details->find("Hosts: 2\nOK: 0\nFail: 2\nTimeout: 0\nCancelled: 0"), std::string::npos);
    EXPECT_EQ(rows[1].category, LogRow::Category::multiexec);
    EXPECT_TRUE(rows[1].hostID);
}

// Stands in for the save dialog: it records the request and returns a preset answer. An empty
// answer acts as a cancelled dialog, and an empty asked proves that no dialog was opened.
class AnsweringPicker : public FilePicker {
public:
    std::optional<std::filesystem::path> answer;
    std::optional<FilePickerRequest> asked;
    std::optional<std::filesystem::path> chooseFile(const FilePickerRequest&) override { return std::nullopt; }
    std::vector<std::filesystem::path> chooseFiles(const FilePickerRequest&) override { return {}; }
    std::optional<std::filesystem::path> chooseSaveFile(const FilePickerRequest& request) override {
        asked = request;
        return answer;
    }
    std::optional<std::filesystem::path> chooseFolder(const FilePickerRequest&) override { return std::nullopt; }
};

TEST(MultiExecViewModel, ExportWritesTheSelectedHostsBlocksToAPrivateFile) {
    test::TemporaryDirectory folder("multiexec-export");
    auto picker = std::make_shared<AnsweringPicker>();
    const std::vector<UUID> ids{UUID::random(), UUID::random(), UUID::random()};
    test::MultiExecState fixture(nlohmann::json::array({test::storedHost(ids[0], "web", {"ssh"}, 1), test::storedHost(ids[1], "db", {"ssh"}, 1),
                                                        test::storedHost(ids[2], "cache", {"ssh"}, 1)}),
                                 picker);
    auto& model = *fixture.model;
    // Three SSH hosts are fewer than the default four, so attaching selects them all and the later
    // toggle of "db" deselects it.
    model.attach(fixture.state);
    // No results: no dialog.
    model.exportResults();
    EXPECT_FALSE(picker->asked);

    model.setStopOnError(false);
    model.setCommand("hostname");
    model.run();
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return !model.isRunning(); }));
    // A host deselected after the run is left out.
    model.toggleHostSelection(ids[1]);

    // A cancelled dialog changes nothing.
    const auto summaryBefore = model.summary();
    model.exportResults();
    // Asserted before the request is dereferenced; it also shows that the dialog did open and that
    // the unchanged summary comes from the cancelled answer.
    ASSERT_TRUE(picker->asked);
    EXPECT_TRUE(picker->asked->selectedName->starts_with("multi-exec-"));
    EXPECT_EQ(model.summary(), summaryBefore);

    picker->answer = folder.path() / "results.txt";
    model.exportResults();
    const auto written = test::readFileText(*picker->answer);
    const auto& web = model.resultsByHostID().at(ids[0]);
    const auto& cache = model.resultsByHostID().at(ids[2]);
    // Rebuilds the expected text of one host. A refused host has no exit code and shows "-", and
    // its output follows the header after a blank line.
    const auto block = [](const std::string& name, const MultiExecHostResult& result) {
        return "### " + name + " (127.0.0.1:1)\nStatus: FAIL\nExit: -\nDuration: " + result.durationText() + "\nCommand: hostname\n\n" +
               result.output;
    };
    // Blocks follow host order with one blank line between them, and nothing is added after the
    // last output.
    EXPECT_EQ(written, block("web", web) + "\n\n" + block("cache", cache));
    struct stat info {};
    ASSERT_EQ(::stat(picker->answer->c_str(), &info), 0);
    // The mask keeps only the permission bits: the owner may read and write, and nobody else has
    // access.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(model.summary(), (MultiExecSummary{MultiExecSummary::Exported{"results.txt"}}));
    EXPECT_EQ(fixture.logRows().back().message, "Exported multi-exec results");

    // This call takes the target path directly. Its parent folder does not exist, so the write
    // fails and has to show in both the summary and the log.
    model.exportResults(folder.path() / "missing" / "results.txt");
    EXPECT_TRUE(std::holds_alternative<MultiExecSummary::ExportFailed>(model.summary().value));
    EXPECT_EQ(fixture.logRows().back().message, "Multi-exec export failed");
    EXPECT_EQ(fixture.logRows().back().level, LogRow::Level::err);
}

TEST(MultiExecViewModel, TheProposedFileNameIsTheRoundedUnixTime) {
    // Rounds to the nearest second, with a half going up: .4 stays at 1700000000 and .5 becomes
    // 1700000001. The ".0" remains part of the name.
    EXPECT_EQ(MultiExecViewModel::proposedExportFileName(Date::fromUnixSeconds(1700000000.4)), "multi-exec-1700000000.0.txt");
    EXPECT_EQ(MultiExecViewModel::proposedExportFileName(Date::fromUnixSeconds(1700000000.5)), "multi-exec-1700000001.0.txt");
}

}  // namespace
}  // namespace kestrix
