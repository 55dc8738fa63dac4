/*
 * Runs two RDP endpoints for tests: a full shadow server as a child process, and a small TLS
 * responder inside the test process. Both make a short-lived self-signed certificate and keep its
 * fingerprint, so a test can compare what a client saw with what was served. The certificate has
 * to be on disk before either server starts, and the shadow server also needs its display and
 * account file by then. The responder answers connections in coroutines that share one background
 * thread.
 */
#include "peers/RDPPeer.hpp"

#include <array>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace kestrix::test {
namespace {

const std::filesystem::path shadowServer = "/usr/bin/freerdp-shadow-cli";
const std::filesystem::path xfreerdp = "/usr/bin/xfreerdp";
const std::filesystem::path hashTool = "/usr/bin/winpr-hash";
const std::filesystem::path openssl = "/usr/bin/openssl";

bool executable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

// The digest covers the DER form of the certificate, not the PEM text, so it equals what a client
// computes from the certificate in the handshake. Bytes 0x0a 0xff become "0a:ff"; the 32 bytes of
// SHA-256 give 95 characters.
std::string sha256Fingerprint(const std::filesystem::path& pem) {
    std::FILE* file = std::fopen(pem.c_str(), "r");
    if (!file) throw std::runtime_error("cannot open the RDP test certificate");
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!certificate) throw std::runtime_error("cannot read the RDP test certificate");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    const bool ok = X509_digest(certificate, EVP_sha256(), digest.data(), &size) == 1;
    X509_free(certificate);
    if (!ok) throw std::runtime_error("cannot hash the RDP test certificate");
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        std::array<char, 4> pair{};
        std::snprintf(pair.data(), pair.size(), "%02x", digest[i]);
        if (i > 0) text += ':';
        text += pair.data();
    }
    return text;
}

// A self-signed certificate and its key in `folder`; returns the certificate's fingerprint.
std::string makeSelfSignedCertificate(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    // -nodes leaves the key without a passphrase, because the servers load it unattended.
    runTool(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (folder / (name + ".key")).string(), "-out",
                      (folder / (name + ".crt")).string(), "-days", "2", "-subj", "/CN=kestrix-rdp-test"});
    return sha256Fingerprint(folder / (name + ".crt"));
}

}  // namespace

bool RDPPeer::available() {
    return executable(shadowServer) && executable(xfreerdp) && XvfbDisplay::available() && executable(hashTool) && executable(openssl);
}

RDPPeer::RDPPeer() : directory_(std::make_unique<TemporaryDirectory>("rdp")), display_(std::make_unique<XvfbDisplay>()) {
    makeCertificate();
    writeAccount();
    const auto& dir = directory_->path();
    const auto start = [&](std::uint16_t port) {
        // Going through env sets the variables for the server alone and leaves the test's own
        // environment as it was. XDG_CONFIG_HOME must name the folder that makeCertificate()
        // filled.
        return std::make_unique<PeerProcess>(
            "/usr/bin/env",
            std::vector<std::string>{"DISPLAY=" + display_->name(), "HOME=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                     shadowServer.string(), "/bind-address:127.0.0.1", "/port:" + std::to_string(port), "+auth",
                                     "/sam-file:" + (dir / "sam").string(), "/sec:nla"},
            dir / "server.log");
    };
    server_ = startListeningPeer(port_, start, [&] { return "the RDP shadow server did not start: " + logText(); });
}

RDPPeer::~RDPPeer() {
    // Stops the server while its display and directory still exist.
    if (server_) server_->stop();
}

void RDPPeer::makeCertificate() {
    // The shadow server looks for shadow.crt and shadow.key in freerdp/shadow below its
    // configuration home. With another folder or name here, the fingerprint would describe a
    // certificate that is not the one served.
    fingerprint_ = makeSelfSignedCertificate(directory_->path() / "config" / "freerdp" / "shadow", "shadow");
}

void RDPPeer::writeAccount() {
    // The hash tool prints the SAM line; its output file is the SAM file.
    const auto sam = directory_->path() / "sam";
    PeerProcess tool(hashTool, {"-u", username_, "-p", password_, "-f", "sam"}, sam);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (tool.isRunning() && std::chrono::steady_clock::now() < end) ::poll(nullptr, 0, 10);
    // The account has to stand at the very start of the file, so an empty file and one that begins
    // with an error message both count as failure.
    if (readFileText(sam).find(username_ + ":") != 0) throw std::runtime_error("the SAM file was not written");
}

std::string RDPPeer::logText() const { return readFileText(directory_->path() / "server.log"); }

namespace asio = boost::asio;

struct RDPCertificatePeer::Server {
    explicit Server(const std::filesystem::path& folder)
        : tls(asio::ssl::context::tls_server), acceptor(io, {asio::ip::address_v4::loopback(), 0}) {
        tls.use_certificate_chain_file((folder / "peer.crt").string());
        tls.use_private_key_file((folder / "peer.key").string(), asio::ssl::context::pem);
        // The accept loop is queued before the thread starts: run() returns at once when the
        // io_context has no work.
        asio::co_spawn(io, serve(), asio::detached);
        thread = std::thread([this] { io.run(); });
    }
    ~Server() {
        // stop() makes run() return even with connections pending. The join has to finish before
        // the members go, since the thread uses them.
        io.stop();
        thread.join();
    }

    asio::awaitable<void> serve() {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (error) co_return;
            // Each connection gets a coroutine of its own, so a client that stalls does not keep
            // the next one from being accepted.
            asio::co_spawn(io, answer(std::move(socket)), asio::detached);
        }
    }

    // The connection confirm with a negotiation response that selects TLS, then the TLS handshake.
    asio::awaitable<void> answer(asio::ip::tcp::socket socket) {
        constexpr auto use = asio::as_tuple(asio::use_awaitable);
        std::array<std::uint8_t, 4> header{};
        auto [headerError, headerSize] = co_await asio::async_read(socket, asio::buffer(header), use);
        if (headerError) co_return;
        std::array<std::uint8_t, 256> body{};
        // The length is big-endian and counts the four header bytes too: 0x00 0x13 means 19 in
        // all, so 15 are still to be read.
        const std::size_t length = (static_cast<std::size_t>(header[2]) << 8) | header[3];
        // Below 4 the unsigned subtraction would wrap around; above 260 the rest would not fit
        // into body.
        if (length < 4 || length - 4 > body.size()) co_return;
        auto [bodyError, bodySize] = co_await asio::async_read(socket, asio::buffer(body.data(), length - 4), use);
        if (bodyError) co_return;
        constexpr std::array<std::uint8_t, 19> confirm{0x03, 0x00, 0x00, 0x13, 0x0e, 0xd0, 0x00, 0x00, 0x12, 0x34,
                                                       0x00, 0x02, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00};
        auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(confirm), use);
        if (writeError) co_return;
        asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), tls);
        // The result is dropped on purpose: a client may hang up as soon as it has the
        // certificate, and with as_tuple that arrives as an error value, not an exception.
        co_await stream.async_handshake(asio::ssl::stream_base::server, use);
        boost::system::error_code ignored;
        stream.lowest_layer().close(ignored);
    }

    asio::io_context io;
    asio::ssl::context tls;
    asio::ip::tcp::acceptor acceptor;
    std::thread thread;
};

RDPCertificatePeer::RDPCertificatePeer() : directory_(std::make_unique<TemporaryDirectory>("rdp-certificate")) {
    fingerprint_ = makeSelfSignedCertificate(directory_->path(), "peer");
    server_ = std::make_unique<Server>(directory_->path());
}

// Defined here because deleting a Server needs its complete type, which the header only declares.
RDPCertificatePeer::~RDPCertificatePeer() = default;

// The acceptor was bound to port 0, so the system chose the port and it has to be read back.
std::uint16_t RDPCertificatePeer::port() const { return server_->acceptor.local_endpoint().port(); }

}  // namespace kestrix::test
