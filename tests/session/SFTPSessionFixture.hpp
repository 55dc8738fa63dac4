/*
 * Gives SFTP tests a browser session wired to a test peer, and a reader for the lines the debug
 * log gains meanwhile. A test calls open, then connect, then drives the session through the
 * waiting helpers; handlers on the io_context run only while one of these pumps it. The callbacks
 * set up in open point back into the harness, so a test can change the public answers between
 * steps and read the requests and events collected there.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "SFTPPeer.hpp"
#include "SFTPProcessChannel.hpp"
#include "SFTPTestSupport.hpp"
#include "platform/RuntimeLog.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// A resolver's answer that is there at once.
inline boost::asio::awaitable<SSHConnectionRequest> readyRequest(SSHConnectionRequest request) { co_return request; }

// The debug-log file's lines as "<category>|<text>", with the file log switched on while the recorder lives.
class LogLineRecorder {
public:
    LogLineRecorder() {
        ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
        // Only lines written from now on count.
        RuntimeLog::flushForTesting();
        std::error_code error;
        // The overload with an error code does not throw when the log file is not there yet;
        // reading then starts at 0.
        const auto size = std::filesystem::file_size(RuntimeLog::logFileURL(), error);
        start_ = error ? 0 : static_cast<std::streamoff>(size);
    }
    // The variable is removed, not put back to an earlier value, so two recorders must not
    // overlap: the first to go would switch the log off for the other.
    ~LogLineRecorder() { ::unsetenv("KESTRIX_DEBUG_LOGGING"); }
    // A copy would clear the variable on its own destruction while the first recorder was still in
    // use.
    LogLineRecorder(const LogLineRecorder&) = delete;
    LogLineRecorder& operator=(const LogLineRecorder&) = delete;

    bool contains(std::string_view fragment) const {
        for (const auto& line : lines()) {
            if (line.find(fragment) != std::string::npos) return true;
        }
        return false;
    }

    // Every line, one a row, for failure messages.
    std::string text() const {
        std::string all;
        for (const auto& line : lines()) all += line + "\n";
        return all;
    }

private:
    std::vector<std::string> lines() const {
        // Lines still held by the logger must reach the file before it is read. The file is read
        // afresh on each call, so a later check also sees later lines.
        RuntimeLog::flushForTesting();
        std::vector<std::string> found;
        std::ifstream file(RuntimeLog::logFileURL());
        file.seekg(start_);
        for (std::string line; std::getline(file, line);) {
            for (const std::string category : {"SFTP", "SSH"}) {
                // A log line ending in "] [SFTP] ready" comes back as "SFTP|ready"; lines with
                // neither category are dropped.
                const auto marker = "] [" + category + "] ";
                const auto at = line.find(marker);
                if (at != std::string::npos) found.push_back(category + "|" + line.substr(at + marker.size()));
            }
        }
        return found;
    }

    std::streamoff start_ = 0;
};

// An SFTP browser session on this thread's io_context, whose client reaches `peer`.
class SFTPSessionHarness {
    // Declared first and so destroyed last, because the guard, the peer and the session all hold
    // its executor.
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};

public:
    using Configuration = SFTPSessionViewModel::Configuration;

    explicit SFTPSessionHarness(SFTPRoute route) : peer(route, io_.get_executor()) {}

    ~SFTPSessionHarness() {
        session.reset();
        // Work the sessions' threads still post here ends before the context goes.
        guard_.reset();
        // A context that has stopped returns from run_for at once, so it is restarted for the last
        // round. With the guard gone the call ends when no work is left; 20 seconds is only the
        // upper bound.
        io_.restart();
        io_.run_for(std::chrono::seconds(20));
    }

    boost::asio::any_io_executor executor() { return io_.get_executor(); }

    // Runs main-thread work until `done` holds; false when the limit passes first.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds needs no pumping
        // and one met in the last slice still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            io_.run_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    template <typename T>
    T run(boost::asio::awaitable<T> operation) {
        return runAwaitable(io_, std::move(operation));
    }

    Host host() const {
        const auto request = peer.request();
        Host host;
        // Each call makes a new id, so two hosts from here differ even though they point to the
        // same peer.
        host.id = UUID::random();
        host.name = "peer";
        host.address = request.host.hostname;
        host.port = request.host.port;
        host.user = request.host.username;
        return host;
    }

    // The session; `adjust` changes the configuration before it is made.
    void open(const std::function<void(Configuration&)>& adjust = {}) {
        Configuration configuration;
        configuration.host = host();
        configuration.request = peer.request();
        configuration.client = std::make_shared<SFTPClient>(io_.get_executor());
        configuration.channelOpener = [this](const SSHConnectionRequest& request) {
            if (failNextOpen) {
                // Cleared before the throw, so exactly one open fails and a retry reaches the
                // peer.
                failNextOpen = false;
                throw SSHError::channelOpenFailed("refused by the test");
            }
            return peer.opener()(request);
        };
        configuration.connectionRequestResolver = [this](SSHConnectionRequest request) {
            // Recorded before the peer's credentials are filled in, so the list shows what the
            // session itself passed to the resolver.
            resolverInputs.push_back(request);
            request.authMethod = peer.request().authMethod;
            return readyRequest(std::move(request));
        };
        configuration.onLogEvent = [this](const AppLogEvent& event) { events.push_back(event); };
        // The answer is read when the session asks, so a test may set it after open; until then it
        // is empty.
        configuration.chooseDownloadFile = [this](const std::string&) { return downloadFileAnswer; };
        configuration.chooseDownloadFolder = [this] { return downloadFolderAnswer; };
        configuration.backgroundExecutor = workers.get_executor();
        // Runs last, so a test can replace any of the defaults above.
        if (adjust) adjust(configuration);
        session = SFTPSessionViewModel::create(io_.get_executor(), std::move(configuration));
    }

    // Connects and waits for the first listing.
    void connect() {
        session->connect();
        // A new session reports "." as its path until a listing arrives, so being idle is not
        // enough. A failed assertion leaves only this function; the calling test goes on unless it
        // checks for fatal failures.
        ASSERT_TRUE(runUntil([&] { return !session->isBusy() && session->currentPath() != "."; })) << session->statusText();
    }

    // Waits until no transfer is queued or running and the busy state has ended.
    bool settleTransfers() {
        return runUntil([&] { return session->activeTransferCount() == 0 && !session->isBusy(); });
    }

    bool hasEvent(std::string_view message) const {
        for (const auto& event : events) {
            if (event.message == message) return true;
        }
        return false;
    }

    std::optional<SFTPDirectoryEntry> entryNamed(const std::string& name) const {
        for (const auto& entry : session->entries()) {
            if (entry.name == name) return entry;
        }
        return std::nullopt;
    }

    // One thread, so background jobs run one at a time. The pool is still alive while the
    // destructor drains the context, which lets a running job post its result back.
    boost::asio::thread_pool workers{1};
    SFTPPeer peer;
    // Null until open has been called; the helpers that use it do not check.
    std::shared_ptr<SFTPSessionViewModel> session;
    std::vector<SSHConnectionRequest> resolverInputs;
    std::vector<AppLogEvent> events;
    std::optional<std::filesystem::path> downloadFileAnswer;
    std::optional<std::filesystem::path> downloadFolderAnswer;
    bool failNextOpen = false;
};

}  // namespace kestrix::test
