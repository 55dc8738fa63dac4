#include "peers/SSHDPeer.hpp"

#include <poll.h>
#include <signal.h>

#include <chrono>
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

// An RSA host key takes a few hundred milliseconds to make, as long as many a whole test; the peers of one
// build reuse the first one made for each size. Each peer still has its own copy, and every other key is
// made anew. The shared pair appears at once, as a folder renamed into place, so a peer in another process
// never reads half of it or halves of two.
void makeRSAHostKey(const std::filesystem::path& file, int bits) {
    const std::filesystem::path shared = std::filesystem::path(KESTRIX_TEST_KEY_CACHE_DIR) / ("rsa-" + std::to_string(bits));
    auto publicKey = [](std::filesystem::path path) { return path += ".pub"; };
    std::error_code error;
    if (std::filesystem::exists(shared / "key.pub", error)) {
        std::filesystem::copy_file(shared / "key", file, error);
        if (!error) std::filesystem::copy_file(shared / "key.pub", publicKey(file), error);
        if (!error) return;
        std::filesystem::remove(file, error);
        std::filesystem::remove(publicKey(file), error);
    }
    runTool(sshKeygen, keygenArguments("rsa", file, bits));
    const auto staged = shared.parent_path() / (shared.filename().string() + "." + std::to_string(::getpid()));
    std::filesystem::create_directories(staged, error);
    if (!error) std::filesystem::copy_file(file, staged / "key", error);
    if (!error) std::filesystem::copy_file(publicKey(file), staged / "key.pub", error);
    // Fails when another peer's pair got there first, which is as good.
    if (!error) std::filesystem::rename(staged, shared, error);
    std::filesystem::remove_all(staged, error);
}

}  // namespace

SSHDPeer::SSHDPeer() : SSHDPeer(Options{}) {}

SSHDPeer::SSHDPeer(Options options) : options_(std::move(options)), directory_(std::make_unique<TemporaryDirectory>("sshd")) {
    username_ = currentUserName();
    const auto& dir = directory_->path();
    // sshd refuses to start as root without its privilege-separation folder.
    if (::geteuid() == 0) std::filesystem::create_directories("/run/sshd");

    for (const auto& type : options_.hostKeyTypes) {
        if (type == "rsa") {
            makeRSAHostKey(dir / "host_rsa", options_.rsaHostKeyBits);
        } else {
            runTool(sshKeygen, keygenArguments(type, dir / ("host_" + type)));
        }
    }
    runTool(sshKeygen, keygenArguments("ed25519", clientPrivateKeyPath()));
    std::filesystem::copy_file(clientPublicKeyPath(), dir / "authorized_keys");

    process_ = startListeningPeer(port_, [&](std::uint16_t port) { return launch(port); },
                                  [&] { return "sshd did not start listening: " + logText(); });
}

std::unique_ptr<PeerProcess> SSHDPeer::launch(std::uint16_t port) const {
    const auto& dir = directory_->path();
    writeConfiguration(port);
    // -E rather than -e: a session's own process logs before it lets go of the log, and on stderr that
    // would be the session's terminal.
    const auto log = dir / "sshd.log";
    return std::make_unique<PeerProcess>(sshd, std::vector<std::string>{"-D", "-E", log.string(), "-f", (dir / "sshd_config").string()},
                                         log);
}

void SSHDPeer::stop() {
    if (!process_) return;
    // Each connection runs in processes of its own, in sessions of their own: they all go down with the server.
    std::vector<pid_t> tree{process_->pid()};
    for (std::size_t next = 0; next < tree.size(); ++next) {
        for (const auto child : childProcesses(tree[next])) tree.push_back(child);
    }
    for (const auto member : tree) ::kill(member, SIGKILL);
    process_.reset();
}

void SSHDPeer::restart() {
    process_.reset();
    process_ = launch(port_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end && process_->isRunning()) {
        if (process_->holdsListenerOn(port_)) return;
        ::poll(nullptr, 0, 20);
    }
    throw std::runtime_error("sshd did not listen again on its port: " + logText());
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
