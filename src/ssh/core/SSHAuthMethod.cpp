#include "ssh/core/SSHAuthMethod.hpp"

#include "platform/Hasher.hpp"

namespace kestrix {

SSHAuthMethod SSHAuthMethod::removingSecrets() const {
    if (asPassword()) return password("");
    if (const auto* key = asPrivateKey()) return privateKey(key->path, std::nullopt);
    return *this;
}

std::string_view toString(SSHAuthMethod::Kind kind) {
    switch (kind) {
    case SSHAuthMethod::Kind::password: return "password";
    case SSHAuthMethod::Kind::privateKey: return "privateKey";
    case SSHAuthMethod::Kind::agent: return "agent";
    }
    return "password";
}

std::optional<SSHAuthMethod::Kind> authMethodKindFromString(std::string_view raw) {
    for (auto kind : SSHAuthMethod::allKinds) {
        if (toString(kind) == raw) return kind;
    }
    return std::nullopt;
}

std::size_t hashValue(const SSHAuthMethod& method) {
    std::size_t seed = 0;
    hashCombine(seed, static_cast<int>(method.kind()));
    if (const auto* p = method.asPassword()) hashCombine(seed, p->password);
    if (const auto* k = method.asPrivateKey()) {
        hashCombine(seed, k->path);
        hashCombine(seed, k->passphrase);
    }
    return seed;
}

}  // namespace kestrix
