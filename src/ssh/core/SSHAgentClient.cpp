#include "ssh/core/SSHAgentClient.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/Text.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

namespace asio = boost::asio;
using LocalSocket = asio::local::stream_protocol::socket;

namespace {

SSHError agentError(std::string detail) { return SSHError::authenticationFailed(std::move(detail)); }

std::uint32_t bigEndian(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

asio::awaitable<ByteBuffer> roundTrip(LocalSocket& socket, const std::string& path, const ByteBuffer& frame) {
    boost::system::error_code ec;
    const asio::local::stream_protocol::endpoint endpoint(path);
    co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) throw agentError("Nu s-a putut conecta la ssh-agent: " + ec.message());

    co_await asio::async_write(socket, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) throw agentError("Scrierea către ssh-agent a eșuat: " + ec.message());

    auto readFailure = [](const boost::system::error_code& error) {
        if (error == asio::error::eof) return agentError("ssh-agent a închis conexiunea înainte de răspunsul complet");
        return agentError("Citirea din ssh-agent a eșuat: " + error.message());
    };
    std::uint8_t lengthBytes[4];
    co_await asio::async_read(socket, asio::buffer(lengthBytes), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) throw readFailure(ec);
    const std::uint32_t length = bigEndian(lengthBytes);
    if (length > sshagent::maximumAnswerBytes) {
        throw agentError("ssh-agent a returnat un răspuns prea mare (" + std::to_string(length) + " bytes)");
    }
    ByteBuffer answer(length);
    if (length > 0) {
        co_await asio::async_read(socket, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) throw readFailure(ec);
    }
    co_return answer;
}

std::string wholeSeconds(std::chrono::milliseconds duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration + std::chrono::milliseconds(999)).count());
}

}  // namespace

ByteBuffer performAgentRequest(const std::string& socketPath, const ByteBuffer& message, std::chrono::milliseconds timeLimit) {
    asio::io_context io;
    LocalSocket socket(io);
    boost::system::error_code ec;
    socket.open(asio::local::stream_protocol(), ec);
    if (ec) throw agentError("Nu s-a putut deschide socket-ul local pentru ssh-agent");
    if (socketPath.size() > sshagent::maximumSocketPathBytes) {
        socket.close(ec);
        throw agentError("Calea către socket-ul ssh-agent este prea lungă");
    }

    ByteBuffer frame;
    frame.reserve(message.size() + 4);
    appendSSHUInt32(frame, static_cast<std::uint32_t>(message.size()));
    frame.insert(frame.end(), message.begin(), message.end());

    std::optional<ByteBuffer> answer;
    std::exception_ptr failure;
    asio::co_spawn(io, roundTrip(socket, socketPath, frame), [&](std::exception_ptr error, ByteBuffer result) {
        failure = error;
        if (!error) answer = std::move(result);
    });
    io.run_for(timeLimit);
    const bool finished = answer || failure;
    if (!finished) {
        socket.close(ec);  // the pending operation ends with operation_aborted
        io.restart();
        io.run();
    }
    socket.close(ec);
    if (!finished) throw agentError("ssh-agent nu a răspuns în " + wholeSeconds(timeLimit) + " secunde");
    if (failure) std::rethrow_exception(failure);
    return std::move(*answer);
}

ByteBuffer makeAgentIdentitiesRequest() { return ByteBuffer{sshagent::requestIdentitiesMessage}; }

ByteBuffer makeAgentSignRequest(const ByteBuffer& keyBlob, const ByteBuffer& data, const std::string& algorithm) {
    ByteBuffer message;
    appendSSHByte(message, sshagent::signRequestMessage);
    appendSSHString(message, std::span<const std::uint8_t>(keyBlob));
    appendSSHString(message, std::span<const std::uint8_t>(data));
    std::uint32_t flags = 0;
    if (algorithm == "rsa-sha2-256") flags = 2;
    if (algorithm == "rsa-sha2-512") flags = 4;
    appendSSHUInt32(message, flags);
    return message;
}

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
    if (reader.atEnd()) {
        if (count == 0) return {};
        throw tooMany();
    }
    if (reader.remaining() < std::size_t{count} * 8) throw tooMany();

    std::vector<SSHAgentIdentity> identities;
    identities.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        SSHAgentIdentity identity;
        identity.publicKeyBlob = reader.readString();
        identity.comment = reader.readText();
        SSHWireReader blob(identity.publicKeyBlob);
        identity.algorithmName = blob.readText();
        identities.push_back(std::move(identity));
    }
    if (!reader.atEnd()) throw agentError("ssh-agent a returnat date suplimentare neașteptate");
    return identities;
}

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
    const auto expected = algorithm.value_or(identity.algorithmName);
    const auto answer = performAgentRequest(socketPath, makeAgentSignRequest(identity.publicKeyBlob, data, expected), timeLimit);
    return parseAgentSignResponse(answer, expected);
}

ByteBuffer requestAgentSignature(const ByteBuffer& data, const SSHAgentIdentity& identity,
                                 const std::optional<std::string>& algorithm) {
    return requestAgentSignature(agentSocketPathFromEnvironmentStrict(), data, identity, algorithm);
}

namespace {

std::string trimmedAuthSock() {
    const char* value = std::getenv("SSH_AUTH_SOCK");
    return value ? std::string(text::trimmingWhitespaceAndNewlines(value)) : std::string();
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace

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
