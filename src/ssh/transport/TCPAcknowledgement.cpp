#include "ssh/transport/TCPAcknowledgement.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace kestrix {

void acknowledgeReceivedPromptly(boost::asio::ip::tcp::socket& socket) {
#ifdef TCP_QUICKACK
    // The kernel leaves quick-ACK mode on its own, so the option is set again after every read.
    const int on = 1;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)socket;
#endif
}

}  // namespace kestrix
