/*
 * Wraps local file descriptors and carries a download from a hidden partial file to its final
 * name. A download goes through create(), any number of write() calls and one commit(); if it is
 * dropped before the rename, the destructor deletes the partial file. While data arrives, a helper
 * thread flushes it in the background using the same descriptor, so that thread has to end before
 * the descriptor is closed. System call failures surface as filesystem_error, apart from those of
 * early flushes, closing, and the final folder flush.
 */
#include "sftp/SFTPLocalFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/AtomicFile.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

namespace {

[[noreturn]] void throwFileError(const char* operation, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(operation, path, std::error_code(error, std::system_category()));
}

}  // namespace

// The source is left with -1, so that only one object closes the descriptor.
SFTPLocalFile::SFTPLocalFile(SFTPLocalFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SFTPLocalFile& SFTPLocalFile::operator=(SFTPLocalFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; the self-assignment test
        // keeps this from closing the one being moved.
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SFTPLocalFile::~SFTPLocalFile() { close(); }

SFTPLocalFile SFTPLocalFile::openForReading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwFileError("open", path, errno);
    return SFTPLocalFile(fd);
}

std::size_t SFTPLocalFile::read(std::span<std::uint8_t> into, const std::filesystem::path& path) {
    for (;;) {
        const auto count = ::read(fd_, into.data(), into.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        // A signal that interrupts the call before any byte was read is no failure, so the read is
        // repeated.
        if (errno != EINTR) throwFileError("read", path, errno);
    }
}

void SFTPLocalFile::writeAll(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const auto count = ::write(fd_, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throwFileError("write", path, errno);
        }
        // write() may take fewer bytes than offered: if 3000 of 8000 are taken, the next round
        // offers the remaining 5000.
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
}

void SFTPLocalFile::sync(const std::filesystem::path& path) {
    if (::fsync(fd_) != 0) throwFileError("fsync", path, errno);
}

void SFTPLocalFile::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        // With -1 stored, a second close() does nothing, so the destructor may run after an
        // explicit close without hitting a reused descriptor number.
        fd_ = -1;
    }
}

std::uint64_t sftpLocalFileSize(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throwFileError("stat", path, errno);
    // st_size has no useful meaning as a transfer length for folders, pipes or devices, hence 0.
    // stat() follows symbolic links, so a link to a regular file reports the target's size.
    return S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

SFTPPartialDownload SFTPPartialDownload::create(const std::filesystem::path& destination) {
    // A bare name such as "a.txt" has an empty parent path, which cannot be opened as a folder;
    // "." stands for it here and in commit().
    const auto folder = destination.parent_path().empty() ? std::filesystem::path(".") : destination.parent_path();
    auto token = UUID::random().uuidString();
    std::erase(token, '-');
    // Twelve characters of the random token make a name of 23 characters, whatever the length of
    // the destination's name.
    auto partial = folder / (".kx" + token.substr(0, 12) + ".partial");
    const int fd = createExclusiveFile(partial, 0600);
    // Named after the destination: that is the file the user asked for.
    if (fd < 0) throwFileError("download", destination, errno);
    return SFTPPartialDownload(std::move(partial), destination, SFTPLocalFile(fd));
}

// Flushes what has been written so far to the disk while the download goes on, on a thread of its own: a
// flush waits for the device. The commit's fsync then has only the tail left. Early only: durability
// still comes from the fsync in commit().
class SFTPPartialDownload::WriteBack {
public:
    explicit WriteBack(int descriptor) : fd_(descriptor), thread_([this] { run(); }) {}
    ~WriteBack() {
        {
            // The flag is set under the lock so that run() cannot miss it between testing its
            // condition and going to sleep. A flush already running is waited for by join(); one
            // merely requested is dropped, which commit's fsync makes up for.
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // More has been written since the last flush began.
    void flushSoon() {
        {
            std::lock_guard guard(lock_);
            flushWanted_ = true;
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || flushWanted_; });
            if (stopping_) return;
            // Cleared before the flush begins, so that a request arriving during the flush sets it
            // again and causes another round.
            flushWanted_ = false;
            // The lock is released for the slow call, or flushSoon() would block the writer until
            // the device is done.
            guard.unlock();
            // One flush covers whatever was written meanwhile; a failure shows again in commit's fsync.
            ::fdatasync(fd_);
            guard.lock();
        }
    }

    const int fd_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool flushWanted_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the state above exists
};

void SFTPPartialDownload::write(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kWriteBackStep = 8 << 20;
    file_.writeAll(bytes, partial_);
    written_ += bytes.size();
    // Counts bytes since the last step, not calls: with writes of 32768 bytes, the 256th reaches 8
    // MiB and triggers a flush.
    if (written_ - writeBackStart_ >= kWriteBackStep) {
        if (!writeBack_) {
            // Failing to start a thread must not fail the download. writeBack_ then stays empty,
            // and the next step tries again.
            try {
                writeBack_ = std::make_unique<WriteBack>(file_.descriptor());
            } catch (const std::system_error&) {
            }
        }
        if (writeBack_) {
            writeBack_->flushSoon();
        } else {
            // No thread to spare: the write-back is only started here, since a flush would hold the transfer.
            ::sync_file_range(file_.descriptor(), static_cast<off_t>(writeBackStart_), static_cast<off_t>(written_ - writeBackStart_),
                              SYNC_FILE_RANGE_WRITE);
        }
        writeBackStart_ = written_;
    }
}

SFTPPartialDownload::SFTPPartialDownload(std::filesystem::path partial, std::filesystem::path destination, SFTPLocalFile file)
    : partial_(std::move(partial)), destination_(std::move(destination)), file_(std::move(file)) {}

// The helper thread refers to the WriteBack object on the heap and to the descriptor number,
// neither of which changes in a move, so it can keep running. Marking the source as committed
// stops its destructor from deleting the file.
SFTPPartialDownload::SFTPPartialDownload(SFTPPartialDownload&& other) noexcept
    : partial_(std::move(other.partial_)), destination_(std::move(other.destination_)), file_(std::move(other.file_)),
      written_(other.written_), writeBackStart_(other.writeBackStart_), writeBack_(std::move(other.writeBack_)),
      committed_(std::exchange(other.committed_, true)) {}

void SFTPPartialDownload::stopWriteBack() noexcept { writeBack_.reset(); }

SFTPPartialDownload::~SFTPPartialDownload() {
    // The thread must be gone before the close: the system may give the same descriptor number to
    // another file, which would then be flushed instead.
    stopWriteBack();
    file_.close();
    if (!committed_ && !partial_.empty()) ::unlink(partial_.c_str());
}

void SFTPPartialDownload::commit() {
    stopWriteBack();
    // The data must be on disk before the rename, or a crash could leave the destination name
    // pointing at incomplete contents. If this or the rename throws, committed_ is still false and
    // the destructor removes the partial file.
    file_.sync(partial_);
    file_.close();
    if (::rename(partial_.c_str(), destination_.c_str()) != 0) throwFileError("rename", destination_, errno);
    committed_ = true;
    const auto folder = destination_.parent_path().empty() ? std::filesystem::path(".") : destination_.parent_path();
    const int dirFD = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already taken effect, so a folder that cannot be opened does not turn the
    // download into a failure.
    if (dirFD >= 0) {
        ::fsync(dirFD);
        ::close(dirFD);
    }
}

}  // namespace kestrix
