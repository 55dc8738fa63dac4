// A burst of output: `seq 1 138889` (1,000,000 bytes on the terminal) printed by a shell on a local sshd,
// from the command's submission until the terminal view has painted the line after the last number, every
// number checked to have arrived once and in order. Each run alternates with the reference: xterm running
// OpenSSH's client with the same command against the same server, timed from its spawn to its exit, and the
// same xterm running `true` instead, its cost of starting and connecting. Both back ends are measured.
// Run under Xvfb (xvfb-run -a); KESTRIX_BENCH_RUNS (7) changes the count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>

#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"

extern char** environ;

namespace {

using namespace kestrix;
using Clock = std::chrono::steady_clock;
using Origin = TerminalSessionViewModel::CommandSummary::Origin;

constexpr int lastNumber = 138'889;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class LiveTerminal : public test::TerminalPeerSession {
public:
    LiveTerminal(const test::SSHDPeer& peer, SSHTransportPreference preference) : TerminalPeerSession(peer, preference) {}
    ~LiveTerminal() {
        binding.reset();
        window.reset();
        shutDown();
    }

    bool open() {
        connectTrusting();
        window = std::make_unique<QWidget>();
        window->resize(1180, 720);
        binding = std::make_unique<TerminalSessionViewBinding>(session, window.get());
        binding->view()->resize(window->size());
        window->show();
        return spin([&] { return binding->view()->inputEnabled(); }, std::chrono::seconds(30));
    }

    // Runs the session's work and the Qt loop, without sleeping, until the condition holds.
    bool spin(const std::function<bool()>& condition, std::chrono::seconds limit) {
        auto& io = executor().context();
        const auto deadline = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() > deadline) return false;
            io.poll();
            QApplication::processEvents();
        }
        return true;
    }

    // Whether a painted row holds `text` alone: the command's echo, which names it too, does not count.
    bool viewShowsLine(const std::string& text) {
        for (auto line : binding->view()->plainLines()) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (line == text) return true;
        }
        return false;
    }

    // Whether the lines between the command and the marker are exactly 1 to lastNumber.
    bool everyNumberArrived(std::size_t from, const std::string& command, const std::string& marker) const {
        const auto begin = output().find('\n', output().find(command, from)) + 1;
        // The marker's own line, not the echo of the command that prints it.
        const auto end = output().rfind('\n', output().find("\n" + marker, from) + 1);
        int expected = 1;
        for (std::size_t pos = begin; pos <= end && end != std::string::npos;) {
            const auto next = output().find('\n', pos);
            auto line = output().substr(pos, next - pos);
            // Carriage returns of the line end, and of the shell's redraw before the first line.
            std::erase(line, '\r');
            if (line != std::to_string(expected)) return false;
            ++expected;
            pos = next + 1;
        }
        return expected == lastNumber + 1;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<TerminalSessionViewBinding> binding;
};

// Milliseconds from the submission of the burst until its last line is painted, or none when a number was
// missing or the burst did not finish.
std::optional<double> timeOwnBurst(LiveTerminal& terminal, int run) {
    const auto marker = "BURST-DONE-" + std::to_string(run);
    const auto command = "seq 1 " + std::to_string(lastNumber) + "; echo BURST-DONE-" + std::to_string(run);
    const auto from = terminal.output().size();
    const auto start = Clock::now();
    terminal.session->sendCommand(command, Origin::scripted);
    if (!terminal.spin([&] { return terminal.viewShowsLine(marker); }, std::chrono::seconds(300))) return std::nullopt;
    terminal.binding->view()->canvas()->repaint();
    const double elapsed = millisecondsSince(start);
    if (!terminal.everyNumberArrived(from, command, marker)) return std::nullopt;
    return elapsed;
}

// Milliseconds from spawning `xterm -e ssh … <command>` until it exited, or none when it failed.
std::optional<double> timeXterm(const test::SSHDPeer& peer, const std::string& command) {
    const std::string port = std::to_string(peer.port());
    const std::string key = peer.clientPrivateKeyPath().string();
    const std::string target = peer.username() + "@" + peer.host();
    std::vector<std::string> arguments = {"xterm", "-geometry", "131x40", "-e", "ssh", "-tt", "-p", port, "-i", key,
                                          "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                                          "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", target, command};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "xterm", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    int status = 0;
    waitpid(child, &status, 0);
    const double elapsed = millisecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return elapsed;
}

struct Summary {
    double median = 0, low = 0, high = 0;
};

Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

void print(const char* what, const std::vector<double>& values) {
    const auto s = summarise(values);
    std::printf("  %-34s median %8.1f ms  range %8.1f - %8.1f ms\n", what, s.median, s.low, s.high);
}

int runBackEnd(const char* name, SSHTransportPreference preference, int runs) {
    test::SSHDPeer peer;
    LiveTerminal terminal(peer, preference);
    if (!terminal.open()) {
        std::printf("%s: the session did not open\n", name);
        return 1;
    }
    const std::string burst = "seq 1 " + std::to_string(lastNumber);
    std::vector<double> ours, xterm, xtermConnect;
    for (int run = 0; run < runs; ++run) {
        // Alternating which goes first keeps a warming cache or a busy moment from favouring one side.
        for (const bool isOurs : {run % 2 == 0, run % 2 != 0}) {
            if (isOurs) {
                const auto time = timeOwnBurst(terminal, run);
                if (!time) {
                    std::printf("%s: run %d lost lines or did not finish\n", name, run);
                    return 1;
                }
                ours.push_back(*time);
            } else {
                const auto time = timeXterm(peer, burst);
                const auto connect = timeXterm(peer, "true");
                if (!time || !connect) {
                    std::printf("%s: xterm run %d failed\n", name, run);
                    return 1;
                }
                xterm.push_back(*time);
                xtermConnect.push_back(*connect);
            }
        }
    }
    std::printf("%s, %d runs, 1,000,000 bytes (seq 1 %d), every line present:\n", name, runs, lastNumber);
    print("Kestrix, submit to last line painted", ours);
    print("xterm + OpenSSH, spawn to exit", xterm);
    print("xterm + OpenSSH running true", xtermConnect);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kestrix::test::setUpProcessHome();
    int failures = 0;
    {
        QApplication application(argc, argv);
        const char* count = std::getenv("KESTRIX_BENCH_RUNS");
        const int runs = std::max(1, count ? std::atoi(count) : 7);
        failures += runBackEnd("own stack", SSHTransportPreference::custom, runs);
        failures += runBackEnd("library", SSHTransportPreference::library, runs);
    }
    kestrix::test::tearDownProcessHome();
    return failures == 0 ? 0 : 1;
}
