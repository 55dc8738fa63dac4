/*
 * Starts tinyproxy and microsocks as child processes on loopback, each logging into its own
 * temporary directory. Each constructor gives startListeningPeer a lambda that launches the proxy
 * on a given port; it can run up to five times, and port_ keeps the port of the attempt that
 * succeeded.
 */
#include "peers/ProxyPeers.hpp"

#include <fstream>
#include <stdexcept>

namespace kestrix::test {

TinyproxyPeer::TinyproxyPeer(std::optional<ProxyCredentials> credentials)
    : directory_(std::make_unique<TemporaryDirectory>("tinyproxy")) {
    const auto& dir = directory_->path();
    const auto start = [&](std::uint16_t port) {
        // Opening truncates the file, so a retry leaves no settings for the previous port.
        std::ofstream config(dir / "tinyproxy.conf");
        config << "Port " << port << "\n"
               << "Listen 127.0.0.1\n"
               << "Timeout 60\n"
               << "MaxClients 200\n"
               << "Allow 127.0.0.1\n"
               << "LogLevel Info\n"
               << "DisableViaHeader Yes\n";
        if (credentials) config << "BasicAuth " << credentials->username << " " << credentials->password << "\n";
        // Flushes the settings before the process starts; otherwise tinyproxy could read a partial
        // file.
        config.close();
        // `-d` keeps tinyproxy in the foreground, so the pid checked for the listener is the
        // proxy's own.
        return std::make_unique<PeerProcess>("/usr/bin/tinyproxy", std::vector<std::string>{"-d", "-c", (dir / "tinyproxy.conf").string()},
                                             dir / "tinyproxy.log");
    };
    // The log is appended to, so this message covers the failed attempts together.
    process_ = startListeningPeer(port_, start, [&] { return "tinyproxy did not start listening: " + logText(); });
}

TinyproxyPeer::~TinyproxyPeer() = default;

std::string TinyproxyPeer::logText() const {
    return readFileText(directory_->path() / "tinyproxy.log");
}

MicrosocksPeer::MicrosocksPeer(std::optional<ProxyCredentials> credentials)
    : directory_(std::make_unique<TemporaryDirectory>("microsocks")) {
    const auto start = [&](std::uint16_t port) {
        std::vector<std::string> arguments{"-i", "127.0.0.1", "-p", std::to_string(port)};
        // Each value is its own argv entry, so spaces need no quoting.
        if (credentials) arguments.insert(arguments.end(), {"-u", credentials->username, "-P", credentials->password});
        return std::make_unique<PeerProcess>("/usr/bin/microsocks", arguments, directory_->path() / "microsocks.log");
    };
    process_ = startListeningPeer(port_, start, [&] { return "microsocks did not start listening: " + logText(); });
}

MicrosocksPeer::~MicrosocksPeer() = default;

std::string MicrosocksPeer::logText() const {
    return readFileText(directory_->path() / "microsocks.log");
}

}  // namespace kestrix::test
