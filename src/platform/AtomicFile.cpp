#include "platform/AtomicFile.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

namespace kestrix {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

std::string randomSuffix() {
    std::array<unsigned char, 8> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::system_error(std::make_error_code(std::errc::io_error), "random number generator failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Renames without replacing; the link + unlink pair serves file systems without RENAME_NOREPLACE.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        const int reason = errno;
        ::unlink(to.c_str());
        errno = reason;
        return false;
    }
    return true;
}

std::string describeSize(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::optional<std::string> readStoreFile(const std::filesystem::path& path, std::size_t limit) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        // Nothing there, also when a folder on the way is a file: writing will say why it cannot.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw UnreadableFileError(std::strerror(errno));
    }
    if (S_ISLNK(link.st_mode)) throw UnreadableFileError("is a symbolic link");
    if (S_ISDIR(link.st_mode)) throw UnreadableFileError("is a folder");
    if (!S_ISREG(link.st_mode)) throw UnreadableFileError("is not a regular file");
    // O_NONBLOCK keeps a FIFO swapped in after the check from stalling the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) throw UnreadableFileError("is a symbolic link");
        throw UnreadableFileError(std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw UnreadableFileError(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw UnreadableFileError(S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file");
    const auto tooLarge = [&] {
        return UnreadableFileError("is larger than " + describeSize(limit) + "; it was left as it is");
    };
    if (static_cast<std::uintmax_t>(info.st_size) > limit) throw tooLarge();
    std::string contents;
    contents.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    // Reads one byte past the expected end so a file that grew meanwhile is still held to the limit.
    for (;;) {
        if (filled == contents.size()) {
            if (contents.size() > limit) throw tooLarge();
            contents.resize(std::min(limit + 1, std::max<std::size_t>(contents.size() * 2, contents.size() + 4096)));
        }
        const ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw UnreadableFileError(std::strerror(errno));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) throw tooLarge();
    contents.resize(filled);
    return contents;
}

std::filesystem::path moveFileAside(const std::filesystem::path& path, std::string_view tag) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::string stem = path.string() + "." + std::string(tag) + "-" + std::to_string(seconds.count());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::filesystem::path aside = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
        if (renameWithoutReplacing(path, aside)) return aside;
        if (errno != EEXIST) fail("cannot move aside " + path.string());
    }
    errno = EEXIST;
    fail("cannot move aside " + path.string());
}

int createExclusiveFile(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    // The umask may have narrowed the mode; set it exactly.
    if (::fchmod(fd, mode) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int openOwnedFileForAppend(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

std::error_code probeFileWrite(const std::filesystem::path& file, std::size_t size) {
    const int existing = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (existing >= 0) {
        ::close(existing);
    } else if (errno != ENOENT) {
        return {errno, std::generic_category()};
    }
    auto probe = file;
    probe += ".probe-" + randomSuffix();
    try {
        writeFileAtomically(probe, std::string(size, '\n'));
    } catch (const std::system_error& error) {
        return error.code();
    }
    ::unlink(probe.c_str());
    return {};
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const auto temporary = folder / ("." + path.filename().string() + ".tmp-" + randomSuffix());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) fail("cannot create " + temporary.string());
    bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
    int reason = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        errno = reason;
        fail("cannot write " + temporary.string());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temporary.c_str());
        errno = reason;
        fail("cannot replace " + path.string());
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace kestrix
