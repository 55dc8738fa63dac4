// Logs in to an SSH server with a passphrase-protected key through the application's own code, which
// loads the key into a temporary ssh-agent, then prints "agent <pid> <socket>" and waits to be killed.
// Arguments: host port user key-file passphrase known-hosts-file.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"

int main(int argc, char** argv) {
    using namespace kestrix;
    namespace asio = boost::asio;
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s host port user key-file passphrase known-hosts-file\n", argv[0]);
        return 2;
    }
    // The key goes to an agent of this program's own, never to the user's.
    ::unsetenv("SSH_AUTH_SOCK");
    NetworkRuntime network;
    asio::thread_pool pool{1};
    try {
        SSHConnectionRequest request;
        request.host.hostname = argv[1];
        request.host.port = std::stoi(argv[2]);
        request.host.username = argv[3];
        request.authMethod = SSHAuthMethod::privateKey(argv[4], std::string(argv[5]));
        request.operationTimeout = 60;
        auto store = std::make_shared<SSHHostKeyStore>(argv[6]);
        auto session = SSHClient(store, network, pool.get_executor()).makeSessionHandle(SSHTransportBackend::custom);
        // The server's key is new: trusted on first sight, then the login.
        try {
            asio::co_spawn(pool, session->connect(request), asio::use_future).get();
        } catch (const SSHError&) {
        }
        const auto key = session->receivedHostKey();
        if (!key) throw std::runtime_error("no host key received");
        asio::co_spawn(pool, session->trustHostKey(*key), asio::use_future).get();
        asio::co_spawn(pool, session->connect(request), asio::use_future).get();
        const auto agent = network.agents()->ephemeralAgent();
        if (!agent || !agent->pid) throw std::runtime_error("the login started no agent");
        std::printf("agent %lld %s\n", *agent->pid, agent->socketPath.c_str());
        std::fflush(stdout);
    } catch (const SSHError& error) {
        std::fprintf(stderr, "%s\n", error.description().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    for (;;) ::pause();
}
