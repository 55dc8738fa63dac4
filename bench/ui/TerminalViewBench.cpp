// Paint time of the terminal view for a 200 x 60 screen of coloured text, offscreen: a full repaint from the
// row cache, a repaint after a new snapshot with one changed row, scrolling output and a repaint with every
// row rebuilt.
// Prints the median and the 99th percentile per frame. Run with QT_QPA_PLATFORM=offscreen.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>

#include "terminal/TerminalEmulator.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace {

using kestrix::TerminalTextView;
namespace Emulator = kestrix::TerminalANSIEmulator;

constexpr int columns = 200;
constexpr int rows = 60;

// One row of coloured words: every few characters a new SGR colour, as ls --color or a log viewer prints.
std::string colouredRow(int row, int frame) {
    std::string line;
    int width = 0;
    int word = 0;
    while (width < columns - 12) {
        const int colour = 31 + (row + word) % 7;
        line += "\x1b[" + std::to_string(colour) + (word % 3 == 0 ? ";1" : "") + "m";
        const std::string text = "w" + std::to_string(row) + "-" + std::to_string(word) + "-" + std::to_string(frame % 10);
        line += text + " ";
        width += static_cast<int>(text.size()) + 1;
        ++word;
    }
    return line + "\x1b[0m";
}

struct Stats {
    double median;
    double p99;
};

Stats measure(int frames, const std::function<void(int)>& frame) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        frame(i);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Emulator::Emulator emulator(columns, rows, 0);
    for (int row = 0; row < rows; ++row) emulator.consume(colouredRow(row, 0) + (row + 1 < rows ? "\r\n" : ""));
    TerminalTextView view;
    view.resize(32 + 1640, 24 + 1300);
    view.show();
    TerminalTextView::RenderInput input;
    input.renderSnapshot = emulator.makeSnapshot(true);
    input.renderVersion = 1;
    view.update(input);
    QApplication::processEvents();
    auto* canvas = view.canvas();
    const auto report = [](const char* name, Stats stats) {
        std::printf("%-34s median %6.2f ms   p99 %6.2f ms\n", name, stats.median, stats.p99);
    };
    constexpr int frames = 400;

    // Warm the row cache, then repaint everything from it.
    canvas->repaint();
    report("full repaint, cached rows", measure(frames, [&](int) { canvas->repaint(); }));

    // A new snapshot where one row changed (made beforehand: the emulator is not measured here), the
    // update, then a full repaint.
    std::vector<Emulator::Snapshot> snapshots;
    for (int i = 0; i < frames; ++i) {
        emulator.consume("\x1b[" + std::to_string(1 + i % rows) + ";1H" + colouredRow(i % rows, i + 1));
        snapshots.push_back(emulator.makeSnapshot(true));
    }
    report("one changed row, update + repaint", measure(frames, [&](int i) {
        input.renderSnapshot = snapshots[static_cast<std::size_t>(i)];
        input.renderVersion = 2 + i;
        view.update(input);
        canvas->repaint();
    }));

    // Scrolling output: a new line at the bottom moves every row up by one.
    Emulator::Emulator scrolling(columns, rows, 2000);
    for (int row = 0; row < 2 * rows; ++row) scrolling.consume(colouredRow(row, 0) + "\r\n");
    std::vector<Emulator::Snapshot> scrolled;
    for (int i = 0; i < frames; ++i) {
        scrolling.consume(colouredRow(i, i) + "\r\n");
        scrolled.push_back(scrolling.makeSnapshot(true));
    }
    report("scrolling output, update + repaint", measure(frames, [&](int i) {
        input.renderSnapshot = scrolled[static_cast<std::size_t>(i)];
        input.renderVersion = 10'000 + i;
        view.update(input);
        canvas->repaint();
    }));

    // Every row rebuilt: the theme changes each frame.
    report("full repaint, every row rebuilt", measure(frames / 4, [&](int i) {
        input.themeVariant = 1000 + i;
        view.update(input);
        canvas->repaint();
    }));
    return 0;
}
