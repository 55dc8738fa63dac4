#include "ssh/core/SSHAgentCoordinator.hpp"

#include "platform/AwaitOn.hpp"
#include "platform/Base64.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <system_error>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect_pipe.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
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

#include "platform/ChildProcess.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SystemSSHTool.hpp"

extern char** environ;

namespace kestrix {

namespace asio = boost::asio;
namespace bp = boost::process::v2;
using namespace boost::asio::experimental::awaitable_operators;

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



std::string utf8OrEmpty(std::string value) { return text::isValidUTF8(value) ? value : std::string(); }

// Runs last in the child: no controlling terminal (a passphrase prompt can only read standard input),
// and no descriptor beyond the standard three and the launcher's own, so a daemon (ssh-agent) cannot
// hold our output pipes open. Only async-signal-safe calls here.
struct DetachFromTerminal {
    template <typename Launcher>
    boost::system::error_code on_exec_setup(Launcher& launcher, const std::filesystem::path& executable,
                                            const char* const*& arguments) {
        ::setsid();
        return CloseOtherDescriptors{}.on_exec_setup(launcher, executable, arguments);
    }
};


enum class Input { inherit, nullDevice, pipe };

struct ToolRun {
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};

// Starts the tool (no shell), feeds the optional input line, reads both outputs to their end and waits.

asio::awaitable<void> readToEnd(asio::readable_pipe& pipe, std::string& text) {
    auto [ec, count] = co_await asio::async_read(pipe, asio::dynamic_buffer(text), asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) throwCancelled();
}

// Writes the input line, if there is one, then closes the child's input.
asio::awaitable<void> writeAndClose(bool writes, asio::writable_pipe& pipe, const std::string& text, boost::system::error_code& error) {
    if (!writes) co_return;
    auto [ec, count] = co_await asio::async_write(pipe, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) throwCancelled();
    error = ec;
    boost::system::error_code ignored;
    pipe.close(ignored);
}

// Both outputs to their end, the input written, then the exit status.
asio::awaitable<int> collect(bp::process& child, asio::readable_pipe& outPipe, asio::readable_pipe& errPipe,
                             asio::writable_pipe& inPipe, bool writesInput, const std::string& inputText, ToolRun& run,
                             boost::system::error_code& writeError) {
    // Each piece named before it is combined or awaited: GCC 12 may destroy temporaries twice in coroutines.
    auto output = readToEnd(outPipe, run.standardOutput);
    auto errors = readToEnd(errPipe, run.standardError);
    auto input = writeAndClose(writesInput, inPipe, inputText, writeError);
    auto outputs = std::move(output) && std::move(errors);
    auto streams = std::move(outputs) && std::move(input);
    co_await std::move(streams);
    auto [ec, exitCode] = co_await child.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) throwCancelled();
    co_return ec ? -1 : exitCode;
}

// One run of a tool; the input line is wiped with it.
struct ToolCall {
    std::string name;
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::optional<std::vector<std::string>> environment;  // the process's own when absent
    Input input = Input::nullDevice;
    std::string inputText;
    std::string label;

    ToolCall() = default;
    ToolCall(ToolCall&&) = default;
    ToolCall& operator=(ToolCall&&) = default;
    ~ToolCall() {
        if (!inputText.empty()) OPENSSL_cleanse(inputText.data(), inputText.size());
    }
};

// Starts the tool (no shell), feeds the optional input line, reads both outputs to their end and waits
// for its exit, all on the caller's executor.
asio::awaitable<ToolRun> runTool(ToolCall call) {
    const auto& name = call.name;
    const auto& executable = call.executable;
    const auto& arguments = call.arguments;
    const auto& environment = call.environment;
    const auto& input = call.input;
    const auto& inputText = call.inputText;
    const auto& label = call.label;
    const auto executor = co_await asio::this_coro::executor;
    asio::readable_pipe outPipe(executor);
    asio::readable_pipe errPipe(executor);
    asio::writable_pipe inPipe(executor);
    std::optional<bp::process> child;

    launchExecutable(name, executable, true, label, [&](const std::filesystem::path& checked) {
        auto start = [&](auto&& stdio) {
            if (environment) {
                child.emplace(ExecOnlyLauncher{}(executor, checked, arguments, stdio, ChildEnvironment(*environment), DetachFromTerminal{}));
            } else {
                child.emplace(ExecOnlyLauncher{}(executor, checked, arguments, stdio, DetachFromTerminal{}));
            }
        };
        switch (input) {
            case Input::pipe: start(bp::process_stdio{inPipe, outPipe, errPipe}); break;
            case Input::nullDevice: start(bp::process_stdio{nullptr, outPipe, errPipe}); break;
            case Input::inherit: start(bp::process_stdio{{}, outPipe, errPipe}); break;
        }
    });
    if (input == Input::pipe) ignoreBrokenPipes();

    ToolRun run;
    boost::system::error_code writeError;
    asio::steady_timer limit(executor, SSHAgentCoordinator::toolTimeLimit);
    auto finished = collect(*child, outPipe, errPipe, inPipe, input == Input::pipe, inputText, run, writeError);
    auto timedOut = limit.async_wait(asio::use_awaitable);
    auto race = std::move(finished) || std::move(timedOut);
    auto outcome = co_await std::move(race);
    if (outcome.index() == 1) {
        boost::system::error_code ignored;
        child->terminate(ignored);
        throw SSHError::authenticationFailed(std::string(name) + " nu a răspuns în " + std::to_string(SSHAgentCoordinator::toolTimeLimit.count()) +
                         " secunde");
    }
    run.exitCode = std::get<0>(outcome);
    // A tool that did not need the passphrase may close its input before reading it.
    if (writeError && writeError != asio::error::broken_pipe) {
        throw std::system_error(writeError.value(), std::generic_category(), "passphrase");
    }
    run.standardOutput = utf8OrEmpty(std::move(run.standardOutput));
    run.standardError = utf8OrEmpty(std::move(run.standardError));
    co_return run;
}

std::optional<std::string> exportedValue(const std::string& output, std::string_view name) {
    const std::string prefix = std::string(name) + "=";
    std::size_t start = 0;
    while (start <= output.size()) {
        const auto end = output.find(';', start);
        const auto piece = text::trimmed(std::string_view(output).substr(start, end == std::string::npos ? std::string::npos : end - start));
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

constexpr std::string_view agentSocketName = "agent.sock";

asio::awaitable<void> discardUntilClosed(std::shared_ptr<asio::readable_pipe> pipe) {
    std::vector<char> buffer(512);
    for (;;) {
        auto [ec, count] = co_await pipe->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
    }
}

std::string randomFolderSuffix() { return UUID::random().uuidString().substr(0, 8); }

// Ends a child without waiting for it here: asked to stop, then reaped once it has.
void endInBackground(std::unique_ptr<bp::process> child) {
    if (!child) return;
    boost::system::error_code ignored;
    child->request_exit(ignored);
    auto* process = child.get();
    process->async_wait([owned = std::shared_ptr<bp::process>(std::move(child))](boost::system::error_code, int) {});
}

}  // namespace

// Work of the coordinator's own agent: one call at a time, on the strand.
struct SSHAgentCoordinator::Queue {
    explicit Queue(const asio::any_io_executor& executor) : strand(asio::make_strand(executor)) {}
    asio::strand<asio::any_io_executor> strand;
    bool busy = false;
    std::deque<std::shared_ptr<asio::steady_timer>> waiting;

    asio::awaitable<void> waitForTurn() {
        if (!busy) {
            busy = true;
            co_return;
        }
        auto turn = std::make_shared<asio::steady_timer>(strand, asio::steady_timer::time_point::max());
        waiting.push_back(turn);
        co_await turn->async_wait(asio::as_tuple(asio::use_awaitable));
        // endTurn takes a waiter off the list before waking it; one still listed was cancelled.
        if (std::find(waiting.begin(), waiting.end(), turn) != waiting.end()) {
            std::erase(waiting, turn);
            throwCancelled();
        }
    }

    void endTurn() {
        if (waiting.empty()) {
            busy = false;
            return;
        }
        auto next = std::move(waiting.front());
        waiting.pop_front();
        next->cancel();
    }
};

SSHAgentCoordinator::Tools SSHAgentCoordinator::Tools::system() {
    return Tools{toolPath(SystemSSHTool::sshAgent), toolPath(SystemSSHTool::sshAdd), toolPath(SystemSSHTool::sshKeygen)};
}

std::shared_ptr<SSHAgentCoordinator> SSHAgentCoordinator::create(asio::any_io_executor executor, Tools tools) {
    return std::shared_ptr<SSHAgentCoordinator>(new SSHAgentCoordinator(std::move(executor), std::move(tools)));
}

SSHAgentCoordinator::SSHAgentCoordinator(asio::any_io_executor executor, Tools tools)
    : tools_(std::move(tools)), queue_(std::make_unique<Queue>(executor)) {}

SSHAgentCoordinator::~SSHAgentCoordinator() { stopEphemeralAgent(); }

void SSHAgentCoordinator::stopEphemeralAgent() {
    std::lock_guard guard(mutex_);
    std::error_code ec;
    // Folders first, as a temporary agent's are: an ending agent removing its socket cannot race the removal.
    for (const auto& folder : agentFolders_) std::filesystem::remove_all(folder, ec);
    const auto agentExecutable = std::filesystem::canonical(tools_.sshAgent, ec);
    for (const auto pid : startedAgentPids_) {
        if (pid <= 0) continue;
        // Only signal the process when it is still the agent we started.
        std::error_code linkError;
        const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", linkError);
        if (!linkError && running == agentExecutable) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    startedAgentPids_.clear();
    agentFolders_.clear();
    ephemeralAgent_.reset();
}

std::filesystem::path SSHAgentCoordinator::makeAgentSocketDirectory(std::string_view prefix) {
    const std::size_t folderNameBytes = prefix.size() + 1 + randomFolderSuffix().size();
    std::vector<std::filesystem::path> bases;
    if (auto runtime = paths::runtimeDirectory()) bases.push_back(*runtime);
    bases.emplace_back("/tmp");
    std::string failure;
    for (const auto& base : bases) {
        const std::size_t socketPathBytes = base.native().size() + 1 + folderNameBytes + 1 + agentSocketName.size();
        if (socketPathBytes > sshagent::maximumSocketPathBytes) {
            failure = base.string() + ": calea socket-ului ar avea " + std::to_string(socketPathBytes) + " bytes, peste limita de " +
                      std::to_string(sshagent::maximumSocketPathBytes);
            continue;
        }
        for (int attempt = 0; attempt < 8; ++attempt) {
            const auto folder = base / (std::string(prefix) + "-" + randomFolderSuffix());
            if (::mkdir(folder.c_str(), 0700) == 0 && ::chmod(folder.c_str(), 0700) == 0) return folder;
            failure = folder.string() + ": " + std::generic_category().message(errno);
            if (errno != EEXIST) break;
        }
    }
    throw SSHError::authenticationFailed("Nu s-a putut crea dosarul pentru socket-ul ssh-agent (" + failure + ")");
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

std::optional<SSHAgentCoordinator::AgentEnvironment> SSHAgentCoordinator::ephemeralAgent() const {
    std::lock_guard guard(mutex_);
    return ephemeralAgent_;
}

std::optional<std::string> SSHAgentCoordinator::ephemeralAgentSocketPath() const {
    const auto agent = ephemeralAgent();
    if (!agent) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::exists(agent->socketPath, ec)) return std::nullopt;
    return agent->socketPath;
}

std::unique_ptr<SSHTemporaryAgent> SSHAgentCoordinator::makeTemporaryAgent(asio::any_io_executor executor) const {
    return std::make_unique<SSHTemporaryAgent>(std::move(executor), tools_);
}

asio::awaitable<std::string> SSHAgentCoordinator::startEphemeralAgent() {
    if (const auto existing = ephemeralAgentSocketPath()) co_return *existing;
    executableCheck("ssh-agent", tools_.sshAgent, true);
    const auto folder = makeAgentSocketDirectory("kestrix-agent");
    const auto socketPath = (folder / agentSocketName).string();
    auto forget = [&] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    };
    ToolCall call;
    call.name = "ssh-agent";
    call.executable = tools_.sshAgent;
    call.arguments = {"-a", socketPath, "-s"};
    call.input = Input::inherit;
    call.label = "Pornirea agentului temporar";
    ToolRun run;
    try {
        auto operation = runTool(std::move(call));
        run = co_await std::move(operation);
    } catch (...) {
        forget();
        throw;
    }
    if (run.exitCode != 0) {
        forget();
        throw SSHError::authenticationFailed("Nu s-a putut porni ssh-agent: " + text::trimmed(run.standardError));
    }
    const auto announcedSocket = exportedValue(run.standardOutput, "SSH_AUTH_SOCK");
    const auto pidText = exportedValue(run.standardOutput, "SSH_AGENT_PID");
    const auto pid = pidText ? parsePid(*pidText) : std::nullopt;
    std::lock_guard guard(mutex_);
    agentFolders_.push_back(folder);
    if (pid) startedAgentPids_.push_back(*pid);
    if (!announcedSocket) throw SSHError::authenticationFailed("ssh-agent a pornit, dar nu a expus SSH_AUTH_SOCK");
    ephemeralAgent_ = AgentEnvironment{*announcedSocket, pid};
    co_return *announcedSocket;
}

asio::awaitable<void> SSHAgentCoordinator::addKeyToAgent(std::string privateKeyPath, std::optional<std::string> passphrase,
                                                         std::string socketPath, std::optional<int> keyLifetimeSeconds) {
    std::vector<std::string> environment;
    for (auto& entry : sanitizedEnvironment()) {
        const auto name = entry.substr(0, entry.find('='));
        if (name != "SSH_AUTH_SOCK" && name != "SSH_AGENT_PID") environment.push_back(std::move(entry));
    }
    environment.push_back("SSH_AUTH_SOCK=" + socketPath);
    if (const auto agent = ephemeralAgent(); agent && agent->pid) {
        environment.push_back("SSH_AGENT_PID=" + std::to_string(*agent->pid));
    }

    executableCheck("ssh-add", tools_.sshAdd, true);
    std::vector<std::string> arguments;
    if (keyLifetimeSeconds && *keyLifetimeSeconds >= 1) {
        arguments = {"-t", std::to_string(*keyLifetimeSeconds)};
    }
    // The path may come from an imported ssh_config: never let it read as an option.
    arguments.push_back("--");
    arguments.push_back(paths::expandingTilde(privateKeyPath));

    const SecretLine line(passphrase);
    ToolCall call;
    call.name = "ssh-add";
    call.executable = tools_.sshAdd;
    call.arguments = std::move(arguments);
    call.environment = std::move(environment);
    call.input = line.input();
    call.inputText = line.text;
    call.label = "Incarcarea cheii in agent";
    auto operation = runTool(std::move(call));
    const auto run = co_await std::move(operation);
    if (run.exitCode == 0) co_return;
    std::string joined = text::trimmed(run.standardOutput + "\n" + run.standardError);
    if (joined.empty()) joined = "ssh-add nu a putut încărca cheia criptată în agent";
    throw SSHError::authenticationFailed(std::move(joined));
}

asio::awaitable<ByteBuffer> SSHAgentCoordinator::publicKeyBlob(std::string privateKeyPath, std::optional<std::string> passphrase) {
    executableCheck("ssh-keygen", tools_.sshKeygen, true);
    const SecretLine line(passphrase);
    ToolCall call;
    call.name = "ssh-keygen";
    call.executable = tools_.sshKeygen;
    call.arguments = {"-y", "-f", paths::expandingTilde(privateKeyPath)};
    call.environment = sanitizedEnvironment();
    call.input = line.input();
    call.inputText = line.text;
    call.label = "Exportul cheii publice";
    auto operation = runTool(std::move(call));
    const auto run = co_await std::move(operation);
    if (run.exitCode != 0) {
        auto message = text::trimmed(run.standardError);
        if (message.empty()) message = "ssh-keygen nu a putut extrage cheia publică pentru cheia criptată";
        throw SSHError::authenticationFailed(std::move(message));
    }
    const auto pieces = splitOnWhitespace(text::trimmed(run.standardOutput));
    if (pieces.size() >= 2) {
        if (auto blob = decodeBase64(pieces[1])) co_return std::move(*blob);
    }
    throw SSHError::authenticationFailed("Cheia publică extrasă din ssh-keygen are un format invalid");
}

asio::awaitable<SSHLoadedAgentIdentity> SSHAgentCoordinator::loadInTurn(std::string privateKeyPath,
                                                                        std::optional<std::string> passphrase,
                                                                        std::optional<int> keyLifetimeSeconds) {
    auto self = shared_from_this();
    co_await queue_->waitForTurn();
    struct TurnEnd {
        Queue* queue;
        ~TurnEnd() { queue->endTurn(); }
    } turnEnd{queue_.get()};

    std::string socketPath;
    if (auto fromEnvironment = agentSocketPathFromEnvironment()) {
        socketPath = *fromEnvironment;
    } else {
        socketPath = co_await startEphemeralAgent();
    }
    const auto blob = co_await publicKeyBlob(privateKeyPath, passphrase);
    auto find = [&](const std::vector<SSHAgentIdentity>& identities) -> std::optional<SSHLoadedAgentIdentity> {
        for (const auto& identity : identities) {
            if (identity.publicKeyBlob == blob) return SSHLoadedAgentIdentity{identity, socketPath};
        }
        return std::nullopt;
    };
    const auto before = co_await performAgentRequestAsync(socketPath, makeAgentIdentitiesRequest());
    if (auto loaded = find(parseAgentIdentitiesAnswer(before))) co_return std::move(*loaded);
    co_await addKeyToAgent(privateKeyPath, passphrase, socketPath, keyLifetimeSeconds);
    const auto after = co_await performAgentRequestAsync(socketPath, makeAgentIdentitiesRequest());
    if (auto loaded = find(parseAgentIdentitiesAnswer(after))) co_return std::move(*loaded);
    throw SSHError::authenticationFailed("Cheia a fost încărcată în ssh-agent, dar identitatea nu a putut fi găsită pentru autentificare");
}

asio::awaitable<SSHLoadedAgentIdentity> SSHAgentCoordinator::loadIdentity(std::string privateKeyPath,
                                                                          std::optional<std::string> passphrase,
                                                                          std::optional<int> keyLifetimeSeconds) {
    // Named before awaiting: GCC 12 may destroy temporaries of a co_await expression twice.
    auto operation = awaitOn(queue_->strand, loadInTurn(std::move(privateKeyPath), std::move(passphrase), keyLifetimeSeconds));
    co_return co_await std::move(operation);
}

struct SSHTemporaryAgent::Running {
    std::filesystem::path folder;
    std::string socketPath;
    std::unique_ptr<bp::process> agent;
    std::optional<std::string> loadedPath;
};

SSHTemporaryAgent::SSHTemporaryAgent(asio::any_io_executor executor, SSHAgentCoordinator::Tools tools)
    : executor_(std::move(executor)), tools_(std::move(tools)) {}

SSHTemporaryAgent::~SSHTemporaryAgent() { stop(); }

std::optional<std::string> SSHTemporaryAgent::socketPath() const {
    if (!running_) return std::nullopt;
    return running_->socketPath;
}

void SSHTemporaryAgent::stop() {
    auto running = std::move(running_);
    if (!running) return;
    // The folder goes first: an agent ending meanwhile removes its socket too, and a removal racing that
    // would stop at the vanished entry and leave the folder behind.
    std::error_code removeError;
    std::filesystem::remove_all(running->folder, removeError);
    endInBackground(std::move(running->agent));
}

asio::awaitable<void> SSHTemporaryAgent::start() {
    auto running = std::make_unique<Running>();
    running->folder = SSHAgentCoordinator::makeAgentSocketDirectory("kestrix-session-agent");
    running->socketPath = (running->folder / agentSocketName).string();
    running_ = std::move(running);

    // Standard output and error share one pipe, so a failure says what the agent said.
    auto output = std::make_shared<asio::readable_pipe>(executor_);
    try {
        asio::writable_pipe input(executor_);
        asio::connect_pipe(*output, input);
        launchExecutable("ssh-agent", tools_.sshAgent, true, "Pornirea agentului temporar", [&](const std::filesystem::path& checked) {
            running_->agent = std::make_unique<bp::process>(ExecOnlyLauncher{}(
                executor_, checked, std::vector<std::string>{"-D", "-a", running_->socketPath},
                bp::process_stdio{nullptr, input.native_handle(), input.native_handle()},
                ChildEnvironment(SSHAgentCoordinator::sanitizedEnvironment()), DetachFromTerminal{}));
        });
    } catch (...) {
        stop();
        throw;
    }
    // The agent announces its socket once it listens.
    std::string announced;
    std::vector<char> buffer(512);
    while (announced.find('\n') == std::string::npos) {
        auto [ec, count] = co_await output->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        announced.append(buffer.data(), count);
        if (ec == asio::error::operation_aborted) {
            stop();
            throwCancelled();
        }
        if (ec) {
            stop();
            const auto said = text::trimmed(utf8OrEmpty(announced));
            throw SSHError::authenticationFailed("Nu s-a putut porni ssh-agent: " + (said.empty() ? std::string("a ieșit fără să spună de ce") : said));
        }
    }
    if (announced.find("SSH_AUTH_SOCK=") == std::string::npos) {
        stop();
        throw SSHError::authenticationFailed("ssh-agent a pornit, dar nu a expus SSH_AUTH_SOCK");
    }
    // Whatever the agent writes later is read and dropped, so it never blocks on a full pipe.
    asio::co_spawn(executor_, discardUntilClosed(std::move(output)), asio::detached);
}

asio::awaitable<SSHLoadedAgentIdentity> SSHTemporaryAgent::loadIdentity(std::string path) {
    // One key per agent: a different key gets a fresh agent, so the identity is unambiguous.
    if (running_ && running_->loadedPath && *running_->loadedPath != path) stop();
    if (!running_) co_await start();
    const std::string socket = running_->socketPath;

    if (!running_->loadedPath) {
        auto environment = SSHAgentCoordinator::sanitizedEnvironment();
        std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("SSH_AUTH_SOCK="); });
        environment.push_back("SSH_AUTH_SOCK=" + socket);
        ToolCall call;
        call.name = "ssh-add";
        call.executable = tools_.sshAdd;
        call.arguments = {"--", paths::expandingTilde(path)};
        call.environment = std::move(environment);
        call.label = "Incarcarea cheii in agent";
        auto operation = runTool(std::move(call));
        const auto run = co_await std::move(operation);
        if (run.exitCode != 0) {
            const std::string message = text::trimmed(run.standardOutput + "\n" + run.standardError);
            throw SSHError::authenticationFailed(message.empty() ? std::string("ssh-add nu a putut încărca cheia în agent") : message);
        }
        if (running_) running_->loadedPath = path;
    }

    const auto answer = co_await performAgentRequestAsync(socket, makeAgentIdentitiesRequest());
    const auto identities = parseAgentIdentitiesAnswer(answer);
    if (identities.size() != 1) {
        throw SSHError::authenticationFailed("Cheia a fost încărcată în ssh-agent, dar identitatea nu a putut fi găsită pentru autentificare");
    }
    co_return SSHLoadedAgentIdentity{identities.front(), socket};
}

}  // namespace kestrix
