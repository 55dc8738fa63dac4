/*
 * Checks a pool that keeps shared objects under a pair of host id and purpose. FilledPool gives
 * each test six objects, three purposes for each of two hosts, and the tests look up, replace and
 * remove them one at a time or in bulk. After a removal they also look at what stayed, so a call
 * that takes too much fails as surely as one that takes too little.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/UUID.hpp"
#include "state/HostScopedObjectPool.hpp"

namespace kestrix {
namespace host_scoped_object_pool_test {

using Purpose = HostScopedSessionPurpose;

struct Kept {
    std::string name;
};

// Sorts the names so that the bulk removal tests compare contents without depending on the order
// in which the pool hands the objects back.
std::vector<std::string> names(const std::vector<std::shared_ptr<Kept>>& objects) {
    std::vector<std::string> result;
    for (const auto& object : objects) result.push_back(object->name);
    std::sort(result.begin(), result.end());
    return result;
}

// Two hosts with a split, a macro and a multi-exec object each.
struct FilledPool {
    FilledPool() {
        for (const auto& [host, label] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
            // Each name is the host label plus the suffix, so host a under Purpose::macro holds
            // "a-macro". Purpose::dashboard stays unfilled, which lets a test ask for a missing
            // purpose of a known host.
            for (const auto& [purpose, suffix] : {std::pair{Purpose::split, "-split"}, std::pair{Purpose::macro, "-macro"},
                                                  std::pair{Purpose::multiExec, "-multi"}}) {
                pool.setObject(std::make_shared<Kept>(Kept{std::string(label) + suffix}), host, purpose);
            }
        }
    }

    UUID a = UUID::random();
    UUID b = UUID::random();
    HostScopedObjectPool<Kept> pool;
};

TEST(HostScopedObjectPool, KeepsOneObjectPerHostAndPurpose) {
    FilledPool fixture;
    auto& pool = fixture.pool;
    EXPECT_EQ(pool.object(fixture.a, Purpose::split)->name, "a-split");
    EXPECT_EQ(pool.object(fixture.a, Purpose::macro)->name, "a-macro");
    EXPECT_EQ(pool.object(fixture.b, Purpose::split)->name, "b-split");
    EXPECT_EQ(pool.object(fixture.a, Purpose::dashboard), nullptr);
    EXPECT_EQ(pool.object(UUID::random(), Purpose::split), nullptr);

    // A second object under a key replaces the first.
    pool.setObject(std::make_shared<Kept>(Kept{"a-split-2"}), fixture.a, Purpose::split);
    EXPECT_EQ(pool.object(fixture.a, Purpose::split)->name, "a-split-2");
    // Still 2 hosts × 3 purposes = 6, because the replacement did not add an entry.
    EXPECT_EQ(pool.size(), 6u);

    const auto removed = pool.remove(fixture.a, Purpose::split);
    // Must stop the test on null, since the next line dereferences the result.
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->name, "a-split-2");
    EXPECT_EQ(pool.object(fixture.a, Purpose::split), nullptr);
    EXPECT_EQ(pool.remove(fixture.a, Purpose::split), nullptr) << "nothing is left to remove";
    EXPECT_EQ(pool.object(fixture.a, Purpose::macro)->name, "a-macro");
}

TEST(HostScopedObjectPool, BulkRemovalTakesOnlyItsPurposeOrItsHost) {
    {
        FilledPool fixture;
        EXPECT_EQ(names(fixture.pool.removeAll(Purpose::split)), (std::vector<std::string>{"a-split", "b-split"}));
        EXPECT_EQ(fixture.pool.size(), 4u);
        EXPECT_EQ(fixture.pool.object(fixture.a, Purpose::macro)->name, "a-macro");
        EXPECT_EQ(fixture.pool.object(fixture.b, Purpose::multiExec)->name, "b-multi");
        // A repeated bulk removal finds nothing and returns an empty list.
        EXPECT_TRUE(fixture.pool.removeAll(Purpose::split).empty());
    }
    {
        FilledPool fixture;
        EXPECT_EQ(names(fixture.pool.removeAllOfHost(fixture.a)),
                  (std::vector<std::string>{"a-macro", "a-multi", "a-split"}));
        // Host a gave up its 3 objects, and the 3 of host b remain.
        EXPECT_EQ(fixture.pool.size(), 3u);
        EXPECT_TRUE(fixture.pool.entriesOfHost(fixture.a).empty());
        EXPECT_EQ(fixture.pool.entriesOfHost(fixture.b).size(), 3u);
    }
}

}  // namespace host_scoped_object_pool_test
}  // namespace kestrix
