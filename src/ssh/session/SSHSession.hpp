#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHConnectionState.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostKey.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/session/ChannelRuntime.hpp"
#include "ssh/session/SSHAsyncPrimitives.hpp"
#include "ssh/core/SSHCommandResult.hpp"
#include "ssh/session/SSHUserAuthMessages.hpp"
#include "ssh/transport/SSHAlgorithmSelection.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHKexInitPacket.hpp"
#include "ssh/transport/SSHKeyExchange.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"
#include "ssh/transport/SSHTransportProtection.hpp"

namespace kestrix {

class SSHHostKeyStore;
class SocketConnection;
class SSHTransportReader;
class SSHShellChannel;
class SSHTemporaryAgent;
class SSHAgentCoordinator;
struct SSHAgentIdentity;

// The `disconnected` error an SSH_MSG_DISCONNECT payload carries ("Remote disconnect (<code>): <text>").
SSHError parseDisconnectMessage(const SSHBinaryPacket& packet);

// The own SSH-2 client for one server: one transport, one connection, at most one channel at a time.
// Every operation runs on the session's strand; operations interleave only at their waits.
class SSHSession : public std::enable_shared_from_this<SSHSession> {
public:
    static constexpr std::uint32_t localInitialWindowSize = 2'097'152;
    // OpenSSH's server counts the length of the packet it is about to send, in bytes, against its budget
    // of cipher blocks before a re-key: with AES (16-byte blocks) 32 KiB packets spend half of a
    // "RekeyLimit 1M". Smaller packets would re-key less under such limits but cost bulk throughput.
    static constexpr std::uint32_t localMaximumPacketSize = 32'768;

    using StateHandler = std::function<void(const SSHConnectionState&)>;

    // Keys the own parser cannot use are loaded through `agents`; file writes that wait for the disk run
    // on `blockingExecutor`.
    SSHSession(boost::asio::any_io_executor executor, std::shared_ptr<SSHHostKeyStore> hostKeyStore,
               std::shared_ptr<SocketConnection> socketConnection, std::shared_ptr<SSHTransportReader> transportReader,
               std::shared_ptr<SSHAgentCoordinator> agents, boost::asio::any_io_executor blockingExecutor);
    ~SSHSession();
    SSHSession(const SSHSession&) = delete;
    SSHSession& operator=(const SSHSession&) = delete;

    // Owner-side values; safe to call from any thread.
    void setRequest(std::optional<SSHConnectionRequest> request);
    std::optional<SSHConnectionRequest> request() const;
    void setStateHandler(StateHandler handler);
    SSHConnectionState currentState() const;
    std::optional<SSHHostKey> receivedHostKey() const;
    std::optional<SSHProtocolBanner> localBanner() const;
    std::optional<SSHProtocolBanner> remoteBanner() const;
    std::optional<SSHAlgorithmSelection> negotiatedAlgorithms() const;
    std::optional<ByteBuffer> sessionIdentifier() const;
    std::optional<std::string> authenticatedAuthMethod() const;
    const std::shared_ptr<SSHHostKeyStore>& hostKeyStore() const { return hostKeyStore_; }
    boost::asio::strand<boost::asio::any_io_executor> strand() const { return strand_; }
    // Where received channel data arrives: the session's strand.
    boost::asio::any_io_executor dataExecutor() const { return strand_; }

    // The stored request loses its password, passphrase and proxy password.
    void discardStoredSecrets();

    boost::asio::awaitable<void> connect();
    boost::asio::awaitable<SSHHostKeyRecord> trustHostKey(SSHHostKey key);
    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShell();
    boost::asio::awaitable<void> openSubsystem(std::string name);
    boost::asio::awaitable<SSHCommandResult> execute(std::string command);
    boost::asio::awaitable<void> openDirectTCPIP(std::string targetHost, int targetPort, std::string originatorHost,
                                                 int originatorPort);
    // The next data of the data channel (standard output only; extended data is not part of the stream).
    boost::asio::awaitable<ByteBuffer> readData();
    // Whole calls are serialised: two writers never interleave their pieces.
    boost::asio::awaitable<void> writeData(ByteBuffer data);
    boost::asio::awaitable<void> sendEOF();
    // Returns once the peer has closed the data channel, or the channel or session is gone; does not fail.
    // Call it when no read or write is under way.
    boost::asio::awaitable<void> waitForChannelClose();
    boost::asio::awaitable<void> disconnect();

    // Inspection for diagnostics and tests (strand only).
    std::uint32_t outboundPacketSequenceNumber() const { return outboundSequence_; }
    std::uint32_t inboundPacketSequenceNumber() const { return inboundSequence_; }
    std::uint64_t completedRekeyCount() const { return completedRekeys_; }
    const std::optional<ChannelRuntime>& channelRuntime() const { return channelRuntime_; }

private:
    friend class SSHSessionShellBackend;
    struct TaskHandle;
    enum class SendKind { connection, keyExchange };
    // What the one channel carries; it decides where its data goes.
    enum class ChannelUse { shell, exec, stream };
    struct PendingChannelData {
        ByteBuffer bytes;
        std::optional<std::uint32_t> extendedType;
        // Where the data starts in `bytes`: stream data stays in the payload it came in, header first.
        std::size_t offset = 0;
        std::span<const std::uint8_t> data() const { return std::span<const std::uint8_t>(bytes).subspan(offset); }
    };
    // Waits that inbound messages resolve; whoever waits reads and dispatches until its waiter is done.
    struct OpenWaiter {
        std::uint32_t localID = 0;
        std::optional<std::uint32_t> remoteID;
    };
    struct ReplyWaiter {
        std::uint32_t localID = 0;
        std::string requestName;
        bool answered = false;
    };
    struct MessageWaiter {
        std::vector<std::uint8_t> numbers;
        std::optional<SSHBinaryPacket> packet;
    };
    using MessageHandler = boost::asio::awaitable<void> (SSHSession::*)(SSHBinaryPacket&);

    // Core (SSHSession.cpp)
    template <typename T>
    boost::asio::awaitable<T> withOperationTimeout(std::string step, boost::asio::awaitable<T> operation);
    double operationLimitSeconds() const;
    void reportState(SSHConnectionState state);
    // Changes values that owners read from other threads (not a coroutine: no lock lives in a frame).
    template <typename Change>
    void updateObserved(Change&& change) {
        std::lock_guard lock(observedMutex_);
        change();
    }
    boost::asio::awaitable<void> connectOnStrand();
    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShellOnStrand();
    boost::asio::awaitable<void> channelPreconditions(const char* slotBusyText, bool refuseWithReadLoop);
    boost::asio::awaitable<SSHHostKeyRecord> trustHostKeyOnStrand(SSHHostKey key);
    boost::asio::awaitable<void> openSubsystemOnStrand(std::string name);
    boost::asio::awaitable<void> openDirectTCPIPOnStrand(std::string targetHost, int targetPort, std::string originatorHost,
                                                         int originatorPort);
    boost::asio::awaitable<SSHCommandResult> executeOnStrand(std::string command);
    boost::asio::awaitable<void> disconnectOnStrand();
    boost::asio::awaitable<void> resetSession();
    void clearConnectionValues();
    void cancelTask(std::shared_ptr<TaskHandle>& task);
    boost::asio::awaitable<void> sendPacket(ByteBuffer payload, SendKind kind = SendKind::connection);
    boost::asio::awaitable<SSHBinaryPacket> receivePacket();
    boost::asio::awaitable<void> sendPlainPacket(ByteBuffer payload);
    boost::asio::awaitable<void> socketDisconnect();

    // Connect sequence, key exchange, re-key and keepalive (SSHSessionConnect.cpp)
    boost::asio::awaitable<void> runConnectSequence(SSHConnectionRequest request);
    boost::asio::awaitable<SSHKeyExchangeResult> performKeyExchange(const SSHKeyExchangeTranscript& transcript,
                                                                    const SSHAlgorithmSelection& selection, bool strict);
    // Refuses an unknown or changed key. For a trusted one it returns the store's update of the key's last
    // validation, which runs meanwhile; the caller finishes it (and throws its error) before it succeeds.
    boost::asio::awaitable<std::shared_ptr<BackgroundWork>> verifyHostKey(SSHHostKey key, SSHConnectionRequest request);
    boost::asio::awaitable<void> handleServerKexInit(SSHBinaryPacket packet);
    boost::asio::awaitable<SSHBinaryPacket> receiveRekeyReply();
    boost::asio::awaitable<void> awaitRekeyCompletionIfNeeded();
    bool strictKeyExchangeInForce() const;
    // Puts the keys trusted here for the request's jump hosts into it.
    void addTrustedJumpHostKeys(SSHConnectionRequest& request) const;
    void startKeepaliveIfNeeded();
    boost::asio::awaitable<void> runKeepaliveLoop(std::shared_ptr<SSHSession> self, std::shared_ptr<TaskHandle> task,
                                                  std::uint64_t generation, double interval);
    boost::asio::awaitable<void> endSessionAfterFailure(SSHError error, std::uint64_t generation);

    // User authentication (SSHSessionAuthentication.cpp)
    boost::asio::awaitable<void> requestService(std::string name);
    boost::asio::awaitable<void> authenticate();
    boost::asio::awaitable<SSHUserAuthResponse> receiveUserAuthResponse(const std::string& unexpectedPrefix);
    boost::asio::awaitable<std::optional<SSHUserAuthFailure>> probeAuthenticationMethods(std::string username);
    boost::asio::awaitable<void> authenticateWithPassword(std::string username, std::string password,
                                                          std::vector<std::string> availableMethods);
    boost::asio::awaitable<void> authenticateWithPrivateKey(std::string username, std::string path,
                                                            std::optional<std::string> passphrase,
                                                            std::vector<std::string> availableMethods,
                                                            std::optional<int> lifetime);
    boost::asio::awaitable<void> authenticateWithAgent(std::string username, std::vector<std::string> availableMethods);
    boost::asio::awaitable<void> authenticateWithAgentIdentity(std::string username, SSHAgentIdentity identity,
                                                               std::optional<std::string> socketPath,
                                                               std::string rejectionText);
    boost::asio::awaitable<void> authenticateThroughLoadedKey(std::string username, std::string path,
                                                              std::optional<std::string> passphrase,
                                                              std::optional<int> lifetime, std::string rejectionText);
    boost::asio::awaitable<void> queryPublicKey(std::string username, std::string algorithm, ByteBuffer publicKeyBlob);
    boost::asio::awaitable<void> awaitPublicKeyAuthenticationResult(std::string rejectionText);

    // Inbound dispatch (SSHSessionDispatch.cpp): one table keyed by message number.
    static const std::array<MessageHandler, 256>& dispatchTable();
    // Reads one packet and dispatches it.
    boost::asio::awaitable<void> pumpPacket();
    boost::asio::awaitable<void> dispatch(SSHBinaryPacket packet);
    // The next packet with one of `numbers`; everything else meanwhile goes through the table.
    boost::asio::awaitable<SSHBinaryPacket> awaitMessage(std::vector<std::uint8_t> numbers);
    void clearWaiters();
    boost::asio::awaitable<void> onDisconnectMessage(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onTransportNotice(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onKexInit(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onStrayNewKeys(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onGlobalRequest(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onChannelOpen(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onOpenConfirmation(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onOpenFailure(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onWindowAdjust(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onChannelData(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onChannelEOF(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onChannelClose(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onChannelRequest(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> onRequestReply(SSHBinaryPacket& packet);
    boost::asio::awaitable<void> sendUnimplemented(std::uint32_t sequence);

    // Channels (SSHSessionChannels.cpp)
    void beginChannel(ChannelUse use);
    boost::asio::awaitable<std::uint32_t> openChannel(ByteBuffer openPayload, std::uint32_t localID);
    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> startShellChannel();
    boost::asio::awaitable<void> startSubsystemChannel(std::string name);
    boost::asio::awaitable<void> startDirectTCPIPChannel(std::string targetHost, int targetPort, std::string originatorHost,
                                                         int originatorPort);
    boost::asio::awaitable<void> awaitChannelRequestReply(std::uint32_t localID, std::string requestName);
    boost::asio::awaitable<void> resizeShell(int columns, int rows);
    boost::asio::awaitable<void> closeShell();
    void startReadLoop();
    boost::asio::awaitable<void> runReadLoop(std::shared_ptr<SSHSession> self, std::shared_ptr<TaskHandle> task,
                                             std::uint64_t generation);
    boost::asio::awaitable<void> consumeWindow(std::size_t received);
    void resumeRemoteWindowWaiters();
    void failRemoteWindowWaiters(const SSHError& error);
    boost::asio::awaitable<void> writeDataOnStrand(ByteBuffer data);
    boost::asio::awaitable<ByteBuffer> readDataOnStrand();
    boost::asio::awaitable<void> sendEOFOnStrand();
    boost::asio::awaitable<void> waitForChannelCloseOnStrand();
    boost::asio::awaitable<SSHCommandResult> startExecChannel(std::string command);
    // Standard data queued for readData, joined up to a bound.
    std::optional<ByteBuffer> takeStreamData();

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    const std::shared_ptr<SSHHostKeyStore> hostKeyStore_;
    const std::shared_ptr<SocketConnection> socketConnection_;
    const std::shared_ptr<SSHTransportReader> transportReader_;

    mutable std::mutex observedMutex_;  // guards the values owners read from other threads
    std::optional<SSHConnectionRequest> request_;
    SSHConnectionState currentState_;
    StateHandler stateHandler_;
    std::optional<SSHHostKey> receivedHostKey_;
    std::optional<SSHProtocolBanner> localBanner_;
    std::optional<SSHProtocolBanner> remoteBanner_;
    std::optional<SSHAlgorithmSelection> negotiatedAlgorithms_;
    std::optional<ByteBuffer> sessionIdentifier_;
    std::optional<std::string> authenticatedAuthMethod_;

    std::shared_ptr<SSHShellChannel> shellChannel_;
    std::optional<SSHKexInitPacket> localKexInit_;
    std::optional<SSHBinaryPacket> lastInboundPacket_;
    std::optional<SSHKexInitPacket> remoteKexInit_;
    std::optional<SSHKeyExchangeTranscript> keyExchangeTranscript_;
    std::optional<SSHKeyExchangeResult> keyExchangeResult_;
    std::optional<SSHTransportProtection> transportProtection_;
    std::shared_ptr<TaskHandle> readLoopTask_;
    std::shared_ptr<TaskHandle> keepaliveTask_;
    bool authenticatedUser_ = false;
    std::uint32_t nextLocalChannelID_ = 0;
    std::optional<ChannelRuntime> channelRuntime_;
    ChannelUse channelUse_ = ChannelUse::stream;
    std::deque<PendingChannelData> pendingChannelData_;  // data not handed on yet (before a reply; the stream)
    std::size_t pendingStreamBytes_ = 0;
    // Payload storage of stream data already handed on, reused for the next packets.
    std::vector<ByteBuffer> spareStreamPayloads_;
    std::exception_ptr streamEnd_;  // why the stream ended, given to readData once the data before it is read
    std::optional<SSHCommandResult> execOutput_;
    std::optional<OpenWaiter> openWaiter_;
    std::optional<ReplyWaiter> replyWaiter_;
    std::optional<MessageWaiter> messageWaiter_;
    AsyncWaiterList remoteWindowWaiters_;
    std::uint32_t outboundSequence_ = 0;
    std::uint32_t inboundSequence_ = 0;
    bool isRekeying_ = false;
    AsyncWaiterList rekeyWriteWaiters_;
    AsyncMutex sendMutex_;       // seal and write one packet at a time, in sequence order
    AsyncMutex writeDataMutex_;  // one writeData call at a time
    std::uint64_t connectionGeneration_ = 0;
    std::uint64_t completedRekeys_ = 0;
    const std::shared_ptr<SSHAgentCoordinator> agents_;
    const boost::asio::any_io_executor blockingExecutor_;
    std::shared_ptr<SSHTemporaryAgent> temporaryAgent_;
};

}  // namespace kestrix
