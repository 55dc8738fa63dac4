#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace kestrix::test {

// Runs the Qt event loop until the condition holds or the deadline passes; returns the condition.
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    QDeadlineTimer timer(deadline);
    // Wakes the loop now and then so the deadline is seen even when nothing else happens.
    QTimer wakeUp;
    wakeUp.start(20);
    while (!condition() && !timer.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return condition();
}

}  // namespace kestrix::test
