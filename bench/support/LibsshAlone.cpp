/*
 * Logs in to an SSH server with blocking libssh calls and measures how long one channel takes to
 * deliver its data. The constructor connects, compares the server's host key with the expected one
 * and only then offers the private key, so an object that exists is logged in. execToEnd and
 * forwardToEnd each open a fresh channel on that one session and hand it to drain, which reads to
 * end of stream. The session handle is shared, so one transfer finishes before the next begins.
 */
#include "LibsshAlone.hpp"

#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <libssh/libssh.h>

#include "peers/SSHDPeer.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::bench {

namespace {

// libssh widens the channel's window to what a read asks for: as much as our back ends give a data stream.
constexpr std::size_t kReadBytes = 4 * 1024 * 1024;

[[noreturn]] void fail(ssh_session session, const std::string& step) {
    // The error text belongs to the session, so it is copied into the exception here, before the
    // constructor's catch block frees that session.
    throw std::runtime_error("libssh " + step + ": " + ssh_get_error(session));
}

// unique_ptr skips the deleter for a null channel, and runs it when fail() throws, so a
// half-opened channel is released too.
struct ChannelCloser {
    void operator()(ssh_channel channel) const {
        ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
};
using Channel = std::unique_ptr<ssh_channel_struct, ChannelCloser>;

LibsshAloneDrained drain(ssh_session session, ssh_channel channel) {
    std::vector<char> buffer(kReadBytes);
    LibsshAloneDrained drained;
    std::chrono::steady_clock::time_point firstByte;
    for (;;) {
        // The last argument 0 selects stdout rather than stderr. A read may return fewer bytes
        // than asked for; 0 means end of stream and a negative count an error.
        const int count = ssh_channel_read(channel, buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0);
        if (count < 0) fail(session, "read");
        if (count == 0) break;
        // The clock starts when the first read returns, so the wait for the command or connection
        // to start stays out, though that read's bytes are counted.
        if (drained.bytes == 0) firstByte = std::chrono::steady_clock::now();
        drained.bytes += static_cast<std::uint64_t>(count);
    }
    // An empty stream leaves streamingSeconds at 0, so check bytes before dividing by it.
    if (drained.bytes > 0) drained.streamingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstByte).count();
    return drained;
}

}  // namespace

LibsshAloneTarget libsshAloneTarget(const test::SSHDPeer& peer, const std::string& cipher) {
    return {.host = peer.host(),
            .port = peer.port(),
            .username = peer.username(),
            .privateKeyPath = peer.clientPrivateKeyPath().string(),
            .hostPublicKeyLine = test::readFileText(peer.hostPublicKeyPath("ed25519")),
            .cipher = cipher};
}

LibsshAloneSession::LibsshAloneSession(const LibsshAloneTarget& target) : session_(ssh_new()) {
    if (session_ == nullptr) throw std::runtime_error("libssh: no session");
    const unsigned int port = static_cast<unsigned int>(target.port);
    int no = 0;
    // Keeps libssh from applying the machine's ssh configuration files, which could change the
    // options set here.
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    // No known_hosts file takes part; the comparison below decides on the host key.
    ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session_, SSH_OPTIONS_HOST, target.host.c_str());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_USER, target.username.c_str());
    // The cipher is pinned in both directions, so a server without it fails the connection instead
    // of settling on another.
    ssh_options_set(session_, SSH_OPTIONS_CIPHERS_C_S, target.cipher.c_str());
    ssh_options_set(session_, SSH_OPTIONS_CIPHERS_S_C, target.cipher.c_str());
    if (ssh_connect(session_) != SSH_OK) {
        // Copied first, because ssh_free releases the text. The destructor does not run when a
        // constructor throws, so each failure path frees the session itself.
        const std::string error = ssh_get_error(session_);
        ssh_free(session_);
        throw std::runtime_error("libssh connect: " + error);
    }
    try {
        ssh_key shown = nullptr;
        char* encoded = nullptr;
        if (ssh_get_server_publickey(session_, &shown) != SSH_OK) fail(session_, "host key");
        const int exported = ssh_pki_export_pubkey_base64(shown, &encoded);
        const std::string shownLine = exported == SSH_OK ? std::string(ssh_key_type_to_char(ssh_key_type(shown))) + " " + encoded : "";
        ssh_string_free_char(encoded);
        ssh_key_free(shown);
        // Only the first two fields of the line, algorithm and base64 key, are compared; a
        // trailing comment in the .pub file is ignored.
        std::istringstream expected(target.hostPublicKeyLine);
        std::string algorithm, blob;
        expected >> algorithm >> blob;
        if (shownLine.empty() || shownLine != algorithm + " " + blob) throw std::runtime_error("libssh: the server's host key is not the expected one");

        ssh_key key = nullptr;
        // No passphrase or prompt callback is given, so the key file has to be unencrypted.
        if (ssh_pki_import_privkey_file(target.privateKeyPath.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
            throw std::runtime_error("libssh: cannot read " + target.privateKeyPath);
        }
        const int authenticated = ssh_userauth_publickey(session_, nullptr, key);
        // Freed before the result is checked, so a refused login does not leak the key.
        ssh_key_free(key);
        if (authenticated != SSH_AUTH_SUCCESS) fail(session_, "login");
    } catch (...) {
        ssh_disconnect(session_);
        ssh_free(session_);
        throw;
    }
}

LibsshAloneSession::~LibsshAloneSession() {
    ssh_disconnect(session_);
    ssh_free(session_);
}

LibsshAloneDrained LibsshAloneSession::execToEnd(const std::string& command) {
    Channel channel(ssh_channel_new(session_));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK) fail(session_, "channel");
    if (ssh_channel_request_exec(channel.get(), command.c_str()) != SSH_OK) fail(session_, "exec");
    return drain(session_, channel.get());
}

LibsshAloneDrained LibsshAloneSession::forwardToEnd(const std::string& host, int port) {
    Channel channel(ssh_channel_new(session_));
    if (!channel || ssh_channel_open_forward(channel.get(), host.c_str(), port, "127.0.0.1", 0) != SSH_OK) fail(session_, "forward");
    return drain(session_, channel.get());
}

}  // namespace kestrix::bench
