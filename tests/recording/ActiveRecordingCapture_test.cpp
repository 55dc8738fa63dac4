#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"
#include "recording/ActiveRecordingCapture.hpp"
#include "recording/RecordedOutputFilter.hpp"
#include "recording/ReplayPlaybackController.hpp"
#include "recording/SessionRecordingStore.hpp"

namespace kestrix {
namespace {

using Event = TerminalSessionRecordingEvent;
using LineKind = Event::RecordingEventLineKind;

const Date kStart = Date::fromUnixSeconds(1'760'000'000);

constexpr std::string_view kKeyBlock =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
    "QyNTUxOQAAACDlvTEgKpZpQk3r0oQ3zTgk9pF7cL2ZbSx9r8yFqk0xAAAAJh4m2YoeJtm\n"
    "KAAAAAtzc2gtZWQyNTUxOQAAACDlvTEgKpZpQk3r0oQ3zTgk9pF7cL2ZbSx9r8yFqk0x\n"
    "-----END OPENSSH PRIVATE KEY-----\n";
// Pieces of the key body that must never be stored.
const std::vector<std::string> kKeyPieces{"b3BlbnNzaC1rZXkt", "QyNTUxOQAAACDlvTEg", "KAAAAAtzc2gtZWQy", "9pF7cL2ZbSx9"};

ActiveRecordingCapture makeCapture(bool includeOutput = true, bool mask = true, std::optional<std::string> host = "web") {
    return ActiveRecordingCapture(RecordingType::ssh, {std::nullopt, std::move(host), "ops"}, kStart, includeOutput, mask);
}

// Output as the session hands it over: shown text and terminal text (the same for plain text).
Event::Output terminalOutput(const std::string& text) { return {text, text}; }

Event at(double seconds, Event::Kind kind) { return {kStart.addingSeconds(seconds), std::move(kind)}; }

// Types `echo after` at the prompt from `second` on, ends the recording and returns the replay's transcript.
std::string transcriptAfterEcho(ActiveRecordingCapture& capture, double second) {
    capture.record(at(second, terminalOutput("echo after")));
    capture.record(at(second + 1, Event::CommandStarted{"echo after", "typed"}));
    capture.record(at(second + 1.5, terminalOutput("\r\nafter\r\nweb$ ")));
    capture.record(at(second + 2, Event::CommandFinished{"echo after", "typed", Event::RecordingCommandStatus::succeeded, 0, 1, 6}));
    capture.finish(std::nullopt, kStart.addingSeconds(second + 3));
    ReplayPlaybackController replay;
    replay.load(capture.payload().recordingID, capture.payload());
    replay.seek(replay.totalMilliseconds(), true);
    return replay.transcript();
}

// The payload as the store writes it: what a reader of the file would find.
std::string storedText(const ActiveRecordingCapture& capture) {
    return encodeRecordingJSON(toJSON(capture.payload(), DateCoding::iso8601));
}

std::vector<RecordingEvent> eventsOf(const ActiveRecordingCapture& capture, RecordingEventType type) {
    std::vector<RecordingEvent> found;
    for (const auto& event : capture.payload().events) {
        if (event.type == type) found.push_back(event);
    }
    return found;
}

std::string outputText(const ActiveRecordingCapture& capture) {
    std::string text;
    for (const auto& event : eventsOf(capture, RecordingEventType::output)) text += event.text.value_or("");
    return text;
}

TEST(ActiveRecordingCapture, SecretCommandsAreStoredAsAMarkerAndTheirOutputHidden) {
    struct Case {
        std::string command;
        std::string secret;
    };
    const std::vector<Case> cases{
        {"sshpass -p 'hunter2' ssh x", "hunter2"},
        {"sshpass -p \"hunter2 two\" ssh x", "hunter2"},
        {"sshpass -phunter2 ssh x", "hunter2"},
        {"mysql --password \"hunter2\" db", "hunter2"},
        {"export TOKEN=abc123", "abc123"},
        {"curl -H 'Authorization: Bearer tok987' https://x", "tok987"},
        // A secret no rule recognises is still not kept in part.
        {"vault login -method=userpass password hunter2", "hunter2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto capture = makeCapture();
        // The shell echoes the typed line; Enter starts the command, then the line end arrives.
        capture.record(at(1, terminalOutput("web$ " + c.command)));
        capture.record(at(2, Event::CommandStarted{c.command, "typed"}));
        capture.record(at(2.5, terminalOutput("\r\n")));
        capture.record(at(3, terminalOutput("first " + c.secret + "\n")));
        capture.record(at(4, terminalOutput("second\n")));
        capture.record(at(5, Event::CommandFinished{c.command, "typed", Event::RecordingCommandStatus::succeeded, 0, 2, 14}));
        capture.finish(std::nullopt, kStart.addingSeconds(6));

        const auto stored = storedText(capture);
        EXPECT_EQ(stored.find(c.secret), std::string::npos) << stored;
        const auto started = eventsOf(capture, RecordingEventType::commandStarted);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].command, "[REDACTED]");
        EXPECT_EQ(capture.recording().commandCount, 1);
        EXPECT_EQ(capture.recording().title, "web - [REDACTED]");
        const auto outputs = eventsOf(capture, RecordingEventType::output);
        ASSERT_FALSE(outputs.empty());
        EXPECT_EQ(outputs.back().text, "[sensitive output hidden]\n");
        EXPECT_EQ(std::count_if(outputs.begin(), outputs.end(),
                                [](const auto& e) { return e.text == "[sensitive output hidden]\n"; }),
                  1);
    }
}

// The replay of a secret command keeps the lines around it: its echoed line ends before the hidden-output
// notice, and the next prompt with the next typed command is recorded again once it has finished.
TEST(ActiveRecordingCapture, ASecretCommandHidesOnlyItsOwnOutput) {
    auto capture = makeCapture();
    capture.record(at(1, terminalOutput("web$ export TOKEN=abc123")));
    capture.record(at(2, Event::CommandStarted{"export TOKEN=abc123", "typed"}));
    capture.record(at(2.5, terminalOutput("\r\n")));
    capture.record(at(3, terminalOutput("web$ ")));
    capture.record(at(3, Event::CommandFinished{"export TOKEN=abc123", "typed", Event::RecordingCommandStatus::succeeded, 0, 0, 0}));
    EXPECT_EQ(transcriptAfterEcho(capture, 4), "web$ [REDACTED]\n[sensitive output hidden]\nweb$ echo after\nafter\nweb$ ");
    EXPECT_EQ(storedText(capture).find("abc123"), std::string::npos);
}

// The prompt the secret command was typed at comes back in the output the command hides, however that
// output is cut; the session hands the command over with the masking rules already applied.
TEST(ActiveRecordingCapture, ThePromptAfterHiddenOutputIsRecordedHoweverTheOutputIsCut) {
    const std::string command = "export TOKEN=abc123";
    const std::string hidden = "\r\nset abc123\r\nweb$ ";
    struct Cut {
        std::string name;
        std::vector<std::string> chunks;
    };
    std::vector<Cut> cuts{
        {"all in one piece", {hidden}},
        {"line end apart", {"\r\n", "set abc123\r\nweb$ "}},
        {"prompt apart", {"\r\nset abc123\r\n", "web$ "}},
        {"prompt cut", {"\r\nset abc123\r\nwe", "b$ "}},
    };
    Cut bytes{"one byte at a time", {}};
    for (const char c : hidden) bytes.chunks.emplace_back(1, c);
    cuts.push_back(std::move(bytes));
    for (const std::string& handedOver : {command, applySecretMaskingRules(command)}) {
        for (const auto& cut : cuts) {
            SCOPED_TRACE(handedOver + " / " + cut.name);
            auto capture = makeCapture();
            capture.record(at(1, terminalOutput("web$ " + command)));
            capture.record(at(2, Event::CommandStarted{handedOver, "typed"}));
            for (const auto& chunk : cut.chunks) capture.record(at(2.5, terminalOutput(chunk)));
            capture.record(at(3, Event::CommandFinished{handedOver, "typed", Event::RecordingCommandStatus::succeeded, 0, 1, 10}));
            EXPECT_EQ(transcriptAfterEcho(capture, 4), "web$ [REDACTED]\n[sensitive output hidden]\nweb$ echo after\nafter\nweb$ ");
            EXPECT_EQ(storedText(capture).find("abc123"), std::string::npos) << storedText(capture);
        }
    }
}

// A command that asks a question and reads the answer without echoing it: the shell's next prompt follows the
// question on the same row. The question stays hidden with the command's output, the prompt is recorded.
TEST(ActiveRecordingCapture, ThePromptAfterAnUnechoedAnswerIsRecorded) {
    const std::string command = "read -s -p 'Password: ' pw";
    auto capture = makeCapture();
    capture.record(at(1, terminalOutput("web$ " + command)));
    capture.record(at(2, Event::CommandStarted{command, "typed"}));
    capture.record(at(2.5, terminalOutput("\r\n")));
    capture.record(at(3, terminalOutput("Password: ")));
    capture.record(at(4, terminalOutput("web$ ")));
    capture.record(at(4, Event::CommandFinished{command, "typed", Event::RecordingCommandStatus::succeeded, 0, 0, 0}));
    EXPECT_EQ(transcriptAfterEcho(capture, 5), "web$ [REDACTED]\n[sensitive output hidden]\nweb$ echo after\nafter\nweb$ ");
}

TEST(ActiveRecordingCapture, QuotedAndAttachedValuesAreMaskedInLinesAndOutput) {
    const std::vector<std::string> texts{
        "sshpass -p 'hunter2' ssh x", "sshpass -phunter2 ssh x", "tool --password \"hunter2\"",
        "tool --token='hunter2'", "password: \"hunter2\"", "MY_API_KEY='hunter2'", "https://ops:hunter2@example.test/x",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto capture = makeCapture();
        capture.record(at(1, Event::Line{text, LineKind::input}));
        capture.record(at(2, terminalOutput(text + "\n")));
        capture.finish(std::nullopt, kStart.addingSeconds(3));
        const auto stored = storedText(capture);
        EXPECT_EQ(stored.find("hunter2"), std::string::npos) << stored;
        EXPECT_NE(stored.find("[REDACTED]"), std::string::npos) << stored;
    }
}

// A password prompt whose answer is not echoed ends its line: the output on the next line is no secret.
TEST(ActiveRecordingCapture, APasswordPromptMasksNothingOnTheNextLine) {
    struct Case {
        std::string name;
        std::vector<std::string> chunks;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"prompt then output", {"Password: ", "\r\n", "got 8\r\n"}, "Password: \r\ngot 8\r\n"},
        {"in one chunk", {"Password: \r\nSorry, try again.\r\n"}, "Password: \r\nSorry, try again.\r\n"},
        {"a value on the same line is still masked", {"password: hunter2\r\n", "next\r\n"}, "password: [REDACTED]\r\nnext\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = makeCapture();
        for (const auto& chunk : c.chunks) capture.record(at(1, terminalOutput(chunk)));
        capture.finish(std::nullopt, kStart.addingSeconds(2));
        EXPECT_EQ(outputText(capture), c.expected);
    }
}

// Colour inside a secret hides it from the rules in the terminal text; the shown text is stored instead.
TEST(ActiveRecordingCapture, TerminalTextIsStoredOnlyWhenItsMaskingHidesWhatTheShownTextsDoes) {
    struct Case {
        std::string name;
        std::string terminal;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"colours kept", "\x1b[32mok\x1b[0m\r\n", "\x1b[32mok\x1b[0m\r\n"},
        {"secret in one piece", "\x1b[1mpassword=hunter2\x1b[0m \r\n", "\x1b[1mpassword=[REDACTED] \r\n"},
        {"secret cut by colour", "sshpass -p \x1b[33m'hunter2'\x1b[0m x\r\n", "sshpass -p [REDACTED] x\n"},
        {"token value with colour", "TOKEN=\x1b[1mabc\x1b[0m\r\n", "TOKEN=[REDACTED]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = makeCapture();
        TerminalControlSequenceSanitizer sanitizer;
        capture.record(at(1, Event::Output{sanitizer.sanitize(c.terminal), c.terminal}));
        capture.finish(std::nullopt, kStart.addingSeconds(2));
        EXPECT_EQ(outputText(capture), c.expected);
    }
}

// The shell echoes typed text in pieces; the masking rules must see the whole line.
TEST(ActiveRecordingCapture, ASecretSplitAcrossOutputChunksIsMasked) {
    const std::string line = "web$ sshpass -p 'hunter2' ssh x\r\n";
    for (std::size_t cut = 1; cut < line.size(); ++cut) {
        auto capture = makeCapture();
        capture.record(at(1, terminalOutput(line.substr(0, cut))));
        capture.record(at(1.5, terminalOutput(line.substr(cut))));
        capture.finish(std::nullopt, kStart.addingSeconds(2));
        EXPECT_EQ(outputText(capture).find("hunter"), std::string::npos) << cut << ": " << outputText(capture);
    }
    auto typed = makeCapture();
    for (const char c : std::string("web$ export TOKEN=abc123")) typed.record(at(1, terminalOutput(std::string(1, c))));
    typed.record(at(2, Event::CommandStarted{"export TOKEN=abc123", "typed"}));
    EXPECT_EQ(outputText(typed), "web$ [REDACTED]");
}

TEST(ActiveRecordingCapture, APrivateKeySplitAcrossChunksNeverReachesThePayload) {
    const std::string text = "before\n" + std::string(kKeyBlock) + "after\n";
    for (std::size_t first = 1; first < text.size(); first += 3) {
        for (std::size_t second : {first, first + 40, first + 97}) {
            if (second >= text.size()) continue;
            auto capture = makeCapture();
            capture.record(at(1, terminalOutput(text.substr(0, first))));
            // A command boundary between the pieces does not release a key held back.
            capture.record(at(1.1, Event::CommandFinished{"cat k", "typed", Event::RecordingCommandStatus::succeeded, 0, 1, 1}));
            if (second > first) capture.record(at(1.2, terminalOutput(text.substr(first, second - first))));
            capture.record(at(1.3, terminalOutput(text.substr(second))));
            capture.finish(std::nullopt, kStart.addingSeconds(2));
            const auto stored = outputText(capture);
            for (const auto& piece : kKeyPieces) {
                ASSERT_EQ(stored.find(piece), std::string::npos) << first << "/" << second << ":\n" << stored;
            }
            ASSERT_EQ(stored, "before\n[PRIVATE KEY REDACTED]\nafter\n") << first << "/" << second;
        }
    }
}

TEST(ActiveRecordingCapture, AKeyBlockWithoutEndIsDroppedAtTheCapOrAtTheEnd) {
    auto unfinished = makeCapture();
    unfinished.record(at(1, terminalOutput("ok\n-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA\n")));
    unfinished.finish(std::nullopt, kStart.addingSeconds(2));
    EXPECT_EQ(outputText(unfinished), "ok\n");

    auto endless = makeCapture();
    endless.record(at(1, terminalOutput("-----BEGIN RSA PRIVATE KEY-----\n")));
    const std::string filler(1000, 'A');
    for (std::size_t sent = 0; sent <= RecordedOutputFilter::heldKeyBlockLimit; sent += filler.size() + 1) {
        endless.record(at(1, terminalOutput(filler + "\n")));
    }
    endless.record(at(2, terminalOutput("later\n")));
    endless.finish(std::nullopt, kStart.addingSeconds(3));
    const auto stored = outputText(endless);
    EXPECT_EQ(stored.find(filler), std::string::npos);
    EXPECT_NE(stored.find("[PRIVATE KEY REDACTED]"), std::string::npos);
    EXPECT_NE(stored.find("later\n"), std::string::npos);
}

TEST(ActiveRecordingCapture, WithMaskingOffCommandsKeepTheirTextAfterTheRulesAndOutputIsClear) {
    auto capture = makeCapture(true, false);
    capture.record(at(1, Event::Line{"password=hunter2", LineKind::input}));
    capture.record(at(2, Event::CommandStarted{"sshpass -p hunter2 ssh db", "typed"}));
    capture.record(at(3, terminalOutput("hunter2 printed\n")));
    capture.finish(std::nullopt, kStart.addingSeconds(4));
    EXPECT_EQ(eventsOf(capture, RecordingEventType::commandStarted)[0].command, "sshpass -p [REDACTED] ssh db");
    EXPECT_EQ(eventsOf(capture, RecordingEventType::line)[0].text, "password=hunter2");
    EXPECT_EQ(outputText(capture), "hunter2 printed\n");
}

TEST(ActiveRecordingCapture, EventsBecomePayloadEventsAsRecorded) {
    auto capture = makeCapture(true, true, "  ");
    EXPECT_EQ(capture.recording().title, "SSH - terminal session");
    capture.record(at(-5, Event::SessionOpened{}));
    capture.record(at(0.2504, Event::Line{"\r\n  ls\r\n", LineKind::input}));
    capture.record(at(0.3, terminalOutput("a\r\nb\r")));
    capture.record(at(0.4, Event::Line{"   ", LineKind::output}));
    capture.record(at(1, Event::CommandStarted{"   ", "typed"}));
    capture.record(at(2, Event::CommandStarted{std::string(41, 'x'), "typed"}));
    capture.record(at(3, Event::CommandFinished{std::nullopt, "typed", Event::RecordingCommandStatus::interrupted, std::nullopt, 0, 0}));
    capture.record(at(4, Event::CommandStarted{"ls -la", "typed"}));
    capture.record(at(5, Event::SessionClosed{"  bye\r\n", std::nullopt}));
    capture.finish(std::nullopt, kStart.addingSeconds(6));

    const auto& events = capture.payload().events;
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0].type, RecordingEventType::sessionStarted);
    EXPECT_EQ(events[1].type, RecordingEventType::sessionOpened);
    EXPECT_EQ(events[1].offsetMilliseconds, 0);
    EXPECT_EQ(events[2].text, "ls");
    EXPECT_EQ(events[2].offsetMilliseconds, 250);
    EXPECT_EQ(events[3].text, "a\r\nb\r") << "terminal text is kept for the emulator";
    EXPECT_EQ(events[4].command, std::nullopt);
    EXPECT_EQ(events[5].command, std::string(41, 'x'));
    EXPECT_EQ(events[6].commandStatus, RecordingCommandStatus::interrupted);
    EXPECT_EQ(events[8].type, RecordingEventType::sessionEnded);
    EXPECT_EQ(events[8].text, "bye");
    EXPECT_EQ(capture.recording().commandCount, 2);
    EXPECT_EQ(capture.recording().title, "Unknown host - " + std::string(40, 'x') + "...");
    EXPECT_EQ(capture.payload().title, capture.recording().title);
    EXPECT_EQ(capture.recording().status, RecordingStatus::failed);
    EXPECT_EQ(capture.recording().duration, 6.0);
    EXPECT_NE(capture.recording().searchText.find("ls -la"), std::string::npos);
    EXPECT_NE(capture.recording().searchText.find("failed"), std::string::npos);
}

TEST(ActiveRecordingCapture, TheLineTheShellRanReplacesTheKeysTakenAtItsStart) {
    struct Case {
        std::string name;
        std::optional<std::string> started;
        std::optional<std::string> finished;
        std::string stored;
        std::int64_t commandCount;
    };
    const std::vector<Case> cases{
        {"key that ended a program", "qseq 1 3000 | paste -sd+", "seq 1 3000 | paste -sd+", "seq 1 3000 | paste -sd+", 1},
        {"line edited with the cursor", "Z", "echo Zleft", "echo Zleft", 1},
        {"nothing taken at the start", std::nullopt, "uptime", "uptime", 1},
        {"same line", "uptime", "uptime", "uptime", 1},
        {"no line at the end", "uptime", std::nullopt, "uptime", 1},
    };
    for (const auto& c : cases) {
        auto capture = makeCapture();
        capture.record(at(1, Event::CommandStarted{c.started, "typed"}));
        capture.record(at(2, Event::CommandFinished{c.finished, "typed", Event::RecordingCommandStatus::succeeded, 0, 1, 5}));
        capture.record(at(3, Event::CommandStarted{"echo next", "typed"}));
        capture.record(at(4, Event::CommandFinished{"echo next", "typed", Event::RecordingCommandStatus::succeeded, 0, 1, 5}));
        capture.finish(std::nullopt, kStart.addingSeconds(5));
        const auto started = eventsOf(capture, RecordingEventType::commandStarted);
        ASSERT_EQ(started.size(), 2u) << c.name;
        EXPECT_EQ(started[0].command, c.stored) << c.name;
        EXPECT_EQ(started[1].command, "echo next") << c.name;
        EXPECT_EQ(capture.commandIndex(), (std::vector<std::string>{c.stored, "echo next"})) << c.name;
        EXPECT_EQ(capture.recording().commandCount, c.commandCount + 1) << c.name;
        EXPECT_EQ(capture.recording().title, "web - " + c.stored) << c.name;
        const auto& search = capture.recording().searchText;
        EXPECT_NE(search.find(text::lowercased(c.stored + " echo next")), std::string::npos) << search;
        if (c.started && *c.started != c.stored) {
            EXPECT_EQ(search.find(text::lowercased(*c.started + " ")), std::string::npos) << search;
        }
    }
}

TEST(ActiveRecordingCapture, WithOutputOffNoOutputIsWrittenNotEvenThePlaceholder) {
    auto capture = makeCapture(false);
    capture.record(at(1, Event::CommandStarted{"export TOKEN=x", "typed"}));
    capture.record(at(2, terminalOutput("x\n")));
    capture.finish(std::nullopt, kStart.addingSeconds(3));
    EXPECT_TRUE(eventsOf(capture, RecordingEventType::output).empty());
}

TEST(ActiveRecordingCapture, OnlyTheTerminalReadyNoticeStartsNoCapture) {
    EXPECT_FALSE(startsRecordingCapture(at(0, Event::Line{"Terminal pregătit pentru web", LineKind::dim})));
    EXPECT_TRUE(startsRecordingCapture(at(0, Event::Line{"Terminal pregătit pentru web", LineKind::output})));
    EXPECT_TRUE(startsRecordingCapture(at(0, terminalOutput("x"))));
}

}  // namespace
}  // namespace kestrix
