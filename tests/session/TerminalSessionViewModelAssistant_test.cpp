/*
 * Tests how a terminal session serves its assistant: the context built for a prompt, the exchange
 * kept after an answer, and draft commands placed on the shell's input line. One fixture has no
 * server, so its connects fail; the other talks to an SSH peer and a real shell. Both install a
 * recording assistant that asks the session for its context and stores what it was handed, so a
 * test can compare input, context and answer. Actions are queued on the session and the tests then
 * run its executor until a log line, a screen state or some output shows that the action has had
 * its turn. Byte counts and log counts taken before and after prove that nothing extra was
 * written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>

#include "TerminalSessionFixture.hpp"
#include "ai/LocalAIEngine.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/DebugLogLines.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using Kind = TerminalBuffer::Line::Kind;
using K = TerminalInputEvent::Kind;
using Origin = TerminalSessionViewModel::CommandSummary::Origin;
using AIExchange = TerminalSessionViewModel::AIExchange;

// Debug lines the session writes, read back from the debug log; each test counts only its own.
using LogCollector = test::DebugLogLines;

// What the assistant body was handed, one entry per call.
struct AssistantCall {
    std::string prompt;
    LocalAIConfiguration localConfiguration;
    AIProviderConfiguration providerConfiguration;
    // Empty when the session built no context, as for a blank prompt; the call itself is still
    // recorded.
    std::optional<LocalAIRequestContext> context;
};

// An assistant that answers from the context it is given and remembers every call.
asio::awaitable<std::optional<AIExchange>> recordingAssistant(std::shared_ptr<std::vector<AssistantCall>> calls,
                                                              std::shared_ptr<TerminalSessionViewModel> session,
                                                              std::string prompt, LocalAIConfiguration localConfiguration,
                                                              AIProviderConfiguration providerConfiguration) {
    // The session trims the prompt itself, so the context may hold a shorter text than the
    // parameter: " /explain \n" becomes "/explain".
    auto context = session->makeLocalAIRequestContext(prompt);
    // Recorded before the check below, so a prompt that gets no context still leaves an entry. The
    // blank-prompt test counts on finding that second entry.
    calls->push_back({prompt, localConfiguration, providerConfiguration, context});
    if (!context) co_return std::nullopt;
    AIExchange exchange;
    exchange.id = UUID::random();
    exchange.prompt = context->prompt;
    exchange.response = "Ultima comandă: " + context->lastCommand.value_or("-") + " · " +
                        std::to_string(context->transcriptTail.size()) + " caractere";
    // A command waiting on the input line comes back as the action; with no draft the exchange
    // carries none.
    if (context->currentDraftCommand) exchange.action = LocalAIResponse::Action::draftCommand(*context->currentDraftCommand);
    exchange.providerID = AIProviderID::local;
    exchange.providerName = "Local AI";
    exchange.displayHostName = context->hostName;
    exchange.createdAt = Date::now();
    co_return exchange;
}

// Returns the callback the session runs for each submitted prompt. The coroutine takes its
// arguments by value, so its frame owns them and shares the call list; it does not depend on this
// lambda once it has been started.
TerminalSessionViewModel::AssistantBody recordingBody(std::shared_ptr<std::vector<AssistantCall>> calls) {
    return [calls](std::shared_ptr<TerminalSessionViewModel> session, std::string prompt, LocalAIConfiguration local,
                   AIProviderConfiguration provider) {
        return recordingAssistant(calls, std::move(session), std::move(prompt), std::move(local), std::move(provider));
    };
}

// An offline session whose assistant records its calls and reads the settings and examples kept here.
class OfflineSession : public test::OfflineTerminalSession {
public:
    // The list is created before the delegated constructor runs, because the base class needs it
    // for the assistant body while the calls member does not exist yet.
    OfflineSession() : OfflineSession(std::make_shared<std::vector<AssistantCall>>()) {}
    // Must happen here and not be left to the base class: the configured callbacks read the
    // settings and examples of this object, and those members are destroyed before the base is.
    ~OfflineSession() { shutDown(); }

    // Submits a prompt and runs the session until the coroutine completes, so callers can treat it
    // as a plain call. The completion handler writes to locals by reference, which is why the
    // function waits before it returns. A prompt without an answer gives nullopt.
    std::optional<AIExchange> submit(std::string prompt, LocalAIConfiguration local = {}, AIProviderConfiguration provider = {}) {
        bool done = false;
        std::optional<AIExchange> result;
        asio::co_spawn(executor(), session->submitAssistantPrompt(std::move(prompt), std::move(local), std::move(provider)),
                       [&](std::exception_ptr error, std::optional<AIExchange> exchange) {
                           EXPECT_FALSE(error) << "submitting a prompt never fails";
                           result = std::move(exchange);
                           done = true;
                       });
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(runUntil([&] { return done; }));
        return result;
    }

    std::shared_ptr<std::vector<AssistantCall>> calls;
    // What the application hands the session for its assistant.
    LocalAIConfiguration localSettings;
    AIProviderConfiguration providerSettings;
    std::vector<LocalAITrainingExample> examples;

private:
    // The base is initialised first and its lambda holds a copy of the pointer, so moving the
    // parameter into calls afterwards leaves the assistant and the test looking at the same list.
    explicit OfflineSession(std::shared_ptr<std::vector<AssistantCall>> recorded)
        : OfflineTerminalSession([this, recorded](Configuration& configuration) {
              configuration.assistantBody = recordingBody(recorded);
              // Read at the time of the call, not at construction: a test may change localSettings
              // or providerSettings later and the session sees the new values.
              configuration.localAIConfigurationProvider = [this] { return localSettings; };
              configuration.aiProviderConfigurationProvider = [this] { return providerSettings; };
              // Together with the getter below this forms a small training store: what the session
              // reports is appended, and the getter returns a copy of the list so far.
              configuration.onLocalAITrainingExample = [this](const LocalAITrainingExample& example) {
                  examples.push_back(example);
              };
              configuration.recentLocalAITrainingExamples = [this] { return examples; };
          }),
          calls(std::move(recorded)) {}
};

TEST(TerminalSessionAssistantTest, ContextDescribesTheSessionAndABlankPromptHasNone) {
    LogCollector log;
    OfflineSession fixture;
    auto& session = *fixture.session;
    // More lines than the context keeps, so the tail has to drop the oldest ones.
    for (int i = 1; i <= 100; ++i) session.appendSessionLine("line " + std::to_string(i), Kind::output);

    for (const std::string blank : {"", "   ", " \n\t\r\n "}) {
        EXPECT_FALSE(session.makeLocalAIRequestContext(blank).has_value()) << "[" << blank << "]";
    }

    const auto context = session.makeLocalAIRequestContext("  de ce a eșuat?\n");
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->prompt, "de ce a eșuat?");
    EXPECT_EQ(context->hostName, "web one");
    EXPECT_FALSE(context->lastCommand.has_value()) << "no command has completed";
    EXPECT_FALSE(context->lastExitCode.has_value());
    // The hundred output lines above belong to no completed command, so they do not count here.
    EXPECT_EQ(context->lastOutputLineCount, 0);
    EXPECT_FALSE(context->currentDraftCommand.has_value()) << "nothing is typed at a prompt";
    EXPECT_FALSE(context->lastError.has_value());
    // The last 60 of the 101 transcript lines.
    EXPECT_EQ(context->transcriptTail.rfind("line 41\nline 42\n", 0), 0u) << context->transcriptTail.substr(0, 40);
    EXPECT_TRUE(context->transcriptTail.ends_with("\nline 100"));
    EXPECT_EQ(std::count(context->transcriptTail.begin(), context->transcriptTail.end(), '\n'), 59);

    // A long transcript is cut to 6000 characters at a line start.
    session.appendSessionLine(std::string(5000, 'a'), Kind::output);
    session.appendSessionLine(std::string(5000, 'b'), Kind::output);
    const auto cut = session.makeLocalAIRequestContext("rezumat");
    ASSERT_TRUE(cut.has_value());
    // The two long lines and the break between them take 10001 characters. The last 6000 would be
    // 999 of the a's, a break and the 5000 b's; moving on to the next line start drops the partial
    // line and leaves 5000.
    EXPECT_LE(cut->transcriptTail.size(), 6000u);
    EXPECT_EQ(cut->transcriptTail, std::string(5000, 'b'));

    // A failed connect leaves its error for the assistant.
    session.connect(true);
    // Waits for the busy flag as well as the failed state, so the attempt is over before its error
    // is compared.
    ASSERT_TRUE(fixture.runUntil([&] {
        return session.connectionState().stateCase() == SSHConnectionState::Case::failed && !session.isBusy();
    }));
    const auto failed = session.makeLocalAIRequestContext("ce s-a întâmplat");
    ASSERT_TRUE(failed.has_value());
    ASSERT_TRUE(session.debugSnapshot().lastError.has_value());
    // The context must carry the very error the debug snapshot reports, and the next check pins
    // its text, so the two cannot agree on a wrong one.
    EXPECT_EQ(failed->lastError, session.debugSnapshot().lastError);
    EXPECT_NE(failed->lastError->find("Contextul aplicației nu mai este disponibil."), std::string::npos);
}

// The card's lines share the transcript with the shell's output and differ by their kind. If they
// leaked into the tail, each answer would be read back as output of the command it explains.
TEST(TerminalSessionAssistantTest, TheAssistantsOwnLinesAreNoOutputOfTheSession) {
    OfflineSession fixture;
    auto& session = *fixture.session;
    session.appendSessionLine("deploy@web:~$ ls /srv", Kind::prompt);
    for (const char* line : {"app", "backups", "logs", "tmp"}) session.appendSessionLine(line, Kind::output);
    // Taken before any answer exists; the tail after each answer has to equal this one exactly.
    const auto before = session.makeLocalAIRequestContext("/explain");
    ASSERT_TRUE(before.has_value());
    // Answers come and go on the card; the command's output stays four lines.
    for (int answer = 0; answer < 3; ++answer) {
        session.appendSessionLine("🤖 Local AI: Analiza locala", Kind::ai);
        // With the heading each round adds 13 lines. Counted as output, the first answer alone
        // would turn 4 lines into 17.
        for (int line = 0; line < 12; ++line) session.appendSessionLine("   - observatie " + std::to_string(line), Kind::ai);
        const auto context = session.makeLocalAIRequestContext("/explain");
        ASSERT_TRUE(context.has_value());
        EXPECT_EQ(context->transcriptTail, before->transcriptTail);
        EXPECT_EQ(LocalAIEngine::makeObservation(*context).outputLineCount, 4);
    }
}

TEST(TerminalSessionAssistantTest, PromptReachesTheAssistantAsTypedAndItsExchangeIsKept) {
    OfflineSession fixture;
    auto& session = *fixture.session;
    session.appendSessionLine("Permission denied (publickey).", Kind::error);
    std::vector<TerminalSessionViewModel::Property> announced;
    // Declared after the list its slot writes to, so it disconnects before that list is destroyed.
    boost::signals2::scoped_connection connection = session.changed.connect([&](TerminalSessionViewModel::Property property) {
        if (property == TerminalSessionViewModel::Property::latestAIExchange) announced.push_back(property);
    });

    LocalAIConfiguration local;
    local.isEnabled = true;
    local.enabledCommands = {LocalAICommand::explain, LocalAICommand::fix};
    local.responseLanguage = LocalAIResponseLanguage::english;
    AIProviderConfiguration provider;
    provider.mode = AIProviderMode::hybrid;
    provider.featureRoutes[AIProviderFeature::autocomplete] = AIProviderRoute::automatic;
    provider.codexCLIPath = "/usr/local/bin/codex";

    // The fixture's own settings are still at their defaults here, so the comparisons below show
    // that the body gets the configurations passed with the prompt and not those of the providers.
    const auto exchange = fixture.submit(" /explain \n", local, provider);
    ASSERT_TRUE(exchange.has_value());
    ASSERT_EQ(fixture.calls->size(), 1u);
    const auto& call = fixture.calls->front();
    EXPECT_EQ(call.prompt, " /explain \n") << "the body gets the prompt as submitted";
    EXPECT_EQ(call.localConfiguration, local);
    EXPECT_EQ(call.providerConfiguration, provider);
    ASSERT_TRUE(call.context.has_value());
    EXPECT_EQ(call.context->prompt, "/explain");
    EXPECT_NE(call.context->transcriptTail.find("Permission denied (publickey)."), std::string::npos);
    // The whole exchange is compared, including its random id, so the session has to keep the one
    // the body returned and not build its own.
    EXPECT_EQ(session.latestAIExchange(), exchange);
    EXPECT_EQ(session.latestAIExchange()->prompt, "/explain");
    // One answered prompt announces the property once.
    EXPECT_EQ(announced.size(), 1u);

    // A blank prompt reaches the body, which gets no context and answers nothing; the last exchange stays.
    EXPECT_FALSE(fixture.submit(" \n \n").has_value());
    ASSERT_EQ(fixture.calls->size(), 2u);
    EXPECT_FALSE(fixture.calls->back().context.has_value());
    EXPECT_EQ(session.latestAIExchange(), exchange);
    // Still one: without an answer the property is neither replaced nor announced.
    EXPECT_EQ(announced.size(), 1u);

    // The application's current settings and its training store stay reachable for the assistant.
    fixture.localSettings = local;
    fixture.providerSettings = provider;
    // The first pair of brackets fetches the stored callback and the second one calls it.
    EXPECT_EQ(session.localAIConfigurationProvider()(), local);
    EXPECT_EQ(session.aiProviderConfigurationProvider()(), provider);
    LocalAITrainingExample example;
    example.id = UUID::random();
    example.prompt = "/explain";
    session.onLocalAITrainingExample()(example);
    // The example travels through both callbacks: reported by the line above, stored in the
    // fixture, then read back through the session.
    EXPECT_EQ(session.recentLocalAITrainingExamples()(), std::vector<LocalAITrainingExample>{example});

    // A later prompt replaces the exchange.
    const auto second = fixture.submit("rezumat");
    ASSERT_TRUE(second.has_value());
    // The recording assistant gives each answer a fresh id, so a different id tells the new
    // exchange from the old one.
    EXPECT_NE(second->id, exchange->id);
    EXPECT_EQ(session.latestAIExchange(), second);
    EXPECT_EQ(announced.size(), 2u);
}

// A draft passes two gates. Its text is checked at once and a bad one is refused with a log line;
// an accepted one is queued and then dropped without a trace if the session is not ready.
TEST(TerminalSessionAssistantTest, UnsafeDraftsAreRefusedAndSafeOnesWaitForAReadySession) {
    LogCollector log;
    OfflineSession fixture;
    auto& session = *fixture.session;
    const std::string blocked = "blocked unsafe AI draft insertion for ops@10.0.0.5:2222";
    struct Case {
        std::string name;
        std::string command;
        bool refused;
    };
    std::string combining;
    // The 800 characters here are 1600 code points and 2400 bytes. The draft is accepted, so the
    // limit counts characters as a reader sees them.
    for (int i = 0; i < 800; ++i) combining += "e\xcc\x81";  // e + U+0301: one character, three bytes
    // Blanks and line breaks at the ends are trimmed before the check: "ls -la\r" passes, while
    // the same carriage return between two commands is refused because a shell would run the first
    // one. Text that trims to nothing is refused too. The 800 and 801 character cases stand on
    // either side of the length limit.
    const std::vector<Case> cases{
        {"empty", "", true},
        {"only blanks and newlines", " \n\t \r\n", true},
        {"line feed inside", "ls\nrm -rf ~", true},
        {"carriage return inside", "ls\rrm -rf ~", true},
        {"trailing carriage return is trimmed", "ls -la\r", false},
        {"escape ends a bracketed paste", "ls \x1b[201~ rm -rf ~", true},
        {"delete", "ls\x7f", true},
        {"tab", "ls\t-la", true},
        {"ctrl-c", "\x03", true},
        {"801 characters", std::string(801, 'a'), true},
        {"not UTF-8", "ls \xff", true},
        {"trimmed plain command", "  df -h /var \n", false},
        {"800 characters", std::string(800, 'a'), false},
        {"800 accented characters in 2400 bytes", combining, false},
        {"non-ASCII text", "grep -r „eroare” /var/log", false},
    };
    std::size_t refusals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.insertAIDraftCommand(c.command);
        refusals += c.refused ? 1 : 0;
        // Checked straight after the call, without running the session, so a refusal has to be
        // logged inside the call. An accepted draft must leave the count as it was.
        EXPECT_EQ(log.count(blocked), refusals);
    }
    // A command queued behind them shows when their turns are over; unlike the drafts it warns and connects.
    session.sendCommand("uptime", Origin::scripted);
    ASSERT_TRUE(fixture.runUntil([&] {
        return session.connectionState().stateCase() == SSHConnectionState::Case::failed && !session.isBusy();
    }));
    // The accepted drafts found no ready session: nothing written, counted, logged or shown, no connection started.
    ASSERT_GE(session.lines().size(), 3u);
    // The session starts with one line of its own, so these are the first two added after it. A
    // line written by any of the accepted drafts would push them down and fail the comparison.
    EXPECT_EQ(session.lines()[1].text, "Canalul shell nu este încă conectat.");
    EXPECT_EQ(session.lines()[2].text, "Conectare la ops@10.0.0.5:2222\u2026");
    // The one attempt belongs to the scripted command; the accepted drafts before it started none.
    EXPECT_EQ(log.count("starting connection for "), 1u);
    EXPECT_EQ(session.totalBytesSent(), 0);
    // This text begins both the "not inserted" and the "already present" messages, so a zero rules
    // out either. The refusals are worded differently and are counted separately below.
    EXPECT_EQ(log.count("AI draft command"), 0u);
    EXPECT_EQ(log.count("drafted AI command"), 0u);
    EXPECT_EQ(log.count(blocked), refusals);
}

// A session against the peer whose assistant records its calls.
class PeerSession : public test::TerminalPeerSession {
public:
    PeerSession(const test::SSHDPeer& peer, SSHTransportPreference preference, bool exitMarkers = false)
        : PeerSession(peer, preference, exitMarkers, std::make_shared<std::vector<AssistantCall>>()) {}

    // Unlike the offline version this returns the context the assistant was given, not its answer,
    // since the peer tests check what the assistant could see.
    std::optional<LocalAIRequestContext> submit(std::string prompt) {
        bool done = false;
        asio::co_spawn(executor(), session->submitAssistantPrompt(std::move(prompt), {}, {}),
                       [&](std::exception_ptr, std::optional<AIExchange>) { done = true; });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return calls->empty() ? std::nullopt : calls->back().context;
    }

    // Puts the terminal in raw mode and hands the next `count` bytes the shell receives to `reader`, whose
    // result is printed between READY and DONE markers.
    void startCapture(std::size_t count, const std::string& tag, const std::string& reader, const std::string& before) {
        session->sendCommand(before + "stty raw -echo; echo READY-" + tag + "-$((6*7)); head -c " + std::to_string(count) +
                                 " | " + reader + "; stty sane; echo DONE-" + tag + "-$((6*7))",
                             Origin::scripted);
        ASSERT_TRUE(waitForOutput("READY-" + tag + "-42")) << output();
        ASSERT_TRUE(runUntil([&] { return screenShows("READY-" + tag + "-42"); }));
    }
    std::string finishCapture(const std::string& tag) {
        const auto ready = "READY-" + tag + "-42";
        const auto done = "DONE-" + tag + "-42";
        EXPECT_TRUE(waitForOutput(done)) << output();
        const auto start = output().find(ready) + ready.size();
        auto text = output().substr(start, output().find(done, start) - start);
        std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
        return text;
    }

    std::shared_ptr<std::vector<AssistantCall>> calls;

private:
    PeerSession(const test::SSHDPeer& peer, SSHTransportPreference preference, bool exitMarkers,
                std::shared_ptr<std::vector<AssistantCall>> recorded)
        : TerminalPeerSession(peer, preference, {}, [&](Configuration& configuration) {
              configuration.commandExitMarkersEnabled = exitMarkers;
              configuration.assistantBody = recordingBody(recorded);
          }),
          calls(std::move(recorded)) {}
};

class TerminalSessionAssistantPeerTest : public ::testing::TestWithParam<SSHTransportPreference> {
protected:
    // Part of the test fixture, so it is collecting before a test body creates its session, and
    // each test instance starts with its own log and peer.
    LogCollector log;
    test::SSHDPeer peer;
};

TEST_P(TerminalSessionAssistantPeerTest, DraftIsWrittenAfterALineClearWithoutASubmit) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    // The arithmetic makes execution visible. The echoed input contains the expression as typed;
    // "DRAFT-42" can appear only after the shell has evaluated it.
    const std::string command = "echo DRAFT-$((6*7))";
    struct Case {
        std::string tag;
        std::string readlineSetting;
        bool bracketed;
    };
    const std::vector<Case> cases{
        {"plain", "bind 'set enable-bracketed-paste off'", false},
        {"bracketed", "bind 'set enable-bracketed-paste on'", true},
    };
    std::size_t drafted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // The marker is printed after the setting has run, and its arithmetic keeps the echoed
        // command line from being mistaken for it.
        session.sendCommand(c.readlineSetting + "; echo SET-" + c.tag + "-$((6*7))", Origin::scripted);
        ASSERT_TRUE(fixture.waitForOutput("SET-" + c.tag + "-42")) << fixture.output();
        // The output alone is not enough: the session must also have seen the new prompt and the
        // paste mode that goes with it, or the draft could be framed for the previous mode.
        ASSERT_TRUE(fixture.runUntil([&] { return session.shellPromptIsActive() && session.bracketedPasteEnabled() == c.bracketed; }));
        // In bracketed mode the draft is wrapped in start and end markers of six bytes each;
        // otherwise it is sent bare.
        const std::string text = c.bracketed ? "\x1b[200~" + command + "\x1b[201~" : command;
        const auto sentBefore = session.totalBytesSent();
        // The surrounding blanks and the line break must be trimmed; a line break passed on would
        // submit the command.
        session.insertAIDraftCommand("  " + command + " \n");
        // The log keeps the lines of earlier cases, so the test waits for one more than it has
        // seen.
        ASSERT_TRUE(fixture.runUntil([&] { return log.count("drafted AI command for " + session.hostLogLabel()) == drafted + 1; }));
        ++drafted;
        // The command has 19 characters, which gives 4 + 19 = 23 bytes plain and 4 + 31 = 35
        // bracketed. The four bytes leave room for the line clear, and a submitting key would make
        // the sum one too large.
        EXPECT_EQ(session.totalBytesSent() - sentBefore, static_cast<std::int64_t>(4 + text.size()));
        // Read from the rendered screen, so this also proves that no paste marker ended up in the
        // visible input.
        ASSERT_TRUE(fixture.runUntil([&] { return session.terminalRenderSnapshot().currentEditableInput == command; }))
            << session.terminalRenderSnapshot().currentEditableInput.value_or("<none>");
        EXPECT_EQ(fixture.output().find("DRAFT-42"), std::string::npos) << "the draft has not run";
        // The next case starts from an empty line.
        session.sendTerminalInput(TerminalInputEvent::key(K::interrupt));
        // An empty input line may be reported as no value or as an empty string; both count as
        // cleared.
        ASSERT_TRUE(fixture.runUntil([&] { return !session.terminalRenderSnapshot().currentEditableInput.has_value() ||
                                                  session.terminalRenderSnapshot().currentEditableInput->empty(); }));
    }
}

TEST_P(TerminalSessionAssistantPeerTest, DraftQueuedBehindAPasteArrivesAfterItAndBeforeLaterKeys) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    ASSERT_TRUE(fixture.runUntil([&] { return session.shellPromptIsActive(); }));
    // The draft's line clear removes what was pasted before it; the keys typed after it follow it.
    session.sendTerminalInput(TerminalInputEvent::paste(test::asciiPastePayload("echo PASTED")));
    // The three inputs are issued back to back, with no wait between them, so their order rests on
    // the session's own queue.
    session.insertAIDraftCommand("uptime");
    session.sendTerminalInput(TerminalInputEvent::text("zz"));
    // The exact text checks both sides of the order. A draft ahead of the paste would leave "echo
    // PASTED" on the line, and keys ahead of the draft would be wiped by its line clear.
    ASSERT_TRUE(fixture.runUntil([&] { return session.terminalRenderSnapshot().currentEditableInput == "uptimezz"; }))
        << session.terminalRenderSnapshot().currentEditableInput.value_or("<none>");
    EXPECT_EQ(log.count("drafted AI command for "), 1u);
}

// A program that reads the terminal would take the draft as its own input, so the session must
// refuse it while no shell prompt is active.
TEST_P(TerminalSessionAssistantPeerTest, NoDraftReachesAProgramThatOwnsTheTerminal) {
    PeerSession fixture(peer, GetParam());
    fixture.connectTrusting();
    auto& session = *fixture.session;
    struct Case {
        std::string tag;
        std::string program;  // started at the prompt; it reads the terminal until interrupted
    };
    const std::vector<Case> cases{
        {"reader", "echo RUN-$((6*7)); cat"},
        {"full screen", "printf '\\033[?1049h'; echo RUN-$((6*7)); cat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // The output still holds the marker of the earlier case; searching from this offset keeps
        // it from matching again.
        const auto from = fixture.output().size();
        session.sendCommand(c.program, Origin::scripted);
        ASSERT_TRUE(fixture.waitForOutput("RUN-42", from)) << fixture.output();
        // Taken after the program's start has been seen, so the bytes of the command that started
        // it are already counted.
        const auto sent = session.totalBytesSent();
        const auto refused = log.count("AI draft command not inserted without an active shell prompt for ");
        session.insertAIDraftCommand("uptime");
        // The log line shows that the draft has had its turn. Comparing the byte count any earlier
        // would pass merely because nothing had happened yet.
        ASSERT_TRUE(fixture.runUntil(
            [&] { return log.count("AI draft command not inserted without an active shell prompt for ") == refused + 1; }));
        EXPECT_EQ(session.totalBytesSent(), sent) << "nothing reaches the program";
        session.sendTerminalInput(TerminalInputEvent::key(K::interrupt));
        // The full-screen case is last: its alternate screen stays on once the program is gone.
        if (&c != &cases.back()) {
            ASSERT_TRUE(fixture.runUntil([&] { return session.shellPromptIsActive(); }));
        }
    }
    EXPECT_EQ(log.count("drafted AI command for "), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, TerminalSessionAssistantPeerTest,
                         ::testing::Values(SSHTransportPreference::library, SSHTransportPreference::custom),
                         [](const auto& info) {
                             // Names the two instances after their back end, so a failing test
                             // shows which one it ran against.
                             return info.param == SSHTransportPreference::custom ? std::string("Custom") : std::string("Library");
                         });

TEST(TerminalSessionAssistantShellTest, DraftWaitsOnThePromptAndIsNotWrittenTwice) {
    LogCollector log;
    test::SSHDPeer peer;
    PeerSession fixture(peer, SSHTransportPreference::library);
    fixture.connectTrusting();
    auto& session = *fixture.session;
    const std::string command = "echo DRAFT-$((6*7))";
    session.insertAIDraftCommand(command);
    ASSERT_TRUE(fixture.runUntil([&] { return log.count("drafted AI command for ") == 1; }));
    // The log line tells that the draft was sent, this wait that the shell has echoed it. The
    // steps below read the draft from the input line, so they need the echo.
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows(command); })) << fixture.output();

    // The assistant sees the draft as the command being typed.
    const auto context = fixture.submit("ce face comanda?");
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->currentDraftCommand, command);

    // The same draft again finds it on the input line and writes nothing.
    const auto sent = session.totalBytesSent();
    session.insertAIDraftCommand(command);
    // The second insertion ends in a different log line, and waiting for it makes the byte
    // comparison below meaningful.
    ASSERT_TRUE(fixture.runUntil([&] { return log.count("AI draft command already present for " + session.hostLogLabel()) == 1; }));
    EXPECT_EQ(session.totalBytesSent(), sent);
    EXPECT_EQ(fixture.output().find("DRAFT-42"), std::string::npos) << "the draft has not run";

    // The user submits it.
    session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    // The same marker that was absent above now appears, so the text left on the line was a
    // complete, runnable command.
    EXPECT_TRUE(fixture.waitForOutput("DRAFT-42"));
}

TEST(TerminalSessionAssistantShellTest, DraftFindsNoReadySessionAndIsNotKeptForLater) {
    LogCollector log;
    test::SSHDPeer peer;
    PeerSession fixture(peer, SSHTransportPreference::library);
    auto& session = *fixture.session;
    session.connect(true);
    // The connect stops at the unknown host key: no longer busy, yet not connected. The draft is
    // inserted in this state.
    ASSERT_TRUE(fixture.runUntil([&] { return session.pendingHostKeyState().has_value() && !session.isBusy(); }));
    const auto lines = session.lines().size();
    session.insertAIDraftCommand("uptime");
    // A command queued behind it shows when the draft's turn is over.
    session.sendCommand("echo QUEUED", Origin::scripted);
    ASSERT_TRUE(fixture.runUntil([&] { return session.lines().size() > lines; }));
    // The first new line is the warning caused by the queued command. A line written by the draft
    // would have taken this place.
    EXPECT_EQ(session.lines()[lines].text, "Canalul shell nu este încă conectat.");
    EXPECT_EQ(session.totalBytesSent(), 0);

    // The command's connect attempt stops at the same unknown key.
    const auto unknownKeyLines = [&] {
        return std::count_if(session.lines().begin(), session.lines().end(),
                             [](const auto& line) { return line.text.rfind("Host key necunoscută: ", 0) == 0; });
    };
    // Two such lines: one from the first connect, one from the attempt the queued command started.
    // Trusting the key before the second attempt has settled would mix the two.
    ASSERT_TRUE(fixture.runUntil([&] { return unknownKeyLines() == 2 && !session.isBusy(); })) << session.transcriptText();
    ASSERT_TRUE(session.pendingHostKeyState().has_value());
    session.trustHostKeyAndReconnect();
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.isConnected(); }));
    session.sendCommand("echo AFTER-$((2+3))", Origin::scripted);
    // This command was sent after the connection came up, so once its output is here a draft kept
    // from before would already have been written.
    ASSERT_TRUE(fixture.waitForOutput("AFTER-5"));
    EXPECT_EQ(log.count("AI draft command"), 0u);
    EXPECT_EQ(log.count("drafted AI command"), 0u);
    // The shell echoes what it is sent, so even a draft that was inserted and never run would show
    // up in the output.
    EXPECT_EQ(fixture.output().find("uptime"), std::string::npos);
}

TEST(TerminalSessionAssistantShellTest, ContextCarriesTheLastCommandAndLeavesAssistantCommandsOut) {
    LogCollector log;
    test::SSHDPeer peer;
    // The last argument turns on command exit markers, which the other peer tests leave off.
    PeerSession fixture(peer, SSHTransportPreference::library, true);
    fixture.connectTrusting();
    auto& session = *fixture.session;
    // The first part fails and writes an error, the second prints two lines, so the command leaves
    // both error text and normal output in the transcript.
    session.sendCommand("ls /no-such-folder-here; printf 'a\\nb\\n'", Origin::scripted);
    ASSERT_TRUE(fixture.runUntil([&] { return session.lastCompletedCommand().has_value(); }));
    // A copy, so later activity in the session cannot change the expected values. The exit code
    // and line count are compared with this record and not spelled out: the test is about the
    // context passing them on.
    const auto last = *session.lastCompletedCommand();

    // An assistant command typed at the prompt is not a draft.
    session.sendTerminalInput(TerminalInputEvent::text("/fix"));
    // Without this wait the check for no draft could pass simply because the typed text had not
    // been echoed yet.
    ASSERT_TRUE(fixture.runUntil([&] { return fixture.screenShows("/fix"); }));
    const auto context = fixture.submit("/fix");
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->lastCommand, last.command);
    // Repeats the check above against the literal text, so a record that was itself wrong would
    // not go unnoticed.
    EXPECT_EQ(context->lastCommand, "ls /no-such-folder-here; printf 'a\\nb\\n'");
    EXPECT_EQ(context->lastExitCode, last.exitCode);
    EXPECT_EQ(context->lastOutputLineCount, last.outputLineCount);
    EXPECT_FALSE(context->currentDraftCommand.has_value()) << session.terminalRenderSnapshot().currentEditableInput.value_or("<none>");
    EXPECT_NE(context->transcriptTail.find("No such file or directory"), std::string::npos) << context->transcriptTail;
}

// A shell's own lines ending in a prompt with nothing typed yet: the text after the last line break.
bool promptIsBack(const TerminalSessionViewModel& session) {
    const auto& pending = session.terminalBuffer().pendingOutput;
    const auto shown = text::trimmed(pending);
    // A prompt like "user@host:~$ " ends in '$' once trimmed; with "ls" typed after it the last
    // character is 's' and the result is false. The empty check comes first because back() is
    // undefined on an empty string.
    return !shown.empty() && (shown.back() == '$' || shown.back() == '#');
}

// The screen the session last rendered has nothing typed on its prompt line: the command's own line has
// been drawn over by its output, so the screen and the transcript tell the same story.
bool screenShowsNoDraft(const TerminalSessionViewModel& session) {
    // No editable input is treated like an empty one, since either way nothing is typed.
    const auto typed = session.terminalRenderSnapshot().currentEditableInput.value_or("");
    return text::trimmed(typed).empty();
}

TEST(TerminalSessionAssistantShellTest, AnAnswerAndThePromptDrawnAgainUnderItAddNoOutputLines) {
    test::SSHDPeer peer;
    PeerSession fixture(peer, SSHTransportPreference::library);
    fixture.connectTrusting();
    auto& session = *fixture.session;
    // Typed as a user types it, so the shell echoes it on its prompt line.
    session.sendTerminalInput(TerminalInputEvent::text("printf 'one\\ntwo\\nthree\\n'"));
    session.sendTerminalInput(TerminalInputEvent::key(K::enter));
    // All three conditions are needed. The command can be recorded as complete before its prompt
    // has arrived, and the rendered screen can still show the typed command when the transcript
    // has moved on.
    ASSERT_TRUE(fixture.runUntil(
        [&] { return session.lastCompletedCommand().has_value() && promptIsBack(session) && screenShowsNoDraft(session); }))
        << session.transcriptText();
    // Builds the observation afresh from the current transcript each time, so the results before
    // and after the redraw can be compared. With no context it returns an empty observation, which
    // fails the checks that follow.
    const auto observed = [&] {
        const auto context = session.makeLocalAIRequestContext("/explain");
        EXPECT_TRUE(context.has_value());
        return context ? LocalAIEngine::makeObservation(*context) : LocalAIEngine::Observation{};
    };
    const std::vector<std::string> output{"one", "two", "three"};
    const auto first = observed();
    EXPECT_EQ(first.command, "printf 'one\\ntwo\\nthree\\n'");
    EXPECT_EQ(first.outputLines, output) << session.transcriptText();

    // The card appears and the terminal gets shorter under it: the shell draws its prompt line again.
    session.appendSessionLine("🤖 Local AI: Analiza locala", Kind::ai);
    session.appendSessionLine("   Status: succes, exit 0, 3 linii output", Kind::ai);
    // Counted after the two card lines were added, so growth beyond this number comes from the
    // shell's redraw and not from the card.
    const auto lines = session.terminalBuffer().lines.size();
    const auto viewport = session.lastViewport().value_or(TerminalSessionViewModel::Viewport{100, 30});
    // Eight rows fewer: with the fallback viewport of 100 by 30 the terminal shrinks to 22 rows
    // and keeps its width.
    session.updateViewport(viewport.columns, viewport.rows - 8);
    // The buffer has to grow first. The prompt from before the resize already satisfies the other
    // two conditions, so without this the wait could end before the redraw.
    ASSERT_TRUE(fixture.runUntil([&] {
        return session.terminalBuffer().lines.size() > lines && promptIsBack(session) && screenShowsNoDraft(session);
    })) << session.transcriptText();
    const auto after = observed();
    EXPECT_EQ(after.command, first.command);
    // The redrawn prompt adds a line to the transcript, but it must not be read as a fourth line
    // of output or as a new command.
    EXPECT_EQ(after.outputLines, output) << session.transcriptText();
    EXPECT_EQ(after.outputLineCount, first.outputLineCount);
    EXPECT_EQ(LocalAIEngine::statusLine(after), LocalAIEngine::statusLine(first));
}

}  // namespace
}  // namespace kestrix
