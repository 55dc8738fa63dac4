#include "monitoring/SSHScriptRun.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <memory>
#include <mutex>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/Base64.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHAgentClient.hpp"
#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "ssh/transport/ContextShutdownWatch.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

constexpr std::string_view noConfigurationText = "Nu există configurare SSH pentru hostul selectat";

struct RunOutcome {
    bool done = false;
    // The limiter asked for the connection back: the user's work waits for one.
    bool yielded = false;
    std::exception_ptr error;
    SSHCommandResult result;
};

// The connect's wait for a free connection, as the limiter reports it from a network thread.
struct SlotWaitWatch {
    std::mutex mutex;
    std::optional<ConnectionSlotWait> wait;
};

// Connect, run, and always disconnect; the run's own error passes on after the disconnect.
boost::asio::awaitable<SSHCommandResult> connectRunDisconnect(std::shared_ptr<SSHClient> client,
                                                              SSHConnectionRequest request, std::string command) {
    std::exception_ptr failure;
    SSHCommandResult result;
    try {
        co_await client->connect(std::move(request));
        result = co_await client->execute(std::move(command));
    } catch (...) {
        failure = std::current_exception();
    }
    // A run given up while it waited still ends its session.
    co_await boost::asio::this_coro::reset_cancellation_state();
    if (client->session()) co_await client->disconnect();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

// Nothing to log in with: an empty password, a key file that is not there, or no agent the session could
// ask (neither the user's agent nor the temporary one, as the session looks for them).
bool lacksCredentials(const SSHAuthMethod& method, const NetworkRuntime& network) {
    if (const auto* password = method.asPassword()) return password->password.empty();
    if (const auto* key = method.asPrivateKey()) {
        std::error_code error;
        return !std::filesystem::exists(paths::expandingTilde(key->path), error);
    }
    if (method.isAgent()) {
        if (agentSocketPathFromEnvironment()) return false;
        return !network.agents() || !network.agents()->ephemeralAgentSocketPath();
    }
    return false;
}

bool isBackgroundPurpose(HostScopedSessionPurpose purpose) { return purpose == HostScopedSessionPurpose::dashboard; }

std::string deadlineText(std::chrono::steady_clock::duration deadline) {
    const auto seconds = std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(deadline).count());
    return "Scriptul nu s-a terminat în " + std::to_string(seconds) + "s";
}

}  // namespace

std::string sshScriptCommand(std::string_view script) {
    // Braces make the shell read the whole script before it runs any of it, and no command of it can read
    // the rest of the script from standard input.
    const std::string wrapped = "{\n" + std::string(script) + "\n} </dev/null\n";
    return "printf '%s' '" + encodeBase64(wrapped) + "' | base64 -d | sh -s";
}

std::string combinedOutput(const SSHCommandResult& result) {
    const auto output = text::replacingInvalidUTF8(
        std::string_view(reinterpret_cast<const char*>(result.standardOutput.data()), result.standardOutput.size()));
    const auto error = text::replacingInvalidUTF8(
        std::string_view(reinterpret_cast<const char*>(result.standardError.data()), result.standardError.size()));
    if (error.empty()) return output;
    if (output.empty() || output.ends_with('\n')) return output + error;
    return output + "\n" + error;
}

boost::asio::awaitable<SSHCommandResult> runSSHScript(AppState& state, std::string script, UUID hostID,
                                                      HostScopedSessionPurpose purpose,
                                                      std::optional<std::chrono::steady_clock::duration> deadline) {
    const auto host = std::find_if(state.hosts().begin(), state.hosts().end(),
                                   [&](const Host& candidate) { return candidate.id == hostID; });
    std::optional<SSHConnectionRequest> request;
    if (host != state.hosts().end()) request = state.sshConnectionRequest(*host);
    if (!request || !state.networkRuntime() || !state.sshHostKeyStore()) {
        throw SSHError::unknown(std::string(noConfigurationText));
    }
    if (purpose == HostScopedSessionPurpose::dashboard || purpose == HostScopedSessionPurpose::dashboardAlertRuleTest) {
        request->shouldAllocatePseudoTerminal = false;
        request->terminalType = "dumb";
    }
    auto resolved = co_await state.awaitResolvedSSHConnectionRequest(*request, hostID);
    if (lacksCredentials(resolved.authMethod, *state.networkRuntime())) {
        throw SSHScriptNoCredentials(state.localizedText("dashboard.hostNotice.noCredentials"));
    }
    const auto login = AppState::sshLoginDigest(resolved);
    if (purpose == HostScopedSessionPurpose::dashboard) {
        if (auto refusal = state.refusedSSHLogin(hostID, login)) {
            throw SSHScriptLoginRefused(state.localizedText("dashboard.hostNotice.loginRefused"), std::move(*refusal));
        }
    }
    const std::weak_ptr<AppState> weakState = state.weak_from_this();
    auto slotWait = std::make_shared<SlotWaitWatch>();
    resolved.connectionSlotWait.report = [slotWait, earlier = resolved.connectionSlotWait](std::optional<ConnectionSlotWait> wait) {
        {
            std::lock_guard lock(slotWait->mutex);
            slotWait->wait = wait;
        }
        earlier(wait);
    };

    auto client = std::make_shared<SSHClient>(state.sshHostKeyStore(), *state.networkRuntime());
    const auto executor = co_await boost::asio::this_coro::executor;
    auto outcome = std::make_shared<RunOutcome>();
    auto timer = std::make_shared<boost::asio::steady_timer>(executor);
    // The dashboard's work queues behind the user's; a probe (a run with a deadline) gives its connection
    // back when the user's work waits for one, and counts as a probe that found none free.
    if (isBackgroundPurpose(purpose)) {
        resolved.connectionSlotWait.priority = ConnectionSlotPriority::background;
        if (deadline) {
            resolved.connectionSlotWait.yield = [outcome, timer, watch = ContextShutdownWatch(executor), executor] {
                watch.post(executor, [outcome, timer] {
                    outcome->yielded = true;
                    timer->cancel();
                });
            };
        }
    }
    const int limit = NetworkConnectionLimiter::effectiveLimit(resolved.maximumConcurrentConnections);
    timer->expires_at(deadline ? std::chrono::steady_clock::now() + *deadline
                               : std::chrono::steady_clock::time_point::max());
    auto cancel = std::make_shared<boost::asio::cancellation_signal>();
    boost::asio::co_spawn(executor, connectRunDisconnect(client, std::move(resolved), sshScriptCommand(script)),
                          boost::asio::bind_cancellation_slot(
                              cancel->slot(), [outcome, timer, cancel](std::exception_ptr error, SSHCommandResult result) {
                                  outcome->done = true;
                                  outcome->error = error;
                                  outcome->result = std::move(result);
                                  timer->cancel();
                              }));
    while (!outcome->done && !outcome->yielded && std::chrono::steady_clock::now() < timer->expiry()) {
        boost::system::error_code ignored;
        co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    }
    if (!outcome->done) {
        // Closing the session ends the run still waiting on it; its outcome is no longer wanted.
        boost::asio::co_spawn(executor, [client]() -> boost::asio::awaitable<void> {
            if (client->session()) co_await client->disconnect();
        }, boost::asio::detached);
        std::optional<ConnectionSlotWait> waiting;
        {
            std::lock_guard lock(slotWait->mutex);
            waiting = slotWait->wait;
        }
        if (outcome->yielded) {
            cancel->emit(boost::asio::cancellation_type::terminal);
            throw SSHScriptConnectionWait(
                state.localizedFormat("connectionLimit.waiting", {static_cast<std::int64_t>(limit), static_cast<std::int64_t>(limit)}),
                limit, limit);
        }
        // The script never started: every connection of the limit is in use. The queued connect goes too.
        if (waiting) {
            cancel->emit(boost::asio::cancellation_type::terminal);
            throw SSHScriptConnectionWait(
                state.localizedFormat("connectionLimit.waiting",
                                      {static_cast<std::int64_t>(waiting->inUse), static_cast<std::int64_t>(waiting->limit)}),
                waiting->inUse, waiting->limit);
        }
        throw SSHError::timeout(deadlineText(*deadline));
    }
    if (outcome->error) {
        const auto error = toSSHError(outcome->error, &SSHError::unknown);
        const auto current = weakState.lock();
        if (error.errorCase() == SSHError::Case::authenticationFailed && current) {
            current->noteRefusedSSHLogin(hostID, login, error.description());
            throw SSHScriptLoginRefused(current->localizedText("dashboard.hostNotice.loginRefused"), error.description());
        }
        std::rethrow_exception(outcome->error);
    }
    co_return std::move(outcome->result);
}

}  // namespace kestrix
