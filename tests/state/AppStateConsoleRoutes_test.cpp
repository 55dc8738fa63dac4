/*
 * Checks how the app state remembers, per host, whether its console opens as a terminal or over
 * RDP, and when that memory reaches the preferences. A store wrapper counts writes and removals by
 * key and forwards them to an in-memory store inside it. Tests seed that inner store directly, so
 * seeding is not counted, and then build the state over the wrapper. Seeding has to come first,
 * because the state takes its hosts and remembered routes from the store as it is built.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/JSONCoding.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

// Holds a JSON object from a host's UUID string to a word such as rdp or terminal.
const std::string routesKey = "app.preferences.hosts.preferredConsoleRoutes";

// Without a supported list the host offers just its own kind. The port stays 22 for RDP hosts too,
// since no test here connects.
Host host(const std::string& name, Host::Kind kind, std::optional<std::vector<Host::Kind>> supported = std::nullopt) {
    auto value = test::savedHost(name, name + ".example", "ops", 22, kind);
    value.supportedKinds = std::move(supported);
    return value;
}

// Counts the writes of one key.
class CountingStore final : public PreferencesStore {
public:
    std::optional<PreferenceValue> value(const std::string& key) const override { return inner.value(key); }
    void setValue(const std::string& key, PreferenceValue value) override {
        ++writes[key];
        inner.setValue(key, std::move(value));
    }
    // A removal counts as a write, so an expected count of 0 rules out a stray removal as well.
    void remove(const std::string& key) override {
        ++writes[key];
        inner.remove(key);
    }
    InMemoryPreferencesStore inner;
    std::map<std::string, int> writes;
};

class AppStateConsoleRoutesTest : public testing::Test {
protected:
    void start(const std::vector<Host>& hosts) {
        store = std::make_shared<CountingStore>();
        store->inner.setValue("app.preferences.hosts.saved",
                              test::jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)));
        state = test::makeState(store);
    }
    std::shared_ptr<CountingStore> store;
    std::shared_ptr<AppState> state;
};

TEST_F(AppStateConsoleRoutesTest, TheRouteFollowsTheRememberedOneWhileTheHostOffersIt) {
    const auto both = host("both", Host::Kind::ssh, std::vector{Host::Kind::ssh, Host::Kind::rdp});
    const auto rdpFirst = host("rdp-first", Host::Kind::rdp, std::vector{Host::Kind::rdp, Host::Kind::ssh});
    const auto sshOnly = host("ssh-only", Host::Kind::ssh);
    const auto rdpOnly = host("rdp-only", Host::Kind::rdp);
    start({both, rdpFirst, sshOnly, rdpOnly});
    // Nothing is remembered yet, so the host's own kind decides: rdp-first offers SSH too but
    // still opens as RDP.
    EXPECT_EQ(state->preferredConsoleRoute(both), AppRoute::terminal);
    EXPECT_EQ(state->preferredConsoleRoute(rdpFirst), AppRoute::rdp);
    EXPECT_EQ(state->preferredConsoleRoute(sshOnly), AppRoute::terminal);
    EXPECT_EQ(state->preferredConsoleRoute(rdpOnly), AppRoute::rdp);

    state->rememberPreferredConsoleRoute(AppRoute::rdp, both.id);
    state->rememberPreferredConsoleRoute(AppRoute::terminal, rdpFirst.id);
    // Remembering a route the host does not offer is accepted here; the lookup is what falls back
    // to the terminal.
    state->rememberPreferredConsoleRoute(AppRoute::rdp, sshOnly.id);
    EXPECT_EQ(state->preferredConsoleRoute(both), AppRoute::rdp);
    EXPECT_EQ(state->preferredConsoleRoute(rdpFirst), AppRoute::terminal);
    EXPECT_EQ(state->preferredConsoleRoute(sshOnly), AppRoute::terminal) << "the host no longer offers RDP";
}

TEST_F(AppStateConsoleRoutesTest, OnlyConsoleRoutesAreRecordedAndOnlyChangesWritten) {
    const auto web = host("web", Host::Kind::ssh, std::vector{Host::Kind::ssh, Host::Kind::rdp});
    start({web});
    // SFTP is a screen of the host but no console, so it is neither kept in memory nor written.
    state->rememberPreferredConsoleRoute(AppRoute::sftp, web.id);
    EXPECT_EQ(store->writes[routesKey], 0);
    EXPECT_FALSE(state->preferredConsoleRoutesByHostID().contains(web.id));

    state->rememberPreferredConsoleRoute(AppRoute::terminal, web.id);
    // The same route again must not write: two calls leave the count at 1, and the change to RDP
    // makes it 2.
    state->rememberPreferredConsoleRoute(AppRoute::terminal, web.id);
    EXPECT_EQ(store->writes[routesKey], 1);
    state->rememberPreferredConsoleRoute(AppRoute::rdp, web.id);
    EXPECT_EQ(store->writes[routesKey], 2);
    EXPECT_EQ(test::storedJSON(store->inner, routesKey), nlohmann::json({{web.id.uuidString(), "rdp"}}));
}

TEST_F(AppStateConsoleRoutesTest, AnEmptyMapRemovesTheKeyInsteadOfWritingAnEmptyObject) {
    const auto web = host("web", Host::Kind::ssh);
    // Seeded by hand instead of through start(), because the stale routes must be in the store
    // before the state is built.
    store = std::make_shared<CountingStore>();
    store->inner.setValue("app.preferences.hosts.saved",
                          test::jsonBytes(arrayToJSON(std::vector<Host>{web}, DateCoding::secondsSinceReferenceDate)));
    // Entries of a host that is gone and of a screen that is no console are dropped at start-up.
    store->inner.setValue(routesKey, test::jsonBytes({{UUID::random().uuidString(), "terminal"}, {web.id.uuidString(), "sftp"}}));
    state = test::makeState(store);
    EXPECT_TRUE(state->preferredConsoleRoutesByHostID().empty());
    EXPECT_FALSE(store->inner.contains(routesKey));
}

}  // namespace
}  // namespace kestrix
