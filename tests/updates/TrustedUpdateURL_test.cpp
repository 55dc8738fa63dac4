#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "updates/TrustedUpdateURL.hpp"

namespace kestrix {
namespace {

TEST(TrustedUpdateURL, OnlyHTTPSOnTheDomainOrItsSubdomains) {
    struct Case {
        std::string address;
        bool trusted;
    };
    const std::vector<Case> cases{
        {"https://kestrix.app/download/Kestrix.tar.gz", true},
        {"HTTPS://Downloads.Kestrix.APP:8443/x?y=1#z", true},
        {"https://a.b.kestrix.app/", true},
        {"http://kestrix.app/download", false},
        {"ftp://kestrix.app/download", false},
        {"https://evil-kestrix.app/download", false},
        {"https://kestrix.app.evil.com/download", false},
        {"https://evil.com/kestrix.app", false},
        {"https://user@kestrix.app/download", false},
        {"https://user:secret@kestrix.app/download", false},
        {"https://kestrix.app@evil.com/download", false},
        {"https://evil.com\\@kestrix.app/", false},
        {"https://.kestrix.app/", false},
        {"https:///kestrix.app", false},
        {"https:kestrix.app/download", false},
        {"kestrix.app/download", false},
        {"//kestrix.app/download", false},
        {"https://kestrix.app /download", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isTrustedUpdateURL(c.address, "kestrix.app"), c.trusted);
    }
}

TEST(TrustedUpdateURL, TheDefaultServerAndFeedsAreTrusted) {
    for (auto base : {defaultUpdateServerBaseURL, defaultUpdateFeedBaseURL}) {
        EXPECT_TRUE(isTrustedUpdateURL(std::string(base) + "stable/appcast.xml", defaultTrustedUpdateDomain)) << base;
    }
}

TEST(TrustedUpdateURL, AbsoluteAddresses) {
    EXPECT_TRUE(isAbsoluteURL("https://kestrix.app/stable/appcast.xml"));
    EXPECT_FALSE(isAbsoluteURL("stable/appcast.xml"));
    EXPECT_FALSE(isAbsoluteURL("https://kes trix.app/"));
}

}  // namespace
}  // namespace kestrix
