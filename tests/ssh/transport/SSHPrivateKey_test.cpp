#include "SSHTestVectors.hpp"

#include "peers/PeerProcess.hpp"
#include "ssh/transport/SSHPrivateKey.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace kestrix {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

ByteBuffer decodeBase64(const std::string& text) {
    ByteBuffer out(text.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(n) - std::count(text.end() - 2, text.end(), '='));
    return out;
}

// The blob of a ".pub" line: "<type> <base64> <comment>".
ByteBuffer publicBlob(const fs::path& pub) {
    std::istringstream fields(test::readFileText(pub));
    std::string type, base64;
    fields >> type >> base64;
    return decodeBase64(base64);
}

class SSHPrivateKeyTest : public testing::Test {
protected:
    fs::path generate(const std::string& type, const std::vector<std::string>& extra = {}) {
        const fs::path path = directory_.path() / ("id_" + type + std::to_string(counter_++));
        std::vector<std::string> arguments{"-q", "-t", type, "-C", "test", "-f", path.string()};
        if (std::find(extra.begin(), extra.end(), "-N") == extra.end()) arguments.insert(arguments.end(), {"-N", ""});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        test::runTool("/usr/bin/ssh-keygen", arguments);
        return path;
    }

    test::TemporaryDirectory directory_{"keys"};
    int counter_ = 0;
};

bool verifyWithOpenSSL(const SSHPrivateKey& key, const ByteBuffer& data, const ByteBuffer& signature) {
    SSHWireReader blob(key.publicKeyBlob);
    blob.readString();
    EVP_PKEY* raw = nullptr;
    ByteBuffer der;
    const EVP_MD* digest = nullptr;
    if (key.algorithm == SSHPrivateKey::Algorithm::sshEd25519) {
        const auto pub = blob.readString();
        raw = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size());
        der = signature;
    } else {
        blob.readString();
        auto point = blob.readString();
        char group[] = "prime256v1";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                               OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
                               OSSL_PARAM_construct_end()};
        EVPPKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
        EVP_PKEY_fromdata_init(ctx.get());
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params);
        SSHWireReader sig(signature);
        auto r = sig.readMPInt();
        auto s = sig.readMPInt();
        EXPECT_TRUE(sig.atEnd());
        ECDSA_SIG* ecdsa = ECDSA_SIG_new();
        ECDSA_SIG_set0(ecdsa, BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr),
                       BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr));
        unsigned char* out = nullptr;
        const int length = i2d_ECDSA_SIG(ecdsa, &out);
        der.assign(out, out + length);
        OPENSSL_free(out);
        ECDSA_SIG_free(ecdsa);
        digest = EVP_sha256();
    }
    EVPPKeyPtr pkey(raw);
    EVPMDCtxPtr ctx(EVP_MD_CTX_new());
    return pkey && EVP_DigestVerifyInit(ctx.get(), nullptr, digest, nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), der.data(), der.size(), data.data(), data.size()) == 1;
}

TEST_F(SSHPrivateKeyTest, KeysFromSSHKeygenLoadAndSignVerifiably) {
    struct Case {
        std::string type;
        SSHPrivateKey::Algorithm algorithm;
    };
    for (const auto& c : {Case{"ed25519", SSHPrivateKey::Algorithm::sshEd25519},
                          Case{"ecdsa", SSHPrivateKey::Algorithm::ecdsaSha2NistP256}}) {
        SCOPED_TRACE(c.type);
        const auto path = generate(c.type, c.type == "ecdsa" ? std::vector<std::string>{"-b", "256"} : std::vector<std::string>{});
        const auto key = SSHPrivateKey::load(path.string());
        EXPECT_EQ(key.algorithm, c.algorithm);
        EXPECT_EQ(key.publicKeyBlob, publicBlob(path.string() + ".pub"));
        EXPECT_EQ(key.privateKeyMaterial.size(), 32u);
        const ByteBuffer data{'s', 'e', 's', 's', 'i', 'o', 'n', 0, 1, 2};
        for (int round = 0; round < 8; ++round) {  // P-256 signatures vary in length with leading zeros
            const auto signature = key.sign(data);
            if (c.type == "ed25519") {
                EXPECT_EQ(signature.size(), 64u);
            } else {
                EXPECT_LE(signature.size(), 74u);
            }
            EXPECT_TRUE(verifyWithOpenSSL(key, data, signature));
            auto other = data;
            other.back() ^= 1;
            EXPECT_FALSE(verifyWithOpenSSL(key, other, signature));
        }
    }
}

// Counts the opens of one file (inotify), so that a test sees how often it is read.
class OpenCounter {
public:
    explicit OpenCounter(const fs::path& path) : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (descriptor_ >= 0) ::inotify_add_watch(descriptor_, path.c_str(), IN_OPEN);
    }
    ~OpenCounter() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // The opens since the last call. Identical events not yet read count once: read after each open.
    int opens() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(descriptor_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN) ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int descriptor_;
};

// The connects of a dashboard pass each load the key, some more than once: the file is read once, and
// again only once it changes, its time has passed, or the loaded keys were forgotten (a screen lock).
TEST_F(SSHPrivateKeyTest, AKeyFileIsReadOnceUntilItChanges) {
    const auto path = generate("ed25519");
    const auto other = generate("ed25519");
    OpenCounter counter(path);
    const auto first = SSHPrivateKey::load(path.string());
    int opens = counter.opens();
    for (int connect = 0; connect < 20; ++connect) {
        EXPECT_EQ(SSHPrivateKey::load(path.string()), first);
        opens += counter.opens();
    }
    EXPECT_EQ(opens, 1) << "the key file was read for every load";

    // Another key in its place is read.
    fs::copy_file(other, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms(0600));
    const auto replaced = SSHPrivateKey::load(path.string());
    EXPECT_EQ(replaced.publicKeyBlob, publicBlob(other.string() + ".pub"));
    EXPECT_EQ(counter.opens(), 1);

    SSHPrivateKey::forgetLoadedKeys();
    EXPECT_EQ(SSHPrivateKey::load(path.string()), replaced);
    EXPECT_EQ(counter.opens(), 1);
}

TEST_F(SSHPrivateKeyTest, FilesReadableByOthersAreRefusedBeforeReading) {
    const auto path = generate("ed25519");
    for (const auto& [mode, shown] : std::vector<std::pair<fs::perms, std::string>>{
             {fs::perms(0640), "0640"}, {fs::perms(0604), "0604"}, {fs::perms(0644), "0644"}}) {
        fs::permissions(path, mode);
        test::expectSSHError([&] { SSHPrivateKey::load(path.string()); },
                             SSHError::authenticationFailed("Fișierul cheii private " + path.string() +
                                                            " are permisiuni prea permisive (" + shown +
                                                            ") și este accesibil altor utilizatori. Rulează `chmod 600 " +
                                                            path.string() + "`."));
    }
    fs::permissions(path, fs::perms(0400));
    EXPECT_NO_THROW(SSHPrivateKey::load(path.string()));
}

TEST_F(SSHPrivateKeyTest, ExpandsTheTildeAndNamesMissingFiles) {
    const auto path = generate("ed25519");
    const fs::path inHome = test::processHome() / "id_home";
    fs::copy_file(path, inHome, fs::copy_options::overwrite_existing);
    fs::permissions(inHome, fs::perms(0600));
    EXPECT_NO_THROW(SSHPrivateKey::load("~/id_home"));
    test::expectSSHError([] { SSHPrivateKey::load("~/missing_key"); },
                         SSHError::authenticationFailed("Fișierul cheii private nu există: " +
                                                        (test::processHome() / "missing_key").string()));
}

TEST_F(SSHPrivateKeyTest, UnsupportedKeysAreRefusedAndRecognised) {
    const std::string prefix = "Parserul local acceptă doar chei OpenSSH ed25519 sau ecdsa-sha2-nistp256 necriptate; ";
    struct Case {
        fs::path path;
        std::optional<std::string> passphrase;
        std::string text;
    };
    const std::vector<Case> cases = {
        {generate("ed25519"), "secret", prefix + "cheile cu passphrase se încarcă prin ssh-agent."},
        {generate("ed25519", {"-N", "secret"}), std::nullopt,
         prefix + "cheia OpenSSH criptată trebuie încărcată prin ssh-agent."},
        {generate("rsa", {"-b", "2048"}), std::nullopt, prefix + "algoritmul ssh-rsa trebuie încărcat prin ssh-agent."},
        {generate("ecdsa", {"-b", "384"}), std::nullopt,
         prefix + "algoritmul ecdsa-sha2-nistp384 trebuie încărcat prin ssh-agent."},
        {generate("ecdsa", {"-b", "256", "-m", "PEM"}), std::nullopt,
         prefix + "pentru RSA, alte curbe ECDSA sau chei criptate folosește ssh-agent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            SSHPrivateKey::load(c.path.string(), c.passphrase);
            ADD_FAILURE() << "loaded";
        } catch (const SSHError& error) {
            EXPECT_EQ(error, SSHError::authenticationFailed(c.text));
            EXPECT_TRUE(isUnsupportedPrivateKeyError(error));
        }
    }
    EXPECT_NO_THROW(SSHPrivateKey::load(generate("ed25519").string(), std::string()));
    EXPECT_FALSE(isUnsupportedPrivateKeyError(SSHError::authenticationFailed("Fișierul cheii private nu există: x")));
    EXPECT_FALSE(isUnsupportedPrivateKeyError(SSHError::handshakeFailed(prefix)));
}

// Rebuilds a key file with one part of its container changed.
class ContainerEditor {
public:
    explicit ContainerEditor(const std::string& pem) {
        std::string base64;
        std::istringstream lines(pem);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("-----")) base64 += line;
        }
        bytes_ = decodeBase64(base64);
        SSHWireReader reader(std::span<const std::uint8_t>(bytes_).subspan(15));
        cipher_ = reader.readString();
        kdf_ = reader.readString();
        options_ = reader.readString();
        count_ = reader.readUInt32();
        publicBlob_ = reader.readString();
        privateSection_ = reader.readString();
    }

    ByteBuffer& privateSection() { return privateSection_; }
    std::uint32_t& count() { return count_; }

    std::string pem() const {
        ByteBuffer out(bytes_.begin(), bytes_.begin() + 15);
        appendSSHString(out, cipher_);
        appendSSHString(out, kdf_);
        appendSSHString(out, options_);
        appendSSHUInt32(out, count_);
        appendSSHString(out, publicBlob_);
        appendSSHString(out, privateSection_);
        std::string base64(4 * ((out.size() + 2) / 3) + 1, '\0');
        base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), out.data(),
                                                                static_cast<int>(out.size()))));
        std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
        for (std::size_t i = 0; i < base64.size(); i += 70) text += base64.substr(i, 70) + "\n";
        return text + "-----END OPENSSH PRIVATE KEY-----\n";
    }

private:
    ByteBuffer bytes_, cipher_, kdf_, options_, publicBlob_, privateSection_;
    std::uint32_t count_ = 0;
};

TEST_F(SSHPrivateKeyTest, CorruptContainersAreRefusedWithTheirReason) {
    const auto original = test::readFileText(generate("ed25519"));
    struct Case {
        std::string name;
        std::function<std::string()> make;
        std::string text;
    };
    const auto edit = [&](auto change) {
        return [&original, change] {
            ContainerEditor editor(original);
            change(editor);
            return editor.pem();
        };
    };
    const std::vector<Case> cases = {
        {"two keys", edit([](ContainerEditor& e) { e.count() = 2; }),
         "Fișierul OpenSSH conține 2 chei; este suportată o singură cheie"},
        {"check integers differ", edit([](ContainerEditor& e) { e.privateSection()[0] ^= 1; }),
         "Checkint OpenSSH invalid; cheia pare coruptă"},
        {"padding 1 2 4", edit([](ContainerEditor& e) {
             auto& s = e.privateSection();
             const auto last = s.back();  // ssh-keygen pads to a multiple of 8: 1..n
             s.back() = static_cast<std::uint8_t>(last + 1);
         }),
         "Padding-ul OpenSSH este invalid"},
        {"private half differs", edit([](ContainerEditor& e) {
             auto& s = e.privateSection();
             // Layout: 8 check bytes, string type (4+11), string public (4+32), string private (4+64).
             s[8 + 15 + 36 + 4 + 63] ^= 1;
         }),
         "Cheia privată OpenSSH nu corespunde cheii publice embedded"},
        {"seed does not give the public key", edit([](ContainerEditor& e) { e.privateSection()[8 + 15 + 36 + 4] ^= 1; }),
         "Cheia ed25519 nu a putut fi validată criptografic"},
        {"trailing space in base64", [&] {
             auto text = original;
             text.insert(text.find('\n') + 10, " ");
             return text;
         },
         "Conținutul base64 al cheii OpenSSH este invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = directory_.path() / "edited";
        writeText(path, c.make());
        test::expectSSHError([&] { SSHPrivateKey::load(path.string()); }, SSHError::authenticationFailed(c.text));
    }
    // CR LF line ends and no padding at all still load.
    std::string crlf;
    for (char ch : original) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    writeText(directory_.path() / "crlf", crlf);
    EXPECT_NO_THROW(SSHPrivateKey::load((directory_.path() / "crlf").string()));
    ContainerEditor unpadded(original);
    auto& section = unpadded.privateSection();
    while (section.back() != 't') section.pop_back();  // the comment "test" ends the section
    writeText(directory_.path() / "unpadded", unpadded.pem());
    EXPECT_NO_THROW(SSHPrivateKey::load((directory_.path() / "unpadded").string()));
}

TEST(SSHPrivateKeyScalarTest, NormalisesTheP256Scalar) {
    EXPECT_EQ(SSHPrivateKey::normalizeP256Scalar(ByteBuffer(31, 7)).size(), 32u);
    ByteBuffer signByte(33, 0x80);
    signByte[0] = 0;
    EXPECT_EQ(SSHPrivateKey::normalizeP256Scalar(signByte), SecretBytes(32, 0x80));
    test::expectSSHError([] { SSHPrivateKey::normalizeP256Scalar(ByteBuffer(32, 0)); },
                         SSHError::authenticationFailed("Scalarul privat ECDSA P-256 este gol"));
    test::expectSSHError([] { SSHPrivateKey::normalizeP256Scalar(ByteBuffer(33, 1)); },
                         SSHError::authenticationFailed("Scalarul privat ECDSA P-256 are lungime invalidă"));
}

}  // namespace
}  // namespace kestrix
