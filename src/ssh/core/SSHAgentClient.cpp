/*
 * Asks an ssh-agent for its identities or for a signature. A request is built as a bare message,
 * framed and exchanged over a new local socket by performAgentRequestAsync, and the unframed
 * answer goes to the matching parser, which checks it before any result is returned. The blocking
 * calls run that same coroutine on a private event loop with a time limit. Without an explicit
 * socket path, SSH_AUTH_SOCK decides which agent is asked.
 */
#include "ssh/core/SSHAgentClient.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

namespace asio = boost::asio;
using LocalSocket = asio::local::stream_protocol::socket;

namespace {

SSHError agentError(std::string detail) { return SSHError::authenticationFailed(std::move(detail)); }

// Lets cancellation leave as a system_error, so a caller can tell it from an agent failure. Other
// codes return normally and must still be checked, which is why this call comes before each
// general error test.
void throwIfCancelled(const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

// Rounds up, so a short limit is not reported as 0 seconds: 1500 ms becomes 2499 and gives 2,
// while 10000 ms becomes 10999 and still gives 10.
std::string wholeSeconds(std::chrono::milliseconds duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration + std::chrono::milliseconds(999)).count());
}

}  // namespace

// Both parameters are taken by value because the coroutine may be resumed after the caller's own
// arguments are gone. The socket is a local, so every way out closes it.
asio::awaitable<ByteBuffer> performAgentRequestAsync(std::string socketPath, ByteBuffer message) {
    LocalSocket socket(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    socket.open(asio::local::stream_protocol(), ec);
    if (ec) throw agentError("Nu s-a putut deschide socket-ul local pentru ssh-agent");
    // Checked before the endpoint is built, because its constructor throws its own system_error
    // for a path that does not fit the socket address.
    if (socketPath.size() > sshagent::maximumSocketPathBytes) throw agentError("Calea către socket-ul ssh-agent este prea lungă");

    auto [connectError] = co_await socket.async_connect(asio::local::stream_protocol::endpoint(socketPath),
                                                        asio::as_tuple(asio::use_awaitable));
    throwIfCancelled(connectError);
    if (connectError) throw agentError("Nu s-a putut conecta la ssh-agent: " + connectError.message());

    // The length prefix counts the message without itself: the one-byte identities request 11 is
    // sent as 00 00 00 01 0B.
    ByteBuffer frame;
    frame.reserve(message.size() + 4);
    appendSSHUInt32(frame, static_cast<std::uint32_t>(message.size()));
    frame.insert(frame.end(), message.begin(), message.end());
    auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
    throwIfCancelled(writeError);
    if (writeError) throw agentError("Scrierea către ssh-agent a eșuat: " + writeError.message());

    auto readFailure = [](const boost::system::error_code& error) {
        if (error == asio::error::eof) return agentError("ssh-agent a închis conexiunea înainte de răspunsul complet");
        return agentError("Citirea din ssh-agent a eșuat: " + error.message());
    };
    ByteBuffer header(4);
    auto [headerError, headerBytes] = co_await asio::async_read(socket, asio::buffer(header), asio::as_tuple(asio::use_awaitable));
    throwIfCancelled(headerError);
    if (headerError) throw readFailure(headerError);
    const std::uint32_t length = SSHWireReader(header).readUInt32();
    // The length comes from the agent, so it is bounded before the buffer is allocated. Exactly
    // 1048576 bytes is accepted, one more is refused.
    if (length > sshagent::maximumAnswerBytes) {
        throw agentError("ssh-agent a returnat un răspuns prea mare (" + std::to_string(length) + " bytes)");
    }
    ByteBuffer answer(length);
    auto [bodyError, bodyBytes] = co_await asio::async_read(socket, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
    throwIfCancelled(bodyError);
    if (bodyError) throw readFailure(bodyError);
    co_return answer;
}

ByteBuffer performAgentRequest(const std::string& socketPath, const ByteBuffer& message, std::chrono::milliseconds timeLimit) {
    asio::io_context io;
    asio::cancellation_signal cancel;
    std::optional<ByteBuffer> answer;
    std::exception_ptr failure;
    asio::co_spawn(io, performAgentRequestAsync(socketPath, message),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error, ByteBuffer result) {
                       failure = error;
                       if (!error) answer = std::move(result);
                   }));
    // Returns as soon as the coroutine has finished, or when the limit expires with neither answer
    // nor failure set.
    io.run_for(timeLimit);
    const bool finished = answer || failure;
    if (!finished) {
        // The loop is run again after the cancellation so that the coroutine can unwind while io,
        // answer and failure, which its handler refers to, still exist. The abort it then records
        // in failure is not rethrown; the caller gets the timeout error instead.
        cancel.emit(asio::cancellation_type::terminal);  // the pending operation ends with operation_aborted
        io.restart();
        io.run();
        throw agentError("ssh-agent nu a răspuns în " + wholeSeconds(timeLimit) + " secunde");
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*answer);
}

ByteBuffer makeAgentIdentitiesRequest() { return ByteBuffer{sshagent::requestIdentitiesMessage}; }

ByteBuffer makeAgentSignRequest(const ByteBuffer& keyBlob, const ByteBuffer& data, const std::string& algorithm) {
    ByteBuffer message;
    appendSSHByte(message, sshagent::signRequestMessage);
    appendSSHString(message, std::span<const std::uint8_t>(keyBlob));
    appendSSHString(message, std::span<const std::uint8_t>(data));
    // An RSA key blob is named "ssh-rsa" whichever hash is wanted, so the flags are what asks the
    // agent for SHA-2.
    std::uint32_t flags = 0;
    if (algorithm == "rsa-sha2-256") flags = 2;
    if (algorithm == "rsa-sha2-512") flags = 4;
    appendSSHUInt32(message, flags);
    return message;
}

// Accepts an answer only if it is consumed exactly: a type byte, a count, then a key blob and a
// comment for each identity.
std::vector<SSHAgentIdentity> parseAgentIdentitiesAnswer(const ByteBuffer& answer) {
    SSHWireReader reader(answer);
    const auto type = reader.readByte();
    if (type == sshagent::failureMessage) throw agentError("ssh-agent a refuzat cererea de listare a identităților");
    if (type != sshagent::identitiesAnswerMessage) {
        throw agentError("Răspuns neașteptat de la ssh-agent: " + std::to_string(type));
    }
    const auto count = reader.readUInt32();
    const auto tooMany = [] { return agentError("ssh-agent a returnat prea multe identități"); };
    if (count > sshagent::maximumIdentities) throw tooMany();
    // An answer ending right after the count is valid only for a count of 0. A count of 0 followed
    // by more bytes skips the loop and is refused by the final atEnd check.
    if (reader.atEnd()) {
        if (count == 0) return {};
        throw tooMany();
    }
    // Each identity holds two strings with a 4-byte length each, so it takes at least 8 bytes even
    // when both are empty. A count of 3 with 20 bytes left is refused, since 24 are needed, before
    // memory is reserved for it. Widening the count first keeps the product from wrapping at 32
    // bits.
    if (reader.remaining() < std::size_t{count} * 8) throw tooMany();

    std::vector<SSHAgentIdentity> identities;
    identities.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        SSHAgentIdentity identity;
        identity.publicKeyBlob = reader.readString();
        identity.comment = reader.readText();
        // Only the leading name is read from the blob; the fields after it depend on the key type
        // and stay unparsed.
        SSHWireReader blob(identity.publicKeyBlob);
        identity.algorithmName = blob.readText();
        identities.push_back(std::move(identity));
    }
    if (!reader.atEnd()) throw agentError("ssh-agent a returnat date suplimentare neașteptate");
    return identities;
}

// Looks inside the signature blob to check it, but returns it whole, with the algorithm name still
// in front of the signature.
ByteBuffer parseAgentSignResponse(const ByteBuffer& answer, const std::string& expectedAlgorithm) {
    SSHWireReader reader(answer);
    const auto type = reader.readByte();
    if (type == sshagent::failureMessage) throw agentError("ssh-agent nu a putut semna cererea SSH");
    if (type != sshagent::signResponseMessage) {
        throw agentError("Răspuns neașteptat de la ssh-agent la semnare: " + std::to_string(type));
    }
    auto signatureBlob = reader.readString();
    SSHWireReader blob(signatureBlob);
    const auto algorithm = blob.readText();
    (void)blob.readString();
    if (!blob.atEnd()) throw agentError("ssh-agent a returnat o semnătură cu date suplimentare");
    // An agent may sign with another hash than the flags asked for: an "ssh-rsa" signature is
    // refused when "rsa-sha2-256" was requested.
    if (algorithm != expectedAlgorithm) {
        throw agentError("ssh-agent a returnat o semnătură pentru algoritmul " + algorithm + ", nu " + expectedAlgorithm);
    }
    return signatureBlob;
}

std::vector<SSHAgentIdentity> requestAgentIdentities(const std::string& socketPath, std::chrono::milliseconds timeLimit) {
    return parseAgentIdentitiesAnswer(performAgentRequest(socketPath, makeAgentIdentitiesRequest(), timeLimit));
}

std::vector<SSHAgentIdentity> requestAgentIdentities() {
    return requestAgentIdentities(agentSocketPathFromEnvironmentStrict());
}

ByteBuffer requestAgentSignature(const std::string& socketPath, const ByteBuffer& data, const SSHAgentIdentity& identity,
                                 const std::optional<std::string>& algorithm, std::chrono::milliseconds timeLimit) {
    // One name drives both the request flags and the check of the answer. With no algorithm given,
    // an identity named "ssh-rsa" is asked for with flags 0 and must come back as "ssh-rsa".
    const auto expected = algorithm.value_or(identity.algorithmName);
    const auto answer = performAgentRequest(socketPath, makeAgentSignRequest(identity.publicKeyBlob, data, expected), timeLimit);
    return parseAgentSignResponse(answer, expected);
}

ByteBuffer requestAgentSignature(const ByteBuffer& data, const SSHAgentIdentity& identity,
                                 const std::optional<std::string>& algorithm) {
    return requestAgentSignature(agentSocketPathFromEnvironmentStrict(), data, identity, algorithm);
}

namespace {

// An unset variable and a blank one both give an empty string, so callers need a single test.
std::string trimmedAuthSock() {
    const char* value = std::getenv("SSH_AUTH_SOCK");
    return value ? std::string(text::trimmingWhitespaceAndNewlines(value)) : std::string();
}

// The error_code overload does not throw for a failed lookup, such as an unreadable parent folder;
// it reports false. Existence is all that is tested, so a socket file left by an ended agent
// passes here and fails later, at connect.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace

// For callers with a fallback: SSHAgentCoordinator starts its own agent when this gives nullopt.
// The strict form instead tells the user which of the two conditions failed.
std::optional<std::string> agentSocketPathFromEnvironment() {
    auto path = trimmedAuthSock();
    if (path.empty() || !fileExists(path)) return std::nullopt;
    return path;
}

std::string agentSocketPathFromEnvironmentStrict() {
    auto path = trimmedAuthSock();
    if (path.empty()) throw agentError("SSH_AUTH_SOCK nu este disponibil. Pornește ssh-agent și reîncearcă.");
    if (!fileExists(path)) throw agentError("Socket-ul ssh-agent nu există: " + path);
    return path;
}

}  // namespace kestrix
