#pragma once

#include <string>

#include "platform/InMemorySecretStore.hpp"

namespace kestrix::test {

// An in-memory secret store that counts its calls and can be told to refuse them.
class AIProviderFakeSecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& service, const std::string& account) override {
        ++reads;
        if (refuseAll) throw SecretStoreError("Secret Service indisponibil");
        return items.get(service, account);
    }
    void set(const std::string& service, const std::string& account, const std::string& secret) override {
        ++writes;
        if (refuseAll || refuseWrites) throw SecretStoreError("Secret Service indisponibil");
        items.set(service, account, secret);
    }
    void remove(const std::string& service, const std::string& account) override {
        ++removals;
        if (refuseAll) throw SecretStoreError("Secret Service indisponibil");
        items.remove(service, account);
    }

    InMemorySecretStore items;
    bool refuseWrites = false;
    bool refuseAll = false;
    int reads = 0;
    int writes = 0;
    int removals = 0;
};

}  // namespace kestrix::test
