#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"

namespace kestrix {

// The byte stream of an open "sftp" subsystem: what the client needs of the channel beneath it.
// Reads and writes must honour per-operation cancellation, so that a timed-out wait can end. Destroying
// a channel that is still open disconnects its session, so a dropped client leaks no connection.
class SFTPChannel {
public:
    virtual ~SFTPChannel() = default;

    // Hands every byte to the channel, in order; it may return once the bytes are queued for sending, and
    // a failure to send them then shows at a later write or read. Throws SSHError when the channel fails.
    virtual boost::asio::awaitable<void> write(std::span<const std::uint8_t> bytes) = 0;
    // Waits for the next received bytes (at least one) and copies them into `into`. Throws SSHError at the
    // end of the stream or when the channel fails.
    virtual boost::asio::awaitable<std::size_t> readSome(std::span<std::uint8_t> into) = 0;
    // Copies bytes already received into `into` without waiting; 0 when none are at hand. The end of the
    // stream and failures are left for readSome.
    virtual std::size_t takeReceived(std::span<std::uint8_t> into) {
        (void)into;
        return 0;
    }
    // True while the channel and the session beneath it are usable.
    virtual bool isOpen() const = 0;
    // Closes the channel and disconnects the session beneath it; pending reads and writes fail. Never
    // throws; closing again does nothing.
    virtual boost::asio::awaitable<void> close() = 0;
    // Drops any secrets the session beneath keeps for reconnecting.
    virtual void discardStoredSecrets() {}
};

// Opens a session for the request (secrets included) and its "sftp" subsystem; throws the session's
// error. A session whose subsystem could not be opened is disconnected by the opener before it throws.
using SFTPChannelOpener =
    std::function<boost::asio::awaitable<std::unique_ptr<SFTPChannel>>(const SSHConnectionRequest& request)>;

}  // namespace kestrix
