#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "session/TerminalSessionViewModel.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/terminal/SplitScreen.hpp"
#include "ui/terminal/SplitTerminalPane.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::test {

// A split screen in a window over a state with a network runtime and the Qt loop as its main executor.
// Every split session it sees is released and gone before the runtime ends.
class SplitScreenWindow {
public:
    explicit SplitScreenWindow(const std::vector<Host>& hosts,
                               const std::function<void(AppStateDependencies&)>& adjust = {})
        : fixture(hosts, adjust) {
        KestrixTheme::setAnimationsEnabled(false);
    }

    ~SplitScreenWindow() {
        track();
        window.reset();
        fixture.state->releaseSplitSessions();
        ShellBarsState::runUntil([&] {
            return std::all_of(sessions_.begin(), sessions_.end(), [](const auto& session) { return session.expired(); });
        }, std::chrono::seconds(20));
    }

    AppState& state() { return *fixture.state; }
    const Host& host(std::size_t index) const { return fixture.state->hosts().at(index); }

    void open(int width = 1200, int height = 520) {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        screen = new SplitScreen(*fixture.state, window.get());
        screen->setGeometry(window->rect());
        window->show();
        settle();
    }

    // The queued work of the loop, twice over: a change, then the refresh and session work it schedules.
    void settle() {
        for (int turn = 0; turn < 3; ++turn) ShellBarsState::settle();
        track();
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return ShellBarsState::runUntil([&] {
            track();
            return done();
        }, limit);
    }

    std::shared_ptr<TerminalSessionViewModel> session(std::size_t hostIndex) {
        return fixture.state->hostScopedTerminalSession(host(hostIndex), HostScopedSessionPurpose::split, false);
    }

    SplitTerminalPane* pane(std::size_t index) const { return screen->panes().at(index); }

    ShellBarsState fixture;
    std::unique_ptr<QWidget> window;
    SplitScreen* screen = nullptr;

private:
    void track() {
        for (const auto& session : fixture.state->hostScopedTerminalSessions().objects()) {
            const bool known = std::any_of(sessions_.begin(), sessions_.end(),
                                           [&](const auto& kept) { return kept.lock() == session; });
            if (!known) sessions_.push_back(session);
        }
    }

    std::vector<std::weak_ptr<TerminalSessionViewModel>> sessions_;
};

}  // namespace kestrix::test
