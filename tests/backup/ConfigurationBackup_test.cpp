/*
 * Checks the JSON form of a configuration backup in both directions. One sample envelope with
 * every section the cases touch is encoded and read back, and its text is searched for key order,
 * escaping and left-out values. The decoding table then edits a freshly parsed copy of that text,
 * one change per case, and expects either a JSONDecodingError or an envelope that passes the
 * case's check. The sample is shared because its records carry random ids, so comparing two
 * separately built envelopes would fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/ConfigurationBackup.hpp"
#include "model/JSONCoding.hpp"
#include "BackupTestSupport.hpp"

namespace kestrix {
namespace {

// Gives many settings explicit values so the round trip has something to lose; the ones not named
// here keep the defaults of ConfigurationBackupPreferences. The five optional ones that a decoding
// case removes (colour mode, transport, language, date and time format) are all set, so their
// absence after decoding comes from the removal.
ConfigurationBackupPreferences sampleSettings() {
    ConfigurationBackupPreferences p;
    p.terminalFontSize = 13.5;
    p.terminalLineHeightMultiplier = 1.4;
    p.terminalScrollbackLines = 4000;
    p.terminalSemanticColorMode = TerminalSemanticColorMode::minimal;
    p.sshOperationTimeoutSeconds = 20;
    p.sshKeepaliveIntervalSeconds = 15;
    p.sshAgentEnabled = true;
    p.sshAgentKeyLifetimeSeconds = 600;
    p.importedSSHPrivateKeyPaths = {"/home/u/.ssh/id_ed25519"};
    p.sshAutoReconnectAttempts = 3;
    p.sshTransportPreference = SSHTransportPreference::library;
    p.networkProxyKind = NetworkProxyKind::socks5;
    p.networkProxyHost = "proxy.example.test";
    p.networkProxyPort = 1080;
    p.networkProxyUsername = "alice";
    p.maximumConcurrentConnections = 7;
    p.appearanceAccentChoice = 2;
    p.appLanguage = AppLanguage::german;
    p.dateFormatPreference = AppDateFormatPreference::yearMonthDay;
    p.timeFormatPreference = AppTimeFormatPreference::twelveHour;
    p.dashboardPollingIntervalSeconds = 30;
    p.localAIEnabledCommands = {LocalAICommand::explain, LocalAICommand::fix};
    p.shortcutDefinitions = {{AppShortcutAction::newConsole, "t", 1 << 20}};
    p.backupRetentionDays = 14;
    return p;
}

// The records refer to each other as real ones do: the host names the folder's id, while the
// console route and the forward rule name the host's id. A coder that altered an id on one side
// would show up as an unequal envelope.
ConfigurationBackupEnvelope makeSampleEnvelope() {
    ConfigurationBackupEnvelope envelope;
    // This second count is 2025-12-06T05:46:40Z, the exact text the encoding case searches for, so
    // both must change together.
    envelope.createdAt = Date::fromUnixSeconds(1'765'000'000);
    // The slash in the name is there for the escaping check, which expects it in the file as
    // `web\/1`.
    auto host = test::backupHost("web/1", "10.0.0.2");
    auto folder = test::backupFolderRecord("Prod", 0);
    host.folderID = folder.id;
    envelope.payload.hosts = std::vector{host};
    envelope.payload.hostFolders = std::vector{folder};
    envelope.payload.preferredConsoleRoutes = std::map<std::string, std::string>{{host.id.uuidString(), "rdp"}};
    envelope.payload.macros = std::vector{test::backupMacro("Deploy", "make deploy")};
    envelope.payload.snippets = std::vector{test::backupSnippet("Disk", "df -h")};
    envelope.payload.portForwardRules = std::vector{test::backupForward("db", host.id, 15432)};
    // No host id here, and no tag on the host above: these are absent values that must be left out
    // of the file instead of being written as null.
    envelope.payload.dashboardAlertRules = std::vector{test::backupAlertRule(std::nullopt, "90")};
    envelope.payload.preferences = sampleSettings();
    return envelope;
}

// Built once, so every case compares against the same identifiers.
const ConfigurationBackupEnvelope& sampleEnvelope() {
    static const auto envelope = makeSampleEnvelope();
    return envelope;
}

// Parses anew on each call, so a decoding case can change its document without touching the next
// case's.
nlohmann::json sampleJSON() { return nlohmann::json::parse(encodeConfigurationBackup(sampleEnvelope())); }

TEST(ConfigurationBackup, WrittenFileReadsBackEqualWithSortedKeysAndEscapedSlashes) {
    const auto envelope = sampleEnvelope();
    const auto text = encodeConfigurationBackup(envelope);
    // Equality covers the whole envelope, ids and dates included, so a field that is written but
    // not read back, or the reverse, fails here if its sample value differs from the default.
    EXPECT_EQ(decodeConfigurationBackup(text), envelope);
    EXPECT_NE(text.find("\"web\\/1\""), std::string::npos) << "a slash in a string is written escaped";
    // The single space after the colon is part of the expected text; a change of indentation or
    // separator style in the encoder can break this line although the JSON stays equivalent.
    EXPECT_NE(text.find("\"createdAt\": \"2025-12-06T05:46:40Z\""), std::string::npos);
    // Searches the whole text, so no name, command or other string in the sample may contain these
    // four letters.
    EXPECT_EQ(text.find("null"), std::string::npos) << "absent values are left out";
    // Top-level keys in ascending order.
    const auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\":"); };
    // `at` gives the first occurrence of a key. `createdAt` also appears inside the macros and
    // snippets, but those lie within `payload`, which sorts after it, so the first hit is the
    // top-level one. A missing key would give npos, the largest value, and fail the comparison
    // where it stands on the left.
    EXPECT_LT(at("appName"), at("createdAt"));
    EXPECT_LT(at("createdAt"), at("includesSecrets"));
    EXPECT_LT(at("includesSecrets"), at("payload"));
    EXPECT_LT(at("payload"), at("schemaVersion"));
}

// One edit of the valid sample document and what must come of it. `change` works on the parsed
// JSON in place; `check` gets the decoded envelope.
struct DecodeCase {
    std::string name;
    std::function<void(nlohmann::json&)> change;
    // None: the document is refused.
    std::function<void(const ConfigurationBackupEnvelope&)> check;
};

TEST(ConfigurationBackup, DecodingIsStrictWhereRequiredAndLenientWhereOptional) {
    const std::vector<DecodeCase> cases = {
        {"five optional settings missing read as absent",
         [](auto& j) {
             for (const char* key : {"terminalSemanticColorMode", "sshTransportPreference", "appLanguage",
                                     "dateFormatPreference", "timeFormatPreference"}) {
                 // Erasing leaves the key out altogether, which differs from setting it to null;
                 // the `hosts` case further down covers null.
                 j["payload"]["preferences"].erase(key);
             }
         },
         [](const auto& e) {
             // Reading through the optional relies on the preferences section surviving the edit,
             // which removes keys inside it and leaves the section itself in place.
             const auto& p = *e.payload.preferences;
             EXPECT_FALSE(p.terminalSemanticColorMode || p.sshTransportPreference || p.appLanguage ||
                          p.dateFormatPreference || p.timeFormatPreference);
         }},
        {"a required setting missing", [](auto& j) { j["payload"]["preferences"].erase("tcpNoDelayEnabled"); }, nullptr},
        {"empty payload has no section", [](auto& j) { j["payload"] = nlohmann::json::object(); },
         [](const auto& e) { EXPECT_EQ(e.payload, ConfigurationBackupPayload{}); }},
        {"payload missing", [](auto& j) { j.erase("payload"); }, nullptr},
        {"null hosts read as absent", [](auto& j) { j["payload"]["hosts"] = nullptr; },
         [](const auto& e) { EXPECT_FALSE(e.payload.hosts); }},
        {"language by raw value", [](auto& j) { j["payload"]["preferences"]["appLanguage"] = "en"; },
         [](const auto& e) { EXPECT_EQ(e.payload.preferences->appLanguage, AppLanguage::english); }},
        {"language by case name", [](auto& j) { j["payload"]["preferences"]["appLanguage"] = "english"; }, nullptr},
        {"unknown transport", [](auto& j) { j["payload"]["preferences"]["sshTransportPreference"] = "openssh"; }, nullptr},
        {"unknown proxy kind", [](auto& j) { j["payload"]["preferences"]["networkProxyKind"] = "http"; }, nullptr},
        {"unknown scope", [](auto& j) { j["scope"] = "everything"; }, nullptr},
        {"fractional seconds", [](auto& j) { j["createdAt"] = "2025-12-06T05:46:40.5Z"; }, nullptr},
        {"date without a time", [](auto& j) { j["createdAt"] = "2025-12-06"; }, nullptr},
        {"schema version as text", [](auto& j) { j["schemaVersion"] = "1"; }, nullptr},
        {"unknown keys ignored at every level",
         [](auto& j) {
             // One unknown key each at the top, in the payload and in a host record. The result
             // must equal the untouched sample, so the extras neither fail the decoding nor change
             // a neighbouring value.
             j["extra"] = 1;
             j["payload"]["extra"] = true;
             j["payload"]["hosts"][0]["extra"] = "x";
         },
         [](const auto& e) { EXPECT_EQ(e, sampleEnvelope()); }},
        {"a broken record fails the whole file", [](auto& j) { j["payload"]["macros"][0].erase("steps"); }, nullptr},
        {"route values must be texts", [](auto& j) { j["payload"]["preferredConsoleRoutes"] = {{"x", 1}}; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The edit must start from the valid document each time; otherwise a failure could come
        // from an earlier case's change.
        auto json = sampleJSON();
        c.change(json);
        if (!c.check) {
            EXPECT_THROW(decodeConfigurationBackup(json.dump()), JSONDecodingError);
            // Skips the rest because `check` is empty in this branch, and calling an empty
            // std::function throws std::bad_function_call.
            continue;
        }
        // Declared outside the macro so the decoded value is still in scope for `check`. If
        // decoding throws, the assertion returns from the test and the cases after it do not run.
        ConfigurationBackupEnvelope envelope;
        ASSERT_NO_THROW(envelope = decodeConfigurationBackup(json.dump()));
        c.check(envelope);
    }
}

TEST(ConfigurationBackup, TruncatedTextIsADecodingError) {
    const auto text = encodeConfigurationBackup(sampleEnvelope());
    // Half of the text ends inside the top-level object, so the parser meets the end of input too
    // early. That has to surface as JSONDecodingError, the same type the decoder uses for a wrong
    // field, and so does input with no text at all.
    EXPECT_THROW(decodeConfigurationBackup(text.substr(0, text.size() / 2)), JSONDecodingError);
    EXPECT_THROW(decodeConfigurationBackup(""), JSONDecodingError);
}

}  // namespace
}  // namespace kestrix
