#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sftp/SFTPFileAttributes.hpp"

namespace kestrix {

// One name of a NAME answer; `path` is the filename exactly as the server sent it.
struct SFTPDirectoryEntry {
    std::string path;
    std::string name;
    std::string longName;
    SFTPFileAttributes attributes;

    const std::string& id() const { return path; }
    bool isDirectory() const { return attributes.isDirectory(); }

    friend bool operator==(const SFTPDirectoryEntry&, const SFTPDirectoryEntry&) = default;
};

std::size_t hashValue(const SFTPDirectoryEntry& entry);

// "." and ".." as they are; otherwise the last slash-separated component, trailing slashes ignored.
std::string sftpDisplayName(std::string_view filename);

// Folders first, then the rest, each by name in the user's locale without regard to case; stable.
void sortDirectoryEntries(std::vector<SFTPDirectoryEntry>& entries);

}  // namespace kestrix
