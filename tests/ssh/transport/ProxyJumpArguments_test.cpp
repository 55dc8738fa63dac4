#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "ssh/core/SSHError.hpp"
#include "platform/Base64.hpp"
#include "ssh/transport/ProxyCommandTransport.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "TransportTestSupport.hpp"

namespace kestrix {
namespace {

using Arguments = std::vector<std::string>;

const Arguments fixedOptions{"-o", "BatchMode=yes", "-o", "ClearAllForwardings=yes", "-o", "ExitOnForwardFailure=yes"};

SSHHost jumpHost(std::string hostname, int port, std::optional<std::string> proxyJump) {
    SSHHost host;
    host.hostname = std::move(hostname);
    host.port = port;
    host.proxyJump = std::move(proxyJump);
    return host;
}

Arguments tail(const Arguments& all) {
    return Arguments(all.begin() + static_cast<std::ptrdiff_t>(fixedOptions.size()), all.end());
}

class ProxyJumpArgumentsTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"KESTRIX_SSH_PROXYJUMP_IDENTITY_FILE", "KESTRIX_SSH_PROXYJUMP_KNOWN_HOSTS_FILE",
                                 "KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING"}) {
            ::unsetenv(name);
        }
    }
};

TEST_F(ProxyJumpArgumentsTest, ArgumentTable) {
    struct Case {
        std::string hostname;
        std::string proxyJump;
        Arguments expected;
    };
    const std::vector<Case> cases{
        {"srv", "a,b,c", {"-J", "a,b", "-W", "srv:22", "--", "c"}},
        {"srv", "  jump:2200  ", {"-W", "srv:22", "-p", "2200", "--", "jump"}},
        {"srv", "user@[2001:db8::5]:2022", {"-W", "srv:22", "-p", "2022", "--", "user@2001:db8::5"}},
        {"fe80::1", "bastion", {"-W", "[fe80::1]:22", "--", "bastion"}},
        {"srv\r\n", "bastion", {"-W", "srv:22", "--", "bastion"}},
    };
    for (const auto& c : cases) {
        const auto arguments = makeProxyJumpArguments(jumpHost(c.hostname, 22, c.proxyJump));
        EXPECT_EQ(Arguments(arguments.begin(), arguments.begin() + 6), fixedOptions);
        EXPECT_EQ(tail(arguments), c.expected) << c.proxyJump;
    }
}

TEST_F(ProxyJumpArgumentsTest, RefusedValues) {
    EXPECT_EQ(test::socketDetail([] { makeProxyJumpArguments(jumpHost("srv", 22, " , ,")); }), "ProxyJump nu conține niciun hop valid");
    EXPECT_EQ(test::socketDetail([] { makeProxyJumpArguments(jumpHost("srv", 22, "a,-oProxyCommand=touch")); }),
              "ProxyJump invalid: -oProxyCommand=touch");
    const std::string hundred = std::string(50, 'h') + " " + std::string(49, 'h');
    EXPECT_EQ(test::socketDetail([&] { makeProxyJumpArguments(jumpHost("srv", 22, hundred)); }), "ProxyJump invalid: " + hundred.substr(0, 64) + "...");
    EXPECT_EQ(test::socketDetail([] { makeProxyJumpArguments(jumpHost("srv", 70000, "a")); }),
              "Port SSH invalid: 70000. Portul trebuie sa fie intre 1 si 65535.");
    EXPECT_EQ(test::socketDetail([] { makeProxyJumpArguments(jumpHost("-oProxyCommand=x", 22, "a")); }), "Hostname SSH nu poate începe cu \"-\"");
}

TEST_F(ProxyJumpArgumentsTest, TargetTable) {
    struct Case {
        std::string hop;
        std::optional<ProxyJumpTarget> expected;
        std::string error;
    };
    const std::vector<Case> cases{
        {"bastion", ProxyJumpTarget{"bastion", std::nullopt}, ""},
        {"admin@bastion:2222", ProxyJumpTarget{"admin@bastion", 2222}, ""},
        {"[fe80::1]:22", ProxyJumpTarget{"fe80::1", 22}, ""},
        {"[fe80::1]", ProxyJumpTarget{"[fe80::1]", std::nullopt}, ""},
        {"fe80::1", ProxyJumpTarget{"fe80::1", std::nullopt}, ""},
        {"a@b@c:+22", ProxyJumpTarget{"a@b@c", 22}, ""},
        {"bastion:0", std::nullopt, "Port ProxyJump invalid: 0"},
        {"bastion:x", std::nullopt, "Port ProxyJump invalid: x"},
        {"bastion:", std::nullopt, "Port ProxyJump invalid: "},
        {"  ", std::nullopt, "ProxyJump nu conține hop final valid"},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(parseProxyJumpTarget(c.hop), *c.expected) << c.hop;
        } else {
            EXPECT_EQ(test::socketDetail([&] { parseProxyJumpTarget(c.hop); }), c.error) << c.hop;
        }
    }
}

TEST_F(ProxyJumpArgumentsTest, EnvironmentOptions) {
    ::setenv("KESTRIX_SSH_PROXYJUMP_IDENTITY_FILE", " /tmp/my key ", 1);
    ::setenv("KESTRIX_SSH_PROXYJUMP_KNOWN_HOSTS_FILE", "/tmp/kh", 1);
    ::setenv("KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING", "accept-new", 1);
    EXPECT_EQ(proxyJumpEnvironmentOptions(), (Arguments{"-i", "/tmp/my key", "-o", "IdentitiesOnly=yes", "-o", "UserKnownHostsFile=/tmp/kh", "-o",
                                                         "StrictHostKeyChecking=accept-new"}));
    ::setenv("KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING", "Yes", 1);
    EXPECT_EQ(test::socketDetail([] { proxyJumpEnvironmentOptions(); }), "StrictHostKeyChecking ProxyJump invalid: Yes");
    ::unsetenv("KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING");
    ::setenv("KESTRIX_SSH_PROXYJUMP_KNOWN_HOSTS_FILE", "/tmp/a\x01" "b", 1);
    EXPECT_EQ(test::socketDetail([] { proxyJumpEnvironmentOptions(); }), "UserKnownHostsFile ProxyJump conține caractere de control nepermise");
}

// Only a key with the fingerprint trusted here goes into the hop's known hosts: a hop that shows another key
// (a changed server, or someone between) is not trusted for it.
TEST(ProxyJumpKnownHosts, OnlyTheTrustedKeyIsKept) {
    const std::string trustedBlob = "trusted key blob";
    const std::string otherBlob = "another key blob";
    const auto line = [](const std::string& host, const std::string& blob) {
        return host + " ssh-ed25519 " + encodeBase64(std::string_view(blob));
    };
    const SSHHostKey trusted{"ssh-ed25519", sha256Fingerprint(std::span(
                                                reinterpret_cast<const std::uint8_t*>(trustedBlob.data()), trustedBlob.size()))};
    const auto output = "# [127.0.0.1]:2200 SSH-2.0-OpenSSH_9.2\n" + line("[127.0.0.1]:2200", otherBlob) + "\n" +
                        line("[127.0.0.1]:2200", trustedBlob) + "\nnot a key line\n" + "[127.0.0.1]:2200 ssh-rsa !!!\n";
    EXPECT_EQ(knownHostsLinesWithKey(output, trusted), line("[127.0.0.1]:2200", trustedBlob) + "\n");
    EXPECT_EQ(knownHostsLinesWithKey(line("bastion", otherBlob), trusted), "");
}

// The child's last words name the jump host they are about, and what to do; other words pass as they are.
TEST(ProxyJumpKnownHosts, TheClosingWordsNameTheJumpHost) {
    const std::vector<std::string> hops{"ops@127.0.0.1:2200", "admin@10.0.0.7"};
    struct Row {
        const char* summary;
        std::string expected;
    };
    const std::vector<Row> rows{
        {"No ED25519 host key is known for [127.0.0.1]:2200 and you have requested strict checking. Host key verification failed.",
         "Jump host-ul ops@127.0.0.1:2200 nu are o host key de încredere aici."},
        {"No ED25519 host key is known for 10.0.0.7 and you have requested strict checking. Host key verification failed.",
         "Jump host-ul admin@10.0.0.7 nu are o host key de încredere aici."},
        {"admin@10.0.0.7: Permission denied (publickey,password).", "Jump host-ul admin@10.0.0.7 a refuzat autentificarea."},
        {"Host key verification failed.", "Jump host-ul ops@127.0.0.1:2200,admin@10.0.0.7 nu are o host key"},
        {"channel 0: open failed: connect failed: Connection refused",
         "ProxyJump a închis transportul SSH: channel 0: open failed: connect failed: Connection refused"},
        {"", "ProxyJump a închis transportul SSH"},
    };
    for (const auto& row : rows) {
        const auto detail = proxyJumpClosedDetail(row.summary, hops);
        EXPECT_TRUE(detail.starts_with(row.expected)) << row.summary << "\n" << detail;
    }
}

}  // namespace
}  // namespace kestrix
