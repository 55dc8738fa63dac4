/*
 * Builds the messages that ask a proxy for a tunnel to the SSH server and reads its replies out of
 * a byte buffer that the caller fills. HTTP CONNECT takes one request and one reply. SOCKS5 goes
 * greeting, method selection, username and password if the proxy chose them, then the connect
 * request and its reply. A parser that gets too few bytes reports so and leaves the buffer alone,
 * so the caller can append more and call it again. No state is kept between calls, so the caller
 * holds to this order.
 */
#include "ssh/transport/NetworkProxyHandshake.hpp"

#include "platform/Base64.hpp"

#include <algorithm>
#include <charconv>

#include <openssl/evp.h>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {
namespace {

struct Target {
    std::string host;
    std::uint16_t port;
};

// The SSH server a tunnel must reach: trimmed, one token, no leading "-".
Target validatedTarget(const SSHHost& host) {
    // The name is written as it stands into the CONNECT line and the SOCKS5 address, so a space or
    // line break let through here would change the message itself.
    auto name = validateHostField(host.hostname, "Hostname SSH", {.refusesLeadingHyphen = true});
    const auto port = validatePort(host.port, "Port SSH");
    return {std::move(name), port};
}

SSHError refused(std::string text) {
    return SSHError::socketOpenFailed(std::move(text));
}

}  // namespace

// A colon marks an IPv6 literal, which needs brackets to set its own colons apart from the port's:
// "::1" and 22 give "[::1]:22". A host already in brackets is not wrapped twice.
std::string hostPortAuthority(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos && !(host.starts_with('[') && host.ends_with(']'));
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

namespace {

std::string proxyDescription(const NetworkProxyConfiguration& proxy) {
    const std::string kind = proxy.kind == NetworkProxyKind::httpConnect ? "HTTP CONNECT" : "SOCKS5";
    return kind + " " + hostPortAuthority(proxy.host, proxy.port);
}

constexpr std::string_view proxyAdvice =
    ". Conexiunea SSH trece prin el și nu a ajuns la server: pornește proxy-ul sau schimbă-l în Setări → "
    "Rețea & Proxy, apoi reîncearcă.";

}  // namespace

SSHError proxyUnreachableError(const NetworkProxyConfiguration& proxy, const std::string& reason) {
    return SSHError::socketOpenFailed("Proxy-ul " + proxyDescription(proxy) + " nu răspunde (" + reason + ")" +
                                      std::string(proxyAdvice));
}

SSHError proxyNotAnsweringError(const NetworkProxyConfiguration& proxy, double seconds) {
    // The cast drops the fraction; std::to_string on the double itself would print 10 as
    // "10.000000".
    return SSHError::socketOpenFailed("Proxy-ul " + proxyDescription(proxy) + " nu a răspuns în " +
                                      std::to_string(static_cast<long long>(seconds)) + " secunde" + std::string(proxyAdvice));
}

// Throws before any bytes are built when the target or, with authentication on, the proxy username
// fails validation.
ByteBuffer makeHTTPConnectRequest(const NetworkProxyConfiguration& proxy, const SSHHost& host) {
    const auto target = validatedTarget(host);
    std::string username = proxy.username;
    if (proxy.authenticationEnabled && !proxy.username.empty()) {
        username = validateHostField(proxy.username, "Username proxy", {.refusesLeadingHyphen = false});
    }
    const auto authority = hostPortAuthority(target.host, target.port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\nProxy-Connection: Keep-Alive\r\n";
    // Basic credentials are the Base64 of "username:password", so "user" and "pass" are sent as
    // dXNlcjpwYXNz. The password is dereferenced only after hasUsableCredentials() has agreed.
    if (proxy.hasUsableCredentials()) request += "Proxy-Authorization: Basic " + encodeBase64(username + ":" + *proxy.password) + "\r\n";
    request += "\r\n";
    return ByteBuffer(request.begin(), request.end());
}

std::optional<ByteBuffer> parseHTTPConnectResponse(ByteBuffer& buffer) {
    static constexpr std::string_view separator = "\r\n\r\n";
    const auto end = std::search(buffer.begin(), buffer.end(), separator.begin(), separator.end());
    if (end == buffer.end()) {
        // Without the blank line, up to 16,384 bytes still count as an incomplete header and one
        // byte more throws, so a proxy that never ends its header cannot make the buffer grow
        // without end.
        if (buffer.size() <= maximumHTTPConnectHeaderLength) return std::nullopt;
        throw refused("Proxy HTTP nu a finalizat handshake-ul CONNECT");
    }
    const auto headerEnd = end + static_cast<std::ptrdiff_t>(separator.size());
    // ISO 8859-1: every byte is one code point; convert to UTF-8 for the error text.
    std::string firstLine;
    for (auto it = buffer.begin(); it != headerEnd && *it != '\r'; ++it) {
        const auto byte = *it;
        if (byte < 0x80) {
            firstLine.push_back(static_cast<char>(byte));
        } else {
            // Two-byte UTF-8 form: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            firstLine.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            firstLine.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    // Bytes behind the blank line already belong to the tunnel, such as an SSH banner that arrived
    // with the reply. They are copied out before the clear, and losing them would break the SSH
    // exchange.
    ByteBuffer remainder(headerEnd, buffer.end());
    buffer.clear();
    std::vector<std::string_view> words;
    std::string_view rest(firstLine);
    // Splits on spaces and skips empty words, so repeated spaces do not shift the status out of
    // second place. The views point into firstLine, which must stay unchanged while they are used.
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        const auto word = rest.substr(0, space);
        if (!word.empty()) words.push_back(word);
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    if (words.size() >= 2) {
        int status = 0;
        const auto* first = words[1].data();
        const auto* last = first + words[1].size();
        auto [ptr, ec] = std::from_chars(first + (words[1].starts_with('+') ? 1 : 0), last, status);
        // The whole word has to be a number from 200 to 299: "200" passes, "200x" fails because
        // ptr stops before last, and "407" ends in the refusal below.
        if (ec == std::errc{} && ptr == last && status >= 200 && status <= 299) return remainder;
    }
    throw refused("Proxy HTTP a refuzat CONNECT: " + firstLine);
}

ByteBuffer makeSOCKS5Greeting(const NetworkProxyConfiguration& proxy) {
    // Version 5, the number of methods, then the methods: 0x00 is no authentication and 0x02 is
    // username/password. The second is offered only when there are credentials to follow it up
    // with.
    if (proxy.hasUsableCredentials()) return {0x05, 0x02, 0x00, 0x02};
    return {0x05, 0x01, 0x00};
}

std::optional<bool> parseSOCKS5MethodSelection(ByteBuffer& buffer) {
    if (buffer.size() < 2) return std::nullopt;
    const auto version = buffer[0];
    const auto method = buffer[1];
    // Just these two bytes go, and they go before the checks, so they are consumed even when the
    // answer is refused.
    buffer.erase(buffer.begin(), buffer.begin() + 2);
    if (version != 0x05) throw refused("Proxy SOCKS5 a returnat o versiune invalida");
    if (method == 0x00) return false;
    if (method == 0x02) return true;
    if (method == 0xFF) throw refused("Proxy SOCKS5 nu accepta metoda de autentificare configurata");
    throw refused("Proxy SOCKS5 a ales o metoda nesuportata: " + std::to_string(method));
}

ByteBuffer makeSOCKS5AuthenticationRequest(const NetworkProxyConfiguration& proxy) {
    // Each length travels in a single byte, so 255 is the limit; a larger size would be cut by the
    // casts below and garble the message. "ana" with "xy" becomes 01 03 ana 02 xy. A password that
    // is set but empty passes, with length 0.
    if (!proxy.password || proxy.username.empty() || proxy.username.size() > 255 || proxy.password->size() > 255) {
        throw refused("Proxy SOCKS5 cere autentificare, dar user/parola lipsesc");
    }
    ByteBuffer request;
    request.reserve(3 + proxy.username.size() + proxy.password->size());
    request.push_back(0x01);
    request.push_back(static_cast<std::uint8_t>(proxy.username.size()));
    request.insert(request.end(), proxy.username.begin(), proxy.username.end());
    request.push_back(static_cast<std::uint8_t>(proxy.password->size()));
    request.insert(request.end(), proxy.password->begin(), proxy.password->end());
    return request;
}

bool parseSOCKS5AuthenticationReply(ByteBuffer& buffer) {
    if (buffer.size() < 2) return false;
    const bool accepted = buffer[0] == 0x01 && buffer[1] == 0x00;
    buffer.erase(buffer.begin(), buffer.begin() + 2);
    if (!accepted) throw refused("Autentificarea SOCKS5 a esuat");
    return true;
}

ByteBuffer makeSOCKS5ConnectRequest(const SSHHost& host) {
    const auto target = validatedTarget(host);
    if (target.host.size() > 255) throw refused("Hostname prea lung pentru SOCKS5: " + target.host);
    ByteBuffer request;
    request.reserve(7 + target.host.size());
    // Address type 0x03 sends the target as a name with its length in one byte, hence the 255
    // check above. The proxy does the name lookup, and the port follows as two bytes.
    request.assign({0x05, 0x01, 0x00, 0x03, static_cast<std::uint8_t>(target.host.size())});
    request.insert(request.end(), target.host.begin(), target.host.end());
    appendNetworkUInt16(request, target.port);
    return request;
}

std::optional<ByteBuffer> parseSOCKS5ConnectReply(ByteBuffer& buffer) {
    if (buffer.size() < 4) return std::nullopt;
    if (buffer[0] != 0x05) throw refused("Proxy SOCKS5 a returnat o versiune invalida la CONNECT");
    if (buffer[1] != 0x00) throw refused("Proxy SOCKS5 a refuzat CONNECT: cod " + std::to_string(buffer[1]));
    // Full reply length: 4 fixed bytes, the address, 2 port bytes. IPv4 gives 4 + 4 + 2 = 10 and
    // IPv6 gives 4 + 16 + 2 = 22. A name adds its own length byte, so 9 characters give 7 + 9 =
    // 16.
    std::size_t length = 0;
    switch (buffer[3]) {
    case 0x01: length = 10; break;
    case 0x04: length = 22; break;
    case 0x03:
        if (buffer.size() < 5) return std::nullopt;
        length = 7 + std::size_t{buffer[4]};
        break;
    default: throw refused("Proxy SOCKS5 a returnat un tip de adresa invalid");
    }
    // The address has to arrive whole even though it is not used, since any part of it left behind
    // would be taken for the first tunnel bytes.
    if (buffer.size() < length) return std::nullopt;
    ByteBuffer remainder(buffer.begin() + static_cast<std::ptrdiff_t>(length), buffer.end());
    buffer.clear();
    return remainder;
}

}  // namespace kestrix
