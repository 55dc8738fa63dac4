#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace kestrix {

// Replaces the file at `path` with `contents` in one step: the bytes go to a new temporary file in the
// same folder (created with O_EXCL|O_NOFOLLOW and `mode`), are flushed to disk, then renamed over the
// target. The target is never left half-written. Throws std::system_error on failure.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0600);

// Opens a new regular file for appending; fails when anything already exists at `path` (a symbolic
// link included). The file gets exactly `mode`. Returns the descriptor or -1 with errno set.
int createExclusiveFile(const std::filesystem::path& path, mode_t mode = 0600);

// Opens an existing regular file owned by this user for appending, refusing symbolic links.
// Returns the descriptor or -1 with errno set.
int openOwnedFileForAppend(const std::filesystem::path& path);

}  // namespace kestrix
