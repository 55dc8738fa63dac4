#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrix {

// How the user authenticates; carries a secret only while one connect is being prepared.
class SSHAuthMethod {
public:
    enum class Kind { password, privateKey, agent };
    static constexpr std::array<Kind, 3> allKinds{Kind::password, Kind::privateKey, Kind::agent};

    struct Password {
        std::string password;
        friend bool operator==(const Password&, const Password&) = default;
    };
    struct PrivateKey {
        std::string path;
        std::optional<std::string> passphrase;
        friend bool operator==(const PrivateKey&, const PrivateKey&) = default;
    };
    struct Agent {
        friend bool operator==(const Agent&, const Agent&) = default;
    };

    static SSHAuthMethod password(std::string password) { return SSHAuthMethod(Password{std::move(password)}); }
    static SSHAuthMethod privateKey(std::string path, std::optional<std::string> passphrase = std::nullopt) {
        return SSHAuthMethod(PrivateKey{std::move(path), std::move(passphrase)});
    }
    static SSHAuthMethod agent() { return SSHAuthMethod(Agent{}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Password* asPassword() const { return std::get_if<Password>(&value_); }
    const PrivateKey* asPrivateKey() const { return std::get_if<PrivateKey>(&value_); }
    bool isAgent() const { return std::holds_alternative<Agent>(value_); }

    // The same method without its password or passphrase.
    SSHAuthMethod removingSecrets() const;

    friend bool operator==(const SSHAuthMethod&, const SSHAuthMethod&) = default;

private:
    using Value = std::variant<Password, PrivateKey, Agent>;
    explicit SSHAuthMethod(Value value) : value_(std::move(value)) {}
    Value value_;
};

std::string_view toString(SSHAuthMethod::Kind kind);
std::optional<SSHAuthMethod::Kind> authMethodKindFromString(std::string_view raw);
std::size_t hashValue(const SSHAuthMethod& method);

}  // namespace kestrix
