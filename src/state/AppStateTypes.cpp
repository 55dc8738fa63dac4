#include "state/AppStateTypes.hpp"

#include <algorithm>
#include <cstddef>

namespace kestrix {

std::string SSHConfiguredKeyEntry::algorithmLabel() const {
    return displayPath + " · " + algorithm.value_or("tip necunoscut") + " · " +
           (existsOnDisk ? "fișier găsit" : "fișier lipsă");
}

std::string SSHConfiguredKeyEntry::detailText() const {
    std::vector<std::string> parts;
    if (isImported) parts.emplace_back("importată");
    if (!usedByHostNames.empty()) {
        std::string used = "folosită de ";
        const std::size_t shown = std::min<std::size_t>(usedByHostNames.size(), 3);
        for (std::size_t index = 0; index < shown; ++index) {
            if (index > 0) used += ", ";
            used += usedByHostNames[index];
        }
        if (usedByHostNames.size() > 3) used += " +" + std::to_string(usedByHostNames.size() - 3);
        parts.push_back(std::move(used));
    }
    if (fingerprint) {
        parts.push_back(*fingerprint);
    } else {
        parts.emplace_back(publicKeyAvailable ? "public key disponibilă" : "public key indisponibilă");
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
            "Backup schema " + std::to_string(schemaVersion) + " nu este suportată de această versiune Kestrix."};
}

ConfigurationBackupError ConfigurationBackupError::missingPayload(AppBackupScope scope) {
    return {Kind::missingPayload, "Backup-ul " + std::string(rawValue(scope)) + " nu conține payload-ul cerut."};
}

ConfigurationBackupError ConfigurationBackupError::fileTooLarge(std::int64_t fileSize) {
    return {Kind::fileTooLarge, "Fișierul de backup este prea mare (" + std::to_string(fileSize) + " bytes)."};
}

ConfigurationBackupError ConfigurationBackupError::secretsNotSupported() {
    return {Kind::secretsNotSupported,
            "Backup-urile care conțin secrete nu sunt suportate. Exporturile Kestrix nu includ parole sau "
            "passphrase-uri."};
}

ConfigurationBackupError ConfigurationBackupError::emptyBackup() {
    return {Kind::emptyBackup, "Fișierul de backup nu conține date importabile."};
}

}  // namespace kestrix
