#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include "sftp/SFTPChannel.hpp"
#include "sftp/SFTPDirectoryEntry.hpp"
#include "sftp/SFTPError.hpp"
#include "sftp/SFTPFileAttributes.hpp"
#include "sftp/SFTPOperationGate.hpp"
#include "sftp/SFTPPacket.hpp"

namespace kestrix {

class NetworkRuntime;
class SSHHostKeyStore;

// The copy of a connection request an SFTP session connects with: no pseudo-terminal, keepalive of at
// least 30 seconds unless it is off.
SSHConnectionRequest sftpConnectionRequest(const SSHConnectionRequest& request);

struct SFTPDirectoryListing {
    std::string resolvedPath;
    std::vector<SFTPDirectoryEntry> entries;
};

struct SFTPReadResult {
    ByteBuffer data;
    std::optional<std::uint64_t> totalSize;
    bool reachedEnd = false;
};

struct SFTPPreview {
    ByteBuffer data;
    std::optional<std::uint64_t> totalSize;
    bool truncated = false;
};

// (bytes so far, total size when the server told it); awaited before the client moves on.
using SFTPDownloadProgress = std::function<boost::asio::awaitable<void>(std::uint64_t, std::optional<std::uint64_t>)>;
// (bytes sent so far, local size).
using SFTPUploadProgress = std::function<boost::asio::awaitable<void>(std::uint64_t, std::uint64_t)>;

// SFTP version 3 over one subsystem channel. Its operations run one at a time on its own strand; the
// gated ones also hold operationGate() for their whole request/answer sequence. The client must outlive
// every operation it runs.
class SFTPClient {
public:
    using Response = SFTPResponse;

    struct Options {
        // Bound on every wait for an answer and on every write to the channel, until a connect sets the
        // request's operation time-out.
        std::chrono::milliseconds operationTimeout{std::chrono::seconds(15)};
        // READ/WRITE requests a transfer keeps on the wire at once.
        std::size_t requestsInFlight = 64;
        // The bytes a download's READs ask for together, as OpenSSH's sftp does (64 requests of up to
        // 255 KiB); the answers wait at the server until the SSH window takes them, not here.
        std::size_t readBytesInFlight = 16 * 1024 * 1024;
        // The bytes an upload's WRITEs carry together; they wait here until the SSH window takes them.
        std::size_t writeBytesInFlight = 2 * 1024 * 1024;
        // Largest READ/WRITE a transfer sends when the server announces bigger limits (limits@openssh.com);
        // otherwise every request moves 32,768 bytes.
        std::uint32_t largestTransferRequest = 256 * 1024;
    };

    explicit SFTPClient(boost::asio::any_io_executor executor);
    SFTPClient(boost::asio::any_io_executor executor, Options options);
    // A client whose connect(request) goes over SSH made with `network`, checking host keys against `hostKeyStore`.
    SFTPClient(boost::asio::any_io_executor executor, std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network);
    SFTPClient(boost::asio::any_io_executor executor, std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network,
               Options options);
    ~SFTPClient();
    SFTPClient(const SFTPClient&) = delete;
    SFTPClient& operator=(const SFTPClient&) = delete;

    SFTPOperationGate& operationGate() { return gate_; }
    const Options& options() const { return options_; }
    // The request of the last connect, without secrets.
    boost::asio::awaitable<std::optional<SSHConnectionRequest>> request();

    // Gated. Opens the channel for the SFTP form of the request and exchanges versions; a previous channel
    // is closed once the new one is open. The request is kept without its secrets.
    boost::asio::awaitable<void> connect(SSHConnectionRequest request, SFTPChannelOpener opener);
    // connect() over the "sftp" subsystem of an SSH session (sftpSessionChannelOpener); needs the host-key store.
    boost::asio::awaitable<void> connect(SSHConnectionRequest request);
    boost::asio::awaitable<bool> isConnected();
    boost::asio::awaitable<void> discardStoredSecrets();
    // Not gated; never throws.
    boost::asio::awaitable<void> disconnect();

    // Gated file operations.
    boost::asio::awaitable<SFTPDirectoryListing> listDirectory(std::string path);
    boost::asio::awaitable<SFTPPreview> previewFile(std::string path, std::uint64_t byteLimit);
    boost::asio::awaitable<void> download(std::string remotePath, std::filesystem::path destination,
                                          SFTPDownloadProgress progress = {});
    boost::asio::awaitable<void> writeFile(ByteBuffer data, std::string remotePath);
    boost::asio::awaitable<void> upload(std::filesystem::path localFile, std::string remotePath,
                                        SFTPUploadProgress progress = {});
    boost::asio::awaitable<void> createDirectory(std::string path);
    boost::asio::awaitable<void> rename(std::string oldPath, std::string newPath);

    // Not gated: the caller holds operationGate() around each call.
    boost::asio::awaitable<void> remove(std::string path, bool isDirectory);
    boost::asio::awaitable<void> ensureDirectoryExists(std::string path);
    boost::asio::awaitable<void> uploadFile(std::filesystem::path localFile, std::string remotePath,
                                            SFTPUploadProgress progress = {});

    // Single-request primitives; the caller holds the gate and has checked the connection.
    boost::asio::awaitable<std::string> realPath(std::string path);
    boost::asio::awaitable<SFTPFileAttributes> stat(std::string path);
    boost::asio::awaitable<ByteBuffer> openFile(std::string path, std::uint32_t openFlags);
    boost::asio::awaitable<void> makeDirectory(std::string path);
    boost::asio::awaitable<void> closeHandle(ByteBuffer handle);
    boost::asio::awaitable<std::optional<ByteBuffer>> readChunk(ByteBuffer handle, std::uint64_t offset);
    boost::asio::awaitable<void> writeChunk(ByteBuffer handle, std::uint64_t offset, ByteBuffer data);
    boost::asio::awaitable<SFTPReadResult> readFile(std::string path, std::optional<std::uint64_t> byteLimit,
                                                    SFTPDownloadProgress progress = {});

    static Response decodeResponse(std::span<const std::uint8_t> body) { return decodeSFTPResponse(body); }

private:
    using Clock = std::chrono::steady_clock;
    struct UploadSource;
    struct RemoteReplacement;

    template <typename T>
    boost::asio::awaitable<T> onStrand(boost::asio::awaitable<T> operation);

    boost::asio::awaitable<void> connectImpl(SSHConnectionRequest request, SFTPChannelOpener opener);
    boost::asio::awaitable<std::optional<SSHConnectionRequest>> requestImpl();
    boost::asio::awaitable<bool> isConnectedImpl();
    boost::asio::awaitable<void> discardStoredSecretsImpl();
    boost::asio::awaitable<void> disconnectImpl();
    boost::asio::awaitable<SFTPDirectoryListing> listDirectoryImpl(std::string path);
    boost::asio::awaitable<SFTPPreview> previewFileImpl(std::string path, std::uint64_t byteLimit);
    boost::asio::awaitable<void> downloadImpl(std::string remotePath, std::filesystem::path destination,
                                              SFTPDownloadProgress progress);
    boost::asio::awaitable<void> writeFileImpl(ByteBuffer data, std::string remotePath);
    boost::asio::awaitable<void> uploadImpl(std::filesystem::path localFile, std::string remotePath,
                                            SFTPUploadProgress progress);
    boost::asio::awaitable<void> createDirectoryImpl(std::string path);
    boost::asio::awaitable<void> renameImpl(std::string oldPath, std::string newPath);
    boost::asio::awaitable<void> removeImpl(std::string path, bool isDirectory);
    boost::asio::awaitable<void> ensureDirectoryExistsImpl(std::string path);
    boost::asio::awaitable<void> uploadFileImpl(std::filesystem::path localFile, std::string remotePath,
                                                SFTPUploadProgress progress);

    boost::asio::awaitable<std::string> realPathImpl(std::string path);
    boost::asio::awaitable<SFTPFileAttributes> statImpl(std::string path, SFTPPacketType type);
    boost::asio::awaitable<ByteBuffer> openFileImpl(std::string path, std::uint32_t openFlags, SFTPFileAttributes attributes);
    boost::asio::awaitable<void> makeDirectoryImpl(std::string path);
    boost::asio::awaitable<void> closeHandleImpl(ByteBuffer handle);
    boost::asio::awaitable<ByteBuffer> expectHandle(std::uint32_t requestID, std::string operation);
    boost::asio::awaitable<std::optional<ByteBuffer>> readChunkImpl(ByteBuffer handle, std::uint64_t offset);
    boost::asio::awaitable<void> writeChunkImpl(ByteBuffer handle, std::uint64_t offset, ByteBuffer data);
    boost::asio::awaitable<SFTPReadResult> readFileImpl(std::string path, std::optional<std::uint64_t> byteLimit,
                                                        SFTPDownloadProgress progress);
    boost::asio::awaitable<void> expectStatusOK(std::uint32_t requestID, std::string unexpectedDetail);
    boost::asio::awaitable<void> renamePath(std::string oldPath, std::string newPath);
    boost::asio::awaitable<void> posixRename(std::string oldPath, std::string newPath);
    boost::asio::awaitable<void> setHandlePermissions(const ByteBuffer& handle, std::uint32_t permissions);
    // Sets a file written in place to the length of its new content.
    boost::asio::awaitable<void> cutToSize(const ByteBuffer& handle, const std::string& remotePath, std::uint64_t size);
    boost::asio::awaitable<void> readServerLimits();
    boost::asio::awaitable<void> removeQuietly(std::string path);

    // Transfers with several requests on the wire; answers are applied in offset order.
    boost::asio::awaitable<void> readToFile(const ByteBuffer& handle, const std::function<void(std::span<const std::uint8_t>)>& sink,
                                            std::optional<std::uint64_t> totalSize, const SFTPDownloadProgress& progress);
    boost::asio::awaitable<void> writeFromSource(const ByteBuffer& handle, UploadSource& source,
                                                 const SFTPUploadProgress& progress);
    boost::asio::awaitable<void> storeRemoteFile(std::string remotePath, UploadSource& source, const SFTPUploadProgress& progress);
    boost::asio::awaitable<std::optional<RemoteReplacement>> planReplacement(const std::string& remotePath);
    boost::asio::awaitable<void> commitReplacement(const RemoteReplacement& plan);

    std::size_t requestsInFlightFor(std::uint32_t requestLength, std::size_t bytesInFlight) const;
    void ensureConnected() const;
    bool connectedNow() const;
    std::uint32_t takeRequestID();
    Clock::time_point deadline() const { return Clock::now() + options_.operationTimeout; }

    boost::asio::awaitable<void> sendPacket(std::span<const std::uint8_t> frame);
    boost::asio::awaitable<Response> receiveResponse(Clock::time_point deadline);
    // The body of the next whole frame, read as needed; a view valid until inbound_ changes.
    boost::asio::awaitable<std::span<const std::uint8_t>> nextFrame(Clock::time_point deadline);
    boost::asio::awaitable<Response> awaitAnswer(std::uint32_t requestID);
    // Closes a channel that can no longer be trusted (broken framing, time-out, transport failure).
    boost::asio::awaitable<void> abandonSession(std::string_view reason);

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    Options options_;
    std::optional<SSHConnectionRequest> request_;
    std::unique_ptr<SFTPChannel> channel_;
    SFTPInboundBuffer inbound_;
    std::uint32_t nextRequestID_ = 1;
    std::optional<std::uint32_t> protocolVersion_;
    std::vector<std::string> extensions_;  // announced by the server's VERSION
    std::uint32_t readLength_ = kSFTPChunkSize;
    std::uint32_t writeLength_ = kSFTPChunkSize;
    SFTPOperationGate gate_;
    SFTPChannelOpener sessionOpener_;
};

}  // namespace kestrix
