#include "platform/qt/ScreenLockObserver.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

#include "QtTestApplication.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_7");

// A private session bus for one test; the user's bus is never reached.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork"),
                              QStringLiteral("--address=unix:dir=") + QString::fromStdString(test::processRuntimeFolder().string())});
        daemon_.start();
        while (daemon_.state() != QProcess::NotRunning && !daemon_.canReadLine()) daemon_.waitForReadyRead(20000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(20000)) daemon_.kill();
        daemon_.waitForFinished(20000);
    }

    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// Answers logind's session look-ups the way a test case wants.
class FakeLogind final : public QDBusVirtualObject {
public:
    FakeLogind(std::optional<QString> byProcess, std::optional<QString> automatic)
        : byProcess_(std::move(byProcess)), automatic_(std::move(automatic)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != logindManager) return false;
        std::optional<QString> path;
        if (message.member() == QStringLiteral("GetSessionByPID") && message.arguments().size() == 1) {
            askedProcess_ = message.arguments().front().toUInt();
            path = byProcess_;
        } else if (message.member() == QStringLiteral("GetSession") && message.arguments().size() == 1 &&
                   message.arguments().front().toString() == QStringLiteral("auto")) {
            path = automatic_;
        }
        if (path) {
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(*path))));
        } else {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("no session")));
        }
        return true;
    }

    std::optional<unsigned> askedProcess() const { return askedProcess_; }

private:
    std::optional<QString> byProcess_;
    std::optional<QString> automatic_;
    std::optional<unsigned> askedProcess_;
};

// The other side of the bus: owns the screen saver's and logind's names, answers logind's calls from a
// thread of its own (the observer asks while it is being made, on the main thread) and sends signals.
class BusPeer {
public:
    BusPeer(const QString& address, std::optional<QString> byProcess, std::optional<QString> automatic)
        : connection_(QDBusConnection::connectToBus(address, QStringLiteral("peer"))),
          stranger_(QDBusConnection::connectToBus(address, QStringLiteral("stranger"))),
          logind_(std::make_unique<FakeLogind>(std::move(byProcess), std::move(automatic))) {
        thread_.start();
        logind_->moveToThread(&thread_);
        connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), logind_.get());
        connection_.interface()->registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
        connection_.interface()->registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~BusPeer() {
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
        thread_.quit();
        thread_.wait();
    }

    bool connected() const { return connection_.isConnected() && stranger_.isConnected(); }
    const FakeLogind& logind() const { return *logind_; }

    void screenSaver(const QString& path, bool active, const QString& interface = QStringLiteral("org.freedesktop.ScreenSaver")) {
        send(connection_, QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged")) << active);
    }
    // The same notice from a client that does not own the screen saver's name.
    void strangerScreenSaver(bool active) {
        send(stranger_, QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                   QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"))
                            << active);
    }
    void session(const QString& path, const QString& member) {
        send(connection_, QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.login1.Session"), member));
    }

private:
    // A connection answers Peer.Ping only after handling what reached it before, so once every other client
    // has answered, the signal has been handed to the main thread's event queue.
    void send(QDBusConnection& from, const QDBusMessage& signal) {
        from.send(signal);
        const QStringList names = connection_.interface()->registeredServiceNames().value();
        for (const auto& name : names) {
            if (!name.startsWith(u':') || name == connection_.baseService() || name == stranger_.baseService()) continue;
            const auto ping = QDBusMessage::createMethodCall(name, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
            from.call(ping, QDBus::Block, 20000);
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    QDBusConnection connection_;
    QDBusConnection stranger_;
    QThread thread_;
    std::unique_ptr<FakeLogind> logind_;
};

struct Step {
    const char* name;
    std::function<void(BusPeer&)> act;
    int locks;
};

void runSteps(BusPeer& peer, ScreenLockObserver& observer, const std::vector<Step>& steps) {
    int locks = 0;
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
    ScreenLockObserver observer(bus.address().toStdString(), std::nullopt);
    EXPECT_TRUE(observer.listensToScreenSaver());
    EXPECT_FALSE(observer.listensToLogind());

    const QString freedesktop = QStringLiteral("/org/freedesktop/ScreenSaver");
    const QString shortPath = QStringLiteral("/ScreenSaver");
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
    ScreenLockObserver observer(bus.address().toStdString(), bus.address().toStdString());
    EXPECT_TRUE(observer.listensToScreenSaver());
    ASSERT_TRUE(observer.listensToLogind());
    EXPECT_EQ(peer.logind().askedProcess(), static_cast<unsigned>(::getpid()));

    const QString otherSession = QStringLiteral("/org/freedesktop/login1/session/_8");
    runSteps(peer, observer,
             {
                 {"another session's lock", [&](BusPeer& p) { p.session(otherSession, QStringLiteral("Lock")); }, 0},
                 {"lock", [](BusPeer& p) { p.session(sessionPath, QStringLiteral("Lock")); }, 1},
                 {"another member", [](BusPeer& p) { p.session(sessionPath, QStringLiteral("Unlock")); }, 1},
                 {"next lock with no unlock notice between", [](BusPeer& p) { p.session(sessionPath, QStringLiteral("Lock")); }, 2},
             });
}

TEST(ScreenLockObserverTest, LogindIsSkippedWhenItCannotNameTheSession) {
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
        const std::string unreachable = "unix:path=" + (test::processRuntimeFolder() / "no-bus").string();
        ScreenLockObserver observer(bus.address().toStdString(),
                                    testCase.systemBusReachable ? bus.address().toStdString() : unreachable);
        EXPECT_EQ(observer.listensToLogind(), testCase.listensToLogind);
        const QString expectedSession = testCase.byProcess.value_or(displaySession);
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
    observer.onScreenLocked([&] { ++dropped; }).disconnect();
    peer.screenSaver(QStringLiteral("/ScreenSaver"), true);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
}

}  // namespace
}  // namespace kestrix
