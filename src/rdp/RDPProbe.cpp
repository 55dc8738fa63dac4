/*
 * Checks over TCP whether an RDP host answers and how fast, or reads the fingerprint of its TLS
 * certificate. Both public coroutines race their work against a timer, and the first to finish
 * cancels the other. For the certificate the order is fixed: connect, RDP negotiation, TLS
 * handshake, digest, because the server speaks TLS only after the negotiation. No user name or
 * password is sent.
 */
#include "rdp/RDPProbe.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace kestrix {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Errors come back as values instead of exceptions. The races depend on this: the || operator
// takes an exception as no result and would go on waiting for the timer, whereas a returned
// failure ends the race at once.
constexpr auto use = asio::as_tuple(asio::use_awaitable);

// Negative and NaN inputs become 0, since std::max returns its first argument unless the second is
// greater. 2.5 gives 2500000000 ns.
std::chrono::nanoseconds timeoutOf(double seconds) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, seconds) * 1e9));
}

// Keeps the number within the range of TCP ports: -1 becomes "0" and 70000 becomes "65535".
std::string portText(std::int64_t port) { return std::to_string(std::clamp<std::int64_t>(port, 0, 65535)); }

// Empty when connected; else why not (a name that does not resolve as host-not-found).
asio::awaitable<boost::system::error_code> openSocket(tcp::socket& socket, std::string hostname, std::string port) {
    tcp::resolver resolver(socket.get_executor());
    auto [resolveError, endpoints] = co_await resolver.async_resolve(hostname, port, use);
    if (resolveError) co_return resolveError;
    // Tries the resolved addresses in turn until one connects; the error is that of the last
    // attempt.
    auto [connectError, endpoint] = co_await asio::async_connect(socket, endpoints, use);
    co_return connectError;
}

asio::awaitable<bool> connectSocket(tcp::socket& socket, std::string hostname, std::string port) {
    co_return !(co_await openSocket(socket, std::move(hostname), std::move(port)));
}

asio::awaitable<void> sleepFor(std::chrono::nanoseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(use);
}

// X.224 connection request with an RDP negotiation request for TLS or CredSSP (which starts with TLS).
constexpr std::array<std::uint8_t, 19> connectionRequest{0x03, 0x00, 0x00, 0x13, 0x0e, 0xe0, 0x00, 0x00, 0x00, 0x00,
                                                         0x00, 0x01, 0x00, 0x08, 0x00, 0x03, 0x00, 0x00, 0x00};

// The server chose TLS or CredSSP in its connection confirm.
asio::awaitable<std::optional<bool>> negotiateTLS(tcp::socket& socket) {
    // The result has three states: nothing when the exchange fails or the reply has another form,
    // false when the server answers without choosing TLS, and true when it chose it.
    auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(connectionRequest), use);
    if (writeError) co_return std::nullopt;
    std::array<std::uint8_t, 4> header{};
    auto [headerError, headerSize] = co_await asio::async_read(socket, asio::buffer(header), use);
    if (headerError || header[0] != 0x03) co_return std::nullopt;
    // The length is big-endian and includes the 4 header bytes: 0x00 0x13 means 19, so 15 more
    // bytes follow.
    const std::size_t length = (static_cast<std::size_t>(header[2]) << 8) | header[3];
    // At least 4 header bytes and 7 of the confirm; at most 64, so that the remaining 60 just fit
    // the body array.
    if (length < 11 || length > 64) co_return std::nullopt;
    std::array<std::uint8_t, 60> body{};
    auto [bodyError, bodySize] = co_await asio::async_read(socket, asio::buffer(body.data(), length - 4), use);
    if (bodyError || body[1] != 0xd0) co_return std::nullopt;
    // The negotiation response follows the 7 bytes of the connection confirm.
    if (length - 4 < 7 + 8 || body[7] != 0x02) co_return false;
    // Unlike the packet length, this field is little-endian. 02 00 00 00 reads as 2, which is
    // CredSSP; 1 is TLS, and 0 leaves both bits clear and gives false.
    const std::uint32_t selected = body[11] | (body[12] << 8) | (body[13] << 16) | (static_cast<std::uint32_t>(body[14]) << 24);
    co_return (selected & 0x3) != 0;
}

// Gives lower-case pairs such as "0a:ff", the form isSHA256Fingerprint accepts, or empty text when
// the digest fails.
std::string fingerprintOf(X509* certificate) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (X509_digest(certificate, EVP_sha256(), digest.data(), &size) != 1) return {};
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        std::array<char, 4> pair{};
        std::snprintf(pair.data(), pair.size(), "%02x", digest[i]);
        if (!text.empty()) text += ':';
        text += pair.data();
    }
    return text;
}

asio::awaitable<RDPServerCertificate> readCertificate(std::string hostname, std::int64_t port) {
    using Result = RDPServerCertificate::Result;
    tcp::socket socket(co_await asio::this_coro::executor);
    if (const auto error = co_await openSocket(socket, hostname, portText(port))) {
        // A refused connection is told apart because it shows that something answered; other
        // errors, failed name lookups included, count as unreachable.
        co_return RDPServerCertificate{error == asio::error::connection_refused ? Result::refused : Result::unreachable, {}};
    }
    const auto tls = co_await negotiateTLS(socket);
    if (!tls) co_return RDPServerCertificate{Result::unreachable, {}};
    if (!*tls) co_return RDPServerCertificate{Result::noTLS, {}};
    asio::ssl::context context(asio::ssl::context::tls_client);
    // Without verification the handshake also completes with a self-signed certificate, which has
    // to be readable here too. The fingerprint is only reported; judging it is left to the caller.
    context.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<tcp::socket> stream(std::move(socket), context);
    auto [handshakeError] = co_await stream.async_handshake(asio::ssl::stream_base::client, use);
    if (handshakeError) co_return RDPServerCertificate{Result::noTLS, {}};
    // SSL_get1_peer_certificate adds a reference, so the pointer has to free it on each way out.
    std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(stream.native_handle()), X509_free);
    if (!certificate) co_return RDPServerCertificate{Result::noTLS, {}};
    auto fingerprint = fingerprintOf(certificate.get());
    if (fingerprint.empty()) co_return RDPServerCertificate{Result::noTLS, {}};
    boost::system::error_code ignored;
    // The result is already in hand, so the connection is closed without a TLS shutdown and an
    // error in closing changes nothing.
    stream.lowest_layer().close(ignored);
    co_return RDPServerCertificate{Result::fingerprint, std::move(fingerprint)};
}

}  // namespace

asio::awaitable<RDPReachability> tcpReachability(std::string hostname, std::int64_t port, double timeoutSeconds) {
    // Taken before the name lookup, so the reported time covers the lookup as well as the
    // connection.
    const auto started = std::chrono::steady_clock::now();
    tcp::socket socket(co_await asio::this_coro::executor);
    auto connected = connectSocket(socket, hostname, portText(port));
    auto limit = sleepFor(timeoutOf(timeoutSeconds));
    auto race = std::move(connected) || std::move(limit);
    const auto settled = co_await std::move(race);
    // Index 0 means the connection attempt finished first, with its success as the value. A
    // timeout and a failed attempt give the same default result.
    if (settled.index() != 0 || !std::get<0>(settled)) co_return RDPReachability{};
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    boost::system::error_code ignored;
    socket.close(ignored);
    // A connection made in under a millisecond would count as 0, so it is reported as 1.
    co_return RDPReachability{true, std::max<std::int64_t>(1, elapsed.count())};
}

// One limit covers lookup, connection, negotiation and handshake together, not each step
// separately.
asio::awaitable<RDPServerCertificate> fetchRDPServerCertificate(std::string hostname, std::int64_t port, double timeoutSeconds) {
    auto certificate = readCertificate(std::move(hostname), port);
    auto limit = sleepFor(timeoutOf(timeoutSeconds));
    auto race = std::move(certificate) || std::move(limit);
    auto settled = co_await std::move(race);
    if (settled.index() != 0) co_return RDPServerCertificate{};
    co_return std::get<0>(std::move(settled));
}

}  // namespace kestrix
