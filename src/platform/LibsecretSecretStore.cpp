#include "platform/LibsecretSecretStore.hpp"

#include <libsecret/secret.h>

namespace kestrix {
namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "com.kestrix.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

[[noreturn]] void fail(const char* operation, GError* error) {
    std::string text = std::string("Secret Service unavailable (") + operation + "): " + (error && error->message ? error->message : "unknown error");
    if (error) g_error_free(error);
    throw SecretStoreError(text);
}

}  // namespace

std::optional<std::string> LibsecretSecretStore::get(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) fail("lookup", error);
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

void LibsecretSecretStore::set(const std::string& service, const std::string& account, const std::string& secret) {
    GError* error = nullptr;
    const std::string label = service + " (" + account + ")";
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                                                       "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) fail("store", error);
    if (!stored) throw SecretStoreError("Secret Service refused to store the item");
}

void LibsecretSecretStore::remove(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) fail("clear", error);
}

}  // namespace kestrix
