#include "ssh/library/LibrarySSHSupport.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

void preflightLibraryRequest(const SSHConnectionRequest& request) {
    validateHostField(request.host.hostname, "Hostname SSH");
    validatePort(request.host.port, "Port SSH");
    if (request.networkProxy.isConfigured()) {
        validateHostField(request.networkProxy.host, "Hostname proxy");
        validatePort(request.networkProxy.port, "Port proxy");
    }
    if (request.host.proxyJump.has_value()) {
        throw SSHError::socketOpenFailed(
            "ProxyJump rămâne pe transportul SSH custom până la integrarea Library SSH pentru jump hosts.");
    }
    if (request.authMethod.isAgent()) {
        throw SSHError::authenticationFailed("ssh-agent rămâne pe transportul SSH custom până la integrarea Library SSH.");
    }
}

bool isCancellationError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted ||
               e.code() == boost::asio::experimental::error::channel_cancelled;
    } catch (...) {
        return false;
    }
}

SSHError mapLibraryChannelError(std::exception_ptr error, const std::string& label) {
    try {
        std::rethrow_exception(error);
    } catch (const SSHError& e) {
        return e;
    } catch (const std::exception& e) {
        if (isCancellationError(std::current_exception())) {
            return SSHError::disconnected("Operațiunea Library SSH " + label + " a fost anulată");
        }
        return SSHError::unknown("Library SSH " + label + ": " + e.what());
    } catch (...) {
        return SSHError::unknown("Library SSH " + label + ": eroare necunoscută");
    }
}

std::string libraryStepTimeoutText(double seconds, const std::string& step) {
    const auto whole = static_cast<long long>(std::trunc(seconds));
    return "Operațiunea „" + step + "” a depășit " + std::to_string(whole) + " secunde";
}

boost::asio::awaitable<void> libraryStepTimer(double seconds, std::string step) {
    const double nanos = seconds * 1'000'000'000.0;
    const auto limit = nanos >= static_cast<double>(std::numeric_limits<std::int64_t>::max())
                           ? std::chrono::nanoseconds::max()
                           : std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(std::chrono::duration_cast<boost::asio::steady_timer::duration>(limit));
    co_await timer.async_wait(boost::asio::use_awaitable);
    throw SSHError::timeout(libraryStepTimeoutText(seconds, step));
}

double libraryStepLimit(const std::optional<SSHConnectionRequest>& request) {
    const double seconds = request ? request->operationTimeout : 15.0;
    if (!std::isfinite(seconds)) return 15.0;
    return seconds < 1.0 ? 1.0 : seconds;
}

namespace {

// `||` waits for the first success, so each side reports its outcome as a value.
boost::asio::awaitable<std::exception_ptr> captured(boost::asio::awaitable<void> operation) {
    try {
        co_await std::move(operation);
        co_return nullptr;
    } catch (...) {
        co_return std::current_exception();
    }
}

}  // namespace

boost::asio::awaitable<void> withLibraryStepTimeout(double seconds, std::string step,
                                                    std::function<boost::asio::awaitable<void>()> operation) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto outcome = co_await (captured(operation()) || captured(libraryStepTimer(seconds, step)));
    const std::exception_ptr error = std::visit([](auto& e) { return e; }, outcome);
    if (error) std::rethrow_exception(error);
}

}  // namespace kestrix
