// Long lines in a terminal session on a local sshd painted by the terminal view, beside the same bytes through
// the emulator alone.
//
// Streams: `head -c N /dev/zero | tr '\0' a` (one line of N characters; a line feed follows only after it) and
// the same through `fold -w 100` (lines of 100 characters), for N = 1,000,000 and 10,000,000. Each is timed
// from the command's submission until the view has painted the marker line the command prints after the
// stream; the session's output must hold the N characters and the view's last row of the stream must end the
// stream. The reference is the same stream (characters, carriage returns and line feeds as the pty sends them)
// fed to the emulator of the same grid and scrollback in 16 KiB pieces, with a snapshot at the end. Runs
// alternate which stream and which side goes first.
// Tab switch (KESTRIX_BENCH_ONLY=tabs): the application's window with two tabs on the server; one shows a
// 1,000,000-character line, then the tabs are switched back and forth, each switch timed from the selection
// until the terminal view of the tab brought forward has painted. The process's peak resident memory is read
// before and after the long line.
// Run under Xvfb (xvfb-run -a); KESTRIX_BENCH_RUNS (5) changes the count, KESTRIX_BENCH_ONLY (streams, tabs)
// picks one part, KESTRIX_BENCH_ONLY=1mb the streams of 1 MB alone, KESTRIX_BENCH_STREAM (0-3) one stream.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QPointer>

#include "EventLoopTerminal.hpp"
#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "terminal/TerminalEmulator.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace {

using namespace kestrix;
using Clock = std::chrono::steady_clock;
using Origin = TerminalSessionViewModel::CommandSummary::Origin;
using bench::trimmed;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's peak resident memory in MiB.
double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

struct Stream {
    std::string name;
    std::int64_t characters;
    bool folded;

    std::string command() const {
        return "head -c " + std::to_string(characters) + " /dev/zero | tr '\\0' a" + (folded ? " | fold -w 100" : "");
    }
    // The bytes the pty sends for it, line feeds as carriage return and line feed.
    std::string bytes() const {
        if (!folded) return std::string(static_cast<std::size_t>(characters), 'a');
        std::string text;
        text.reserve(static_cast<std::size_t>(characters / 100 * 102));
        for (std::int64_t done = 0; done < characters; done += 100) {
            text.append(static_cast<std::size_t>(std::min<std::int64_t>(100, characters - done)), 'a');
            text += "\r\n";
        }
        return text;
    }
};

// The characters of the stream's last row on a grid `columns` wide.
std::size_t lastRowLength(const Stream& stream, std::int64_t columns) {
    const auto line = stream.folded ? std::min<std::int64_t>(100, stream.characters) : stream.characters;
    const auto rest = line % columns;
    return static_cast<std::size_t>(rest == 0 ? columns : rest);
}

// Milliseconds from the submission until the marker after the stream is painted, or none when the stream did
// not arrive whole.
std::optional<double> timeOwnStream(bench::EventLoopTerminal& terminal, const Stream& stream) {
    static int measured = 0;
    const auto marker = "LONG-DONE-" + std::to_string(++measured);
    const auto command = stream.command() + "; echo; echo " + marker;
    const auto from = terminal.output().size();
    const auto start = Clock::now();
    terminal.session->sendCommand(command, Origin::scripted);
    if (!terminal.spin([&] { return terminal.viewShowsLine(marker); }, std::chrono::seconds(600))) return std::nullopt;
    terminal.binding->view()->canvas()->repaint();
    const double elapsed = millisecondsSince(start);
    const auto& output = terminal.output();
    const auto begin = output.find('\n', output.find(command, from));
    const auto end = output.find("\n" + marker, begin);
    if (begin == std::string::npos || end == std::string::npos) {
        std::printf("the session's output lacks the command or the marker\n");
        return std::nullopt;
    }
    const auto count = std::count(output.begin() + static_cast<std::ptrdiff_t>(begin), output.begin() + static_cast<std::ptrdiff_t>(end), 'a');
    if (count != stream.characters) {
        std::printf("the session's output holds %lld characters of the stream\n", static_cast<long long>(count));
        return std::nullopt;
    }
    // The stream's last row is the one above the marker: the first echo ends it.
    const auto* view = terminal.binding->view();
    const auto columns = view->renderSnapshot().columns;
    for (auto row = static_cast<std::int64_t>(view->plainLineCount()) - 1; row >= 1; --row) {
        if (trimmed(std::string(view->plainLine(row))) != marker) continue;
        const auto last = trimmed(std::string(view->plainLine(row - 1)));
        if (last != std::string(lastRowLength(stream, columns), 'a')) {
            std::printf("the stream's last row shows %zu characters\n", last.size());
            return std::nullopt;
        }
        return elapsed;
    }
    std::printf("the view lost the marker\n");
    return std::nullopt;
}

// Milliseconds the emulator alone takes for the stream's bytes on the same grid and scrollback.
double timeEmulator(const Stream& stream, std::int64_t columns, std::int64_t rows) {
    const auto bytes = stream.bytes();
    const auto start = Clock::now();
    TerminalANSIEmulator::Emulator emulator(columns, rows, AppPreferences{}.terminalScrollbackLines);
    constexpr std::size_t piece = 16 * 1024;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        emulator.consume(std::string_view(bytes).substr(at, piece));
    }
    emulator.consume("\r\n");
    const auto snapshot = emulator.makeSnapshot(true);
    const double elapsed = millisecondsSince(start);
    if (snapshot.columns != columns) std::printf("emulator grid changed\n");
    return elapsed;
}

using bench::summarise;

void print(const std::string& what, const std::vector<double>& values) {
    const auto s = summarise(values);
    std::printf("  %-44s median %9.1f ms  range %9.1f - %9.1f ms\n", what.c_str(), s.median, s.low, s.high);
}

int runStreams(int runs, bool smallOnly, QtMainThreadContext& context) {
    test::SSHDPeer peer;
    bench::EventLoopTerminal terminal(peer, SSHTransportPreference::custom, context);
    if (!terminal.open()) {
        std::printf("the session did not open\n");
        return 1;
    }
    std::vector<Stream> streams = {
        {"1 MB in one line", 1'000'000, false},
        {"1 MB in lines of 100", 1'000'000, true},
        {"10 MB in one line", 10'000'000, false},
        {"10 MB in lines of 100", 10'000'000, true},
    };
    if (smallOnly) streams.resize(2);
    if (const char* one = std::getenv("KESTRIX_BENCH_STREAM")) streams = {streams.at(static_cast<std::size_t>(std::atoi(one)))};
    std::vector<std::vector<double>> ours(streams.size()), alone(streams.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t turn = 0; turn < streams.size(); ++turn) {
            // Rotating the order keeps a warming cache or a busy moment from favouring one stream or side.
            const auto index = (turn + static_cast<std::size_t>(run)) % streams.size();
            const auto& stream = streams[index];
            for (const bool isOurs : {run % 2 == 0, run % 2 != 0}) {
                if (isOurs) {
                    const auto time = timeOwnStream(terminal, stream);
                    if (!time) {
                        std::printf("%s: run %d lost characters or did not finish\n", stream.name.c_str(), run);
                        return 1;
                    }
                    ours[index].push_back(*time);
                    terminal.events.clear();
                } else {
                    const auto& snapshot = terminal.binding->view()->renderSnapshot();
                    alone[index].push_back(timeEmulator(stream, snapshot.columns, snapshot.rows));
                }
            }
        }
    }
    const auto& snapshot = terminal.binding->view()->renderSnapshot();
    std::printf("%d runs, grid %lldx%lld, every character present:\n", runs, static_cast<long long>(snapshot.columns),
                static_cast<long long>(snapshot.rows));
    for (std::size_t index = 0; index < streams.size(); ++index) {
        print(streams[index].name + ", submit to last painted", ours[index]);
        print(streams[index].name + ", emulator alone", alone[index]);
    }
    std::fflush(stdout);
    return 0;
}

// The window with two tabs on the server; the first shows the long line.
int runTabs(int runs) {
    test::SSHDPeer peer;
    app::Application::Options options;
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    options.backgroundServices = false;
    app::Application app(options);
    auto& state = app.state();
    int failures = 0;
    {
        app::MainWindow window(state);
        window.setShellView(new AppShellView(state, standardShellParts()));
        window.resize(1500, 820);
        window.show();
        const auto runUntil = [](const std::function<bool()>& done, std::chrono::seconds limit) {
            const auto deadline = Clock::now() + limit;
            while (!done()) {
                if (Clock::now() > deadline) return false;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            return true;
        };
        const auto connects = [&] {
            std::shared_ptr<TerminalSessionViewModel> session;
            if (!runUntil([&] { return (session = state.activeTerminalSessionModel()) != nullptr; }, std::chrono::seconds(30))) {
                return false;
            }
            return runUntil([&] {
                if (session->pendingHostKeyState() && !session->isBusy()) session->trustHostKeyAndReconnect();
                return session->connectionState().stateCase() == SSHConnectionState::Case::connected && !session->isBusy() &&
                       session->lastObservedPromptLine().has_value();
            }, std::chrono::seconds(30));
        };
        const auto host = state.openSSHConsole(peer.host(), peer.port(), peer.username(),
                                               SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()),
                                               std::string("bench"), false);
        if (!connects()) return 1;
        const auto longTab = *state.activeTabID();
        const auto longSession = state.activeTerminalSessionModel();
        state.openAdditionalTab(host, AppRoute::terminal, false);
        if (!connects()) return 1;
        const auto shortTab = *state.activeTabID();
        const auto shownView = [&]() -> TerminalTextView* {
            for (auto* view : window.findChildren<TerminalTextView*>("terminalTextView")) {
                if (view->isVisible()) return view;
            }
            return nullptr;
        };
        // Switches to the tab; milliseconds until its view has painted.
        const auto switchTo = [&](const UUID& tab) -> std::optional<double> {
            // The screen builds a new view for the tab brought forward, once the old one is gone.
            const QPointer<TerminalTextView> old = shownView();
            const auto start = Clock::now();
            state.selectTab(tab);
            if (!runUntil([&] {
                    auto* shown = shownView();
                    return state.activeTabID() == tab && (old.isNull() || !old->isVisible()) && shown != nullptr && shown != old.data();
                }, std::chrono::seconds(60))) {
                return std::nullopt;
            }
            auto* view = shownView();
            view->canvas()->repaint();
            const double elapsed = millisecondsSince(start);
            for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return elapsed;
        };
        std::vector<double> toShort, toLongBefore, toLong;
        for (int run = 0; run < runs; ++run) {
            const auto first = switchTo(longTab);
            const auto second = switchTo(shortTab);
            if (!first || !second) return 1;
            toLongBefore.push_back(*first);
        }
        const double before = peakResidentMiB();
        if (!switchTo(longTab)) return 1;
        longSession->sendCommand("head -c 1000000 /dev/zero | tr '\\0' a; echo; echo LONG-TAB-DONE", Origin::scripted);
        if (!runUntil([&] {
                auto* view = shownView();
                if (!view) return false;
                for (std::size_t row = 0; row < view->plainLineCount(); ++row) {
                    if (trimmed(std::string(view->plainLine(static_cast<std::int64_t>(row)))) == "LONG-TAB-DONE") return true;
                }
                return false;
            }, std::chrono::seconds(600))) {
            std::printf("the long line did not arrive\n");
            return 1;
        }
        const double after = peakResidentMiB();
        for (int run = 0; run < runs; ++run) {
            const auto away = switchTo(shortTab);
            const auto back = switchTo(longTab);
            if (!away || !back) return 1;
            toShort.push_back(*away);
            toLong.push_back(*back);
        }
        std::printf("tab switch, %d runs each:\n", runs);
        print("to the first tab, before its long line", toLongBefore);
        print("to the tab that showed a 1 MB line", toLong);
        print("to the other tab", toShort);
        std::printf("  peak resident memory: %.1f MiB before the 1 MB line, %.1f MiB after it\n", before, after);
        std::fflush(stdout);
        for (const auto& [id, session] : state.terminalSessionsByTabID()) session->disconnect();
        runUntil([&] {
            for (const auto& [id, session] : state.terminalSessionsByTabID()) {
                if (session->isBusy()) return false;
            }
            return true;
        }, std::chrono::seconds(20));
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    kestrix::test::setUpProcessHome();
    int failures = 0;
    {
        QApplication application(argc, argv);
        const int runs = kestrix::bench::benchRuns(5);
        const char* only = std::getenv("KESTRIX_BENCH_ONLY");
        if (!only || std::string(only) == "streams" || std::string(only) == "1mb") {
            QtMainThreadContext context;
            failures += runStreams(runs, only && std::string(only) == "1mb", context);
        }
        if (!only || std::string(only) == "tabs") failures += runTabs(runs);
    }
    kestrix::test::tearDownProcessHome();
    return failures == 0 ? 0 : 1;
}
