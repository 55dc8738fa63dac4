/*
 * Runs one command-line tool to its end and returns its output, its error text and its exit
 * status. A run gets a private folder, a prepared environment, capture files and, when `bwrap` is
 * found, a sandbox command line around the tool. The child leads its own process group, so a
 * time-out reaches more than the child itself. One io_context drives both the exit wait and the
 * deadline on the calling thread. The prompt is fully written before the launch, the time limit
 * starts after it, and the captures are read once the child has been waited for.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
// The process headers of this Boost use these without including them.
#include <boost/optional.hpp>
#include <boost/type_traits.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/start_dir.hpp>
#include <boost/process/v2/stdio.hpp>

#include "ai/AICLIBridgeProvider.hpp"
#include "ai/AIProviderError.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/ChildProcess.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

namespace {

namespace fs = std::filesystem;

// One file of the run folder, made there with O_EXCL|O_NOFOLLOW and mode 0600 and removed (with its
// descriptor closed) when the run ends.
class RunFile {
public:
    RunFile(const fs::path& folder, std::string_view prefix, std::string_view suffix)
        : path_(folder / (std::string(prefix) + UUID::random().uuidString() + std::string(suffix))) {
        // A negative descriptor means the file was not made; `isOpen` must be asked before writing
        // or handing it to a child.
        descriptor_ = createExclusiveFile(path_, 0600);
    }
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;
    ~RunFile() { closeAndRemove(); }

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    const fs::path& path() const { return path_; }

    void close() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

    // Writes the whole text; false when a write fails.
    bool write(std::string_view text) {
        // A single call may take only part of the text: if 4096 of 10000 bytes go out, the next
        // turn sends the remaining 5904. An interrupted call is repeated, and a result of zero
        // counts as failure, so the loop cannot spin. Empty text succeeds without a call.
        while (!text.empty()) {
            const auto written = ::write(descriptor_, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // The whole file; an unreadable one counts as empty.
    std::string read() const {
        // Reads by path and not through the descriptor, so it works after `close()` and does not
        // depend on where the last write ended.
        try {
            // No limit of its own: as much as a string holds.
            return readStoreFile(path_, std::string().max_size()).value_or(std::string());
        } catch (const std::exception&) {
            return {};
        }
    }

    void closeAndRemove() {
        close();
        // The error code overload is used because this runs from the destructor, which must not
        // throw.
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

private:
    fs::path path_;
    int descriptor_ = -1;
};

// The prompt as the child's standard input: a private file holding it, opened for reading. A file rather
// than a pipe, so a child that never reads cannot hold the run before its time limit starts.
class PromptInput {
public:
    PromptInput(const fs::path& folder, std::string_view prompt) : file_(folder, "kestrix-cli-stdin-", ".txt") {
        // Leaving early keeps `descriptor_` at -1, so a half-written prompt is reported by
        // `isOpen` and never reaches a child.
        if (!file_.isOpen() || !file_.write(prompt)) return;
        file_.close();
        // The writing descriptor stands at the end of the text. A second open starts at the first
        // byte and gives the child no way to write to the prompt.
        descriptor_ = ::open(file_.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    PromptInput(const PromptInput&) = delete;
    PromptInput& operator=(const PromptInput&) = delete;
    ~PromptInput() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

private:
    // Members are destroyed after the destructor's body, so the reading descriptor is closed first
    // and the file is removed after it.
    RunFile file_;
    int descriptor_ = -1;
};

// A launcher step run in the child: it leads a process group of its own, so a time-out reaches whatever
// it started. Only async-signal-safe calls.
struct OwnProcessGroup {
    // Runs between fork and exec. A zero for both arguments makes the calling process the leader
    // of a group numbered like itself; the empty error code lets the launch go on whatever
    // `setpgid` returned.
    template <typename Launcher>
    boost::system::error_code on_exec_setup(Launcher&, const fs::path&, const char* const*&) {
        ::setpgid(0, 0);
        return {};
    }
};

// The child's group; the child alone when it has not made its group yet. Only while the child is not reaped,
// since its number is free again afterwards.
void signalChild(pid_t leader, int signal) {
    // A negative number addresses a group: for leader 4321 the first call signals every member of
    // group 4321.
    if (::kill(-leader, signal) != 0 && errno == ESRCH) ::kill(leader, signal);
}

// `lstat` judges a symbolic link as a link, so one pointing to a private folder is refused. Mode
// 0700 passes; 0750 does not, because 0750 & 0077 leaves 0050.
bool isPrivateFolder(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 0077) == 0;
}

// An unset variable and a blank one both come back as an empty string, so the callers need only
// one test.
std::string environmentValue(const ProcessEnvironment& environment, const char* name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : text::trimmed(found->second);
}

// Fails the way a launch does when the tool cannot be started at all; the sandbox would only report it
// as the exit status of its own.
void checkLaunchable(const std::string& executablePath, AIProviderID provider) {
    // `stat` follows links, so a link to an executable file passes. The regular-file test is
    // needed because a folder can carry the execute bit as well.
    struct stat info {};
    int error = 0;
    if (::stat(executablePath.c_str(), &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode) || ::access(executablePath.c_str(), X_OK) != 0) {
        error = EACCES;
    }
    if (error != 0) {
        throw AIProviderError::requestFailed(provider,
                                             "CLI bridge nu a putut porni: " + std::generic_category().message(error));
    }
}

std::vector<std::string> environmentEntries(const ProcessEnvironment& environment) {
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    return entries;
}

std::chrono::milliseconds timeLimit(double seconds) {
    // Fractions of a millisecond are dropped: 1.5 gives 1500, while 0.0005 gives 0 and is refused.
    // NaN and infinity fail the finite test. The upper bound is refused at equality too, because
    // the 64-bit maximum rounds up as a double and would not fit the cast.
    const double milliseconds = std::trunc(seconds * 1000);
    if (!std::isfinite(milliseconds) || milliseconds <= 0 ||
        milliseconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        throw std::invalid_argument("the time limit must be a finite positive number of seconds");
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

}  // namespace

std::optional<AICLIBridgeProvider::RunFolder> AICLIBridgeProvider::RunFolder::make() {
    // The runtime folder is used only if it belongs to this user and is closed to others;
    // otherwise the temporary folder takes its place.
    auto base = paths::runtimeDirectory();
    if (!base || !isPrivateFolder(*base)) base = paths::temporaryDirectory();
    // `mkdtemp` replaces the X characters in place, so the text must be writable, and afterwards
    // it holds the real folder name.
    std::string pattern = (*base / "kestrix-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return RunFolder(fs::path(pattern));
}

AICLIBridgeProvider::RunFolder::~RunFolder() {
    // A moved-from object has an empty path, so the folder is removed once, by its last owner.
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::optional<std::string> AICLIBridgeProvider::sandboxExecutable() {
    const auto environment = currentProcessEnvironment();
    std::vector<std::string> folders;
    const auto path = environment.find("PATH");
    if (path != environment.end()) {
        std::string_view rest = path->second;
        // Entries are tried in PATH order and the first usable program wins. Empty and relative
        // entries are skipped, since they would depend on the current folder: "/a::bin:/b" gives
        // /a and /b, followed by the two fixed folders.
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto piece = rest.substr(0, colon);
            if (!piece.empty() && piece.front() == '/') folders.emplace_back(piece);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    folders.insert(folders.end(), {"/usr/bin", "/bin"});
    for (const auto& folder : folders) {
        const auto candidate = fs::path(folder) / "bwrap";
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

std::vector<std::string> AICLIBridgeProvider::sandboxArguments(const std::string& executablePath, AIProviderID provider,
                                                               const ProcessEnvironment& environment,
                                                               const fs::path& workFolder) {
    // bubblewrap applies these operations in order, and a later mount covers an earlier one. The
    // read-only root must come first, then the empty folders that hide things, then the binds that
    // bring single places back. Moving a bind ahead of the `--tmpfs` above it would hide it again.
    std::vector<std::string> arguments{"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"};
    const auto home = environmentValue(environment, "HOME");
    // A home that comes down to the root, such as "/usr/..", is not used: an empty folder mounted
    // there would cover the whole file system.
    const bool hasHome = !home.empty() && home.front() == '/' && fs::path(home).lexically_normal() != "/";
    // The home folder (keys, agent sockets, other programs' secrets) and the runtime folder (session bus,
    // keyring, agent sockets) are out of sight.
    if (hasHome) arguments.insert(arguments.end(), {"--tmpfs", home});
    const auto runtime = environmentValue(environment, "XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime.front() == '/') arguments.insert(arguments.end(), {"--tmpfs", runtime});

    std::vector<fs::path> visible{fs::path(executablePath).parent_path()};
    std::error_code error;
    // The executable may be a link, so the folder of its target is shown as well as the folder of
    // the link itself.
    if (const auto real = fs::canonical(executablePath, error); !error) visible.push_back(real.parent_path());
    if (hasHome) {
        visible.push_back(fs::path(home) / ".local" / "bin");
        visible.push_back(fs::path(home) / ".local" / "share" / "claude");
    }
    for (const auto& folder : visible) {
        // bubblewrap refuses to start when the source of a bind does not exist, so absent folders
        // are left out.
        if (folder.is_absolute() && fs::is_directory(folder, error)) {
            arguments.insert(arguments.end(), {"--ro-bind", folder.string(), folder.string()});
        }
    }

    std::vector<fs::path> writable;
    if (provider == AIProviderID::openAI) {
        if (auto codexHome = environmentValue(environment, "CODEX_HOME"); !codexHome.empty()) writable.emplace_back(codexHome);
        if (auto state = environmentValue(environment, "CODEX_SQLITE_HOME"); !state.empty()) writable.emplace_back(state);
    } else if (auto claudeHome = environmentValue(environment, "CLAUDE_CONFIG_DIR"); !claudeHome.empty()) {
        writable.emplace_back(claudeHome);
    } else if (hasHome) {
        writable.push_back(fs::path(home) / ".claude");
        writable.push_back(fs::path(home) / ".claude.json");
    }
    for (const auto& place : writable) {
        // Existence is enough here, so a plain file can be made writable too, unlike the read-only
        // list, which takes folders only.
        if (place.is_absolute() && fs::exists(place, error)) {
            arguments.insert(arguments.end(), {"--bind", place.string(), place.string()});
        }
    }
    // The work folder is bound last because it may lie inside a folder hidden above. `--share-net`
    // gives back the network that `--unshare-all` takes away. `--new-session` moves the command
    // out of the launched process group, so it is `--die-with-parent` that ends it when the
    // sandbox program is killed.
    arguments.insert(arguments.end(), {"--bind", workFolder.string(), workFolder.string(), "--chdir", workFolder.string(),
                                       "--unshare-all", "--share-net", "--die-with-parent", "--new-session"});
    return arguments;
}

std::string AICLIBridgeProvider::timeoutMessage(double timeLimitSeconds) {
    // Whole seconds only: 90.9 is shown as 90.
    return "CLI bridge timeout dupa " + std::to_string(static_cast<long long>(std::trunc(timeLimitSeconds))) +
           "s. Verifica daca esti logat in CLI.";
}

std::string AICLIBridgeProvider::decodeCapturedText(std::string_view bytes) { return text::replacingInvalidUTF8(bytes); }

std::optional<std::string> AICLIBridgeProvider::codexStateDirectory() {
    const auto base = paths::cacheHome().value_or(paths::temporaryDirectory());
    const auto folder = base / "Kestrix" / "CodexCLIState";
    if (!paths::ensurePrivateDirectory(folder)) return std::nullopt;
    return folder.string();
}

ProcessEnvironment AICLIBridgeProvider::processEnvironment(const std::string& executablePath, AIProviderID provider,
                                                           const ProcessEnvironment& base) {
    ProcessEnvironment environment = base;
    // A value of nothing but white space counts as unset, so defaults replace it, while a real
    // value from the user is kept.
    const auto blank = [&](const char* name) {
        const auto found = environment.find(name);
        return found == environment.end() || text::trimmingWhitespaceAndNewlines(found->second).empty();
    };
    const auto home = userHomeDirectory(base);
    if (!home.empty()) {
        environment["HOME"] = home;
        if (provider == AIProviderID::openAI) {
            if (blank("CODEX_HOME")) environment["CODEX_HOME"] = home + "/.codex";
            if (blank("CODEX_SQLITE_HOME")) {
                // If the state folder cannot be made, the variable is left as it was and the run
                // still goes ahead.
                if (auto state = codexStateDirectory()) environment["CODEX_SQLITE_HOME"] = std::move(*state);
            }
        }
    }
    const auto currentPath = environment.find("PATH");
    // The tool's own folder comes first, so programs beside it are found before others of the same
    // name. The inherited PATH follows, then the fixed folders; repeats are kept. For /t/bin/codex
    // and PATH "/usr/bin" the result begins "/t/bin:/usr/bin:/opt/homebrew/bin".
    const std::vector<std::string> members{
        std::filesystem::path(executablePath).parent_path().string(),
        currentPath == environment.end() ? std::string() : currentPath->second,
        "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"};
    std::string path;
    for (const auto& member : members) {
        if (member.empty()) continue;
        if (!path.empty()) path += ':';
        path += member;
    }
    environment["PATH"] = path;
    // These settings ask the tool for plain text, since its output is captured and not shown on a
    // terminal.
    environment["TERM"] = "dumb";
    environment["NO_COLOR"] = "1";
    environment["CLICOLOR"] = "0";
    return environment;
}

AICLIBridgeProvider::ProcessResult AICLIBridgeProvider::runProcess(const std::string& executablePath,
                                                                   const CLIInvocation& invocation,
                                                                   AIProviderID provider, double timeLimitSeconds) {
    // Checked first, so an unusable limit is refused before any file or process exists.
    const auto limit = timeLimit(timeLimitSeconds);
    const auto filesFailure = [&] {
        return AIProviderError::requestFailed(provider, "CLI bridge nu a putut crea fisiere temporare pentru output.");
    };
    // Declared ahead of the capture files, so it is destroyed after them and the folder goes last.
    std::optional<RunFolder> ownFolder;
    if (!invocation.workFolder) {
        auto made = RunFolder::make();
        if (!made) throw filesFailure();
        ownFolder.emplace(std::move(*made));
    }
    const fs::path folder = invocation.workFolder ? *invocation.workFolder : ownFolder->path();

    auto environmentMap = processEnvironment(executablePath, provider, currentProcessEnvironment());
    // Set after the environment is prepared, so it overrides an inherited value and points the
    // tool at a folder it may write to under the sandbox.
    environmentMap["TMPDIR"] = folder.string();
    ChildEnvironment environment(environmentEntries(environmentMap));

    RunFile output(folder, "kestrix-cli-stdout-", ".log");
    RunFile errors(folder, "kestrix-cli-stderr-", ".log");
    if (!output.isOpen() || !errors.isOpen()) throw filesFailure();
    std::optional<PromptInput> input;
    if (invocation.standardInput) {
        input.emplace(folder, *invocation.standardInput);
        if (!input->isOpen()) throw filesFailure();
    }

    // Confined when bubblewrap is there: the tool then runs as the command of the sandbox.
    std::string program = executablePath;
    std::vector<std::string> arguments = invocation.arguments;
    if (const auto sandbox = sandboxExecutable()) {
        checkLaunchable(executablePath, provider);
        arguments = sandboxArguments(executablePath, provider, environmentMap, folder);
        // Ends the sandbox's own options; what follows is the command, whose options are then not
        // read as bubblewrap's.
        arguments.push_back("--");
        arguments.push_back(executablePath);
        arguments.insert(arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
        program = *sandbox;
    }

    asio::io_context context;
    // Declared after the context it works on, so it is destroyed before it.
    std::optional<bp::process> child;
    try {
        bp::process_start_dir start(folder);
        // The two launches differ only in standard input, where the empty braces leave it as
        // inherited. A change to any other argument belongs in both.
        if (input) {
            child.emplace(ExecOnlyLauncher{}(context, program, arguments,
                                             bp::process_stdio{input->descriptor(), output.descriptor(), errors.descriptor()},
                                             start, environment, OwnProcessGroup{}, CloseOtherDescriptors{}));
        } else {
            child.emplace(ExecOnlyLauncher{}(context, program, arguments,
                                             bp::process_stdio{{}, output.descriptor(), errors.descriptor()}, start,
                                             environment, OwnProcessGroup{}, CloseOtherDescriptors{}));
        }
    } catch (const boost::system::system_error& error) {
        throw AIProviderError::requestFailed(provider, "CLI bridge nu a putut porni: " + error.code().message());
    }
    const pid_t leader = child->id();
    // Also from this side, so a time-out right after the launch finds the group.
    ::setpgid(leader, leader);
    // The child holds its own copy of the descriptor, so the prompt file can be closed and removed
    // here while the child still reads it.
    input.reset();

    std::optional<int> status;
    // A failed wait is stored as -1, so `status` is set in either case and the loops below come to
    // an end. The handler refers to a local variable, so it must have run before this function
    // returns.
    child->async_wait([&](boost::system::error_code error, int code) { status = error ? -1 : code; });
    const auto waitUntil = [&](std::chrono::milliseconds span) {
        // A cancelled timer's handler runs on a later turn of the context, after this call has returned.
        const auto expired = std::make_shared<bool>(false);
        asio::steady_timer deadline(context, span);
        deadline.async_wait([expired](boost::system::error_code error) { *expired = !error; });
        // Each turn blocks until one handler has run, either the exit or the deadline, so this
        // waits without polling.
        while (!status && !*expired && context.run_one() > 0) {
        }
        deadline.cancel();
    };
    waitUntil(limit);
    if (!status) {
        signalChild(leader, SIGTERM);
        // Gives the tool up to 2000 ms to finish after SIGTERM; the wait ends sooner if the child
        // exits.
        waitUntil(std::chrono::milliseconds(static_cast<int>(terminateGraceSeconds * 1000)));
        // Whatever is left of the group is killed, and the child reaped before the run fails.
        signalChild(leader, SIGKILL);
        // This wait has no deadline of its own, because SIGKILL cannot be caught or ignored.
        while (!status && context.run_one() > 0) {
        }
        context.run();
        throw AIProviderError::requestFailed(provider, timeoutMessage(timeLimitSeconds));
    }
    // Lets the cancelled timer's handler run; with no work left, the call then returns.
    context.run();
    // Helpers the tool left behind in its group end with it. The group's number stays taken while it has
    // members, so this reaches no one else.
    ::kill(-leader, SIGKILL);

    output.close();
    errors.close();
    ProcessResult result;
    result.standardOutput = decodeCapturedText(output.read());
    result.standardError = decodeCapturedText(errors.read());
    // A non-zero status is returned and not thrown, so judging it is up to the caller; only a
    // time-out or a failed start or setup throws here.
    result.terminationStatus = static_cast<std::int32_t>(*status);
    return result;
}

}  // namespace kestrix
