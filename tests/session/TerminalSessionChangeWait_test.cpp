/*
 * Checks that a sleep watching chosen session properties ignores changes to others and ends on a
 * watched one. The sleeping coroutine runs on the fixture's executor, so it advances only while
 * runUntil turns that loop, and it reports back through an optional that stays empty until the
 * sleep is over.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "TerminalSessionFixture.hpp"
#include "session/TerminalSessionChangeWait.hpp"
#include "session/TerminalSessionTask.hpp"

namespace kestrix {
namespace terminal_session_change_wait_test {

using Property = TerminalSessionViewModel::Property;

// Built outside the coroutine: GCC 12 mishandles initializer lists in a coroutine's frame.
std::vector<Property> watched() { return {Property::totalCommandsCompleted, Property::lastError}; }

// An hour: within the test's limits only a wake-up ends it.
boost::asio::awaitable<void> sleepWatching(TerminalSessionViewModel& session, std::optional<bool>& ended) {
    auto sleep = terminal_session::sleepUntilChanged(session, std::chrono::hours(1), watched());
    ended = co_await std::move(sleep);
}

TEST(TerminalSessionChangeWaitTest, EndsWhenAWatchedPropertyIsPublishedAndNotBefore) {
    test::OfflineTerminalSession fixture;
    auto& session = *fixture.session;

    std::optional<bool> ended;
    auto task = TerminalSessionTask::spawn(fixture.executor(), sleepWatching(session, ended));
    session.changed(Property::lines);
    session.changed(Property::connectionState);
    int rounds = 0;
    // The round count also ends the wait: the 21st check returns true after 20 turns of 5 ms,
    // about 100 ms, so the result says nothing and ended is tested separately.
    fixture.runUntil([&] { return ended.has_value() || ++rounds > 20; });
    EXPECT_FALSE(ended.has_value()) << "a property nobody watches woke the sleep";

    session.changed(Property::totalCommandsCompleted);
    // Fatal on timeout, because the next line dereferences ended.
    ASSERT_TRUE(fixture.runUntil([&] { return ended.has_value(); }));
    EXPECT_TRUE(*ended);
}

}  // namespace terminal_session_change_wait_test
}  // namespace kestrix
