#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrix {

// Remote file information as an SFTP version 3 attribute block carries it.
struct SFTPFileAttributes {
    using TimePoint = std::chrono::system_clock::time_point;

    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> permissions;
    std::optional<TimePoint> accessTime;
    std::optional<TimePoint> modificationTime;

    // Type letter (d, l or -) and the nine rwx characters; ten hyphens without permissions.
    std::string permissionString() const;
    // Permissions present and their file type bits say folder (a symbolic link is not one).
    bool isDirectory() const;
    bool isSymbolicLink() const;
    bool isRegularFile() const;

    friend bool operator==(const SFTPFileAttributes&, const SFTPFileAttributes&) = default;
};

std::size_t hashValue(const SFTPFileAttributes& attributes);

}  // namespace kestrix
