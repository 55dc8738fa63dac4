/*
 * Pins the order of each list that ListOrders sorts, along with plainTextBefore, the code point
 * comparison. Two kinds of text order are in play: a Romanian collation that ignores case, used
 * through a ListOrders object, and a plain one in which upper-case ASCII comes first, seen in the
 * static alert sort. Most inputs start out of order and carry a label for each item, and the
 * labels are compared after sorting. Ties are listed on purpose, because items that compare equal
 * must keep their input order.
 */
#include "state/ListOrders.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using Severity = DashboardAlertItem::Severity;
using Labels = std::vector<std::string>;

// Turns sorted items into their labels, so a failure prints readable names. Callers must spell out
// T, as in labelsOf<Recording>, because a lambda gives the compiler nothing to deduce it from
// through std::function.
template <typename T>
Labels labelsOf(const std::vector<T>& items, const std::function<std::string(const T&)>& label) {
    Labels labels;
    for (const auto& item : items) labels.push_back(label(item));
    return labels;
}

TEST(ListOrdersTest, TextOrderIsRomanianCollationIgnoringCase) {
    struct Case {
        const char* name;
        Labels input;
        Labels expected;
    };
    // Accented letters count as letters of their own, not as variants: "șa" goes after "sb"
    // although a comes before b, since ș as a whole follows s. Case is ignored even for ties, so
    // "Key", "key" and "KEY" stay in the order they came in.
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"one", {"x"}, {"x"}},
        {"ș is a letter after s", {"t", "șa", "sb"}, {"sb", "șa", "t"}},
        {"ț is a letter after t", {"ța", "tb", "u"}, {"tb", "ța", "u"}},
        {"ă and â come after a", {"b", "âa", "ăa", "ab"}, {"ab", "ăa", "âa", "b"}},
        {"î comes after i", {"j", "îa", "ib"}, {"ib", "îa", "j"}},
        {"case does not decide", {"Beta", "alpha", "Gamma"}, {"alpha", "Beta", "Gamma"}},
        {"equal ignoring case keeps its order", {"Key", "b", "key", "KEY"}, {"b", "Key", "key", "KEY"}},
        {"upper-case accented letters", {"Țara", "Sfânt", "Șir"}, {"Sfânt", "Șir", "Țara"}},
        {"paths", {"~/.ssh/id_rsa", "~/.ssh/id_ed25519", "/etc/ssh/key"}, {"/etc/ssh/key", "~/.ssh/id_ed25519", "~/.ssh/id_rsa"}},
    };
    const ListOrders orders;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sort works in place, so it gets a copy and the case table stays unchanged.
        auto texts = c.input;
        orders.sortTexts(texts);
        EXPECT_EQ(texts, c.expected);
    }
}

TEST(ListOrdersTest, PlainTextOrderComparesComposedCodePoints) {
    // Upper-case Z is code point 0x5A and lower-case a is 0x61, so "Zeta" goes first here, the
    // opposite of what the collation above gives.
    EXPECT_TRUE(plainTextBefore("Zeta", "alpha"));
    EXPECT_FALSE(plainTextBefore("alpha", "Zeta"));
    // "é" precomposed and as e + combining acute are the same text.
    EXPECT_FALSE(plainTextBefore("caf\u00e9", "cafe\u0301"));
    // Neither text is before the other, which is how a strict order says that two texts are equal.
    // Both directions are needed to show it.
    EXPECT_FALSE(plainTextBefore("cafe\u0301", "caf\u00e9"));
    // Composed, "é" is U+00E9 and goes after "z"; decomposed it would start with "e".
    EXPECT_TRUE(plainTextBefore("cafz", "cafe\u0301"));
    EXPECT_FALSE(plainTextBefore("cafe\u0301", "cafz"));
}

TEST(ListOrdersTest, RecordingsLatestFirstThenTitle) {
    struct Item {
        const char* label;
        double started;
        const char* title;
    };
    struct Case {
        const char* name;
        std::vector<Item> input;
        Labels expected;
    };
    // In the mixed case y started at 7 and leads. The recordings x and z both started at 5, so
    // their titles decide, and "a" puts z ahead of x.
    const std::vector<Case> cases{
        {"later start first whatever the title", {{"old", 10, "a"}, {"new", 20, "z"}}, {"new", "old"}},
        {"same start by title ignoring case", {{"B", 10, "Beta"}, {"a", 10, "alpha"}}, {"a", "B"}},
        {"same start and title ignoring case keep order", {{"first", 10, "Log"}, {"second", 10, "log"}}, {"first", "second"}},
        {"mixed", {{"x", 5, "b"}, {"y", 7, "z"}, {"z", 5, "a"}}, {"y", "z", "x"}},
    };
    const ListOrders orders;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Recording> recordings;
        for (const auto& item : c.input) {
            Recording recording;
            recording.title = item.title;
            recording.startedAt = Date{item.started};
            // The label travels in searchText, a field the expected order does not depend on, so
            // recordings with titles such as "Log" and "log" can still be told apart afterwards.
            recording.searchText = item.label;
            recordings.push_back(recording);
        }
        orders.sortRecordings(recordings);
        EXPECT_EQ(labelsOf<Recording>(recordings, [](const auto& r) { return r.searchText; }), c.expected);
    }
}

TEST(ListOrdersTest, RemovingARecordingRemovesEveryCopyAndKeepsTheRest) {
    const auto id = UUID::random();
    std::vector<Recording> recordings(5);
    const char* labels[] = {"a", "gone", "b", "gone", "c"};
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        // Both entries labelled "gone" share the one id to be removed. The others get random ids
        // of their own and have to survive.
        recordings[i].id = std::string(labels[i]) == "gone" ? id : UUID::random();
        recordings[i].searchText = labels[i];
        // Out of recording order on purpose: removal does not re-sort.
        recordings[i].startedAt = Date{static_cast<double>(i)};
    }
    ListOrders::removeRecording(recordings, id);
    EXPECT_EQ(labelsOf<Recording>(recordings, [](const auto& r) { return r.searchText; }), (Labels{"a", "b", "c"}));
}

// Builds an alert with only the fields these orders look at. The timestamp may be left out where
// severity and host name decide.
DashboardAlertItem alert(const char* id, Severity severity, const char* host, double timestamp = 0) {
    DashboardAlertItem item;
    item.id = id;
    item.severity = severity;
    item.hostName = host;
    item.timestamp = Date{timestamp};
    return item;
}

TEST(ListOrdersTest, ActiveAlertsBySeverityWeightThenPlainHostName) {
    struct Case {
        const char* name;
        std::vector<DashboardAlertItem> input;
        Labels expected;
    };
    // The first case lists the four severities in exactly the reverse of the expected order. In
    // the second, severity outranks the host name: critical on b precedes offline on a. Only
    // within one severity do host names count, compared plainly, so "Zeta" comes before "alpha".
    const std::vector<Case> cases{
        {"weight, not declaration order",
         {alert("warning", Severity::warning, "a"), alert("stale", Severity::stale, "a"),
          alert("offline", Severity::offline, "a"), alert("critical", Severity::critical, "a")},
         {"critical", "offline", "stale", "warning"}},
        {"critical b before offline a", {alert("offline-a", Severity::offline, "a"), alert("critical-b", Severity::critical, "b")},
         {"critical-b", "offline-a"}},
        {"upper case first", {alert("alpha", Severity::warning, "alpha"), alert("Zeta", Severity::warning, "Zeta")},
         {"Zeta", "alpha"}},
        {"same severity and host keep evaluation order",
         {alert("first", Severity::stale, "web"), alert("second", Severity::stale, "web"), alert("third", Severity::stale, "web")},
         {"first", "second", "third"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto alerts = c.input;
        ListOrders::sortActiveAlerts(alerts);
        EXPECT_EQ(labelsOf<DashboardAlertItem>(alerts, [](const auto& a) { return a.id; }), c.expected);
    }
}

TEST(ListOrdersTest, NotificationAlertsLatestFirstOnACopy) {
    // Here time alone decides: the critical alert is the oldest at 100 and ends last. The two
    // alerts at 150 keep their input order although their severities differ. The input is const,
    // so the ordered list has to be a separate one.
    const std::vector<DashboardAlertItem> published{alert("old-critical", Severity::critical, "a", 100),
                                                    alert("tie-1", Severity::warning, "b", 150),
                                                    alert("new-warning", Severity::warning, "c", 200),
                                                    alert("tie-2", Severity::offline, "d", 150)};
    const auto ordered = ListOrders::notificationOrdered(published);
    EXPECT_EQ(labelsOf<DashboardAlertItem>(ordered, [](const auto& a) { return a.id; }),
              (Labels{"new-warning", "tie-1", "tie-2", "old-critical"}));
}

// sortConfiguredKeys accepts this type although it is declared only in this test, so the sort
// depends on the two member names and not on a particular class.
struct KeyEntry {
    std::string displayPath;
    std::vector<std::string> usedByHostNames;
};

TEST(ListOrdersTest, ConfiguredKeysUsedFirstThenDisplayPath) {
    // By path alone a_unused would lead. Having at least one host name moves z_used and B_used
    // ahead of it, and within each group the path decides without regard to case, so B_used
    // precedes z_used.
    std::vector<KeyEntry> keys{{"~/.ssh/a_unused", {}},
                               {"~/.ssh/z_used", {"web"}},
                               {"~/.ssh/B_used", {"db", "web"}},
                               {"~/.ssh/b_unused", {}}};
    const ListOrders orders;
    orders.sortConfiguredKeys(keys);
    EXPECT_EQ(labelsOf<KeyEntry>(keys, [](const auto& k) { return k.displayPath; }),
              (Labels{"~/.ssh/B_used", "~/.ssh/z_used", "~/.ssh/a_unused", "~/.ssh/b_unused"}));
}

TEST(ListOrdersTest, ServiceOptionsByTitle) {
    // "Șir" lands after "sshd" and before "tor", since ș lies between s and t. "Nginx" leads
    // despite its capital letter, as it would in lower case.
    std::vector<DashboardMetricOption> options{{"service:sshd", "sshd", DashboardRuleMetricKind::service},
                                               {"service:nginx", "Nginx", DashboardRuleMetricKind::service},
                                               {"service:șir", "Șir", DashboardRuleMetricKind::service},
                                               {"service:tor", "tor", DashboardRuleMetricKind::service}};
    const ListOrders orders;
    orders.sortServiceOptions(options);
    EXPECT_EQ(labelsOf<DashboardMetricOption>(options, [](const auto& o) { return o.title; }),
              (Labels{"Nginx", "sshd", "Șir", "tor"}));
}

// Makes a rule with just the fields that affect its place: the creation time, the name, and the
// address and port that stand in for a missing name.
TEST(ListOrdersTest, PortForwardRulesLatestFirstThenDisplayName) {
    auto rule = [](const char* name, const char* remote, std::int64_t port, double created) {
        PortForwardRule r;
        r.name = name;
        r.remoteAddress = remote;
        r.remotePort = port;
        r.createdAt = Date{created};
        return r;
    };
    // "Zed" was created at 20 and leads. The other four tie at 10 and go by display name, which
    // for a blank name is address and port: three spaces with db.local and 5432 give
    // "db.local:5432", sorted under d.
    const std::vector<PortForwardRule> stored{rule("web", "10.0.0.1", 80, 10), rule("   ", "db.local", 5432, 10),
                                              rule("Zed", "z", 1, 20), rule("", "app", 8080, 10),
                                              rule("API", "10.0.0.2", 443, 10)};
    const ListOrders orders;
    // Unlike the in-place sorts, this one returns the ordered rules and leaves the stored list as
    // it was.
    const auto ordered = orders.portForwardRulesOrdered(stored);
    EXPECT_EQ(labelsOf<PortForwardRule>(ordered, [](const auto& r) { return r.displayName(); }),
              (Labels{"Zed", "API", "app:8080", "db.local:5432", "web"}));
}

// Another local type that supplies just the members the sort reads, displayName and port.
struct TrustedKey {
    std::string displayName;
    std::int64_t port = 22;
};

TEST(ListOrdersTest, TrustedKeysByNameIgnoringCaseThenPort) {
    // The three spellings of "server" count as one name, so only the ports 10, 22 and 2222 order
    // them.
    std::vector<TrustedKey> keys{{"Server", 2222}, {"beta", 22}, {"server", 22}, {"Alpha", 2200}, {"SERVER", 10}};
    const ListOrders orders;
    orders.sortTrustedKeys(keys);
    EXPECT_EQ(labelsOf<TrustedKey>(keys, [](const auto& k) { return k.displayName + ":" + std::to_string(k.port); }),
              (Labels{"Alpha:2200", "beta:22", "SERVER:10", "server:22", "Server:2222"}));
}

TEST(ListOrdersTest, FoldersBySortIndexThenName) {
    auto folder = [](const char* name, std::int64_t index) {
        HostFolder f;
        f.name = name;
        f.sortIndex = index;
        return f;
    };
    // The index decides first, and a negative one is allowed: "zzz" at -1 leads and "aaa" at 1
    // ends last. At index 0 "dev" precedes "PROD", and "PROD" and "Prod" are equal, so they keep
    // their input order.
    std::vector<HostFolder> folders{folder("aaa", 1), folder("PROD", 0), folder("dev", 0), folder("Prod", 0), folder("zzz", -1)};
    const ListOrders orders;
    orders.sortFolders(folders);
    EXPECT_EQ(labelsOf<HostFolder>(folders, [](const auto& f) { return f.name; }),
              (Labels{"zzz", "dev", "PROD", "Prod", "aaa"}));
}

}  // namespace
}  // namespace kestrix
