#include "platform/qt/QtMainThreadExecutor.hpp"

#include <stdexcept>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

namespace kestrix {

namespace {

const QEvent::Type workEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class WorkEvent final : public QEvent {
public:
    explicit WorkEvent(std::unique_ptr<QtMainThreadContext::Work> work) : QEvent(workEventType), work_(std::move(work)) {}
    void run() {
        // Taken out first so the work is gone by the time the event is, whatever the work does.
        auto work = std::move(work_);
        work->run();
    }

private:
    std::unique_ptr<QtMainThreadContext::Work> work_;
};

// Receives the queued work in the main thread's event loop. Qt deletes events still queued for it when
// it goes, and with them the work they carry.
class WorkTarget final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != workEventType) return QObject::event(event);
        static_cast<WorkEvent*>(event)->run();
        return true;
    }
};

}  // namespace

void QtMainThreadContext::TargetDeleter::operator()(QObject* target) const { delete target; }

namespace {

QThread* mainThread() {
    auto* application = QCoreApplication::instance();
    if (!application) throw std::logic_error("the Qt main-thread context needs a QCoreApplication");
    if (QThread::currentThread() != application->thread()) {
        throw std::logic_error("the Qt main-thread context must be made on the main thread");
    }
    return application->thread();
}

}  // namespace

QtMainThreadContext::QtMainThreadContext() : thread_(mainThread()), target_(new WorkTarget) {}

QtMainThreadContext::~QtMainThreadContext() {
    stop();
    destroy();
}

// Services first (a timer's own thread stops here), then the queued work, whose handlers may still
// release I/O objects into services that are shut down but not yet destroyed.
void QtMainThreadContext::stop() {
    shutdown();
    closeQueue();
}

QtMainThreadContext::Target QtMainThreadContext::takeTarget() {
    std::lock_guard lock(mutex_);
    open_ = false;
    return std::move(target_);
}

// The queued work goes with the target, after the lock is released: dropping it may queue more.
void QtMainThreadContext::closeQueue() { takeTarget().reset(); }

bool QtMainThreadContext::runningInThisThread() const noexcept { return open_ && QThread::currentThread() == thread_; }

void QtMainThreadContext::post(std::unique_ptr<Work> work) {
    std::unique_lock lock(mutex_);
    if (!target_) {
        lock.unlock();
        return;  // the work is dropped here, outside the lock
    }
    QCoreApplication::postEvent(target_.get(), new WorkEvent(std::move(work)));
}

}  // namespace kestrix
