#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

class QLocalServer;

namespace kestrix::app {

// One running window per user: the first start listens on a local socket, a later start hands over to it
// (the running one brings its window forward) and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome { primary, handedOver };

    // "kestrix.socket" in the user's private runtime folder, else a name carrying the user's id.
    static QString defaultSocketName();

    explicit SingleInstance(QString socketName = defaultSocketName());
    ~SingleInstance() override;

    // Hands over to a running instance when one answers; otherwise listens, so that later starts call
    // `onActivationRequest`. A socket left behind by a crashed instance is replaced.
    Outcome claim(std::function<void()> onActivationRequest);

private:
    void readRequest();

    QString socketName_;
    std::function<void()> onActivationRequest_;
    QLocalServer* server_ = nullptr;
};

}  // namespace kestrix::app
