#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace kestrix {

// Replaces the file at `path` with `contents` in one step: the bytes go to a new temporary file in the
// same folder (created with O_EXCL|O_NOFOLLOW and `mode`), are flushed to disk, then renamed over the
// target. The target is never left half-written. Throws std::system_error on failure.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0600);

// Why a store's file was not written: the file and the system's error.
struct StoreWriteFailure {
    std::filesystem::path file;
    std::error_code error;

    friend bool operator==(const StoreWriteFailure&, const StoreWriteFailure&) = default;
};

// What writing `size` bytes in place of `file` meets now: the error of opening the file for writing, or of
// writing a file of that size in its folder (removed again); an empty code when both work. Tells why a
// write that gave no reason of its own failed.
std::error_code probeFileWrite(const std::filesystem::path& file, std::size_t size);

// Opens a new regular file for appending; fails when anything already exists at `path` (a symbolic
// link included). The file gets exactly `mode`. Returns the descriptor or -1 with errno set.
int createExclusiveFile(const std::filesystem::path& path, mode_t mode = 0600);

// Opens an existing regular file owned by this user for appending, refusing symbolic links.
// Returns the descriptor or -1 with errno set.
int openOwnedFileForAppend(const std::filesystem::path& path);

// The most a store reads of one of its files.
inline constexpr std::size_t storeFileSizeLimit = 16 * 1024 * 1024;

// A store file exists but cannot be used; the text says why without naming the path.
class UnreadableFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a whole regular file of at most `limit` bytes; nothing when no file is at `path`. A symbolic
// link, a folder, a FIFO or device and a file over the limit throw UnreadableFileError and are left as
// they are; opening never blocks.
std::optional<std::string> readStoreFile(const std::filesystem::path& path, std::size_t limit = storeFileSizeLimit);

// Renames `path` to "<path>.<tag>-<unix seconds>" (then "-1", "-2", … when taken) without ever
// replacing an existing file. Returns the new path; throws std::system_error on failure.
std::filesystem::path moveFileAside(const std::filesystem::path& path, std::string_view tag);

}  // namespace kestrix
