#include "ssh/front/NetworkRuntime.hpp"

#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/library/LibrarySSHRuntime.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SSHSocketRuntime.hpp"

namespace kestrix {

NetworkRuntime::NetworkRuntime()
    : sockets_(std::make_unique<SSHSocketRuntime>()),
      library_(std::make_unique<LibrarySSHRuntime>()),
      limiter_(std::make_shared<NetworkConnectionLimiter>()),
      agents_(SSHAgentCoordinator::create(library_->executor())) {}

NetworkRuntime::~NetworkRuntime() {
    agents_.reset();
    limiter_.reset();
    // Handlers on either loop may hold work or objects of the other: stop both, discard what both
    // still hold, and only then free them.
    sockets_->loop().stop();
    library_->loop().stop();
    sockets_->loop().discardPending();
    library_->loop().discardPending();
    library_.reset();
    sockets_.reset();
}

boost::asio::any_io_executor NetworkRuntime::socketExecutor() const { return sockets_->executor(); }

boost::asio::any_io_executor NetworkRuntime::groupExecutor() const { return library_->executor(); }

}  // namespace kestrix
