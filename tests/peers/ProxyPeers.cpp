#include "peers/ProxyPeers.hpp"

#include <fstream>
#include <stdexcept>

namespace kestrix::test {

TinyproxyPeer::TinyproxyPeer(std::optional<ProxyCredentials> credentials)
    : directory_(std::make_unique<TemporaryDirectory>("tinyproxy")), port_(freeLocalPort()) {
    const auto& dir = directory_->path();
    std::ofstream config(dir / "tinyproxy.conf");
    config << "Port " << port_ << "\n"
           << "Listen 127.0.0.1\n"
           << "Timeout 60\n"
           << "MaxClients 200\n"
           << "Allow 127.0.0.1\n"
           << "LogLevel Info\n"
           << "DisableViaHeader Yes\n";
    if (credentials) config << "BasicAuth " << credentials->username << " " << credentials->password << "\n";
    config.close();
    process_ = std::make_unique<PeerProcess>("/usr/bin/tinyproxy", std::vector<std::string>{"-d", "-c", (dir / "tinyproxy.conf").string()},
                                             dir / "tinyproxy.log");
    if (!waitForLocalPort(port_)) throw std::runtime_error("tinyproxy did not start listening: " + logText());
}

TinyproxyPeer::~TinyproxyPeer() = default;

std::string TinyproxyPeer::logText() const {
    return readFileText(directory_->path() / "tinyproxy.log");
}

MicrosocksPeer::MicrosocksPeer(std::optional<ProxyCredentials> credentials)
    : directory_(std::make_unique<TemporaryDirectory>("microsocks")), port_(freeLocalPort()) {
    std::vector<std::string> arguments{"-i", "127.0.0.1", "-p", std::to_string(port_)};
    if (credentials) arguments.insert(arguments.end(), {"-u", credentials->username, "-P", credentials->password});
    process_ = std::make_unique<PeerProcess>("/usr/bin/microsocks", arguments, directory_->path() / "microsocks.log");
    if (!waitForLocalPort(port_)) throw std::runtime_error("microsocks did not start listening: " + logText());
}

MicrosocksPeer::~MicrosocksPeer() = default;

std::string MicrosocksPeer::logText() const {
    return readFileText(directory_->path() / "microsocks.log");
}

}  // namespace kestrix::test
