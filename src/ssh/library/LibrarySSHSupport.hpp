#pragma once

#include <exception>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

// Refuses, before any network activity, what the library back end does not carry.
void preflightLibraryRequest(const SSHConnectionRequest& request);

// An SSHError unchanged; a cancellation as `disconnected`; anything else as `unknown` naming the label.
SSHError mapLibraryChannelError(std::exception_ptr error, const std::string& label);
bool isCancellationError(std::exception_ptr error);

// "Operațiunea „<step>” a depășit <whole seconds> secunde"
std::string libraryStepTimeoutText(double seconds, const std::string& step);
// Sleeps, then throws the step's timeout; a cancelled sleep rethrows the cancellation.
boost::asio::awaitable<void> libraryStepTimer(double seconds, std::string step);

// The step's limit: the request's operation timeout (15 s without a request), at least 1 s.
double libraryStepLimit(const std::optional<SSHConnectionRequest>& request);

// Runs the operation against the step timer; the first outcome ends the step and the other side is cancelled.
boost::asio::awaitable<void> withLibraryStepTimeout(double seconds, std::string step, std::function<boost::asio::awaitable<void>()> operation);

}  // namespace kestrix
