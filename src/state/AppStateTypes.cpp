/*
 * Builds the user-facing texts of the key manager and of configuration backups. The key texts pass
 * their words, but not paths, host names or fingerprints, through an optional lookup. The backup
 * errors are made by one factory per kind, which fixes the Romanian text and, where one value
 * matters, passes it separately as the argument. The import summary collects its non-empty parts
 * in a fixed order and joins them behind a prefix that tells a merge from an overwriting restore.
 */
#include "state/AppStateTypes.hpp"

#include <algorithm>
#include <cstddef>

#include "model/DashboardAlertRule.hpp"

namespace kestrix {

namespace {

// The Romanian text doubles as the lookup key. An empty std::function would throw when called, so
// without a lookup the key itself is returned.
std::string lookedUp(const SSHConfiguredKeyEntry::TextLookup& localized, std::string_view key) {
    return localized ? localized(key) : std::string(key);
}

}  // namespace

std::string SSHConfiguredKeyEntry::algorithmLabel(const TextLookup& localized) const {
    // The parentheses are needed because + binds tighter than ?:. A known algorithm is shown as it
    // stands; only the fallback wording is looked up.
    return displayPath + " · " + (algorithm ? *algorithm : lookedUp(localized, "tip necunoscut")) + " · " +
           lookedUp(localized, existsOnDisk ? "fișier găsit" : "fișier lipsă");
}

// Gathers the parts first and joins them afterwards, so an absent part leaves no stray separator.
// The last part is present in every case: the fingerprint, or else whether a public key is
// available.
std::string SSHConfiguredKeyEntry::detailText(const TextLookup& localized) const {
    std::vector<std::string> parts;
    if (isImported) parts.push_back(lookedUp(localized, "importată"));
    if (!usedByHostNames.empty()) {
        std::string used = lookedUp(localized, "folosită de") + " ";
        const std::size_t shown = std::min<std::size_t>(usedByHostNames.size(), 3);
        for (std::size_t index = 0; index < shown; ++index) {
            if (index > 0) used += ", ";
            used += usedByHostNames[index];
        }
        // With five hosts a to e the part reads "folosită de a, b, c +2"; with three or fewer
        // there is no suffix. The subtraction is unsigned, so it relies on this size check.
        if (usedByHostNames.size() > 3) used += " +" + std::to_string(usedByHostNames.size() - 3);
        parts.push_back(std::move(used));
    }
    if (fingerprint) {
        parts.push_back(*fingerprint);
    } else {
        parts.push_back(lookedUp(localized, publicKeyAvailable ? "public key disponibilă" : "public key indisponibilă"));
    }
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) text += " · ";
        text += parts[index];
    }
    return text;
}

ConfigurationBackupError ConfigurationBackupError::unsupportedSchema(std::int64_t schemaVersion) {
    return {Kind::unsupportedSchema,
            "Backup schema " + std::to_string(schemaVersion) + " nu este suportată de această versiune Kestrix.",
            std::to_string(schemaVersion)};
}

ConfigurationBackupError ConfigurationBackupError::missingPayload(AppBackupScope scope) {
    // The scope appears as its raw value from the RawValues table, such as "hosts", both in the
    // text and in the argument.
    return {Kind::missingPayload, "Backup-ul " + std::string(rawValue(scope)) + " nu conține payload-ul cerut.",
            std::string(rawValue(scope))};
}

ConfigurationBackupError ConfigurationBackupError::fileTooLarge(std::int64_t fileSize) {
    return {Kind::fileTooLarge, "Fișierul de backup este prea mare (" + std::to_string(fileSize) + " bytes).",
            std::to_string(fileSize)};
}

ConfigurationBackupError ConfigurationBackupError::secretsNotSupported() {
    return {Kind::secretsNotSupported,
            "Backup-urile care conțin secrete nu sunt suportate. Exporturile Kestrix nu includ parole sau "
            "passphrase-uri."};
}

ConfigurationBackupError ConfigurationBackupError::emptyBackup() {
    return {Kind::emptyBackup, "Fișierul de backup nu conține date importabile."};
}

ConfigurationBackupError ConfigurationBackupError::notARegularFile() {
    return {Kind::notARegularFile,
            "Fișierul de backup nu este un fișier obișnuit (o legătură simbolică, un folder sau un FIFO nu se citesc)."};
}

ConfigurationBackupError ConfigurationBackupError::unreadableFile(const std::string& reason) {
    // The reason goes into the text only; argument() stays empty for this kind, as it does for
    // invalidDocument.
    return {Kind::unreadableFile, "Fișierul de backup nu poate fi citit: " + reason};
}

ConfigurationBackupError ConfigurationBackupError::invalidDocument(const std::string& reason) {
    return {Kind::invalidDocument, "Fișierul nu este un backup Kestrix valid: " + reason};
}

ConfigurationBackupError ConfigurationBackupError::invalidServiceName(const std::string& name) {
    return {Kind::invalidServiceName, "Regula de alertă pentru serviciul „" + name + "” nu poate fi importată: " +
                                          std::string(invalidServiceNameMessage), name};
}

// Two hosts and imported settings in a merge, with all else zero or empty, give "import merge: 2
// hosturi, setări".
std::string AppBackupImportSummary::summaryText() const {
    std::vector<std::string> parts;
    const auto count = [&](std::int64_t value, std::string_view word) {
        if (value > 0) parts.push_back(std::to_string(value) + std::string(word));
    };
    count(hosts, " hosturi");
    count(macros, " macros");
    count(snippets, " snippets");
    count(portForwardRules, " port-forward rules");
    count(dashboardAlertRules, " alert rules");
    if (settingsImported) {
        parts.emplace_back("setări");
    } else if (parts.empty()) {
        // Checked before the masked-item and key-path parts are added, so those can follow "fără
        // schimbări". Moving this below them would lose the statement that nothing was imported
        // whenever an item was kept local.
        parts.emplace_back("fără schimbări");
    }
    count(maskedItemsKeptLocal, " elemente cu text mascat păstrate local");
    count(maskedItemsImported, " elemente importate cu text mascat");
    const auto list = [&](const std::vector<std::string>& paths, std::string_view title) {
        if (paths.empty()) return;
        std::string part(title);
        // The first index is 0 and so adds no comma; the title already ends in ": ".
        for (std::size_t index = 0; index < paths.size(); ++index) part += (index ? ", " : "") + paths[index];
        parts.push_back(std::move(part));
    };
    list(importedKeyPaths, "chei SSH: ");
    list(skippedKeyPaths, "chei SSH ignorate (nu sunt fișiere): ");
    std::string text = overwritten ? "restore cu suprascriere: " : "import merge: ";
    for (std::size_t index = 0; index < parts.size(); ++index) text += (index ? ", " : "") + parts[index];
    return text;
}

}  // namespace kestrix
