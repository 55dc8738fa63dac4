#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "sftp/SFTPChannel.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"

namespace kestrix::test {

// An SFTP server run as a child process; its stdin and stdout (one socket) are the channel's byte stream.
class SFTPProcessChannel : public SFTPChannel {
public:
    SFTPProcessChannel(boost::asio::any_io_executor executor, const std::filesystem::path& program,
                       const std::vector<std::string>& arguments);
    ~SFTPProcessChannel() override;

    boost::asio::awaitable<void> write(std::span<const std::uint8_t> bytes) override;
    boost::asio::awaitable<std::size_t> readSome(std::span<std::uint8_t> into) override;
    bool isOpen() const override;
    boost::asio::awaitable<void> close() override;

    // Kills the server at once, as a crash or a dropped connection would.
    void kill();
    // Counts channels whose close() ran, across the channels of one opener.
    void countClosesIn(std::shared_ptr<int> counter) { closes_ = std::move(counter); }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::shared_ptr<int> closes_;
    bool failed_ = false;
    bool closed_ = false;
};

inline const std::filesystem::path kOpenSSHSFTPServer = "/usr/lib/openssh/sftp-server";

// A request for the local server; only its time-out matters to a process channel.
inline SSHConnectionRequest localServerRequest(double operationTimeoutSeconds = 30) {
    SSHConnectionRequest request;
    request.host.hostname = "127.0.0.1";
    request.host.username = "tester";
    request.authMethod = SSHAuthMethod::password("secret");
    request.operationTimeout = operationTimeoutSeconds;
    return request;
}

// An opener that starts `program` with `arguments`; `opened` (when given) sees the channel it made.
SFTPChannelOpener processChannelOpener(boost::asio::any_io_executor executor, std::filesystem::path program,
                                       std::vector<std::string> arguments, SFTPProcessChannel** opened = nullptr,
                                       std::shared_ptr<int> closes = nullptr);

}  // namespace kestrix::test
