#include "shell/ShellEnd.hpp"

#include "shell/ShellIntegrationText.hpp"

namespace kestrix {

namespace {

constexpr std::size_t kMaximumStatusCharacters = 16'384;

}  // namespace

TerminalBuffer::Line makeShellStatusLine(std::string_view text, TerminalBuffer::Line::Kind kind) {
    const std::size_t end = characterPrefixEnd(text, kMaximumStatusCharacters);
    std::string lineText(text.substr(0, end));
    if (end < text.size()) lineText += " ... [output line truncated]";
    return TerminalBuffer::Line::make(std::move(lineText), kind);
}

bool isDisconnectRightAfterCommand(ConnectionLoss loss, std::optional<Date> lastCommandSentAt, Date now) {
    return loss == ConnectionLoss::disconnected && lastCommandSentAt &&
           now.timeIntervalSince(*lastCommandSentAt) <= ShellEndTexts::commandCloseWindowSeconds;
}

std::string suppressingShellCloseLine(std::string_view hostLabel) {
    return "suppressing shell close side effects for " + std::string(hostLabel);
}

std::string suppressingShellFailureLine(std::string_view hostLabel, std::string_view errorDescription) {
    return "suppressing shell failure side effects for " + std::string(hostLabel) + ": " + std::string(errorDescription);
}

std::string remoteShellStartupFailedLine(std::string_view hostLabel, std::string_view errorDescription) {
    return "remote shell startup failed for " + std::string(hostLabel) + ": " + std::string(errorDescription);
}

}  // namespace kestrix
