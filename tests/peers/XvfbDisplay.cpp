#include "peers/XvfbDisplay.hpp"

#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace kestrix::test {
namespace {

const std::filesystem::path xvfb = "/usr/bin/Xvfb";

}  // namespace

bool XvfbDisplay::available() { return ::access(xvfb.c_str(), X_OK) == 0; }

XvfbDisplay::XvfbDisplay(const std::string& size) : directory_(std::make_unique<TemporaryDirectory>("xvfb")) {
    // Parallel test processes each look for a display number no one holds.
    for (int number = 100 + ::getpid() % 400, tries = 0; tries < 50 && !server_; ++number, ++tries) {
        const auto socket = std::filesystem::path("/tmp/.X11-unix") / ("X" + std::to_string(number));
        const auto lock = std::filesystem::path("/tmp") / (".X" + std::to_string(number) + "-lock");
        if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
        auto server = std::make_unique<PeerProcess>(
            xvfb, std::vector<std::string>{":" + std::to_string(number), "-nolisten", "tcp", "-noreset", "-screen", "0", size},
            directory_->path() / "xvfb.log");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end && server->isRunning() && !std::filesystem::exists(socket)) {
            ::poll(nullptr, 0, 20);
        }
        if (server->isRunning() && std::filesystem::exists(socket)) {
            server_ = std::move(server);
            name_ = ":" + std::to_string(number);
        }
    }
    if (!server_) throw std::runtime_error("no Xvfb display could be started");
}

XvfbDisplay::~XvfbDisplay() {
    if (server_) server_->stop();
}

}  // namespace kestrix::test
