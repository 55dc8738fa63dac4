#pragma once

#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>

#include "support/TestEnvironment.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define KESTRIX_TEST_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIX_TEST_LEAK_CHECKS 1
#endif
#endif
#ifdef KESTRIX_TEST_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace kestrix::test {

inline const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");

// A private session bus for one test; the user's bus is never reached.
class PrivateBus {
public:
    PrivateBus() {
        // Qt's D-Bus manager thread, started by the process's first bus connection, lives until the process
        // exits, and is found unfreed when it has not ended by then.
        static const bool managerStarted = [] {
#ifdef KESTRIX_TEST_LEAK_CHECKS
            __lsan::ScopedDisabler untracked;
#endif
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("kestrix-manager-start"));
            QDBusConnection::disconnectFromBus(QStringLiteral("kestrix-manager-start"));
            return true;
        }();
        static_cast<void>(managerStarted);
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

}  // namespace kestrix::test
