#include "ssh/core/SSHAgentCoordinator.hpp"

#include "platform/AwaitOn.hpp"

#include "platform/Base64.hpp"

#include <cerrno>
#include <csignal>
#include <map>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <boost/asio/write.hpp>
// Boost 1.81 leaves these to Boost.Filesystem, which is not used here.
#include <boost/optional.hpp>
#include <boost/type_traits.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>
#include <openssl/crypto.h>
#include <signal.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SystemSSHTool.hpp"

extern char** environ;

namespace kestrix {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

std::vector<std::string> splitOnWhitespace(std::string_view text, std::optional<std::size_t> maxSplits, bool omitEmpty) {
    std::vector<std::string> pieces;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t pieceStart = 0;
    auto append = [&](std::int32_t end) {
        if (pieceStart == end && omitEmpty) return false;
        pieces.emplace_back(text.substr(static_cast<std::size_t>(pieceStart), static_cast<std::size_t>(end - pieceStart)));
        return true;
    };
    if (maxSplits && *maxSplits == 0) {
        append(length);
        return pieces;
    }
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t characterStart = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0 || !u_isUWhiteSpace(character)) continue;
        const bool appended = append(characterStart);
        pieceStart = offset;
        if (appended && maxSplits && pieces.size() == *maxSplits) break;
    }
    if (pieceStart != length || !omitEmpty) {
        pieces.emplace_back(text.substr(static_cast<std::size_t>(pieceStart)));
    }
    return pieces;
}

namespace {

SSHError agentError(std::string detail) { return SSHError::authenticationFailed(std::move(detail)); }

std::string trimmed(std::string_view value) { return std::string(text::trimmingWhitespaceAndNewlines(value)); }

std::string utf8OrEmpty(std::string value) { return text::isValidUTF8(value) ? value : std::string(); }

// Runs last in the child: no controlling terminal (a passphrase prompt can only read standard input),
// and no descriptor beyond the standard three and the launcher's own, so a daemon (ssh-agent) cannot
// hold our output pipes open. Only async-signal-safe calls here.
struct DetachFromTerminal {
    template <typename Launcher>
    boost::system::error_code on_exec_setup(Launcher& launcher, const std::filesystem::path&, const char* const*&) {
        ::setsid();
        ::signal(SIGPIPE, SIG_DFL);  // ignored in this process, not in the tools
        unsigned int next = 3;
        for (;;) {
            int keep = -1;
            for (int fd : launcher.fd_whitelist) {
                if (fd >= static_cast<int>(next) && (keep < 0 || fd < keep)) keep = fd;
            }
            if (keep < 0) break;
            if (static_cast<unsigned int>(keep) > next) ::close_range(next, static_cast<unsigned int>(keep) - 1, 0);
            next = static_cast<unsigned int>(keep) + 1;
        }
        ::close_range(next, ~0U, 0);
        return {};
    }
};

// The child's whole environment ("NAME=value" entries, kept alive by the caller).
struct ChildEnvironment {
    std::vector<const char*> entries;
    explicit ChildEnvironment(const std::vector<std::string>& variables) {
        for (const auto& variable : variables) entries.push_back(variable.c_str());
        entries.push_back(nullptr);
    }
    template <typename Launcher>
    boost::system::error_code on_setup(Launcher& launcher, const std::filesystem::path&, const char* const*) {
        launcher.env = entries.data();
        return {};
    }
};

enum class Input { inherit, nullDevice, pipe };

struct ToolRun {
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};

void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Starts the tool (no shell), feeds the optional input line, reads both outputs to their end and waits.
ToolRun runTool(std::string_view name, const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                const std::optional<std::vector<std::string>>& environment, Input input, const std::string& inputText,
                std::string_view label) {
    asio::io_context io;
    asio::readable_pipe outPipe(io);
    asio::readable_pipe errPipe(io);
    asio::writable_pipe inPipe(io);
    std::optional<bp::process> child;

    launchExecutable(name, executable, true, label, [&](const std::filesystem::path& checked) {
        auto start = [&](auto&& stdio) {
            if (environment) {
                child.emplace(io, checked, arguments, stdio, ChildEnvironment(*environment), DetachFromTerminal{});
            } else {
                child.emplace(io, checked, arguments, stdio, DetachFromTerminal{});
            }
        };
        switch (input) {
            case Input::pipe: start(bp::process_stdio{inPipe, outPipe, errPipe}); break;
            case Input::nullDevice: start(bp::process_stdio{nullptr, outPipe, errPipe}); break;
            case Input::inherit: start(bp::process_stdio{{}, outPipe, errPipe}); break;
        }
    });

    ToolRun run;
    int openStreams = 2;
    boost::system::error_code writeError;
    asio::async_read(outPipe, asio::dynamic_buffer(run.standardOutput), [&](boost::system::error_code, std::size_t) { --openStreams; });
    asio::async_read(errPipe, asio::dynamic_buffer(run.standardError), [&](boost::system::error_code, std::size_t) { --openStreams; });
    if (input == Input::pipe) {
        ignoreBrokenPipes();
        asio::async_write(inPipe, asio::buffer(inputText), [&](boost::system::error_code error, std::size_t) {
            writeError = error;
            boost::system::error_code ignored;
            inPipe.close(ignored);
        });
    }
    io.run_for(SSHAgentCoordinator::toolTimeLimit);
    if (openStreams > 0) {
        boost::system::error_code ignored;
        child->terminate(ignored);
        throw agentError(std::string(name) + " nu a răspuns în " + std::to_string(SSHAgentCoordinator::toolTimeLimit.count()) +
                         " secunde");
    }
    run.exitCode = child->wait();
    // A tool that did not need the passphrase may close its input before reading it.
    if (writeError && writeError != asio::error::broken_pipe) {
        throw std::system_error(writeError.value(), std::generic_category(), "passphrase");
    }
    run.standardOutput = utf8OrEmpty(std::move(run.standardOutput));
    run.standardError = utf8OrEmpty(std::move(run.standardError));
    return run;
}

std::optional<std::string> exportedValue(const std::string& output, std::string_view name) {
    const std::string prefix = std::string(name) + "=";
    std::size_t start = 0;
    while (start <= output.size()) {
        const auto end = output.find(';', start);
        const auto piece = trimmed(std::string_view(output).substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (piece.starts_with(prefix)) return piece.substr(prefix.size());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<long long> parsePid(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::size_t index = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (index == text.size()) return std::nullopt;
    for (std::size_t i = index; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The input line for a passphrase; wiped by its owner after use.
struct SecretLine {
    std::string text;
    explicit SecretLine(const std::optional<std::string>& passphrase) {
        if (passphrase && !passphrase->empty()) text = *passphrase + "\n";
    }
    ~SecretLine() {
        if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    }
    Input input() const { return text.empty() ? Input::nullDevice : Input::pipe; }
};

}  // namespace

SSHAgentCoordinator::Tools SSHAgentCoordinator::Tools::system() {
    return Tools{toolPath(SystemSSHTool::sshAgent), toolPath(SystemSSHTool::sshAdd), toolPath(SystemSSHTool::sshKeygen)};
}

SSHAgentCoordinator& SSHAgentCoordinator::shared() {
    static SSHAgentCoordinator instance;
    return instance;
}

SSHAgentCoordinator::SSHAgentCoordinator(Tools tools) : tools_(std::move(tools)) {}

SSHAgentCoordinator::~SSHAgentCoordinator() {
    worker_.join();
    stopEphemeralAgent();
}

void SSHAgentCoordinator::stopEphemeralAgent() {
    std::lock_guard guard(mutex_);
    std::error_code ec;
    const auto agentExecutable = std::filesystem::canonical(tools_.sshAgent, ec);
    for (const auto pid : startedAgentPids_) {
        if (pid <= 0) continue;
        // Only signal the process when it is still the agent we started.
        std::error_code linkError;
        const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", linkError);
        if (!linkError && running == agentExecutable) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    for (const auto& folder : agentFolders_) std::filesystem::remove_all(folder, ec);
    startedAgentPids_.clear();
    agentFolders_.clear();
    ephemeralAgent_.reset();
}

std::filesystem::path SSHAgentCoordinator::makePrivateTemporaryDirectory(std::string_view prefix) {
    const auto folder = paths::temporaryDirectory() / (std::string(prefix) + "-" + UUID::random().uuidString());
    if (::mkdir(folder.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), folder.string());
    if (::chmod(folder.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), folder.string());
    return folder;
}

std::vector<std::string> SSHAgentCoordinator::sanitizedEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view item(*entry);
        const auto name = item.substr(0, item.find('='));
        if (name == "SSH_ASKPASS" || name == "SSH_ASKPASS_REQUIRE" || name == "KESTRIX_SSH_ASKPASS_FILE") continue;
        environment.emplace_back(item);
    }
    environment.emplace_back("SSH_ASKPASS_REQUIRE=never");
    return environment;
}

std::optional<SSHAgentCoordinator::AgentEnvironment> SSHAgentCoordinator::ephemeralAgent() {
    std::lock_guard guard(mutex_);
    return ephemeralAgent_;
}

std::string SSHAgentCoordinator::startEphemeralAgent() {
    std::lock_guard guard(mutex_);
    return startEphemeralAgentLocked();
}

std::string SSHAgentCoordinator::startEphemeralAgentLocked() {
    if (ephemeralAgent_) {
        std::error_code ec;
        if (std::filesystem::exists(ephemeralAgent_->socketPath, ec)) return ephemeralAgent_->socketPath;
    }
    executableCheck("ssh-agent", tools_.sshAgent, true);
    const auto folder = makePrivateTemporaryDirectory("kestrix-agent");
    const auto socketPath = (folder / "agent.sock").string();
    ToolRun run;
    try {
        run = runTool("ssh-agent", tools_.sshAgent, {"-a", socketPath, "-s"}, std::nullopt, Input::inherit, {},
                      "Pornirea agentului temporar");
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        throw;
    }
    auto forget = [&] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    };
    if (run.exitCode != 0) {
        forget();
        throw agentError("Nu s-a putut porni ssh-agent: " + trimmed(run.standardError));
    }
    const auto announcedSocket = exportedValue(run.standardOutput, "SSH_AUTH_SOCK");
    const auto pidText = exportedValue(run.standardOutput, "SSH_AGENT_PID");
    const auto pid = pidText ? parsePid(*pidText) : std::nullopt;
    agentFolders_.push_back(folder);
    if (pid) startedAgentPids_.push_back(*pid);
    if (!announcedSocket) throw agentError("ssh-agent a pornit, dar nu a expus SSH_AUTH_SOCK");
    ephemeralAgent_ = AgentEnvironment{*announcedSocket, pid};
    return *announcedSocket;
}

void SSHAgentCoordinator::addKeyToAgent(const std::string& privateKeyPath, const std::optional<std::string>& passphrase,
                                        const std::string& socketPath, std::optional<int> keyLifetimeSeconds) {
    std::lock_guard guard(mutex_);
    addKeyToAgentLocked(privateKeyPath, passphrase, socketPath, keyLifetimeSeconds);
}

void SSHAgentCoordinator::addKeyToAgentLocked(const std::string& privateKeyPath, const std::optional<std::string>& passphrase,
                                              const std::string& socketPath, std::optional<int> keyLifetimeSeconds) {
    std::map<std::string, std::string> variables;
    std::vector<std::string> environment;
    for (auto& entry : sanitizedEnvironment()) {
        const auto name = entry.substr(0, entry.find('='));
        if (name != "SSH_AUTH_SOCK" && name != "SSH_AGENT_PID") environment.push_back(std::move(entry));
    }
    environment.push_back("SSH_AUTH_SOCK=" + socketPath);
    if (ephemeralAgent_ && ephemeralAgent_->pid) environment.push_back("SSH_AGENT_PID=" + std::to_string(*ephemeralAgent_->pid));

    executableCheck("ssh-add", tools_.sshAdd, true);
    std::vector<std::string> arguments;
    if (keyLifetimeSeconds && *keyLifetimeSeconds >= 1) {
        arguments = {"-t", std::to_string(*keyLifetimeSeconds)};
    }
    // The path may come from an imported ssh_config: never let it read as an option.
    arguments.push_back("--");
    arguments.push_back(paths::expandingTilde(privateKeyPath));

    const SecretLine line(passphrase);
    const auto run = runTool("ssh-add", tools_.sshAdd, arguments, environment, line.input(), line.text, "Incarcarea cheii in agent");
    if (run.exitCode == 0) return;
    std::string joined = trimmed(run.standardOutput + "\n" + run.standardError);
    if (joined.empty()) joined = "ssh-add nu a putut încărca cheia criptată în agent";
    throw agentError(std::move(joined));
}

ByteBuffer SSHAgentCoordinator::publicKeyBlob(const std::string& privateKeyPath, const std::optional<std::string>& passphrase) {
    executableCheck("ssh-keygen", tools_.sshKeygen, true);
    const SecretLine line(passphrase);
    const auto run = runTool("ssh-keygen", tools_.sshKeygen, {"-y", "-f", paths::expandingTilde(privateKeyPath)}, sanitizedEnvironment(),
                             line.input(), line.text, "Exportul cheii publice");
    if (run.exitCode != 0) {
        auto message = trimmed(run.standardError);
        if (message.empty()) message = "ssh-keygen nu a putut extrage cheia publică pentru cheia criptată";
        throw agentError(std::move(message));
    }
    const auto pieces = splitOnWhitespace(trimmed(run.standardOutput));
    if (pieces.size() >= 2) {
        if (auto blob = decodeBase64(pieces[1])) return std::move(*blob);
    }
    throw agentError("Cheia publică extrasă din ssh-keygen are un format invalid");
}

SSHAgentCoordinator::LoadedIdentity SSHAgentCoordinator::loadIdentityBlocking(const std::string& privateKeyPath,
                                                                              const std::optional<std::string>& passphrase,
                                                                              std::optional<int> keyLifetimeSeconds) {
    std::lock_guard guard(mutex_);
    std::string socketPath;
    if (auto fromEnvironment = agentSocketPathFromEnvironment()) {
        socketPath = *fromEnvironment;
    } else {
        socketPath = startEphemeralAgentLocked();
    }
    const auto blob = publicKeyBlob(privateKeyPath, passphrase);
    auto find = [&]() -> std::optional<LoadedIdentity> {
        for (auto& identity : requestAgentIdentities(socketPath)) {
            if (identity.publicKeyBlob == blob) return LoadedIdentity{std::move(identity), socketPath};
        }
        return std::nullopt;
    };
    if (auto loaded = find()) return std::move(*loaded);
    addKeyToAgentLocked(privateKeyPath, passphrase, socketPath, keyLifetimeSeconds);
    if (auto loaded = find()) return std::move(*loaded);
    throw agentError("Cheia a fost încărcată în ssh-agent, dar identitatea nu a putut fi găsită pentru autentificare");
}

namespace {

asio::awaitable<SSHAgentCoordinator::LoadedIdentity> loadOnWorker(SSHAgentCoordinator* coordinator, std::string privateKeyPath,
                                                                  std::optional<std::string> passphrase,
                                                                  std::optional<int> keyLifetimeSeconds) {
    co_return coordinator->loadIdentityBlocking(privateKeyPath, passphrase, keyLifetimeSeconds);
}

}  // namespace

asio::awaitable<SSHAgentCoordinator::LoadedIdentity> SSHAgentCoordinator::loadIdentity(std::string privateKeyPath,
                                                                                      std::optional<std::string> passphrase,
                                                                                      std::optional<int> keyLifetimeSeconds) {
    // Named before awaiting: GCC 12 may destroy temporaries of a co_await expression twice.
    auto operation = awaitOn(worker_.get_executor(), loadOnWorker(this, std::move(privateKeyPath), std::move(passphrase), keyLifetimeSeconds));
    co_return co_await std::move(operation);
}

}  // namespace kestrix
