/*
 * Gives tests private D-Bus session buses with a working, silent or slow secret service, and a
 * monitor that counts unlock requests. PrivateSessionBus starts a dbus-daemon and learns its
 * address; the service classes publish that address in DBUS_SESSION_BUS_ADDRESS, where clients and
 * spawned helpers find it. The variable belongs to the whole process, so service objects with
 * overlapping lifetimes overwrite each other's value. Startup failures show as an empty address or
 * an unset flag, not as an exception.
 */
#include "peers/SecretServicePeer.hpp"

#include "peers/PeerProcess.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrix::test {
namespace {

// Every wait on a helper program ends: one that has not exited by then is killed and counts as failed.
constexpr auto kHelperLimit = std::chrono::seconds(60);

// The exit status, or -1 when the program had to be killed.
int waitBounded(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + kHelperLimit;
    int status = 0;
    for (;;) {
        // waitpid has no time limit of its own, so it is polled without blocking, with a 10 ms
        // pause per round.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A program ended by a signal also gives -1, whoever sent it.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            // After SIGKILL a blocking wait is short, and it reaps the process so that no zombie
            // stays behind.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        ::poll(nullptr, 0, 10);
    }
}

}  // namespace

// Runs command with input as its standard input and returns its exit status, or -1 if it could not
// be started or did not exit normally. command[0] must be a full path, since posix_spawn does not
// search PATH.
int runWithInput(const std::vector<std::string>& command, const std::string& input) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    // Daemons it leaves behind must not hold the test's output open, or the test never ends.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv needs writable strings, so the pointers go into this copy, which must stay unchanged
    // until the spawn.
    std::vector<std::string> copy = command;
    for (auto& part : copy) argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (spawned != 0) {
        ::close(pipeFds[1]);
        return -1;
    }
    // The input goes out in a single write before the wait, so it has to be short enough for the
    // pipe's buffer. Closing the pipe afterwards gives the program its end of input.
    [[maybe_unused]] const auto written = ::write(pipeFds[1], input.data(), input.size());
    ::close(pipeFds[1]);
    return waitBounded(pid);
}

PrivateSessionBus::PrivateSessionBus() : PrivateSessionBus(std::string()) {}

// An empty configFile selects the standard session configuration. On failure the address stays
// empty, which is how the other classes recognise a bus they cannot use. If the daemon did start
// but gave no address, pid_ is kept, so the destructor still ends it.
PrivateSessionBus::PrivateSessionBus(const std::string& configFile) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Services the bus starts inherit its standard error; a late one must not hold the test's open.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments{"/usr/bin/dbus-daemon", configFile.empty() ? "--session" : "--config-file=" + configFile,
                                       "--nofork", "--print-address=1"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        // posix_spawn leaves the pid unspecified on failure, and the destructor must not signal a
        // process that is not ours.
        pid_ = -1;
        return;
    }
    // The daemon prints its address once it listens; the read ends at that newline, at its exit or at the limit.
    const auto end = std::chrono::steady_clock::now() + kHelperLimit;
    bool ended = false;
    while (!ended) {
        // The time left is worked out anew each round, so the limit covers the whole line and not
        // each byte.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready{out[0], POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        char c = 0;
        if (polled <= 0 || ::read(out[0], &c, 1) != 1) {
            // A partial address is useless, so it is cleared and reads as no bus at all.
            address_.clear();
            break;
        }
        ended = c == '\n';
        if (!ended) address_.push_back(c);
    }
    ::close(out[0]);
}

PrivateSessionBus::~PrivateSessionBus() {
    // The check matters: kill() with -1 would signal every process the user may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitBounded(pid_);
    }
}

PrivateSecretService::PrivateSecretService() {
    if (const char* display = std::getenv("DISPLAY")) display_ = display;
    if (bus_.address().empty()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    // The daemon reads the password from standard input and inherits the bus address, so the
    // variable has to be set before this call. The command returns when the daemon has gone into
    // the background, which is why its exit status can be waited for.
    running_ = runWithInput({"/usr/bin/gnome-keyring-daemon", "--unlock", "--components=secrets"}, password) == 0;
}

// Answers the dialog in three steps, each run only if the one before succeeded: click into the
// window, type the password the keyring was unlocked with, press Return. "search --sync" waits for
// the window to appear; if none does, the limit in runWithInput() ends it and the result is false.
bool PrivateSecretService::typePasswordIntoUnlockDialog() {
    if (display_.empty()) return false;
    const auto xdotool = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/env", "DISPLAY=" + display_, "/usr/bin/xdotool"});
        return runWithInput(arguments, "") == 0;
    };
    // Without a window manager the dialog takes the keyboard once clicked into.
    return xdotool({"search", "--sync", "--onlyvisible", "--name", "Unlock", "mousemove", "--window", "%1", "150", "100",
                    "click", "1"}) &&
           xdotool({"type", "--delay", "20", password}) && xdotool({"key", "Return"});
}

bool PrivateSecretService::lock() {
    if (!running_) return false;
    // --session takes the bus from DBUS_SESSION_BUS_ADDRESS, so this reaches the private bus as
    // long as the variable still names it.
    return runWithInput({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                         "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                         "['/org/freedesktop/secrets/collection/login']"},
                        "") == 0;
}

std::vector<pid_t> PrivateSecretService::unlockDialogs() const {
    std::vector<pid_t> dialogs;
    if (bus_.address().empty()) return dialogs;
    // Started by this bus (through a babysitter process): it carries the bus's address.
    const std::string starter = "DBUS_STARTER_ADDRESS=" + bus_.address();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only all-digit names in /proc are processes; entries such as "self" or "meminfo" are
        // skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may exit between the listing and this read. The stream then yields nothing,
        // the name does not match and the entry is passed over.
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command != "gcr-prompter") continue;
        std::ifstream environment(entry.path() / "environ");
        // The entries in environ are separated by zero bytes, not newlines.
        for (std::string variable; std::getline(environment, variable, '\0');) {
            if (variable == starter) {
                dialogs.push_back(std::stoi(name));
                break;
            }
        }
    }
    return dialogs;
}

void PrivateSecretService::closeUnlockDialogs() {
    // The signal is sent without waiting, so a dialog may still be listed for a moment afterwards.
    for (const pid_t dialog : unlockDialogs()) ::kill(dialog, SIGTERM);
}

// The body runs before the members are destroyed, so the variable has changed by the time bus_
// ends its daemon.
PrivateSecretService::~PrivateSecretService() {
    // Later calls fail clearly instead of reaching a bus that is gone.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrix-test-bus", 1);
}

namespace {

// The monitor's match rule and the emitted marker both use this path; if they differed, no marker
// would reach the log.
constexpr const char* kWatchMarkerPath = "/com/kestrix/test/UnlockRequestWatch";

// Counts matches that do not overlap. part must not be empty, or the search would never move on.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace

UnlockRequestWatch::UnlockRequestWatch(const std::string& busAddress) : busAddress_(busAddress) {
    std::string pattern = "/tmp/kxwatch-XXXXXX";
    if (busAddress.empty() || !::mkdtemp(pattern.data())) return;
    // mkdtemp has replaced the XXXXXX in place, so pattern now holds the real folder name.
    folder_ = pattern;
    const auto log = folder_ + "/monitor.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Three match rules keep the log to what is counted: Unlock calls, Prompt calls and the
    // watch's own markers.
    std::vector<std::string> arguments{"/usr/bin/dbus-monitor", "--address", busAddress,
                                       "type='method_call',interface='org.freedesktop.Secret.Service',member='Unlock'",
                                       "type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'",
                                       std::string("type='signal',path='") + kWatchMarkerPath + "'"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        return;
    }
    // The monitor has joined once the bus took its name away again (it then only listens).
    const auto end = std::chrono::steady_clock::now() + kHelperLimit;
    // If the limit passes first, watching_ is not set and unlockRequests() answers -1, which a
    // test can tell from a true count of 0.
    while (std::chrono::steady_clock::now() < end) {
        if (text().find("member=NameLost") != std::string::npos) {
            watching_ = true;
            return;
        }
        ::poll(nullptr, 0, 10);
    }
}

UnlockRequestWatch::~UnlockRequestWatch() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitBounded(pid_);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string UnlockRequestWatch::text() {
    std::ifstream file(folder_ + "/monitor.log");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int UnlockRequestWatch::unlockRequests() {
    if (!watching_) return -1;
    // The bus hands its monitor every message in order: once the marker sent now is in the log, so is all before it.
    ++markers_;
    runWithInput({"/usr/bin/gdbus", "emit", "--address", busAddress_, "--object-path", kWatchMarkerPath, "--signal",
                  "com.kestrix.Test.Marker"},
                 "");
    const auto end = std::chrono::steady_clock::now() + kHelperLimit;
    std::string seen = text();
    // Old markers stay in the log, so the third call waits until three are there. If the limit
    // passes, the count comes from what has been logged so far.
    while (occurrences(seen, "member=Marker") < static_cast<std::size_t>(markers_) && std::chrono::steady_clock::now() < end) {
        ::poll(nullptr, 0, 10);
        seen = text();
    }
    // The total runs from the start of the watch, not from the last call; a test interested in one
    // step compares the values before and after it.
    return static_cast<int>(occurrences(seen, "member=Unlock") + occurrences(seen, "member=Prompt"));
}

// Sets up a bus that starts command by itself when a client first asks for
// org.freedesktop.secrets. The script, service file and bus configuration are all written before
// the daemon starts, as it reads them from the folder.
ActivatableSecretService::ActivatableSecretService(const std::string& command, bool repliesReachClients) {
    std::string pattern = "/tmp/kxsecrets-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        // A configuration path that does not exist makes the daemon fail, so bus_ is still a valid
        // object, with an empty address.
        bus_ = std::make_unique<PrivateSessionBus>("/nonexistent/kestrix-bus.conf");
        return;
    }
    folder_ = pattern;
    const std::filesystem::path folder(folder_);
    std::filesystem::create_directories(folder / "services");
    // The bus tells a program it starts its address in DBUS_STARTER_ADDRESS. The script copies
    // that over the session variable, so the service joins this bus and not one inherited from the
    // test.
    std::ofstream(folder / "start.sh") << "DBUS_SESSION_BUS_ADDRESS=\"$DBUS_STARTER_ADDRESS\"\nexport DBUS_SESSION_BUS_ADDRESS\n"
                                       << command << "\n";
    std::ofstream(folder / "services" / "org.freedesktop.secrets.service")
        << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sh " << (folder / "start.sh").string() << "\n";
    // Without repliesReachClients the receive rules are left out of the policy. The start timeout
    // is in milliseconds: 600000 gives a service ten minutes to claim its name before the bus
    // gives up on it.
    std::ofstream(folder / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" << folder_ << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" << (folder / "services").string() << "</servicedir>\n"
           "  <policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
        << (repliesReachClients ? "<allow receive_sender=\"*\"/><allow receive_type=\"method_return\"/><allow receive_type=\"error\"/><allow receive_type=\"signal\"/>" : "")
        << "</policy>\n"
           "  <limit name=\"service_start_timeout\">600000</limit>\n"
           "</busconfig>\n";
    bus_ = std::make_unique<PrivateSessionBus>((folder / "bus.conf").string());
    if (!bus_->address().empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
}

ActivatableSecretService::~ActivatableSecretService() {
    // The bus goes first, while the folder with its configuration and start script is still there.
    bus_.reset();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrix-test-bus", 1);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

// The started program stays until the bus goes, and never asks for the name.
SilentSecretService::SilentSecretService()
    : ActivatableSecretService("exec /usr/bin/dbus-monitor --address \"$DBUS_STARTER_ADDRESS\" >/dev/null 2>&1", false) {}

// The delay becomes seconds with a fraction for sleep: 1500 ms gives "sleep 1.500000". The keyring
// starts only after that, so the client's first request waits at least as long.
SlowStartingSecretService::SlowStartingSecretService(std::chrono::milliseconds delay)
    : ActivatableSecretService("sleep " + std::to_string(static_cast<double>(delay.count()) / 1000.0) +
                               "\nexec /usr/bin/gnome-keyring-daemon --start --foreground --components=secrets >/dev/null 2>&1",
                               true) {}

}  // namespace kestrix::test
