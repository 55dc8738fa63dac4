#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrix {

// A folder of font files and the name prefix of the files taken from it.
struct FontSource {
    std::filesystem::path folder;
    std::string filePrefix;
};

enum class FontRefusal {
    outsideSystemFolders,
    notOwnedByRoot,
    writableByOthers,
    notARegularFile,
    unreadable,
    rejectedByDatabase,
};

struct RefusedFont {
    std::filesystem::path path;
    FontRefusal reason;
};

struct RegisteredFont {
    std::filesystem::path path;
    int id = -1;
};

struct FontRegistration {
    std::vector<RegisteredFont> registered;
    std::vector<RefusedFont> refused;
};

// The installed interface, code and emoji faces (fonts-inter, fonts-jetbrains-mono, fonts-noto-color-emoji).
const std::vector<FontSource>& installedFontSources();

// Registers the ".ttf", ".otf" and ".ttc" files of the sources for this process, taking a file only when it
// and every folder from `trustedRoot` down to it lie inside `trustedRoot`, belong to root and are writable by
// no one else.
FontRegistration registerFontsFrom(const std::vector<FontSource>& sources,
                                   const std::filesystem::path& trustedRoot = "/usr/share/fonts");

FontRegistration registerInstalledFonts();

// Whether the system's font configuration already lists the installed interface, code and emoji families,
// so they need no registration of their own.
bool installedFamiliesListedBySystem();

}  // namespace kestrix
