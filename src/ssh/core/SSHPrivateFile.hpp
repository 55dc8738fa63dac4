#pragma once

#include <filesystem>

// File helpers for the small private files under ~/.kestrix: missing folders made 0700 and a lock shared by the writers of a folder.
namespace kestrix::privatefile {

// Creates the missing folders of path with 0700; existing ones keep their permissions. Throws std::system_error.
void createDirectories(const std::filesystem::path& folder);

// An exclusive advisory lock on a folder, shared by every opener in this and other processes.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int descriptor_ = -1;
};

}  // namespace kestrix::privatefile
