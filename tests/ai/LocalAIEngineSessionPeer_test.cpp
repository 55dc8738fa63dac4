/*
 * Runs the engine against a real shell session over sshd instead of invented output. A prompt
 * becomes a request context taken from the session, the engine answers with a drafted command, and
 * the fixture sends that draft and waits for it to complete. Later prompts then read the output
 * which that command left behind, so the order of steps within a test matters. Figures differ from
 * host to host, so expected sentences are built from rows parsed out of the output or from facts
 * read on the local machine.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "TerminalSessionFixture.hpp"
#include "ai/LocalAIEngine.hpp"
#include "peers/SSHDPeer.hpp"

namespace kestrix {
namespace {

using Origin = TerminalSessionViewModel::CommandSummary::Origin;

// Walks allCases instead of a written list, so that no answer in these tests depends on a command
// being switched off.
LocalAIConfiguration everythingEnabled() {
    LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    for (const auto command : allCases<LocalAICommand>()) configuration.enabledCommands.insert(command);
    return configuration;
}

// A session against sshd whose commands end with exit markers, so each one completes with its output.
class HostReportSession : public test::TerminalPeerSession {
public:
    // The exit markers must be turned on before connecting: the tests wait on the count of
    // completed commands and read exit status and output from the last one.
    explicit HostReportSession(const test::SSHDPeer& peer)
        : TerminalPeerSession(peer, SSHTransportPreference::custom, {},
                              [](Configuration& configuration) { configuration.commandExitMarkersEnabled = true; }) {}

    // Takes a fresh context on each call, so the answer reflects the latest completed command. The
    // check is an EXPECT because gtest's fatal assertions cannot be used in a function that
    // returns a value; without a context the caller gets an empty response.
    LocalAIResponse ask(const std::string& prompt) {
        const auto context = session->makeLocalAIRequestContext(prompt);
        EXPECT_TRUE(context);
        return context ? LocalAIEngine::respond(*context, everythingEnabled()) : LocalAIResponse{};
    }

    // Inserts the drafted command as the user would and runs it to completion.
    void runDraft(const LocalAIResponse& answer) {
        ASSERT_TRUE(answer.action);
        ASSERT_EQ(answer.action->actionCase(), LocalAIResponse::Action::Case::draftCommand);
        // Read before sending. Taken afterwards, the count might already include a quick command,
        // and the wait below would then never see it rise.
        const auto before = session->totalCommandsCompleted();
        // Sent with the assistant origin, as a draft accepted from the engine and not as a typed
        // line.
        session->sendCommand(answer.action->text(), Origin::assistant);
        ASSERT_TRUE(runUntil([&] { return session->totalCommandsCompleted() > before; })) << output();
        ASSERT_TRUE(session->lastCompletedCommand());
        EXPECT_EQ(session->lastCompletedCommand()->command, answer.action->text());
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LocalAIEngineSessionPeerTest, DiskAndMemoryReportsComeFromTheHostsOwnOutput) {
    test::SSHDPeer peer;
    HostReportSession fixture(peer);
    fixture.connectTrusting();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const auto disk = fixture.ask("/disk");
    EXPECT_EQ(disk.action, LocalAIResponse::Action::draftCommand("df -h"));
    fixture.runDraft(disk);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto diskOutput = fixture.session->lastCompletedCommandOutputText();

    // This one context supplies both the parsed rows and the summary further down, so the two
    // describe the same snapshot of the session.
    auto context = fixture.session->makeLocalAIRequestContext("/summarize");
    ASSERT_TRUE(context);
    const auto observation = LocalAIEngine::makeObservation(*context);
    EXPECT_EQ(observation.command, "df -h");
    auto rows = LocalAIEngine::filesystemRows(observation.outputLines);
    ASSERT_FALSE(rows.empty()) << context->transcriptTail;
    // The stable sort keeps rows of equal load in printed order. With 40%, 87% and 87%, the front
    // is the first 87% row, which is the one the summary is expected to name.
    std::ranges::stable_sort(rows, [](const auto& a, const auto& b) { return a.usedPercent > b.usedPercent; });
    // The most loaded filesystem the report names is a row the host printed.
    const auto& top = rows.front();
    EXPECT_TRUE(contains(diskOutput, top.mount)) << diskOutput;
    const auto summary = LocalAIEngine::respond(*context, everythingEnabled()).message;
    // The prefix stops before the part of the status line that follows the exit code, which the
    // test leaves unchecked.
    EXPECT_TRUE(summary.starts_with("Sumar local\nComanda: `df -h`\nStatus: succes, exit 0, ")) << summary;
    EXPECT_TRUE(contains(summary, "- " + top.mount + " este cel mai incarcat filesystem: " + std::to_string(top.usedPercent) +
                                      "% folosit, " + top.used + " folosit, " + top.available + " liber."))
        << summary;
    EXPECT_TRUE(contains(summary, "1. Verifica filesystem-ul exact cu `df -h /path`.")) << summary;

    const auto memory = fixture.ask("/memory");
    EXPECT_EQ(memory.action, LocalAIResponse::Action::draftCommand("free -h"));
    fixture.runDraft(memory);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto explained = fixture.ask("/explain");
    // Parsed from the same last command that `/explain` has just described, since asking the
    // engine runs nothing in the shell. The expected sentence can then use the host's own figures.
    const auto row = LocalAIEngine::parseMemoryRow(LocalAIEngine::makeObservation(*fixture.session->makeLocalAIRequestContext("/explain")).outputLines);
    ASSERT_TRUE(row) << fixture.session->lastCompletedCommandOutputText();
    EXPECT_TRUE(contains(fixture.session->lastCompletedCommandOutputText(), row->total));
    EXPECT_TRUE(explained.message.starts_with("Analiza locala\nComanda: `free -h`\nStatus: succes, exit 0, ")) << explained.message;
    EXPECT_TRUE(contains(explained.message, "- Memoria este folosita aproximativ " + std::to_string(row->usedPercent) + "%: " + row->used +
                                                " din " + row->total + ", cu " + row->free + " liber"))
        << explained.message;
    EXPECT_TRUE(contains(explained.message, "1. Vezi top procese dupa RAM: `ps aux --sort=-%mem | head`.")) << explained.message;

    // The rerun action names the command it checked, which is still the session's last command.
    const auto rerun = fixture.ask("/rerun");
    ASSERT_TRUE(rerun.action);
    // `df -h` also ran in this session, but `free -h` ran last, so that is the command the action
    // must name.
    EXPECT_EQ(*rerun.action, LocalAIResponse::Action::rerunLastCommand("free -h"));
    EXPECT_TRUE(LocalAIEngine::rerunStillApplies(*rerun.action, fixture.session->lastCompletedCommand()->command));
}

// What this machine has, looked up the way the remote shell finds it.
bool installed(const std::string& tool) {
    // Looks through a fixed folder list for an executable file instead of reading PATH. The
    // comparison holds only while the peer's shell runs on this same machine and finds its tools
    // in these folders.
    for (const std::string folder : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        if (::access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
    }
    return false;
}

TEST(LocalAIEngineSessionPeerTest, HostProfileComesFromWhatTheHostPrinted) {
    test::SSHDPeer peer;
    HostReportSession fixture(peer);
    fixture.connectTrusting();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // The names are split by empty quotes so that only the host's answers, not the typed line, name them.
    const std::string probe =
        "for t in a''pt d''nf y''um a''pk b''rew do''cker pod''man; do command -v $t >/dev/null 2>&1 && echo \"$t found\"; done; "
        "uname -s; cat /proc/1/comm";
    const auto before = fixture.session->totalCommandsCompleted();
    fixture.session->sendCommand(probe, Origin::typed);
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.session->totalCommandsCompleted() > before; })) << fixture.output();

    std::string initProcess;
    std::getline(std::ifstream("/proc/1/comm"), initProcess);
    std::optional<std::string> packageManager;
    // The first match wins, so a machine with both dnf and yum expects dnf. The order must agree
    // with the one the profile detection uses.
    for (const std::string manager : {"apt", "dnf", "yum", "apk", "brew"}) {
        if (installed(manager)) {
            packageManager = manager;
            break;
        }
    }
    std::vector<std::string> tools;
    for (const std::string tool : {"docker", "podman"}) {
        if (installed(tool)) tools.push_back(tool);
    }
    std::optional<std::string> runtime;
    // Podman is preferred when both are present: the tools list is then docker, podman, while the
    // runtime is podman.
    if (installed("podman")) {
        runtime = "podman";
    } else if (installed("docker")) {
        runtime = "docker";
    }

    const auto context = fixture.session->makeLocalAIRequestContext("servicii cazute");
    ASSERT_TRUE(context);
    const auto profile = LocalAIHostProfile::detect(*context);
    EXPECT_EQ(profile.operatingSystem, LocalAIHostOS::linuxOS) << context->transcriptTail;
    // An init process other than systemd is expected to be reported as unknown, for example when
    // process 1 is a plain shell in a container.
    EXPECT_EQ(profile.initSystem, initProcess.starts_with("systemd") ? LocalAIInitSystem::systemd : LocalAIInitSystem::unknown)
        << initProcess;
    EXPECT_EQ(profile.packageManager, packageManager) << context->transcriptTail;
    EXPECT_EQ(profile.availableTools, tools) << context->transcriptTail;
    EXPECT_EQ(profile.preferredContainerRuntime, runtime) << context->transcriptTail;

    // The engine drafts the plans for that profile.
    EXPECT_EQ(fixture.ask("servicii cazute").action, LocalAIResponse::Action::draftCommand("systemctl --failed --no-pager"));
    // With neither runtime installed the draft still names docker.
    EXPECT_EQ(fixture.ask("containere").action,
              LocalAIResponse::Action::draftCommand(runtime.value_or("docker") +
                                                    " ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'"));
}

}  // namespace
}  // namespace kestrix
