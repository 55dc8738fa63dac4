// libssh used alone, the way its documentation writes a client: blocking calls and one channel read to its
// end. The benches run it beside our back ends to show what the library itself reaches on this machine.
#pragma once

#include <cstdint>
#include <string>

struct ssh_session_struct;

namespace kestrix::test {
class SSHDPeer;
}

namespace kestrix::bench {

struct LibsshAloneTarget {
    std::string host;
    int port = 22;
    std::string username;
    std::string privateKeyPath;
    // The server's public key as its .pub file holds it; the login stops unless the server shows this key.
    std::string hostPublicKeyLine;
    std::string cipher;
};

// The test sshd `peer` with its client key, its ed25519 host key expected, and `cipher` pinned.
LibsshAloneTarget libsshAloneTarget(const test::SSHDPeer& peer, const std::string& cipher);

struct LibsshAloneDrained {
    std::uint64_t bytes = 0;
    // From the first byte to the end.
    double streamingSeconds = 0;
};

// One logged-in libssh session; every method throws std::runtime_error with libssh's error text.
class LibsshAloneSession {
public:
    explicit LibsshAloneSession(const LibsshAloneTarget& target);
    ~LibsshAloneSession();
    LibsshAloneSession(const LibsshAloneSession&) = delete;
    LibsshAloneSession& operator=(const LibsshAloneSession&) = delete;

    // Runs `command` and reads its output to the end.
    LibsshAloneDrained execToEnd(const std::string& command);
    // Opens a direct-tcpip channel to host:port and reads what it sends to the end.
    LibsshAloneDrained forwardToEnd(const std::string& host, int port);

private:
    ssh_session_struct* session_ = nullptr;
};

}  // namespace kestrix::bench
