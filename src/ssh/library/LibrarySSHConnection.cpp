#include "ssh/library/LibrarySSHConnection.hpp"

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/RuntimeLog.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "ssh/library/LibraryChannelByteStream.hpp"
#include "ssh/library/LibraryCompletion.hpp"
#include "ssh/library/LibrarySSHChannelRequestReplyTracker.hpp"
#include "ssh/library/LibrarySSHDiagnosticProbe.hpp"
#include "ssh/library/LibrarySSHExecCollector.hpp"
#include "ssh/library/LibrarySSHSupport.hpp"
#include "ssh/transport/NetworkProxyHandshake.hpp"
#include "ssh/transport/TCPAcknowledgement.hpp"
#include "ssh/transport/TCPEndpoints.hpp"

namespace kestrix {

namespace asio = boost::asio;
using asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;

namespace {

constexpr std::size_t relayChunkBytes = 256 * 1024;
constexpr int socketPairBufferBytes = 4 * 1024 * 1024;
constexpr int maximumStepsPerDrive = 256;
// The receive window of a data stream. libssh keeps a channel's window between 625 and 1,250 KB on its
// own, which leaves a fast peer waiting for adjustments; data streams are given this much instead.
constexpr std::uint32_t streamWindowBytes = 4 * 1024 * 1024;
// Shell output handed over and not yet taken by the terminal beyond which the shell channel is no longer
// read: libssh keeps what arrives in its own buffer and, the buffer counting against the window, stops
// granting the server more.
constexpr std::size_t shellHoldBytes = 512'000;

SSHError connectionClosedError() { return SSHError::disconnected("Conexiunea Library SSH s-a închis"); }
SSHError closedBeforeAuthenticationError() {
    return SSHError::disconnected("Conexiunea Library SSH s-a inchis inainte de autentificare");
}
SSHError channelGoneError() { return SSHError::disconnected("Canalul Library SSH s-a închis"); }

std::exception_ptr libraryError(ssh_session session, const std::string& label) {
    const char* text = session ? ssh_get_error(session) : nullptr;
    const std::string description = text && *text ? text : "eroare libssh";
    return std::make_exception_ptr(SSHError::unknown("Library SSH " + label + ": " + description));
}

// A pipe the relay splices through: the socket's pages reach the socket pair without being copied.
struct SplicePipe {
    int readEnd = -1;
    int writeEnd = -1;
    SplicePipe() {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
        readEnd = fds[0];
        writeEnd = fds[1];
        ::fcntl(writeEnd, F_SETPIPE_SZ, static_cast<int>(relayChunkBytes));
    }
    ~SplicePipe() {
        if (readEnd >= 0) ::close(readEnd);
        if (writeEnd >= 0) ::close(writeEnd);
    }
    SplicePipe(const SplicePipe&) = delete;
    SplicePipe& operator=(const SplicePipe&) = delete;
    bool isOpen() const { return readEnd >= 0; }
};

// The descriptor of a socket the connection still holds open; a closed one ends the relay as cancelled.
template <typename Socket>
int openDescriptor(Socket& socket) {
    if (!socket.is_open()) throw boost::system::system_error(asio::error::operation_aborted);
    return socket.native_handle();
}

[[noreturn]] void throwErrno() { throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category())); }

}  // namespace

class LibraryChildChannel {
public:
    std::weak_ptr<LibrarySSHConnectionCore> connection;
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    LibraryChildChannelTargets targets;
    std::string label;
    bool ended = false;
    // Bytes a data stream received since its window was last widened to streamWindowBytes.
    std::uint64_t receivedSinceWindowGrew = 0;
    bool widensWindow = false;
    // A shell channel drops output until it is open. It is opened here, where the shell request's reply
    // and the data are handled in wire order, not later by the session, whose turn can come after the
    // prompt has arrived; data read before the reply waits here.
    bool shellStarted = false;
    std::vector<ByteBuffer> earlyShellOutput;
    // Shell output handed over and not yet taken, and what libssh holds for the shell while that is too
    // much (standard output, standard error: its buffers' lengths at the last data callback).
    std::size_t untakenShellBytes = 0;
    std::array<std::uint32_t, 2> heldShellBytes{};

    void startShell() {
        if (shellStarted || !targets.shell) return;
        shellStarted = true;
        targets.shell->markOpen();
        for (auto& bytes : std::exchange(earlyShellOutput, {})) handToShell(std::move(bytes));
    }
    void handToShell(ByteBuffer bytes) {
        untakenShellBytes += bytes.size();
        targets.shell->deliverOutput(std::move(bytes));
    }
    // Moves what libssh holds for the shell on to it. With bytes buffered libssh reads no packet here, and
    // after the read it grants the server the window back.
    void releaseHeldShellOutput() {
        for (int isStderr = 0; isStderr < 2; ++isStderr) {
            const std::uint32_t held = std::exchange(heldShellBytes[static_cast<std::size_t>(isStderr)], 0);
            if (held == 0 || channel == nullptr || !targets.shell) continue;
            ByteBuffer bytes(held);
            const int read = ssh_channel_read_timeout(channel, bytes.data(), held, isStderr, 0);
            if (read <= 0) continue;
            bytes.resize(static_cast<std::size_t>(read));
            handToShell(std::move(bytes));
        }
    }
    // The peer's close arrived; the channel ends once the requests answered in the same input settled.
    bool peerClosed = false;

    struct PendingWrite {
        ByteBuffer bytes;
        std::size_t offset = 0;
        std::shared_ptr<LibraryCompletion<>> completion;
    };
    std::deque<PendingWrite> writes;

    // The channel ended: the peer closed it, or the connection went away (then with an error).
    void end(std::optional<SSHError> error) {
        if (ended) return;
        ended = true;
        const SSHError replyError = error ? *error : SSHError::disconnected("Canalul SSH s-a închis înainte de confirmarea cererii");
        if (targets.replies) targets.replies->failAll(std::make_exception_ptr(replyError));
        if (targets.shell) {
            if (error) {
                targets.shell->finish(SSHShellChannel::State::failed(*error));
            } else {
                // The shell's last output may still wait in libssh: it goes ahead of the close.
                releaseHeldShellOutput();
                targets.shell->markClosed();
            }
        }
        if (const auto stream = targets.stream.lock()) {
            if (error) {
                stream->fail(*error);
            } else {
                stream->markClosed();
            }
        }
        if (targets.exec) {
            if (error) {
                targets.exec->fail(*error);
            } else {
                targets.exec->finish();
            }
        }
        for (auto& write : writes) write.completion->fail(error ? *error : channelGoneError());
        writes.clear();
        // Dropping the targets lets go of the shell, exec collector and reply tracker.
        targets = LibraryChildChannelTargets{};
    }
};

class LibrarySSHConnectionCore : public std::enable_shared_from_this<LibrarySSHConnectionCore> {
public:
    enum class Phase { idle, handshake, verifyingHost, authNone, authOffer, authenticated, closed };

    struct PendingOperation {
        // True once the operation is done (it completed its own waiter).
        std::function<bool()> step;
        std::function<void(std::exception_ptr)> abort;
    };

    explicit LibrarySSHConnectionCore(LibrarySSHConnection::Setup setup)
        : setup_(std::move(setup)),
          io_(*setup_.eventLoop),
          strand_(asio::make_strand(io_)),
          relayStrand_(asio::make_strand(io_)),
          socket_(relayStrand_),
          pair_(relayStrand_),
          probe_(setup_.diagnostics),
          writeRetryTimer_(strand_) {}

    ~LibrarySSHConnectionCore() { releaseLibrary(); }

    Strand& strand() { return strand_; }
    asio::any_io_executor loopExecutor() const { return io_.get_executor(); }
    const LibrarySSHConnection::Setup& setup() const { return setup_; }
    bool proxyPassed() const { return proxyPassed_; }

    static asio::awaitable<void> connectSocket(std::shared_ptr<LibrarySSHConnectionCore> self) {
        auto relay = self->relayStrand_;
        co_await awaitOnLoop(relay, openSocket(self));
    }

    static asio::awaitable<void> close(std::shared_ptr<LibrarySSHConnectionCore> self) {
        auto done = LibraryCompletion<>::make(co_await asio::this_coro::executor);
        asio::post(self->strand_, [self, done] {
            self->teardown(std::nullopt, done);
        });
        co_await done->wait();
    }

    static asio::awaitable<std::shared_ptr<LibraryChildChannel>> createChild(std::shared_ptr<LibrarySSHConnectionCore> self,
                                                                              std::optional<LibraryDirectTCPIPTarget> direct,
                                                                              LibraryChildChannelTargets targets) {
        auto opened = LibraryCompletion<std::shared_ptr<LibraryChildChannel>>::make(co_await asio::this_coro::executor);
        asio::post(self->strand_, [self, opened, direct = std::move(direct), targets = std::move(targets)]() mutable {
            self->startChild(std::move(direct), std::move(targets), opened);
        });
        co_return co_await opened->wait();
    }

    using ChannelWork = std::function<void(LibraryChildChannel&, const std::shared_ptr<LibraryCompletion<>>&)>;

    // Runs `work` on the connection's strand with the live libssh channel; completes the returned wait.
    // Callers name the work first: GCC 12 may destroy temporaries of a co_await'ed call twice.
    static asio::awaitable<void> onChannel(std::shared_ptr<LibrarySSHConnectionCore> self, std::shared_ptr<LibraryChildChannel> child,
                                           ChannelWork work) {
        auto done = LibraryCompletion<>::make(co_await asio::this_coro::executor);
        asio::post(self->strand_, [self, child, done, work = std::move(work)] {
            if (self->phase_ == Phase::closed || child->channel == nullptr) {
                done->fail(channelGoneError());
                return;
            }
            work(*child, done);
            self->drive();
        });
        co_await done->wait();
    }

    void addOperation(PendingOperation operation) { operations_.push_back(std::move(operation)); }
    ssh_session session() const { return session_; }
    void pumpWrites(LibraryChildChannel& child);

    void releaseChild(const std::shared_ptr<LibraryChildChannel>& child) {
        if (child->channel == nullptr) return;
        if (child->peerClosed) child->end(std::nullopt);
        child->ended = true;
        ssh_channel_free(child->channel);
        child->channel = nullptr;
        std::erase(children_, child);
        // libssh keeps a channel the peer has not closed yet, callbacks included, until the peer's close.
        retiredChildren_.push_back(child);
    }

    void drive();
    void shutdown() { teardown(std::nullopt); }
    // The terminal took `byteCount` bytes of the shell's output: once little enough waits, what libssh held
    // goes on and the channel is read again.
    void shellOutputTaken(LibraryChildChannel& child, std::size_t byteCount) {
        child.untakenShellBytes -= std::min(child.untakenShellBytes, byteCount);
        if (phase_ != Phase::authenticated || child.ended || child.channel == nullptr) return;
        if (child.untakenShellBytes >= shellHoldBytes) return;
        if (child.heldShellBytes[0] == 0 && child.heldShellBytes[1] == 0) return;
        child.releaseHeldShellOutput();
        drive();
    }
    // Hands what libssh holds for the shell on now, however much the terminal has not taken yet.
    void releaseShellHold(LibraryChildChannel& child) {
        if (phase_ != Phase::authenticated || child.ended || child.channel == nullptr) return;
        child.releaseHeldShellOutput();
    }
    // Ends the channels the peer closed, after their pending requests took their answers.
    void settleClosedChildren() {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (children_[i]->peerClosed) children_[i]->end(std::nullopt);
        }
    }

private:
    static asio::awaitable<void> openSocket(std::shared_ptr<LibrarySSHConnectionCore> self);
    static asio::awaitable<void> runPipeline(std::shared_ptr<LibrarySSHConnectionCore> self);
    static asio::awaitable<void> outboundRelay(std::shared_ptr<LibrarySSHConnectionCore> self);
    asio::awaitable<ByteBuffer> proxyHandshake();
    asio::awaitable<void> writeToPair(std::span<const std::uint8_t> bytes);
    asio::awaitable<bool> spliceToPair(SplicePipe& pipe);

    void startLibrary(int fd);
    // True when libssh handled input, so more may be waiting.
    bool step();
    void stepAuthentication();
    void nextOffer();
    void beginHostKeyCheck();
    void authenticated();
    void fail(std::exception_ptr error);
    void teardown(std::optional<SSHError> reason, std::shared_ptr<LibraryCompletion<>> done = nullptr);
    void releaseLibrary();
    void requestDrive();
    bool libraryReadable() const;
    bool sessionLost() const;
    // A data stream that used half its window since it was last widened, if any.
    LibraryChildChannel* streamDueForWiderWindow();
    // Widens the stream's window back to streamWindowBytes; polls for input like a step.
    void widenWindow(LibraryChildChannel& child);
    void startChild(std::optional<LibraryDirectTCPIPTarget> direct, LibraryChildChannelTargets targets,
                    std::shared_ptr<LibraryCompletion<std::shared_ptr<LibraryChildChannel>>> opened);

    static int onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* user);
    static void onClose(ssh_session, ssh_channel, void* user);
    static void onEOF(ssh_session, ssh_channel, void* user);
    static void onExitStatus(ssh_session, ssh_channel, int status, void* user);

    LibrarySSHConnection::Setup setup_;
    asio::io_context& io_;
    Strand strand_;
    Strand relayStrand_;

    // Relay side (relay strand).
    tcp::socket socket_;
    asio::local::stream_protocol::socket pair_;
    LibrarySSHDiagnosticProbe probe_;

    // libssh side (connection strand).
    asio::steady_timer writeRetryTimer_;
    bool writeRetryArmed_ = false;
    Phase phase_ = Phase::idle;
    ssh_session session_ = nullptr;
    ssh_event event_ = nullptr;
    int libraryFd_ = -1;
    std::optional<LibrarySSHUserAuthDelegate::PendingOffer> currentOffer_;
    std::string lastOfferDescription_;
    std::vector<std::shared_ptr<LibraryChildChannel>> children_;
    std::vector<std::shared_ptr<LibraryChildChannel>> retiredChildren_;
    std::deque<PendingOperation> operations_;
    // Where a window-widening read would put bytes; never written, since the callbacks take them all.
    std::unique_ptr<std::uint8_t[]> windowScratch_;
    std::atomic<bool> drivePosted_{false};
    // The proxy, when there is one, has passed the stream on.
    std::atomic<bool> proxyPassed_{false};
    std::atomic<bool> writePending_{false};
};

asio::awaitable<void> LibrarySSHConnectionCore::openSocket(std::shared_ptr<LibrarySSHConnectionCore> self) {
    const auto& request = self->setup_.request;
    const bool proxied = request.networkProxy.isConfigured();
    const std::string host = proxied ? request.networkProxy.host : request.host.hostname;
    const int port = proxied ? request.networkProxy.port : request.host.port;
    // A failed resolve or connect is a socket failure, as on the own stack; a cancellation stays one.
    auto resolved = co_await resolveTCPEndpoints(host, port);
    boost::system::error_code failure = resolved.error;
    if (!failure) co_await asio::async_connect(self->socket_, resolved.endpoints, asio::redirect_error(asio::use_awaitable, failure));
    if (failure == asio::error::operation_aborted) throw boost::system::system_error(failure);
    if (failure) throw proxied ? proxyUnreachableError(request.networkProxy, failure.message()) : SSHError::socketOpenFailed(failure.message());
    self->socket_.set_option(asio::socket_base::reuse_address(true));
    self->socket_.set_option(tcp::no_delay(request.tcpNoDelay));
    asio::co_spawn(self->relayStrand_, runPipeline(self), asio::detached);
}

asio::awaitable<ByteBuffer> LibrarySSHConnectionCore::proxyHandshake() {
    const auto& proxy = setup_.request.networkProxy;
    const auto& target = setup_.request.host;
    ByteBuffer inbound;
    std::array<std::uint8_t, 4096> chunk{};
    auto receive = [&]() -> asio::awaitable<void> {
        const std::size_t n = co_await socket_.async_read_some(asio::buffer(chunk), asio::use_awaitable);
        inbound.insert(inbound.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    };
    auto send = [&](ByteBuffer bytes) -> asio::awaitable<void> {
        co_await asio::async_write(socket_, asio::buffer(bytes), asio::use_awaitable);
    };
    if (proxy.kind == NetworkProxyKind::httpConnect) {
        ByteBuffer connectRequest = makeHTTPConnectRequest(proxy, target);
        co_await send(std::move(connectRequest));
        while (true) {
            co_await receive();
            if (auto leftover = parseHTTPConnectResponse(inbound)) co_return std::move(*leftover);
        }
    }
    ByteBuffer greeting = makeSOCKS5Greeting(proxy);
    co_await send(std::move(greeting));
    std::optional<bool> wantsCredentials;
    while (!(wantsCredentials = parseSOCKS5MethodSelection(inbound))) co_await receive();
    if (*wantsCredentials) {
        ByteBuffer authentication = makeSOCKS5AuthenticationRequest(proxy);
        co_await send(std::move(authentication));
        while (!parseSOCKS5AuthenticationReply(inbound)) co_await receive();
    }
    ByteBuffer socksConnect = makeSOCKS5ConnectRequest(target);
    co_await send(std::move(socksConnect));
    while (true) {
        if (auto leftover = parseSOCKS5ConnectReply(inbound)) co_return std::move(*leftover);
        co_await receive();
    }
}

asio::awaitable<void> LibrarySSHConnectionCore::writeToPair(std::span<const std::uint8_t> bytes) {
    // Piece by piece, waking libssh after each, so a full socket pair always drains.
    while (!bytes.empty()) {
        const std::size_t n = co_await pair_.async_write_some(asio::buffer(bytes.data(), bytes.size()), asio::use_awaitable);
        bytes = bytes.subspan(n);
        requestDrive();
    }
}

// Moves what the socket holds into the socket pair through `pipe`; false when splicing is not supported here.
// The descriptors are taken afresh before every call: a wait that completed just before the teardown closed
// the sockets still resumes here, and a number kept from before may by then name another connection's socket.
asio::awaitable<bool> LibrarySSHConnectionCore::spliceToPair(SplicePipe& pipe) {
    for (;;) {
        const ssize_t n =
            ::splice(openDescriptor(socket_), nullptr, pipe.writeEnd, nullptr, relayChunkBytes, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n == 0) throw boost::system::system_error(asio::error::eof);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                co_await socket_.async_wait(tcp::socket::wait_read, asio::use_awaitable);
                continue;
            }
            // The pipe is empty here, so the relay can go on copying instead.
            if (errno == EINVAL || errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP) co_return false;
            throwErrno();
        }
        acknowledgeReceivedPromptly(socket_);
        for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
            const ssize_t m = ::splice(pipe.readEnd, nullptr, openDescriptor(pair_), nullptr, left, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (m == 0) throw boost::system::system_error(asio::error::broken_pipe);
            if (m < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN) throwErrno();
                co_await pair_.async_wait(asio::local::stream_protocol::socket::wait_write, asio::use_awaitable);
                continue;
            }
            left -= static_cast<std::size_t>(m);
            requestDrive();
        }
    }
}

asio::awaitable<void> LibrarySSHConnectionCore::runPipeline(std::shared_ptr<LibrarySSHConnectionCore> self) {
    bool relaying = false;
    try {
        ByteBuffer leftover;
        if (self->setup_.request.networkProxy.isConfigured()) leftover = co_await self->proxyHandshake();
        self->proxyPassed_ = true;
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            throw SSHError::socketOpenFailed("Library SSH nu a putut crea perechea de socket-uri");
        }
        for (int fd : fds) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socketPairBufferBytes, sizeof socketPairBufferBytes);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socketPairBufferBytes, sizeof socketPairBufferBytes);
        }
        self->pair_.assign(asio::local::stream_protocol(), fds[0]);
        relaying = true;
        asio::post(self->strand_, [self, fd = fds[1]] { self->startLibrary(fd); });
        asio::co_spawn(self->relayStrand_, outboundRelay(self), asio::detached);
        if (!leftover.empty()) {
            self->probe_.read(leftover);
            co_await self->writeToPair(leftover);
        }
        ByteBuffer buffer(relayChunkBytes);
        std::optional<SplicePipe> pipe(std::in_place);
        while (true) {
            // Once the handshake's plaintext start has been seen, the bytes pass without a copy of ours.
            if (pipe && pipe->isOpen() && self->probe_.readsDone()) {
                self->socket_.non_blocking(true);
                self->pair_.non_blocking(true);
                if (!co_await self->spliceToPair(*pipe)) pipe.reset();
                continue;
            }
            const std::size_t n = co_await self->socket_.async_read_some(asio::buffer(buffer), asio::use_awaitable);
            acknowledgeReceivedPromptly(self->socket_);
            const std::span<const std::uint8_t> received(buffer.data(), n);
            self->probe_.read(received);
            co_await self->writeToPair(received);
        }
    } catch (...) {
        const auto error = std::current_exception();
        boost::system::error_code ignored;
        if (self->pair_.is_open()) {
            // libssh reads what is left, then meets the end of the stream.
            self->pair_.shutdown(asio::socket_base::shutdown_send, ignored);
            self->requestDrive();
        } else if (!relaying) {
            // The proxy handshake failed: record the proxy's answer and end the connect now. (A relay whose
            // socket pair is closed already was ended by the teardown: nothing failed.)
            const SSHError mapped = mapLibraryChannelError(error, "connect");
            RuntimeLog::write(RuntimeLog::Level::error, "SSH", "Library SSH proxy handshake failed: " + mapped.description());
            asio::post(self->strand_, [self, error] { self->fail(error); });
        }
    }
}

asio::awaitable<void> LibrarySSHConnectionCore::outboundRelay(std::shared_ptr<LibrarySSHConnectionCore> self) {
    try {
        ByteBuffer buffer(relayChunkBytes);
        while (true) {
            const std::size_t n = co_await self->pair_.async_read_some(asio::buffer(buffer), asio::use_awaitable);
            self->probe_.write(std::span<const std::uint8_t>(buffer.data(), n));
            if (self->writePending_.load()) self->requestDrive();
            co_await asio::async_write(self->socket_, asio::buffer(buffer.data(), n), asio::use_awaitable);
        }
    } catch (...) {
        boost::system::error_code ignored;
        self->socket_.shutdown(asio::socket_base::shutdown_send, ignored);
    }
}

void LibrarySSHConnectionCore::startLibrary(int fd) {
    if (phase_ == Phase::closed) {
        ::close(fd);
        return;
    }
    libraryFd_ = fd;
    session_ = ssh_new();
    if (session_ == nullptr) {
        fail(std::make_exception_ptr(SSHError::unknown("Library SSH connect: sesiunea libssh nu a putut fi creată")));
        return;
    }
    const auto& request = setup_.request;
    int no = 0;
    socket_t socketFd = fd;
    const unsigned int port = static_cast<unsigned int>(request.host.port);
    // Only our own host-key store judges keys: libssh reads no config and no known_hosts file.
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session_, SSH_OPTIONS_HOST, request.host.hostname.c_str());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_USER, request.host.username.c_str());
    ssh_options_set(session_, SSH_OPTIONS_FD, &socketFd);
    ssh_set_blocking(session_, 0);
    phase_ = Phase::handshake;
    drive();
}

bool LibrarySSHConnectionCore::libraryReadable() const {
    if (libraryFd_ < 0) return false;
    pollfd descriptor{libraryFd_, POLLIN, 0};
    return ::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool LibrarySSHConnectionCore::sessionLost() const {
    if (session_ == nullptr) return false;
    return (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

void LibrarySSHConnectionCore::requestDrive() {
    if (drivePosted_.exchange(true)) return;
    asio::post(strand_, [self = shared_from_this()] {
        self->drivePosted_.store(false);
        self->drive();
    });
}

void LibrarySSHConnectionCore::drive() {
    if (session_ == nullptr || phase_ == Phase::closed || phase_ == Phase::idle) return;
    // Data streams get what this pass received in one hand-off each, however it ends; channels the
    // peer closed meanwhile end after that.
    struct DeliverStreams {
        LibrarySSHConnectionCore& core;
        std::vector<std::shared_ptr<LibraryChannelByteStream>> streams;
        ~DeliverStreams() {
            for (const auto& stream : streams) stream->deliver();
            core.settleClosedChildren();
        }
    } deliverStreams{*this, {}};
    for (const auto& child : children_) {
        if (auto stream = child->targets.stream.lock()) deliverStreams.streams.push_back(std::move(stream));
    }
    bool mayHaveMore = false;
    for (int i = 0; i < maximumStepsPerDrive; ++i) {
        // Once authenticated, libssh says itself whether it found input (it reads a few KiB per poll).
        const bool progressed = step();
        if (phase_ == Phase::closed) return;
        if (sessionLost()) {
            if (phase_ == Phase::authenticated) {
                teardown(connectionClosedError());
            } else {
                fail(libraryError(session_, "connect"));
            }
            return;
        }
        if (phase_ == Phase::verifyingHost) break;
        mayHaveMore = phase_ == Phase::authenticated ? progressed : libraryReadable();
        if (!mayHaveMore) break;
    }
    if (phase_ != Phase::verifyingHost && mayHaveMore) requestDrive();
    const bool pending = (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0;
    writePending_.store(pending);
    if (pending && !writeRetryArmed_) {
        writeRetryArmed_ = true;
        writeRetryTimer_.expires_after(std::chrono::milliseconds(1));
        writeRetryTimer_.async_wait([self = shared_from_this()](boost::system::error_code) {
            self->writeRetryArmed_ = false;
            self->drive();
        });
    }
}

bool LibrarySSHConnectionCore::step() {
    switch (phase_) {
    case Phase::handshake: {
        const int rc = ssh_connect(session_);
        if (rc == SSH_AGAIN) return false;
        if (rc != SSH_OK) {
            fail(libraryError(session_, "connect"));
            return false;
        }
        phase_ = Phase::verifyingHost;
        beginHostKeyCheck();
        return true;
    }
    case Phase::authNone:
    case Phase::authOffer:
        stepAuthentication();
        return false;
    case Phase::authenticated: {
        bool progressed = true;  // after a widening, the next step tells
        if (LibraryChildChannel* narrow = streamDueForWiderWindow()) {
            widenWindow(*narrow);
        } else {
            progressed = ssh_event_dopoll(event_, 0) == SSH_OK;
        }
        for (std::size_t n = operations_.size(); n > 0 && phase_ == Phase::authenticated; --n) {
            PendingOperation operation = std::move(operations_.front());
            operations_.pop_front();
            if (!operation.step()) operations_.push_back(std::move(operation));
        }
        for (std::size_t i = 0; i < children_.size() && phase_ == Phase::authenticated; ++i) {
            if (!children_[i]->writes.empty()) pumpWrites(*children_[i]);
        }
        settleClosedChildren();
        return progressed;
    }
    default:
        return false;
    }
}

LibraryChildChannel* LibrarySSHConnectionCore::streamDueForWiderWindow() {
    for (const auto& child : children_) {
        if (!child->widensWindow || child->receivedSinceWindowGrew < streamWindowBytes / 2) continue;
        if (child->ended || child->peerClosed || ssh_channel_is_open(child->channel) == 0 || ssh_channel_is_eof(child->channel) != 0) {
            child->widensWindow = false;
            continue;
        }
        return child.get();
    }
    return nullptr;
}

void LibrarySSHConnectionCore::widenWindow(LibraryChildChannel& child) {
    child.receivedSinceWindowGrew = 0;
    if (!windowScratch_) windowScratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(streamWindowBytes);
    // libssh widens the window to what a read asks for, then polls for input as a step does. The callbacks
    // took every byte already, so the read itself copies none; a failure shows in the session's status.
    ssh_channel_read_timeout(child.channel, windowScratch_.get(), streamWindowBytes, 0, 0);
}

void LibrarySSHConnectionCore::beginHostKeyCheck() {
    ssh_key key = nullptr;
    std::string openSSHText;
    if (ssh_get_server_publickey(session_, &key) == SSH_OK && key != nullptr) {
        char* encoded = nullptr;
        if (ssh_pki_export_pubkey_base64(key, &encoded) == SSH_OK && encoded != nullptr) {
            openSSHText = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + encoded;
            ssh_string_free_char(encoded);
        }
        ssh_key_free(key);
    }
    SSHHostKey received;
    try {
        received = setup_.hostKeyDelegate->receive(openSSHText);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    // The store is asked off the event loop; the verdict comes back to the connection's strand.
    auto self = shared_from_this();
    asio::post(setup_.checkLoop ? *setup_.checkLoop : io_, [self, received] {
        std::exception_ptr verdict;
        try {
            self->setup_.hostKeyDelegate->judge(received);
        } catch (...) {
            verdict = std::current_exception();
        }
        asio::post(self->strand_, [self, verdict] {
            if (self->phase_ != Phase::verifyingHost) return;
            if (verdict) {
                self->fail(verdict);
                return;
            }
            self->phase_ = Phase::authNone;
            self->drive();
        });
    });
}

void LibrarySSHConnectionCore::stepAuthentication() {
    int rc = SSH_AUTH_ERROR;
    if (phase_ == Phase::authNone) {
        rc = ssh_userauth_none(session_, nullptr);
    } else if (currentOffer_->privateKey) {
        rc = ssh_userauth_publickey(session_, nullptr, currentOffer_->privateKey.get());
    } else {
        rc = ssh_userauth_password(session_, nullptr, currentOffer_->password->c_str());
    }
    switch (rc) {
    case SSH_AUTH_AGAIN:
        return;
    case SSH_AUTH_SUCCESS:
        authenticated();
        return;
    case SSH_AUTH_DENIED:
    case SSH_AUTH_PARTIAL:
        nextOffer();
        return;
    default:
        fail(libraryError(session_, "connect"));
        return;
    }
}

void LibrarySSHConnectionCore::nextOffer() {
    const int methods = ssh_userauth_list(session_, nullptr);
    std::set<LibrarySSHAuthMethod> allowed;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) allowed.insert(LibrarySSHAuthMethod::publicKey);
    if (methods & SSH_AUTH_METHOD_PASSWORD) allowed.insert(LibrarySSHAuthMethod::password);
    if (methods & SSH_AUTH_METHOD_HOSTBASED) allowed.insert(LibrarySSHAuthMethod::hostBased);
    const bool wasOffered = phase_ == Phase::authOffer;
    currentOffer_ = setup_.userAuthDelegate->provideNextOffer(allowed);
    if (!currentOffer_) {
        fail(std::make_exception_ptr(SSHError::authenticationFailed(
            wasOffered ? "Serverul a respins autentificarea Library SSH (" + lastOfferDescription_ + ")"
                       : "Serverul nu acceptă metoda de autentificare configurată")));
        return;
    }
    lastOfferDescription_ = currentOffer_->description;
    phase_ = Phase::authOffer;
    stepAuthentication();
}

void LibrarySSHConnectionCore::authenticated() {
    currentOffer_.reset();
    phase_ = Phase::authenticated;
    event_ = ssh_event_new();
    if (event_ == nullptr || ssh_event_add_session(event_, session_) != SSH_OK) {
        fail(std::make_exception_ptr(SSHError::unknown("Library SSH connect: bucla de evenimente libssh nu a pornit")));
        return;
    }
    setup_.tracker->resolveSuccess();
}

void LibrarySSHConnectionCore::fail(std::exception_ptr error) {
    if (phase_ == Phase::closed) return;
    setup_.tracker->resolve(error);
    teardown(mapLibraryChannelError(error, "connect"));
}

void LibrarySSHConnectionCore::releaseLibrary() {
    // Children outlive ssh_free: libssh may still reach their callbacks while it frees the channels.
    auto children = std::move(children_);
    children_.clear();
    for (auto& child : children) child->ended = true;
    if (event_ != nullptr) {
        if (session_ != nullptr) ssh_event_remove_session(event_, session_);
        ssh_event_free(event_);
        event_ = nullptr;
    }
    if (session_ != nullptr) {
        ssh_free(session_);  // closes the libssh end of the socket pair
        session_ = nullptr;
        libraryFd_ = -1;
    } else if (libraryFd_ >= 0) {
        ::close(libraryFd_);
        libraryFd_ = -1;
    }
    for (auto& child : children) child->channel = nullptr;
    retiredChildren_.clear();
}

void LibrarySSHConnectionCore::teardown(std::optional<SSHError> reason, std::shared_ptr<LibraryCompletion<>> done) {
    if (phase_ == Phase::closed) {
        if (done) done->succeed();
        return;
    }
    const bool wasAuthenticated = phase_ == Phase::authenticated;
    phase_ = Phase::closed;
    setup_.tracker->resolve(std::make_exception_ptr(reason ? *reason : closedBeforeAuthenticationError()));
    const std::optional<SSHError> channelError = reason ? reason : std::optional<SSHError>(connectionClosedError());
    for (auto& child : children_) child->end(channelError);
    auto operations = std::move(operations_);
    operations_.clear();
    for (auto& operation : operations) operation.abort(std::make_exception_ptr(*channelError));
    writeRetryTimer_.cancel();
    if (wasAuthenticated && !reason && session_ != nullptr && !sessionLost()) ssh_disconnect(session_);
    releaseLibrary();
    asio::post(relayStrand_, [self = shared_from_this(), done] {
        boost::system::error_code ignored;
        self->socket_.close(ignored);
        self->pair_.close(ignored);
        if (done) done->succeed();
    });
}

void LibrarySSHConnectionCore::startChild(std::optional<LibraryDirectTCPIPTarget> direct, LibraryChildChannelTargets targets,
                                          std::shared_ptr<LibraryCompletion<std::shared_ptr<LibraryChildChannel>>> opened) {
    if (phase_ != Phase::authenticated) {
        opened->fail(SSHError::channelOpenFailed("Canalul root Library SSH nu este conectat"));
        return;
    }
    auto child = std::make_shared<LibraryChildChannel>();
    child->connection = weak_from_this();
    child->targets = std::move(targets);
    child->label = child->targets.shell ? "shell" : child->targets.exec ? "exec" : "data-channel";
    child->channel = ssh_channel_new(session_);
    if (child->channel == nullptr) {
        opened->fail(libraryError(session_, child->label));
        return;
    }
    child->callbacks.userdata = child.get();
    child->callbacks.channel_data_function = &LibrarySSHConnectionCore::onData;
    child->callbacks.channel_close_function = &LibrarySSHConnectionCore::onClose;
    child->callbacks.channel_eof_function = &LibrarySSHConnectionCore::onEOF;
    child->callbacks.channel_exit_status_function = &LibrarySSHConnectionCore::onExitStatus;
    ssh_callbacks_init(&child->callbacks);
    ssh_set_channel_callbacks(child->channel, &child->callbacks);
    children_.push_back(child);
    // The connection runs its own pending operations, so they hold it plainly: a strong reference kept in
    // its own list would keep a connection abandoned mid-open alive for ever.
    addOperation(PendingOperation{
        [self = this, child, direct, opened] {
            if (child->channel == nullptr) return true;
            const int rc = direct ? ssh_channel_open_forward(child->channel, direct->targetHost.c_str(), direct->targetPort,
                                                             direct->originatorHost.c_str(), direct->originatorPort)
                                  : ssh_channel_open_session(child->channel);
            if (rc == SSH_AGAIN) return false;
            if (rc == SSH_OK) {
                // A data stream's window is widened at the next step.
                child->widensWindow = !child->targets.stream.expired();
                child->receivedSinceWindowGrew = streamWindowBytes;
                opened->succeed(child);
            } else {
                opened->fail(libraryError(self->session_, direct ? "open-direct-tcpip" : child->label));
                child->ended = true;
                self->releaseChild(child);
            }
            return true;
        },
        [opened](std::exception_ptr error) { opened->fail(error); }});
    drive();
}

void LibrarySSHConnectionCore::pumpWrites(LibraryChildChannel& child) {
    while (!child.writes.empty() && child.channel != nullptr) {
        auto& write = child.writes.front();
        const std::size_t left = write.bytes.size() - write.offset;
        const int rc = ssh_channel_write(child.channel, write.bytes.data() + write.offset, static_cast<uint32_t>(left));
        if (rc == SSH_ERROR) {
            // A channel the peer has closed is gone, as its stream will soon report: not an unknown failure.
            if (child.peerClosed || ssh_channel_is_closed(child.channel) != 0) {
                write.completion->fail(channelGoneError());
            } else {
                write.completion->fail(libraryError(session_, child.label));
            }
            child.writes.pop_front();
            continue;
        }
        if (rc > 0) write.offset += static_cast<std::size_t>(rc);
        if (write.offset < write.bytes.size()) return;  // the peer's window is full
        write.completion->succeed();
        child.writes.pop_front();
    }
}

int LibrarySSHConnectionCore::onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* user) {
    auto* child = static_cast<LibraryChildChannel*>(user);
    child->receivedSinceWindowGrew += len;
    if (child->ended || len == 0) return static_cast<int>(len);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto& targets = child->targets;
    if (targets.exec) {
        targets.exec->append(std::span<const std::uint8_t>(bytes, len), isStderr != 0);
    } else if (targets.shell) {
        if (!child->shellStarted) {
            child->earlyShellOutput.emplace_back(bytes, bytes + len);
        } else if (child->untakenShellBytes >= shellHoldBytes) {
            // libssh keeps the bytes (it hands them all again with the next data) until the terminal caught up.
            child->heldShellBytes[isStderr != 0 ? 1 : 0] = len;
            return 0;
        } else {
            child->heldShellBytes[isStderr != 0 ? 1 : 0] = 0;
            child->handToShell(ByteBuffer(bytes, bytes + len));
        }
    } else if (const auto stream = targets.stream.lock()) {
        if (isStderr == 0) stream->append(std::span<const std::uint8_t>(bytes, len));
    }
    return static_cast<int>(len);
}

void LibrarySSHConnectionCore::onExitStatus(ssh_session, ssh_channel, int status, void* user) {
    auto* child = static_cast<LibraryChildChannel*>(user);
    if (child->targets.exec) child->targets.exec->setExitStatus(static_cast<std::uint32_t>(status));
}

void LibrarySSHConnectionCore::onEOF(ssh_session, ssh_channel, void* user) {
    auto* child = static_cast<LibraryChildChannel*>(user);
    if (child->ended) return;
    // Only a data stream tells its reader; a shell or command ends at the close.
    if (const auto stream = child->targets.stream.lock()) stream->markEnded();
}

void LibrarySSHConnectionCore::onClose(ssh_session, ssh_channel, void* user) {
    auto* child = static_cast<LibraryChildChannel*>(user);
    // A request's answer may have come in the same input: the pending operations take it first.
    child->peerClosed = true;
    // Freed after libssh has finished with this packet.
    if (auto connection = child->connection.lock()) {
        for (const auto& owned : connection->children_) {
            if (owned.get() != child) continue;
            asio::post(connection->strand_, [connection, owned] { connection->releaseChild(owned); });
            break;
        }
    }
}

LibrarySSHConnection::LibrarySSHConnection(Setup setup) : core_(std::make_shared<LibrarySSHConnectionCore>(std::move(setup))) {}

LibrarySSHConnection::~LibrarySSHConnection() {
    // Whatever is still open closes on its own strand.
    asio::post(core_->strand(), [core = core_] { core->shutdown(); });
}

// These hand out the core's own coroutines, which keep the core alive while they run.
asio::awaitable<void> LibrarySSHConnection::connect() { return LibrarySSHConnectionCore::connectSocket(core_); }

asio::awaitable<void> LibrarySSHConnection::close() { return LibrarySSHConnectionCore::close(core_); }

asio::any_io_executor LibrarySSHConnection::loopExecutor() const { return core_->loopExecutor(); }

bool LibrarySSHConnection::isAwaitingProxy() const {
    return core_->setup().request.networkProxy.isConfigured() && !core_->proxyPassed();
}

asio::awaitable<std::shared_ptr<LibraryChildChannel>> LibrarySSHConnection::createChildChannel(
    std::optional<LibraryDirectTCPIPTarget> directTCPIP, LibraryChildChannelTargets targets) {
    return LibrarySSHConnectionCore::createChild(core_, std::move(directTCPIP), std::move(targets));
}

namespace {

std::shared_ptr<LibrarySSHConnectionCore> connectionOf(const std::shared_ptr<LibraryChildChannel>& channel) {
    auto core = channel ? channel->connection.lock() : nullptr;
    if (!core) throw channelGoneError();
    return core;
}

// One libssh call on the live channel; SSH_ERROR fails the wait with libssh's own text.
asio::awaitable<void> callOnChannel(std::shared_ptr<LibraryChildChannel> channel, std::function<int(ssh_channel)> call) {
    auto core = connectionOf(channel);
    LibrarySSHConnectionCore::ChannelWork work = [core, call = std::move(call)](LibraryChildChannel& child,
                                                                              const std::shared_ptr<LibraryCompletion<>>& done) {
        if (call(child.channel) == SSH_ERROR) {
            done->fail(libraryError(core->session(), child.label));
        } else {
            done->succeed();
        }
    };
    co_await LibrarySSHConnectionCore::onChannel(core, channel, std::move(work));
}

}  // namespace

asio::awaitable<void> sendChannelRequest(std::shared_ptr<LibraryChildChannel> channel, LibraryChannelRequest request) {
    auto core = connectionOf(channel);
    LibrarySSHConnectionCore::ChannelWork work = [core, channel, request](LibraryChildChannel& child, const std::shared_ptr<LibraryCompletion<>>& sent) {
        auto attempt = [core, channel, request]() -> int {
            if (channel->channel == nullptr) return SSH_ERROR;
            return std::visit(
                [&](const auto& r) -> int {
                    using R = std::decay_t<decltype(r)>;
                    if constexpr (std::is_same_v<R, LibraryPseudoTerminalRequest>) {
                        return ssh_channel_request_pty_size(channel->channel, r.terminalType.c_str(), r.columns, r.rows);
                    } else if constexpr (std::is_same_v<R, LibraryShellRequest>) {
                        return ssh_channel_request_shell(channel->channel);
                    } else if constexpr (std::is_same_v<R, LibrarySubsystemRequest>) {
                        return ssh_channel_request_subsystem(channel->channel, r.name.c_str());
                    } else {
                        return ssh_channel_request_exec(channel->channel, r.command.c_str());
                    }
                },
                request);
        };
        const bool startsShell = std::holds_alternative<LibraryShellRequest>(request);
        auto settle = [core, channel, startsShell](int rc) {
            auto replies = channel->targets.replies;
            if (!replies) return;
            if (rc == SSH_OK) {
                if (startsShell) channel->startShell();
                replies->resolveNext(nullptr);
            } else if (channel->channel != nullptr && ssh_channel_is_open(channel->channel) && core->session() != nullptr &&
                       (ssh_get_status(core->session()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0) {
                replies->rejectNext();
            } else {
                replies->failAll(libraryError(core->session(), channel->label));
            }
        };
        const int first = attempt();
        sent->succeed();
        if (first != SSH_AGAIN) {
            settle(first);
            return;
        }
        (void)child;
        core->addOperation(LibrarySSHConnectionCore::PendingOperation{
            [attempt, settle] {
                const int rc = attempt();
                if (rc == SSH_AGAIN) return false;
                settle(rc);
                return true;
            },
            [channel](std::exception_ptr error) {
                if (channel->targets.replies) channel->targets.replies->failAll(error);
            }});
    };
    co_await LibrarySSHConnectionCore::onChannel(core, channel, std::move(work));
}

asio::awaitable<void> writeChannelData(ByteBuffer data, std::shared_ptr<LibraryChildChannel> channel) {
    if (data.empty()) co_return;
    auto core = connectionOf(channel);
    auto done = LibraryCompletion<>::make(co_await asio::this_coro::executor);
    LibrarySSHConnectionCore::ChannelWork work = [core, done, data = std::move(data)](LibraryChildChannel& child,
                                                                              const std::shared_ptr<LibraryCompletion<>>& queued) mutable {
        child.writes.push_back(LibraryChildChannel::PendingWrite{std::move(data), 0, done});
        if (child.writes.size() == 1) core->pumpWrites(child);
        queued->succeed();
    };
    // Waited for in every case, so the waiter takes what the completion holds of its executor.
    try {
        co_await LibrarySSHConnectionCore::onChannel(core, channel, std::move(work));
    } catch (...) {
        done->fail(std::current_exception());
    }
    co_await done->wait();
}

asio::awaitable<void> sendChannelEOF(std::shared_ptr<LibraryChildChannel> channel) {
    std::function<int(ssh_channel)> call = [](ssh_channel live) { return ssh_channel_send_eof(live); };
    // A channel the peer closed already (a command that ended at once) has no input left to end.
    try {
        co_await callOnChannel(std::move(channel), std::move(call));
    } catch (const SSHError& error) {
        if (error != channelGoneError()) throw;
    }
}

asio::awaitable<void> sendWindowChange(std::shared_ptr<LibraryChildChannel> channel, int columns, int rows) {
    std::function<int(ssh_channel)> call = [columns, rows](ssh_channel live) {
        return ssh_channel_change_pty_size(live, std::max(columns, 1), std::max(rows, 1));
    };
    co_await callOnChannel(std::move(channel), std::move(call));
}

asio::awaitable<void> closeChildChannel(std::shared_ptr<LibraryChildChannel> channel) {
    auto core = channel ? channel->connection.lock() : nullptr;
    if (!core) co_return;
    try {
        LibrarySSHConnectionCore::ChannelWork work = [core, channel](LibraryChildChannel& child, const std::shared_ptr<LibraryCompletion<>>& done) {
            child.end(std::nullopt);
            core->releaseChild(channel);
            done->succeed();
        };
        co_await LibrarySSHConnectionCore::onChannel(core, channel, std::move(work));
    } catch (...) {
        // Closing an already closed channel is not an error.
    }
}

void reportShellOutputTaken(const std::shared_ptr<LibraryChildChannel>& channel, std::size_t byteCount) {
    auto core = channel ? channel->connection.lock() : nullptr;
    if (!core) return;
    asio::post(core->strand(), [core, channel, byteCount] { core->shellOutputTaken(*channel, byteCount); });
}

asio::awaitable<void> releaseHeldShellOutput(std::shared_ptr<LibraryChildChannel> channel) {
    auto core = channel ? channel->connection.lock() : nullptr;
    if (!core) co_return;
    try {
        LibrarySSHConnectionCore::ChannelWork work = [core](LibraryChildChannel& child, const std::shared_ptr<LibraryCompletion<>>& done) {
            core->releaseShellHold(child);
            done->succeed();
        };
        co_await LibrarySSHConnectionCore::onChannel(core, channel, std::move(work));
    } catch (...) {
        // A channel that is gone holds nothing.
    }
}

std::pair<std::string, int> libraryOriginatorAddress(const std::string& host, int port) {
    boost::system::error_code error;
    const auto address = asio::ip::make_address(host, error);
    if (!error) return {address.to_string(), port};
    if (port >= 0 && port <= 65535) return {"127.0.0.1", port};
    return {"127.0.0.1", 0};
}

}  // namespace kestrix
