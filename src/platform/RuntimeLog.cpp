/*
 * Reports log calls to syslog and, when file logging is on, appends the full line to a rotated
 * file. write() handles syslog on the calling thread, then queues the file line for one background
 * thread that formats, rotates and writes. Syslog gets the priority, a category and a fixed
 * placeholder, while the message text goes to the file alone. The writer and the socket are
 * process-wide objects, each with its own mutex, and a failure on either path drops the line
 * without telling the caller.
 */
#include "platform/RuntimeLog.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <unicode/utf8.h>

#include "platform/AtomicFile.hpp"
#include "platform/DateFormatter.hpp"
#include "platform/Paths.hpp"

namespace kestrix::RuntimeLog {

namespace {

// The live file and three older ones take about 8 MiB together, as long as no single line exceeds
// this limit.
constexpr std::uintmax_t maximumFileBytes = 2'097'152;
constexpr int rotatedGenerations = 3;

// Holds its own copies, because the views passed to write() may be gone by the time the writer
// thread reads the line.
struct FileLine {
    std::string label;
    std::string category;
    std::string message;
};

// Keeps one log entry on one line of the file: line breaks, control characters and broken bytes
// become visible escapes. The backslash is doubled so that a literal \n in a message can be told
// from an escaped line break.
void appendEscaped(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    char buffer[16];
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the character, or past the bytes that form none, and then sets c
        // negative. A lone 0xFF byte comes out as \xFF.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // Not UTF-8: show each offending byte.
            for (int32_t j = start; j < i; ++j) {
                std::snprintf(buffer, sizeof buffer, "\\x%02X", bytes[j]);
                out += buffer;
            }
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\\': out += "\\\\"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
            out += buffer;
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            std::snprintf(buffer, sizeof buffer, "\\u{%04X}", static_cast<unsigned>(c));
            out += buffer;
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
}

// Generation 0 is the live file; generation 2 of runtime.log is runtime.log.2.
std::filesystem::path numbered(const std::filesystem::path& file, int generation) {
    if (generation == 0) return file;
    auto path = file;
    path += "." + std::to_string(generation);
    return path;
}

bool itemExists(const std::filesystem::path& path) {
    struct stat info {};
    // lstat makes a symbolic link count as existing even when its target is missing.
    return ::lstat(path.c_str(), &info) == 0;
}

// The single background writer: every file operation happens on its thread, in submission order.
class FileWriter {
public:
    static FileWriter& shared() {
        // Made once and never destroyed, so lines queued at exit cannot touch a dead object.
        static FileWriter* writer = new FileWriter();
        return *writer;
    }

    void enqueue(FileLine line) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(line));
            // Counted under the same lock as the push, so that flush() never sees a queued line
            // that is not in its target.
            ++submitted_;
        }
        wake_.notify_one();
    }

    bool flush(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The target is fixed at the call. With 5 lines submitted and 3 completed, the wait ends
        // at 5 even if other threads queue more meanwhile.
        const auto target = submitted_;
        return done_.wait_for(lock, timeout, [&] { return completed_ >= target; });
    }

private:
    FileWriter() {
        // Started in the constructor body, when the members declared further down are already
        // initialised. The detached thread may keep using this because shared() never destroys the
        // object.
        std::thread([this] { run(); }).detach();
    }

    void run() {
        // Linux allows 15 characters in a thread name; a longer one is refused.
        pthread_setname_np(pthread_self(), "kestrix-logs");
        // Background priority: log files must never compete with the work being logged.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        for (;;) {
            FileLine line;
            {
                // The lock covers only taking the line out, so callers can queue more while the
                // file is being written.
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty(); });
                line = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                appendLine(line);
            } catch (...) {
                // The line is lost; the log never reports failures.
            }
            {
                std::lock_guard lock(mutex_);
                // Lines that failed count as well, otherwise flush() would wait for them until its
                // timeout.
                ++completed_;
            }
            done_.notify_all();
        }
    }

    void appendLine(const FileLine& line) {
        if (!formatter_) formatter_.emplace("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", DateFormatter::Zone::utc);
        std::string text;
        text.reserve(line.message.size() + line.category.size() + 48);
        text += '[';
        text += formatter_->string(Date::now());
        text += "] [";
        text += line.label;
        text += "] [";
        // Category and message come from the caller and need escaping; the label is one of the
        // fixed words of levelLabel().
        appendEscaped(text, line.category);
        text += "] ";
        appendEscaped(text, line.message);
        text += '\n';

        const auto file = logFileURL();
        if (file.empty()) return;
        if (!paths::ensurePrivateDirectory(file.parent_path())) return;
        // Must run before openFileHandle(), since it closes a cached handle that no longer belongs
        // to the path. The size passed is that of the escaped text, the bytes that will be
        // written.
        if (!rotateIfNeeded(file, text.size())) return;
        const int fd = openFileHandle(file);
        if (fd < 0) return;
        std::string_view rest(text);
        while (!rest.empty()) {
            // write() may take only part of the text, so the loop goes on with the remainder and
            // repeats a call interrupted by a signal.
            const ssize_t written = ::write(fd, rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    bool rotateIfNeeded(const std::filesystem::path& file, std::uintmax_t incoming) {
        struct stat info {};
        const bool exists = ::lstat(file.c_str(), &info) == 0;
        // A file removed or replaced from outside gets a fresh handle instead of feeding a detached one.
        if (cachedFd_ >= 0 && (!exists || info.st_dev != cachedDevice_ || info.st_ino != cachedInode_)) closeCachedHandle();
        const std::uintmax_t size = exists ? static_cast<std::uintmax_t>(info.st_size) : 0;
        // A file of 2,097,100 bytes takes a 52-byte line and is then exactly full; a 53-byte line
        // rotates first.
        if (size + incoming <= maximumFileBytes) return true;
        closeCachedHandle();
        // Goes from the oldest down so that no file is overwritten: .3 is deleted, .2 becomes .3,
        // .1 becomes .2 and the live file becomes .1. Gaps are skipped, and a failed step gives up
        // the line.
        for (int generation = rotatedGenerations; generation >= 1; --generation) {
            const auto target = numbered(file, generation);
            const auto source = numbered(file, generation - 1);
            if (itemExists(target) && ::unlink(target.c_str()) != 0) return false;
            if (itemExists(source) && ::rename(source.c_str(), target.c_str()) != 0) return false;
        }
        return true;
    }

    int openFileHandle(const std::filesystem::path& file) {
        if (cachedFd_ >= 0) return cachedFd_;
        int fd = openOwnedFileForAppend(file);
        // Creates the file only when there was none; other open errors drop the line. errno must
        // still be the one set by the open above.
        if (fd < 0 && errno == ENOENT) fd = createExclusiveFile(file, 0600);
        if (fd < 0) return -1;
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            return -1;
        }
        cachedFd_ = fd;
        // Device and inode identify the opened file, so rotateIfNeeded() can tell when the path
        // leads to another one.
        cachedDevice_ = info.st_dev;
        cachedInode_ = info.st_ino;
        return fd;
    }

    void closeCachedHandle() {
        if (cachedFd_ < 0) return;
        ::close(cachedFd_);
        cachedFd_ = -1;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<FileLine> queue_;
    std::uint64_t submitted_ = 0;
    std::uint64_t completed_ = 0;

    // Touched only on the writer thread.
    int cachedFd_ = -1;
    dev_t cachedDevice_ = 0;
    ino_t cachedInode_ = 0;
    std::optional<DateFormatter> formatter_;
};

// A function-local static is built at first use, so logging also works while other static objects
// are still being set up.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

// Read or change the slot only while holding sinkMutex().
PlatformLogSink& sinkSlot() {
    static PlatformLogSink sink;
    return sink;
}

// Matches exactly, so "sftp" falls to "SSH" like any unknown name. Returning literals keeps the
// view valid after the caller's category is gone.
std::string_view loggerCategory(std::string_view category) {
    if (category == "Terminal") return "Terminal";
    if (category == "App") return "App";
    if (category == "SFTP") return "SFTP";
    return "SSH";
}

int platformPriority(Level level) {
    switch (level) {
    case Level::error:
    case Level::fault: return LOG_ERR;
    case Level::info:
    case Level::defaultLevel: return LOG_INFO;
    case Level::debug: return LOG_DEBUG;
    }
    // Reached only by a value outside the enumeration.
    return LOG_DEBUG;
}

// The syslog socket, connected once and kept. Without one (no syslog daemon), the next try waits a minute:
// syslog(3) itself would open and connect a socket again for every line.
class SyslogSocket {
public:
    static constexpr auto retryInterval = std::chrono::seconds(60);

    static SyslogSocket& shared() {
        static SyslogSocket* socket = new SyslogSocket();
        return *socket;
    }

    void send(int priority, std::string_view logger, std::string_view text) {
        std::lock_guard lock(mutex_);
        // The mutex stays held through connecting and sending, so no other thread can close or
        // replace fd_ in between.
        if (fd_ < 0 && !connect()) return;
        char stamp[32];
        const std::time_t seconds = std::time(nullptr);
        std::tm local {};
        ::localtime_r(&seconds, &local);
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
        char line[256];
        // The number in angle brackets joins facility and severity: LOG_USER is 8 and LOG_ERR is
        // 3, so an error starts with <11>.
        const int length = std::snprintf(line, sizeof line, "<%d>%s Kestrix[%d]: [%.*s] %.*s", LOG_USER | priority, stamp,
                                         static_cast<int>(::getpid()), static_cast<int>(logger.size()), logger.data(),
                                         static_cast<int>(text.size()), text.data());
        if (length <= 0) return;
        // snprintf returns the length the full text would have had, so a longer line is capped at
        // the 255 bytes really in the buffer.
        const auto size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
        // MSG_DONTWAIT keeps a slow daemon from blocking the logging thread, and MSG_NOSIGNAL
        // prevents a SIGPIPE.
        if (::send(fd_, line, size, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return;
        // A full queue drops the line; a daemon gone closes the socket until the next try.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR) return;
        ::close(fd_);
        fd_ = -1;
    }

    void reset(std::filesystem::path path) {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        // Without this the next line could still be held back by the retry interval of the old
        // socket.
        lastTry_.reset();
        attempts_ = 0;
        path_ = path.empty() ? std::filesystem::path("/dev/log") : std::move(path);
    }

    std::uint64_t attempts() {
        std::lock_guard lock(mutex_);
        return attempts_;
    }

private:
    // Expects mutex_ to be held and fd_ to be closed.
    bool connect() {
        const auto now = std::chrono::steady_clock::now();
        if (lastTry_ && now - *lastTry_ < retryInterval) return false;
        // Set before the attempt, so a failed one also starts the minute. After a lost connection,
        // the wait likewise counts from the last try, not from the loss.
        lastTry_ = now;
        ++attempts_;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto& text = path_.native();
        // The path needs room for its ending NUL; one that fills sun_path completely is refused.
        if (text.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }

    std::mutex mutex_;
    int fd_ = -1;
    std::optional<std::chrono::steady_clock::time_point> lastTry_;
    std::uint64_t attempts_ = 0;
    std::filesystem::path path_ = "/dev/log";
};

void sendToPlatformLog(Level level, std::string_view category) {
    const int priority = platformPriority(level);
    const auto logger = loggerCategory(category);
    // syslog cannot redact an argument, so the message itself never goes there; the file copy keeps it.
    constexpr std::string_view privateText = "<private>";
    {
        std::lock_guard lock(sinkMutex());
        if (sinkSlot()) {
            // The sink runs with the mutex held, so it must not call write() or replace the sink
            // itself: the mutex is not recursive.
            sinkSlot()(priority, logger, privateText);
            return;
        }
    }
    SyslogSocket::shared().send(priority, logger, privateText);
}

}  // namespace

void write(Level level, std::string_view category, std::string_view message) {
    try {
        sendToPlatformLog(level, category);
        if (!isFileLoggingEnabled()) return;
        FileWriter::shared().enqueue(FileLine{std::string(levelLabel(level)), std::string(category), std::string(message)});
    } catch (...) {
        // Logging never fails its caller.
    }
}

// An empty path means that neither folder is known, and the writer then drops the line.
std::filesystem::path logFileURL() {
    if (auto state = paths::stateHome()) return *state / "Kestrix" / "logs" / "runtime.log";
    if (auto runtime = paths::runtimeDirectory()) return *runtime / "Kestrix" / "logs" / "runtime.log";
    return {};
}

bool isFileLoggingEnabled() {
    // Read at each call; values other than exactly "1", such as "true", leave file logging off.
    const char* value = std::getenv("KESTRIX_DEBUG_LOGGING");
    return value && std::strcmp(value, "1") == 0;
}

std::string_view levelLabel(Level level) {
    switch (level) {
    case Level::error: return "ERROR";
    case Level::fault: return "FAULT";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::defaultLevel: break;
    }
    return "NOTICE";
}

// With nothing queued this returns true at once, though it still starts the writer thread if none
// ran yet.
bool flushForTesting(std::chrono::milliseconds timeout) { return FileWriter::shared().flush(timeout); }

void setPlatformLogSinkForTesting(PlatformLogSink sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void setPlatformLogSocketForTesting(std::filesystem::path socket) { SyslogSocket::shared().reset(std::move(socket)); }

std::uint64_t platformLogConnectAttemptsForTesting() { return SyslogSocket::shared().attempts(); }

}  // namespace kestrix::RuntimeLog
