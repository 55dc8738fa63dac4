/*
 * Checks that the in-memory store keys secrets by service and account together.
 */
#include <gtest/gtest.h>

#include "platform/InMemorySecretStore.hpp"

namespace kestrix {
namespace {

TEST(InMemorySecretStoreTest, StoresReplacesAndRemovesByServiceAndAccount) {
    InMemorySecretStore store;
    EXPECT_FALSE(store.get("svc", "acct"));
    store.set("svc", "acct", "one");
    store.set("svc", "other", "two");
    store.set("svc2", "acct", "three");
    EXPECT_EQ(store.get("svc", "acct"), "one");
    store.set("svc", "acct", "replaced");
    EXPECT_EQ(store.get("svc", "acct"), "replaced");
    // Three pairs were stored, and replacing one added no entry.
    EXPECT_EQ(store.count(), 3u);
    store.remove("svc", "acct");
    // Removing an account that was never stored must not fail or touch others.
    store.remove("svc", "missing");
    EXPECT_FALSE(store.get("svc", "acct"));
    EXPECT_EQ(store.get("svc2", "acct"), "three");
}

}  // namespace
}  // namespace kestrix
