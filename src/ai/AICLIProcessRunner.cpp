#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <boost/asio/write.hpp>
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

// One capture file: made empty and private, removed (with its descriptor closed) when the run ends.
class CaptureFile {
public:
    explicit CaptureFile(std::string_view prefix)
        : path_(paths::temporaryDirectory() / (std::string(prefix) + UUID::random().uuidString() + ".log")) {
        descriptor_ = createExclusiveFile(path_, 0600);
    }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    ~CaptureFile() { closeAndRemove(); }

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

    void close() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

    // The whole file; an unreadable one counts as empty.
    std::string read() const {
        try {
            // No limit of its own: as much as a string holds.
            return readStoreFile(path_, std::string().max_size()).value_or(std::string());
        } catch (const std::exception&) {
            return {};
        }
    }

    void closeAndRemove() {
        close();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
};

std::vector<std::string> environmentEntries(const ProcessEnvironment& environment) {
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    return entries;
}

std::chrono::milliseconds timeLimit(double seconds) {
    const double milliseconds = std::trunc(seconds * 1000);
    if (!std::isfinite(milliseconds) || milliseconds <= 0 ||
        milliseconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        throw std::invalid_argument("the time limit must be a finite positive number of seconds");
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

}  // namespace

std::string AICLIBridgeProvider::timeoutMessage(double timeLimitSeconds) {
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
                if (auto state = codexStateDirectory()) environment["CODEX_SQLITE_HOME"] = std::move(*state);
            }
        }
    }
    const auto currentPath = environment.find("PATH");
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
    environment["TERM"] = "dumb";
    environment["NO_COLOR"] = "1";
    environment["CLICOLOR"] = "0";
    return environment;
}

AICLIBridgeProvider::ProcessResult AICLIBridgeProvider::runProcess(const std::string& executablePath,
                                                                   const CLIInvocation& invocation,
                                                                   AIProviderID provider, double timeLimitSeconds) {
    const auto limit = timeLimit(timeLimitSeconds);
    ChildEnvironment environment(
        environmentEntries(processEnvironment(executablePath, provider, currentProcessEnvironment())));

    CaptureFile output("kestrix-cli-stdout-");
    CaptureFile errors("kestrix-cli-stderr-");
    if (!output.isOpen() || !errors.isOpen()) {
        throw AIProviderError::requestFailed(provider, "CLI bridge nu a putut crea fisiere temporare pentru output.");
    }

    asio::io_context context;
    asio::writable_pipe input(context);
    std::optional<bp::process> child;
    try {
        bp::process_start_dir folder(paths::temporaryDirectory());
        if (invocation.standardInput) {
            ignoreBrokenPipes();
            child.emplace(ExecOnlyLauncher{}(context, executablePath, invocation.arguments,
                                             bp::process_stdio{input, output.descriptor(), errors.descriptor()}, folder,
                                             environment, CloseOtherDescriptors{}));
        } else {
            child.emplace(ExecOnlyLauncher{}(context, executablePath, invocation.arguments,
                                             bp::process_stdio{{}, output.descriptor(), errors.descriptor()}, folder,
                                             environment, CloseOtherDescriptors{}));
        }
    } catch (const boost::system::system_error& error) {
        throw AIProviderError::requestFailed(provider, "CLI bridge nu a putut porni: " + error.code().message());
    }

    if (invocation.standardInput) {
        boost::system::error_code ignored;
        asio::write(input, asio::buffer(*invocation.standardInput), ignored);
        input.close(ignored);
    }

    std::optional<int> status;
    child->async_wait([&](boost::system::error_code error, int code) { status = error ? -1 : code; });
    bool expired = false;
    asio::steady_timer deadline(context, limit);
    deadline.async_wait([&](boost::system::error_code error) { expired = !error; });
    while (!status && !expired && context.run_one() > 0) {
    }
    if (!status) {
        boost::system::error_code ignored;
        child->request_exit(ignored);
        expired = false;
        deadline.expires_after(std::chrono::milliseconds(static_cast<int>(terminateGraceSeconds * 1000)));
        deadline.async_wait([&](boost::system::error_code error) { expired = !error; });
        while (!status && !expired && context.run_one() > 0) {
        }
        // A child still running when the run ends is killed with its process object.
        throw AIProviderError::requestFailed(provider, timeoutMessage(timeLimitSeconds));
    }

    output.close();
    errors.close();
    ProcessResult result;
    result.standardOutput = decodeCapturedText(output.read());
    result.standardError = decodeCapturedText(errors.read());
    result.terminationStatus = static_cast<std::int32_t>(*status);
    return result;
}

}  // namespace kestrix
