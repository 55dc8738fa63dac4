#pragma once

#include <cstdint>

namespace kestrix {

// The one open channel of a session and both flow-control windows.
struct ChannelRuntime {
    std::uint32_t localChannelID = 0;
    std::uint32_t remoteChannelID = 0;
    std::uint32_t localInitialWindowSize = 0;
    std::uint32_t localWindowRemaining = 0;
    std::uint32_t remoteWindowRemaining = 0;
    std::uint32_t remoteMaximumPacketSize = 0;
    bool didSendEOF = false;
    bool didSendClose = false;
    bool didReceiveClose = false;

    friend bool operator==(const ChannelRuntime&, const ChannelRuntime&) = default;
};

// What to grant the server after `received` bytes arrived: nothing, or the top-up that restores the
// initial window once at most half of it would remain.
struct LocalWindowUpdate {
    std::uint32_t newRemaining = 0;
    std::uint32_t adjustment = 0;  // 0: no SSH_MSG_CHANNEL_WINDOW_ADJUST
};
LocalWindowUpdate consumeLocalWindow(std::uint32_t remaining, std::uint32_t initialWindow, std::uint64_t received);

}  // namespace kestrix
