/*
 * Creates private folders and holds an exclusive lock on a folder for the lifetime of a
 * FolderLock. System call failures are thrown as std::system_error.
 */
#include "ssh/core/SSHPrivateFile.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix::privatefile {

namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

void createDirectories(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    // Walks up to the nearest existing folder, collecting the missing ones deepest first; creation
    // below therefore runs in reverse.
    for (auto current = folder; !current.empty(); current = current.parent_path()) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), current.string());
            break;
        }
        if (errno != ENOENT) throwErrno(current.string());
        missing.push_back(current);
        if (current == current.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may create the folder after the check above.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) throwErrno(it->string());
        // mkdir's mode is reduced by the umask; chmod sets exactly 0700.
        if (::chmod(it->c_str(), 0700) != 0) throwErrno(it->string());
    }
}

FolderLock::FolderLock(const std::filesystem::path& folder) {
    descriptor_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) throwErrno(folder.string());
    while (::flock(descriptor_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // close may change errno, and the destructor does not run when a constructor throws.
        const int saved = errno;
        ::close(descriptor_);
        throw std::system_error(saved, std::generic_category(), folder.string());
    }
}

FolderLock::~FolderLock() {
    if (descriptor_ >= 0) ::close(descriptor_);  // closing releases the lock
}

}  // namespace kestrix::privatefile
