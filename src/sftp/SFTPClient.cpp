/*
 * Speaks SFTP version 3 over an SFTPChannel: each public call runs its body as a coroutine on one
 * strand, where a request frame is built, sent and matched to its answer by request id. Received
 * bytes gather in inbound_, from which nextFrame cuts frames and receiveResponse decodes them.
 * connect must succeed first, since it opens the channel, agrees the version and sets the request
 * sizes. Whole operations such as listings, downloads and uploads hold gate_ while they run,
 * because the strand alone lets coroutines interleave at each wait. Uploads go through a temporary
 * remote file where possible, else over the old bytes.
 */
#include "sftp/SFTPClient.hpp"

#include <algorithm>
#include <deque>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/RuntimeLog.hpp"
#include "platform/UUID.hpp"
#include "sftp/SFTPLocalFile.hpp"
#include "sftp/SFTPSessionChannel.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

// The room nextFrame offers the channel for one read, enough for eight 32 KiB chunks, so one
// wakeup can bring in several answers.
constexpr std::size_t kReadBufferSize = 256 * 1024;
constexpr std::string_view kPosixRenameExtension = "posix-rename@openssh.com";
constexpr std::string_view kLimitsExtension = "limits@openssh.com";

// std::to_string writes six decimals, so trailing zeros and then a bare point are cut: 1500 ms
// gives "1.500000" and then "1.5", 30000 ms gives "30.000000", "30." and then "30". The point
// stops the first cut, which is why 30 does not shrink to 3.
SSHError timeoutError(std::chrono::milliseconds timeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(timeout).count();
    auto text = std::to_string(seconds);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return SSHError::timeout("serverul SFTP nu a răspuns în " + text + " s");
}

// Races an operation against a deadline; the operation is cancelled when the deadline comes first.
template <typename T>
asio::awaitable<T> withDeadline(asio::awaitable<T> operation, std::chrono::steady_clock::time_point until,
                                std::chrono::milliseconds timeout) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, until);
    // Both operations are deferred, so nothing starts until the group is awaited. wait_for_one
    // cancels the loser but still waits for it to finish, so the operation and the buffers it uses
    // are no longer in use when this returns; an operation that ignored cancellation would hold
    // the caller past the deadline.
    auto group = asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(operation), asio::deferred),
                                                         timer.async_wait(asio::deferred));
    if constexpr (std::is_void_v<T>) {
        auto [order, failure, timerError] = co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)timerError;
        // order[0] is the index of whichever finished first, and the timer is number 1. This test
        // comes before the failure, because an operation cut off by the timer usually ends with a
        // cancellation error that would hide the real cause.
        if (order[0] == 1) throw timeoutError(timeout);
        if (failure) std::rethrow_exception(failure);
    } else {
        auto [order, failure, value, timerError] =
            co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)timerError;
        // As in the void case; a value that arrives only after the timer has fired is dropped and
        // the caller sees the timeout.
        if (order[0] == 1) throw timeoutError(timeout);
        if (failure) std::rethrow_exception(failure);
        co_return std::move(value);
    }
}

// Rethrows the stored exception to get at its text, for log lines and for errors that wrap another
// one. `failure` must hold an exception, as rethrowing a null pointer is undefined.
std::string describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "eroare necunoscută";
    }
}

// Tells a refusal sent by the server, after which the session can go on, from a broken channel, a
// timeout or an odd packet, which give false. With a code, only that status counts. The upload
// code chooses between falling back and giving up by this answer.
bool isStatusFailure(std::exception_ptr failure, std::optional<std::uint32_t> code = std::nullopt) {
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPError& error) {
        return error.errorCase() == SFTPError::Case::status && (!code || error.statusCode() == *code);
    } catch (...) {
        return false;
    }
}

}  // namespace

struct SFTPClient::UploadSource {
    // Fills the span from its start and returns the number of bytes put there; 0 means the source
    // is at its end, so a short count alone does not end the upload.
    std::function<std::size_t(std::span<std::uint8_t>)> read;
    // Only reported to the progress callback as the total; how much is sent depends on what `read`
    // delivers.
    std::uint64_t localSize = 0;
};

// Where an upload is written before it replaces the remote file.
struct SFTPClient::RemoteReplacement {
    // Lies in the same folder as finalPath, so moving the upload into place is a rename within one
    // directory.
    std::string temporaryPath;
    std::string finalPath;
    std::optional<std::uint32_t> permissions;  // of the file being replaced
    // Set only when lstat found a regular file at finalPath. It lets commitReplacement delete that
    // file when the server's plain rename does not overwrite.
    bool replacesExisting = false;
};

SFTPClient::SFTPClient(asio::any_io_executor executor) : SFTPClient(std::move(executor), Options{}) {}

SFTPClient::SFTPClient(asio::any_io_executor executor, Options options)
    : strand_(asio::make_strand(std::move(executor))), options_(options) {
    // At least one request must be allowed: requestsInFlightFor uses this as the upper bound of a
    // clamp whose lower bound is 1, and a transfer with no slots could send nothing.
    options_.requestsInFlight = std::max<std::size_t>(1, options_.requestsInFlight);
}

SFTPClient::SFTPClient(asio::any_io_executor executor, std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network)
    : SFTPClient(std::move(executor), std::move(hostKeyStore), network, Options{}) {}

SFTPClient::SFTPClient(asio::any_io_executor executor, std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network,
                       Options options)
    : SFTPClient(executor, options) {
    // The executor was copied into the delegated constructor, so it can still be moved here.
    // Clients built without a host key store get no opener and must be given one in connect.
    sessionOpener_ = sftpSessionChannelOpener(std::move(hostKeyStore), network, std::move(executor));
}

SFTPClient::~SFTPClient() = default;

// The body passed in is a lazy awaitable: it starts only when co_spawn runs it on strand_, after
// the public method has returned it. That is why the bodies take paths, handles and buffers by
// value; a reference to a caller's temporary could dangle by then. An exception in the body
// reaches the awaiting caller.
template <typename T>
asio::awaitable<T> SFTPClient::onStrand(asio::awaitable<T> operation) {
    if constexpr (std::is_void_v<T>) {
        co_await asio::co_spawn(strand_, std::move(operation), asio::use_awaitable);
    } else {
        co_return co_await asio::co_spawn(strand_, std::move(operation), asio::use_awaitable);
    }
}

// Public entry points: each runs its body on the client's strand.

asio::awaitable<void> SFTPClient::connect(SSHConnectionRequest request, SFTPChannelOpener opener) {
    return onStrand(connectImpl(std::move(request), std::move(opener)));
}
asio::awaitable<void> SFTPClient::connect(SSHConnectionRequest request) {
    // Without an opener of its own the client cannot reach a server, so this fails the same way as
    // any use before connecting.
    if (!sessionOpener_) throw SFTPError::notConnected();
    auto connecting = connect(std::move(request), sessionOpener_);
    co_await std::move(connecting);
}
asio::awaitable<std::optional<SSHConnectionRequest>> SFTPClient::request() { return onStrand(requestImpl()); }
asio::awaitable<bool> SFTPClient::isConnected() { return onStrand(isConnectedImpl()); }
asio::awaitable<void> SFTPClient::discardStoredSecrets() { return onStrand(discardStoredSecretsImpl()); }
asio::awaitable<void> SFTPClient::disconnect() { return onStrand(disconnectImpl()); }
asio::awaitable<SFTPDirectoryListing> SFTPClient::listDirectory(std::string path) {
    return onStrand(listDirectoryImpl(std::move(path)));
}
asio::awaitable<SFTPPreview> SFTPClient::previewFile(std::string path, std::uint64_t byteLimit) {
    return onStrand(previewFileImpl(std::move(path), byteLimit));
}
asio::awaitable<void> SFTPClient::download(std::string remotePath, std::filesystem::path destination,
                                           SFTPDownloadProgress progress) {
    return onStrand(downloadImpl(std::move(remotePath), std::move(destination), std::move(progress)));
}
asio::awaitable<void> SFTPClient::writeFile(ByteBuffer data, std::string remotePath) {
    return onStrand(writeFileImpl(std::move(data), std::move(remotePath)));
}
asio::awaitable<void> SFTPClient::upload(std::filesystem::path localFile, std::string remotePath, SFTPUploadProgress progress) {
    return onStrand(uploadImpl(std::move(localFile), std::move(remotePath), std::move(progress)));
}
asio::awaitable<void> SFTPClient::createDirectory(std::string path) { return onStrand(createDirectoryImpl(std::move(path))); }
asio::awaitable<void> SFTPClient::rename(std::string oldPath, std::string newPath) {
    return onStrand(renameImpl(std::move(oldPath), std::move(newPath)));
}
asio::awaitable<void> SFTPClient::remove(std::string path, bool isDirectory) {
    return onStrand(removeImpl(std::move(path), isDirectory));
}
asio::awaitable<void> SFTPClient::ensureDirectoryExists(std::string path) {
    return onStrand(ensureDirectoryExistsImpl(std::move(path)));
}
asio::awaitable<void> SFTPClient::uploadFile(std::filesystem::path localFile, std::string remotePath,
                                             SFTPUploadProgress progress) {
    return onStrand(uploadFileImpl(std::move(localFile), std::move(remotePath), std::move(progress)));
}
asio::awaitable<std::string> SFTPClient::realPath(std::string path) { return onStrand(realPathImpl(std::move(path))); }
asio::awaitable<SFTPFileAttributes> SFTPClient::stat(std::string path) {
    return onStrand(statImpl(std::move(path), SFTPPacketType::stat));
}
asio::awaitable<ByteBuffer> SFTPClient::openFile(std::string path, std::uint32_t openFlags) {
    return onStrand(openFileImpl(std::move(path), openFlags, {}));
}
asio::awaitable<void> SFTPClient::makeDirectory(std::string path) { return onStrand(makeDirectoryImpl(std::move(path))); }
asio::awaitable<void> SFTPClient::closeHandle(ByteBuffer handle) { return onStrand(closeHandleImpl(std::move(handle))); }
asio::awaitable<std::optional<ByteBuffer>> SFTPClient::readChunk(ByteBuffer handle, std::uint64_t offset) {
    return onStrand(readChunkImpl(std::move(handle), offset));
}
asio::awaitable<void> SFTPClient::writeChunk(ByteBuffer handle, std::uint64_t offset, ByteBuffer data) {
    return onStrand(writeChunkImpl(std::move(handle), offset, std::move(data)));
}
asio::awaitable<SFTPReadResult> SFTPClient::readFile(std::string path, std::optional<std::uint64_t> byteLimit,
                                                     SFTPDownloadProgress progress) {
    return onStrand(readFileImpl(std::move(path), byteLimit, std::move(progress)));
}

// Connection.

SSHConnectionRequest sftpConnectionRequest(const SSHConnectionRequest& request) {
    // Works on a copy, so the caller's request is unchanged. A file session needs no terminal, and
    // keepalives are spaced at least 30 apart: 10 becomes 30, 60 stays 60, and 0 stays 0 rather
    // than being switched on.
    auto copy = request;
    copy.shouldAllocatePseudoTerminal = false;
    if (copy.keepaliveInterval > 0) copy.keepaliveInterval = std::max(30.0, copy.keepaliveInterval);
    return copy;
}

asio::awaitable<void> SFTPClient::connectImpl(SSHConnectionRequest request, SFTPChannelOpener opener) {
    // Held until the coroutine ends, so no other gated operation can send on the channel while it
    // is being replaced and the handshake is under way.
    const auto gate = co_await gate_.hold();
    // Only a copy without secrets is kept for request(); the full request lives in this coroutine
    // and goes to the opener.
    request_ = request.removingSecrets();
    // Leftover bytes, ids, version and extensions belong to the previous session. Stale bytes
    // would be parsed as the start of the new server's answer, and the cleared version makes
    // connectedNow false until the handshake is done.
    inbound_.clear();
    nextRequestID_ = 1;
    protocolVersion_.reset();
    extensions_.clear();
    // A fractional value is kept to the millisecond, 2.5 becoming 2500 ms. Zero or less leaves the
    // timeout already in options_, which may come from an earlier connect.
    if (request.operationTimeout > 0) {
        options_.operationTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(request.operationTimeout * 1000));
    }

    auto channel = co_await opener(sftpConnectionRequest(request));
    if (channel_) {
        // Moved to a local first, so channel_ is already empty while the old channel's close is
        // awaited.
        auto previous = std::move(channel_);
        co_await previous->close();
    }
    channel_ = std::move(channel);

    // INIT carries a version where other requests carry an id, and the VERSION answer has no id
    // either. So the next packet is taken as it comes with receiveResponse; awaitAnswer would skip
    // it and wait on.
    const auto init = SFTPRequestBuilder(SFTPPacketType::initialize, std::nullopt).uint32(3).take();
    co_await sendPacket(init);
    const auto response = co_await receiveResponse(deadline());
    const auto* version = response.as<Response::Version>();
    if (!version) throw SFTPError::unexpectedPacket("Serverul nu a răspuns cu SSH_FXP_VERSION");
    if (version->version != 3) throw SFTPError::protocolVersionUnsupported(version->version);
    // From here connectedNow can be true. It is set before the limits request so that
    // readServerLimits can tell a refused request from a lost session.
    protocolVersion_ = 3;
    extensions_ = version->extensions;
    // Back to 32 KiB first, since lengths agreed with an earlier server may be too large for this
    // one.
    readLength_ = kSFTPChunkSize;
    writeLength_ = kSFTPChunkSize;
    if (std::find(extensions_.begin(), extensions_.end(), kLimitsExtension) != extensions_.end()) co_await readServerLimits();
}

// Larger transfer requests only where the server says it takes them; any trouble keeps 32 KiB.
asio::awaitable<void> SFTPClient::readServerLimits() {
    // Runs inside connect, after the version is known. The answer and the failure are kept apart
    // so that what to do about each is decided after the try block.
    std::optional<Response> response;
    std::exception_ptr failure;
    try {
        const auto id = takeRequestID();
        const auto frame = SFTPRequestBuilder(kSFTPExtendedRequestType, id).text(kLimitsExtension).take();
        co_await sendPacket(frame);
        response = co_await awaitAnswer(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // A refused or odd answer only keeps the small requests; a session that broke fails the connect.
    if (failure && !connectedNow()) std::rethrow_exception(failure);
    // A server that refuses sends a STATUS instead, which gives null here and leaves both lengths
    // at 32 KiB.
    const auto* reply = response ? response->as<Response::ExtendedReply>() : nullptr;
    if (!reply) co_return;
    try {
        // All three numbers are read before either length is set, so a reply that makes the reader
        // throw SSHError changes nothing.
        SSHWireReader reader(reply->data);
        const auto maxPacket = reader.readUInt64();
        const auto maxRead = reader.readUInt64();
        const auto maxWrite = reader.readUInt64();
        // Takes the smallest of the client's own ceiling, the announced length and the packet
        // limit less the overhead, where an announced 0 sets no limit. The packet limit is used
        // only when it exceeds the overhead, so the unsigned subtraction cannot wrap. With a
        // higher ceiling, a packet limit of 262144 and an announced 261120 allow 261120, which is
        // cut down to 229376, seven whole chunks. The result is at least one chunk.
        const auto fit = [&](std::uint64_t announced, std::uint64_t overhead) -> std::uint32_t {
            std::uint64_t length = std::min<std::uint64_t>(options_.largestTransferRequest, kSFTPMaxInboundFrameLength - 1024);
            if (announced > 0) length = std::min(length, announced);
            if (maxPacket > overhead) length = std::min(length, maxPacket - overhead);
            // Whole 32 KiB steps, so progress advances exactly as with 32 KiB requests.
            length -= length % kSFTPChunkSize;
            return static_cast<std::uint32_t>(std::max<std::uint64_t>(length, kSFTPChunkSize));
        };
        readLength_ = fit(maxRead, 1024);
        writeLength_ = fit(maxWrite, 1024);
    } catch (const SSHError&) {
    }
}

asio::awaitable<bool> SFTPClient::isConnectedImpl() { co_return connectedNow(); }

// Takes no gate, so secrets can be dropped while a long transfer holds it.
asio::awaitable<void> SFTPClient::discardStoredSecretsImpl() {
    if (request_) request_ = request_->removingSecrets();
    if (channel_) channel_->discardStoredSecrets();
    co_return;
}

asio::awaitable<std::optional<SSHConnectionRequest>> SFTPClient::requestImpl() { co_return request_; }

// Takes no gate either, so it need not queue behind a running transfer. The version is cleared
// before the close is awaited, so connectedNow is false at once and operations that start
// meanwhile are turned away.
asio::awaitable<void> SFTPClient::disconnectImpl() {
    protocolVersion_.reset();
    inbound_.clear();
    nextRequestID_ = 1;
    if (channel_) {
        co_await channel_->close();
        channel_.reset();
    }
}

// An open channel is not enough: protocolVersion_ is set only after the handshake and cleared as
// soon as the session is given up, even though channel_ may still hold the closed channel.
bool SFTPClient::connectedNow() const { return channel_ && protocolVersion_ && channel_->isOpen(); }

void SFTPClient::ensureConnected() const {
    if (!connectedNow()) throw SFTPError::notConnected();
}

// Numbering restarts at 1 with each connect. The counter is unsigned and wraps to 0 after
// 4294967295, far more ids than are ever in flight together.
std::uint32_t SFTPClient::takeRequestID() { return nextRequestID_++; }

// Turns a budget of bytes into a number of requests: 2 MiB gives 64 requests of 32 KiB but only 8
// of 256 KiB, each capped by requestsInFlight. At least one is allowed even when a single request
// exceeds the budget. requestLength must not be 0.
std::size_t SFTPClient::requestsInFlightFor(std::uint32_t requestLength, std::size_t bytesInFlight) const {
    return std::clamp<std::size_t>(bytesInFlight / requestLength, 1, options_.requestsInFlight);
}

// Used once the byte stream can no longer be trusted to be in step. The channel is closed but left
// in channel_, where isOpen makes later sends fail with notConnected. `reason` is a view, so its
// text must live until the wait ends; a temporary in the caller's co_await expression does.
asio::awaitable<void> SFTPClient::abandonSession(std::string_view reason) {
    protocolVersion_.reset();
    if (channel_) {
        RuntimeLog::write(RuntimeLog::Level::info, "SFTP", "closing SFTP session: " + std::string(reason));
        co_await channel_->close();
    }
}

asio::awaitable<void> SFTPClient::sendPacket(std::span<const std::uint8_t> frame) {
    // Checks the channel rather than connectedNow, because INIT has to be sent before any version
    // is agreed.
    if (!channel_ || !channel_->isOpen()) throw SFTPError::notConnected();
    // co_await is not allowed inside a catch handler, so the exception is stored and dealt with
    // after it. The same pattern recurs wherever cleanup has to wait for the server.
    std::exception_ptr failure;
    try {
        co_await withDeadline(channel_->write(frame), deadline(), options_.operationTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed or timed-out write may have sent part of a frame, and the server would read the
    // next request as its remainder. No further request can follow, so the session is closed
    // before the error goes on.
    if (failure) {
        co_await abandonSession(describe(failure));
        std::rethrow_exception(failure);
    }
}

// Returns the body of the next whole frame, without its length prefix, as a view into inbound_.
// The frame is not consumed: asking again gives the same one, and the view holds only until
// inbound_ is changed. Whoever uses it must consume body.size() + 4 bytes.
asio::awaitable<std::span<const std::uint8_t>> SFTPClient::nextFrame(Clock::time_point until) {
    for (;;) {
        std::optional<std::span<const std::uint8_t>> body;
        std::exception_ptr failure;
        try {
            body = peekSFTPPacket(inbound_);
        } catch (...) {
            failure = std::current_exception();
        }
        // Broken framing never heals: the stream can no longer be read, so the session ends here.
        if (failure) {
            co_await abandonSession(describe(failure));
            std::rethrow_exception(failure);
        }
        // Buffered frames are handed out before the channel is looked at, so answers that arrived
        // in full can still be read after it has closed.
        if (body) co_return *body;

        if (!channel_ || !channel_->isOpen()) throw SFTPError::notConnected();
        const auto room = inbound_.prepare(kReadBufferSize);
        // Bytes already received need no wait, so no deadline either.
        std::size_t count = channel_->takeReceived(room);
        try {
            // `until` covers the whole frame: bytes that trickle in do not extend it. A frame
            // still incomplete at the deadline ends the session like any other read failure.
            if (count == 0) count = co_await withDeadline(channel_->readSome(room), until, options_.operationTimeout);
        } catch (...) {
            failure = std::current_exception();
        }
        // Runs on failure too: count is then still 0, so nothing is added and the prepared room is
        // given back unused.
        inbound_.commit(std::min(count, room.size()));
        if (failure) {
            co_await abandonSession(describe(failure));
            std::rethrow_exception(failure);
        }
    }
}

asio::awaitable<SFTPClient::Response> SFTPClient::receiveResponse(Clock::time_point until) {
    const auto body = co_await nextFrame(until);
    // Decoded in place; the frame is spent whether or not it decodes.
    const auto frameSize = body.size() + 4;
    std::optional<Response> response;
    std::exception_ptr failure;
    try {
        response = decodeSFTPResponse(body);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only now, as decoding read straight from inbound_. A body that does not decode costs just
    // this frame: the framing is intact, so the session stays open and the next answer can be
    // read.
    inbound_.consume(frameSize);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*response);
}

// Waits for one request. Answers with other ids, such as late ones to reads given up at the end of
// a download, are read and dropped, so a caller must not send two requests and then wait for them
// one after the other. The deadline is fixed once, so dropped answers do not prolong it.
asio::awaitable<SFTPClient::Response> SFTPClient::awaitAnswer(std::uint32_t requestID) {
    const auto until = deadline();
    for (;;) {
        auto response = co_await receiveResponse(until);
        const auto id = response.requestID();
        if (id && *id == requestID) co_return response;
    }
}

// Primitives.

asio::awaitable<std::string> SFTPClient::realPathImpl(std::string path) {
    const auto id = takeRequestID();
    // An empty path becomes ".", which the server resolves to the session's starting directory.
    const auto frame = SFTPRequestBuilder(SFTPPacketType::realpath, id).text(path.empty() ? "." : path).take();
    co_await sendPacket(frame);
    const auto response = co_await awaitAnswer(id);
    if (const auto* name = response.as<Response::Name>()) {
        if (name->entries.empty()) throw SFTPError::invalidResponse("REALPATH a returnat 0 intrări");
        // REALPATH answers in the form of a listing, and the resolved path is its first entry.
        co_return name->entries.front().path;
    }
    if (const auto* status = response.as<Response::Status>()) throw SFTPError::status(status->code, status->message);
    throw SFTPError::unexpectedPacket("REALPATH nu a returnat NAME");
}

// `type` is stat, which follows links, or lstat, which describes the link itself. Fields the
// server leaves out stay unset in the result, so a caller cannot count on a size.
asio::awaitable<SFTPFileAttributes> SFTPClient::statImpl(std::string path, SFTPPacketType type) {
    const auto id = takeRequestID();
    const auto frame = SFTPRequestBuilder(type, id).text(path).take();
    co_await sendPacket(frame);
    const auto response = co_await awaitAnswer(id);
    if (const auto* attrs = response.as<Response::Attrs>()) co_return attrs->attributes;
    if (const auto* status = response.as<Response::Status>()) throw SFTPError::status(status->code, status->message);
    throw SFTPError::unexpectedPacket(type == SFTPPacketType::lstat ? "LSTAT nu a returnat ATTRS" : "STAT nu a returnat ATTRS");
}

// openFlags say how to open; `attributes` matter when the file is created, and an empty set leaves
// its mode to the server.
asio::awaitable<ByteBuffer> SFTPClient::openFileImpl(std::string path, std::uint32_t openFlags, SFTPFileAttributes attributes) {
    const auto id = takeRequestID();
    const auto frame = SFTPRequestBuilder(SFTPPacketType::open, id).text(path).uint32(openFlags).attributes(attributes).take();
    co_await sendPacket(frame);
    co_return co_await expectHandle(id, "OPEN");
}

// The handle is an opaque byte string that later requests send back unchanged. The response is not
// const, so the bytes can be moved out of it.
asio::awaitable<ByteBuffer> SFTPClient::expectHandle(std::uint32_t requestID, std::string operation) {
    auto response = co_await awaitAnswer(requestID);
    if (auto* handle = response.as<Response::Handle>()) co_return std::move(handle->handle);
    if (const auto* status = response.as<Response::Status>()) throw SFTPError::status(status->code, status->message);
    throw SFTPError::unexpectedPacket(operation + " nu a returnat HANDLE");
}

// For requests whose only good answer is a STATUS of ok. Any other code becomes a status error
// with the server's message, and any other packet an error with the given text.
asio::awaitable<void> SFTPClient::expectStatusOK(std::uint32_t requestID, std::string unexpectedDetail) {
    const auto response = co_await awaitAnswer(requestID);
    if (const auto* status = response.as<Response::Status>()) {
        if (status->code != SFTPStatusCode::ok) throw SFTPError::status(status->code, status->message);
        co_return;
    }
    throw SFTPError::unexpectedPacket(std::move(unexpectedDetail));
}

asio::awaitable<void> SFTPClient::makeDirectoryImpl(std::string path) {
    const auto id = takeRequestID();
    // The 0 is an empty set of attribute flags, so the server chooses the new directory's mode.
    const auto frame = SFTPRequestBuilder(SFTPPacketType::mkdir, id).text(path).uint32(0).take();
    co_await sendPacket(frame);
    co_await expectStatusOK(id, "MKDIR nu a returnat STATUS");
}

asio::awaitable<void> SFTPClient::closeHandleImpl(ByteBuffer handle) {
    const auto id = takeRequestID();
    const auto frame = SFTPRequestBuilder(SFTPPacketType::close, id).string(handle).take();
    co_await sendPacket(frame);
    co_await expectStatusOK(id, "CLOSE nu a returnat STATUS");
}

// None means the end of the file. A chunk shorter than asked for does not, so callers go on
// reading from the offset they have reached. The request stays at 32 KiB whatever readLength_ is.
asio::awaitable<std::optional<ByteBuffer>> SFTPClient::readChunkImpl(ByteBuffer handle, std::uint64_t offset) {
    const auto id = takeRequestID();
    const auto frame = SFTPRequestBuilder(SFTPPacketType::read, id).string(handle).uint64(offset).uint32(kSFTPChunkSize).take();
    co_await sendPacket(frame);
    auto response = co_await awaitAnswer(id);
    if (auto* data = response.as<Response::Data>()) co_return std::move(data->data);
    if (const auto* status = response.as<Response::Status>()) {
        if (status->code == SFTPStatusCode::endOfFile) co_return std::nullopt;
        throw SFTPError::status(status->code, status->message);
    }
    throw SFTPError::unexpectedPacket("READ nu a returnat DATA/STATUS");
}

// Sends all of `data` in a single WRITE without splitting it, so the caller has to keep it within
// what the server accepts.
asio::awaitable<void> SFTPClient::writeChunkImpl(ByteBuffer handle, std::uint64_t offset, ByteBuffer data) {
    const auto id = takeRequestID();
    const auto frame = SFTPRequestBuilder(SFTPPacketType::write, id).string(handle).uint64(offset).string(data).take();
    co_await sendPacket(frame);
    co_await expectStatusOK(id, "WRITE nu a returnat STATUS");
}

asio::awaitable<void> SFTPClient::renamePath(std::string oldPath, std::string newPath) {
    const auto id = takeRequestID();
    const auto frame = SFTPRequestBuilder(SFTPPacketType::rename, id).text(oldPath).text(newPath).take();
    co_await sendPacket(frame);
    co_await expectStatusOK(id, "RENAME nu a returnat STATUS");
}

// The OpenSSH extension, which replaces an existing target in one step. It is usable only if the
// server listed it in extensions_, which commitReplacement checks.
asio::awaitable<void> SFTPClient::posixRename(std::string oldPath, std::string newPath) {
    const auto id = takeRequestID();
    const auto frame = SFTPRequestBuilder(kSFTPExtendedRequestType, id).text(kPosixRenameExtension).text(oldPath).text(newPath).take();
    co_await sendPacket(frame);
    co_await expectStatusOK(id, "RENAME nu a returnat STATUS");
}

asio::awaitable<void> SFTPClient::setHandlePermissions(const ByteBuffer& handle, std::uint32_t permissions) {
    const auto id = takeRequestID();
    // Only the permissions field is set, so the server leaves size, owner and times alone.
    SFTPFileAttributes attributes;
    attributes.permissions = permissions;
    const auto frame = SFTPRequestBuilder(SFTPPacketType::fsetstat, id).string(handle).attributes(attributes).take();
    co_await sendPacket(frame);
    co_await expectStatusOK(id, "FSETSTAT nu a returnat STATUS");
}

// For cleanup after another failure: whatever goes wrong here is swallowed, so that the first
// error is the one the caller sees.
asio::awaitable<void> SFTPClient::removeQuietly(std::string path) {
    try {
        const auto id = takeRequestID();
        const auto frame = SFTPRequestBuilder(SFTPPacketType::remove, id).text(path).take();
        co_await sendPacket(frame);
        co_await expectStatusOK(id, "DELETE nu a returnat STATUS");
    } catch (...) {
    }
}

// Listing.

asio::awaitable<SFTPDirectoryListing> SFTPClient::listDirectoryImpl(std::string path) {
    const auto gate = co_await gate_.hold();
    ensureConnected();
    SFTPDirectoryListing listing;
    // The path is resolved first and the resolved form is opened, so the listing reports exactly
    // the directory it was read from.
    listing.resolvedPath = co_await realPathImpl(path);

    const auto openID = takeRequestID();
    const auto openFrame = SFTPRequestBuilder(SFTPPacketType::opendir, openID).text(listing.resolvedPath).take();
    co_await sendPacket(openFrame);
    const auto handle = co_await expectHandle(openID, "OPENDIR");

    std::exception_ptr failure;
    try {
        // Each READDIR returns some of the entries, and the server says it is done with an
        // end-of-file status. That status is the normal way out; any other one is a failure.
        for (;;) {
            const auto id = takeRequestID();
            const auto frame = SFTPRequestBuilder(SFTPPacketType::readdir, id).string(handle).take();
            co_await sendPacket(frame);
            auto response = co_await awaitAnswer(id);
            if (auto* name = response.as<Response::Name>()) {
                for (auto& entry : name->entries) listing.entries.push_back(std::move(entry));
                continue;
            }
            if (const auto* status = response.as<Response::Status>()) {
                if (status->code == SFTPStatusCode::endOfFile) break;
                throw SFTPError::status(status->code, status->message);
            }
            throw SFTPError::unexpectedPacket("READDIR nu a returnat NAME/STATUS");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The handle is released whether or not reading failed. A refused CLOSE is ignored, because
    // the entries are already complete and an earlier failure matters more.
    try {
        co_await closeHandleImpl(handle);
    } catch (...) {
    }
    if (failure) std::rethrow_exception(failure);

    std::erase_if(listing.entries, [](const SFTPDirectoryEntry& entry) {
        return entry.name == "." || entry.name == ".." || entry.path == "." || entry.path == "..";
    });
    sortDirectoryEntries(listing.entries);
    co_return listing;
}

// Reading and downloading.

asio::awaitable<SFTPPreview> SFTPClient::previewFileImpl(std::string path, std::uint64_t byteLimit) {
    const auto gate = co_await gate_.hold();
    ensureConnected();
    auto result = co_await readFileImpl(std::move(path), byteLimit, {});
    co_return SFTPPreview{std::move(result.data), result.totalSize, !result.reachedEnd};
}

// Reads one chunk at a time into memory. It takes no gate itself, as previewFileImpl calls it
// while holding gate_.
asio::awaitable<SFTPReadResult> SFTPClient::readFileImpl(std::string path, std::optional<std::uint64_t> byteLimit,
                                                         SFTPDownloadProgress progress) {
    SFTPReadResult result;
    // The size only serves progress and the result. A server that refuses STAT may still let the
    // file be read, so the failure is ignored and the total stays unknown.
    try {
        result.totalSize = (co_await statImpl(path, SFTPPacketType::stat)).size;
    } catch (...) {
    }
    const auto handle = co_await openFileImpl(path, SFTPOpenFlags::read, {});

    std::exception_ptr failure;
    try {
        std::uint64_t offset = 0;
        for (;;) {
            auto chunk = co_await readChunkImpl(handle, offset);
            if (!chunk) {
                if (progress) co_await progress(offset, result.totalSize);
                result.reachedEnd = true;
                break;
            }
            auto keep = chunk->size();
            // Cuts the last chunk at the limit: with a limit of 50000, a first full chunk keeps
            // 32768 bytes and the second 17232, and the loop stops at offset 50000. The comparison
            // keeps the unsigned subtraction from wrapping.
            if (byteLimit) keep = static_cast<std::size_t>(std::min<std::uint64_t>(keep, *byteLimit > offset ? *byteLimit - offset : 0));
            result.data.insert(result.data.end(), chunk->begin(), chunk->begin() + static_cast<std::ptrdiff_t>(keep));
            offset += keep;
            if (progress) co_await progress(offset, result.totalSize);
            if (byteLimit && offset >= *byteLimit) break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await closeHandleImpl(handle);
    } catch (...) {
    }
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

asio::awaitable<void> SFTPClient::readToFile(const ByteBuffer& handle, const std::function<void(std::span<const std::uint8_t>)>& sink,
                                             std::optional<std::uint64_t> totalSize, const SFTPDownloadProgress& progress) {
    // One READ in flight. `response` holds an answer that came before its turn, until every
    // earlier range has been written.
    struct PendingRead {
        std::uint32_t id;
        std::uint64_t offset;
        std::uint32_t length;
        std::optional<Response> response;
    };
    std::deque<PendingRead> pending;
    // nextOffset is where the next new READ starts, while `received` counts the bytes already
    // given to the sink. They differ by what is still in flight.
    std::uint64_t nextOffset = 0;
    std::uint64_t received = 0;
    bool endOfFile = false;
    ByteBuffer batch;
    const auto inFlight = requestsInFlightFor(readLength_, options_.readBytesInFlight);

    // Adds a READ frame to `batch` without sending it, so that several can share one channel
    // write. The caller sends the batch afterwards.
    const auto appendRead = [&](std::uint64_t offset, std::uint32_t length) {
        const auto id = takeRequestID();
        SFTPRequestBuilder(batch, SFTPPacketType::read, id).string(handle).uint64(offset).uint32(length).finish();
        return PendingRead{id, offset, length, std::nullopt};
    };

    // The front read's answer of `bytes` goes to the sink; when the bytes lie in the inbound buffer, their
    // frame of `inboundFrameSize` is let go before anything is awaited. A short answer asks again for the
    // rest of its range.
    const auto applyData = [&](std::span<const std::uint8_t> bytes, std::size_t inboundFrameSize) -> asio::awaitable<void> {
        auto& front = pending.front();
        const bool tooLong = bytes.size() > front.length;
        // The sink runs before the frame is consumed, because `bytes` may point into inbound_. An
        // answer that is too long is not written, but its frame is still consumed before the error
        // is thrown, which keeps the stream in step for the CLOSE that follows.
        if (!tooLong) sink(bytes);
        inbound_.consume(inboundFrameSize);
        if (tooLong) throw SFTPError::invalidResponse("READ a returnat mai mulți octeți decât s-au cerut");
        const auto got = static_cast<std::uint32_t>(bytes.size());
        // Progress keeps its 32 KiB steps whatever the request size.
        for (std::size_t done = 0; done < got;) {
            const auto piece = std::min<std::size_t>(kSFTPChunkSize, got - done);
            done += piece;
            received += piece;
            if (progress) co_await progress(received, totalSize);
        }
        if (got < front.length) {
            // A short answer: ask again for the rest of this range before anything after it.
            batch.clear();
            // The new READ takes over the front slot, so the order by offset holds. If 32768 bytes
            // were asked for at offset 65536 and 20000 came, it asks for 12768 at offset 85536,
            // under a new id.
            front = appendRead(front.offset + got, front.length - got);
            co_await sendPacket(batch);
        } else {
            pending.pop_front();
        }
    };

    // Slots are refilled once an eighth of them is free, so the channel takes one write for several READs.
    const auto refillStep = std::max<std::size_t>(1, inFlight / 8);
    while (!endOfFile) {
        // With 64 slots, refilling waits until 8 are free; with fewer than 16, one is enough. An
        // empty queue passes this test too, so pending.front() below has an element to return.
        if (inFlight - pending.size() >= refillStep) {
            batch.clear();
            while (pending.size() < inFlight) {
                // Reads are sent without regard to totalSize, which may be unknown or outdated.
                // The end is learned from the server's end-of-file status, so some requests reach
                // past it.
                pending.push_back(appendRead(nextOffset, readLength_));
                nextOffset += readLength_;
            }
            co_await sendPacket(batch);
        }

        auto until = deadline();
        while (!pending.front().response) {
            const auto body = co_await nextFrame(until);
            const auto data = viewSFTPData(body);
            if (data && data->requestID == pending.front().id) {
                // The answer the file waits for goes to it straight from the inbound buffer.
                co_await applyData(data->data, body.size() + 4);
                // applyData may have removed the last pending read, and the loop condition would
                // then look at the front of an empty queue.
                break;
            }
            // nextFrame did not consume the frame, so this takes the same one, decodes it into a
            // copy that outlives inbound_, and consumes it.
            auto response = co_await receiveResponse(until);
            const auto id = response.requestID();
            if (!id) continue;
            const auto match = std::find_if(pending.begin(), pending.end(), [&](const PendingRead& read) { return read.id == *id; });
            if (match == pending.end()) continue;  // a late answer of an abandoned request
            match->response = std::move(response);
            // Each matching answer starts a new deadline, so a long transfer may go on as long as
            // answers keep coming. Unknown ids do not extend it.
            until = deadline();
        }

        // Answers are applied in offset order, so the file is written front to back.
        while (!pending.empty() && pending.front().response && !endOfFile) {
            auto& front = pending.front();
            auto& response = *front.response;
            if (auto* data = response.as<Response::Data>()) {
                // Moved out of the queue first, because applyData replaces or removes the front
                // element and the response stored in it.
                const auto bytes = std::move(data->data);
                // 0, as receiveResponse has already consumed this answer's frame.
                co_await applyData(bytes, 0);
                continue;
            }
            if (const auto* status = response.as<Response::Status>()) {
                if (status->code == SFTPStatusCode::endOfFile) {
                    endOfFile = true;  // answers to the reads beyond the end are dropped by later waits
                    break;
                }
                throw SFTPError::status(status->code, status->message);
            }
            throw SFTPError::unexpectedPacket("READ nu a returnat DATA/STATUS");
        }
    }
    // Repeats the final count, so that even an empty file reports progress once.
    if (progress) co_await progress(received, totalSize);
}

asio::awaitable<void> SFTPClient::downloadImpl(std::string remotePath, std::filesystem::path destination,
                                               SFTPDownloadProgress progress) {
    const auto gate = co_await gate_.hold();
    ensureConnected();
    std::optional<std::uint64_t> totalSize;
    // Only progress needs the size, so a refused STAT does not stop the download.
    try {
        totalSize = (co_await statImpl(remotePath, SFTPPacketType::stat)).size;
    } catch (...) {
    }

    std::optional<SFTPPartialDownload> partial;
    // Created before the remote file is opened: if the local side fails, there is no remote handle
    // to give back.
    partial.emplace(SFTPPartialDownload::create(destination));

    const auto handle = co_await openFileImpl(remotePath, SFTPOpenFlags::read, {});
    std::exception_ptr failure;
    try {
        co_await readToFile(handle, [&partial](std::span<const std::uint8_t> bytes) { partial->write(bytes); }, totalSize, progress);
        // Reached only once readToFile has seen the end of the file, so a broken transfer is not
        // committed. It stands inside the try block so that a failed commit still closes the
        // remote handle.
        partial->commit();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await closeHandleImpl(handle);
    } catch (...) {
    }
    // Let go before the error is thrown on, so the local file object is finished with by the time
    // the caller handles the failure.
    partial.reset();
    if (failure) std::rethrow_exception(failure);
}

// Uploading and writing.

asio::awaitable<void> SFTPClient::writeFromSource(const ByteBuffer& handle, UploadSource& source, const SFTPUploadProgress& progress) {
    // One WRITE in flight. `length` is remembered because the acknowledging STATUS does not say
    // how many bytes it covers.
    struct PendingWrite {
        std::uint32_t id;
        std::uint32_t length;
        std::optional<Response> response;
    };
    std::deque<PendingWrite> pending;
    std::uint64_t offset = 0;
    std::uint64_t acknowledged = 0;
    bool sourceDone = false;
    ByteBuffer chunk(writeLength_);
    ByteBuffer batch;
    const auto inFlight = requestsInFlightFor(writeLength_, options_.writeBytesInFlight);

    for (;;) {
        batch.clear();
        // Fills all free slots and sends them as one batch. The builder copies each chunk into
        // `batch`, so `chunk` can be reused at once. Offsets advance by what the source delivered,
        // so a short read leaves no gap.
        while (!sourceDone && pending.size() < inFlight) {
            const auto count = source.read(chunk);
            if (count == 0) {
                sourceDone = true;
                break;
            }
            const auto id = takeRequestID();
            SFTPRequestBuilder(batch, SFTPPacketType::write, id)
                .string(handle)
                .uint64(offset)
                .string(std::span<const std::uint8_t>(chunk.data(), count))
                .finish();
            pending.push_back(PendingWrite{id, static_cast<std::uint32_t>(count), std::nullopt});
            offset += count;
        }
        if (!batch.empty()) co_await sendPacket(batch);
        // At least one slot exists, so the queue is empty here only when the source has ended and
        // every write has been acknowledged.
        if (pending.empty()) break;

        auto until = deadline();
        while (!pending.front().response) {
            auto response = co_await receiveResponse(until);
            const auto id = response.requestID();
            if (!id) continue;
            const auto match = std::find_if(pending.begin(), pending.end(), [&](const PendingWrite& write) { return write.id == *id; });
            if (match == pending.end()) continue;
            match->response = std::move(response);
            until = deadline();
        }
        // Acknowledgements count in offset order even if they arrive out of order, so progress has
        // no holes. Throwing leaves later answers unread; awaitAnswer drops them by id during the
        // cleanup.
        while (!pending.empty() && pending.front().response) {
            const auto& response = *pending.front().response;
            const auto* status = response.as<Response::Status>();
            if (!status) throw SFTPError::unexpectedPacket("WRITE nu a returnat STATUS");
            if (status->code != SFTPStatusCode::ok) throw SFTPError::status(status->code, status->message);
            const auto length = pending.front().length;
            pending.pop_front();
            // Reports in 32 KiB steps whatever the request size: a write of 80000 bytes advances
            // by 32768, 32768 and 14464.
            for (std::uint32_t done = 0; done < length;) {
                const auto piece = std::min(kSFTPChunkSize, length - done);
                done += piece;
                acknowledged += piece;
                if (progress) co_await progress(acknowledged, source.localSize);
            }
        }
    }
    // The closing report, which is also the only one for an empty source.
    if (progress) co_await progress(offset, source.localSize);
}

// Decides how an upload is stored: a plan means a temporary file that is renamed into place, none
// means writing into the target itself. The split keeps the slash with the folder, "/srv/a.txt"
// giving "/srv/" and "a.txt", while a bare name gives an empty folder and so a relative temporary
// path.
asio::awaitable<std::optional<SFTPClient::RemoteReplacement>> SFTPClient::planReplacement(const std::string& remotePath) {
    const auto slash = remotePath.rfind('/');
    const auto folder = slash == std::string::npos ? std::string() : remotePath.substr(0, slash + 1);
    const auto name = slash == std::string::npos ? remotePath : remotePath.substr(slash + 1);
    // A path that ends in a slash, or names the folder itself or its parent, has no file name to
    // rename onto.
    if (name.empty() || name == "." || name == "..") co_return std::nullopt;

    RemoteReplacement plan;
    plan.finalPath = remotePath;
    std::exception_ptr failure;
    try {
        // lstat rather than stat, so that a link shows up as a link. A rename would replace the
        // link itself and leave the file it points to unchanged.
        const auto attributes = co_await statImpl(remotePath, SFTPPacketType::lstat);
        // Links, folders and special files are written through, as before.
        if (!attributes.isRegularFile()) co_return std::nullopt;
        // Keeps the permission bits with set-user, set-group and sticky, and drops the file type
        // bits.
        plan.permissions = *attributes.permissions & 07777;
        plan.replacesExisting = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A lost session fails the upload here. A status other than "no such file" leaves the
        // target's nature unknown, so it is written in place; a missing target gets a plan with no
        // permissions to restore.
        if (!isStatusFailure(failure)) std::rethrow_exception(failure);
        if (!isStatusFailure(failure, SFTPStatusCode::noSuchFile)) co_return std::nullopt;
    }
    // Short whatever the target's name, so a name near the length limit still gets its temporary file.
    auto token = UUID::random().uuidString();
    std::erase(token, '-');
    // The name comes to 20 characters: 3 for the prefix, 12 of the identifier and 5 for the
    // ending. The random part keeps uploads in one folder apart.
    plan.temporaryPath = folder + ".kx" + token.substr(0, 12) + ".part";
    co_return plan;
}

// Moves the finished temporary file to its final name. It must run after the handle is closed,
// when the server has accepted all the data.
asio::awaitable<void> SFTPClient::commitReplacement(const RemoteReplacement& plan) {
    const bool hasPosixRename = std::find(extensions_.begin(), extensions_.end(), kPosixRenameExtension) != extensions_.end();
    std::exception_ptr failure;
    try {
        if (hasPosixRename) {
            co_await posixRename(plan.temporaryPath, plan.finalPath);
        } else {
            co_await renamePath(plan.temporaryPath, plan.finalPath);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Deleting the old file is tried only if it exists, the server lacks the overwriting rename
    // and the failure was a refusal. With that extension an existing file cannot have been the
    // obstacle, and after a broken session nothing more should be deleted.
    if (hasPosixRename || !plan.replacesExisting || !isStatusFailure(failure)) {
        co_await removeQuietly(plan.temporaryPath);
        std::rethrow_exception(failure);
    }
    // Plain version 3 rename does not overwrite: remove the old file, then move the new one in. Should the
    // second step fail, the new content stays in the temporary file rather than being deleted.
    failure = nullptr;
    try {
        const auto id = takeRequestID();
        const auto frame = SFTPRequestBuilder(SFTPPacketType::remove, id).text(plan.finalPath).take();
        co_await sendPacket(frame);
        co_await expectStatusOK(id, "DELETE nu a returnat STATUS");
    } catch (...) {
        failure = std::current_exception();
    }
    // The old file could not be removed and still holds its content, so the temporary copy is
    // dropped and the target is as it was before.
    if (failure) {
        co_await removeQuietly(plan.temporaryPath);
        std::rethrow_exception(failure);
    }
    try {
        co_await renamePath(plan.temporaryPath, plan.finalPath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The old file is gone by now and the temporary one holds the only remote copy, so its
        // path is logged for whoever has to recover it.
        RuntimeLog::write(RuntimeLog::Level::error, "SFTP", "upload kept in " + plan.temporaryPath + ": " + describe(failure));
        std::rethrow_exception(failure);
    }
}

asio::awaitable<void> SFTPClient::storeRemoteFile(std::string remotePath, UploadSource& source, const SFTPUploadProgress& progress) {
    auto plan = co_await planReplacement(remotePath);
    ByteBuffer handle;
    if (plan) {
        SFTPFileAttributes attributes;
        // Applies only when a file is being replaced: until its own mode is set, the content is
        // readable by the owner alone. A new file has no mode to carry over and gets the server's
        // default.
        if (plan->permissions) attributes.permissions = 0600;  // widened to the original's mode once open
        std::exception_ptr failure;
        try {
            // `exclusive` makes the open fail if the name is taken, so someone else's file is not
            // written to.
            handle = co_await openFileImpl(plan->temporaryPath,
                                           SFTPOpenFlags::write | SFTPOpenFlags::create | SFTPOpenFlags::exclusive, attributes);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Only a refusal by the server, for instance in a folder that allows no new files,
            // leads to writing in place. A broken session could not do that either.
            if (!isStatusFailure(failure)) std::rethrow_exception(failure);
            RuntimeLog::write(RuntimeLog::Level::info, "SFTP",
                              "writing " + remotePath + " in place; temporary file refused: " + describe(failure));
            plan.reset();
        }
    }
    // In place the old bytes are written over, never truncated first: the file keeps its old tail until
    // every new byte has arrived, and only then is cut to the new size.
    const bool inPlace = !plan;
    if (inPlace) {
        handle = co_await openFileImpl(remotePath, SFTPOpenFlags::write | SFTPOpenFlags::create, {});
    } else if (plan->permissions) {
        // Done before any data is sent. Some servers refuse to change modes, and the upload goes
        // on without it.
        try {
            co_await setHandlePermissions(handle, *plan->permissions);
        } catch (...) {
        }
    }

    // Counts bytes taken from the source, not those acknowledged. It gives the size to cut to and,
    // after a failure, shows whether old content may have been overwritten.
    std::uint64_t produced = 0;
    UploadSource counted{[&](std::span<std::uint8_t> into) {
                             const auto count = source.read(into);
                             produced += count;
                             return count;
                         },
                         source.localSize};
    std::exception_ptr failure;
    try {
        co_await writeFromSource(handle, counted, progress);
        // Needs the open handle, so it comes before CLOSE. A temporary file was created empty and
        // has no old tail to cut.
        if (inPlace) co_await cutToSize(handle, remotePath, produced);
    } catch (...) {
        failure = std::current_exception();
    }
    // A refused CLOSE can carry a late write error, so it fails the upload.
    try {
        co_await closeHandleImpl(handle);
    } catch (...) {
        // An earlier failure is the cause and is kept; the CLOSE error counts only when everything
        // before it went well.
        if (!failure) failure = std::current_exception();
    }
    if (failure) {
        if (plan) co_await removeQuietly(plan->temporaryPath);
        // Once bytes were handed over in place, the target may be a mix of new and old content, so
        // the caller gets a distinct error that says so. With nothing produced the file was not
        // written to, and the original error is passed on.
        if (inPlace && produced > 0) {
            RuntimeLog::write(RuntimeLog::Level::error, "SFTP",
                              "upload in place of " + remotePath + " failed after writing began: " + describe(failure));
            throw SFTPError::partlyOverwritten(remotePath, describe(failure));
        }
        std::rethrow_exception(failure);
    }
    if (plan) co_await commitReplacement(*plan);
}

asio::awaitable<void> SFTPClient::cutToSize(const ByteBuffer& handle, const std::string& remotePath, std::uint64_t size) {
    // Only a regular file has a size to cut (a link is followed; a FIFO or device has none).
    const auto attributes = co_await statImpl(remotePath, SFTPPacketType::stat);
    // Uploading 10000 bytes over a file of 25000 leaves 25000, and the tail is cut by setting the
    // size to 10000. An equal size needs no request; a size the server did not report compares
    // unequal and is set.
    if (!attributes.isRegularFile() || attributes.size == size) co_return;
    const auto id = takeRequestID();
    SFTPFileAttributes newSize;
    newSize.size = size;
    const auto frame = SFTPRequestBuilder(SFTPPacketType::fsetstat, id).string(handle).attributes(newSize).take();
    co_await sendPacket(frame);
    co_await expectStatusOK(id, "FSETSTAT nu a returnat STATUS");
}

asio::awaitable<void> SFTPClient::writeFileImpl(ByteBuffer data, std::string remotePath) {
    const auto gate = co_await gate_.hold();
    ensureConnected();
    std::size_t position = 0;
    // Serves the buffer piece by piece. At its end `count` becomes 0, which ends the upload. The
    // lambda refers to `data` and `position` in this coroutine's frame, which lives until
    // storeRemoteFile is done.
    UploadSource source{[&](std::span<std::uint8_t> into) {
                            const auto count = std::min(into.size(), data.size() - position);
                            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), count, into.begin());
                            position += count;
                            return count;
                        },
                        data.size()};
    co_await storeRemoteFile(std::move(remotePath), source, {});
}

asio::awaitable<void> SFTPClient::uploadImpl(std::filesystem::path localFile, std::string remotePath, SFTPUploadProgress progress) {
    // The gate is taken here and not in uploadFileImpl, which public uploadFile runs without it;
    // taking it in both would make this call wait for itself.
    const auto gate = co_await gate_.hold();
    co_await uploadFileImpl(std::move(localFile), std::move(remotePath), std::move(progress));
}

asio::awaitable<void> SFTPClient::uploadFileImpl(std::filesystem::path localFile, std::string remotePath, SFTPUploadProgress progress) {
    ensureConnected();
    // Only the total for progress. The file is read until it yields no more bytes, so one that
    // grows or shrinks meanwhile is uploaded as far as it was read.
    const auto localSize = sftpLocalFileSize(localFile);
    auto file = SFTPLocalFile::openForReading(localFile);
    UploadSource source{[&](std::span<std::uint8_t> into) { return file.read(into, localFile); }, localSize};
    co_await storeRemoteFile(std::move(remotePath), source, progress);
}

asio::awaitable<void> SFTPClient::ensureDirectoryExistsImpl(std::string path) {
    ensureConnected();
    std::exception_ptr failure;
    try {
        const auto attributes = co_await statImpl(path, SFTPPacketType::stat);
        // Caught by the handler below like any other error. It is not a "no such file" status, so
        // it is thrown on and no directory is made.
        if (!attributes.isDirectory()) throw SFTPError::expectedDirectory(path);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isStatusFailure(failure, SFTPStatusCode::noSuchFile)) std::rethrow_exception(failure);
    // Creates this one level only; a missing parent makes the server refuse.
    co_await makeDirectoryImpl(path);
}

// Creating, renaming and removing.

asio::awaitable<void> SFTPClient::createDirectoryImpl(std::string path) {
    const auto gate = co_await gate_.hold();
    ensureConnected();
    // Unlike ensureDirectoryExistsImpl, this does not look first, so a directory that already
    // exists comes back as the server's refusal.
    co_await makeDirectoryImpl(std::move(path));
}

asio::awaitable<void> SFTPClient::renameImpl(std::string oldPath, std::string newPath) {
    const auto gate = co_await gate_.hold();
    ensureConnected();
    // Uses the plain rename even where the overwriting extension is offered, so a user's rename
    // does not ask the server to replace an existing target.
    co_await renamePath(std::move(oldPath), std::move(newPath));
}

asio::awaitable<void> SFTPClient::removeImpl(std::string path, bool isDirectory) {
    ensureConnected();
    const auto id = takeRequestID();
    // The caller's flag picks the request and the path is not examined first. RMDIR takes only
    // empty directories, so a folder's content has to be removed before it.
    const auto frame = SFTPRequestBuilder(isDirectory ? SFTPPacketType::rmdir : SFTPPacketType::remove, id).text(path).take();
    co_await sendPacket(frame);
    co_await expectStatusOK(id, "DELETE nu a returnat STATUS");
}

}  // namespace kestrix
