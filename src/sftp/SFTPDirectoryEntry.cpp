/*
 * Helpers for remote directory listings: a hash over an entry, the last path component of a
 * server-supplied name, and the order in which entries are listed. Sorting works in place with ICU
 * collation for the default locale and falls back to a bytewise comparison when ICU reports an
 * error.
 */
#include "sftp/SFTPDirectoryEntry.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string_view>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include "platform/Hasher.hpp"

namespace kestrix {

// The name is left out, so entries that differ only in name hash alike.
std::size_t hashValue(const SFTPDirectoryEntry& entry) {
    std::size_t seed = std::hash<std::string>{}(entry.path);
    hashCombine(seed, entry.longName);
    mixHash(seed, hashValue(entry.attributes));
    return seed;
}

std::string sftpDisplayName(std::string_view filename) {
    if (filename == "." || filename == "..") return std::string(filename);
    auto end = filename.size();
    while (end > 0 && filename[end - 1] == '/') --end;
    // Reached with end at 0 by an empty name, which stays empty, or by slashes alone: "///" gives
    // "/".
    if (end == 0) return filename.empty() ? std::string() : std::string("/");
    // "/home/ann/" is trimmed to "/home/ann", whose last slash is at 5, giving "ann".
    const auto trimmed = filename.substr(0, end);
    const auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

void sortDirectoryEntries(std::vector<SFTPDirectoryEntry>& entries) {
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale's tailoring orders by code point (upper case first), which would not ignore case.
    auto locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_SUCCESS(status) && collator) {
        collator->setStrength(icu::Collator::SECONDARY);  // accents count, case does not
    } else {
        // A null collator is what sends nameBefore to its fallback.
        collator.reset();
    }
    const auto nameBefore = [&collator](const std::string& a, const std::string& b) {
        if (collator) {
            UErrorCode compareStatus = U_ZERO_ERROR;
            const auto result = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                      icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), compareStatus);
            if (U_SUCCESS(compareStatus)) return result == UCOL_LESS;
        }
        // The unsigned char parameters matter: std::tolower is undefined for negative values,
        // which UTF-8 bytes could yield as plain char.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
            return std::tolower(x) < std::tolower(y);
        });
    };
    // Directories come first; being stable, the sort keeps names that compare equal, such as
    // "README" and "readme", in their incoming order.
    std::stable_sort(entries.begin(), entries.end(), [&](const SFTPDirectoryEntry& a, const SFTPDirectoryEntry& b) {
        const bool aDir = a.isDirectory();
        const bool bDir = b.isDirectory();
        if (aDir != bDir) return aDir;
        return nameBefore(a.name, b.name);
    });
}

}  // namespace kestrix
