#include "platform/AtomicFile.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(AtomicFile, ReplacesContentsWithExactModeAndLeavesNoTemporary) {
    test::TemporaryDirectory folder;
    const auto file = folder.path() / "known_hosts.json";
    std::ofstream(file) << "old contents that are longer";
    fs::permissions(file, fs::perms(0644));
    writeFileAtomically(file, "new", 0600);
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailureLeavesTheOldFileInPlace) {
    test::TemporaryDirectory folder;
    const auto file = folder.path() / "a.json";
    std::ofstream(file) << "keep";
    EXPECT_THROW(writeFileAtomically(folder.path() / "missing" / "a.json", "x"), std::system_error);
    fs::create_directory(folder.path() / "a-dir");
    EXPECT_THROW(writeFileAtomically(folder.path() / "a-dir", "x"), std::system_error);  // cannot rename over a folder
    EXPECT_EQ(read(file), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

TEST(AtomicFile, ExclusiveCreateRefusesExistingItemsAndLinks) {
    test::TemporaryDirectory folder;
    const auto target = folder.path() / "victim";
    std::ofstream(target) << "untouched";
    const auto link = folder.path() / "link";
    fs::create_symlink(target, link);
    EXPECT_EQ(createExclusiveFile(link), -1);
    EXPECT_EQ(createExclusiveFile(target), -1);
    EXPECT_EQ(openOwnedFileForAppend(link), -1);
    EXPECT_EQ(read(target), "untouched");

    const mode_t previous = ::umask(0077);
    const int fd = createExclusiveFile(folder.path() / "new", 0640);
    ::umask(previous);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(mode(folder.path() / "new"), 0640u);
    const int again = openOwnedFileForAppend(folder.path() / "new");
    ASSERT_GE(again, 0);
    ::close(again);
}

TEST(PrivateDirectory, CreatesMissingLevelsAndRefusesSharedOrLinkedFolders) {
    test::TemporaryDirectory folder;
    const auto deep = folder.path() / "a" / "b" / "c";
    EXPECT_TRUE(paths::ensurePrivateDirectory(deep));
    EXPECT_EQ(mode(folder.path() / "a"), 0700u);
    EXPECT_EQ(mode(deep), 0700u);

    const auto shared = folder.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(0777));
    EXPECT_FALSE(paths::ensurePrivateDirectory(shared));
    EXPECT_EQ(mode(shared), 0777u);

    const auto linked = folder.path() / "linked";
    fs::create_directory_symlink(deep, linked);
    EXPECT_FALSE(paths::ensurePrivateDirectory(linked));
    EXPECT_FALSE(paths::ensurePrivateDirectory("relative/folder"));
}

TEST(XDGFolders, EnvironmentOrHomeDefaults) {
    EXPECT_EQ(paths::dataHome(), fs::path(std::getenv("XDG_DATA_HOME")));
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(paths::dataHome(), fs::path(std::getenv("HOME")) / ".local/share");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(paths::runtimeDirectory(), std::nullopt);
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(paths::temporaryDirectory(), fs::path("/tmp"));
}

}  // namespace
}  // namespace kestrix
