#include "peers/SSHDPeer.hpp"

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace kestrix::test {
namespace {

const std::filesystem::path sshKeygen = "/usr/bin/ssh-keygen";
const std::filesystem::path sshd = "/usr/sbin/sshd";

std::vector<std::string> keygenArguments(const std::string& type, const std::filesystem::path& file, int rsaBits = 2048) {
    std::vector<std::string> arguments{"-q", "-t", type, "-N", "", "-C", "kestrix-test", "-f", file.string()};
    if (type == "rsa") arguments.insert(arguments.begin() + 3, {"-b", std::to_string(rsaBits)});
    return arguments;
}

}  // namespace

SSHDPeer::SSHDPeer() : SSHDPeer(Options{}) {}

SSHDPeer::SSHDPeer(Options options) : options_(std::move(options)), directory_(std::make_unique<TemporaryDirectory>("sshd")) {
    username_ = currentUserName();
    const auto& dir = directory_->path();
    // sshd refuses to start as root without its privilege-separation folder.
    if (::geteuid() == 0) std::filesystem::create_directories("/run/sshd");

    for (const auto& type : options_.hostKeyTypes) runTool(sshKeygen, keygenArguments(type, dir / ("host_" + type), options_.rsaHostKeyBits));
    runTool(sshKeygen, keygenArguments("ed25519", clientPrivateKeyPath()));
    std::filesystem::copy_file(clientPublicKeyPath(), dir / "authorized_keys");

    const auto start = [&](std::uint16_t port) {
        writeConfiguration(port);
        // -E rather than -e: a session's own process logs before it lets go of the log, and on stderr that
        // would be the session's terminal.
        const auto log = dir / "sshd.log";
        return std::make_unique<PeerProcess>(sshd, std::vector<std::string>{"-D", "-E", log.string(), "-f", (dir / "sshd_config").string()},
                                             log);
    };
    process_ = startListeningPeer(port_, start, [&] { return "sshd did not start listening: " + logText(); });
}

void SSHDPeer::writeConfiguration(std::uint16_t port) const {
    const auto& dir = directory_->path();
    std::ofstream config(dir / "sshd_config");
    config << "Port " << port << "\n"
           << "ListenAddress 127.0.0.1\n";
    for (const auto& type : options_.hostKeyTypes) config << "HostKey " << (dir / ("host_" + type)).string() << "\n";
    config << "AuthorizedKeysFile " << (dir / "authorized_keys").string() << "\n"
           << "PidFile none\n"
           << "StrictModes no\n"
           << "UsePAM no\n"
           << "PermitRootLogin yes\n"
           << "PubkeyAuthentication yes\n"
           << "PasswordAuthentication " << (options_.passwordAuthentication ? "yes" : "no") << "\n"
           << "KbdInteractiveAuthentication no\n"
           << "AllowTcpForwarding yes\n"
           << "Subsystem sftp " << options_.sftpSubsystem << "\n"
           << "LogLevel DEBUG1\n";
    for (const auto& line : options_.extraConfigLines) config << line << "\n";
    // The account running the tests logs in with a home folder of its own, so its sessions never touch
    // the real one and skip its personal start-up files (slow, and apt to lock one another out).
    const auto home = dir / "home";
    std::filesystem::create_directories(home);
    config << "Match User " << username_ << "\n"
           << "    SetEnv HOME=" << home.string() << "\n";
    config.close();

    std::ofstream known(knownHostsPath());
    for (const auto& type : options_.hostKeyTypes) {
        known << "[127.0.0.1]:" << port << " " << readFileText(hostPublicKeyPath(type));
    }
    known.close();
}

SSHDPeer::~SSHDPeer() {
    process_.reset();
}

std::filesystem::path SSHDPeer::clientPrivateKeyPath() const {
    return directory_->path() / "client_ed25519";
}

std::filesystem::path SSHDPeer::clientPublicKeyPath() const {
    return directory_->path() / "client_ed25519.pub";
}

std::filesystem::path SSHDPeer::hostPublicKeyPath(const std::string& type) const {
    return directory_->path() / ("host_" + type + ".pub");
}

std::filesystem::path SSHDPeer::knownHostsPath() const {
    return directory_->path() / "known_hosts";
}

std::string SSHDPeer::logText() const {
    return readFileText(directory_->path() / "sshd.log");
}

void SSHDPeer::authorizeKey(const std::string& publicKeyLine) {
    std::ofstream out(directory_->path() / "authorized_keys", std::ios::app);
    out << publicKeyLine << "\n";
}

}  // namespace kestrix::test
