#pragma once

#include <functional>

#include <boost/signals2/connection.hpp>

namespace kestrix {

// Tells the application that the user's screen has locked, on the main thread, once per lock.
class ScreenLockNotifier {
public:
    virtual ~ScreenLockNotifier() = default;

    // The handler runs on the main thread; disconnect (or drop a scoped connection) to stop.
    virtual boost::signals2::connection onScreenLocked(std::function<void()> handler) = 0;
};

}  // namespace kestrix
