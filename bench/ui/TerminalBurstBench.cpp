// Bursts of output and Ctrl+C in a flood, in a terminal session on a local sshd painted by the terminal
// view, beside xterm running OpenSSH's client against the same server on the same cell grid (131x40).
//
// Bursts: `seq 1 138889` (1,000,000 bytes on the terminal) and `seq -f '%0100g' 1 10000` (10,000 lines of
// 100 characters, 1,010,000 bytes), timed from the command's submission until the view has painted the line
// after the last one, every line checked to have arrived once and in order. The reference is xterm running
// `ssh -tt … <command>`, timed from its spawn to its exit; the same xterm running `true`, its cost of
// starting and connecting; and the burst alone, from the server's start of the command (it writes the clock
// to a file first) to xterm's exit.
// Ctrl+C: `seq 1 10000000`, interrupted 1 s after its start, timed from the interrupt until the prompt is
// painted again. The reference feeds the interrupt byte to the same ssh client 1 s after it started and
// times from then until xterm exits, which is once the client has written all the output the server sent
// and xterm has read it.
// The session runs on the Qt event loop, with its render worker and output accumulator, and keeps the
// application's default scrollback, as in the application. Runs alternate between the two sides. Run under
// Xvfb (xvfb-run -a); KESTRIX_BENCH_RUNS (7) changes the count, KESTRIX_BENCH_BACKEND (custom, library) and
// KESTRIX_BENCH_ONLY (narrow, wide, interrupt) pick one back end or one measurement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>

#include "EventLoopTerminal.hpp"
#include "support/TestEnvironment.hpp"

extern char** environ;

namespace {

using namespace kestrix;
using Clock = std::chrono::steady_clock;
using Origin = TerminalSessionViewModel::CommandSummary::Origin;

constexpr int lastNumber = 138'889;
constexpr int wideLines = 10'000;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double realtimeMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The line `seq -f '%0100g'` prints for `n`.
std::string wideLine(int n) {
    const auto digits = std::to_string(n);
    return std::string(100 - digits.size(), '0') + digits;
}

using LiveTerminal = bench::EventLoopTerminal;

// Whether the lines between the command and the marker are exactly `expected(1)` … `expected(last)`.
bool everyLineArrived(const LiveTerminal& terminal, std::size_t from, const std::string& command, const std::string& marker, int last,
                      const std::function<std::string(int)>& expected) {
    const auto begin = terminal.output().find('\n', terminal.output().find(command, from)) + 1;
    // The marker's own line, not the echo of the command that prints it.
    const auto end = terminal.output().rfind('\n', terminal.output().find("\n" + marker, from) + 1);
    int next = 1;
    for (std::size_t pos = begin; pos <= end && end != std::string::npos;) {
        const auto lineEnd = terminal.output().find('\n', pos);
        auto line = terminal.output().substr(pos, lineEnd - pos);
        // Carriage returns of the line end, and of the shell's redraw before the first line.
        std::erase(line, '\r');
        if (line != expected(next)) return false;
        ++next;
        pos = lineEnd + 1;
    }
    return next == last + 1;
}

struct Burst {
    const char* name;
    std::string command;
    int last;
    std::function<std::string(int)> line;
};

// Milliseconds from the submission of the burst until its last line is painted, or none when a line was
// missing or the burst did not finish.
std::optional<double> timeOwnBurst(LiveTerminal& terminal, const Burst& burst, int run) {
    const auto marker = "BURST-DONE-" + std::to_string(run);
    const auto command = burst.command + "; echo BURST-DONE-" + std::to_string(run);
    const auto from = terminal.output().size();
    const auto start = Clock::now();
    terminal.session->sendCommand(command, Origin::scripted);
    if (!terminal.spin([&] { return terminal.viewShowsLine(marker); }, std::chrono::seconds(300))) return std::nullopt;
    terminal.binding->view()->canvas()->repaint();
    const double elapsed = millisecondsSince(start);
    if (!everyLineArrived(terminal, from, command, marker, burst.last, burst.line)) return std::nullopt;
    return elapsed;
}

// Milliseconds from the interrupt, sent 1 s into `seq 1 10000000`, until the prompt is painted again.
std::optional<double> timeOwnInterrupt(LiveTerminal& terminal, int run) {
    terminal.session->sendCommand("seq 1 10000000", Origin::scripted);
    const auto started = Clock::now();
    terminal.spin([&] { return Clock::now() - started >= std::chrono::seconds(1); }, std::chrono::seconds(2));
    if (terminal.lastRowIsPrompt()) return std::nullopt;  // the flood should still run
    const auto start = Clock::now();
    terminal.session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt));
    if (!terminal.spin([&] { return terminal.promptPainted(); }, std::chrono::seconds(120))) return std::nullopt;
    terminal.binding->view()->canvas()->repaint();
    const double elapsed = millisecondsSince(start);
    // The shell answers again before the next run.
    const auto marker = "SETTLED-" + std::to_string(run);
    terminal.session->sendCommand("echo " + marker, Origin::scripted);
    if (!terminal.spin([&] { return terminal.paintedSinceLastLook() && terminal.rowsHold(marker) && terminal.lastRowIsPrompt(); },
                       std::chrono::seconds(60))) {
        return std::nullopt;
    }
    return elapsed;
}

std::vector<std::string> sshArguments(const test::SSHDPeer& peer) {
    return {"ssh", "-tt", "-p", std::to_string(peer.port()), "-i", peer.clientPrivateKeyPath().string(),
            "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
            "-o", "LogLevel=ERROR", peer.username() + "@" + peer.host()};
}

// Runs xterm on the grid with `arguments` after -e; the milliseconds from spawn to exit, or none on failure.
std::optional<double> runXterm(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"xterm", "-geometry", "131x40", "-e"});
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

std::optional<double> timeXterm(const test::SSHDPeer& peer, const std::string& command) {
    auto arguments = sshArguments(peer);
    arguments.push_back(command);
    return runXterm(std::move(arguments));
}

// Milliseconds from the server's start of `command` until xterm exited: the burst alone, without xterm's
// start and the connection. The server runs on this machine and writes its clock to a file first.
std::optional<double> timeXtermFromCommandStart(const test::SSHDPeer& peer, const std::string& command,
                                                const std::filesystem::path& folder) {
    const auto stamp = folder / "command-started-at";
    std::filesystem::remove(stamp);
    auto arguments = sshArguments(peer);
    arguments.push_back("date +%s%N > '" + stamp.string() + "'; " + command);
    if (!runXterm(std::move(arguments))) return std::nullopt;
    const double exitedAt = realtimeMilliseconds();
    std::ifstream in(stamp);
    long long nanoseconds = 0;
    if (!(in >> nanoseconds)) return std::nullopt;
    return exitedAt - static_cast<double>(nanoseconds) / 1e6;
}

// The ssh client reads the interrupt byte from a pipe 1 s after it started; milliseconds from then until
// xterm exited.
std::optional<double> timeXtermInterrupt(const test::SSHDPeer& peer, const std::filesystem::path& folder) {
    const auto fifo = folder / "input";
    const auto stamp = folder / "interrupted-at";
    std::filesystem::remove(fifo);
    std::filesystem::remove(stamp);
    std::string ssh;
    for (const auto& argument : sshArguments(peer)) ssh += "'" + argument + "' ";
    const std::string script = "mkfifo '" + fifo.string() + "' || exit 1; " + ssh + "'seq 1 10000000' < '" + fifo.string() +
                               "' & exec 3>'" + fifo.string() + "'; sleep 1; date +%s%N > '" + stamp.string() +
                               "'; printf '\\003' >&3; wait $!; exit 0";
    const auto spawned = runXterm({"sh", "-c", script});
    const double exitedAt = realtimeMilliseconds();
    if (!spawned) return std::nullopt;
    std::ifstream in(stamp);
    long long nanoseconds = 0;
    if (!(in >> nanoseconds)) return std::nullopt;
    return exitedAt - static_cast<double>(nanoseconds) / 1e6;
}

using bench::summarise;

void print(const char* what, const std::vector<double>& values) {
    const auto s = summarise(values);
    std::printf("  %-40s median %8.1f ms  range %8.1f - %8.1f ms\n", what, s.median, s.low, s.high);
}

int runBackEnd(const char* name, SSHTransportPreference preference, int runs, QtMainThreadContext& context) {
    test::SSHDPeer peer;
    LiveTerminal terminal(peer, preference, context);
    if (!terminal.open()) {
        std::printf("%s: the session did not open\n", name);
        return 1;
    }
    test::TemporaryDirectory folder("terminal-burst-bench");
    const std::vector<Burst> bursts = {
        {"seq 1 138889", "seq 1 " + std::to_string(lastNumber), lastNumber, [](int n) { return std::to_string(n); }},
        {"seq -f '%0100g' 1 10000", "seq -f '%0100g' 1 " + std::to_string(wideLines), wideLines, wideLine},
    };
    const char* only = std::getenv("KESTRIX_BENCH_ONLY");
    const auto chosen = [&](const char* what) { return !only || std::string(only) == what; };
    int failures = 0;
    for (const auto& burst : bursts) {
        if (!chosen(burst.last == wideLines ? "wide" : "narrow")) continue;
        std::vector<double> ours, xterm, xtermConnect, xtermAlone;
        for (int run = 0; run < runs; ++run) {
            // Alternating which goes first keeps a warming cache or a busy moment from favouring one side.
            for (const bool isOurs : {run % 2 == 0, run % 2 != 0}) {
                if (isOurs) {
                    const auto time = timeOwnBurst(terminal, burst, run);
                    if (!time) {
                        std::printf("%s: %s run %d lost lines or did not finish\n", name, burst.name, run);
                        return failures + 1;
                    }
                    ours.push_back(*time);
                } else {
                    const auto time = timeXterm(peer, burst.command);
                    const auto connect = timeXterm(peer, "true");
                    const auto alone = timeXtermFromCommandStart(peer, burst.command, folder.path());
                    if (!time || !connect || !alone) {
                        std::printf("%s: xterm run %d failed\n", name, run);
                        return failures + 1;
                    }
                    xterm.push_back(*time);
                    xtermConnect.push_back(*connect);
                    xtermAlone.push_back(*alone);
                }
            }
        }
        std::printf("%s, %d runs, %s, every line present:\n", name, runs, burst.name);
        print("Kestrix, submit to last line painted", ours);
        print("xterm + OpenSSH, spawn to exit", xterm);
        print("xterm + OpenSSH running true", xtermConnect);
        print("xterm + OpenSSH, command start to exit", xtermAlone);
        std::fflush(stdout);
    }
    if (!chosen("interrupt")) return failures;
    std::vector<double> ours, xterm;
    for (int run = 0; run < runs; ++run) {
        for (const bool isOurs : {run % 2 == 0, run % 2 != 0}) {
            const auto time = isOurs ? timeOwnInterrupt(terminal, run) : timeXtermInterrupt(peer, folder.path());
            if (!time) {
                std::printf("%s: %s interrupt run %d failed\n", name, isOurs ? "Kestrix" : "xterm", run);
                return failures + 1;
            }
            (isOurs ? ours : xterm).push_back(*time);
        }
    }
    std::printf("%s, %d runs, Ctrl+C 1 s into seq 1 10000000:\n", name, runs);
    print("Kestrix, interrupt to prompt painted", ours);
    print("xterm + OpenSSH, interrupt to exit", xterm);
    std::fflush(stdout);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    kestrix::test::setUpProcessHome();
    int failures = 0;
    {
        QApplication application(argc, argv);
        QtMainThreadContext context;
        const int runs = kestrix::bench::benchRuns(7);
        const char* only = std::getenv("KESTRIX_BENCH_BACKEND");
        if (!only || std::string(only) == "custom") failures += runBackEnd("own stack", SSHTransportPreference::custom, runs, context);
        if (!only || std::string(only) == "library") failures += runBackEnd("library", SSHTransportPreference::library, runs, context);
    }
    kestrix::test::tearDownProcessHome();
    return failures == 0 ? 0 : 1;
}
