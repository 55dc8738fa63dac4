#include "ssh/session/ChannelRuntime.hpp"

namespace kestrix {

LocalWindowUpdate consumeLocalWindow(std::uint32_t remaining, std::uint32_t initialWindow, std::uint64_t received) {
    if (received < remaining && remaining - received > initialWindow / 2) {
        return {static_cast<std::uint32_t>(remaining - received), 0};
    }
    const std::uint32_t left = received < remaining ? static_cast<std::uint32_t>(remaining - received) : 0;
    return {initialWindow, initialWindow - left};
}

}  // namespace kestrix
