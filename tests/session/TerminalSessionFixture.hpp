#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"
#include "terminal/TerminalPastePayload.hpp"

namespace kestrix::test {

// Bytes as lower-case hex pairs separated by spaces ("1b 5b 41").
inline std::string hexBytes(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const auto c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// SHA-256 of the text as lower-case hex without separators, as sha256sum prints it.
inline std::string sha256Hex(std::string_view text) {
    const auto digest = sha256Digest(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    auto hex = hexBytes(std::string(digest.begin(), digest.end()));
    std::erase(hex, ' ');
    return hex;
}

// A paste of plain ASCII text with line feeds, as the view would hand it over.
inline TerminalPastePayload asciiPastePayload(std::string text) {
    TerminalPastePayload payload;
    payload.utf8ByteCount = static_cast<std::int64_t>(text.size());
    payload.unicodeScalarCount = payload.utf8ByteCount;
    payload.containsNewline = text.find('\n') != std::string::npos;
    payload.sanitizedUTF8 = std::move(text);
    return payload;
}

// A terminal session whose main executor this thread drives. Keeps every recording and log event the session
// hands out, and the shell output those events carry.
class TerminalSessionFixture {
    // Declared first: the executor and the runtime outlive the session and the work it leaves behind; the
    // runtime goes before the executor, since its loops hold work posted back to it.
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
    NetworkRuntime network_;

public:
    using Configuration = TerminalSessionViewModel::Configuration;
    // Test-specific settings, applied after the common ones.
    using Adjust = std::function<void(Configuration&)>;

    TerminalSessionFixture(const TerminalSessionFixture&) = delete;
    TerminalSessionFixture& operator=(const TerminalSessionFixture&) = delete;

    // Runs queued main-thread work until `done` holds or the limit passes.
    bool runUntil(const std::function<bool()>& done, std::optional<std::chrono::seconds> limit = std::nullopt) {
        const auto deadline = std::chrono::steady_clock::now() + limit.value_or(waitLimit_);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            io_.run_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    boost::asio::io_context::executor_type executor() { return io_.get_executor(); }

    // What the shell printed since the session began, control sequences removed.
    const std::string& output() const { return output_; }
    std::string transcript() const { return session->transcriptText(); }

    template <typename Kind>
    std::vector<Kind> eventsOf() const {
        std::vector<Kind> found;
        for (const auto& event : events) {
            if (const auto* kind = std::get_if<Kind>(&event.kind)) found.push_back(*kind);
        }
        return found;
    }

    std::shared_ptr<TerminalSessionViewModel> session;
    std::vector<TerminalSessionRecordingEvent> events;
    std::vector<AppLogEvent> logEvents;

protected:
    explicit TerminalSessionFixture(std::chrono::seconds waitLimit) : waitLimit_(waitLimit) {}
    ~TerminalSessionFixture() = default;

    std::shared_ptr<SSHHostKeyStore> freshHostKeyStore() const {
        return std::make_shared<SSHHostKeyStore>(folder_.path() / "known_hosts.json");
    }

    // Creates the session; recording and log events are kept here first, then passed to any the adjustment set.
    // `main` runs the session instead of this fixture's loop (then the caller drives it).
    void open(Configuration configuration, std::optional<boost::asio::any_io_executor> workers = std::nullopt,
              std::optional<boost::asio::any_io_executor> main = std::nullopt) {
        configuration.onRecordingEvent = [this, next = std::move(configuration.onRecordingEvent)](
                                             const TerminalSessionRecordingEvent& event) {
            events.push_back(event);
            if (const auto* output = std::get_if<TerminalSessionRecordingEvent::Output>(&event.kind)) output_ += output->text;
            if (next) next(event);
        };
        configuration.onLogEvent = [this, next = std::move(configuration.onLogEvent)](const AppLogEvent& event) {
            logEvents.push_back(event);
            if (next) next(event);
        };
        configuration.network = &network_;
        session = TerminalSessionViewModel::create(main ? *main : boost::asio::any_io_executor(io_.get_executor()),
                                                   std::move(configuration), std::move(workers));
    }

    // Drops the session and runs the work it left behind for up to `limit`.
    void drain(std::chrono::seconds limit) {
        session.reset();
        guard_.reset();
        io_.restart();
        io_.run_for(limit);
    }

private:
    std::chrono::seconds waitLimit_;
    std::string output_;
    TemporaryDirectory folder_{"terminal-session"};
};

// A session that never connects: every attempt fails while resolving its request, so nothing reaches the network.
class OfflineTerminalSession : public TerminalSessionFixture {
public:
    explicit OfflineTerminalSession(const Adjust& adjust = {}) : TerminalSessionFixture(std::chrono::seconds(10)) {
        Configuration configuration;
        configuration.host.name = "web one";
        configuration.host.address = "10.0.0.5";
        configuration.host.port = 2222;
        configuration.host.user = "ops";
        configuration.request.host.hostname = "10.0.0.5";
        configuration.request.host.port = 2222;
        configuration.request.host.username = "ops";
        configuration.hostKeyStore = freshHostKeyStore();
        configuration.autoReconnectEnabled = false;
        configuration.connectionRequestResolver = [](SSHConnectionRequest) -> boost::asio::awaitable<SSHConnectionRequest> {
            throw SSHError::authenticationFailed(std::string("Contextul aplicației nu mai este disponibil."));
        };
        if (adjust) adjust(configuration);
        open(std::move(configuration));
    }

    // Subclasses whose members the session's callbacks read call this first in their destructor.
    void shutDown() {
        if (closed_) return;
        closed_ = true;
        drain(std::chrono::seconds(5));
    }

    ~OfflineTerminalSession() { shutDown(); }

private:
    bool closed_ = false;
};

// How the session logs in to the peer.
struct PeerLogin {
    std::string username;                          // the peer's own user when empty
    std::optional<std::string> password;           // the peer's client key when absent
    std::shared_ptr<SSHHostKeyStore> hostKeyStore;  // an empty store of this session when null
};

// One session against the peer; the render worker and the output accumulator run on a small pool, the SSH
// back ends on their own executors. Given `main`, the session, its render worker and its accumulator all run
// there, as in the application, and the caller drives that executor.
class TerminalPeerSession : public TerminalSessionFixture {
    boost::asio::thread_pool workers_{2};

public:
    TerminalPeerSession(const SSHDPeer& peer, SSHTransportPreference preference, PeerLogin login = {},
                        const Adjust& adjust = {}, std::optional<boost::asio::any_io_executor> main = std::nullopt)
        : TerminalSessionFixture(std::chrono::seconds(60)) {
        Configuration configuration;
        configuration.host.name = "peer";
        configuration.host.address = peer.host();
        configuration.host.port = peer.port();
        configuration.host.user = login.username.empty() ? peer.username() : login.username;
        configuration.request.host.hostname = peer.host();
        configuration.request.host.port = peer.port();
        configuration.request.host.username = configuration.host.user;
        configuration.request.authMethod = login.password ? SSHAuthMethod::password(*login.password)
                                                          : SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string());
        configuration.request.transportPreference = preference;
        configuration.request.operationTimeout = 30;
        configuration.request.initialColumns = 120;
        configuration.request.initialRows = 32;
        configuration.hostKeyStore = login.hostKeyStore ? std::move(login.hostKeyStore) : freshHostKeyStore();
        configuration.autoReconnectEnabled = false;
        if (adjust) adjust(configuration);
        if (main) {
            open(std::move(configuration), *main, *main);
        } else {
            open(std::move(configuration), workers_.get_executor());
        }
    }

    // Disconnects and waits for the session to settle, then drains both executors.
    void shutDown() {
        if (closed_) return;
        closed_ = true;
        if (session) {
            session->disconnect();
            runUntil([&] { return !session->isBusy() && session->connectionState().stateCase() != SSHConnectionState::Case::connected; },
                     std::chrono::seconds(20));
        }
        drain(std::chrono::seconds(10));
        workers_.join();
    }

    ~TerminalPeerSession() { shutDown(); }

    bool isConnected() const {
        return session->connectionState().stateCase() == SSHConnectionState::Case::connected && !session->isBusy() &&
               session->isReadyForInput();
    }

    // Connects, trusting the server's key the first time it is presented, until the shell is open.
    void connect() {
        session->connect(true);
        ASSERT_TRUE(runUntil([&] { return isConnected() || (session->pendingHostKeyState() && !session->isBusy()); }))
            << transcript();
        if (session->pendingHostKeyState()) {
            ASSERT_NE(session->pendingHostKeyState()->asUnknown(), nullptr);
            session->trustHostKeyAndReconnect();
        }
        ASSERT_TRUE(runUntil([&] { return isConnected(); })) << transcript();
    }

    // Connects as above and waits for the prompt.
    void connectTrusting() {
        connect();
        if (::testing::Test::HasFatalFailure()) return;
        // A prompt of the user@host shape, or the bare "$ " of a plain POSIX shell.
        ASSERT_TRUE(runUntil([&] {
            if (session->lastObservedPromptLine()) return true;
            const auto end = output().find_last_not_of(' ');
            return end != std::string::npos && (output()[end] == '$' || output()[end] == '#');
        })) << output();
    }

    bool waitForOutput(const std::string& needle, std::size_t from = 0,
                       std::optional<std::chrono::seconds> limit = std::nullopt) {
        return runUntil([&] { return output().find(needle, from) != std::string::npos; }, limit);
    }

    bool screenShows(const std::string& needle) const {
        for (const auto& line : session->terminalRenderSnapshot().plainTextLines()) {
            if (line.find(needle) != std::string::npos) return true;
        }
        return false;
    }

private:
    bool closed_ = false;
};

}  // namespace kestrix::test
