/*
 * Registers font files with Qt for this process after checking where they really lie and who can
 * change them. registerFontsFrom() lists each source folder, filters by name, passes each match
 * through checkFile() and hands the accepted ones to the font database. Every matching file ends
 * up in either the registered or the refused list, and one refusal does not stop the rest.
 */
#include "ui/widgets/KestrixFonts.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>

#include <QFontDatabase>
#include <QString>

namespace kestrix {

namespace {

namespace fs = std::filesystem;

// Compares in lower case, so "A.TTF" passes as well.
bool hasFontExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".ttf" || extension == ".otf" || extension == ".ttc";
}

// Compares whole path components, not characters: "/usr/share/fonts-extra" is not inside
// "/usr/share/fonts". The root counts as inside itself, and both paths should already be
// canonical.
bool isInside(const fs::path& path, const fs::path& root) {
    auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// Checks one existing entry (not followed through a link) for owner and write bits.
std::optional<FontRefusal> checkEntry(const fs::path& path, bool wantDirectory) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return FontRefusal::unreadable;
    if (wantDirectory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return FontRefusal::notARegularFile;
    if (info.st_uid != 0) return FontRefusal::notOwnedByRoot;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FontRefusal::writableByOthers;
    return std::nullopt;
}

// Resolves links first, so a link inside the tree that points out of it is refused.
std::optional<FontRefusal> checkFile(const fs::path& file, const fs::path& root) {
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    if (error) return FontRefusal::unreadable;
    if (!isInside(real, root)) return FontRefusal::outsideSystemFolders;
    fs::path walked;
    for (const auto& part : real.parent_path()) {
        walked /= part;
        // Folders above the root are skipped. For root "/usr/share/fonts" and a file in
        // "truetype/noto", the walk passes over "/", "/usr" and "/usr/share", then checks "fonts",
        // "truetype" and "noto".
        if (!isInside(walked, root)) continue;
        if (const auto refusal = checkEntry(walked, true)) return refusal;
    }
    return checkEntry(real, false);
}

}  // namespace

const std::vector<FontSource>& installedFontSources() {
    static const std::vector<FontSource> sources{
        {"/usr/share/fonts/opentype/inter", "Inter-"},
        {"/usr/share/fonts/truetype/jetbrains-mono", "JetBrainsMono-"},
        {"/usr/share/fonts/truetype/noto", "NotoColorEmoji"},
    };
    return sources;
}

FontRegistration registerFontsFrom(const std::vector<FontSource>& sources, const fs::path& trustedRoot) {
    FontRegistration result;
    std::error_code error;
    const fs::path root = fs::canonical(trustedRoot, error);
    // A root that cannot be resolved yields an empty result, with nothing registered and nothing
    // refused.
    if (error) return result;
    for (const auto& source : sources) {
        std::vector<fs::path> files;
        // A folder that is missing or cannot be read ends the loop through the error code instead
        // of throwing, so that source adds no files.
        for (fs::directory_iterator it(source.folder, error), end; !error && it != end; it.increment(error)) {
            const fs::path& path = it->path();
            if (path.filename().string().starts_with(source.filePrefix) && hasFontExtension(path)) files.push_back(path);
        }
        error.clear();
        // Directory order is unspecified; sorting makes the registration order repeatable.
        std::ranges::sort(files);
        for (const auto& file : files) {
            if (const auto refusal = checkFile(file, root)) {
                result.refused.push_back({file, *refusal});
                continue;
            }
            // The resolved path goes to Qt, while the result lists keep the path as found in the
            // folder.
            const int id = QFontDatabase::addApplicationFont(QString::fromStdString(fs::canonical(file, error).string()));
            if (id < 0) {
                result.refused.push_back({file, FontRefusal::rejectedByDatabase});
            } else {
                result.registered.push_back({file, id});
            }
        }
    }
    return result;
}

FontRegistration registerInstalledFonts() { return registerFontsFrom(installedFontSources()); }

bool installedFamiliesListedBySystem() {
    for (const char* family : {"Inter", "JetBrains Mono", "Noto Color Emoji"}) {
        if (!QFontDatabase::hasFamily(QString::fromLatin1(family))) return false;
    }
    return true;
}

}  // namespace kestrix
