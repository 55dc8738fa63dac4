/*
 * Reads the file type and the rwx letters out of the optional mode word, and hashes the
 * attributes. Without permissions every type question is answered with false.
 */
#include "sftp/SFTPFileAttributes.hpp"

#include <functional>

#include "platform/Hasher.hpp"

namespace kestrix {

namespace {
constexpr std::uint32_t kTypeMask = 0xF000;
}

std::string SFTPFileAttributes::permissionString() const {
    if (!permissions) return std::string(10, '-');
    const auto mode = *permissions;
    std::string text;
    text.reserve(10);
    switch (mode & kTypeMask) {
    case 0x4000: text += 'd'; break;
    case 0xA000: text += 'l'; break;
    default: text += '-'; break;
    }
    static constexpr char kLetters[] = {'r', 'w', 'x'};
    // Bit 8 is the owner's r and bit 0 the others' x; (8 - bit) % 3 cycles through r, w, x. Mode
    // 0x41ED gives drwxr-xr-x.
    for (int bit = 8; bit >= 0; --bit) {
        text += (mode & (1u << bit)) ? kLetters[(8 - bit) % 3] : '-';
    }
    return text;
}

bool SFTPFileAttributes::isDirectory() const { return permissions && (*permissions & kTypeMask) == 0x4000; }
bool SFTPFileAttributes::isSymbolicLink() const { return permissions && (*permissions & kTypeMask) == 0xA000; }
bool SFTPFileAttributes::isRegularFile() const { return permissions && (*permissions & kTypeMask) == 0x8000; }

std::size_t hashValue(const SFTPFileAttributes& attributes) {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) { mixHash(seed, value); };
    // An absent field mixes in its own small constant rather than being skipped. A present value
    // that hashes to the same number only causes a collision, since equality compares the
    // optionals themselves.
    mix(attributes.size ? std::hash<std::uint64_t>{}(*attributes.size) : 1);
    mix(attributes.permissions ? std::hash<std::uint32_t>{}(*attributes.permissions) : 2);
    mix(attributes.accessTime ? std::hash<long long>{}(attributes.accessTime->time_since_epoch().count()) : 3);
    mix(attributes.modificationTime ? std::hash<long long>{}(attributes.modificationTime->time_since_epoch().count()) : 4);
    return seed;
}

}  // namespace kestrix
