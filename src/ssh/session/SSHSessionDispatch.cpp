#include <algorithm>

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

// The recipient channel that follows the message number.
std::uint32_t recipientOf(const SSHBinaryPacket& packet) {
    SSHWireReader reader(packet.payload);
    reader.readByte();
    return reader.readUInt32();
}

}  // namespace

const std::array<SSHSession::MessageHandler, 256>& SSHSession::dispatchTable() {
    static const auto table = [] {
        std::array<MessageHandler, 256> handlers{};
        const auto set = [&handlers](MessageID id, MessageHandler handler) { handlers[byteOf(id)] = handler; };
        set(MessageID::disconnect, &SSHSession::onDisconnectMessage);
        set(MessageID::ignore, &SSHSession::onTransportNotice);
        set(MessageID::unimplemented, &SSHSession::onTransportNotice);
        set(MessageID::debug, &SSHSession::onTransportNotice);
        set(MessageID::extInfo, &SSHSession::onTransportNotice);
        set(MessageID::kexInit, &SSHSession::onKexInit);
        set(MessageID::newKeys, &SSHSession::onStrayNewKeys);
        set(MessageID::globalRequest, &SSHSession::onGlobalRequest);
        // Answers to global requests of ours; none asks for one.
        set(MessageID::requestSuccess, &SSHSession::onTransportNotice);
        set(MessageID::requestFailure, &SSHSession::onTransportNotice);
        set(MessageID::channelOpen, &SSHSession::onChannelOpen);
        set(MessageID::channelOpenConfirmation, &SSHSession::onOpenConfirmation);
        set(MessageID::channelOpenFailure, &SSHSession::onOpenFailure);
        set(MessageID::channelWindowAdjust, &SSHSession::onWindowAdjust);
        set(MessageID::channelData, &SSHSession::onChannelData);
        set(MessageID::channelExtendedData, &SSHSession::onChannelData);
        set(MessageID::channelEOF, &SSHSession::onChannelEOF);
        set(MessageID::channelClose, &SSHSession::onChannelClose);
        set(MessageID::channelRequest, &SSHSession::onChannelRequest);
        set(MessageID::channelSuccess, &SSHSession::onRequestReply);
        set(MessageID::channelFailure, &SSHSession::onRequestReply);
        return handlers;
    }();
    return table;
}

asio::awaitable<void> SSHSession::pumpPacket() {
    if (!transportProtection_) throw SSHError::readFailed("Transportul criptat nu este activ");
    co_await dispatch(co_await receivePacket());
}

asio::awaitable<void> SSHSession::dispatch(SSHBinaryPacket packet) {
    // The number the transport gave this packet: the one just counted.
    const std::uint32_t sequence = inboundSequence_ - 1;
    const auto number = packet.messageIDByte();
    if (!number) {
        co_await sendUnimplemented(sequence);
        co_return;
    }
    if (messageWaiter_ && !messageWaiter_->packet &&
        std::find(messageWaiter_->numbers.begin(), messageWaiter_->numbers.end(), *number) != messageWaiter_->numbers.end()) {
        messageWaiter_->packet = std::move(packet);
        co_return;
    }
    const MessageHandler handler = dispatchTable()[*number];
    if (!handler) {
        logInfo("unimplemented message " + packet.messageDescription() + " (sequence " + std::to_string(sequence) + ")");
        co_await sendUnimplemented(sequence);
        co_return;
    }
    co_await (this->*handler)(packet);
}

asio::awaitable<SSHBinaryPacket> SSHSession::awaitMessage(std::vector<std::uint8_t> numbers) {
    messageWaiter_ = MessageWaiter{std::move(numbers), std::nullopt};
    while (!messageWaiter_->packet) co_await pumpPacket();
    SSHBinaryPacket packet = std::move(*messageWaiter_->packet);
    messageWaiter_.reset();
    co_return packet;
}

void SSHSession::clearWaiters() {
    pendingChannelData_.clear();
    spareStreamPayloads_.clear();
    pendingStreamBytes_ = 0;
    streamEnd_ = nullptr;
    execOutput_.reset();
    openWaiter_.reset();
    replyWaiter_.reset();
    messageWaiter_.reset();
}

asio::awaitable<void> SSHSession::sendUnimplemented(std::uint32_t sequence) {
    ByteBuffer reply{byteOf(MessageID::unimplemented)};
    appendSSHUInt32(reply, sequence);
    co_await sendPacket(std::move(reply));
}

// MARK: transport messages

asio::awaitable<void> SSHSession::onDisconnectMessage(SSHBinaryPacket& packet) {
    const SSHError error = parseDisconnectMessage(packet);
    failRemoteWindowWaiters(error);
    throw error;
}

asio::awaitable<void> SSHSession::onTransportNotice(SSHBinaryPacket&) { co_return; }

asio::awaitable<void> SSHSession::onKexInit(SSHBinaryPacket& packet) { co_await handleServerKexInit(std::move(packet)); }

asio::awaitable<void> SSHSession::onStrayNewKeys(SSHBinaryPacket&) {
    const auto error = SSHError::disconnected("Serverul a trimis SSH_MSG_NEWKEYS neașteptat în afara unui re-keying");
    failRemoteWindowWaiters(error);
    throw error;
}

asio::awaitable<void> SSHSession::onGlobalRequest(SSHBinaryPacket& packet) {
    const auto request = SSHInboundGlobalRequest::parse(packet.payload);
    logInfo("received global request: " + request.requestType + " wantReply=" + (request.wantReply ? "true" : "false"));
    if (!request.wantReply) co_return;
    ByteBuffer refusal{byteOf(MessageID::requestFailure)};
    co_await sendPacket(std::move(refusal));
}

// MARK: channel messages

asio::awaitable<void> SSHSession::onChannelOpen(SSHBinaryPacket& packet) {
    // The server may not open channels towards us: refused as administratively prohibited.
    SSHWireReader reader(packet.payload);
    reader.readByte();
    const auto type = reader.readStringView();
    const std::uint32_t sender = reader.readUInt32();
    logInfo("refused server channel open: " + std::string(type.begin(), type.end()));
    ByteBuffer refusal = channelMessage(MessageID::channelOpenFailure, sender);
    appendSSHUInt32(refusal, 1);
    appendSSHString(refusal, std::string_view("canale deschise de server nu sunt acceptate"));
    appendSSHString(refusal, std::string_view(""));
    co_await sendPacket(std::move(refusal));
}

asio::awaitable<void> SSHSession::onOpenConfirmation(SSHBinaryPacket& packet) {
    if (!openWaiter_ || openWaiter_->remoteID) co_return;
    SSHWireReader reader(packet.payload);
    reader.readByte();
    const std::uint32_t recipient = reader.readUInt32();
    const std::uint32_t sender = reader.readUInt32();
    const std::uint32_t window = reader.readUInt32();
    const std::uint32_t maximumPacket = reader.readUInt32();
    const std::uint32_t localID = openWaiter_->localID;
    if (recipient != localID) throw SSHError::channelOpenFailed("Confirmarea canalului a venit pentru alt channel ID");
    channelRuntime_ = ChannelRuntime{localID,  sender, localInitialWindowSize, localInitialWindowSize,
                                     window,   std::max<std::uint32_t>(maximumPacket, 1024),
                                     false,    false,  false};
    openWaiter_->remoteID = sender;
    co_return;
}

asio::awaitable<void> SSHSession::onOpenFailure(SSHBinaryPacket& packet) {
    if (!openWaiter_ || openWaiter_->remoteID) co_return;
    const auto failure = parseChannelOpenFailure(packet.payload);
    throw SSHError::channelOpenFailed("Serverul a refuzat canalul (" + std::to_string(failure.reasonCode) +
                                      "): " + failure.description);
}

asio::awaitable<void> SSHSession::onWindowAdjust(SSHBinaryPacket& packet) {
    SSHWireReader reader(packet.payload);
    reader.readByte();
    const std::uint32_t recipient = reader.readUInt32();
    const std::uint32_t added = reader.readUInt32();
    if (!channelRuntime_ || recipient != channelRuntime_->localChannelID) co_return;
    const std::uint64_t sum = std::uint64_t{channelRuntime_->remoteWindowRemaining} + added;
    if (sum > 0xFFFF'FFFFull) {
        throw SSHError::readFailed("Serverul a trimis un window-adjust SSH care depășește limita protocolului");
    }
    channelRuntime_->remoteWindowRemaining = static_cast<std::uint32_t>(sum);
    if (sum != 0) resumeRemoteWindowWaiters();
}

asio::awaitable<void> SSHSession::onChannelData(SSHBinaryPacket& packet) {
    SSHWireReader reader(packet.payload);
    const bool extended = reader.readByte() == byteOf(MessageID::channelExtendedData);
    const std::uint32_t recipient = reader.readUInt32();
    std::optional<std::uint32_t> extendedType;
    if (extended) extendedType = reader.readUInt32();
    const auto data = reader.readStringView();
    const std::size_t received = data.size();
    if (!channelRuntime_ || recipient != channelRuntime_->localChannelID) co_return;

    if (channelUse_ == ChannelUse::exec && execOutput_) {
        auto& output = *execOutput_;
        appendCommandOutput(data, extendedType == std::optional<std::uint32_t>(1) ? output.standardError : output.standardOutput,
                            output.truncated);
    } else if (channelUse_ == ChannelUse::shell && shellChannel_) {
        // The window grows back once the terminal took the bytes (the backend's outputTaken), so a server
        // faster than the screen waits for it instead of the bytes piling up or being dropped.
        shellChannel_->deliverOutput(ByteBuffer(data.begin(), data.end()));
        co_return;
    } else if (channelUse_ == ChannelUse::stream) {
        // Only standard data belongs to the stream; extended data is counted and dropped.
        if (!extended && !data.empty()) {
            // The payload itself is queued, so the data is copied once: when a read takes it.
            const auto offset = static_cast<std::size_t>(data.data() - packet.payload.data());
            packet.payload.resize(offset + received);
            pendingStreamBytes_ += received;
            pendingChannelData_.push_back(PendingChannelData{std::move(packet.payload), std::nullopt, offset});
        }
    } else if (channelUse_ == ChannelUse::shell && !readLoopTask_) {
        // Output before the shell runs belongs to it and is handed on once it does; it is taken like any other.
        pendingChannelData_.push_back(PendingChannelData{ByteBuffer(data.begin(), data.end()), extendedType});
        co_return;
    }
    co_await consumeWindow(received);
}

asio::awaitable<void> SSHSession::consumeWindow(std::size_t received) {
    if (!channelRuntime_) co_return;
    auto& channel = *channelRuntime_;
    const auto update = consumeLocalWindow(channel.localWindowRemaining, channel.localInitialWindowSize, received);
    channel.localWindowRemaining = update.newRemaining;
    if (update.adjustment == 0) co_return;
    ByteBuffer adjust = channelMessage(MessageID::channelWindowAdjust, channel.remoteChannelID);
    appendSSHUInt32(adjust, update.adjustment);
    co_await sendPacket(std::move(adjust));
}

asio::awaitable<void> SSHSession::onChannelEOF(SSHBinaryPacket& packet) {
    const std::uint32_t recipient = recipientOf(packet);
    if (!channelRuntime_ || recipient != channelRuntime_->localChannelID || channelUse_ != ChannelUse::stream) co_return;
    // The remote sends no more, but still reads: writers go on, and from now on read the window
    // adjustments themselves, since readers stop at the end.
    if (!streamEnd_) streamEnd_ = std::make_exception_ptr(SSHError::disconnected("Canalul remote a trimis EOF"));
    remoteWindowWaiters_.resumeAll();
}

asio::awaitable<void> SSHSession::onChannelClose(SSHBinaryPacket& packet) {
    const std::uint32_t recipient = recipientOf(packet);
    if (!channelRuntime_ || recipient != channelRuntime_->localChannelID) co_return;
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
    if (channelUse_ == ChannelUse::stream && !streamEnd_) {
        streamEnd_ = std::make_exception_ptr(SSHError::disconnected("Canalul remote s-a închis"));
    }
    if (replyWaiter_ && !replyWaiter_->answered) {
        throw SSHError::channelOpenFailed("Canalul remote s-a închis înainte ca cererea " + replyWaiter_->requestName +
                                          " să fie confirmată");
    }
}

asio::awaitable<void> SSHSession::onChannelRequest(SSHBinaryPacket& packet) {
    const auto request = SSHInboundChannelRequest::parse(packet.payload);
    if (!channelRuntime_ || request.recipientChannel != channelRuntime_->localChannelID) co_return;
    logInfo("received channel request: " + request.requestType + " wantReply=" + (request.wantReply ? "true" : "false"));
    if (request.requestType == "exit-status" && channelUse_ == ChannelUse::exec && execOutput_) {
        SSHWireReader reader(request.requestData);
        execOutput_->exitStatus = static_cast<std::int32_t>(reader.readUInt32());
    }
    if (!request.wantReply) co_return;
    const bool accepted =
        request.requestType == "exit-status" || request.requestType == "exit-signal" || request.requestType == "xon-xoff";
    co_await sendPacket(
        channelMessage(accepted ? MessageID::channelSuccess : MessageID::channelFailure, channelRuntime_->remoteChannelID));
}

asio::awaitable<void> SSHSession::onRequestReply(SSHBinaryPacket& packet) {
    if (!replyWaiter_ || replyWaiter_->answered) co_return;
    const bool success = packet.messageIDByte() == byteOf(MessageID::channelSuccess);
    if (recipientOf(packet) != replyWaiter_->localID) {
        throw SSHError::channelOpenFailed(success ? "SSH_MSG_CHANNEL_SUCCESS pentru alt channel ID"
                                                  : "SSH_MSG_CHANNEL_FAILURE pentru alt channel ID");
    }
    if (success) {
        replyWaiter_->answered = true;
        co_return;
    }
    const auto& name = replyWaiter_->requestName;
    if (name == "pty-req") throw SSHError::ptyRequestFailed("Serverul a refuzat PTY-ul");
    if (name == "shell") throw SSHError::shellStartFailed("Serverul a refuzat shell-ul remote");
    throw SSHError::channelOpenFailed("Cererea de canal " + name + " a eșuat");
}

}  // namespace kestrix
