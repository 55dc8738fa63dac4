#include "ai/LocalAIEngine.hpp"

#include <algorithm>
#include <array>

#include "platform/Text.hpp"

namespace kestrix {

namespace {

constexpr std::array<std::string_view, 6> actionCommands{"/copy-last", "/copy-output", "/rerun",
                                                         "/save-transcript", "/stop", "/find"};

constexpr std::array<std::string_view, 31> toolNames{
    "/memory",         "/cpu",           "/disk",          "/inode-check",   "/inodes",         "/large-files",
    "/ports",          "/network",       "/dns",           "/connect",       "/tls",            "/services",
    "/service",        "/journal",       "/logs",          "/containers",    "/container-logs", "/docker-ps",
    "/docker-logs",    "/docker-stats",  "/docker-df",     "/docker-images", "/docker-volumes", "/podman-ps",
    "/podman-logs",    "/podman-stats",  "/podman-df",     "/podman-images", "/podman-volumes", "/compose-ps",
    "/compose-logs"};

}  // namespace

std::string_view LocalAIEngine::slashWord(LocalAICommand command) {
    switch (command) {
    case LocalAICommand::explain: return "/explain";
    case LocalAICommand::fix: return "/fix";
    case LocalAICommand::suggest: return "/suggest";
    case LocalAICommand::securityCheck: return "/security-check";
    case LocalAICommand::optimize: return "/optimize";
    case LocalAICommand::summarize: return "/summarize";
    case LocalAICommand::snippetFromThis: return "/snippet-from-this";
    case LocalAICommand::macroFromThis: break;
    }
    return "/macro-from-this";
}

std::optional<LocalAICommand> LocalAIEngine::slashCommand(std::string_view lower) {
    for (const auto command : allCases<LocalAICommand>()) {
        const auto word = slashWord(command);
        if (lower == word || (lower.starts_with(word) && lower.substr(word.size()).starts_with(' '))) return command;
    }
    return std::nullopt;
}

bool LocalAIEngine::isLocalToolCommand(std::string_view lower) {
    const auto first = lower.substr(0, lower.find_first_of(" \t"));
    return std::find(toolNames.begin(), toolNames.end(), first) != toolNames.end();
}

bool LocalAIEngine::actionCommand(std::string_view text) {
    const auto lower = text::lowercased(text::trimmingWhitespaceAndNewlines(text));
    if (!lower.starts_with('/')) return false;
    if (slashCommand(lower)) return true;
    if (std::find(actionCommands.begin(), actionCommands.end(), lower) != actionCommands.end()) return true;
    return isLocalToolCommand(lower) || lower.starts_with("/find ");
}

}  // namespace kestrix
