/*
 * Puts one server program behind one of three routes, so the same client code can run against a
 * child process or a real sshd. For the SSH routes the constructor starts sshd with a wrapper
 * script as its sftp subsystem and trusts its host key; serve() then writes the command that the
 * script sources, and request() and opener() supply what a connect needs. Call serve() before the
 * first connect. Channels made by the opener report closes and the latest session through shared
 * slots that the peer reads.
 */
#include "SFTPPeer.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include "SFTPProcessChannel.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "sftp/SFTPSessionChannel.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

namespace asio = boost::asio;

namespace {

// Counts the closes of the channel it wraps, as the process channel does.
class CountingChannel : public SFTPChannel {
public:
    CountingChannel(std::unique_ptr<SFTPChannel> inner, std::shared_ptr<int> closes)
        : inner_(std::move(inner)), closes_(std::move(closes)) {}

    asio::awaitable<void> write(std::span<const std::uint8_t> bytes) override { return inner_->write(bytes); }
    asio::awaitable<std::size_t> readSome(std::span<std::uint8_t> into) override { return inner_->readSome(into); }
    bool isOpen() const override { return inner_->isOpen(); }
    // Counts on the call itself, before the result is awaited, and once per channel; repeated
    // calls still reach the inner channel.
    asio::awaitable<void> close() override {
        if (!counted_) {
            counted_ = true;
            ++*closes_;
        }
        return inner_->close();
    }
    void discardStoredSecrets() override { inner_->discardStoredSecrets(); }

private:
    std::unique_ptr<SFTPChannel> inner_;
    std::shared_ptr<int> closes_;
    bool counted_ = false;
};

// Parameters are taken by value because the coroutine outlives the call that started it: the inner
// opener gets a reference to request, which stays valid in this frame until the channel is open.
asio::awaitable<std::unique_ptr<SFTPChannel>> openCounted(SFTPChannelOpener inner, std::shared_ptr<int> closes,
                                                          std::shared_ptr<std::shared_ptr<SSHSessionHandle>> lastSession,
                                                          SSHConnectionRequest request) {
    auto opening = inner(request);
    auto channel = co_await std::move(opening);
    // The session must be noted before wrapping, since the wrapper hides the concrete channel
    // type.
    if (const auto* session = dynamic_cast<SFTPSessionChannel*>(channel.get())) *lastSession = session->session();
    co_return std::make_unique<CountingChannel>(std::move(channel), std::move(closes));
}

}  // namespace

std::string routeName(SFTPRoute route) {
    switch (route) {
    case SFTPRoute::process:
        return "ChildProcess";
    case SFTPRoute::ownStack:
        return "SSHDOwnStack";
    case SFTPRoute::library:
        return "SSHDLibrary";
    }
    return "";
}

SFTPPeer::SFTPPeer(SFTPRoute route, asio::any_io_executor executor)
    : route_(route),
      executor_(std::move(executor)),
      network_(std::make_unique<NetworkRuntime>()),
      scratch_(std::make_unique<TemporaryDirectory>("sftp-peer")) {
    if (route_ == SFTPRoute::process) return;
    // sshd runs this script for every "sftp" subsystem: it notes its process id, then becomes the server.
    const auto script = scratch_->path() / "subsystem.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "echo $$ > " << shellQuoted((scratch_->path() / "server.pid").string()) << "\n"
            << ". " << shellQuoted((scratch_->path() / "server.cmd").string()) << "\n";
    }
    ::chmod(script.c_str(), 0755);

    SSHDPeer::Options options;
    options.hostKeyTypes = {"ed25519"};
    options.sftpSubsystem = script.string();
    sshd_ = std::make_unique<SSHDPeer>(options);

    store_ = std::make_shared<SSHHostKeyStore>(scratch_->path() / "known_hosts.json");
    std::istringstream line(test::readFileText(sshd_->hostPublicKeyPath("ed25519")));
    std::string algorithm, blob;
    line >> algorithm >> blob;
    const auto decoded = decodeBase64(blob);
    if (!decoded) throw std::runtime_error("unreadable host key");
    // request() reads host and port from sshd_, so this works only after sshd_ is set. The
    // fingerprint is taken over the decoded blob, not its base64 text.
    store_->trust(request().host, SSHHostKey{algorithm, sha256Fingerprint(*decoded)});
}

// Defined here because the header only forward-declares some of the types that its unique_ptr
// members delete.
SFTPPeer::~SFTPPeer() = default;

void SFTPPeer::serve(std::filesystem::path program, std::vector<std::string> arguments) {
    program_ = std::move(program);
    arguments_ = std::move(arguments);
    if (route_ == SFTPRoute::process) return;
    std::ofstream out(scratch_->path() / "server.cmd", std::ios::trunc);
    // exec keeps the process id that the script noted, so killServer() hits the server and not a
    // shell around it.
    out << "exec " << shellQuoted(program_.string());
    for (const auto& argument : arguments_) out << " " << shellQuoted(argument);
    out << "\n";
}

SSHConnectionRequest SFTPPeer::request(double operationTimeoutSeconds) const {
    if (route_ == SFTPRoute::process) return localServerRequest(operationTimeoutSeconds);
    SSHConnectionRequest request;
    request.host.hostname = sshd_->host();
    request.host.port = sshd_->port();
    request.host.username = sshd_->username();
    request.authMethod = SSHAuthMethod::privateKey(sshd_->clientPrivateKeyPath().string());
    request.operationTimeout = operationTimeoutSeconds;
    request.transportPreference = route_ == SFTPRoute::ownStack ? SSHTransportPreference::custom : SSHTransportPreference::library;
    return request;
}

SFTPChannelOpener SFTPPeer::opener() {
    // The program and arguments are copied now, so a later serve() needs a new opener on this
    // route; the SSH routes read server.cmd at each connect.
    if (route_ == SFTPRoute::process) return processChannelOpener(executor_, program_, arguments_, processChannel_.get(), closes_);
    return [inner = sftpSessionChannelOpener(store_, *network_), closes = closes_, last = lastSession_](const SSHConnectionRequest& request) {
        return openCounted(inner, closes, last, request);
    };
}

void SFTPPeer::killServer() {
    if (route_ == SFTPRoute::process) {
        (*processChannel_)->kill();
        return;
    }
    // Each start overwrites the file, so this is the server started last.
    const auto pid = std::stoi(test::readFileText(scratch_->path() / "server.pid"));
    ::kill(pid, SIGKILL);
}

std::string SFTPPeer::sshdLog() const { return sshd_ ? sshd_->logText() : std::string(); }

}  // namespace kestrix::test
