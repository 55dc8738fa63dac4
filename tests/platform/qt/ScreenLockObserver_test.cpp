/*
 * Checks that ScreenLockObserver reports a screen lock from two D-Bus sources, the screen saver's
 * signals and logind's signals for one session. Each test starts a private bus, connects a BusPeer
 * that plays the services, and then builds the observer on that bus's address. The peer comes
 * first because the observer settles which sources it listens to while it is being built. Most
 * checks go through tables of steps that send a signal and compare the number of locks reported so
 * far.
 */
#include "platform/qt/ScreenLockObserver.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <gtest/gtest.h>

#include <unistd.h>

#include "QtTestApplication.hpp"
#include "platform/qt/DBusTestPeers.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

using test::BusPeer;
using test::PrivateBus;

// The session the peer names for this process in the logind tests; signals on other session paths
// stand for somebody else's lock.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_7");

// One signal to send and the total of locks expected after it. The total runs over the whole
// table, so a step that should report nothing repeats the number before it.
struct Step {
    const char* name;
    std::function<void(BusPeer&)> act;
    int locks;
};

// Subscribes once and plays the steps in order against one observer, so the state left by a step
// carries over to the next. The count starts at zero in each call, whatever the observer reported
// earlier.
void runSteps(BusPeer& peer, ScreenLockObserver& observer, const std::vector<Step>& steps) {
    int locks = 0;
    // Disconnects on return, so the handler cannot outlive the local counter it refers to.
    const boost::signals2::scoped_connection subscription = observer.onScreenLocked([&] { ++locks; });
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(peer);
        EXPECT_EQ(locks, step.locks);
    }
}

TEST(ScreenLockObserverTest, ScreenSaverActivationFiresOncePerLock) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    BusPeer peer(bus.address(), std::nullopt, std::nullopt);
    ASSERT_TRUE(peer.connected());
    // Without a system bus address the observer has no logind to listen to, which leaves the
    // screen saver as the single source.
    ScreenLockObserver observer(bus.address().toStdString(), std::nullopt);
    EXPECT_TRUE(observer.listensToScreenSaver());
    EXPECT_FALSE(observer.listensToLogind());

    const QString freedesktop = QStringLiteral("/org/freedesktop/ScreenSaver");
    const QString shortPath = QStringLiteral("/ScreenSaver");
    // The first four steps each differ from a real lock in one respect and leave the total at 0.
    // After that a lock on one path gives 1, its repeat on the other path is the same lock and
    // stays at 1, and the unlock clears the state so the next activation gives 2.
    runSteps(peer, observer,
             {
                 {"deactivation", [&](BusPeer& p) { p.screenSaver(freedesktop, false); }, 0},
                 {"another interface", [&](BusPeer& p) { p.screenSaver(freedesktop, true, QStringLiteral("org.gnome.ScreenSaver")); }, 0},
                 {"another path", [&](BusPeer& p) { p.screenSaver(QStringLiteral("/org/gnome/ScreenSaver"), true); }, 0},
                 {"a client without the screen saver's name", [](BusPeer& p) { p.strangerScreenSaver(true); }, 0},
                 {"lock", [&](BusPeer& p) { p.screenSaver(freedesktop, true); }, 1},
                 {"the same lock on the short path", [&](BusPeer& p) { p.screenSaver(shortPath, true); }, 1},
                 {"unlock", [&](BusPeer& p) { p.screenSaver(shortPath, false); }, 1},
                 {"next lock on the short path", [&](BusPeer& p) { p.screenSaver(shortPath, true); }, 2},
             });
}

TEST(ScreenLockObserverTest, LogindLockOfThisSessionFires) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    BusPeer peer(bus.address(), sessionPath, std::nullopt);
    ASSERT_TRUE(peer.connected());
    // The one private bus serves as both session bus and system bus, so the peer can answer for
    // the screen saver and for logind.
    ScreenLockObserver observer(bus.address().toStdString(), bus.address().toStdString());
    EXPECT_TRUE(observer.listensToScreenSaver());
    ASSERT_TRUE(observer.listensToLogind());
    // The observer looked its session up by its own process id.
    EXPECT_EQ(peer.logind().askedProcess(), static_cast<unsigned>(::getpid()));

    const QString otherSession = QStringLiteral("/org/freedesktop/login1/session/_8");
    // Logind locks are not paired with unlocks: a second Lock counts again, giving 2, where a
    // repeated screen saver activation would not.
    runSteps(peer, observer,
             {
                 {"another session's lock", [&](BusPeer& p) { p.session(otherSession, QStringLiteral("Lock")); }, 0},
                 {"lock", [](BusPeer& p) { p.session(sessionPath, QStringLiteral("Lock")); }, 1},
                 {"another member", [](BusPeer& p) { p.session(sessionPath, QStringLiteral("Unlock")); }, 1},
                 {"next lock with no unlock notice between", [](BusPeer& p) { p.session(sessionPath, QStringLiteral("Lock")); }, 2},
             });
}

TEST(ScreenLockObserverTest, LogindIsSkippedWhenItCannotNameTheSession) {
    // byProcess is the session the peer gives for the process id and automatic the one it gives as
    // the display session; empty means the peer has none to give. The process's own session wins
    // when both are there.
    struct Case {
        const char* name;
        std::optional<QString> byProcess;
        std::optional<QString> automatic;
        bool systemBusReachable;
        bool listensToLogind;
    };
    const QString displaySession = QStringLiteral("/org/freedesktop/login1/session/c2");
    const std::vector<Case> cases = {
        {"the process's session", sessionPath, displaySession, true, true},
        {"the display session when the process has none", std::nullopt, displaySession, true, true},
        {"no session", std::nullopt, std::nullopt, true, false},
        {"no system bus", sessionPath, displaySession, false, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty());
        BusPeer peer(bus.address(), testCase.byProcess, testCase.automatic);
        ASSERT_TRUE(peer.connected());
        // No bus is started at this path, so connecting to it fails and logind is left out while
        // the screen saver still works.
        const std::string unreachable = "unix:path=" + (test::processRuntimeFolder() / "no-bus").string();
        ScreenLockObserver observer(bus.address().toStdString(),
                                    testCase.systemBusReachable ? bus.address().toStdString() : unreachable);
        EXPECT_EQ(observer.listensToLogind(), testCase.listensToLogind);
        // The lock is sent even in the cases where logind is skipped; there it goes to a session
        // path the observer does not follow, and the total stays 0.
        const QString expectedSession = testCase.byProcess.value_or(displaySession);
        // The two sources add up: with logind the lock gives 1 and the screen saver 2, without it
        // they give 0 and 1. The screen saver must keep working in each case.
        runSteps(peer, observer,
                 {
                     {"logind lock", [&](BusPeer& p) { p.session(expectedSession, QStringLiteral("Lock")); }, testCase.listensToLogind ? 1 : 0},
                     {"screen saver", [](BusPeer& p) { p.screenSaver(QStringLiteral("/ScreenSaver"), true); },
                      testCase.listensToLogind ? 2 : 1},
                 });
    }
}

TEST(ScreenLockObserverTest, HandlersStopWithTheirConnection) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    BusPeer peer(bus.address(), std::nullopt, std::nullopt);
    ScreenLockObserver observer(bus.address().toStdString(), std::nullopt);
    int kept = 0;
    int dropped = 0;
    const boost::signals2::scoped_connection keep = observer.onScreenLocked([&] { ++kept; });
    // Disconnected before a signal is sent. The kept handler's count of 1 proves that the signal
    // did arrive, so the 0 of this one is due to the disconnect.
    observer.onScreenLocked([&] { ++dropped; }).disconnect();
    peer.screenSaver(QStringLiteral("/ScreenSaver"), true);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
}

}  // namespace
}  // namespace kestrix
