#pragma once

#include <optional>

#include "ssh/core/NetworkProxyConfiguration.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

// HTTP CONNECT and SOCKS5 message codec, without I/O; every failure is SSHError::socketOpenFailed.
// The parsers take the bytes received so far and consume what they read.

// Longest HTTP CONNECT reply header accepted.
inline constexpr std::size_t maximumHTTPConnectHeaderLength = 16'384;

ByteBuffer makeHTTPConnectRequest(const NetworkProxyConfiguration& proxy, const SSHHost& host);
// Nothing while the header is incomplete; else the bytes that followed the header (buffer emptied).
std::optional<ByteBuffer> parseHTTPConnectResponse(ByteBuffer& buffer);

ByteBuffer makeSOCKS5Greeting(const NetworkProxyConfiguration& proxy);
// Nothing below 2 bytes; else whether the proxy chose username/password.
std::optional<bool> parseSOCKS5MethodSelection(ByteBuffer& buffer);
ByteBuffer makeSOCKS5AuthenticationRequest(const NetworkProxyConfiguration& proxy);
// False below 2 bytes; true when the credentials were accepted.
bool parseSOCKS5AuthenticationReply(ByteBuffer& buffer);
ByteBuffer makeSOCKS5ConnectRequest(const SSHHost& host);
std::optional<ByteBuffer> parseSOCKS5ConnectReply(ByteBuffer& buffer);

// host:port for a request line or a -W target; an IPv6 literal goes in brackets.
std::string hostPortAuthority(const std::string& host, int port);

// A proxy that refused the connection or did not answer: named by its kind, address and port, and said
// to be the proxy, not the SSH server behind it.
SSHError proxyUnreachableError(const NetworkProxyConfiguration& proxy, const std::string& reason);
SSHError proxyNotAnsweringError(const NetworkProxyConfiguration& proxy, double seconds);

}  // namespace kestrix
