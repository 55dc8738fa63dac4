/*
 * Tests the ssh-agent client at three levels: against a real agent, on hand-built messages, and
 * over a socket with scripted replies. The real agent's signatures are checked with OpenSSL, so
 * the client is not judged by its own code. The parser tests work on payloads without the outer
 * length, while the framing test covers that length, early closes and the timeout. Failures are
 * compared as text through failureOf, which puts the error's case in front of its detail. Two
 * tests change SSH_AUTH_SOCK for the whole process and unset it at their end.
 */
#include "ssh/core/SSHAgentClient.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "AgentTestSupport.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {
namespace {

using test::ScriptedAgent;

// The count is written as given, whatever the number of identities that follow, so an answer can
// claim more entries than it holds.
ByteBuffer identitiesAnswer(std::uint32_t count, const std::vector<std::pair<std::string, std::string>>& identities = {}) {
    ByteBuffer message{sshagent::identitiesAnswerMessage};
    appendSSHUInt32(message, count);
    for (const auto& [type, comment] : identities) {
        ByteBuffer blob;
        appendSSHString(blob, std::string_view(type));
        appendSSHString(blob, std::string_view("key bytes"));
        appendSSHString(message, std::span<const std::uint8_t>(blob));
        appendSSHString(message, std::string_view(comment));
    }
    return message;
}

ByteBuffer signResponse(const std::string& algorithm, bool trailing = false) {
    ByteBuffer blob;
    appendSSHString(blob, std::string_view(algorithm));
    appendSSHString(blob, std::string_view("signature"));
    // The extra byte goes inside the blob, so the outer string length covers it and only a check
    // of the blob's own contents can notice it.
    if (trailing) appendSSHByte(blob, 0);
    ByteBuffer message{sshagent::signResponseMessage};
    appendSSHString(message, std::span<const std::uint8_t>(blob));
    return message;
}

// The detail of the SSHError the call throws, prefixed by its case.
template <typename Call>
std::string failureOf(Call call) {
    try {
        call();
    } catch (const SSHError& error) {
        const auto prefix = error.errorCase() == SSHError::Case::authenticationFailed ? "auth: "
                            : error.errorCase() == SSHError::Case::handshakeFailed    ? "handshake: "
                                                                                      : "other: ";
        // An error without a detail gives the bare prefix. Exceptions of other types are not
        // caught and fail the test.
        return prefix + error.detail().value_or("");
    }
    return "no failure";
}

TEST(SSHAgentClientTest, ListsAndSignsWithARealAgent) {
    test::SSHAgentPeer agent;
    test::TemporaryDirectory keys("keys");
    struct Key {
        std::string type;
        std::optional<int> bits;
        std::string algorithm;
        std::vector<std::string> signatureAlgorithms;
    };
    // The order matters: keys are added in this order and identities are later matched to them by
    // index. RSA lists two algorithms because one key can sign with either hash.
    const std::vector<Key> cases = {
        {"ed25519", std::nullopt, "ssh-ed25519", {"ssh-ed25519"}},
        {"ecdsa", 256, "ecdsa-sha2-nistp256", {"ecdsa-sha2-nistp256"}},
        {"rsa", 2048, "ssh-rsa", {"rsa-sha2-256", "rsa-sha2-512"}},
    };
    for (const auto& key : cases) {
        const auto path = keys.path() / ("id_" + key.type);
        test::SSHAgentPeer::generateKey(path, key.type, "", "comment " + key.type, key.bits);
        agent.addKey(path);
    }

    const auto identities = requestAgentIdentities(agent.socketPath());
    // Has to stop the test on a mismatch, because the loop below indexes identities by the
    // positions in cases.
    ASSERT_EQ(identities.size(), cases.size());
    // The 0 and 255 bytes check that the data travels as binary; text handling could cut it at the
    // zero or reject the last byte.
    const ByteBuffer data{'s', 'e', 's', 's', 'i', 'o', 'n', 0, 1, 2, 255};
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& key = cases[index];
        SCOPED_TRACE(key.type);
        const auto& identity = identities[index];
        EXPECT_EQ(identity.algorithmName, key.algorithm);
        EXPECT_EQ(identity.comment, "comment " + key.type);
        EXPECT_EQ(identity.publicKeyBlob, test::publicKeyBlobFromFile(keys.path() / ("id_" + key.type + ".pub")));
        for (const auto& algorithm : key.signatureAlgorithms) {
            const auto signature = requestAgentSignature(agent.socketPath(), data, identity, algorithm);
            SSHWireReader reader(signature);
            EXPECT_EQ(reader.readText(), algorithm);
            EXPECT_TRUE(test::verifySSHSignature(identity.publicKeyBlob, signature, data)) << algorithm;
            // Flipping the lowest bit turns the last byte from 255 into 254. The signature must
            // then fail, which shows that the verifier can also say no.
            ByteBuffer other = data;
            other.back() ^= 1;
            EXPECT_FALSE(test::verifySSHSignature(identity.publicKeyBlob, signature, other)) << algorithm;
        }
    }

    // The SSH_AUTH_SOCK forms reach the same agent.
    ::setenv("SSH_AUTH_SOCK", (" " + agent.socketPath() + "\n").c_str(), 1);
    // The variable was set with a space before the path and a newline after it, so these calls
    // succeed only if the value is trimmed.
    EXPECT_EQ(requestAgentIdentities(), identities);
    const auto signature = requestAgentSignature(data, identities[0]);
    EXPECT_TRUE(test::verifySSHSignature(identities[0].publicKeyBlob, signature, data));
    EXPECT_EQ(agentSocketPathFromEnvironment(), agent.socketPath());
    ::unsetenv("SSH_AUTH_SOCK");
}

TEST(SSHAgentClientTest, SignRequestFlagsFollowTheAlgorithm) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"rsa-sha2-256", 2}, {"rsa-sha2-512", 4}, {"ssh-rsa", 0}, {"ssh-ed25519", 0}};
    for (const auto& [algorithm, flags] : cases) {
        // The two buffers differ in length and content, so swapping the key blob and the data
        // would show in the reads below.
        const auto message = makeAgentSignRequest(ByteBuffer{1, 2}, ByteBuffer{3}, algorithm);
        SSHWireReader reader(message);
        EXPECT_EQ(reader.readByte(), sshagent::signRequestMessage);
        EXPECT_EQ(reader.readString(), (ByteBuffer{1, 2}));
        EXPECT_EQ(reader.readString(), (ByteBuffer{3}));
        EXPECT_EQ(reader.readUInt32(), flags) << algorithm;
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(SSHAgentClientTest, IdentitiesAnswerLimits) {
    ByteBuffer extra = identitiesAnswer(1, {{"ssh-ed25519", "c"}});
    extra.push_back(0);
    ByteBuffer badComment = identitiesAnswer(0);
    // Byte 0 is the message type and bytes 1 to 4 hold the count, highest byte first, so setting
    // byte 4 to 1 announces one identity. The entry is then appended by hand with a comment of
    // 0xff, a byte that never occurs in valid UTF-8.
    badComment[4] = 1;
    ByteBuffer blob;
    appendSSHString(blob, std::string_view("ssh-ed25519"));
    appendSSHString(badComment, std::span<const std::uint8_t>(blob));
    appendSSHString(badComment, std::string_view("\xff"));
    // A count of 1 with no bytes behind it is refused as too many identities before any entry is
    // read. A count of 2 with one entry passes that check, since 37 bytes follow it, and fails
    // only when the reader runs out in the second entry, hence the handshake error.
    const std::vector<std::pair<ByteBuffer, std::string>> cases = {
        {identitiesAnswer(0), "no failure"},
        {identitiesAnswer(1), "auth: ssh-agent a returnat prea multe identități"},
        {identitiesAnswer(1025), "auth: ssh-agent a returnat prea multe identități"},
        {identitiesAnswer(2, {{"ssh-ed25519", "c"}}), "handshake: "},
        {extra, "auth: ssh-agent a returnat date suplimentare neașteptate"},
        {ByteBuffer{sshagent::failureMessage}, "auth: ssh-agent a refuzat cererea de listare a identităților"},
        {ByteBuffer{99}, "auth: Răspuns neașteptat de la ssh-agent: 99"},
        {badComment, "handshake: String SSH invalid UTF-8"},
    };
    for (const auto& [answer, expected] : cases) {
        // Only the beginning is compared, so the "handshake: " row accepts whatever detail the
        // wire reader gives.
        const auto failure = failureOf([&bytes = answer] { parseAgentIdentitiesAnswer(bytes); });
        EXPECT_TRUE(failure.starts_with(expected)) << failure << " instead of " << expected;
    }
    // Looking at the second entry shows that reading the first one left the reader at the right
    // place.
    const auto two = parseAgentIdentitiesAnswer(identitiesAnswer(2, {{"ssh-ed25519", "a"}, {"ssh-rsa", "b"}}));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].algorithmName, "ssh-rsa");
    EXPECT_EQ(two[1].comment, "b");
}

TEST(SSHAgentClientTest, SignResponseChecks) {
    // The name inside the signature must equal the one requested: an agent that answers
    // rsa-sha2-512 with rsa-sha2-256 is refused, although both come from the same RSA key.
    const std::vector<std::tuple<ByteBuffer, std::string, std::string>> cases = {
        {signResponse("rsa-sha2-512"), "rsa-sha2-512", "no failure"},
        {signResponse("rsa-sha2-256"), "rsa-sha2-512",
         "auth: ssh-agent a returnat o semnătură pentru algoritmul rsa-sha2-256, nu rsa-sha2-512"},
        {signResponse("ssh-ed25519", true), "ssh-ed25519", "auth: ssh-agent a returnat o semnătură cu date suplimentare"},
        {ByteBuffer{sshagent::failureMessage}, "ssh-ed25519", "auth: ssh-agent nu a putut semna cererea SSH"},
        {ByteBuffer{12}, "ssh-ed25519", "auth: Răspuns neașteptat de la ssh-agent la semnare: 12"},
    };
    for (const auto& [answer, algorithm, expected] : cases) {
        EXPECT_EQ(failureOf([&bytes = answer, &name = algorithm] { parseAgentSignResponse(bytes, name); }), expected);
    }
}

TEST(SSHAgentClientTest, RoundTripFraming) {
    // Holds nothing but a length one above the limit of 1,048,576 bytes. As the agent then keeps
    // the connection open, the refusal has to come from the length alone.
    ByteBuffer oversize;
    appendSSHUInt32(oversize, 1'048'577);
    ByteBuffer largest;
    appendSSHUInt32(largest, 1'048'576);
    // Keeps the four length bytes and fills the payload with 7s; the round trip returns the
    // payload without parsing it, so its content does not matter.
    largest.resize(4 + 1'048'576, 7);
    struct Case {
        const char* name;
        ByteBuffer reply;
        bool holdOpen;
        std::string expected;
    };
    // The second case announces nine bytes and sends two. The silent case must hold the connection
    // open, since closing would give the closed-connection error in place of the timeout, whose
    // text shows the 300 ms limit as 1 second. A length of zero is a complete frame, so it is no
    // failure at this level.
    const std::vector<Case> cases = {
        {"announces one byte too many", oversize, true, "auth: ssh-agent a returnat un răspuns prea mare (1048577 bytes)"},
        {"closes inside the frame", ByteBuffer{0, 0, 0, 9, 12, 0}, false,
         "auth: ssh-agent a închis conexiunea înainte de răspunsul complet"},
        {"closes before the length", ByteBuffer{0, 0}, false, "auth: ssh-agent a închis conexiunea înainte de răspunsul complet"},
        {"never answers", ByteBuffer{}, true, "auth: ssh-agent nu a răspuns în 1 secunde"},
        {"empty answer", ByteBuffer{0, 0, 0, 0}, false, "no failure"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // An agent serves a single connection, so each case needs its own.
        ScriptedAgent agent(testCase.reply, testCase.holdOpen);
        EXPECT_EQ(failureOf([&] { performAgentRequest(agent.path(), makeAgentIdentitiesRequest(), std::chrono::milliseconds(300)); }),
                  testCase.expected);
    }
    ScriptedAgent agent(largest, false);
    EXPECT_EQ(performAgentRequest(agent.path(), makeAgentIdentitiesRequest()).size(), 1'048'576u);
}

TEST(SSHAgentClientTest, SocketPathsAndEnvironment) {
    test::TemporaryDirectory folder("p");
    // Pads with 'a' to the exact length. The folder path and its slash must not exceed that
    // length, because the unsigned subtraction would wrap round.
    auto pathOfLength = [&](std::size_t length) {
        auto path = folder.path().string() + "/";
        path.append(length - path.size(), 'a');
        return path;
    };
    // 104 characters are refused before connecting, while 103 get as far as the connect call,
    // which fails because no such socket exists. With its ending null, a path of 103 just fills
    // the 104 bytes that macOS gives a socket path.
    EXPECT_EQ(failureOf([&] { performAgentRequest(pathOfLength(104), makeAgentIdentitiesRequest()); }),
              "auth: Calea către socket-ul ssh-agent este prea lungă");
    EXPECT_TRUE(failureOf([&] { performAgentRequest(pathOfLength(103), makeAgentIdentitiesRequest()); })
                    .starts_with("auth: Nu s-a putut conecta la ssh-agent: "));

    ::setenv("SSH_AUTH_SOCK", " \t\n", 1);
    // A value of nothing but whitespace counts as unset.
    EXPECT_EQ(agentSocketPathFromEnvironment(), std::nullopt);
    EXPECT_EQ(failureOf([] { requestAgentIdentities(); }),
              "auth: SSH_AUTH_SOCK nu este disponibil. Pornește ssh-agent și reîncearcă.");
    const auto missing = (folder.path() / "gone.sock").string();
    ::setenv("SSH_AUTH_SOCK", missing.c_str(), 1);
    // A path that does not exist also gives nullopt, the same as an unset variable. The request
    // below tells the two apart, naming the missing path in its error.
    EXPECT_EQ(agentSocketPathFromEnvironment(), std::nullopt);
    EXPECT_EQ(failureOf([] { requestAgentIdentities(); }), "auth: Socket-ul ssh-agent nu există: " + missing);
    ::unsetenv("SSH_AUTH_SOCK");
}

}  // namespace
}  // namespace kestrix
