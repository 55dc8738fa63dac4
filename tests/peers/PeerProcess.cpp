#include "peers/PeerProcess.hpp"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/close_range.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <sys/prctl.h>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <arpa/inet.h>

extern char** environ;

namespace kestrix::test {
namespace {

pid_t spawnLogged(const std::filesystem::path& executable, const std::vector<std::string>& arguments, const std::filesystem::path& logFile) {
    std::vector<std::string> argv{executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string log = logFile.string();
    const std::string path = executable.string();

    // Closed by the child's exec (or exit): until then the child still holds the test process's descriptors.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(started[0]);
        ::close(started[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Only async-signal-safe calls here. The peer dies with the test process and gets its own group.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || out < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Nothing of the test process (listeners, connections) lives on in the peer.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(path.c_str(), raw.data(), environ);
        ::_exit(127);
    }
    ::close(started[1]);
    char ignored = 0;
    while (::read(started[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    return pid;
}

// A TCP socket bound to 127.0.0.1:port, or -1 where the port is taken.
int boundLoopbackSocket(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Claims a port for this process among the test processes running beside it: a file per port names the
// process that picked it. False while a live process, this one included, holds it; a file left by a process that
// ended is taken over.
bool claimPort(std::uint16_t port) {
    const std::filesystem::path folder = "/tmp/kestrix-test-ports";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto file = (folder / std::to_string(port)).string();
    for (int round = 0; round < 2; ++round) {
        if (const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0) {
            const auto pid = std::to_string(::getpid());
            [[maybe_unused]] const auto written = ::write(fd, pid.data(), pid.size());
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) return true;  // nowhere to keep claims: the bind check alone decides
        long owner = 0;
        std::ifstream(file) >> owner;
        // No number yet: its owner is writing it.
        if (owner <= 0 || owner == ::getpid() || ::kill(static_cast<pid_t>(owner), 0) == 0 || errno == EPERM) return false;
        ::unlink(file.c_str());
    }
    return false;
}

}  // namespace

std::uint16_t freeLocalPort() {
    // The kernel hands out ports of its ephemeral range by itself: to a bind to port 0 and to the local end of
    // every outgoing connection. A port picked there and released can be taken by any of those, in this test
    // or in one running beside it, before the caller binds it. Ports below the range are only ever taken by
    // name, so one picked at random there and found free stays free, unless another test picks it too: each
    // pick is claimed for its process.
    int ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    constexpr int lowest = 10000;
    thread_local std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; ephemeralLow - lowest > 1000 && attempt < 100; ++attempt) {
        const auto port = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(lowest, ephemeralLow - 1)(random));
        if (const int fd = boundLoopbackSocket(port); fd >= 0) {
            ::close(fd);
            if (claimPort(port)) return port;
        }
    }
    const int fd = boundLoopbackSocket(0);
    if (fd < 0) throw std::runtime_error("bind failed");
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool waitForLocalPort(std::uint16_t port, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
        // Poll with a short bounded back-off until the peer listens.
        ::poll(nullptr, 0, 20);
    }
    return false;
}

std::string currentUserName() {
    if (const auto* entry = ::getpwuid(::getuid())) return entry->pw_name;
    throw std::runtime_error("no user name for the current uid");
}

PeerProcess::PeerProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         const std::filesystem::path& logFile)
    : pid_(spawnLogged(executable, arguments, logFile)) {}

PeerProcess::~PeerProcess() {
    stop();
}

bool PeerProcess::isRunning() {
    if (pid_ <= 0) return false;
    int status = 0;
    const auto result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool PeerProcess::holdsListenerOn(std::uint16_t port) const {
    if (pid_ <= 0) return false;
    // Listening sockets on 127.0.0.1:port, by inode ("0100007F:PORT ... 0A ... inode").
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (local == wanted && state == "0A") inodes.insert("socket:[" + inode + "]");
    }
    if (inodes.empty()) return false;
    const std::string folder = "/proc/" + std::to_string(pid_) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (descriptors == nullptr) return false;
    bool held = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        char target[64] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && inodes.contains(std::string(target, static_cast<std::size_t>(length)))) {
            held = true;
            break;
        }
    }
    ::closedir(descriptors);
    return held;
}

std::unique_ptr<PeerProcess> startListeningPeer(std::uint16_t& port,
                                                const std::function<std::unique_ptr<PeerProcess>(std::uint16_t)>& start,
                                                const std::function<std::string()>& failure, std::chrono::milliseconds deadline) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freeLocalPort();
        auto process = start(port);
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end && process->isRunning()) {
            if (process->holdsListenerOn(port)) return process;
            ::poll(nullptr, 0, 20);
        }
    }
    throw std::runtime_error(failure());
}

void PeerProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        ::poll(nullptr, 0, 10);
    }
    pid_ = -1;
}

std::set<pid_t> childProcesses(pid_t parent) {
    std::set<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends meanwhile fails the read; the stream then reads as nothing instead of throwing.
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z') children.insert(std::stoi(name));
    }
    return children;
}

void runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    const auto log = std::filesystem::temp_directory_path() / ("kestrix-tool-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log);
    const pid_t pid = spawnLogged(executable, arguments, log);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const auto output = readFileText(log);
    std::filesystem::remove(log);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(executable.string() + " failed: " + output);
}

}  // namespace kestrix::test
