/*
 * Writes through RuntimeLog's static functions and checks both outputs: the rotating log file, and
 * the platform log, caught by a sink or by a real datagram socket. The environment and the test
 * hooks are shared by the whole process, so the fixtures set them before a case and clear the
 * hooks after it. File checks follow the same path: write, flush, then read the file back, since
 * its content is only settled after the flush. The socket cases leave the file switched off and
 * look at the datagrams alone.
 */
#include "platform/RuntimeLog.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

// This is 2 MiB (2 * 1024 * 1024), the size a file may reach but not pass; the rotation tests
// compute their fill sizes from it.
constexpr std::uintmax_t limit = 2'097'152;
// "[2025-03-01T08:15:30.123Z] [INFO] [App] " plus the closing line feed.
constexpr std::size_t infoAppOverhead = 41;

// The rest of a file line after its "[yyyy-MM-ddTHH:mm:ss.SSSZ] " prefix; nothing when the prefix is malformed.
std::optional<std::string_view> afterTimestamp(std::string_view line) {
    // A 'd' stands for one digit and any other character must match itself. The shape is 27
    // characters long, which with "[INFO] [App] " (13) and the line feed makes the 41 above.
    constexpr std::string_view shape = "[dddd-dd-ddTdd:dd:dd.dddZ] ";
    if (line.size() < shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool ok = shape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == shape[i];
        if (!ok) return std::nullopt;
    }
    // The result is a view into the caller's buffer, so the line must outlive it.
    return line.substr(shape.size());
}

// One call of the sink, kept as owned strings because the sink is handed views.
struct PlatformEntry {
    int priority;
    std::string category;
    std::string text;
};

// Gives a case an empty state folder, file logging switched on and a sink that records what goes
// to the platform log.
class RuntimeLogTest : public testing::Test {
protected:
    void SetUp() override {
        // Start from no log folder, also when every case runs in one process.
        ASSERT_TRUE(RuntimeLog::flushForTesting());
        // Earlier lines were flushed above, so a late one can't bring the folder back after it is
        // removed below.
        const auto state = test::processHome() / ".local/state";
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        fs::remove_all(state / "Kestrix");
        setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
        // The sink captures this fixture, so TearDown must take it out before the fixture is
        // destroyed. The lock is there because messages may be written from several threads.
        RuntimeLog::setPlatformLogSinkForTesting([this](int priority, std::string_view category, std::string_view text) {
            std::lock_guard lock(mutex_);
            platform_.push_back({priority, std::string(category), std::string(text)});
        });
        // Taken after XDG_STATE_HOME is set, because the path is worked out from the environment.
        // Later changes to the variable don't move file_.
        file_ = RuntimeLog::logFileURL();
    }
    void TearDown() override { RuntimeLog::setPlatformLogSinkForTesting({}); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }
    static void fill(const fs::path& path, std::size_t bytes, char c = 'x') {
        fs::create_directories(path.parent_path());
        // A folder open to others is refused by the log, so a prepared one must be 0700 whatever
        // the umask is.
        fs::permissions(path.parent_path(), fs::perms::owner_all);
        std::ofstream(path, std::ios::binary) << std::string(bytes, c);
    }
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        // lstat reports a symbolic link itself and not its target.
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    // A failed assertion here leaves this helper but not the test that called it, which then runs
    // on.
    void writeAndFlush(RuntimeLog::Level level, std::string_view category, std::string_view message) {
        RuntimeLog::write(level, category, message);
        ASSERT_TRUE(RuntimeLog::flushForTesting());
    }
    // Number 1 is the most recently rotated file, "runtime.log.1"; higher numbers are older.
    fs::path generation(int n) const { return fs::path(file_.string() + "." + std::to_string(n)); }

    std::mutex mutex_;
    std::vector<PlatformEntry> platform_;
    fs::path file_;
};

TEST_F(RuntimeLogTest, LogFileLivesUnderTheStateFolder) {
    EXPECT_EQ(file_, fs::path(std::getenv("XDG_STATE_HOME")) / "Kestrix" / "logs" / "runtime.log");
    // Without the variable the path falls back to .local/state under HOME.
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(RuntimeLog::logFileURL(), fs::path(std::getenv("HOME")) / ".local/state/Kestrix/logs/runtime.log");
}

TEST_F(RuntimeLogTest, FileSwitchAcceptsExactlyOne) {
    // A null value means the variable is unset. Blanks around the 1 are not trimmed, so " 1" and
    // "1 " leave the file off.
    const std::vector<std::pair<const char*, bool>> cases = {
        {nullptr, false}, {"true", false}, {" 1", false}, {"0", false}, {"1 ", false}, {"1", true},
    };
    for (const auto& [value, enabled] : cases) {
        if (value) setenv("KESTRIX_DEBUG_LOGGING", value, 1);
        else unsetenv("KESTRIX_DEBUG_LOGGING");
        EXPECT_EQ(RuntimeLog::isFileLoggingEnabled(), enabled) << (value ? value : "(unset)");
        // The row that enables the file writes nothing, so the file must not exist afterwards and
        // the sink holds the five messages of the other rows.
        if (!enabled) writeAndFlush(RuntimeLog::Level::error, "SSH", "not for the file");
    }
    EXPECT_FALSE(fs::exists(file_));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(platform_.size(), 5u);  // the platform log still received every message
}

TEST_F(RuntimeLogTest, LevelsAndCategoriesMapToPlatformLoggersAndFileLabels) {
    struct Case {
        RuntimeLog::Level level;
        std::string category;
        int priority;
        std::string logger;
        std::string label;
    };
    // In the last two rows the category is unknown, "terminal" because case matters: the platform
    // log falls back to the SSH logger while the file keeps the name as given. Error and fault
    // share LOG_ERR, so just the file label tells them apart.
    const std::vector<Case> cases = {
        {RuntimeLog::Level::defaultLevel, "App", LOG_INFO, "App", "NOTICE"},
        {RuntimeLog::Level::info, "Terminal", LOG_INFO, "Terminal", "INFO"},
        {RuntimeLog::Level::debug, "SFTP", LOG_DEBUG, "SFTP", "DEBUG"},
        {RuntimeLog::Level::error, "SSH", LOG_ERR, "SSH", "ERROR"},
        {RuntimeLog::Level::fault, "RDP", LOG_ERR, "SSH", "FAULT"},
        {RuntimeLog::Level::info, "terminal", LOG_INFO, "SSH", "INFO"},
    };
    for (const auto& c : cases) writeAndFlush(c.level, c.category, "secret message");

    std::istringstream lines(read(file_));
    std::lock_guard lock(mutex_);
    ASSERT_EQ(platform_.size(), cases.size());
    // Each case was flushed before the next was written, so file lines and sink entries stand in
    // the order of the table.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].category + " " + cases[i].label);
        EXPECT_EQ(platform_[i].priority, cases[i].priority);
        EXPECT_EQ(platform_[i].category, cases[i].logger);
        EXPECT_EQ(platform_[i].text, "<private>");  // syslog never sees the message
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_TRUE(line.ends_with("] [" + cases[i].label + "] [" + cases[i].category + "] secret message")) << line;
    }
}

TEST_F(RuntimeLogTest, LineFormatHasUTCMillisecondTimestamp) {
    writeAndFlush(RuntimeLog::Level::info, "App", "hello world");
    const auto contents = read(file_);
    EXPECT_EQ(afterTimestamp(contents), "[INFO] [App] hello world\n") << contents;
}

TEST_F(RuntimeLogTest, ControlCharactersCannotForgeALine) {
    // Mixes a line feed, carriage return, escape, tab, backslash, DEL, the two-byte control U+0085
    // and a lone 0xFF that is not valid UTF-8. The category carries a line feed too, as it also
    // ends up in the line.
    writeAndFlush(RuntimeLog::Level::info, "App\n[FAKE]", "first\n[2025-01-01T00:00:00.000Z] [ERROR] [SSH] forged\r\x1b[2K\t\\ \x7f\xc2\x85 \xff end");
    const auto contents = read(file_);
    ASSERT_EQ(std::count(contents.begin(), contents.end(), '\n'), 1) << contents;
    // The backslash is doubled, so a typed "\n" can't be mistaken for an escaped line feed. U+0085
    // is shown as a code point, and the invalid byte as its hex value.
    EXPECT_TRUE(contents.ends_with(
        "] [INFO] [App\\n[FAKE]] first\\n[2025-01-01T00:00:00.000Z] [ERROR] [SSH] forged\\r\\x1B[2K\\t\\\\ \\x7F\\u{0085} \\xFF end\n"))
        << contents;
}

TEST_F(RuntimeLogTest, NewFolderIs0700AndNewFileIs0600) {
    const mode_t previous = ::umask(0);  // the modes must not depend on the umask
    // The flush inside makes sure the folder and file are created before the old umask is put
    // back.
    writeAndFlush(RuntimeLog::Level::info, "App", "x");
    ::umask(previous);
    EXPECT_EQ(mode(file_.parent_path()), 0700u);
    EXPECT_EQ(mode(file_.parent_path().parent_path()), 0700u);
    EXPECT_EQ(mode(file_), 0600u);
}

TEST_F(RuntimeLogTest, ExistingPrivateFolderIsUsedAndKeepsItsMode) {
    fs::create_directories(file_.parent_path());
    fs::permissions(file_.parent_path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    writeAndFlush(RuntimeLog::Level::info, "App", "x");
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_EQ(mode(file_.parent_path()), 0700u);
}

// Group and others may read a 0755 folder. The log neither writes there nor tightens the mode, so
// the line is missing from the file.
TEST_F(RuntimeLogTest, FolderOpenToOthersIsRefusedAndLeftAlone) {
    fs::create_directories(file_.parent_path());
    fs::permissions(file_.parent_path(), fs::perms(0755));
    writeAndFlush(RuntimeLog::Level::info, "App", "x");
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(mode(file_.parent_path()), 0755u);
}

TEST_F(RuntimeLogTest, LinesAreDroppedSilentlyWhenTheFolderCannotBeMade) {
    fs::create_directories(file_.parent_path().parent_path());
    // With a plain file at the folder's path, creating the folder fails. The write still returns
    // normally and the platform log gets its entry.
    std::ofstream(file_.parent_path()) << "a plain file where the folder should be";
    writeAndFlush(RuntimeLog::Level::error, "SSH", "lost");
    EXPECT_TRUE(fs::is_regular_file(file_.parent_path()));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(platform_.size(), 1u);
}

TEST_F(RuntimeLogTest, SymbolicLinkInPlaceOfTheFileIsNotFollowed) {
    test::TemporaryDirectory elsewhere;
    const auto target = elsewhere.path() / "victim";
    std::ofstream(target) << "untouched";
    fs::create_directories(file_.parent_path());
    fs::permissions(file_.parent_path(), fs::perms::owner_all);
    // The target exists and could be written, so unchanged content shows that the link was not
    // opened for appending.
    fs::create_symlink(target, file_);
    writeAndFlush(RuntimeLog::Level::info, "App", "x");
    EXPECT_EQ(read(target), "untouched");
}

TEST_F(RuntimeLogTest, LineThatWouldPassTheLimitRotatesFirst) {
    fill(file_, 2'097'000);
    // The line is 153 bytes with its overhead, and 2,097,000 + 153 = 2,097,153 is one byte over
    // the limit, so the old file moves to .1 before the line is written.
    writeAndFlush(RuntimeLog::Level::info, "App", std::string(153 - infoAppOverhead, 'm'));
    EXPECT_EQ(fs::file_size(generation(1)), 2'097'000u);
    EXPECT_EQ(fs::file_size(file_), 153u);
    EXPECT_EQ(mode(file_), 0600u);
}

TEST_F(RuntimeLogTest, FileMayReachExactlyTheLimitThenTheNextLineRotates) {
    fill(file_, 2'097'000);
    // One byte less than in the test before: 2,097,000 + 152 is exactly the limit, which is still
    // allowed. Any further line then rotates, leaving a new file of 41 + 4 = 45 bytes.
    writeAndFlush(RuntimeLog::Level::info, "App", std::string(152 - infoAppOverhead, 'm'));
    EXPECT_FALSE(fs::exists(generation(1)));
    EXPECT_EQ(fs::file_size(file_), limit);
    writeAndFlush(RuntimeLog::Level::info, "App", "next");
    EXPECT_EQ(fs::file_size(generation(1)), limit);
    EXPECT_EQ(fs::file_size(file_), infoAppOverhead + 4);
}

TEST_F(RuntimeLogTest, RotationShiftsGenerationsAndDropsTheOldest) {
    // Each file has its own content so that it can be followed: .3 is dropped, "22" moves from .2
    // to .3, "1" from .1 to .2, and the full file becomes .1.
    fill(file_, limit, 'c');
    fill(generation(1), 1, '1');
    fill(generation(2), 2, '2');
    fill(generation(3), 3, '3');
    writeAndFlush(RuntimeLog::Level::info, "App", "new");
    EXPECT_EQ(read(generation(3)), "22");
    EXPECT_EQ(read(generation(2)), "1");
    EXPECT_EQ(fs::file_size(generation(1)), limit);
    EXPECT_TRUE(read(file_).ends_with("] new\n"));
}

TEST_F(RuntimeLogTest, OversizedLineRotatesEvenAnEmptyFileAndIsWrittenWhole) {
    fill(file_, 0);
    // With its overhead the line takes 2,097,203 bytes and can't fit in any file. The empty file
    // is rotated all the same, and the line is neither cut nor split.
    const std::string huge(limit + 10, 'h');
    writeAndFlush(RuntimeLog::Level::info, "App", huge);
    EXPECT_TRUE(fs::exists(generation(1)));
    EXPECT_EQ(fs::file_size(generation(1)), 0u);
    EXPECT_EQ(fs::file_size(file_), huge.size() + infoAppOverhead);
    // The oversized file is already past the limit, so even a short line rotates it and pushes the
    // empty one on to .2.
    writeAndFlush(RuntimeLog::Level::info, "App", "small");
    EXPECT_EQ(fs::file_size(generation(1)), huge.size() + infoAppOverhead);
    EXPECT_EQ(fs::file_size(generation(2)), 0u);
    EXPECT_EQ(fs::file_size(file_), infoAppOverhead + 5);
}

TEST_F(RuntimeLogTest, FileRemovedFromOutsideIsCreatedAgain) {
    writeAndFlush(RuntimeLog::Level::info, "App", "before");
    // Renaming keeps the old file alive under another name, so a writer that went on using it
    // would put "after" there instead of in a new file.
    fs::rename(file_, generation(9));
    writeAndFlush(RuntimeLog::Level::info, "App", "after");
    EXPECT_TRUE(read(generation(9)).ends_with("] before\n"));
    EXPECT_TRUE(read(file_).ends_with("] after\n"));
    EXPECT_EQ(mode(file_), 0600u);
}

TEST_F(RuntimeLogTest, LinesFromManyThreadsArriveWholeAndInOrderPerThread) {
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                RuntimeLog::write(RuntimeLog::Level::debug, "Terminal", "t" + std::to_string(t) + " n" + std::to_string(i));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    ASSERT_TRUE(RuntimeLog::flushForTesting());

    std::istringstream lines(read(file_));
    // The next index expected from each thread. Threads may interleave freely, but the lines of
    // one thread must count up from 0 without gaps or repeats.
    std::vector<int> next(threads, 0);
    constexpr std::string_view prefix = "[DEBUG] [Terminal] t";
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const auto rest = afterTimestamp(line);
        ASSERT_TRUE(rest && rest->starts_with(prefix)) << line;
        const auto body = rest->substr(prefix.size());  // "<thread> n<index>"
        // Reads a single digit, so the thread count can't go above 10 without changing this
        // parsing.
        const int t = body[0] - '0';
        ASSERT_TRUE(t >= 0 && t < threads && body.substr(1, 2) == " n") << line;
        EXPECT_EQ(std::stoi(std::string(body.substr(3))), next[t]++) << line;
        ++count;
    }
    // Catches lines lost at the end of a thread's run, which leave no gap in the numbering. The
    // 800 lines take about 43 kB, too little to rotate.
    EXPECT_EQ(count, threads * perThread);
}

// The syslog client on a socket path of its own, with no sink in between.
class SyslogSocketTest : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("KESTRIX_DEBUG_LOGGING");
        RuntimeLog::setPlatformLogSocketForTesting(socket_);
    }
    void TearDown() override {
        // The receiver stays -1 in a case that hasn't called listen().
        if (receiver_ >= 0) ::close(receiver_);
        RuntimeLog::setPlatformLogSocketForTesting({});
    }
    // A syslog daemon's socket at the client's path.
    void listen() {
        receiver_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(receiver_, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Strictly less, because strcpy also writes the terminating zero into sun_path.
        ASSERT_LT(socket_.native().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, socket_.c_str());
        ASSERT_EQ(::bind(receiver_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    // Takes one datagram, which is one log line, without waiting. An empty result right after
    // write() therefore means nothing had been sent by the time it returned.
    std::optional<std::string> received() const {
        char buffer[512];
        const auto size = ::recv(receiver_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (size < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(size));
    }

    // Must be declared before socket_, whose initializer uses its path.
    test::TemporaryDirectory folder_{"runtime-log-syslog"};
    fs::path socket_ = folder_.path() / "log";
    int receiver_ = -1;
};

// Without a syslog socket the client tries once, not once per line, and a socket that appears later is not
// tried at once either.
TEST_F(SyslogSocketTest, NoSocketIsTriedOnceForManyLines) {
    for (int i = 0; i < 500; ++i) RuntimeLog::write(RuntimeLog::Level::info, "App", "line " + std::to_string(i));
    EXPECT_EQ(RuntimeLog::platformLogConnectAttemptsForTesting(), 1u);
    listen();
    RuntimeLog::write(RuntimeLog::Level::error, "SSH", "later");
    EXPECT_EQ(RuntimeLog::platformLogConnectAttemptsForTesting(), 1u);
    EXPECT_FALSE(received());
}

// With a socket every line goes over the one connection, priority and logger in front, the text kept private.
TEST_F(SyslogSocketTest, LinesShareOneConnection) {
    // Has to come before the first write, since a failed connection is not tried again at once.
    listen();
    const std::string pid = std::to_string(::getpid());
    for (int i = 0; i < 50; ++i) {
        RuntimeLog::write(i % 2 ? RuntimeLog::Level::error : RuntimeLog::Level::debug, "Terminal", "secret " + std::to_string(i));
        const auto line = received();
        ASSERT_TRUE(line) << i;
        // The number is facility times 8 plus severity: user (1) with error (3) gives 11, with
        // debug (7) gives 15.
        EXPECT_TRUE(line->starts_with(i % 2 ? "<11>" : "<15>")) << *line;
        EXPECT_TRUE(line->ends_with(" Kestrix[" + pid + "]: [Terminal] <private>")) << *line;
    }
    EXPECT_EQ(RuntimeLog::platformLogConnectAttemptsForTesting(), 1u);
}

}  // namespace
}  // namespace kestrix
