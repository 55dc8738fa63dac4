/*
 * Turns a backup envelope into JSON text and back. Encoding descends from envelope to payload to
 * settings through the toJSON overloads and then formats the result; decoding parses the text,
 * reads the envelope's fields and descends through payloadFromJSON and preferencesFromJSON. Key
 * names are spelled out on the writing side and again on the reading side, so a renamed or added
 * field has to change in both. Failures are reported by exception, so a caller gets a whole
 * envelope or none.
 */
#include "backup/ConfigurationBackup.hpp"

#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"

namespace kestrix {

namespace {

// Writers, readers and record arrays all take this one coding, so dates inside nested records have
// the same form as createdAt.
constexpr DateCoding fileDates = DateCoding::iso8601;

nlohmann::json shortcutJSON(const StoredShortcutDefinition& shortcut) {
    JSONObjectWriter writer(fileDates);
    writer.set("action", shortcut.action);
    writer.set("keyToken", shortcut.keyToken);
    writer.set("modifierFlagsRawValue", shortcut.modifierFlagsRawValue);
    return writer.take();
}

// The braces fill the struct by position, so the three reads must stay in the order its fields are
// declared. They also run left to right: a bad action is reported before a bad keyToken.
StoredShortcutDefinition shortcutFromJSON(const nlohmann::json& json) {
    JSONObjectReader reader(json, fileDates, "StoredShortcutDefinition");
    return {reader.enumeration<AppShortcutAction>("action"), reader.string("keyToken"),
            reader.integer("modifierFlagsRawValue")};
}

// For enums stored under a name that needs its own parser, passed in as parse. A missing key gives
// nullopt, but a name the parser does not know fails the decoding instead of passing as missing,
// and the message quotes it.
template <typename T, typename Parse>
std::optional<T> optionalNamed(const JSONObjectReader& reader, std::string_view key, Parse parse) {
    if (!reader.has(key)) return std::nullopt;
    const auto text = reader.string(key);
    const auto value = parse(text);
    if (!value) reader.fail(key, "unknown value \"" + text + "\"");
    return value;
}

template <RawRepresentable E>
std::optional<E> optionalEnumeration(const JSONObjectReader& reader, std::string_view key) {
    if (!reader.has(key)) return std::nullopt;
    return reader.enumeration<E>(key);
}

// Missing and null both mean that the backup does not hold this section. An empty array is
// different: it gives a present, empty list, so the section counts as held.
template <typename T>
std::optional<std::vector<T>> optionalRecords(const nlohmann::json& payload, std::string_view key) {
    const auto found = payload.find(std::string(key));
    if (found == payload.end() || found->is_null()) return std::nullopt;
    try {
        return arrayFromJSON<T>(*found, fileDates);
    } catch (const JSONDecodingError& error) {
        // Puts the section in front of the message, as in "payload.hosts: ...", because
        // arrayFromJSON is not told which section it reads.
        throw JSONDecodingError("payload." + std::string(key) + ": " + error.what());
    }
}

// Five settings are looked up before they are read and may be absent: the colour mode, the
// transport and the language, date and time formats. Numbers are taken as found, without a range
// check, so limits on values such as the proxy port or the retention days have to be applied by
// the code that uses them.
ConfigurationBackupPreferences preferencesFromJSON(const nlohmann::json& json) {
    JSONObjectReader reader(json, fileDates, "preferences");
    ConfigurationBackupPreferences p;
    p.terminalFontSize = reader.number("terminalFontSize");
    p.terminalLineHeightMultiplier = reader.number("terminalLineHeightMultiplier");
    p.terminalScrollbackLines = reader.integer("terminalScrollbackLines");
    p.terminalSemanticColorMode = optionalEnumeration<TerminalSemanticColorMode>(reader, "terminalSemanticColorMode");
    p.sshOperationTimeoutSeconds = reader.integer("sshOperationTimeoutSeconds");
    p.sshKeepaliveIntervalSeconds = reader.integer("sshKeepaliveIntervalSeconds");
    p.sshAgentEnabled = reader.boolean("sshAgentEnabled");
    p.sshAgentKeyLifetimeSeconds = reader.integer("sshAgentKeyLifetimeSeconds");
    for (const auto& path : reader.array("importedSSHPrivateKeyPaths")) {
        // Checked before get, which would otherwise throw nlohmann's own type error without naming
        // the key. A list such as ["a", 5] fails as a whole; the 5 is not skipped.
        if (!path.is_string()) reader.fail("importedSSHPrivateKeyPaths", "expected an array of strings");
        p.importedSSHPrivateKeyPaths.push_back(path.get<std::string>());
    }
    p.sshAutoReconnectEnabled = reader.boolean("sshAutoReconnectEnabled");
    p.sshAutoReconnectAttempts = reader.integer("sshAutoReconnectAttempts");
    p.sshTransportPreference =
        optionalNamed<SSHTransportPreference>(reader, "sshTransportPreference", sshTransportPreferenceFromString);
    const auto proxyKind = reader.string("networkProxyKind");
    const auto kind = networkProxyKindFromString(proxyKind);
    // The proxy kind has no optional form, so an unknown name must end the reading here: the next
    // line dereferences kind and relies on fail not returning.
    if (!kind) reader.fail("networkProxyKind", "unknown value \"" + proxyKind + "\"");
    p.networkProxyKind = *kind;
    p.networkProxyHost = reader.string("networkProxyHost");
    p.networkProxyPort = reader.integer("networkProxyPort");
    p.networkProxyAuthenticationEnabled = reader.boolean("networkProxyAuthenticationEnabled");
    p.networkProxyUsername = reader.string("networkProxyUsername");
    p.tcpNoDelayEnabled = reader.boolean("tcpNoDelayEnabled");
    p.maximumConcurrentConnections = reader.integer("maximumConcurrentConnections");
    p.appearanceAccentChoice = reader.integer("appearanceAccentChoice");
    p.uiAnimationsEnabled = reader.boolean("uiAnimationsEnabled");
    p.appLanguage = optionalEnumeration<AppLanguage>(reader, "appLanguage");
    p.dateFormatPreference = optionalEnumeration<AppDateFormatPreference>(reader, "dateFormatPreference");
    p.timeFormatPreference = optionalEnumeration<AppTimeFormatPreference>(reader, "timeFormatPreference");
    p.autoUpdateEnabled = reader.boolean("autoUpdateEnabled");
    p.betaUpdatesEnabled = reader.boolean("betaUpdatesEnabled");
    p.releaseNotesEnabled = reader.boolean("releaseNotesEnabled");
    p.dashboardPollingIntervalSeconds = reader.integer("dashboardPollingIntervalSeconds");
    p.dashboardToastNotificationsEnabled = reader.boolean("dashboardToastNotificationsEnabled");
    p.dashboardCriticalSoundEnabled = reader.boolean("dashboardCriticalSoundEnabled");
    p.recordingsIncludeOutput = reader.boolean("recordingsIncludeOutput");
    p.recordingsMaskSensitiveInput = reader.boolean("recordingsMaskSensitiveInput");
    p.localAIEnabled = reader.boolean("localAIEnabled");
    p.localAIEnabledCommands = reader.enumerationArray<LocalAICommand>("localAIEnabledCommands");
    p.localAITrainingCaptureEnabled = reader.boolean("localAITrainingCaptureEnabled");
    for (const auto& shortcut : reader.array("shortcutDefinitions")) {
        p.shortcutDefinitions.push_back(shortcutFromJSON(shortcut));
    }
    p.automaticBackupEnabled = reader.boolean("automaticBackupEnabled");
    p.backupRetentionDays = reader.integer("backupRetentionDays");
    return p;
}

ConfigurationBackupPayload payloadFromJSON(const nlohmann::json& json) {
    // Needed because find on a value that is not an object returns end: a payload of [] would
    // otherwise pass as one with every section missing.
    if (!json.is_object()) throw JSONDecodingError("payload: expected a JSON object");
    ConfigurationBackupPayload payload;
    payload.hosts = optionalRecords<Host>(json, "hosts");
    payload.hostFolders = optionalRecords<HostFolder>(json, "hostFolders");
    // Routes are a plain string map, not records, so they get their own checks. Neither host IDs
    // nor route names are verified here: {"x": "y"} is accepted as it stands.
    if (const auto routes = json.find("preferredConsoleRoutes"); routes != json.end() && !routes->is_null()) {
        if (!routes->is_object()) throw JSONDecodingError("payload.preferredConsoleRoutes: expected a JSON object");
        std::map<std::string, std::string> map;
        for (const auto& [key, value] : routes->items()) {
            if (!value.is_string()) throw JSONDecodingError("payload.preferredConsoleRoutes: expected string values");
            map[key] = value.get<std::string>();
        }
        payload.preferredConsoleRoutes = std::move(map);
    }
    payload.macros = optionalRecords<Macro>(json, "macros");
    payload.snippets = optionalRecords<Snippet>(json, "snippets");
    payload.portForwardRules = optionalRecords<PortForwardRule>(json, "portForwardRules");
    payload.dashboardAlertRules = optionalRecords<DashboardAlertRule>(json, "dashboardAlertRules");
    if (const auto preferences = json.find("preferences"); preferences != json.end() && !preferences->is_null()) {
        payload.preferences = preferencesFromJSON(*preferences);
    }
    return payload;
}

}  // namespace

nlohmann::json toJSON(const ConfigurationBackupPreferences& p) {
    JSONObjectWriter writer(fileDates);
    writer.set("terminalFontSize", p.terminalFontSize);
    writer.set("terminalLineHeightMultiplier", p.terminalLineHeightMultiplier);
    writer.set("terminalScrollbackLines", p.terminalScrollbackLines);
    if (p.terminalSemanticColorMode) writer.set("terminalSemanticColorMode", *p.terminalSemanticColorMode);
    writer.set("sshOperationTimeoutSeconds", p.sshOperationTimeoutSeconds);
    writer.set("sshKeepaliveIntervalSeconds", p.sshKeepaliveIntervalSeconds);
    writer.set("sshAgentEnabled", p.sshAgentEnabled);
    writer.set("sshAgentKeyLifetimeSeconds", p.sshAgentKeyLifetimeSeconds);
    writer.set("importedSSHPrivateKeyPaths", nlohmann::json(p.importedSSHPrivateKeyPaths));
    writer.set("sshAutoReconnectEnabled", p.sshAutoReconnectEnabled);
    writer.set("sshAutoReconnectAttempts", p.sshAutoReconnectAttempts);
    // This setting and the proxy kind are written through toString, so its names must be ones that
    // sshTransportPreferenceFromString and networkProxyKindFromString accept; otherwise an
    // exported file could not be read again.
    if (p.sshTransportPreference) writer.set("sshTransportPreference", toString(*p.sshTransportPreference));
    writer.set("networkProxyKind", toString(p.networkProxyKind));
    writer.set("networkProxyHost", p.networkProxyHost);
    writer.set("networkProxyPort", p.networkProxyPort);
    writer.set("networkProxyAuthenticationEnabled", p.networkProxyAuthenticationEnabled);
    writer.set("networkProxyUsername", p.networkProxyUsername);
    writer.set("tcpNoDelayEnabled", p.tcpNoDelayEnabled);
    writer.set("maximumConcurrentConnections", p.maximumConcurrentConnections);
    writer.set("appearanceAccentChoice", p.appearanceAccentChoice);
    writer.set("uiAnimationsEnabled", p.uiAnimationsEnabled);
    if (p.appLanguage) writer.set("appLanguage", *p.appLanguage);
    if (p.dateFormatPreference) writer.set("dateFormatPreference", *p.dateFormatPreference);
    if (p.timeFormatPreference) writer.set("timeFormatPreference", *p.timeFormatPreference);
    writer.set("autoUpdateEnabled", p.autoUpdateEnabled);
    writer.set("betaUpdatesEnabled", p.betaUpdatesEnabled);
    writer.set("releaseNotesEnabled", p.releaseNotesEnabled);
    writer.set("dashboardPollingIntervalSeconds", p.dashboardPollingIntervalSeconds);
    writer.set("dashboardToastNotificationsEnabled", p.dashboardToastNotificationsEnabled);
    writer.set("dashboardCriticalSoundEnabled", p.dashboardCriticalSoundEnabled);
    writer.set("recordingsIncludeOutput", p.recordingsIncludeOutput);
    writer.set("recordingsMaskSensitiveInput", p.recordingsMaskSensitiveInput);
    writer.set("localAIEnabled", p.localAIEnabled);
    writer.set("localAIEnabledCommands", p.localAIEnabledCommands);
    writer.set("localAITrainingCaptureEnabled", p.localAITrainingCaptureEnabled);
    // Starts as an explicit array because a default json value is null: with no shortcuts the loop
    // would leave it null, where the reading side asks for an array. This way the file gets [].
    auto shortcuts = nlohmann::json::array();
    for (const auto& shortcut : p.shortcutDefinitions) shortcuts.push_back(shortcutJSON(shortcut));
    writer.set("shortcutDefinitions", std::move(shortcuts));
    writer.set("automaticBackupEnabled", p.automaticBackupEnabled);
    writer.set("backupRetentionDays", p.backupRetentionDays);
    return writer.take();
}

// The tests look at presence, not content: a full backup of a state without snippets writes
// "snippets": [], while a macros backup has no such key. optionalRecords keeps that difference
// when reading.
nlohmann::json toJSON(const ConfigurationBackupPayload& payload) {
    JSONObjectWriter writer(fileDates);
    if (payload.hosts) writer.set("hosts", arrayToJSON(*payload.hosts, fileDates));
    if (payload.hostFolders) writer.set("hostFolders", arrayToJSON(*payload.hostFolders, fileDates));
    if (payload.preferredConsoleRoutes) writer.set("preferredConsoleRoutes", nlohmann::json(*payload.preferredConsoleRoutes));
    if (payload.macros) writer.set("macros", arrayToJSON(*payload.macros, fileDates));
    if (payload.snippets) writer.set("snippets", arrayToJSON(*payload.snippets, fileDates));
    if (payload.portForwardRules) writer.set("portForwardRules", arrayToJSON(*payload.portForwardRules, fileDates));
    if (payload.dashboardAlertRules) {
        writer.set("dashboardAlertRules", arrayToJSON(*payload.dashboardAlertRules, fileDates));
    }
    if (payload.preferences) writer.set("preferences", toJSON(*payload.preferences));
    return writer.take();
}

nlohmann::json toJSON(const ConfigurationBackupEnvelope& envelope) {
    JSONObjectWriter writer(fileDates);
    writer.set("schemaVersion", envelope.schemaVersion);
    writer.set("appName", envelope.appName);
    writer.set("createdAt", envelope.createdAt);
    writer.set("scope", envelope.scope);
    writer.set("includesSecrets", envelope.includesSecrets);
    writer.set("payload", toJSON(envelope.payload));
    return writer.take();
}

// Indents by two spaces and keeps non-ASCII characters as UTF-8. The strict handler makes dump
// throw nlohmann's type_error on invalid UTF-8 instead of replacing or dropping bytes, so a text
// that JSON cannot hold faithfully stops the encoding.
std::string encodeConfigurationBackup(const ConfigurationBackupEnvelope& envelope) {
    // Object keys come out sorted; a slash only ever occurs inside a string, where "\/" is the same text.
    const auto text = toJSON(envelope).dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Syntax comes first, then the fields. The parser wants one complete JSON value, so empty text, or
// anything but whitespace after the closing brace, is refused. The version and the secrets flag
// are only read here, not judged, so a caller has to check them before using the payload.
ConfigurationBackupEnvelope decodeConfigurationBackup(std::string_view text) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // Turned into JSONDecodingError, the type payloadFromJSON throws for wrong content, so
        // that bad syntax and a bad payload can be caught alike. The parser's own text, which
        // tells the position, stays in the brackets.
        throw JSONDecodingError(std::string("the file is not valid JSON (") + error.what() + ")");
    }
    JSONObjectReader reader(json, fileDates, "backup");
    ConfigurationBackupEnvelope envelope;
    envelope.schemaVersion = reader.integer("schemaVersion");
    envelope.appName = reader.string("appName");
    envelope.createdAt = reader.date("createdAt");
    envelope.scope = reader.enumeration<AppBackupScope>("scope");
    envelope.includesSecrets = reader.boolean("includesSecrets");
    envelope.payload = payloadFromJSON(reader.object("payload"));
    return envelope;
}

}  // namespace kestrix
