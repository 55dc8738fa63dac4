#pragma once

#include <functional>
#include <utility>

#include <QObject>
#include <QTimer>

namespace kestrix {

// Calls `refresh` once on the next turn of the Qt loop however often it is asked before then; nothing once
// `owner` is gone. Kept as a member of the owner.
class CoalescedRefresh {
public:
    CoalescedRefresh(QObject* owner, std::function<void()> refresh) : owner_(owner), refresh_(std::move(refresh)) {}
    CoalescedRefresh(const CoalescedRefresh&) = delete;
    CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

    void schedule() {
        if (scheduled_) return;
        scheduled_ = true;
        QTimer::singleShot(0, owner_, [this] {
            scheduled_ = false;
            refresh_();
        });
    }

    bool isScheduled() const { return scheduled_; }

private:
    QObject* owner_;
    std::function<void()> refresh_;
    bool scheduled_ = false;
};

}  // namespace kestrix
