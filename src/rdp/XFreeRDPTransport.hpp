#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/writable_pipe.hpp>

#include "rdp/RDPCertificateTrustStore.hpp"
#include "rdp/RDPProbe.hpp"
#include "rdp/RDPTransporting.hpp"

namespace kestrix {

// The production transport: one external `xfreerdp` client per host, the settings on its command line and
// the password on its standard input. The server certificate is pinned: the first contact reports its
// fingerprint for the user to trust, and every client run accepts only the trusted one. Everything runs on
// the main-thread executor given at creation.
class XFreeRDPTransport final : public RDPTransporting, public std::enable_shared_from_this<XFreeRDPTransport> {
public:
    using ClientLocator = std::function<std::optional<std::filesystem::path>()>;

    struct Options {
        // "NAME=value" entries the client gets on top of the application's environment.
        std::vector<std::string> environmentOverrides;
    };

    static constexpr double probeTimeoutSeconds = 2.5;
    // Reading the server's certificate takes the RDP negotiation and a TLS handshake on top of the TCP
    // connect; a busy server needs more than the reachability probe's limit for that.
    static constexpr double certificateTimeoutSeconds = 10.0;
    // The most of the client's output kept for classification: the last bytes.
    static constexpr std::size_t capturedOutputLimit = 64 * 1024;

    static std::shared_ptr<XFreeRDPTransport> create(boost::asio::any_io_executor executor, std::uint64_t startupDelayNanoseconds,
                                                     ClientLocator locator, std::shared_ptr<RDPCertificateTrusting> trustedCertificates,
                                                     Options options = {});
    ~XFreeRDPTransport() override;

    void setEventHandler(RDPTransportEventHandler handler) override;
    boost::asio::awaitable<RDPTransportConnectionOutcome> connect(RDPTransportConnectionRequest request, bool isReconnect) override;
    void disconnect(const UUID& hostID) override;
    boost::asio::awaitable<RDPConnectionTestResult> testConnection(std::string hostname, std::int64_t port,
                                                                   std::string username, RDPSecurityMode securityMode) override;
    boost::asio::awaitable<RDPActionResult> captureScreenshot(UUID hostID) override;
    boost::asio::awaitable<RDPActionResult> sendSpecialKey(RDPSpecialKey key, UUID hostID) override;
    void disconnectAll() override;

    // The process id of the host's registered client.
    std::optional<int> clientProcessID(const UUID& hostID) const;

    // Fixed system folders first, then the absolute entries of PATH (relative ones are never searched).
    static std::optional<std::filesystem::path> locateClient();
    static std::optional<std::filesystem::path> locateClient(const std::vector<std::filesystem::path>& fixedDirectories,
                                                             std::optional<std::string_view> pathVariable);
    // The command line; the client accepts only the server certificate with this SHA-256 fingerprint.
    static std::vector<std::string> makeArguments(const RDPTransportConnectionRequest& request, std::string_view certificateFingerprint);
    // The password and one line feed, then the pipe is closed. Throws boost::system::system_error.
    static void writePasswordToStdin(std::string_view password, boost::asio::writable_pipe& pipe);
    // The failure the user has to act on, from the client's output and exit status; `securityMode` is the
    // one the client was started with.
    static std::pair<RDPConnectionStatus, std::string> classifyExit(std::string_view output, int exitStatus,
                                                                   RDPSecurityMode securityMode = RDPSecurityMode::nla);
    // What the log keeps of a client's end: its exit status and the last error name it printed.
    static std::string exitDiagnostics(std::string_view output, int exitStatus);

    struct Session;

    // Use create().
    XFreeRDPTransport(boost::asio::any_io_executor executor, std::uint64_t startupDelayNanoseconds, ClientLocator locator,
                      std::shared_ptr<RDPCertificateTrusting> trustedCertificates, Options options);

private:
    RDPTransportConnectionOutcome outcome(RDPConnectionStatus status, std::string message) const;
    boost::asio::awaitable<RDPTransportConnectionOutcome> connectClient(RDPTransportConnectionRequest request, bool isReconnect);
    std::shared_ptr<Session> launch(const std::filesystem::path& client, const RDPTransportConnectionRequest& request,
                                    const std::string& fingerprint);
    // Removes the host's entry only when it is this very session.
    bool unregister(const UUID& hostID, const std::shared_ptr<Session>& session);
    void processEnded(const std::shared_ptr<Session>& session);

    boost::asio::any_io_executor executor_;
    std::uint64_t startupDelayNanoseconds_;
    ClientLocator xfreerdpLocator_;
    std::shared_ptr<RDPCertificateTrusting> trustedCertificates_;
    Options options_;
    RDPTransportEventHandler eventHandler_;
    std::map<UUID, std::shared_ptr<Session>> sessionsByHostID_;
};

}  // namespace kestrix
