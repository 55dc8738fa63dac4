#include "platform/AtomicFile.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>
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

TEST(StoreFile, ReadsOnlyRegularFilesWithinTheLimitAndLeavesTheRestInPlace) {
    test::TemporaryDirectory folder;
    const auto regular = folder.path() / "regular.json";
    std::ofstream(regular) << "12345678";
    const auto empty = folder.path() / "empty.json";
    std::ofstream{empty};
    const auto link = folder.path() / "link.json";
    fs::create_symlink(regular, link);
    const auto directory = folder.path() / "folder.json";
    fs::create_directory(directory);
    const auto fifo = folder.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        fs::path path;
        std::size_t limit;
        std::optional<std::string> contents;
        std::string error;
    };
    const std::vector<Case> cases{
        {"missing", folder.path() / "absent.json", 8, std::nullopt, ""},
        {"below a file", regular / "absent.json", 8, std::nullopt, ""},
        {"at the limit", regular, 8, "12345678", ""},
        {"empty", empty, 8, "", ""},
        {"over the limit", regular, 7, std::nullopt, "is larger than 7 bytes; it was left as it is"},
        {"symbolic link", link, 8, std::nullopt, "is a symbolic link"},
        {"folder", directory, 8, std::nullopt, "is a folder"},
        {"fifo", fifo, 8, std::nullopt, "is not a regular file"},
        {"device", "/dev/zero", 8, std::nullopt, "is not a regular file"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.error.empty()) {
            EXPECT_EQ(readStoreFile(testCase.path, testCase.limit), testCase.contents);
            continue;
        }
        try {
            readStoreFile(testCase.path, testCase.limit);
            ADD_FAILURE() << "read";
        } catch (const UnreadableFileError& error) {
            EXPECT_EQ(error.what(), testCase.error);
        }
    }
    EXPECT_EQ(read(regular), "12345678");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(storeFileSizeLimit, 16u * 1024 * 1024);
}

TEST(StoreFile, MovingAsideNeverReplacesAnEarlierFile) {
    test::TemporaryDirectory folder;
    const auto file = folder.path() / "prefs.json";
    std::ofstream(file) << "first";
    const auto first = moveFileAside(file, "unreadable");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(first), "first");
    const std::string prefix = file.string() + ".unreadable-";
    ASSERT_EQ(first.string().rfind(prefix, 0), 0u) << first;
    const long long seconds = std::stoll(first.string().substr(prefix.size()));

    // Whatever second the next move lands in, its plain name is already taken.
    for (long long later = seconds; later <= seconds + 3; ++later) {
        if (later != seconds) std::ofstream(prefix + std::to_string(later)) << "earlier";
    }
    std::ofstream(file) << "second";
    const auto second = moveFileAside(file, "unreadable");
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.string().ends_with("-1")) << second;
    EXPECT_EQ(read(first), "first");
    EXPECT_EQ(read(second), "second");
    for (long long later = seconds + 1; later <= seconds + 3; ++later) EXPECT_EQ(read(prefix + std::to_string(later)), "earlier");

    // A symbolic link is moved as itself, its target untouched.
    const auto target = folder.path() / "target.json";
    std::ofstream(target) << "target";
    fs::create_symlink(target, file);
    const auto movedLink = moveFileAside(file, "unreadable");
    EXPECT_TRUE(fs::is_symlink(movedLink));
    EXPECT_EQ(read(target), "target");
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
