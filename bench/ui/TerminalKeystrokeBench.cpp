// Keystroke to painted echo: a key pressed on the terminal view of a live session against a local sshd,
// until the view's rows show the echoed character and the canvas has painted them. One key at a time,
// the event loop polled without sleeping. Prints p50 and p99 over the keys (KESTRIX_BENCH_KEYS, 500).
// Run with QT_QPA_PLATFORM=offscreen.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

#include "LiveTerminal.hpp"
#include "support/TestEnvironment.hpp"

namespace {

using namespace kestrix;
using Clock = std::chrono::steady_clock;

class LiveTerminal : public bench::LiveTerminal {
public:
    LiveTerminal(const test::SSHDPeer& peer, SSHTransportPreference preference) : bench::LiveTerminal(peer, preference) {}

    bool rowEndsWith(const std::string& text) {
        for (const auto& line : binding->view()->plainLines()) {
            const auto end = line.find_last_not_of(' ');
            if (end != std::string::npos && end + 1 >= text.size() && line.compare(end + 1 - text.size(), text.size(), text) == 0) {
                return true;
            }
        }
        return false;
    }
};

void run(const char* name, SSHTransportPreference preference, int keys) {
    test::SSHDPeer peer;
    LiveTerminal terminal(peer, preference);
    if (!terminal.open()) {
        std::printf("%s: the session did not open\n", name);
        return;
    }
    auto* canvas = terminal.binding->view()->canvas();
    std::vector<double> times;
    std::string typed;
    for (int i = 0; i < keys; ++i) {
        if (typed.size() == 40) {
            // A fresh line, outside the timing.
            QTest::keyClick(canvas, Qt::Key_U, Qt::ControlModifier);
            typed.clear();
            terminal.spin([&] { return !terminal.rowEndsWith("x"); });
        }
        const char key = static_cast<char>('a' + i % 26);
        typed += key;
        const auto start = Clock::now();
        QTest::keyClick(canvas, key);
        const bool shown = terminal.spin([&] { return terminal.rowEndsWith(typed); });
        canvas->repaint();
        const auto end = Clock::now();
        if (!shown) {
            std::printf("%s: echo of key %d did not arrive\n", name, i);
            return;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-10s %d keys: p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", name, keys, times[times.size() / 2],
                times[std::min(times.size() - 1, times.size() * 99 / 100)], times.back());
}

}  // namespace

int main(int argc, char** argv) {
    kestrix::test::setUpProcessHome();
    {
        QApplication application(argc, argv);
        const char* count = std::getenv("KESTRIX_BENCH_KEYS");
        const int keys = count ? std::atoi(count) : 500;
        run("own stack", SSHTransportPreference::custom, keys);
        run("library", SSHTransportPreference::library, keys);
    }
    kestrix::test::tearDownProcessHome();
    return 0;
}
