#include <gtest/gtest.h>

#include <functional>

#include "ssh/core/SSHError.hpp"
#include "ssh/transport/NetworkProxyHandshake.hpp"
#include "TransportTestSupport.hpp"

namespace kestrix {
namespace {

SSHHost target(std::string hostname, int port) {
    SSHHost host;
    host.hostname = std::move(hostname);
    host.port = port;
    return host;
}

TEST(HTTPConnectCodecTest, RequestTable) {
    struct Case {
        const char* name;
        NetworkProxyConfiguration proxy;
        SSHHost host;
        std::string expected;
    };
    const NetworkProxyConfiguration plain{NetworkProxyKind::httpConnect, "p", 3128, false, "", std::nullopt};
    const std::vector<Case> cases{
        {"no credentials", plain, target("h", 22), "CONNECT h:22 HTTP/1.1\r\nHost: h:22\r\nProxy-Connection: Keep-Alive\r\n\r\n"},
        {"user and empty password", {NetworkProxyKind::httpConnect, "p", 1, true, "u", ""}, target("h", 22),
         "CONNECT h:22 HTTP/1.1\r\nHost: h:22\r\nProxy-Connection: Keep-Alive\r\nProxy-Authorization: Basic dTo=\r\n\r\n"},
        {"authentication without password", {NetworkProxyKind::httpConnect, "p", 1, true, "u", std::nullopt}, target("h", 22),
         "CONNECT h:22 HTTP/1.1\r\nHost: h:22\r\nProxy-Connection: Keep-Alive\r\n\r\n"},
        {"IPv6 literal in brackets", plain, target("2001:db8::5", 2022),
         "CONNECT [2001:db8::5]:2022 HTTP/1.1\r\nHost: [2001:db8::5]:2022\r\nProxy-Connection: Keep-Alive\r\n\r\n"},
        {"trailing CR LF trimmed", plain, target("h\r\n", 22), "CONNECT h:22 HTTP/1.1\r\nHost: h:22\r\nProxy-Connection: Keep-Alive\r\n\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(textOf(makeHTTPConnectRequest(c.proxy, c.host)), c.expected) << c.name;

    EXPECT_EQ(test::socketDetail([&] { makeHTTPConnectRequest({NetworkProxyKind::httpConnect, "p", 1, true, "a b", "x"}, target("h", 22)); }),
              "Username proxy conține spații nepermise");
    EXPECT_EQ(test::socketDetail([&] { makeHTTPConnectRequest(plain, target("h\r\nX-Injected: 1", 22)); }),
              "Hostname SSH conține caractere de control nepermise");
    EXPECT_EQ(test::socketDetail([&] { makeHTTPConnectRequest(plain, target("-h", 22)); }), "Hostname SSH nu poate începe cu \"-\"");
    EXPECT_EQ(test::socketDetail([&] { makeHTTPConnectRequest(plain, target("h", 0)); }),
              "Port SSH invalid: 0. Portul trebuie sa fie intre 1 si 65535.");
}

TEST(HTTPConnectCodecTest, ResponseTable) {
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> remainder;  // nothing: incomplete
        std::string error;
    };
    const std::vector<Case> cases{
        {"established with banner behind", "HTTP/1.1 200 Connection established\r\n\r\nSSH-2.0-x\r\n", "SSH-2.0-x\r\n", ""},
        {"204 accepted", "HTTP/1.0 204 No Content\r\nVia: p\r\n\r\n", "", ""},
        {"incomplete", "HTTP/1.1 200 OK\r\n", std::nullopt, ""},
        {"407 refused", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", std::nullopt,
         "Proxy HTTP a refuzat CONNECT: HTTP/1.1 407 Proxy Authentication Required"},
        {"one word", "garbage\r\n\r\n", std::nullopt, "Proxy HTTP a refuzat CONNECT: garbage"},
        {"not a number", "HTTP/1.1 2OO OK\r\n\r\n", std::nullopt, "Proxy HTTP a refuzat CONNECT: HTTP/1.1 2OO OK"},
        {"Latin-1 reason", "HTTP/1.1 500 \xE9rror\r\n\r\n", std::nullopt, "Proxy HTTP a refuzat CONNECT: HTTP/1.1 500 \xC3\xA9rror"},
    };
    for (const auto& c : cases) {
        auto buffer = bytesOf(c.input);
        if (!c.error.empty()) {
            EXPECT_EQ(test::socketDetail([&] { parseHTTPConnectResponse(buffer); }), c.error) << c.name;
            continue;
        }
        const auto result = parseHTTPConnectResponse(buffer);
        if (!c.remainder) {
            EXPECT_FALSE(result) << c.name;
            EXPECT_EQ(textOf(buffer), c.input) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(textOf(*result), *c.remainder) << c.name;
            EXPECT_TRUE(buffer.empty()) << c.name;
        }
    }
}

TEST(HTTPConnectCodecTest, HeaderLimit) {
    ByteBuffer exactly(16'384, 'a');
    EXPECT_FALSE(parseHTTPConnectResponse(exactly));
    ByteBuffer over(16'385, 'a');
    EXPECT_EQ(test::socketDetail([&] { parseHTTPConnectResponse(over); }), "Proxy HTTP nu a finalizat handshake-ul CONNECT");
}

TEST(SOCKS5CodecTest, GreetingMethodAndAuthentication) {
    EXPECT_EQ(makeSOCKS5Greeting({NetworkProxyKind::socks5, "p", 1, true, "u", "p"}), (ByteBuffer{5, 2, 0, 2}));
    EXPECT_EQ(makeSOCKS5Greeting({NetworkProxyKind::socks5, "p", 1, false, "u", "p"}), (ByteBuffer{5, 1, 0}));

    struct Case {
        ByteBuffer reply;
        std::optional<bool> expected;
        std::string error;
    };
    const std::vector<Case> cases{
        {{5}, std::nullopt, ""},
        {{5, 0}, false, ""},
        {{5, 2}, true, ""},
        {{5, 0xFF}, std::nullopt, "Proxy SOCKS5 nu accepta metoda de autentificare configurata"},
        {{4, 0}, std::nullopt, "Proxy SOCKS5 a returnat o versiune invalida"},
        {{5, 1}, std::nullopt, "Proxy SOCKS5 a ales o metoda nesuportata: 1"},
    };
    for (const auto& c : cases) {
        auto buffer = c.reply;
        if (!c.error.empty()) {
            EXPECT_EQ(test::socketDetail([&] { parseSOCKS5MethodSelection(buffer); }), c.error);
        } else {
            EXPECT_EQ(parseSOCKS5MethodSelection(buffer), c.expected);
        }
    }

    EXPECT_EQ(makeSOCKS5AuthenticationRequest({NetworkProxyKind::socks5, "p", 1, false, "ab", ""}), (ByteBuffer{1, 2, 'a', 'b', 0}));
    const std::string tooLong(256, 'x');
    EXPECT_EQ(test::socketDetail([&] { makeSOCKS5AuthenticationRequest({NetworkProxyKind::socks5, "p", 1, true, "u", tooLong}); }),
              "Proxy SOCKS5 cere autentificare, dar user/parola lipsesc");
    EXPECT_EQ(test::socketDetail([&] { makeSOCKS5AuthenticationRequest({NetworkProxyKind::socks5, "p", 1, true, "u", std::nullopt}); }),
              "Proxy SOCKS5 cere autentificare, dar user/parola lipsesc");

    ByteBuffer partial{1};
    EXPECT_FALSE(parseSOCKS5AuthenticationReply(partial));
    ByteBuffer ok{1, 0};
    EXPECT_TRUE(parseSOCKS5AuthenticationReply(ok));
    for (ByteBuffer refused : {ByteBuffer{1, 1}, ByteBuffer{5, 0}}) {
        EXPECT_EQ(test::socketDetail([&] { parseSOCKS5AuthenticationReply(refused); }), "Autentificarea SOCKS5 a esuat");
    }
}

TEST(SOCKS5CodecTest, ConnectRequestAndReply) {
    EXPECT_EQ(makeSOCKS5ConnectRequest(target("h", 2222)), (ByteBuffer{5, 1, 0, 3, 1, 0x68, 0x08, 0xAE}));
    EXPECT_EQ(test::socketDetail([&] { makeSOCKS5ConnectRequest(target(std::string(256, 'a'), 22)); }),
              "Hostname prea lung pentru SOCKS5: " + std::string(256, 'a'));

    struct Case {
        const char* name;
        ByteBuffer reply;
        std::optional<ByteBuffer> remainder;
        std::string error;
    };
    ByteBuffer domain{5, 0, 0, 3, 10};
    domain.resize(15, 'n');
    domain.insert(domain.end(), {0, 22});
    ByteBuffer domainShort(domain.begin(), domain.end() - 1);
    ByteBuffer ipv4WithExtra{5, 0, 0, 1, 127, 0, 0, 1, 0, 22, 'S', 'S'};
    const std::vector<Case> cases{
        {"domain complete at 17", domain, ByteBuffer{}, ""},
        {"domain at 16 incomplete", domainShort, std::nullopt, ""},
        {"ipv4 with bytes behind", ipv4WithExtra, ByteBuffer{'S', 'S'}, ""},
        {"three bytes", {5, 0, 0}, std::nullopt, ""},
        {"refused", {5, 5, 0, 1}, std::nullopt, "Proxy SOCKS5 a refuzat CONNECT: cod 5"},
        {"address type 2", {5, 0, 0, 2}, std::nullopt, "Proxy SOCKS5 a returnat un tip de adresa invalid"},
        {"version 4", {4, 0, 0, 1}, std::nullopt, "Proxy SOCKS5 a returnat o versiune invalida la CONNECT"},
    };
    for (const auto& c : cases) {
        auto buffer = c.reply;
        if (!c.error.empty()) {
            EXPECT_EQ(test::socketDetail([&] { parseSOCKS5ConnectReply(buffer); }), c.error) << c.name;
        } else {
            EXPECT_EQ(parseSOCKS5ConnectReply(buffer), c.remainder) << c.name;
        }
    }
}

}  // namespace
}  // namespace kestrix
