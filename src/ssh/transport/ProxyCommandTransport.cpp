#include "ssh/transport/ProxyCommandTransport.hpp"

#include "platform/AwaitOn.hpp"
#include "platform/ChildProcess.hpp"

#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <boost/asio/write.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/core/SystemSSHTool.hpp"
#include "ssh/transport/NetworkProxyHandshake.hpp"

namespace kestrix {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

struct ProxyCommandTransport::Pipes {
    explicit Pipes(const asio::any_io_executor& executor) : stdinPipe(executor), stdoutPipe(executor), stderrPipe(executor) {}
    asio::writable_pipe stdinPipe;
    asio::readable_pipe stdoutPipe;
    asio::readable_pipe stderrPipe;
    std::optional<bp::process> process;
};

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? trimmingWhitespaceAndNewlines(value) : std::string();
}

}  // namespace

std::vector<std::string> proxyJumpEnvironmentOptions() {
    std::vector<std::string> options;
    if (const auto identity = environmentValue("KESTRIX_SSH_PROXYJUMP_IDENTITY_FILE"); !identity.empty()) {
        validateHostField(identity, "IdentityFile ProxyJump", {.allowsWhitespace = true});
        options.insert(options.end(), {"-i", identity, "-o", "IdentitiesOnly=yes"});
    }
    if (const auto knownHosts = environmentValue("KESTRIX_SSH_PROXYJUMP_KNOWN_HOSTS_FILE"); !knownHosts.empty()) {
        validateHostField(knownHosts, "UserKnownHostsFile ProxyJump", {.allowsWhitespace = true});
        options.insert(options.end(), {"-o", "UserKnownHostsFile=" + knownHosts});
    }
    if (const auto strict = environmentValue("KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING"); !strict.empty()) {
        if (strict != "yes" && strict != "no" && strict != "ask" && strict != "accept-new") {
            throw SSHError::socketOpenFailed("StrictHostKeyChecking ProxyJump invalid: " + strict);
        }
        options.insert(options.end(), {"-o", "StrictHostKeyChecking=" + strict});
    }
    return options;
}

std::vector<std::string> makeProxyJumpArguments(const SSHHost& host) {
    const auto hops = parseProxyJumpHops(host.proxyJump);
    const auto port = validatePort(host.port, "Port SSH");
    // The target ends up in -W's own argument; a leading "-" is refused all the same.
    const auto hostname = validateHostField(host.hostname, "Hostname SSH", {.refusesLeadingHyphen = true});
    std::vector<std::string> arguments{"-o", "BatchMode=yes", "-o", "ClearAllForwardings=yes", "-o", "ExitOnForwardFailure=yes"};
    const auto environment = proxyJumpEnvironmentOptions();
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    if (hops.size() >= 2) {
        std::string earlier;
        for (std::size_t i = 0; i + 1 < hops.size(); ++i) earlier += (i ? "," : "") + hops[i];
        arguments.insert(arguments.end(), {"-J", earlier});
    }
    arguments.insert(arguments.end(), {"-W", hostPortAuthority(hostname, port)});
    const auto target = parseProxyJumpTarget(hops.back());
    if (target.port) arguments.insert(arguments.end(), {"-p", std::to_string(*target.port)});
    arguments.insert(arguments.end(), {"--", target.destination});
    std::erase_if(arguments, [](const std::string& a) { return a.empty(); });
    return arguments;
}

std::shared_ptr<ProxyCommandTransport> ProxyCommandTransport::create(asio::any_io_executor executor, const SSHHost& host) {
    auto executable = systemToolExecutableCheck(SystemSSHTool::ssh, false);
    auto arguments = makeProxyJumpArguments(host);
    return std::shared_ptr<ProxyCommandTransport>(new ProxyCommandTransport(std::move(executor), std::move(executable), std::move(arguments)));
}

ProxyCommandTransport::ProxyCommandTransport(asio::any_io_executor executor, std::filesystem::path executable, std::vector<std::string> arguments)
    : strand_(asio::make_strand(executor)), executable_(std::move(executable)), arguments_(std::move(arguments)),
      pipes_(std::make_unique<Pipes>(strand_)) {
    ignoreBrokenPipes();
}

ProxyCommandTransport::~ProxyCommandTransport() {
    terminateChild();
}

void ProxyCommandTransport::terminateChild() {
    if (!pipes_ || !pipes_->process) return;
    boost::system::error_code ec;
    if (pipes_->process->running(ec)) {
        pipes_->process->request_exit(ec);
        pipes_->process->terminate(ec);  // reaps the child
    } else {
        pipes_->process->wait(ec);
    }
    pipes_->process.reset();
}

asio::awaitable<void> ProxyCommandTransport::start() {
    auto self = shared_from_this();
    co_await awaitOn(strand_, startOnStrand());
}

asio::awaitable<void> ProxyCommandTransport::startOnStrand() {
    launchSystemTool(SystemSSHTool::ssh, false, "ProxyJump", [this](const std::filesystem::path& path) {
        asio::readable_pipe childStdin(strand_);
        asio::writable_pipe childStdout(strand_);
        asio::writable_pipe childStderr(strand_);
        asio::connect_pipe(childStdin, pipes_->stdinPipe);
        asio::connect_pipe(pipes_->stdoutPipe, childStdout);
        asio::connect_pipe(pipes_->stderrPipe, childStderr);
        // The inherited environment with SSH_ASKPASS_REQUIRE=never, so ssh never waits on a display.
        ChildEnvironment environment(environmentWithOverrides({"SSH_ASKPASS_REQUIRE=never"}));
        pipes_->process.emplace(
            ExecOnlyLauncher{}(strand_, path, arguments_, bp::process_stdio{childStdin, childStdout, childStderr}, environment));
    });
    stderrClosedSignal_ = std::make_shared<asio::steady_timer>(strand_, asio::steady_timer::time_point::max());
    auto weak = weak_from_this();
    asio::co_spawn(strand_, stdoutReader(weak), asio::detached);
    asio::co_spawn(strand_, stderrReader(weak), asio::detached);
    co_return;
}

asio::awaitable<void> ProxyCommandTransport::stdoutReader(std::weak_ptr<ProxyCommandTransport> weak) {
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        auto self = weak.lock();
        if (!self || !self->pipes_) co_return;
        boost::system::error_code ec;
        auto& pipe = self->pipes_->stdoutPipe;
        self.reset();
        const auto n = co_await pipe.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        self = weak.lock();
        if (!self) co_return;
        if (n > 0) {
            self->readBuffer_.insert(self->readBuffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
            self->serviceReadWaiters();
        }
        if (ec) break;
    }
    auto self = weak.lock();
    if (!self || self->didCloseOutput_) co_return;
    // Let the child's last words on standard error arrive so the closing error can quote them.
    if (!self->stderrClosed_) {
        auto signal = self->stderrClosedSignal_;
        signal->expires_after(std::chrono::seconds(2));
        self.reset();
        boost::system::error_code ignored;
        co_await signal->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        self = weak.lock();
        if (!self || self->didCloseOutput_) co_return;
    }
    self->handleOutputClosed();
}

asio::awaitable<void> ProxyCommandTransport::stderrReader(std::weak_ptr<ProxyCommandTransport> weak) {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        auto self = weak.lock();
        if (!self || !self->pipes_) co_return;
        boost::system::error_code ec;
        auto& pipe = self->pipes_->stderrPipe;
        self.reset();
        const auto n = co_await pipe.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        self = weak.lock();
        if (!self) co_return;
        if (n > 0) {
            auto& buffer = self->stderrBuffer_;
            buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
            if (buffer.size() > stderrLimit) buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(stderrLimit));
        }
        if (ec) break;
    }
    if (auto self = weak.lock()) {
        self->stderrClosed_ = true;
        if (self->stderrClosedSignal_) self->stderrClosedSignal_->cancel();
    }
}

std::string ProxyCommandTransport::stderrSummary() const {
    std::string text;
    for (const auto byte : stderrBuffer_) {
        if (byte == '\n') {
            text.push_back(' ');
        } else if (byte >= 32 || byte == '\t') {
            text.push_back(static_cast<char>(byte));
        }
    }
    return trimmingWhitespaceAndNewlines(text);
}

void ProxyCommandTransport::handleOutputClosed() {
    const auto summary = stderrSummary();
    readError_ = SSHError::disconnected(summary.empty() ? "ProxyJump a închis transportul SSH" : "ProxyJump a închis transportul SSH: " + summary);
    didCloseOutput_ = true;
    serviceReadWaiters();
}

std::optional<ByteBuffer> ProxyCommandTransport::takeBufferedBytes(std::size_t maximumLength) {
    if (readBuffer_.empty()) return std::nullopt;
    const auto count = std::min(readBuffer_.size(), maximumLength);
    ByteBuffer bytes(readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
    readBuffer_.erase(readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
    return bytes;
}

void ProxyCommandTransport::serviceReadWaiters() {
    while (!readWaiters_.empty()) {
        auto bytes = takeBufferedBytes(readWaiters_.front()->maximumLength);
        if (!bytes) break;
        auto waiter = readWaiters_.front();
        readWaiters_.pop_front();
        waiter->bytes = std::move(bytes);
        waiter->wake.cancel();
    }
    if (readWaiters_.empty()) return;
    std::optional<SSHError> failure = readError_;
    if (!failure && didCloseOutput_) failure = SSHError::disconnected("ProxyJump a închis transportul SSH");
    if (!failure) return;
    auto waiters = std::move(readWaiters_);
    readWaiters_.clear();
    for (auto& waiter : waiters) {
        waiter->error = failure;
        waiter->wake.cancel();
    }
}

asio::awaitable<ByteBuffer> ProxyCommandTransport::read(std::size_t maximumLength) {
    auto self = shared_from_this();
    co_return co_await awaitOn(strand_, readOnStrand(maximumLength));
}

asio::awaitable<ByteBuffer> ProxyCommandTransport::readOnStrand(std::size_t maximumLength) {
    const auto length = std::max<std::size_t>(maximumLength, 1);
    if (auto bytes = takeBufferedBytes(length)) co_return std::move(*bytes);
    if (readError_) throw *readError_;
    if (didCloseOutput_) throw SSHError::disconnected("ProxyJump a închis transportul SSH");
    auto waiter = std::make_shared<ReadWaiter>(ReadWaiter{length, asio::steady_timer(strand_, asio::steady_timer::time_point::max()), {}, {}});
    readWaiters_.push_back(waiter);
    serviceReadWaiters();
    if (!waiter->bytes && !waiter->error) {
        boost::system::error_code ec;
        co_await waiter->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (waiter->bytes) co_return std::move(*waiter->bytes);
    if (waiter->error) throw *waiter->error;
    readWaiters_.remove(waiter);
    throw boost::system::system_error(asio::error::operation_aborted);
}

asio::awaitable<void> ProxyCommandTransport::writeInput(ByteBuffer bytes) {
    auto self = shared_from_this();
    co_await awaitOn(strand_, writeOnStrand(std::move(bytes)));
}

asio::awaitable<void> ProxyCommandTransport::writeOnStrand(ByteBuffer bytes) {
    if (!pipes_ || !pipes_->stdinPipe.is_open()) throw SSHError::writeFailed("ProxyJump a fost oprit");
    boost::system::error_code ec;
    co_await asio::async_write(pipes_->stdinPipe, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) throw SSHError::writeFailed("ProxyJump: " + ec.message());
}

asio::awaitable<void> ProxyCommandTransport::stop() {
    auto self = shared_from_this();
    co_await awaitOn(strand_, stopOnStrand());
}

asio::awaitable<void> ProxyCommandTransport::stopOnStrand() {
    readBuffer_.clear();
    readError_ = SSHError::disconnected("ProxyJump a fost oprit");
    didCloseOutput_ = true;
    serviceReadWaiters();
    boost::system::error_code ignored;
    pipes_->stdinPipe.close(ignored);
    pipes_->stdoutPipe.close(ignored);
    pipes_->stderrPipe.close(ignored);
    if (stderrClosedSignal_) stderrClosedSignal_->cancel();
    terminateChild();
    co_return;
}

}  // namespace kestrix
