#include "platform/qt/ScreenLockObserver.hpp"

#include <atomic>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariant>

#include <unistd.h>

namespace kestrix {

namespace {

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString logindSession = QStringLiteral("org.freedesktop.login1.Session");
// Start-up waits this long at most for logind to name the session.
constexpr int logindTimeoutMilliseconds = 2000;

QString privateConnectionName(const char* bus) {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("kestrix-screen-lock-%1-%2").arg(QLatin1String(bus)).arg(++counter);
}

std::optional<QString> sessionPath(const QDBusConnection& bus, const QString& method, const QVariant& argument) {
    auto call = QDBusMessage::createMethodCall(logindService, logindPath, logindManager, method);
    call << argument;
    const QDBusMessage reply = bus.call(call, QDBus::Block, logindTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    const auto path = qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path();
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace

class ScreenLockObserver::Receiver final : public QObject {
    Q_OBJECT

public:
    Receiver(ScreenLockObserver& owner, QDBusConnection session, std::optional<QDBusConnection> system,
             QStringList privateConnections)
        : owner_(owner), session_(std::move(session)), system_(std::move(system)),
          privateConnections_(std::move(privateConnections)) {
        if (session_.isConnected()) {
            for (const auto& path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
                if (session_.connect(screenSaverService, path, screenSaverInterface, QStringLiteral("ActiveChanged"), this,
                                     SLOT(screenSaverActiveChanged(bool)))) {
                    listensToScreenSaver_ = true;
                }
            }
        }
        if (system_ && system_->isConnected()) {
            // Not every process runs inside a login session; "auto" is then the user's display session.
            auto path = sessionPath(*system_, QStringLiteral("GetSessionByPID"), QVariant::fromValue(static_cast<uint>(::getpid())));
            if (!path) path = sessionPath(*system_, QStringLiteral("GetSession"), QStringLiteral("auto"));
            if (path) {
                listensToLogind_ = system_->connect(logindService, *path, logindSession, QStringLiteral("Lock"), this,
                                                    SLOT(sessionLocked()));
            }
        }
    }

    ~Receiver() override {
        for (const auto& name : privateConnections_) QDBusConnection::disconnectFromBus(name);
    }

    bool listensToScreenSaver() const { return listensToScreenSaver_; }
    bool listensToLogind() const { return listensToLogind_; }

public Q_SLOTS:
    void screenSaverActiveChanged(bool active) { owner_.screenSaverActiveChanged(active); }
    void sessionLocked() { owner_.sessionLocked(); }

private:
    ScreenLockObserver& owner_;
    QDBusConnection session_;
    std::optional<QDBusConnection> system_;
    QStringList privateConnections_;
    bool listensToScreenSaver_ = false;
    bool listensToLogind_ = false;
};

ScreenLockObserver::ScreenLockObserver() = default;

ScreenLockObserver::ScreenLockObserver(const std::string& sessionBusAddress, const std::optional<std::string>& systemBusAddress) {
    QStringList names;
    const QString sessionName = privateConnectionName("session");
    names << sessionName;
    auto session = QDBusConnection::connectToBus(QString::fromStdString(sessionBusAddress), sessionName);
    std::optional<QDBusConnection> system;
    if (systemBusAddress) {
        const QString systemName = privateConnectionName("system");
        names << systemName;
        system = QDBusConnection::connectToBus(QString::fromStdString(*systemBusAddress), systemName);
    }
    receiver_ = std::make_unique<Receiver>(*this, std::move(session), std::move(system), std::move(names));
}

ScreenLockObserver::~ScreenLockObserver() = default;

ScreenLockObserver::Receiver& ScreenLockObserver::receiver() const {
    if (!receiver_) {
        auto& owner = const_cast<ScreenLockObserver&>(*this);
        receiver_ = std::make_unique<Receiver>(owner, QDBusConnection::sessionBus(), QDBusConnection::systemBus(), QStringList{});
    }
    return *receiver_;
}

boost::signals2::connection ScreenLockObserver::onScreenLocked(std::function<void()> handler) {
    receiver();
    return screenLocked_.connect(std::move(handler));
}

bool ScreenLockObserver::listensToScreenSaver() const { return receiver().listensToScreenSaver(); }

bool ScreenLockObserver::listensToLogind() const { return receiver().listensToLogind(); }

void ScreenLockObserver::screenSaverActiveChanged(bool active) {
    const bool wasActive = screenSaverActive_;
    screenSaverActive_ = active;
    if (active && !wasActive) screenLocked_();
}

void ScreenLockObserver::sessionLocked() { screenLocked_(); }

}  // namespace kestrix

#include "ScreenLockObserver.moc"
