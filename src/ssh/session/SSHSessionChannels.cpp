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

namespace kestrix {

namespace asio = boost::asio;
using namespace session_detail;
using MessageID = SSHBinaryPacket::MessageID;

namespace {

constexpr std::uint8_t byteOf(MessageID id) { return static_cast<std::uint8_t>(id); }

ByteBuffer channelMessage(MessageID id, std::uint32_t recipient) {
    ByteBuffer payload{byteOf(id)};
    appendSSHUInt32(payload, recipient);
    return payload;
}

// The channel data string that ends a message, viewed in the packet instead of copied; a short buffer
// fails with the reader's own error.
std::span<const std::uint8_t> trailingString(SSHWireReader& reader) {
    const std::uint32_t length = reader.readUInt32();
    if (length > reader.remaining()) reader.readData(length);
    return reader.data().subspan(static_cast<std::size_t>(reader.offset()), length);
}

std::uint32_t clampedDimension(int value) { return value < 1 ? 1u : static_cast<std::uint32_t>(value); }
std::uint32_t wirePort(int port) { return port < 0 ? 0u : static_cast<std::uint32_t>(port); }

}  // namespace

// The shell channel's handlers; they keep the session alive as long as the channel holds them.
class SSHSessionShellBackend : public SSHShellChannelBackend {
public:
    explicit SSHSessionShellBackend(std::shared_ptr<SSHSession> session) : session_(std::move(session)) {}

    asio::awaitable<void> write(ByteBuffer data) override { co_await session_->writeData(std::move(data)); }
    asio::awaitable<void> resize(int columns, int rows) override {
        auto session = session_;
        co_await awaitOn(session->strand_, session->resizeShell(columns, rows));
    }
    asio::awaitable<void> close() override {
        auto session = session_;
        co_await awaitOn(session->strand_, session->closeShell());
    }

private:
    std::shared_ptr<SSHSession> session_;
};

// MARK: opening

asio::awaitable<std::uint32_t> SSHSession::openChannel(ByteBuffer openPayload, std::uint32_t localID) {
    co_await sendPacket(std::move(openPayload));
    for (;;) {
        const SSHBinaryPacket packet = co_await receiveConnectionPacket();
        const auto id = packet.messageIDByte();
        if (id == byteOf(MessageID::disconnect)) throw parseDisconnectMessage(packet);
        if (id == 2 || id == 4 || id == 7) continue;
        if (id == byteOf(MessageID::globalRequest)) {
            co_await handleGlobalRequest(packet);
            continue;
        }
        if (id == byteOf(MessageID::channelOpenConfirmation)) {
            SSHWireReader reader(packet.payload);
            reader.readByte();
            const std::uint32_t recipient = reader.readUInt32();
            const std::uint32_t sender = reader.readUInt32();
            const std::uint32_t window = reader.readUInt32();
            const std::uint32_t maximumPacket = reader.readUInt32();
            if (recipient != localID) throw SSHError::channelOpenFailed("Confirmarea canalului a venit pentru alt channel ID");
            channelRuntime_ = ChannelRuntime{localID,  sender, localInitialWindowSize, localInitialWindowSize,
                                             window,   std::max<std::uint32_t>(maximumPacket, 1024),
                                             false,    false,  false};
            pendingChannelData_.clear();
            co_return sender;
        }
        if (id == byteOf(MessageID::channelOpenFailure)) {
            const auto failure = parseChannelOpenFailure(packet.payload);
            throw SSHError::channelOpenFailed("Serverul a refuzat canalul (" + std::to_string(failure.reasonCode) +
                                              "): " + failure.description);
        }
        throw SSHError::channelOpenFailed("Răspuns neașteptat la deschiderea canalului: " + packet.messageDescription());
    }
}

asio::awaitable<void> SSHSession::awaitChannelRequestReply(std::uint32_t localID, std::string requestName) {
    for (;;) {
        const SSHBinaryPacket packet = co_await receiveConnectionPacket();
        const auto id = packet.messageIDByte().value_or(0);
        switch (id) {
        case byteOf(MessageID::disconnect):
            throw parseDisconnectMessage(packet);
        case 2:
        case 4:
        case 7:
        case byteOf(MessageID::channelEOF):
            continue;
        case byteOf(MessageID::globalRequest):
            co_await handleGlobalRequest(packet);
            continue;
        case byteOf(MessageID::channelWindowAdjust):
            handleWindowAdjust(packet);
            continue;
        case byteOf(MessageID::channelData):
        case byteOf(MessageID::channelExtendedData): {
            SSHWireReader reader(packet.payload);
            reader.readByte();
            const std::uint32_t recipient = reader.readUInt32();
            std::optional<std::uint32_t> extendedType;
            if (id == byteOf(MessageID::channelExtendedData)) extendedType = reader.readUInt32();
            ByteBuffer data = reader.readString();
            const bool ours = channelRuntime_ && recipient == channelRuntime_->localChannelID;
            co_await handleChannelData(recipient, data, false);
            // Output can precede the reply; it belongs to the channel and is handed on once it runs.
            if (ours) pendingChannelData_.push_back(PendingChannelData{std::move(data), extendedType});
            continue;
        }
        case byteOf(MessageID::channelClose):
            co_await handleChannelClose(packet);
            throw SSHError::channelOpenFailed("Canalul remote s-a închis înainte ca cererea " + requestName +
                                              " să fie confirmată");
        case byteOf(MessageID::channelSuccess): {
            SSHWireReader reader(packet.payload);
            reader.readByte();
            if (reader.readUInt32() != localID) throw SSHError::channelOpenFailed("SSH_MSG_CHANNEL_SUCCESS pentru alt channel ID");
            co_return;
        }
        case byteOf(MessageID::channelFailure): {
            SSHWireReader reader(packet.payload);
            reader.readByte();
            if (reader.readUInt32() != localID) throw SSHError::channelOpenFailed("SSH_MSG_CHANNEL_FAILURE pentru alt channel ID");
            if (requestName == "pty-req") throw SSHError::ptyRequestFailed("Serverul a refuzat PTY-ul");
            if (requestName == "shell") throw SSHError::shellStartFailed("Serverul a refuzat shell-ul remote");
            throw SSHError::channelOpenFailed("Cererea de canal " + requestName + " a eșuat");
        }
        default:
            throw SSHError::channelOpenFailed("Răspuns neașteptat la " + requestName + ": " + packet.messageDescription());
        }
    }
}

asio::awaitable<std::shared_ptr<SSHShellChannel>> SSHSession::startShellChannel() {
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

    auto channel = SSHShellChannel::create(strand_, std::make_shared<SSHSessionShellBackend>(shared_from_this()));
    channel->markOpen();
    shellChannel_ = channel;
    for (auto& pending : std::exchange(pendingChannelData_, {})) channel->deliverOutput(std::move(pending.bytes));
    startReadLoop();
    reportState(SSHConnectionState::Case::connected);
    startKeepaliveIfNeeded();
    co_return channel;
}

asio::awaitable<void> SSHSession::startSubsystemChannel(std::string name) {
    const std::uint32_t localID = nextLocalChannelID_++;
    const std::uint32_t remoteID =
        co_await openChannel(encodeSessionChannelOpen(localID, localInitialWindowSize, localMaximumPacketSize), localID);
    co_await sendPacket(encodeSubsystemRequest(remoteID, name, true));
    co_await awaitChannelRequestReply(localID, "subsystem:" + name);
    logInfo("subsystem started on channel " + std::to_string(localID) + ": " + name);
}

asio::awaitable<void> SSHSession::startDirectTCPIPChannel(std::string targetHost, int targetPort, std::string originatorHost,
                                                          int originatorPort) {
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
            co_await handleInboundPacket(std::move(packet));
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

asio::awaitable<void> SSHSession::handleInboundPacket(SSHBinaryPacket packet) {
    const auto id = packet.messageIDByte();
    if (!id) co_return;
    switch (*id) {
    case byteOf(MessageID::disconnect):
        throw parseDisconnectMessage(packet);
    case byteOf(MessageID::kexInit):
        co_await handleServerKexInit(std::move(packet));
        co_return;
    case byteOf(MessageID::newKeys):
        throw SSHError::disconnected("Serverul a trimis SSH_MSG_NEWKEYS neașteptat în afara unui re-keying");
    case byteOf(MessageID::globalRequest):
        co_await handleGlobalRequest(packet);
        co_return;
    case byteOf(MessageID::channelWindowAdjust):
        handleWindowAdjust(packet);
        co_return;
    case byteOf(MessageID::channelData):
    case byteOf(MessageID::channelExtendedData): {
        SSHWireReader reader(packet.payload);
        reader.readByte();
        const std::uint32_t recipient = reader.readUInt32();
        if (*id == byteOf(MessageID::channelExtendedData)) reader.readUInt32();
        const auto data = trailingString(reader);
        co_await handleChannelData(recipient, data, true);
        co_return;
    }
    case byteOf(MessageID::channelClose):
        co_await handleChannelClose(packet);
        co_return;
    case byteOf(MessageID::channelRequest):
        co_await handleChannelRequest(packet);
        co_return;
    default:
        co_return;
    }
}

// MARK: windows and inbound channel messages

asio::awaitable<void> SSHSession::handleChannelData(std::uint32_t recipient, std::span<const std::uint8_t> data,
                                                    bool deliverToShell) {
    if (!channelRuntime_ || recipient != channelRuntime_->localChannelID) co_return;
    if (deliverToShell && shellChannel_) shellChannel_->deliverOutput(ByteBuffer(data.begin(), data.end()));
    auto& channel = *channelRuntime_;
    const auto update = consumeLocalWindow(channel.localWindowRemaining, channel.localInitialWindowSize, data.size());
    channel.localWindowRemaining = update.newRemaining;
    if (update.adjustment == 0) co_return;
    ByteBuffer adjust = channelMessage(MessageID::channelWindowAdjust, channel.remoteChannelID);
    appendSSHUInt32(adjust, update.adjustment);
    co_await sendPacket(std::move(adjust));
}

void SSHSession::handleWindowAdjust(const SSHBinaryPacket& packet) {
    SSHWireReader reader(packet.payload);
    reader.readByte();
    const std::uint32_t recipient = reader.readUInt32();
    const std::uint32_t added = reader.readUInt32();
    if (!channelRuntime_ || recipient != channelRuntime_->localChannelID) return;
    const std::uint64_t sum = std::uint64_t{channelRuntime_->remoteWindowRemaining} + added;
    if (sum > 0xFFFF'FFFFull) {
        throw SSHError::readFailed("Serverul a trimis un window-adjust SSH care depășește limita protocolului");
    }
    channelRuntime_->remoteWindowRemaining = static_cast<std::uint32_t>(sum);
    if (sum != 0) resumeRemoteWindowWaiters();
}

asio::awaitable<void> SSHSession::handleChannelClose(const SSHBinaryPacket& packet) {
    if (!channelRuntime_) co_return;
    SSHWireReader reader(packet.payload);
    reader.readByte();
    const std::uint32_t recipient = reader.readUInt32();
    if (recipient != channelRuntime_->localChannelID) co_return;
    logInfo("received channel close for local=" + std::to_string(recipient) +
            " remote=" + std::to_string(channelRuntime_->remoteChannelID));
    channelRuntime_->didReceiveClose = true;
    if (!channelRuntime_->didSendClose) {
        channelRuntime_->didSendClose = true;
        co_await sendPacket(channelMessage(MessageID::channelClose, channelRuntime_->remoteChannelID));
    }
    failRemoteWindowWaiters(SSHError::disconnected("Canalul remote s-a închis"));
    if (channelRuntime_ && channelRuntime_->localChannelID == recipient) channelRuntime_.reset();
    if (auto shell = std::exchange(shellChannel_, nullptr)) shell->markClosed();
}

asio::awaitable<void> SSHSession::handleChannelRequest(const SSHBinaryPacket& packet) {
    const auto request = SSHInboundChannelRequest::parse(packet.payload);
    if (!channelRuntime_ || request.recipientChannel != channelRuntime_->localChannelID) co_return;
    logInfo("received channel request: " + request.requestType + " wantReply=" + (request.wantReply ? "true" : "false"));
    if (!request.wantReply) co_return;
    const bool accepted =
        request.requestType == "exit-status" || request.requestType == "exit-signal" || request.requestType == "xon-xoff";
    co_await sendPacket(
        channelMessage(accepted ? MessageID::channelSuccess : MessageID::channelFailure, channelRuntime_->remoteChannelID));
}

asio::awaitable<void> SSHSession::handleGlobalRequest(const SSHBinaryPacket& packet) {
    const auto request = SSHInboundGlobalRequest::parse(packet.payload);
    logInfo("received global request: " + request.requestType + " wantReply=" + (request.wantReply ? "true" : "false"));
    if (!request.wantReply) co_return;
    ByteBuffer reply{byteOf(MessageID::requestFailure)};
    co_await sendPacket(std::move(reply));
}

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
            co_await remoteWindowWaiters_.wait();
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

asio::awaitable<ByteBuffer> SSHSession::readDataOnStrand() {
    for (;;) {
        if (!pendingChannelData_.empty()) {
            PendingChannelData pending = std::move(pendingChannelData_.front());
            pendingChannelData_.erase(pendingChannelData_.begin());
            if (!pending.extendedType) co_return std::move(pending.bytes);
            continue;
        }
        if (!transportProtection_) throw SSHError::readFailed("Transportul criptat nu este activ");
        SSHBinaryPacket packet = co_await receivePacket();
        const std::uint8_t id = packet.messageIDByte().value_or(0);
        if (id == 0 || id > byteOf(MessageID::channelRequest)) continue;
        switch (id) {
        case byteOf(MessageID::disconnect): {
            const SSHError error = parseDisconnectMessage(packet);
            failRemoteWindowWaiters(error);
            throw error;
        }
        case byteOf(MessageID::kexInit):
            co_await handleServerKexInit(std::move(packet));
            continue;
        case byteOf(MessageID::newKeys): {
            const auto error = SSHError::disconnected("Serverul a trimis SSH_MSG_NEWKEYS neașteptat în afara unui re-keying");
            failRemoteWindowWaiters(error);
            throw error;
        }
        case byteOf(MessageID::globalRequest):
            co_await handleGlobalRequest(packet);
            continue;
        case byteOf(MessageID::channelWindowAdjust):
            handleWindowAdjust(packet);
            continue;
        case byteOf(MessageID::channelData):
        case byteOf(MessageID::channelExtendedData): {
            SSHWireReader reader(packet.payload);
            reader.readByte();
            const std::uint32_t recipient = reader.readUInt32();
            const bool extended = id == byteOf(MessageID::channelExtendedData);
            if (extended) reader.readUInt32();
            ByteBuffer data = reader.readString();
            const bool ours = channelRuntime_ && recipient == channelRuntime_->localChannelID;
            co_await handleChannelData(recipient, data, false);
            // Only this channel's standard data belongs to the stream; stderr is counted and dropped.
            if (ours && !extended) co_return data;
            continue;
        }
        case byteOf(MessageID::channelEOF): {
            SSHWireReader reader(packet.payload);
            reader.readByte();
            const std::uint32_t recipient = reader.readUInt32();
            if (channelRuntime_ && recipient == channelRuntime_->localChannelID) {
                const auto error = SSHError::disconnected("Canalul remote a trimis EOF");
                failRemoteWindowWaiters(error);
                throw error;
            }
            continue;
        }
        case byteOf(MessageID::channelClose):
            co_await handleChannelClose(packet);
            throw SSHError::disconnected("Canalul remote s-a închis");
        case byteOf(MessageID::channelRequest):
            co_await handleChannelRequest(packet);
            continue;
        default:
            continue;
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

// MARK: exec

asio::awaitable<SSHCommandResult> SSHSession::startExecChannel(std::string command) {
    const std::uint32_t localID = nextLocalChannelID_++;
    const std::uint32_t remoteID =
        co_await openChannel(encodeSessionChannelOpen(localID, localInitialWindowSize, localMaximumPacketSize), localID);
    co_await sendPacket(encodeExecRequest(remoteID, command, true));
    co_await awaitChannelRequestReply(localID, "exec");
    co_await sendEOFOnStrand();
    logInfo("exec started on channel " + std::to_string(localID));
    co_return co_await collectExecOutput(localID);
}

asio::awaitable<SSHCommandResult> SSHSession::collectExecOutput(std::uint32_t localID) {
    SSHCommandResult result;
    for (auto& pending : std::exchange(pendingChannelData_, {})) {
        auto& buffer = pending.extendedType == std::optional<std::uint32_t>(1) ? result.standardError : result.standardOutput;
        appendCommandOutput(pending.bytes, buffer, result.truncated);
    }
    for (;;) {
        const SSHBinaryPacket packet = co_await receiveConnectionPacket();
        const std::uint8_t id = packet.messageIDByte().value_or(0);
        switch (id) {
        case byteOf(MessageID::disconnect): {
            const SSHError error = parseDisconnectMessage(packet);
            failRemoteWindowWaiters(error);
            throw error;
        }
        case byteOf(MessageID::globalRequest):
            co_await handleGlobalRequest(packet);
            break;
        case byteOf(MessageID::channelWindowAdjust):
            handleWindowAdjust(packet);
            break;
        case byteOf(MessageID::channelData):
        case byteOf(MessageID::channelExtendedData): {
            SSHWireReader reader(packet.payload);
            reader.readByte();
            const std::uint32_t recipient = reader.readUInt32();
            std::uint32_t type = 0;
            const bool extended = id == byteOf(MessageID::channelExtendedData);
            if (extended) type = reader.readUInt32();
            const auto data = trailingString(reader);
            if (recipient != localID) break;
            co_await handleChannelData(recipient, data, false);
            appendCommandOutput(data, extended && type == 1 ? result.standardError : result.standardOutput, result.truncated);
            break;
        }
        case byteOf(MessageID::channelClose): {
            SSHWireReader reader(packet.payload);
            reader.readByte();
            if (co_await handleExecChannelClose(reader.readUInt32())) co_return result;
            break;
        }
        case byteOf(MessageID::channelRequest):
            if (const auto status = co_await handleExecChannelRequest(packet, localID)) result.exitStatus = status;
            break;
        default:
            break;
        }
    }
}

asio::awaitable<std::optional<std::int32_t>> SSHSession::handleExecChannelRequest(const SSHBinaryPacket& packet,
                                                                                  std::uint32_t localID) {
    const auto request = SSHInboundChannelRequest::parse(packet.payload);
    if (!channelRuntime_ || request.recipientChannel != localID) co_return std::nullopt;
    const std::uint32_t remoteID = channelRuntime_->remoteChannelID;
    if (request.requestType == "exit-status") {
        SSHWireReader reader(request.requestData);
        const std::uint32_t status = reader.readUInt32();
        if (request.wantReply) co_await sendPacket(channelMessage(MessageID::channelSuccess, remoteID));
        co_return static_cast<std::int32_t>(status);
    }
    if (request.wantReply) co_await sendPacket(channelMessage(MessageID::channelFailure, remoteID));
    co_return std::nullopt;
}

asio::awaitable<bool> SSHSession::handleExecChannelClose(std::uint32_t recipient) {
    if (!channelRuntime_ || recipient != channelRuntime_->localChannelID) co_return false;
    logInfo("received exec channel close for local=" + std::to_string(recipient) +
            " remote=" + std::to_string(channelRuntime_->remoteChannelID));
    if (!channelRuntime_->didSendClose) {
        channelRuntime_->didSendClose = true;
        co_await sendPacket(channelMessage(MessageID::channelClose, channelRuntime_->remoteChannelID));
    }
    channelRuntime_.reset();
    co_return true;
}

}  // namespace kestrix
