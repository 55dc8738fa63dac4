#include <gtest/gtest.h>

#include <cstdarg>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "recording/SessionRecordingStore.hpp"
#include "support/TestEnvironment.hpp"

// Every file and folder creation of this test program, with the mode it asked for, while `watching` is on.
// The calls go straight to the kernel, so nothing else changes.
namespace {

struct Creation {
    std::string path;
    mode_t mode;
    bool folder;
};

bool watching = false;
std::vector<Creation>& creations() {
    static std::vector<Creation> list;
    return list;
}

int forwardOpen(const char* path, int flags, va_list arguments) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = static_cast<mode_t>(va_arg(arguments, int));
    if (watching && (flags & O_CREAT) != 0) creations().push_back({path, mode, false});
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = forwardOpen(path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = forwardOpen(path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" int mkdir(const char* path, mode_t mode) noexcept {
    if (watching) creations().push_back({path, mode, true});
    return static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

namespace kestrix {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(RecordingFileModes, FilesAreCreatedOwnerOnlyAndFoldersOwnerOnly) {
    test::TemporaryDirectory parent("modes");
    const auto folder = parent.path() / "a" / "b" / "Recordings";
    SessionRecordingStore store(folder);
    RecordingPayload payload;
    payload.recordingID = UUID::random();
    payload.title = "t";
    payload.startedAt = Date::fromUnixSeconds(1'700'000'000);
    Recording recording;
    recording.id = payload.recordingID;
    recording.title = "t";
    recording.startedAt = payload.startedAt;
    recording.payloadPath = "x";

    creations().clear();
    watching = true;
    store.savePayload(payload);
    store.saveIndex({recording});
    watching = false;

    std::size_t files = 0;
    std::size_t folders = 0;
    for (const auto& creation : creations()) {
        if (creation.path.rfind(parent.path().string(), 0) != 0) continue;
        if (creation.folder) {
            ++folders;
            EXPECT_EQ(creation.mode, 0700u) << creation.path;
        } else {
            ++files;
            // Only temporary files are created; the named files appear by rename.
            EXPECT_NE(creation.path.find(".tmp-"), std::string::npos) << creation.path;
            EXPECT_EQ(creation.mode, 0600u) << creation.path;
        }
    }
    EXPECT_EQ(files, 2u);
    EXPECT_GE(folders, 3u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / Recording::payloadFileName(payload.recordingID)), 0600u);
    EXPECT_EQ(modeOf(folder / "index.json"), 0600u);
}

TEST(RecordingFileModes, AChosenFolderKeepsItsOwnMode) {
    test::TemporaryDirectory folder("chosen");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    SessionRecordingStore store(folder.path());
    RecordingPayload payload;
    payload.recordingID = UUID::random();
    const auto saved = store.savePayload(payload);
    EXPECT_EQ(modeOf(folder.path()), 0755u);
    EXPECT_EQ(modeOf(saved.file), 0600u);
}

}  // namespace
}  // namespace kestrix
