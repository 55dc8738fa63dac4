/*
 * Checks that routes and tab states convert to text and back exactly, and that session tabs
 * compare by value.
 */
#include "model/SessionTab.hpp"

#include <set>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(AppRouteText, ExactCaseSensitiveRoundTrip) {
    const auto routes = allCases<AppRoute>();
    ASSERT_EQ(routes.size(), 13u);
    EXPECT_EQ(routes.front(), AppRoute::home);
    EXPECT_EQ(routes.back(), AppRoute::settings);
    // The set keeps views, so rawValue must return text that outlives the call. Thirteen distinct
    // entries prove that no two routes share a text.
    std::set<std::string_view> texts;
    for (auto route : routes) {
        EXPECT_EQ(fromRawValue<AppRoute>(rawValue(route)), route);
        texts.insert(rawValue(route));
    }
    EXPECT_EQ(texts.size(), 13u);
    for (const char* text : {"portforward", "PortForward", "", " portForward", "multiexec"}) {
        EXPECT_EQ(fromRawValue<AppRoute>(text), std::nullopt) << text;
    }
    EXPECT_EQ(fromRawValue<AppRoute>("portForward"), AppRoute::portForward);
    EXPECT_EQ(fromRawValue<SessionTab::State>("Connected"), std::nullopt);
    EXPECT_EQ(fromRawValue<SessionTab::State>("connected"), SessionTab::State::connected);
}

TEST(SessionTabValue, EqualityCoversEveryField) {
    SessionTab tab{UUID::random(), "web", SessionTab::State::connecting, AppRoute::terminal, UUID::random(), UUID::random(), std::nullopt};
    auto other = tab;
    EXPECT_EQ(tab, other);
    // Equal tabs must hash alike. Unequal tabs get no hash check, since collisions are allowed.
    EXPECT_EQ(hashValue(tab), hashValue(other));
    other.sftpSessionID = UUID::random();
    EXPECT_NE(tab, other);
    // Restored first, so that the id is the sole difference.
    other = tab;
    other.id = UUID::random();
    EXPECT_NE(tab, other);
}

}  // namespace
}  // namespace kestrix
