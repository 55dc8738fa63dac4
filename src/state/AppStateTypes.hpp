#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Date.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {

// One private key known to the SSH key manager.
struct SSHConfiguredKeyEntry {
    std::string id;
    std::string name;
    std::string displayPath;
    std::string expandedPath;
    std::optional<std::string> algorithm;
    std::optional<std::string> fingerprint;
    bool existsOnDisk = false;
    bool publicKeyAvailable = false;
    bool isImported = false;
    std::vector<std::string> usedByHostNames;

    // The words of both texts go through `localized` (the tables' lookup); by default they stay Romanian.
    using TextLookup = std::function<std::string(std::string_view)>;

    // "<path> · <type or tip necunoscut> · <fișier găsit | fișier lipsă>"
    std::string algorithmLabel(const TextLookup& localized = {}) const;
    // Import mark, the first three host names (+ how many more), then the fingerprint or key availability.
    std::string detailText(const TextLookup& localized = {}) const;

    friend bool operator==(const SSHConfiguredKeyEntry&, const SSHConfiguredKeyEntry&) = default;
};

// The last probe of the SSH agent.
struct SSHAgentRuntimeStatus {
    enum class State { notChecked, unavailable, running, failed };

    State state = State::notChecked;
    std::optional<std::string> socketPath;
    std::int64_t loadedIdentityCount = 0;
    std::optional<std::string> message;
    // The SSH failure behind `message`, so the status line can say it in the language of the moment.
    std::optional<SSHError> error;

    friend bool operator==(const SSHAgentRuntimeStatus&, const SSHAgentRuntimeStatus&) = default;
};

// One trusted server key as the settings page lists it.
struct TrustedHostKeyEntry {
    std::string id;
    std::string displayName;
    std::string hostname;
    std::int64_t port = 22;
    std::string algorithm;
    std::string fingerprint;
    Date trustedAt;
    Date lastValidatedAt;
    std::optional<std::string> tag;

    friend bool operator==(const TrustedHostKeyEntry&, const TrustedHostKeyEntry&) = default;
};

// How much terminal output is coloured by its meaning.
enum class TerminalSemanticColorMode { off, minimal, rich };

// What a configuration backup holds.
enum class AppBackupScope { full, hosts, macros };

// An open terminal tab a snippet can run in.
struct SnippetExecutionTarget {
    UUID id;
    UUID hostID;
    std::string title;
    std::string detail;

    friend bool operator==(const SnippetExecutionTarget&, const SnippetExecutionTarget&) = default;
};

// The result of a configuration restore.
struct AppBackupImportSummary {
    AppBackupScope scope = AppBackupScope::full;
    std::int64_t hosts = 0;
    std::int64_t macros = 0;
    std::int64_t snippets = 0;
    std::int64_t portForwardRules = 0;
    std::int64_t dashboardAlertRules = 0;
    bool settingsImported = false;
    bool overwritten = false;
    std::string source;
    // Items of the file that lost text to masking and were kept as they stand locally instead.
    std::int64_t maskedItemsKeptLocal = 0;
    // Items of the file that lost text to masking and had no local original to keep.
    std::int64_t maskedItemsImported = 0;
    // The imported settings' key files: taken (existing regular files) and left out.
    std::vector<std::string> importedKeyPaths;
    std::vector<std::string> skippedKeyPaths;

    // The one-line outcome: "import merge: …" or "restore cu suprascriere: …".
    std::string summaryText() const;

    friend bool operator==(const AppBackupImportSummary&, const AppBackupImportSummary&) = default;
};

// A configuration restore refused; what() is the user-facing text.
class ConfigurationBackupError : public std::runtime_error {
public:
    enum class Kind { unsupportedSchema, missingPayload, fileTooLarge, secretsNotSupported, emptyBackup, notARegularFile,
                      unreadableFile, invalidDocument, invalidServiceName };

    static ConfigurationBackupError unsupportedSchema(std::int64_t schemaVersion);
    static ConfigurationBackupError missingPayload(AppBackupScope scope);
    static ConfigurationBackupError fileTooLarge(std::int64_t fileSize);
    static ConfigurationBackupError secretsNotSupported();
    static ConfigurationBackupError emptyBackup();
    // A symbolic link, folder, FIFO or device in place of the file.
    static ConfigurationBackupError notARegularFile();
    static ConfigurationBackupError unreadableFile(const std::string& reason);
    // Not JSON, or not the backup document (a key missing, a wrong type, an unknown value, a bad date).
    static ConfigurationBackupError invalidDocument(const std::string& reason);
    // An alert rule watches a service under a name no service unit may carry.
    static ConfigurationBackupError invalidServiceName(const std::string& name);

    Kind kind() const { return kind_; }
    // The value the user-facing text names (schema version, size, scope, service name); empty when none.
    const std::string& argument() const { return argument_; }

private:
    ConfigurationBackupError(Kind kind, const std::string& description, std::string argument = {})
        : std::runtime_error(description), kind_(kind), argument_(std::move(argument)) {}
    Kind kind_;
    std::string argument_;
};

template <>
struct RawValues<ConfigurationBackupError::Kind> {
    static constexpr std::array table{
        std::pair{ConfigurationBackupError::Kind::unsupportedSchema, std::string_view("unsupportedSchema")},
        std::pair{ConfigurationBackupError::Kind::missingPayload, std::string_view("missingPayload")},
        std::pair{ConfigurationBackupError::Kind::fileTooLarge, std::string_view("fileTooLarge")},
        std::pair{ConfigurationBackupError::Kind::secretsNotSupported, std::string_view("secretsNotSupported")},
        std::pair{ConfigurationBackupError::Kind::emptyBackup, std::string_view("emptyBackup")},
        std::pair{ConfigurationBackupError::Kind::notARegularFile, std::string_view("notARegularFile")},
        std::pair{ConfigurationBackupError::Kind::unreadableFile, std::string_view("unreadableFile")},
        std::pair{ConfigurationBackupError::Kind::invalidDocument, std::string_view("invalidDocument")},
        std::pair{ConfigurationBackupError::Kind::invalidServiceName, std::string_view("invalidServiceName")},
    };
};

template <>
struct RawValues<SSHAgentRuntimeStatus::State> {
    static constexpr std::array table{
        std::pair{SSHAgentRuntimeStatus::State::notChecked, std::string_view("notChecked")},
        std::pair{SSHAgentRuntimeStatus::State::unavailable, std::string_view("unavailable")},
        std::pair{SSHAgentRuntimeStatus::State::running, std::string_view("running")},
        std::pair{SSHAgentRuntimeStatus::State::failed, std::string_view("failed")},
    };
};

template <>
struct RawValues<TerminalSemanticColorMode> {
    static constexpr std::array table{
        std::pair{TerminalSemanticColorMode::off, std::string_view("off")},
        std::pair{TerminalSemanticColorMode::minimal, std::string_view("minimal")},
        std::pair{TerminalSemanticColorMode::rich, std::string_view("rich")},
    };
};

template <>
struct RawValues<AppBackupScope> {
    static constexpr std::array table{
        std::pair{AppBackupScope::full, std::string_view("full")},
        std::pair{AppBackupScope::hosts, std::string_view("hosts")},
        std::pair{AppBackupScope::macros, std::string_view("macros")},
    };
};

}  // namespace kestrix
