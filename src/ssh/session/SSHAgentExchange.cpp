// GCC 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "ssh/session/SSHAgentExchange.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <filesystem>
#include <memory>

#include <boost/asio/co_spawn.hpp>

#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/session/SSHAsyncPrimitives.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

void throwIfCancelled(const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted) throwCancellation();
}

}  // namespace

asio::awaitable<ByteBuffer> performAgentRequestAsync(std::string socketPath, ByteBuffer message) {
    if (socketPath.size() + 1 > sshagent::maximumSocketPathBytes + 1) {
        throw SSHError::authenticationFailed("Calea către socket-ul ssh-agent este prea lungă");
    }
    asio::local::stream_protocol::socket socket(co_await asio::this_coro::executor);
    auto [connectError] =
        co_await socket.async_connect(asio::local::stream_protocol::endpoint(socketPath), asio::as_tuple(asio::use_awaitable));
    throwIfCancelled(connectError);
    if (connectError) throw SSHError::authenticationFailed("Nu s-a putut conecta la ssh-agent: " + connectError.message());

    ByteBuffer framed;
    framed.reserve(message.size() + 4);
    appendSSHUInt32(framed, static_cast<std::uint32_t>(message.size()));
    framed.insert(framed.end(), message.begin(), message.end());
    auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(framed), asio::as_tuple(asio::use_awaitable));
    throwIfCancelled(writeError);
    if (writeError) throw SSHError::authenticationFailed("Scrierea către ssh-agent a eșuat: " + writeError.message());

    auto readFailure = [](const boost::system::error_code& ec) {
        if (ec == asio::error::eof) {
            return SSHError::authenticationFailed("ssh-agent a închis conexiunea înainte de răspunsul complet");
        }
        return SSHError::authenticationFailed("Citirea din ssh-agent a eșuat: " + ec.message());
    };
    std::uint8_t header[4];
    auto [headerError, headerBytes] = co_await asio::async_read(socket, asio::buffer(header), asio::as_tuple(asio::use_awaitable));
    throwIfCancelled(headerError);
    if (headerError) throw readFailure(headerError);
    const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                 (std::uint32_t{header[2]} << 8) | header[3];
    if (length > sshagent::maximumAnswerBytes) {
        throw SSHError::authenticationFailed("ssh-agent a returnat un răspuns prea mare (" + std::to_string(length) + " bytes)");
    }
    ByteBuffer answer(length);
    auto [bodyError, bodyBytes] = co_await asio::async_read(socket, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
    throwIfCancelled(bodyError);
    if (bodyError) throw readFailure(bodyError);
    co_return answer;
}

asio::awaitable<SSHLoadedAgentIdentity> loadIdentityIntoSharedAgent(asio::any_io_executor executor, std::string path,
                                                                    std::optional<std::string> passphrase,
                                                                    std::optional<int> lifetime) {
    // The coordinator's child processes may outlive this wait; the caller stops waiting when cancelled.
    struct Outcome {
        explicit Outcome(const asio::any_io_executor& executor) : waiters(executor) {}
        AsyncWaiterList waiters;
        std::optional<SSHAgentCoordinator::LoadedIdentity> identity;
        bool finished = false;
    };
    auto outcome = std::make_shared<Outcome>(executor);
    asio::co_spawn(executor, SSHAgentCoordinator::shared().loadIdentity(std::move(path), std::move(passphrase), lifetime),
                   [outcome](std::exception_ptr error, SSHAgentCoordinator::LoadedIdentity identity) {
                       outcome->finished = true;
                       if (error) {
                           outcome->waiters.failAll(error);
                       } else {
                           outcome->identity = std::move(identity);
                           outcome->waiters.resumeAll();
                       }
                   });
    co_await outcome->waiters.wait();
    co_return SSHLoadedAgentIdentity{outcome->identity->identity, outcome->identity->socketPath};
}

std::optional<std::string> sharedEphemeralAgentSocketPath() {
    const auto agent = SSHAgentCoordinator::shared().ephemeralAgent();
    if (!agent) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::exists(agent->socketPath, ec)) return std::nullopt;
    return agent->socketPath;
}

}  // namespace kestrix
