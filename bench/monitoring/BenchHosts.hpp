#pragma once

#include <cstdint>
#include <string>

#include "model/Host.hpp"

namespace kestrix::bench {

// The monitoring benchmarks' SSH host "web-<index>" on the loopback.
inline Host loopbackHost(int index, std::uint16_t port, const std::string& user) {
    Host host;
    host.id = UUID::random();
    host.name = "web-" + std::to_string(index);
    host.address = "127.0.0.1";
    host.port = port;
    host.user = user;
    host.kind = Host::Kind::ssh;
    return host;
}

}  // namespace kestrix::bench
