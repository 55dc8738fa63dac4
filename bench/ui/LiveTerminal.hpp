#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QApplication>
#include <QWidget>

#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"

namespace kestrix::bench {

// A live session against a local sshd, shown in a terminal view on its own window.
class LiveTerminal : public test::TerminalPeerSession {
public:
    LiveTerminal(const test::SSHDPeer& peer, SSHTransportPreference preference, const Adjust& adjust = {})
        : TerminalPeerSession(peer, preference, {}, adjust) {}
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
    bool spin(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
        auto& io = executor().context();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            io.poll();
            QApplication::processEvents();
        }
        return true;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<TerminalSessionViewBinding> binding;
};

}  // namespace kestrix::bench
