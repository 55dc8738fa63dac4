#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "ssh/core/SSHError.hpp"
#include "ssh/transport/ProxyCommandTransport.hpp"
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

}  // namespace
}  // namespace kestrix
