/*
 * Covers how a snippet's command is rated for risk, which host kinds a snippet supports, and its
 * JSON form. The risk test runs a table of commands through Snippet::classifyRisk, whose inputs
 * are just the text and a flag. The host kind test changes one Host's capabilities between checks,
 * so its order matters. The JSON test defines one valid object, on which the reading cases, the
 * written form and the final round trip build.
 */
#include "model/Snippet.hpp"

#include <gtest/gtest.h>

#include "model/Host.hpp"
#include "model/ModelTestSupport.hpp"

namespace kestrix {
namespace {

using Risk = SnippetRiskLevel;

// The strongest match wins: a restart followed by && reboot is destructive, not risky. The flag
// lifts a command that would otherwise rate as safe to risky, even an empty one.
TEST(SnippetRisk, Classification) {
    struct Case {
        std::string command;
        bool flag;
        Risk expected;
    };
    // Matching ignores case, and some phrases are found wherever they stand, so a quoted drop
    // table or a commented reboot still counts. The words truncate, chmod and ufw need something
    // after them. For rm, recursion and force must both be options of the same command: a
    // semicolon or pipe ends it, and -- turns what follows into file names. For dd the of= target
    // decides, with /dev/null exempt.
    const std::vector<Case> cases = {
        {"", false, Risk::safe},
        {"", true, Risk::risky},
        {"uptime", false, Risk::safe},
        {"RM -RF /tmp/x", false, Risk::destructive},
        {"sudo rm -rf /var/cache", false, Risk::destructive},
        {"echo 'drop table users'", false, Risk::destructive},
        {"ls # reboot later", false, Risk::destructive},
        {"systemctl restart nginx && reboot", false, Risk::destructive},
        {"systemctl restart nginx", false, Risk::risky},
        {"service nginx restart", false, Risk::safe},
        {"service nginx restart", true, Risk::risky},
        {"truncate", false, Risk::safe},
        {"truncate -s 0 /var/log/syslog", false, Risk::destructive},
        {"chmod", false, Risk::safe},
        {"chmod 600 key", false, Risk::risky},
        {"ufw", false, Risk::safe},
        {"ufw status", false, Risk::risky},
        {"kubectl get pods", false, Risk::safe},
        {"kubectl delete pod web", false, Risk::destructive},
        {"helm list", false, Risk::safe},
        {"helm uninstall web", false, Risk::destructive},
        // Recursive forced removal in any spelling.
        {"rm -fr /srv/data", false, Risk::destructive},
        {"rm -r -f /srv/data", false, Risk::destructive},
        {"rm -R -f /srv/data", false, Risk::destructive},
        {"rm /srv/data -r --force", false, Risk::destructive},
        {"rm --recursive --force /srv", false, Risk::destructive},
        {"/bin/rm -vfR /srv", false, Risk::destructive},
        {"cd /tmp; rm '-r' \"-f\" x", false, Risk::destructive},
        {"rm -r \\\n  -f /srv", false, Risk::destructive},
        {"rm -r /srv/data", false, Risk::safe},
        {"rm -f /srv/file", false, Risk::safe},
        {"rm -r a; ls -f", false, Risk::safe},
        {"rm -- -rf", false, Risk::safe},  // removes a file named -rf
        {"rm -r -- -f", false, Risk::safe},
        {"rm -r ./x | grep -f pattern", false, Risk::safe},
        // Filesystem creation and raw device writes.
        {"mkfs.ext4 /dev/sdb1", false, Risk::destructive},
        {"sudo /sbin/mkfs -t xfs /dev/sdc", false, Risk::destructive},
        {"dd if=/dev/zero of=/dev/sda bs=1M", false, Risk::destructive},
        {"dd if=image.iso of=/dev/disk/by-id/usb", false, Risk::destructive},
        {"dd if=/dev/zero of=/dev/null count=10", false, Risk::safe},
        {"dd if=/dev/sda of=backup.img", false, Risk::safe},
    };
    for (const auto& c : cases) {
        // The flag is part of the message because one command can appear in the table with both
        // flag values.
        EXPECT_EQ(Snippet::classifyRisk(c.command, c.flag), c.expected) << c.command << " flag=" << c.flag;
    }
    EXPECT_EQ(rawValue(Risk::destructive), "destructive");
}

TEST(SnippetHostKinds, NormalizedAndSupported) {
    using K = Snippet::HostKind;
    // Duplicates collapse and linux comes before kubernetes, although the input starts with
    // kubernetes.
    EXPECT_EQ(Snippet::normalizedHostKinds({K::kubernetes, K::linux, K::kubernetes}), (std::vector<K>{K::linux, K::kubernetes}));
    EXPECT_TRUE(Snippet::normalizedHostKinds({}).empty());

    Host host;
    host.name = "web";
    host.address = "10.0.0.1";
    // Without an explicit capability list the host supports linux but not docker. Setting a list
    // replaces that default instead of adding to it, so once docker alone is listed, linux is no
    // longer supported.
    EXPECT_TRUE(Snippet::isSupported(K::linux, host));
    EXPECT_TRUE(Snippet::isUnsupported(K::docker, host));
    host.capabilities = std::vector<Host::Capability>{Host::Capability::docker};
    EXPECT_TRUE(Snippet::isSupported(K::docker, host));
    EXPECT_FALSE(Snippet::isSupported(K::linux, host));
}

TEST(SnippetJSON, ReadingAndRoundTrip) {
    const nlohmann::json valid = {{"id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
                                  {"title", "Pods"},
                                  {"command", "kubectl get pods"},
                                  {"category", "Kubernetes"},
                                  {"isFavorite", true},
                                  {"requiresConfirmation", false},
                                  {"requiresSudo", false},
                                  {"supportedHostKinds", {"K8S", "LINUX", "K8S"}},
                                  {"createdAt", "2025-03-01T11:15:09Z"},
                                  {"updatedAt", "2025-03-01T11:15:10Z"}};
    const auto read = fromJSON<Snippet>(valid, DateCoding::iso8601);
    EXPECT_EQ(read.category, Snippet::Category::kubernetes);
    EXPECT_EQ(read.supportedHostKinds.size(), 3u);  // order and duplicates kept
    // Stored texts are case-sensitive and differ in style: the category is "Kubernetes" while the
    // host kind is "K8S".
    test::checkReading<Snippet>(valid,
                                {
                                    {"category lower case", test::setting("category", "kubernetes"), false},
                                    {"null flag", test::setting("isFavorite", nullptr), false},
                                    {"missing host kinds", test::removing("supportedHostKinds"), false},
                                    {"host kind lower case", test::setting("supportedHostKinds", {"k8s"}), false},
                                    {"missing updatedAt", test::removing("updatedAt"), false},
                                },
                                DateCoding::iso8601);
    auto written = valid;
    // The id is read in lower case but written in upper case, which is the one difference from the
    // input.
    written["id"] = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    EXPECT_EQ(toJSON(read, DateCoding::iso8601), written);
    auto snippet = read;
    // ISO 8601 text with a fraction is not readable here, so the half second goes through the
    // numeric date coding.
    snippet.createdAt = Date{762520509.5};
    EXPECT_EQ(test::roundTrip(snippet, DateCoding::secondsSinceReferenceDate), snippet);
}

}  // namespace
}  // namespace kestrix
