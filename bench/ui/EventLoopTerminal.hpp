#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "peers/SSHDPeer.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "state/AppStatePreferences.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"

namespace kestrix::bench {

// Repetitions of each measurement: KESTRIX_BENCH_RUNS, else `fallback`.
inline int benchRuns(int fallback) {
    const char* count = std::getenv("KESTRIX_BENCH_RUNS");
    return std::max(1, count ? std::atoi(count) : fallback);
}

inline std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

struct Summary {
    double median = 0, low = 0, high = 0;
};

// The median and range of the runs' times.
inline Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// A live session on the Qt event loop against a local sshd, with its render worker and output accumulator, the
// application's default scrollback, and a terminal view on its own window (1180x720, 131x40 cells), as in the
// application.
class EventLoopTerminal : public test::TerminalPeerSession {
public:
    EventLoopTerminal(const test::SSHDPeer& peer, SSHTransportPreference preference, QtMainThreadContext& context)
        : TerminalPeerSession(peer, preference, {},
                              [](Configuration& configuration) {
                                  configuration.maximumScrollbackLines = AppPreferences{}.terminalScrollbackLines;
                              },
                              boost::asio::any_io_executor(context.get_executor())) {}
    ~EventLoopTerminal() {
        session->disconnect();
        spin([&] { return !session->isBusy(); }, std::chrono::seconds(20));
        binding.reset();
        window.reset();
        shutDown();
    }

    bool open() {
        session->connect(true);
        bool trusted = false;
        const bool connected = spin([&] {
            if (!trusted && session->pendingHostKeyState() && !session->isBusy()) {
                trusted = true;
                session->trustHostKeyAndReconnect();
            }
            return session->connectionState().stateCase() == SSHConnectionState::Case::connected && !session->isBusy() &&
                   session->lastObservedPromptLine().has_value();
        }, std::chrono::seconds(30));
        if (!connected) return false;
        prompt = trimmed(*session->lastObservedPromptLine());
        window = std::make_unique<QWidget>();
        window->resize(1180, 720);
        binding = std::make_unique<TerminalSessionViewBinding>(session, window.get());
        binding->view()->resize(window->size());
        binding->view()->canvas()->installEventFilter(&counter);
        window->show();
        return spin([&] { return binding->view()->inputEnabled(); }, std::chrono::seconds(30));
    }

    // Runs the Qt loop, which runs the session, until the condition holds. The loop waits for events as the
    // application's does; checking the condition between busy returns would take the main thread from the
    // session. The timer bounds how late a condition on the clock is seen.
    bool spin(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        QTimer tick;
        tick.start(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // Whether a painted row of the screen holds `text` alone: the command's echo, which names it too, does not
    // count.
    // The rows are read again only after a paint, so waiting costs the session next to nothing.
    bool viewShowsLine(const std::string& text) { return paintedSinceLastLook() && rowsHold(text); }

    // Whether a row of the screen (below the history) holds `text` alone.
    bool rowsHold(const std::string& text) {
        const auto* view = binding->view();
        const auto count = static_cast<std::int64_t>(view->plainLineCount());
        for (auto row = std::max<std::int64_t>(view->renderSnapshot().screenTopLine, 0); row < count; ++row) {
            if (trimmed(std::string(view->plainLine(row))) == text) return true;
        }
        return false;
    }

    // Whether the last painted row with text is the shell's prompt.
    bool promptPainted() {
        if (!paintedSinceLastLook()) return false;
        return lastRowIsPrompt();
    }

    bool lastRowIsPrompt() {
        const auto* view = binding->view();
        for (auto row = static_cast<std::int64_t>(view->plainLineCount()) - 1; row >= 0; --row) {
            const auto text = trimmed(std::string(view->plainLine(row)));
            if (!text.empty()) return text == prompt;
        }
        return false;
    }

    // Counts the canvas's paints.
    class PaintCounter : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
        long paints = 0;
    };

    // True once after each paint; a condition checked twice between paints is read once.
    bool paintedSinceLastLook() {
        if (counter.paints == paintsSeen) return false;
        paintsSeen = counter.paints;
        return true;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<TerminalSessionViewBinding> binding;
    std::string prompt;
    PaintCounter counter;
    long paintsSeen = -1;
};

}  // namespace kestrix::bench
