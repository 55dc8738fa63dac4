#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace kestrix {

// An open local file descriptor. Failures throw std::filesystem::filesystem_error with the errno.
class SFTPLocalFile {
public:
    SFTPLocalFile() = default;
    explicit SFTPLocalFile(int descriptor) : fd_(descriptor) {}
    SFTPLocalFile(SFTPLocalFile&& other) noexcept;
    SFTPLocalFile& operator=(SFTPLocalFile&& other) noexcept;
    SFTPLocalFile(const SFTPLocalFile&) = delete;
    SFTPLocalFile& operator=(const SFTPLocalFile&) = delete;
    ~SFTPLocalFile();

    static SFTPLocalFile openForReading(const std::filesystem::path& path);

    int descriptor() const { return fd_; }
    // Up to into.size() bytes; 0 at the end of the file.
    std::size_t read(std::span<std::uint8_t> into, const std::filesystem::path& path);
    void writeAll(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);
    void sync(const std::filesystem::path& path);
    void close() noexcept;

private:
    int fd_ = -1;
};

// Size the file system reports for a local file (0 when it is not a regular file).
std::uint64_t sftpLocalFileSize(const std::filesystem::path& path);

// The owner-only file a download is written to, next to its destination, so that the final rename is
// one step on one file system. Its name is short whatever the destination's, so any name the folder
// takes also leaves room for it. Removed unless commit() moved it into place.
class SFTPPartialDownload {
public:
    // Created with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600; throws std::filesystem::filesystem_error.
    static SFTPPartialDownload create(const std::filesystem::path& destination);

    SFTPPartialDownload(SFTPPartialDownload&& other) noexcept;
    SFTPPartialDownload& operator=(SFTPPartialDownload&&) = delete;
    ~SFTPPartialDownload();

    const std::filesystem::path& path() const { return partial_; }
    // Appends, and has the disk write-back of every few MiB started off the caller's thread, so the final
    // flush is short and the writer never waits on the disk queue.
    void write(std::span<const std::uint8_t> bytes);
    // Flushes the data to disk, renames the file over the destination in one step, then flushes the folder.
    void commit();

private:
    SFTPPartialDownload(std::filesystem::path partial, std::filesystem::path destination, SFTPLocalFile file);

    class WriteBack;
    // Ends the write-back thread; the file stays open.
    void stopWriteBack() noexcept;

    std::filesystem::path partial_;
    std::filesystem::path destination_;
    SFTPLocalFile file_;
    std::uint64_t written_ = 0;
    std::uint64_t writeBackStart_ = 0;
    std::unique_ptr<WriteBack> writeBack_;  // made at the first write-back step
    bool committed_ = false;
};

}  // namespace kestrix
