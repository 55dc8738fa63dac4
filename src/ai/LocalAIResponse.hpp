#pragma once

#include <optional>
#include <string>

namespace kestrix {

// One answer of the assistant, with at most one action for the session.
struct LocalAIResponse {
    struct Action {
        enum class Case { find, draftCommand, copyLastCommand, copyLastCommandOutput, rerunLastCommand, saveTranscript, interrupt };

        static Action find(std::string term) { return Action(Case::find, std::move(term)); }
        // A command to place at the shell prompt; never run by the assistant.
        static Action draftCommand(std::string command) { return Action(Case::draftCommand, std::move(command)); }
        static Action copyLastCommand() { return Action(Case::copyLastCommand); }
        static Action copyLastCommandOutput() { return Action(Case::copyLastCommandOutput); }
        // Carries the command that was checked as safe; the session reruns only that command.
        static Action rerunLastCommand(std::string checkedCommand) {
            return Action(Case::rerunLastCommand, std::move(checkedCommand));
        }
        static Action saveTranscript() { return Action(Case::saveTranscript); }
        static Action interrupt() { return Action(Case::interrupt); }

        Case actionCase() const { return case_; }
        // The search term, the drafted command or the checked rerun command; empty for the other cases.
        const std::string& text() const { return text_; }

        friend bool operator==(const Action&, const Action&) = default;

    private:
        explicit Action(Case actionCase, std::string text = {}) : case_(actionCase), text_(std::move(text)) {}
        Case case_;
        std::string text_;
    };

    std::string message;
    std::optional<Action> action;
    bool isFallback = false;

    friend bool operator==(const LocalAIResponse&, const LocalAIResponse&) = default;
};

}  // namespace kestrix
