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

TEST(TrustedUpdateURL, AServersEndpointsTrustItsFeeds) {
    struct Case {
        const char* name;
        std::string server;
        std::string domain;
        UpdateEndpoints endpoints;
    };
    const std::vector<Case> cases{
        {"no server", "", "kestrix.app", {}},
        {"blank server", "  ", "", {}},
        {"plain http", "http://updates.kestrix.app/", "kestrix.app", {}},
        {"no scheme", "updates.kestrix.app", "", {}},
        {"named domain", "https://updates.kestrix.app", "Kestrix.App",
         {"https://updates.kestrix.app/", "https://updates.kestrix.app/appcast/", "kestrix.app"}},
        {"the server's host", " https://Updates.Example.ORG:8443/api/ ", "",
         {"https://Updates.Example.ORG:8443/api/", "https://Updates.Example.ORG:8443/api/appcast/", "updates.example.org"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto endpoints = updateEndpoints(c.server, c.domain);
        EXPECT_EQ(endpoints, c.endpoints);
        if (endpoints.serverBaseURL.empty()) continue;
        for (const auto& base : {endpoints.serverBaseURL, endpoints.feedBaseURL}) {
            EXPECT_TRUE(isTrustedUpdateURL(base + "stable/appcast.xml", endpoints.trustedDomain)) << base;
        }
    }
}

TEST(TrustedUpdateURL, AbsoluteAddresses) {
    EXPECT_TRUE(isAbsoluteURL("https://kestrix.app/stable/appcast.xml"));
    EXPECT_FALSE(isAbsoluteURL("stable/appcast.xml"));
    EXPECT_FALSE(isAbsoluteURL("https://kes trix.app/"));
}

}  // namespace
}  // namespace kestrix
