#include <gtest/gtest.h>

#include <functional>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {
namespace {

std::string failureDetail(const std::function<void()>& action) {
    try {
        action();
    } catch (const SSHError& error) {
        EXPECT_EQ(error.errorCase(), SSHError::Case::socketOpenFailed);
        return error.detail().value_or("<none>");
    }
    return "<no error>";
}

TEST(SSHHostValidationTest, ValidateHostFieldTable) {
    struct Case {
        const char* name;
        std::string value;
        HostFieldOptions options;
        std::string expected;  // the trimmed value, or the failure detail
        bool fails;
    };
    const std::vector<Case> cases{
        {"blanks only", "   ", {}, "Hostname SSH nu poate fi gol", true},
        {"tab inside", "a\tb", {}, "Hostname SSH conține caractere de control nepermise", true},
        {"space inside", "a b", {}, "Hostname SSH conține spații nepermise", true},
        {"no-break space", "a\u00A0b", {}, "Hostname SSH conține spații nepermise", true},
        {"next line", "a\u0085b", {}, "Hostname SSH conține spații nepermise", true},
        {"DEL", "a\x7f", {}, "Hostname SSH conține caractere de control nepermise", true},
        {"path with blank", "/tmp/my key", {.allowsWhitespace = true}, "/tmp/my key", false},
        {"trailing CR LF is trimmed", "host.example\r\n", {}, "host.example", false},
        {"leading hyphen allowed by default", "-host", {}, "-host", false},
        {"leading hyphen refused", " -oProxyCommand=x", {.refusesLeadingHyphen = true}, "Hostname SSH nu poate începe cu \"-\"", true},
    };
    for (const auto& c : cases) {
        if (c.fails) {
            EXPECT_EQ(failureDetail([&] { validateHostField(c.value, "Hostname SSH", c.options); }), c.expected) << c.name;
        } else {
            EXPECT_EQ(validateHostField(c.value, "Hostname SSH", c.options), c.expected) << c.name;
        }
    }
}

TEST(SSHHostValidationTest, PortLimits) {
    EXPECT_EQ(validatePort(1, "Port SSH"), 1);
    EXPECT_EQ(validatePort(65535, "Port SSH"), 65535);
    EXPECT_EQ(failureDetail([] { validatePort(0, "Port SSH"); }), "Port SSH invalid: 0. Portul trebuie sa fie intre 1 si 65535.");
    EXPECT_EQ(failureDetail([] { validatePort(65536, "Port proxy"); }), "Port proxy invalid: 65536. Portul trebuie sa fie intre 1 si 65535.");
    EXPECT_EQ(SSHError::socketOpenFailed("x").description(), "Nu s-a putut deschide conexiunea socket: x");
}

TEST(SSHHostValidationTest, ControlCharacters) {
    EXPECT_TRUE(containsControlCharacter(std::string("a\0b", 3)));
    EXPECT_TRUE(containsControlCharacter("\x1f"));
    EXPECT_FALSE(containsControlCharacter("a\u0085b"));  // C1 controls are not counted
    EXPECT_FALSE(containsControlCharacter("ăîș"));
}

TEST(SSHHostValidationTest, ProxyJumpHops) {
    EXPECT_EQ(parseProxyJumpHops(std::string(" a , ,b:22,user@c ")), (std::vector<std::string>{"a", "b:22", "user@c"}));
    EXPECT_EQ(failureDetail([] { parseProxyJumpHops(std::string(" , ,, ")); }), "ProxyJump nu conține niciun hop valid");
    EXPECT_EQ(failureDetail([] { parseProxyJumpHops(std::nullopt); }), "ProxyJump nu conține niciun hop valid");
    EXPECT_EQ(failureDetail([] { parseProxyJumpHops(std::string("a,-oProxyCommand=x")); }), "ProxyJump invalid: -oProxyCommand=x");
    EXPECT_EQ(failureDetail([] { parseProxyJumpHops(std::string("a b")); }), "ProxyJump invalid: a b");
    const std::string hop65 = std::string(63, 'h') + "\x01" + "z";
    EXPECT_EQ(failureDetail([&] { parseProxyJumpHops(hop65); }), "ProxyJump invalid: " + hop65.substr(0, 64) + "...");
    const std::string hop64 = std::string(63, 'h') + "\x01";
    EXPECT_EQ(failureDetail([&] { parseProxyJumpHops(hop64); }), "ProxyJump invalid: " + hop64);
}

TEST(SSHHostValidationTest, NormalizeProxyJump) {
    EXPECT_EQ(normalizeProxyJump(std::string(" a ,, b ,c\n")), "a,b,c");
    EXPECT_EQ(normalizeProxyJump(std::string(" , ,")), std::nullopt);
    EXPECT_EQ(normalizeProxyJump(std::nullopt), std::nullopt);
    EXPECT_EQ(normalizeProxyJump(std::string("-bad")), "-bad");
}

}  // namespace
}  // namespace kestrix
