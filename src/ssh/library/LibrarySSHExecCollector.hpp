#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHError.hpp"
#include "ssh/library/LibraryCompletion.hpp"
#include "ssh/core/SSHCommandResult.hpp"

namespace kestrix {

// Gathers one exec channel's output (each stream capped), its exit status and how it ended.
class LibrarySSHExecCollector {
public:
    void append(std::span<const std::uint8_t> bytes, bool isStderr);
    void setExitStatus(std::uint32_t status);
    void finish();
    void fail(SSHError error);
    // The result once the channel closed; a channel that failed throws its error, even when it failed
    // before anyone asked.
    boost::asio::awaitable<SSHCommandResult> result();

private:
    SSHCommandResult snapshotLocked() const;

    mutable std::mutex lock_;
    SSHCommandResult collected_;
    std::optional<SSHError> failure_;
    std::shared_ptr<LibraryCompletion<SSHCommandResult>> continuation_;
    bool isFinished_ = false;
};

}  // namespace kestrix
