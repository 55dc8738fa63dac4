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
#include <sys/prctl.h>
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

std::string withoutPassphrasePrompts(std::string_view output, std::string_view keyPath) {
    const std::string path(keyPath);
    // Longest first: a shorter prompt may be the start of a longer one.
    const std::string prompts[] = {
        "Bad passphrase, try again for " + path + " (will confirm each use): ",
        "Enter passphrase for " + path + " (will confirm each use): ",
        "Bad passphrase, try again for " + path + ": ",
        "Enter passphrase for \"" + path + "\": ",
        "Enter passphrase for " + path + ": ",
        "Enter passphrase: ",
    };
    std::string text(output);
    for (const auto& prompt : prompts) {
        for (auto at = text.find(prompt); at != std::string::npos; at = text.find(prompt, at)) text.erase(at, prompt.size());
    }
    return text::trimmed(text);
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


// Ends an agent when the thread that started it ends, and with it the application, however that ends
// (a crash, a kill): no agent holding a decrypted key outlives it. The starting thread is a loop thread
// of the network runtime, which lives as long as the application's network work. ssh-agent may be
// installed set-group-ID, which would clear the signal at exec; without new privileges it starts under
// the user's own group, the one it drops to at once anyway. Only async-signal-safe calls in the child.
struct EndWithThisProcess {
    pid_t parent = ::getpid();

    template <typename Launcher>
    boost::system::error_code on_exec_setup(Launcher&, const std::filesystem::path&, const char* const*&) {
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
            return {errno, boost::system::system_category()};
        }
        // The application ended before the signal was armed.
        if (::getppid() != parent) return {ESRCH, boost::system::system_category()};
        return {};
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

// Reads an agent's output until it has announced its socket (true), or to the end of the output (false).
asio::awaitable<bool> readAnnouncement(std::shared_ptr<asio::readable_pipe> pipe, std::string& said) {
    std::vector<char> buffer(512);
    for (;;) {
        const auto name = said.find("SSH_AUTH_SOCK=");
        if (name != std::string::npos && said.find('\n', name) != std::string::npos) co_return true;
        auto [ec, count] = co_await pipe->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        said.append(buffer.data(), count);
        if (ec == asio::error::operation_aborted) throwCancelled();
        if (ec) co_return false;
    }
}

// Ends a child without waiting for it here: asked to stop, then reaped once it has.
void endInBackground(std::unique_ptr<bp::process> child) {
    if (!child) return;
    boost::system::error_code ignored;
    child->request_exit(ignored);
    auto* process = child.get();
    process->async_wait([owned = std::shared_ptr<bp::process>(std::move(child))](boost::system::error_code, int) {});
}

// ssh-add and ssh-keygen take a missing passphrase for a wrong one; the user is told where it goes instead.
SSHError keyLoadFailure(std::string message, const std::optional<std::string>& passphrase, const std::string& keyPath) {
    if ((!passphrase || passphrase->empty()) && message.find("incorrect passphrase supplied") != std::string::npos) {
        return SSHError::authenticationFailed("Cheia privată " + keyPath +
                                              " este protejată cu o passphrase, dar nu s-a dat niciuna. Scrie-o în "
                                              "câmpul Passphrase al hostului (editează hostul, Autentificare → SSH Key), "
                                              "apoi reconectează.");
    }
    return SSHError::authenticationFailed(std::move(message));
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

// A temporary agent this coordinator started; its process object ends it, when it still runs, and reaps it.
struct SSHAgentCoordinator::StartedAgent {
    std::unique_ptr<bp::process> process;
};

SSHAgentCoordinator::SSHAgentCoordinator(asio::any_io_executor executor, Tools tools)
    : tools_(std::move(tools)), queue_(std::make_unique<Queue>(executor)) {}

SSHAgentCoordinator::~SSHAgentCoordinator() { stopEphemeralAgent(); }

void SSHAgentCoordinator::stopEphemeralAgent() {
    std::lock_guard guard(mutex_);
    std::error_code ec;
    // Folders first, as a temporary agent's are: an ending agent removing its socket cannot race the removal.
    for (const auto& folder : agentFolders_) std::filesystem::remove_all(folder, ec);
    startedAgents_.clear();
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
    const auto executor = co_await asio::this_coro::executor;
    // The agent stays in the foreground as this process's child, so it ends with the application. Its
    // output and errors share one pipe: read until it announces its socket, or to the end when it fails.
    auto output = std::make_shared<asio::readable_pipe>(executor);
    std::unique_ptr<bp::process> agent;
    try {
        asio::writable_pipe input(executor);
        asio::connect_pipe(*output, input);
        launchExecutable("ssh-agent", tools_.sshAgent, true, "Pornirea agentului temporar", [&](const std::filesystem::path& checked) {
            agent = std::make_unique<bp::process>(ExecOnlyLauncher{}(
                executor, checked, std::vector<std::string>{"-D", "-a", socketPath, "-s"},
                bp::process_stdio{{}, input.native_handle(), input.native_handle()}, EndWithThisProcess{}, DetachFromTerminal{}));
        });
    } catch (...) {
        forget();
        throw;
    }

    std::string said;
    asio::steady_timer limit(executor, toolTimeLimit);
    bool announced = false;
    std::optional<int> exitCode;
    try {
        // Each piece named before it is combined or awaited: GCC 12 may destroy temporaries twice in coroutines.
        auto reading = readAnnouncement(output, said);
        auto timedOut = limit.async_wait(asio::use_awaitable);
        auto race = std::move(reading) || std::move(timedOut);
        auto outcome = co_await std::move(race);
        if (outcome.index() == 1) throw SSHError::authenticationFailed("ssh-agent nu a răspuns în " + std::to_string(toolTimeLimit.count()) + " secunde");
        announced = std::get<0>(outcome);
        if (!announced) {
            // Its output ended: the agent is ending.
            auto exit = agent->async_wait(asio::as_tuple(asio::use_awaitable));
            auto exitTimedOut = limit.async_wait(asio::use_awaitable);
            auto exitRace = std::move(exit) || std::move(exitTimedOut);
            auto ended = co_await std::move(exitRace);
            if (ended.index() == 0) {
                const auto [ec, code] = std::get<0>(ended);
                exitCode = ec ? -1 : code;
            }
        }
    } catch (...) {
        agent.reset();
        forget();
        throw;
    }
    if (!announced) {
        agent.reset();
        forget();
        if (exitCode && *exitCode == 0) throw SSHError::authenticationFailed("ssh-agent a pornit, dar nu a expus SSH_AUTH_SOCK");
        throw SSHError::authenticationFailed("Nu s-a putut porni ssh-agent: " + text::trimmed(utf8OrEmpty(said)));
    }
    const auto announcedSocket = exportedValue(utf8OrEmpty(said), "SSH_AUTH_SOCK");
    // The agent ignores SIGPIPE once it has announced itself: what it writes later fails quietly, and no
    // read stays pending on the coordinator's executor (a pool waiting for its work to end would wait for it).
    boost::system::error_code ignored;
    output->close(ignored);
    const long long pid = agent->id();
    std::lock_guard guard(mutex_);
    agentFolders_.push_back(folder);
    startedAgents_.push_back(std::make_unique<StartedAgent>(StartedAgent{std::move(agent)}));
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
    const std::string keyPath = paths::expandingTilde(privateKeyPath);
    arguments.push_back(keyPath);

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
    std::string joined = withoutPassphrasePrompts(run.standardOutput + "\n" + run.standardError, keyPath);
    if (joined.empty()) joined = "ssh-add nu a putut încărca cheia criptată în agent";
    throw keyLoadFailure(std::move(joined), passphrase, keyPath);
}

asio::awaitable<ByteBuffer> SSHAgentCoordinator::publicKeyBlob(std::string privateKeyPath, std::optional<std::string> passphrase) {
    executableCheck("ssh-keygen", tools_.sshKeygen, true);
    const SecretLine line(passphrase);
    ToolCall call;
    call.name = "ssh-keygen";
    call.executable = tools_.sshKeygen;
    const std::string keyPath = paths::expandingTilde(privateKeyPath);
    call.arguments = {"-y", "-f", keyPath};
    call.environment = sanitizedEnvironment();
    call.input = line.input();
    call.inputText = line.text;
    call.label = "Exportul cheii publice";
    auto operation = runTool(std::move(call));
    const auto run = co_await std::move(operation);
    if (run.exitCode != 0) {
        auto message = withoutPassphrasePrompts(run.standardError, keyPath);
        if (message.empty()) message = "ssh-keygen nu a putut extrage cheia publică pentru cheia criptată";
        throw keyLoadFailure(std::move(message), passphrase, keyPath);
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
                ChildEnvironment(SSHAgentCoordinator::sanitizedEnvironment()), EndWithThisProcess{}, DetachFromTerminal{}));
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
        const std::string keyPath = paths::expandingTilde(path);
        call.arguments = {"--", keyPath};
        call.environment = std::move(environment);
        call.label = "Incarcarea cheii in agent";
        auto operation = runTool(std::move(call));
        const auto run = co_await std::move(operation);
        if (run.exitCode != 0) {
            const std::string message = withoutPassphrasePrompts(run.standardOutput + "\n" + run.standardError, keyPath);
            throw keyLoadFailure(message.empty() ? std::string("ssh-add nu a putut încărca cheia în agent") : message,
                                 std::nullopt, keyPath);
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
