#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kestrix::test {

// Points HOME and the XDG folders at a fresh private folder for this process (the test and benchmark mains
// call it first), and removes that folder again.
void setUpProcessHome();
void tearDownProcessHome();

// The private folder this test process runs in; HOME and the XDG folders point inside it.
const std::filesystem::path& processHome();

// The short private folder XDG_RUNTIME_DIR points at; UNIX sockets go below it.
const std::filesystem::path& processRuntimeFolder();

// The whole content of a file, empty when it cannot be read.
std::string readFileText(const std::filesystem::path& path);

// `text` as one word for a POSIX shell: in single quotes, each quote in it closed, escaped and reopened.
std::string shellQuoted(const std::string& text);

// Writes a file whole, making its folder first.
void writeFileText(const std::filesystem::path& path, const std::string& text);

// A fresh folder below processHome() (or the given parent), removed when the object goes away.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix = "tmp");
    TemporaryDirectory(const std::string& prefix, const std::filesystem::path& parent);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// While it lives, `folder` carries the immutable flag: no file in it can be made, replaced or removed, by
// root either. applied() is false where the file system has no such flag; lift() clears it early.
class ImmutableFolder {
public:
    explicit ImmutableFolder(std::filesystem::path folder);
    ~ImmutableFolder();
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    bool applied() const { return applied_; }
    void lift();

private:
    std::filesystem::path folder_;
    bool applied_ = false;
};

// A small tmpfs mounted on a fresh folder below processHome(), unmounted and removed when the object goes
// away. mounted() is false where this process may not mount. fill() takes every free byte.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& prefix, std::size_t bytes = 64 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return folder_.path(); }
    void fill();
    // Frees what fill() took.
    void free();

private:
    TemporaryDirectory folder_;
    bool mounted_ = false;
};

// While alive, `folder` is a small file system of its own that is full: a new file can be made in it, but
// writing into one fails with ENOSPC, as on a disk that is full. The file system is mounted in a mount
// namespace of the calling thread alone, which needs root; `unavailable()` says why when it could not be.
class FullFolder {
public:
    explicit FullFolder(std::filesystem::path folder);
    ~FullFolder();
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    const std::string& unavailable() const { return unavailable_; }
    // Frees the space that filled it.
    void makeRoom();

private:
    std::filesystem::path folder_;
    std::string unavailable_;
    bool mounted_ = false;
};

}  // namespace kestrix::test
