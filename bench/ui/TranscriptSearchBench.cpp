// A one-character query over a full scroll back: a live session against a local sshd prints 20,000 lines of
// 100 zeros and digits (seq -f '%0100g'), then the query "0" is set as the search field sets it, with the terminal
// view shown. Measured: the time until the first hit is on the view, the time until the count is complete, the
// peak resident memory above what the process held before (freed memory is given back and the peak reset before
// every run) and the most heap in use above it while the search runs; beside `grep -c 0` over the same text in
// a file, whose peak memory /usr/bin/time reports from a second, untimed run. Run interleaved, with QT_QPA_PLATFORM=offscreen and for example
// --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include "LiveTerminal.hpp"
#include "support/TestEnvironment.hpp"

extern char** environ;

namespace {

using namespace kestrix;
using Clock = std::chrono::steady_clock;

constexpr int lineCount = 20'000;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Kibibytes of one field of /proc/self/status ("VmRSS", "VmHWM").
double statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    }
    return 0;
}

// Makes the peak resident size start again from the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double heapMiB() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// Runs a program with its output in `output`; false when it could not run or failed.
bool runProgram(std::vector<std::string> arguments, std::string& output) {
    int pipe[2];
    if (::pipe(pipe) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class LiveTerminal : public bench::LiveTerminal {
public:
    explicit LiveTerminal(const test::SSHDPeer& peer)
        : bench::LiveTerminal(peer, SSHTransportPreference::custom,
                              [](Configuration& configuration) { configuration.maximumScrollbackLines = lineCount; }) {}

    // Lets the view take what the session published and paints it.
    void paint() {
        QApplication::processEvents();
        binding->view()->canvas()->repaint();
    }
};

struct Fixture {
    test::SSHDPeer peer;
    std::unique_ptr<LiveTerminal> terminal;
    std::filesystem::path textFile;
    std::int64_t expectedHits = 0;
};

Fixture* fixture = nullptr;

bool setUp(Fixture& made) {
    made.terminal = std::make_unique<LiveTerminal>(made.peer);
    auto& terminal = *made.terminal;
    if (!terminal.open()) return false;
    const auto last = std::string(95, '0') + std::to_string(lineCount);
    terminal.session->sendCommand("seq -f '%0100g' " + std::to_string(lineCount), TerminalSessionViewModel::CommandSummary::Origin::typed);
    const bool printed = terminal.spin([&] {
        const auto& rows = terminal.session->terminalRenderSnapshot().lines;
        return !terminal.session->isAwaitingPrompt() &&
               std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return std::string_view(row.plainText).starts_with(last); });
    }, std::chrono::seconds(120));
    if (!printed) return false;
    // The search goes through the rows the scroll back and the screen hold.
    std::string text;
    for (const auto& row : terminal.session->terminalRenderSnapshot().plainTextLines()) text += row.substr(0, row.find_last_not_of(' ') + 1) + '\n';
    made.expectedHits = std::count(text.begin(), text.end(), '0');
    made.textFile = made.peer.directory() / "transcript.txt";
    std::ofstream(made.textFile) << text << '\n';
    return true;
}

void searchCommonCharacter(benchmark::State& state) {
    auto& terminal = *fixture->terminal;
    auto& session = *terminal.session;
    for (auto _ : state) {
        terminal.paint();
        ::malloc_trim(0);
        const double before = statusKiB("VmRSS");
        const double heapBefore = heapMiB();
        double heapPeak = heapBefore;
        const auto sampled = [&](bool done) {
            heapPeak = std::max(heapPeak, heapMiB());
            return done;
        };
        resetPeak();
        const auto start = Clock::now();
        session.setTerminalSearchQuery("0");
        terminal.spin([&] { return sampled(session.selectedSearchMatch().has_value()); }, std::chrono::seconds(60));
        terminal.paint();
        const auto firstShown = Clock::now();
        terminal.spin([&] { return sampled(!session.isSearchingTranscript()); }, std::chrono::seconds(60));
        terminal.paint();
        const auto counted = Clock::now();
        sampled(true);
        const double peak = statusKiB("VmHWM");
        if (session.terminalSearchMatchCount() != fixture->expectedHits) {
            state.SkipWithError("the count differs from the zeros in the rows");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(counted - start).count());
        state.counters["first_ms"] = milliseconds(firstShown - start);
        state.counters["count_ms"] = milliseconds(counted - start);
        state.counters["peak_MiB"] = (peak - before) / 1024;
        state.counters["heap_MiB"] = heapPeak - heapBefore;
        session.setTerminalSearchQuery("");
        terminal.paint();
    }
    state.counters["hits"] = static_cast<double>(fixture->expectedHits);
}

void grepCount(benchmark::State& state) {
    const std::string file = fixture->textFile.string();
    const auto peakFile = (fixture->peer.directory() / "grep-peak.txt").string();
    for (auto _ : state) {
        std::string counted;
        const auto start = Clock::now();
        const bool ran = runProgram({"grep", "-c", "0", file}, counted);
        const auto end = Clock::now();
        std::string ignored;
        if (!ran || std::stoll(counted) <= 0 || !runProgram({"/usr/bin/time", "-f", "%M", "-o", peakFile, "grep", "-c", "0", file}, ignored)) {
            state.SkipWithError("grep did not run");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["count_ms"] = milliseconds(end - start);
        std::ifstream peak(peakFile);
        double kibibytes = 0;
        peak >> kibibytes;
        state.counters["peak_MiB"] = kibibytes / 1024;
    }
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double maximum(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

}  // namespace

int main(int argc, char** argv) {
    kestrix::test::setUpProcessHome();
    int status = 0;
    {
        QApplication application(argc, argv);
        benchmark::Initialize(&argc, argv);
        {
            Fixture made;
            if (setUp(made)) {
                fixture = &made;
                for (auto* registered : {benchmark::RegisterBenchmark("transcript_search/one_character", searchCommonCharacter),
                                         benchmark::RegisterBenchmark("grep_count/one_character", grepCount)}) {
                    registered->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum);
                }
                benchmark::RunSpecifiedBenchmarks();
                fixture = nullptr;
            } else {
                std::fprintf(stderr, "the session did not fill its scroll back\n");
                status = 1;
            }
        }
        benchmark::Shutdown();
    }
    kestrix::test::tearDownProcessHome();
    return status;
}
