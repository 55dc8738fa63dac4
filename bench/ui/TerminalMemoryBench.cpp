// Memory of ten terminal tabs, each an emulator holding 10,000 lines of 200-column coloured scrollback and its
// last snapshot, with the terminal view of the active tab shown in one window (a tab that is not shown has no
// view): the process's resident size before and after, offscreen.
// Run with QT_QPA_PLATFORM=offscreen; KESTRIX_BENCH_TABS and KESTRIX_BENCH_LINES change the amounts.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>

#include "terminal/TerminalEmulator.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace {

using kestrix::TerminalTextView;
namespace Emulator = kestrix::TerminalANSIEmulator;

constexpr int columns = 200;
constexpr int rows = 60;

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

// A full 200-column line of log-like text with a few colour changes.
std::string line(int index) {
    std::string text = "\x1b[32m2026-12-14T09:" + std::to_string(10 + index % 50) + "\x1b[0m worker[" +
                       std::to_string(index % 977) + "] \x1b[1;34mrequest\x1b[0m id=" + std::to_string(index * 7919) + " ";
    while (text.size() < static_cast<std::size_t>(columns + 24)) text += "payload-" + std::to_string(index % 13) + " ";
    return text.substr(0, static_cast<std::size_t>(columns + 24)) + "\x1b[0m\r\n";
}

struct Tab {
    std::unique_ptr<Emulator::Emulator> emulator;
    Emulator::Snapshot snapshot;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int tabs = setting("KESTRIX_BENCH_TABS", 10);
    const int lines = setting("KESTRIX_BENCH_LINES", 10'000);
    QApplication::processEvents();
    const double before = residentMiB();

    std::vector<Tab> open;
    double emulators = 0, snapshots = 0;
    for (int t = 0; t < tabs; ++t) {
        const double start = residentMiB();
        Tab tab;
        tab.emulator = std::make_unique<Emulator::Emulator>(columns, rows, lines);
        std::string chunk;
        for (int i = 0; i < lines + rows; ++i) {
            chunk += line(t * 100'000 + i);
            if (chunk.size() > 8192) {
                tab.emulator->consume(chunk);
                chunk.clear();
            }
        }
        tab.emulator->consume(chunk);
        const double filled = residentMiB();
        emulators += filled - start;
        tab.snapshot = tab.emulator->makeSnapshot(true);
        snapshots += residentMiB() - filled;
        open.push_back(std::move(tab));
    }
    const double beforeView = residentMiB();
    QWidget window;
    window.resize(32 + 1640, 24 + 1300);
    TerminalTextView view(&window);
    view.resize(window.size());
    window.show();
    TerminalTextView::RenderInput input;
    input.renderSnapshot = open.back().snapshot;
    input.renderVersion = 1;
    view.update(input);
    QApplication::processEvents();
    view.canvas()->repaint();
    QApplication::processEvents();
    const double after = residentMiB();
    std::printf("%d tabs x %d lines of %d columns: resident %.1f MiB before, %.1f MiB after, %.1f MiB for the tabs\n",
                tabs, lines, columns, before, after, after - before);
    std::printf("of which emulators %.1f MiB, snapshots %.1f MiB, the window with the active tab's view %.1f MiB\n",
                emulators, snapshots, after - beforeView);
    return 0;
}
