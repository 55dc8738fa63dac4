#include "ssh/front/NetworkRuntime.hpp"

#include "platform/EventLoop.hpp"
#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/library/LibrarySSHRuntime.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SSHSocketRuntime.hpp"

namespace kestrix {

NetworkRuntime::NetworkRuntime()
    : blocking_(std::make_unique<EventLoop>(1, "kestrix-files")),
      sockets_(std::make_unique<SSHSocketRuntime>()),
      library_(std::make_unique<LibrarySSHRuntime>()),
      limiter_(std::make_shared<NetworkConnectionLimiter>()),
      agents_(SSHAgentCoordinator::create(library_->executor())) {}

NetworkRuntime::~NetworkRuntime() {
    agents_.reset();
    limiter_.reset();
    // Handlers on one loop may hold work or objects of another: stop every loop (file work in progress
    // ends first, so it hands its result to a loop that still exists), discard what each still holds,
    // and only then free them.
    blocking_->stop();
    sockets_->loop().stop();
    library_->stop();
    blocking_->discardPending();
    sockets_->loop().discardPending();
    library_->discardPending();
    library_.reset();
    sockets_.reset();
    blocking_.reset();
}

boost::asio::any_io_executor NetworkRuntime::socketExecutor() const { return sockets_->executor(); }

boost::asio::any_io_executor NetworkRuntime::groupExecutor() const { return library_->executor(); }

boost::asio::any_io_executor NetworkRuntime::blockingExecutor() const { return blocking_->executor(); }

}  // namespace kestrix
