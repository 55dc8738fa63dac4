/*
 * Finds the OpenSSH tools under /usr/bin, checks that a program is present and executable, and
 * starts it through a callback from the caller. The functions that take a tool resolve its name
 * and path and pass them to the ones that take a path, so the checks and messages exist once. The
 * failureIsAuthentication flag travels along unchanged until toolError picks the kind of error
 * from it.
 */
#include "ssh/core/SystemSSHTool.hpp"

#include <system_error>
#include <unistd.h>

#include "ssh/core/SSHError.hpp"

namespace kestrix {
namespace {

SSHError toolError(bool failureIsAuthentication, std::string text) {
    return failureIsAuthentication ? SSHError::authenticationFailed(std::move(text)) : SSHError::socketOpenFailed(std::move(text));
}

}  // namespace

std::string_view displayName(SystemSSHTool tool) {
    switch (tool) {
    case SystemSSHTool::ssh: return "ssh";
    case SystemSSHTool::sshAgent: return "ssh-agent";
    case SystemSSHTool::sshAdd: return "ssh-add";
    case SystemSSHTool::sshKeygen: return "ssh-keygen";
    }
    return "ssh";
}

std::filesystem::path toolPath(SystemSSHTool tool) {
    // The display name doubles as the file name, so changing that text also changes which program
    // is started.
    return std::filesystem::path("/usr/bin") / std::string(displayName(tool));
}

std::filesystem::path executableCheck(std::string_view name, const std::filesystem::path& path, bool failureIsAuthentication) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    const std::string tool(name);
    // With the error_code overload a failed lookup does not throw a filesystem error; it is
    // reported as a missing tool, and so is a directory.
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
        throw toolError(failureIsAuthentication, "Tool-ul " + tool + " lipseste la " + path.string() +
                                                     ". Instaleaza clientul OpenSSH; compatibilitatea avansata nu poate porni fara el.");
    }
    if (::access(path.c_str(), X_OK) != 0) {
        throw toolError(failureIsAuthentication, "Tool-ul " + tool + " nu este executabil la " + path.string() +
                                                     ". Verifica permisiunile fisierului.");
    }
    return path;
}

std::filesystem::path systemToolExecutableCheck(SystemSSHTool tool, bool failureIsAuthentication) {
    return executableCheck(displayName(tool), toolPath(tool), failureIsAuthentication);
}

void launchExecutable(std::string_view name, const std::filesystem::path& path, bool failureIsAuthentication, std::string_view label,
                      const std::function<void(const std::filesystem::path&)>& launch) {
    // Runs outside the try block, so a failed check keeps its own message.
    const auto checked = executableCheck(name, path, failureIsAuthentication);
    try {
        launch(checked);
    } catch (const SSHError&) {
        // Handlers are tried in order, so this one stands first to let an SSHError from launch
        // through without a second wrapping.
        throw;
    } catch (const std::exception& error) {
        // Takes any other std::exception from launch; something thrown that does not derive from
        // it passes through unchanged.
        throw toolError(failureIsAuthentication, std::string(label) + " nu a putut porni " + std::string(name) + " (" + checked.string() +
                                                     "): " + error.what() + ".");
    }
}

void launchSystemTool(SystemSSHTool tool, bool failureIsAuthentication, std::string_view label,
                      const std::function<void(const std::filesystem::path&)>& launch) {
    launchExecutable(displayName(tool), toolPath(tool), failureIsAuthentication, label, launch);
}

}  // namespace kestrix
