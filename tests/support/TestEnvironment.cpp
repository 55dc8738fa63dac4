/*
 * Gives a test process its own home and runtime folders, and makes folders that refuse writes,
 * either by the immutable flag or by a small tmpfs filled to its last byte. Setup keeps both
 * folder paths in function-local statics that later calls read, so it has to run before a
 * temporary directory is made without a parent. The folder objects undo their work in their
 * destructors, where removal errors are ignored.
 */
#include "support/TestEnvironment.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kestrix::test {

namespace {
std::filesystem::path& homeSlot() {
    static std::filesystem::path home;
    return home;
}
std::filesystem::path& runtimeSlot() {
    static std::filesystem::path runtime;
    return runtime;
}
}  // namespace

void setUpProcessHome() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrix-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern has to be a writable buffer
    // and holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    std::filesystem::path home(pattern);
    homeSlot() = home;
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_STATE_HOME", ".local/state"},
        {"XDG_CACHE_HOME", ".cache"},
    };
    for (const auto& [variable, relative] : folders) {
        auto folder = home / relative;
        std::filesystem::create_directories(folder);
        // create_directories follows the process umask, so the mode is set to 0700 explicitly.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(variable, folder.c_str(), 1);
    }
    // The runtime folder holds UNIX sockets (at most 107 bytes a path), so it stays short whatever TMPDIR is,
    // as a desktop session's runtime folder does.
    std::string runtime = "/tmp/kxrt-XXXXXX";
    if (!mkdtemp(runtime.data())) throw std::runtime_error("mkdtemp failed");
    runtimeSlot() = runtime;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // No test may reach the user's agent, keyring or display session.
    unsetenv("SSH_AUTH_SOCK");
    unsetenv("SSH_AGENT_PID");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("KESTRIX_DEBUG_LOGGING");
}

void tearDownProcessHome() {
    std::error_code ignored;
    // KESTRIX_KEEP_TEST_HOME keeps both folders whatever its value, as only its presence is
    // tested.
    if (!homeSlot().empty() && !std::getenv("KESTRIX_KEEP_TEST_HOME")) {
        std::filesystem::remove_all(homeSlot(), ignored);
        std::filesystem::remove_all(runtimeSlot(), ignored);
    }
}

const std::filesystem::path& processHome() { return homeSlot(); }

const std::filesystem::path& processRuntimeFolder() { return runtimeSlot(); }

// Before setUpProcessHome() has run, processHome() is empty and the folder would be made in the
// working directory.
TemporaryDirectory::TemporaryDirectory(const std::string& prefix) : TemporaryDirectory(prefix, processHome()) {}

TemporaryDirectory::TemporaryDirectory(const std::string& prefix, const std::filesystem::path& parent) {
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

bool setImmutable(const std::filesystem::path& folder, bool immutable) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The flags are read first and only one bit is changed, so the folder's other attributes
        // survive the write back.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

std::filesystem::path fillerFile(const std::filesystem::path& folder) { return folder / ".filler"; }

}  // namespace

ImmutableFolder::ImmutableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    applied_ = setImmutable(folder_, true);
}

ImmutableFolder::~ImmutableFolder() { lift(); }

void ImmutableFolder::lift() {
    // Clearing applied_ makes a second call, such as the destructor's, do nothing. The flag has to
    // be gone before the folder's owner removes it, so a TemporaryDirectory around it must be
    // declared first.
    if (applied_) setImmutable(folder_, false);
    applied_ = false;
}

// folder_ is a member, so it is made before the mount and removed after the destructor body has
// detached the tmpfs.
SmallFileSystem::SmallFileSystem(const std::string& prefix, std::size_t bytes) : folder_(prefix) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
}

// Call this only when mounted() is true: it writes until the file system that holds path() takes
// no more.
void SmallFileSystem::fill() {
    const int fd = ::open(fillerFile(path()).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // Single bytes take what a whole block no longer fits into, so the loop ends only when even
    // one byte is refused.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

void SmallFileSystem::free() {
    std::error_code ignored;
    std::filesystem::remove(fillerFile(path()), ignored);
}

std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

void writeFileText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

FullFolder::FullFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    // The message is built from errno, so call this before anything else can change it.
    const auto failed = [this](const char* step) { unavailable_ = std::string(step) + ": " + std::strerror(errno); };
    // The new namespace belongs to the calling thread and stays with it after this object is gone.
    // Use and destroy the object on that thread, since other existing threads do not see the
    // mount.
    if (::unshare(CLONE_NEWNS) != 0) {
        failed("a mount namespace of its own (unshare)");
        return;
    }
    // Nothing mounted here reaches the other namespaces.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        failed("private mounts");
        return;
    }
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
        failed("a small tmpfs");
        return;
    }
    // Set before the filling starts, so that the destructor unmounts even when a later step fails.
    mounted_ = true;
    const int fd = ::open((folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        failed("the filler file");
        return;
    }
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // close() may change errno, so the error that ended the writes is saved first and put back
    // below for failed().
    const int error = errno;
    ::close(fd);
    // ENOSPC is the wanted end: with 4096-byte pages, 64k takes sixteen blocks and the seventeenth
    // write fails.
    if (error != ENOSPC) {
        errno = error;
        failed("filling the tmpfs");
    }
}

FullFolder::~FullFolder() {
    // Only the mount is undone; the folder itself stays for its owner to remove.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void FullFolder::makeRoom() {
    std::error_code ignored;
    std::filesystem::remove(folder_ / ".filler", ignored);
}

}  // namespace kestrix::test
