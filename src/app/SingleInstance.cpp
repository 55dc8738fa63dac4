#include "app/SingleInstance.hpp"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

namespace kestrix::app {

namespace {

constexpr char activationRequest[] = "activate\n";
constexpr int handOverWaitMilliseconds = 1000;

}  // namespace

QString SingleInstance::defaultSocketName() {
    // The runtime folder is the user's own (Qt makes a private one under the temporary folder when the
    // session has none), so no other user can answer in the running instance's place.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) return QDir(runtime).filePath(QStringLiteral("kestrix.socket"));
    return QStringLiteral("kestrix-%1").arg(::getuid());
}

SingleInstance::SingleInstance(QString socketName) : socketName_(std::move(socketName)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::claim(std::function<void()> onActivationRequest) {
    {
        QLocalSocket socket;
        socket.connectToServer(socketName_);
        if (socket.waitForConnected(handOverWaitMilliseconds)) {
            socket.write(activationRequest);
            socket.waitForBytesWritten(handOverWaitMilliseconds);
            socket.disconnectFromServer();
            return Outcome::handedOver;
        }
    }
    onActivationRequest_ = std::move(onActivationRequest);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered, so a socket file there is a dead instance's.
    QLocalServer::removeServer(socketName_);
    server_->listen(socketName_);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readRequest);
    return Outcome::primary;
}

void SingleInstance::readRequest() {
    while (auto* connection = server_->nextPendingConnection()) {
        QPointer<QLocalSocket> socket(connection);
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        const auto handle = [this, socket] {
            if (!socket) return;
            while (socket->canReadLine()) {
                if (socket->readLine(64) == activationRequest && onActivationRequest_) onActivationRequest_();
            }
            // A peer that sends more than a request line is not one of ours.
            if (socket->bytesAvailable() > 64) socket->abort();
        };
        connect(connection, &QLocalSocket::readyRead, this, handle);
        handle();
    }
}

}  // namespace kestrix::app
