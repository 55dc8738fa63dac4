/*
 * Carries an SSH connection through jump hosts by running the system ssh with -W and using the
 * child's standard input and output as the byte stream. The public calls pass their work to one
 * strand, which guards the buffers, the waiting reads and the child. start() writes a temporary
 * ssh configuration when hop credentials call for it, launches ssh and spawns two readers: one
 * feeds read(), the other keeps the end of standard error to explain a closed connection. stop()
 * or the destructor ends the child and deletes that configuration.
 */
#include "ssh/transport/ProxyCommandTransport.hpp"

#include "platform/AwaitOn.hpp"
#include "platform/Base64.hpp"
#include "platform/ChildProcess.hpp"
#include "platform/RuntimeLog.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <boost/asio/write.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/core/SystemSSHTool.hpp"
#include "ssh/transport/NetworkProxyHandshake.hpp"
#include "ssh/transport/SSHCrypto.hpp"

namespace kestrix {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

// This side's pipe ends and the child they lead to. The pipes exist from construction; process is
// empty before the launch and again after terminateChild().
struct ProxyCommandTransport::Pipes {
    explicit Pipes(const asio::any_io_executor& executor) : stdinPipe(executor), stdoutPipe(executor), stderrPipe(executor) {}
    asio::writable_pipe stdinPipe;
    asio::readable_pipe stdoutPipe;
    asio::readable_pipe stderrPipe;
    std::optional<bp::process> process;
};

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? trimmingWhitespaceAndNewlines(value) : std::string();
}

constexpr std::string_view hostKeyNotTrustedDetail =
    "Jump host-ul %@ nu are o host key de încredere aici. Conectează-te o dată direct la el și acceptă-i host "
    "key-ul, apoi reîncearcă.";
constexpr std::string_view loginRefusedDetail =
    "Jump host-ul %@ a refuzat autentificarea. Printr-un jump host se intră doar cu o cheie, nu cu parolă: "
    "salvează-l ca host cu o cheie privată sau adaugă cheia în ssh-agent, apoi reîncearcă.";

// The form must contain "%@": without it find() gives npos and replace() throws std::out_of_range.
// Only the first one is filled in.
std::string withHop(std::string_view form, const std::string& hop) {
    std::string text(form);
    return text.replace(text.find("%@"), 2, hop);
}

// A value ssh_config reads back as written inside double quotes: no quote, backslash or control
// character, and "%" doubled since ssh expands its tokens in these paths.
std::optional<std::string> configValue(const std::string& value) {
    // The path /keys/50% becomes "/keys/50%%" with its quotes. A value that cannot be written this
    // way gives nothing, and the caller then leaves the identity out or fails.
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127) return std::nullopt;
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return quoted + "\"";
}

// A host name that is no pattern of ssh_config.
bool plainHostName(const std::string& name) {
    // The name is written after "Host ", where "*.example.org" would offer the key to every
    // matching host and a space would start a second pattern.
    return !name.empty() && name.find_first_of("*?!,\"\\% \t") == std::string::npos;
}

void writePrivateFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so a full disk shows in the stream state only after
    // this and the check has to follow it.
    out.close();
    if (!out) throw SSHError::socketOpenFailed("ProxyJump nu a putut scrie " + path.string());
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace

// Splits at the last "@", so a user name may contain one: "a@b@jump" gives user "a@b" and host
// "jump". Without "@" the user stays as it was initialised, and a missing port becomes 22.
ProxyJumpHopAddress parseProxyJumpHopAddress(const std::string& hop) {
    const auto target = parseProxyJumpTarget(hop);
    ProxyJumpHopAddress address;
    address.hostname = target.destination;
    if (const auto at = address.hostname.rfind('@'); at != std::string::npos) {
        address.user = address.hostname.substr(0, at);
        address.hostname = address.hostname.substr(at + 1);
    }
    address.port = target.port.value_or(22);
    return address;
}

// Turns ssh's last words into a message that names the hop to blame. The host key case is tested
// before the login case, and any other text is quoted as it is. When no hop can be picked out, all
// are named, joined by commas.
std::string proxyJumpClosedDetail(const std::string& summary, const std::vector<std::string>& hops) {
    // The hops the child's words may be about, else every hop.
    const auto named = [&](const auto& mentions) {
        std::string some;
        std::string all;
        for (const auto& hop : hops) {
            all += (all.empty() ? "" : ",") + hop;
            try {
                // A hop that does not parse cannot be matched, but it is already in the full list.
                if (mentions(parseProxyJumpHopAddress(hop))) some += (some.empty() ? "" : ",") + hop;
            } catch (const SSHError&) {
            }
        }
        return some.empty() ? all : some;
    };
    if (summary.find("Host key verification failed") != std::string::npos) {
        return withHop(hostKeyNotTrustedDetail, named([&](const ProxyJumpHopAddress& address) {
            // ssh writes a host on another port as "[jump]:2222" and one on port 22 as the bare
            // name. The space in front and the space or dot behind keep "db1" from matching
            // "db10".
            const auto shown = address.port == 22 ? address.hostname
                                                  : "[" + address.hostname + "]:" + std::to_string(address.port);
            return summary.find(" " + shown + " ") != std::string::npos || summary.find(" " + shown + ".") != std::string::npos;
        }));
    }
    if (summary.find("Permission denied") != std::string::npos) {
        return withHop(loginRefusedDetail, named([&](const ProxyJumpHopAddress& address) {
            return summary.find("@" + address.hostname + ": Permission denied") != std::string::npos;
        }));
    }
    return summary.empty() ? "ProxyJump a închis transportul SSH" : "ProxyJump a închis transportul SSH: " + summary;
}

// ssh-keyscan prints one line per key type; only lines whose decoded key has the trusted SHA-256
// fingerprint are kept. An empty result means that the hop did not show that key. Comments, short
// lines and keys that are not Base64 are skipped.
std::string knownHostsLinesWithKey(const std::string& output, const SSHHostKey& trusted) {
    std::string kept;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string host, type, key;
        if (!(fields >> host >> type >> key) || host.starts_with('#')) continue;
        const auto blob = decodeBase64(key);
        if (blob && sha256Fingerprint(*blob) == trusted.fingerprint) kept += host + " " + type + " " + key + "\n";
    }
    return kept;
}


// Adds options from three environment variables. A variable that is unset or only whitespace adds
// nothing, since environmentValue() trims it to empty. A bad value throws before ssh is started.
std::vector<std::string> proxyJumpEnvironmentOptions() {
    std::vector<std::string> options;
    if (const auto identity = environmentValue("KESTRIX_SSH_PROXYJUMP_IDENTITY_FILE"); !identity.empty()) {
        validateHostField(identity, "IdentityFile ProxyJump", {.allowsWhitespace = true});
        // IdentitiesOnly keeps ssh from also trying other keys that the agent holds.
        options.insert(options.end(), {"-i", identity, "-o", "IdentitiesOnly=yes"});
    }
    if (const auto knownHosts = environmentValue("KESTRIX_SSH_PROXYJUMP_KNOWN_HOSTS_FILE"); !knownHosts.empty()) {
        validateHostField(knownHosts, "UserKnownHostsFile ProxyJump", {.allowsWhitespace = true});
        options.insert(options.end(), {"-o", "UserKnownHostsFile=" + knownHosts});
    }
    if (const auto strict = environmentValue("KESTRIX_SSH_PROXYJUMP_STRICT_HOST_KEY_CHECKING"); !strict.empty()) {
        if (strict != "yes" && strict != "no" && strict != "ask" && strict != "accept-new") {
            throw SSHError::socketOpenFailed("StrictHostKeyChecking ProxyJump invalid: " + strict);
        }
        options.insert(options.end(), {"-o", "StrictHostKeyChecking=" + strict});
    }
    return options;
}

// Only the last hop is ssh's own destination; the ones before it go into -J. For hops "a,b:2222"
// and target db:22 the line ends in -J a -W db:22 -p 2222 -- b. With a single hop there is no -J.
std::vector<std::string> makeProxyJumpArguments(const SSHHost& host) {
    const auto hops = parseProxyJumpHops(host.proxyJump);
    const auto port = validatePort(host.port, "Port SSH");
    // The target ends up in -W's own argument; a leading "-" is refused all the same.
    const auto hostname = validateHostField(host.hostname, "Hostname SSH", {.refusesLeadingHyphen = true});
    // BatchMode makes ssh fail instead of asking for a password, as nobody can answer here. These
    // six elements must stay first and stay six: startOnStrand() inserts -F right behind them.
    std::vector<std::string> arguments{"-o", "BatchMode=yes", "-o", "ClearAllForwardings=yes", "-o", "ExitOnForwardFailure=yes"};
    const auto environment = proxyJumpEnvironmentOptions();
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    if (hops.size() >= 2) {
        std::string earlier;
        for (std::size_t i = 0; i + 1 < hops.size(); ++i) earlier += (i ? "," : "") + hops[i];
        arguments.insert(arguments.end(), {"-J", earlier});
    }
    arguments.insert(arguments.end(), {"-W", hostPortAuthority(hostname, port)});
    const auto target = parseProxyJumpTarget(hops.back());
    if (target.port) arguments.insert(arguments.end(), {"-p", std::to_string(*target.port)});
    // After "--" ssh reads no more options, so a destination that begins with a hyphen stays a
    // destination.
    arguments.insert(arguments.end(), {"--", target.destination});
    std::erase_if(arguments, [](const std::string& a) { return a.empty(); });
    return arguments;
}

std::shared_ptr<ProxyCommandTransport> ProxyCommandTransport::create(asio::any_io_executor executor, const SSHHost& host,
                                                                     std::map<std::string, ProxyJumpHopCredentials> hops) {
    auto executable = systemToolExecutableCheck(SystemSSHTool::ssh, false);
    auto arguments = makeProxyJumpArguments(host);
    // The object has to be owned by a shared_ptr: the public calls use shared_from_this() and the
    // readers hold weak pointers. The arguments are built first, so an invalid host throws before
    // there is a transport.
    return std::shared_ptr<ProxyCommandTransport>(new ProxyCommandTransport(
        std::move(executor), std::move(executable), std::move(arguments), parseProxyJumpHops(host.proxyJump), std::move(hops)));
}

ProxyCommandTransport::ProxyCommandTransport(asio::any_io_executor executor, std::filesystem::path executable, std::vector<std::string> arguments,
                                             std::vector<std::string> hops, std::map<std::string, ProxyJumpHopCredentials> credentials)
    : strand_(asio::make_strand(executor)), executable_(std::move(executable)), arguments_(std::move(arguments)),
      hops_(std::move(hops)), credentials_(std::move(credentials)), pipes_(std::make_unique<Pipes>(strand_)) {
    // Writing to a pipe whose reader has ended raises SIGPIPE, which by default ends the whole
    // process; writeOnStrand() relies on getting an error code instead.
    ignoreBrokenPipes();
}

// Returns the raw ssh-keyscan output, or an empty string when the tool is missing or does not
// start. The caller treats that like a hop that shows no trusted key.
asio::awaitable<std::string> ProxyCommandTransport::scanHostKeys(const ProxyJumpHopAddress& address) {
    const std::filesystem::path tool = "/usr/bin/ssh-keyscan";
    if (::access(tool.c_str(), X_OK) != 0 || address.hostname.starts_with('-')) co_return std::string();
    asio::readable_pipe output(strand_);
    std::optional<bp::process> child;
    {
        // The inner block closes this process's copy of the write end once the child has its own.
        // If it stayed open, the read loop below would never see the end of the output.
        asio::writable_pipe childOutput(strand_);
        asio::connect_pipe(output, childOutput);
        const std::vector<std::string> arguments{"-T", "5", "-p", std::to_string(address.port), "--", address.hostname};
        try {
            child.emplace(ExecOnlyLauncher{}(strand_, tool, arguments, bp::process_stdio{nullptr, childOutput, nullptr}));
        } catch (const std::exception& error) {
            RuntimeLog::write(RuntimeLog::Level::error, "SSH", std::string("ssh-keyscan did not start: ") + error.what());
            co_return std::string();
        }
    }
    std::string text;
    std::array<char, 4096> chunk{};
    for (;;) {
        boost::system::error_code ec;
        const auto n = co_await output.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        text.append(chunk.data(), n);
        // Stops at the end of the output or an error, and also once more than 1,000,000 characters
        // have come in, so a hop cannot fill the memory.
        if (ec || text.size() > 1'000'000) break;
    }
    boost::system::error_code ignored;
    // After the size limit the child may still be writing, so it is ended before the wait, which
    // collects its exit status and leaves no zombie.
    if (child->running(ignored)) child->terminate(ignored);
    co_await child->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_return text;
}

// Scans the hops one after another and gives the path of the configuration, or nothing when no hop
// adds a key or an identity; then no folder is made. A file is used because ssh passes -F on to
// the ssh processes that -J starts, so earlier hops read it too.
asio::awaitable<std::optional<std::filesystem::path>> ProxyCommandTransport::writeHopConfiguration() {
    std::string knownHosts;
    std::string identities;
    for (const auto& hop : hops_) {
        // Looked up by the hop's text as it stands in the list, port and user included; a hop
        // without an entry is left to the user's own ssh settings.
        const auto found = credentials_.find(hop);
        if (found == credentials_.end()) continue;
        ProxyJumpHopAddress address;
        try {
            address = parseProxyJumpHopAddress(hop);
        } catch (const SSHError&) {
            continue;
        }
        if (const auto& trusted = found->second.trustedKey) {
            const auto lines = knownHostsLinesWithKey(co_await scanHostKeys(address), *trusted);
            // The hop that shows another key than the one trusted here is not trusted for it.
            if (lines.empty()) RuntimeLog::write(RuntimeLog::Level::error, "SSH", "proxyjump hop " + hop + " does not show its trusted key");
            knownHosts += lines;
        }
        const auto identity = found->second.identityFile ? configValue(*found->second.identityFile) : std::nullopt;
        if (identity && plainHostName(address.hostname)) identities += "Host " + address.hostname + "\n  IdentityFile " + *identity + "\n";
    }
    if (knownHosts.empty() && identities.empty()) co_return std::nullopt;

    // mkdtemp() writes the final name over the X characters, so the string must be modifiable. The
    // folder it makes is open to its owner only, which also covers each file before
    // writePrivateFile() narrows its permissions.
    auto pattern = (std::filesystem::temp_directory_path() / "kestrix-proxyjump-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw SSHError::socketOpenFailed("ProxyJump nu a putut crea un folder temporar");
    // Recorded before anything is written, so that if a later step throws, the destructor still
    // finds the folder and removes it.
    configurationFolder_ = pattern;
    std::string configuration = "Host *\n";
    if (!knownHosts.empty()) {
        const auto file = *configurationFolder_ / "known_hosts";
        writePrivateFile(file, knownHosts);
        const auto value = configValue(file.string());
        if (!value) throw SSHError::socketOpenFailed("ProxyJump nu poate folosi folderul temporar " + pattern);
        // ssh keeps the first value it finds for an option, so this block must stay ahead of the
        // included files. "yes" refuses a hop whose key is in none of the listed files instead of
        // asking.
        configuration += "  StrictHostKeyChecking yes\n  UserKnownHostsFile " + *value + " ~/.ssh/known_hosts ~/.ssh/known_hosts2\n";
    }
    configuration += identities;
    // What ssh reads without -F comes after, so the user's own settings still apply.
    configuration += "Host *\n  Include ~/.ssh/config\n  Include /etc/ssh/ssh_config\n";
    const auto file = *configurationFolder_ / "config";
    writePrivateFile(file, configuration);
    co_return file;
}

// Does nothing without a folder, so stop() and the destructor can both call it. The error_code
// form keeps a failed removal from throwing out of the destructor.
void ProxyCommandTransport::removeHopConfiguration() {
    if (!configurationFolder_) return;
    std::error_code ignored;
    std::filesystem::remove_all(*configurationFolder_, ignored);
    configurationFolder_.reset();
}

ProxyCommandTransport::~ProxyCommandTransport() {
    // The child goes first because it may still be reading the configuration.
    terminateChild();
    removeHopConfiguration();
}

// Ends and reaps the child, then empties process so that a second call returns at once. The forced
// termination follows the polite request without a pause, so this does not wait for ssh to finish
// by itself.
void ProxyCommandTransport::terminateChild() {
    if (!pipes_ || !pipes_->process) return;
    boost::system::error_code ec;
    if (pipes_->process->running(ec)) {
        pipes_->process->request_exit(ec);
        pipes_->process->terminate(ec);  // reaps the child
    } else {
        // A child that has already ended still needs its exit status collected, or it stays behind
        // as a zombie.
        pipes_->process->wait(ec);
    }
    pipes_->process.reset();
}

asio::awaitable<void> ProxyCommandTransport::start() {
    // Keeps the object alive until the work on the strand is done, even if the caller drops its
    // own pointer meanwhile.
    auto self = shared_from_this();
    co_await awaitOn(strand_, startOnStrand());
}

asio::awaitable<void> ProxyCommandTransport::startOnStrand() {
    if (!credentials_.empty()) {
        if (const auto configuration = co_await writeHopConfiguration()) {
            // Right after the fixed options: the environment's options, later on the line, still win.
            arguments_.insert(arguments_.begin() + 6, {"-F", configuration->string()});
        }
    }
    launchSystemTool(SystemSSHTool::ssh, false, "ProxyJump", [this](const std::filesystem::path& path) {
        // The child's ends are locals, so this process closes its copies when the lambda returns.
        // If childStdout stayed open here, stdoutReader() would not see the end of the stream when
        // ssh exits.
        asio::readable_pipe childStdin(strand_);
        asio::writable_pipe childStdout(strand_);
        asio::writable_pipe childStderr(strand_);
        asio::connect_pipe(childStdin, pipes_->stdinPipe);
        asio::connect_pipe(pipes_->stdoutPipe, childStdout);
        asio::connect_pipe(pipes_->stderrPipe, childStderr);
        // The inherited environment with SSH_ASKPASS_REQUIRE=never, so ssh never waits on a display.
        ChildEnvironment environment(environmentWithOverrides({"SSH_ASKPASS_REQUIRE=never"}));
        pipes_->process.emplace(
            ExecOnlyLauncher{}(strand_, path, arguments_, bp::process_stdio{childStdin, childStdout, childStderr}, environment));
    });
    // A timer that never expires by itself serves as the signal from stderrReader() to
    // stdoutReader(). It must exist before the readers are spawned, as stdoutReader() uses it
    // without a null check.
    stderrClosedSignal_ = std::make_shared<asio::steady_timer>(strand_, asio::steady_timer::time_point::max());
    // Weak pointers, because readers that owned the transport would keep it and its child alive
    // for as long as ssh runs.
    auto weak = weak_from_this();
    asio::co_spawn(strand_, stdoutReader(weak), asio::detached);
    asio::co_spawn(strand_, stderrReader(weak), asio::detached);
    co_return;
}

asio::awaitable<void> ProxyCommandTransport::stdoutReader(std::weak_ptr<ProxyCommandTransport> weak) {
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        auto self = weak.lock();
        if (!self || !self->pipes_) co_return;
        boost::system::error_code ec;
        auto& pipe = self->pipes_->stdoutPipe;
        // The strong pointer is given up during the wait, so a silent ssh does not hold the
        // object. If it is destroyed meanwhile, the lock after the wait fails and the reader
        // leaves without touching a member.
        self.reset();
        const auto n = co_await pipe.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        self = weak.lock();
        if (!self) co_return;
        // Bytes are stored before the error is looked at, so data that arrives together with an
        // error is still delivered.
        if (n > 0) {
            self->readBuffer_.insert(self->readBuffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
            self->serviceReadWaiters();
        }
        if (ec) break;
    }
    auto self = weak.lock();
    // Already set when stop() ran; its own error then stands and is not replaced.
    if (!self || self->didCloseOutput_) co_return;
    // Let the child's last words on standard error arrive so the closing error can quote them.
    if (!self->stderrClosed_) {
        auto signal = self->stderrClosedSignal_;
        // Waits at most 2 seconds, since another process that inherited standard error could hold
        // it open after ssh has gone. stop() may run during the wait, hence the second check of
        // didCloseOutput_.
        signal->expires_after(std::chrono::seconds(2));
        self.reset();
        boost::system::error_code ignored;
        co_await signal->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        self = weak.lock();
        if (!self || self->didCloseOutput_) co_return;
    }
    self->handleOutputClosed();
}

asio::awaitable<void> ProxyCommandTransport::stderrReader(std::weak_ptr<ProxyCommandTransport> weak) {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        auto self = weak.lock();
        if (!self || !self->pipes_) co_return;
        boost::system::error_code ec;
        auto& pipe = self->pipes_->stderrPipe;
        self.reset();
        const auto n = co_await pipe.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        self = weak.lock();
        if (!self) co_return;
        if (n > 0) {
            auto& buffer = self->stderrBuffer_;
            buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
            // Drops the oldest bytes, as the reason for a failure comes at the end of the output.
            if (buffer.size() > stderrLimit) buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(stderrLimit));
        }
        if (ec) break;
    }
    if (auto self = weak.lock()) {
        // Both steps are needed: the flag serves a stdoutReader() that gets there later, the
        // cancel wakes one that is already waiting.
        self->stderrClosed_ = true;
        if (self->stderrClosedSignal_) self->stderrClosedSignal_->cancel();
    }
}

// Makes one line of the output: a newline becomes a space and other bytes below 32, except tab,
// are dropped, so "\r\n" leaves a single space. Bytes from 128 up stay, which keeps UTF-8 text
// whole.
std::string ProxyCommandTransport::stderrSummary() const {
    std::string text;
    for (const auto byte : stderrBuffer_) {
        if (byte == '\n') {
            text.push_back(' ');
        } else if (byte >= 32 || byte == '\t') {
            text.push_back(static_cast<char>(byte));
        }
    }
    return trimmingWhitespaceAndNewlines(text);
}

void ProxyCommandTransport::handleOutputClosed() {
    const auto summary = stderrSummary();
    if (!summary.empty()) RuntimeLog::write(RuntimeLog::Level::info, "SSH", "proxyjump ended: " + summary);
    // Stored before the waiters are served, so they fail with this detail and not with the general
    // text. Bytes still in the buffer can be read first, since readOnStrand() looks there before
    // it looks at the error.
    readError_ = SSHError::disconnected(proxyJumpClosedDetail(summary, hops_));
    didCloseOutput_ = true;
    serviceReadWaiters();
}

// Hands out at most maximumLength bytes and keeps the rest: with 10 buffered and a limit of 4, 6
// remain. The limit must be at least 1, or the result would be an empty buffer instead of data.
std::optional<ByteBuffer> ProxyCommandTransport::takeBufferedBytes(std::size_t maximumLength) {
    if (readBuffer_.empty()) return std::nullopt;
    const auto count = std::min(readBuffer_.size(), maximumLength);
    ByteBuffer bytes(readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
    readBuffer_.erase(readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
    return bytes;
}

// Serves waiting reads in the order they came, data before errors. With 10 bytes and waiters for 4
// and 8, the first gets 4 and the second the remaining 6. Cancelling a waiter's timer is what
// wakes it.
void ProxyCommandTransport::serviceReadWaiters() {
    while (!readWaiters_.empty()) {
        auto bytes = takeBufferedBytes(readWaiters_.front()->maximumLength);
        if (!bytes) break;
        auto waiter = readWaiters_.front();
        readWaiters_.pop_front();
        waiter->bytes = std::move(bytes);
        waiter->wake.cancel();
    }
    if (readWaiters_.empty()) return;
    // Waiters are left here only when the buffer is empty. They fail together if the stream has
    // ended; otherwise they go on waiting for stdoutReader().
    std::optional<SSHError> failure = readError_;
    if (!failure && didCloseOutput_) failure = SSHError::disconnected("ProxyJump a închis transportul SSH");
    if (!failure) return;
    auto waiters = std::move(readWaiters_);
    readWaiters_.clear();
    for (auto& waiter : waiters) {
        waiter->error = failure;
        waiter->wake.cancel();
    }
}

asio::awaitable<ByteBuffer> ProxyCommandTransport::read(std::size_t maximumLength) {
    auto self = shared_from_this();
    co_return co_await awaitOn(strand_, readOnStrand(maximumLength));
}

asio::awaitable<ByteBuffer> ProxyCommandTransport::readOnStrand(std::size_t maximumLength) {
    // A request for 0 bytes is raised to 1, so a read that returns has data and an empty result
    // cannot be mistaken for the end.
    const auto length = std::max<std::size_t>(maximumLength, 1);
    if (auto bytes = takeBufferedBytes(length)) co_return std::move(*bytes);
    if (readError_) throw *readError_;
    if (didCloseOutput_) throw SSHError::disconnected("ProxyJump a închis transportul SSH");
    auto waiter = std::make_shared<ReadWaiter>(ReadWaiter{length, asio::steady_timer(strand_, asio::steady_timer::time_point::max()), {}, {}});
    readWaiters_.push_back(waiter);
    serviceReadWaiters();
    // The wait is skipped if the call above already answered: a cancel that came before
    // async_wait() wakes nothing, and the timer would never fire by itself.
    if (!waiter->bytes && !waiter->error) {
        boost::system::error_code ec;
        co_await waiter->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (waiter->bytes) co_return std::move(*waiter->bytes);
    if (waiter->error) throw *waiter->error;
    // Neither bytes nor error means that the wait was cancelled from outside. The waiter has to
    // leave the queue, or the next bytes would go to a read that no longer exists.
    readWaiters_.remove(waiter);
    throw boost::system::system_error(asio::error::operation_aborted);
}

asio::awaitable<void> ProxyCommandTransport::writeInput(ByteBuffer bytes) {
    auto self = shared_from_this();
    co_await awaitOn(strand_, writeOnStrand(std::move(bytes)));
}

// Returns once all bytes are in the pipe. async_write() may need several steps for that, so
// callers await one write before starting the next, or their bytes could mix. The buffer is held
// by value and so lives through the whole write.
asio::awaitable<void> ProxyCommandTransport::writeOnStrand(ByteBuffer bytes) {
    if (!pipes_ || !pipes_->stdinPipe.is_open()) throw SSHError::writeFailed("ProxyJump a fost oprit");
    boost::system::error_code ec;
    co_await asio::async_write(pipes_->stdinPipe, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
    // A cancelled write, for instance after stop() closed the pipe, is passed on as an abort and
    // not reported as a failure of the jump host.
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) throw SSHError::writeFailed("ProxyJump: " + ec.message());
}

asio::awaitable<void> ProxyCommandTransport::stop() {
    auto self = shared_from_this();
    co_await awaitOn(strand_, stopOnStrand());
}

asio::awaitable<void> ProxyCommandTransport::stopOnStrand() {
    // Unread bytes are dropped and the error is set first, so waiting and later reads all fail
    // with the stop message. The readers woken by the closing pipes then find didCloseOutput_ set
    // and leave it in place.
    readBuffer_.clear();
    readError_ = SSHError::disconnected("ProxyJump a fost oprit");
    didCloseOutput_ = true;
    serviceReadWaiters();
    boost::system::error_code ignored;
    pipes_->stdinPipe.close(ignored);
    pipes_->stdoutPipe.close(ignored);
    pipes_->stderrPipe.close(ignored);
    // Cuts short a stdoutReader() that is waiting for the last of standard error.
    if (stderrClosedSignal_) stderrClosedSignal_->cancel();
    terminateChild();
    removeHopConfiguration();
    co_return;
}

}  // namespace kestrix
