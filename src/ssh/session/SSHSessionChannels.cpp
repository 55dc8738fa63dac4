#include <algorithm>

#include "platform/AwaitOn.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ssh/core/SSHChannelPayloads.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "ssh/session/SSHSession.hpp"
#include "ssh/session/SSHSessionInternal.hpp"
#include "ssh/transport/SSHTransportReader.hpp"

namespace kestrix {

namespace asio = boost::asio;
using namespace session_detail;
using MessageID = SSHBinaryPacket::MessageID;

namespace {

// Stream data handed out per read, and the buffered bytes that surely hold a whole data packet.
constexpr std::size_t maximumStreamRead = 256 * 1024;
constexpr std::size_t bufferedPacketBound = SSHSession::localMaximumPacketSize + 4096;
// Payload storage kept for reuse: about what one read takes.
constexpr std::size_t maximumSparePayloads = maximumStreamRead / SSHSession::localMaximumPacketSize;

std::uint32_t clampedDimension(int value) { return value < 1 ? 1u : static_cast<std::uint32_t>(value); }
std::uint32_t wirePort(int port) { return port < 0 ? 0u : static_cast<std::uint32_t>(port); }

}  // namespace

// The shell channel's handlers; they keep the session alive as long as the channel holds them.
class SSHSessionShellBackend : public SSHShellChannelBackend {
public:
    SSHSessionShellBackend(std::shared_ptr<SSHSession> session, std::uint32_t localChannelID)
        : session_(std::move(session)), localChannelID_(localChannelID) {}

    asio::awaitable<void> write(ByteBuffer data) override { co_await session_->writeData(std::move(data)); }
    asio::awaitable<void> resize(int columns, int rows) override {
        auto session = session_;
        co_await awaitOn(session->strand_, session->resizeShell(columns, rows));
    }
    asio::awaitable<void> close() override {
        auto session = session_;
        co_await awaitOn(session->strand_, session->closeShell());
    }
    void outputTaken(std::size_t byteCount) override {
        asio::co_spawn(session_->strand_, grantWindow(session_, localChannelID_, byteCount), asio::detached);
    }

private:
    // The taken bytes count against the local window now; a failed adjustment ends the read loop on its own.
    static asio::awaitable<void> grantWindow(std::shared_ptr<SSHSession> session, std::uint32_t localID, std::size_t byteCount) {
        const auto& channel = session->channelRuntime_;
        if (!channel || channel->localChannelID != localID || channel->didSendClose || channel->didReceiveClose) co_return;
        try {
            co_await session->consumeWindow(byteCount);
        } catch (const std::exception&) {
        }
    }

    std::shared_ptr<SSHSession> session_;
    std::uint32_t localChannelID_;
};

// MARK: opening

void SSHSession::beginChannel(ChannelUse use) {
    clearWaiters();
    channelUse_ = use;
    if (use == ChannelUse::exec) execOutput_.emplace();
}

asio::awaitable<std::uint32_t> SSHSession::openChannel(ByteBuffer openPayload, std::uint32_t localID) {
    openWaiter_ = OpenWaiter{localID, std::nullopt};
    co_await sendPacket(std::move(openPayload));
    while (!openWaiter_->remoteID) co_await pumpPacket();
    const std::uint32_t remoteID = *openWaiter_->remoteID;
    openWaiter_.reset();
    co_return remoteID;
}

asio::awaitable<void> SSHSession::awaitChannelRequestReply(std::uint32_t localID, std::string requestName) {
    replyWaiter_ = ReplyWaiter{localID, std::move(requestName), false};
    while (!replyWaiter_->answered) co_await pumpPacket();
    replyWaiter_.reset();
}

asio::awaitable<std::shared_ptr<SSHShellChannel>> SSHSession::startShellChannel() {
    beginChannel(ChannelUse::shell);
    const std::uint32_t localID = nextLocalChannelID_++;
    const std::uint32_t remoteID =
        co_await openChannel(encodeSessionChannelOpen(localID, localInitialWindowSize, localMaximumPacketSize), localID);
    logInfo("channel opened: local=" + std::to_string(localID) + " remote=" + std::to_string(remoteID));

    const auto stored = request();
    if (!stored || stored->shouldAllocatePseudoTerminal) {
        const std::string terminalType = stored ? stored->terminalType : "xterm-256color";
        const std::uint32_t columns = stored ? clampedDimension(stored->initialColumns) : 120;
        const std::uint32_t rows = stored ? clampedDimension(stored->initialRows) : 32;
        ByteBuffer ptyRequest = channelMessage(MessageID::channelRequest, remoteID);
        appendSSHString(ptyRequest, std::string_view("pty-req"));
        appendSSHBoolean(ptyRequest, true);
        appendSSHString(ptyRequest, std::string_view(terminalType));
        appendSSHUInt32(ptyRequest, columns);
        appendSSHUInt32(ptyRequest, rows);
        appendSSHUInt32(ptyRequest, 0);
        appendSSHUInt32(ptyRequest, 0);
        appendSSHString(ptyRequest, encodeTerminalModes());
        co_await sendPacket(std::move(ptyRequest));
        co_await awaitChannelRequestReply(localID, "pty-req");
        logInfo("pty requested: type=" + terminalType + " cols=" + std::to_string(columns) + " rows=" + std::to_string(rows));
    }
    co_await sendPacket(encodeShellRequest(remoteID, true));
    co_await awaitChannelRequestReply(localID, "shell");
    logInfo("shell started on channel " + std::to_string(localID));

    auto channel = SSHShellChannel::create(strand_, std::make_shared<SSHSessionShellBackend>(shared_from_this(), localID));
    channel->markOpen();
    shellChannel_ = channel;
    for (auto& pending : std::exchange(pendingChannelData_, {})) channel->deliverOutput(std::move(pending.bytes));
    startReadLoop();
    reportState(SSHConnectionState::Case::connected);
    startKeepaliveIfNeeded();
    co_return channel;
}

asio::awaitable<void> SSHSession::startSubsystemChannel(std::string name) {
    beginChannel(ChannelUse::stream);
    const std::uint32_t localID = nextLocalChannelID_++;
    const std::uint32_t remoteID =
        co_await openChannel(encodeSessionChannelOpen(localID, localInitialWindowSize, localMaximumPacketSize), localID);
    co_await sendPacket(encodeSubsystemRequest(remoteID, name, true));
    co_await awaitChannelRequestReply(localID, "subsystem:" + name);
    logInfo("subsystem started on channel " + std::to_string(localID) + ": " + name);
}

asio::awaitable<void> SSHSession::startDirectTCPIPChannel(std::string targetHost, int targetPort, std::string originatorHost,
                                                          int originatorPort) {
    beginChannel(ChannelUse::stream);
    const std::uint32_t localID = nextLocalChannelID_++;
    ByteBuffer open{byteOf(MessageID::channelOpen)};
    appendSSHString(open, std::string_view("direct-tcpip"));
    appendSSHUInt32(open, localID);
    appendSSHUInt32(open, localInitialWindowSize);
    appendSSHUInt32(open, localMaximumPacketSize);
    appendSSHString(open, std::string_view(targetHost));
    appendSSHUInt32(open, wirePort(targetPort));
    appendSSHString(open, std::string_view(originatorHost));
    appendSSHUInt32(open, wirePort(originatorPort));
    const std::uint32_t remoteID = co_await openChannel(std::move(open), localID);
    logInfo("direct-tcpip opened: local=" + std::to_string(localID) + " remote=" + std::to_string(remoteID) +
            " target=" + targetHost + ":" + std::to_string(targetPort));
}

// MARK: shell operations

asio::awaitable<void> SSHSession::resizeShell(int columns, int rows) {
    if (!channelRuntime_) throw SSHError::ptyRequestFailed("Nu există un canal shell activ");
    co_await sendPacket(
        encodeWindowChangeRequest(channelRuntime_->remoteChannelID, clampedDimension(columns), clampedDimension(rows)));
}

asio::awaitable<void> SSHSession::closeShell() {
    if (!channelRuntime_) co_return;
    const std::uint32_t localID = channelRuntime_->localChannelID;
    logInfo("closing shell channel from client: local=" + std::to_string(localID) +
            " remote=" + std::to_string(channelRuntime_->remoteChannelID));
    std::exception_ptr failure;
    try {
        if (channelRuntime_ && channelRuntime_->localChannelID == localID && !channelRuntime_->didSendEOF) {
            co_await sendPacket(channelMessage(MessageID::channelEOF, channelRuntime_->remoteChannelID));
            if (channelRuntime_ && channelRuntime_->localChannelID == localID) channelRuntime_->didSendEOF = true;
        }
        if (channelRuntime_ && channelRuntime_->localChannelID == localID && !channelRuntime_->didSendClose) {
            co_await sendPacket(channelMessage(MessageID::channelClose, channelRuntime_->remoteChannelID));
            if (channelRuntime_ && channelRuntime_->localChannelID == localID) channelRuntime_->didSendClose = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && shellChannel_) {
        shellChannel_->finish(SSHShellChannel::State::failed(toSSHError(failure, &SSHError::writeFailed, unknownErrorDetail)));
    }
    shellChannel_.reset();
    failRemoteWindowWaiters(SSHError::disconnected("Canalul SSH este în curs de închidere"));
    if (channelRuntime_ && channelRuntime_->localChannelID == localID && channelRuntime_->didReceiveClose) {
        channelRuntime_.reset();
    }
}

// MARK: read loop

void SSHSession::startReadLoop() {
    if (readLoopTask_) return;
    logInfo("starting SSH read loop");
    auto task = std::make_shared<TaskHandle>();
    readLoopTask_ = task;
    asio::co_spawn(strand_, runReadLoop(shared_from_this(), task, connectionGeneration_),
                   asio::bind_cancellation_slot(task->signal.slot(), asio::detached));
}

// `self` keeps the session alive from the moment the task is created.
asio::awaitable<void> SSHSession::runReadLoop([[maybe_unused]] std::shared_ptr<SSHSession> self, std::shared_ptr<TaskHandle> task,
                                              std::uint64_t generation) {
    auto clearOwnHandle = [&] {
        if (readLoopTask_ == task) readLoopTask_.reset();
    };
    std::exception_ptr failure;
    try {
        for (;;) {
            if (task->cancelled || generation != connectionGeneration_ || !channelRuntime_) {
                clearOwnHandle();
                co_return;
            }
            if (!transportProtection_) throw SSHError::readFailed("Transportul criptat nu este activ");
            SSHBinaryPacket packet = co_await receivePacket();
            if (task->cancelled || generation != connectionGeneration_) {
                clearOwnHandle();
                co_return;
            }
            co_await dispatch(std::move(packet));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A loop that was cancelled, or belongs to an earlier connection, leaves the session alone.
    if (task->cancelled || generation != connectionGeneration_ || isCancellationError(failure)) {
        clearOwnHandle();
        co_return;
    }
    co_await asio::this_coro::reset_cancellation_state();
    const SSHError error = toSSHError(failure, &SSHError::readFailed, unknownErrorDetail);
    if (shellChannel_) shellChannel_->finish(SSHShellChannel::State::failed(error));
    logError("read loop failed: " + error.description());
    clearOwnHandle();
    co_await endSessionAfterFailure(error, generation);
}

// MARK: windows

void SSHSession::resumeRemoteWindowWaiters() {
    if (channelRuntime_ && channelRuntime_->remoteWindowRemaining != 0) remoteWindowWaiters_.resumeAll();
}

void SSHSession::failRemoteWindowWaiters(const SSHError& error) { remoteWindowWaiters_.failAll(std::make_exception_ptr(error)); }

// MARK: data channels

asio::awaitable<void> SSHSession::writeDataOnStrand(ByteBuffer data) {
    auto guard = co_await writeDataMutex_.lock();
    const std::size_t total = data.size();
    std::size_t sent = 0;
    std::optional<std::uint32_t> channelID;
    while (sent < total) {
        co_await awaitRekeyCompletionIfNeeded();
        // A channel that closed and was replaced while this call waited is not written to.
        if (!channelRuntime_ || (channelID && channelRuntime_->localChannelID != *channelID)) {
            throw SSHError::writeFailed("Nu există un canal shell activ");
        }
        channelID = channelRuntime_->localChannelID;
        if (channelRuntime_->didSendClose || channelRuntime_->didReceiveClose) {
            throw SSHError::writeFailed("Canalul shell este deja închis");
        }
        if (channelRuntime_->remoteWindowRemaining == 0) {
            // Once a stream has ended no reader pumps packets, so the writer reads its window itself.
            if (channelUse_ == ChannelUse::stream && streamEnd_) {
                co_await pumpPacket();
            } else {
                co_await remoteWindowWaiters_.wait();
            }
            continue;
        }
        if (channelRuntime_->remoteMaximumPacketSize == 0) {
            throw SSHError::writeFailed("Host-ul remote a raportat packet/window size invalid");
        }
        const std::size_t length = std::min<std::size_t>(
            {channelRuntime_->remoteWindowRemaining, channelRuntime_->remoteMaximumPacketSize, total - sent});
        ByteBuffer payload;
        payload.reserve(length + 9);
        payload.push_back(byteOf(MessageID::channelData));
        appendSSHUInt32(payload, channelRuntime_->remoteChannelID);
        appendSSHString(payload, std::span<const std::uint8_t>(data.data() + sent, length));
        channelRuntime_->remoteWindowRemaining -= static_cast<std::uint32_t>(length);
        sent += length;
        co_await sendPacket(std::move(payload));
    }
}

std::optional<ByteBuffer> SSHSession::takeStreamData() {
    if (pendingChannelData_.empty()) return std::nullopt;
    // The first piece, and more while the bound is not reached, joined in one buffer sized once.
    std::size_t pieces = 0;
    std::size_t total = 0;
    while (pieces < pendingChannelData_.size() && (pieces == 0 || total < maximumStreamRead)) {
        total += pendingChannelData_[pieces++].data().size();
    }
    ByteBuffer data;
    if (pieces == 1 && pendingChannelData_.front().offset == 0) {
        data = std::move(pendingChannelData_.front().bytes);
    } else {
        data.reserve(total);
        for (std::size_t i = 0; i < pieces; ++i) {
            const auto piece = pendingChannelData_[i].data();
            data.insert(data.end(), piece.begin(), piece.end());
            if (spareStreamPayloads_.size() < maximumSparePayloads) spareStreamPayloads_.push_back(std::move(pendingChannelData_[i].bytes));
        }
    }
    pendingChannelData_.erase(pendingChannelData_.begin(), pendingChannelData_.begin() + static_cast<std::ptrdiff_t>(pieces));
    pendingStreamBytes_ -= std::min(pendingStreamBytes_, data.size());
    return data;
}

asio::awaitable<ByteBuffer> SSHSession::readDataOnStrand() {
    for (;;) {
        if (auto data = takeStreamData()) co_return std::move(*data);
        if (streamEnd_) std::rethrow_exception(streamEnd_);
        co_await pumpPacket();
        // Packets already buffered in full go along in the same hand-off; a failure among them waits
        // behind the data that came before it.
        std::exception_ptr failure;
        try {
            while (pendingStreamBytes_ < maximumStreamRead && !streamEnd_ && transportProtection_ &&
                   transportReader_->buffer().size() >= bufferedPacketBound) {
                co_await pumpPacket();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (pendingChannelData_.empty() || isCancellationError(failure)) std::rethrow_exception(failure);
            if (!streamEnd_) streamEnd_ = failure;
        }
    }
}

asio::awaitable<void> SSHSession::sendEOFOnStrand() {
    co_await awaitRekeyCompletionIfNeeded();
    if (!channelRuntime_) throw SSHError::writeFailed("Nu există un canal activ");
    if (channelRuntime_->didSendClose || channelRuntime_->didReceiveClose) {
        throw SSHError::writeFailed("Canalul SSH este deja închis");
    }
    if (channelRuntime_->didSendEOF) co_return;
    const std::uint32_t localID = channelRuntime_->localChannelID;
    co_await sendPacket(channelMessage(MessageID::channelEOF, channelRuntime_->remoteChannelID));
    if (channelRuntime_ && channelRuntime_->localChannelID == localID) channelRuntime_->didSendEOF = true;
}

asio::awaitable<void> SSHSession::waitForChannelCloseOnStrand() {
    if (!channelRuntime_ || channelUse_ != ChannelUse::stream) co_return;
    const std::uint32_t localID = channelRuntime_->localChannelID;
    try {
        // Data the peer still sends is queued and dropped with the channel.
        while (channelRuntime_ && channelRuntime_->localChannelID == localID && !channelRuntime_->didReceiveClose) {
            co_await pumpPacket();
        }
    } catch (const SSHError&) {
    }
}

// MARK: exec

asio::awaitable<SSHCommandResult> SSHSession::startExecChannel(std::string command) {
    beginChannel(ChannelUse::exec);
    const std::uint32_t localID = nextLocalChannelID_++;
    const std::uint32_t remoteID =
        co_await openChannel(encodeSessionChannelOpen(localID, localInitialWindowSize, localMaximumPacketSize), localID);
    co_await sendPacket(encodeExecRequest(remoteID, command, true));
    co_await awaitChannelRequestReply(localID, "exec");
    co_await sendEOFOnStrand();
    logInfo("exec started on channel " + std::to_string(localID));
    // The output collects as it comes; the server's close ends the command.
    while (channelRuntime_ && channelRuntime_->localChannelID == localID) co_await pumpPacket();
    if (!execOutput_) throw SSHError::disconnected("Sesiunea SSH a fost deconectată");
    SSHCommandResult result = std::move(*execOutput_);
    execOutput_.reset();
    co_return result;
}

}  // namespace kestrix
