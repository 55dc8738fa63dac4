#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/library/LibraryCompletion.hpp"

namespace kestrix {

class LibraryChildChannel;

// Blocks received on a subsystem or direct-tcpip channel, handed to readers whole and in order.
class LibraryChannelByteStream {
public:
    void append(ByteBuffer block);
    // The next block; after the queue drains, the failure or the close.
    boost::asio::awaitable<ByteBuffer> read();
    void markClosed();
    void fail(SSHError error);

    std::shared_ptr<LibraryChildChannel> channel() const;
    void attach(std::shared_ptr<LibraryChildChannel> channel);

private:
    mutable std::mutex lock_;
    std::shared_ptr<LibraryChildChannel> channel_;
    std::deque<ByteBuffer> inboundBatches_;
    std::deque<std::shared_ptr<LibraryCompletion<ByteBuffer>>> waiters_;
    std::optional<SSHError> terminalError_;
    bool isClosed_ = false;
};

}  // namespace kestrix
