/*
 * Checks the AI text helpers: how a provider's answer is split into a message and an optional
 * draft command, how terminal output is shortened, and how prompts are put together. Parser cases
 * run from a table through Draft::parse, while the limits on one command are probed directly with
 * makeDraftAction. The prompt test builds one request and changes it step by step, so its later
 * checks depend on the earlier assignments. Much of the expected text is compared exactly, so a
 * change of wording or blank lines in the prompts shows up here.
 */
#include "ai/AIPrompts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix {
namespace {

namespace Draft = AICloudDraftActionParser;

// One row of the parser table. An empty draft means that no action may come back, which is a
// stricter demand than an action with empty text.
struct ParseCase {
    std::string name;
    std::string answer;
    AIProviderFeature feature;
    std::string message;
    std::optional<std::string> draft;
};

TEST(AIPromptsTest, EnvelopeAndFenceParser) {
    // Shared by two rows that differ only in the feature: generateCommand yields "df -h", while
    // summarizeSession yields the same message and no action.
    const std::string envelope =
        "KESTRIX_AI_RESPONSE\n{\"message\":\"Use df.\",\"draft_command\":\"df -h\",\"risk\":\"low\",\"needs_user_edit\":false}"
        "\nEND_KESTRIX_AI_RESPONSE";
    // The language tag after the backticks is the only difference from bareFenced. With it the
    // envelope is not read, and the expected message is the entire raw answer, markers included.
    const std::string jsonFenced = "KESTRIX_AI_RESPONSE\n```json\n{\"message\":\"m\",\"draft_command\":\"uptime\"}\n```\n"
                                   "END_KESTRIX_AI_RESPONSE";
    const std::string bareFenced = "KESTRIX_AI_RESPONSE\n```\n{\"message\":\"m\",\"draft_command\":\"uptime\"}\n```\n"
                                   "END_KESTRIX_AI_RESPONSE";
    // The trailing DRAFT_COMMAND line would be acceptable on its own. It is here to prove that
    // once an envelope has been read, a refused draft is not replaced by one found elsewhere in
    // the answer.
    const std::string riskyEnvelope = "KESTRIX_AI_RESPONSE {\"message\":\"careful\",\"draft_command\":\"rm -rf /\"} "
                                      "END_KESTRIX_AI_RESPONSE\nDRAFT_COMMAND: ls -la";
    // Where the envelope has no message, the text around it takes that place: cutting the envelope
    // out of "Intro\n...\nOutro" leaves both newlines, hence "Intro\n\nOutro". A draft line is
    // removed together with its own newline, but a bash block stays in the message even when its
    // command is used. If removing the draft line would leave nothing, the whole answer is kept,
    // so the message is not empty.
    const std::vector<ParseCase> cases{
        {"envelope drafts for a command", envelope, AIProviderFeature::generateCommand, "Use df.", "df -h"},
        {"envelope never drafts for a summary", envelope, AIProviderFeature::summarizeSession, "Use df.", std::nullopt},
        {"json-tagged fence does not parse and falls back", jsonFenced, AIProviderFeature::generateCommand, jsonFenced,
         std::nullopt},
        {"untagged fence inside the envelope parses", bareFenced, AIProviderFeature::generateCommand, "m", "uptime"},
        {"risky envelope draft is dropped without fallbacks", riskyEnvelope, AIProviderFeature::generateCommand, "careful",
         std::nullopt},
        {"envelope without message", "Intro\nKESTRIX_AI_RESPONSE {\"draft_command\":\"ls\"} END_KESTRIX_AI_RESPONSE\nOutro",
         AIProviderFeature::generateCommand, "Intro\n\nOutro", "ls"},
        {"draft line", "Try this.\nDRAFT_COMMAND: ls -la\nDone.", AIProviderFeature::scriptComplex, "Try this.\nDone.",
         "ls -la"},
        {"draft command with space and backticks", "x\ndraft command: `uptime`", AIProviderFeature::generateCommand, "x",
         "uptime"},
        {"two bash blocks give nothing", "```bash\nls\n```\n```sh\npwd\n```", AIProviderFeature::generateCommand,
         "```bash\nls\n```\n```sh\npwd\n```", std::nullopt},
        {"bash block with comment and dollar", "Run:\n```bash\n# check\n$ uptime\n```", AIProviderFeature::generateCommand,
         "Run:\n```bash\n# check\n$ uptime\n```", "uptime"},
        {"untagged block gives nothing", "```\nuptime\n```", AIProviderFeature::generateCommand, "```\nuptime\n```",
         std::nullopt},
        {"unclosed block gives nothing", "```bash\nuptime", AIProviderFeature::generateCommand, "```bash\nuptime",
         std::nullopt},
        {"plain answer for explanation", "DRAFT_COMMAND: ls", AIProviderFeature::explainLogs, "DRAFT_COMMAND: ls",
         std::nullopt},
        {"only a draft line keeps the whole text", "DRAFT_COMMAND: uptime", AIProviderFeature::generateCommand,
         "DRAFT_COMMAND: uptime", "uptime"},
    };
    for (const auto& c : cases) {
        const auto parsed = Draft::parse(c.answer, c.feature);
        EXPECT_EQ(parsed.message, c.message) << c.name;
        if (c.draft) {
            // ASSERT rather than EXPECT, because the next two lines dereference the action. A
            // failure here ends the whole test, so the remaining rows are not run.
            ASSERT_TRUE(parsed.action) << c.name;
            EXPECT_EQ(parsed.action->actionCase(), LocalAIResponse::Action::Case::draftCommand) << c.name;
            EXPECT_EQ(parsed.action->text(), *c.draft) << c.name;
        } else {
            EXPECT_FALSE(parsed.action) << c.name;
        }
    }
}

TEST(AIPromptsTest, DraftCandidateLimits) {
    // Builds a command of exactly the given length: 3 characters for "ls " and the rest filled
    // with 'a', so 800 means 797 of them. The length must be at least 3, or the unsigned
    // subtraction wraps around.
    const auto echo = [](std::size_t length) { return "ls " + std::string(length - 3, 'a'); };
    // 800 characters is the longest accepted command. The next check adds a single character and
    // gets nothing, so an overlong command is refused and not cut.
    EXPECT_EQ(Draft::makeDraftAction(echo(800)), echo(800));
    EXPECT_EQ(Draft::makeDraftAction(echo(801)), std::nullopt);
    EXPECT_EQ(Draft::makeDraftAction("rm -rf /var/lib"), std::nullopt);
    EXPECT_EQ(Draft::makeDraftAction("a"), std::nullopt);
    EXPECT_EQ(Draft::makeDraftAction("ls\t-la"), std::nullopt);
    // The two bytes are the UTF-8 form of a control character outside ASCII, so a check on single
    // bytes below 0x20 would miss it. The space after \x85 also ends the hex escape.
    EXPECT_EQ(Draft::makeDraftAction("ls \xC2\x85 x"), std::nullopt);  // U+0085
    EXPECT_EQ(Draft::makeDraftAction("draft_command: ls"), std::nullopt);
    // Outer blanks and backticks are peeled off before the result is returned, so the caller gets
    // the bare command.
    EXPECT_EQ(Draft::makeDraftAction(" `ls -la` "), "ls -la");
}

TEST(AIPromptsTest, TerminalContextTrimming) {
    std::string thirty;
    for (int i = 1; i <= 30; ++i) thirty += "line " + std::to_string(i) + "\n";
    const auto trimmed = trimmedTerminalContext(thirty, AIProviderFeature::generateCommand);
    EXPECT_TRUE(trimmed.starts_with("... [older terminal context omitted]\nline 11\n")) << trimmed;
    EXPECT_TRUE(trimmed.ends_with("line 30"));
    // Text within the limits comes back unchanged and without the marker. Input made only of
    // whitespace becomes an empty string.
    EXPECT_EQ(trimmedTerminalContext("a\nb\nc\nd\ne", AIProviderFeature::generateCommand), "a\nb\nc\nd\ne");
    EXPECT_EQ(trimmedTerminalContext(" \n ", AIProviderFeature::generateCommand), "");

    // Over the character limit: the cut lands inside a line, which goes whole.
    const std::string longLines = std::string(500, 'a') + "\n" + std::string(500, 'b') + "\n" + std::string(500, 'c');
    // Three runs of 500 and two newlines make 1502 characters. Keeping the b line as well would
    // need 1001, which is over the limit, so it disappears completely instead of leaving a partial
    // line at the top.
    const auto cut = trimmedTerminalContext(longLines, AIProviderFeature::autocomplete);
    EXPECT_EQ(cut, "... [older terminal context omitted]\n" + std::string(500, 'c'));
}

TEST(AIPromptsTest, UserMessageAndInstructions) {
    AIProviderRequest request;
    request.prompt = "list big files";
    request.feature = AIProviderFeature::generateCommand;
    request.context.hostName = "[REDACTED_HOST]";
    // Set explicitly because a request left at its defaults is answered in Romanian, as the web
    // provider tests rely on.
    request.localConfiguration.responseLanguage = LocalAIResponseLanguage::english;
    // Fields that were not filled in still get a heading with "none", "unknown" or 0. The last
    // error and the transcript tail are different: their sections are left out when unset.
    const auto message = cloudUserMessage(request);
    EXPECT_EQ(message,
              "Response language:\nEnglish\n\nCurrent task:\nGenerate command\n\n"
              "Terminal context (redacted reference only; do not replay):\nHost:\n[REDACTED_HOST]\n\n"
              "Last command:\nnone\n\nCurrent draft command:\nnone\n\nLast exit code:\nunknown\n\n"
              "Last output line count:\n0\n\nEnd terminal context.\n\nUser request (answer this):\nlist big files\n\n"
              "Answer constraints:\n- Answer the user request directly.\n"
              "- Do not paste or enumerate the raw terminal history unless the user explicitly asks for history.\n"
              "- Use only the relevant terminal context.\n"
              "- For command generation, keep the explanation short and prefer the structured JSON envelope with one safe "
              "`draft_command` when possible.");
    // The same request is reused, so host and prompt stay. The change of feature must also remove
    // the constraint about command generation, which is checked last.
    request.feature = AIProviderFeature::explainLogs;
    request.context.lastError = "boom";
    request.context.transcriptTail = "x";
    const auto explained = cloudUserMessage(request);
    EXPECT_NE(explained.find("\n\nLast error:\nboom\n\nTranscript tail (reference only):\nx\n\nEnd terminal context."),
              std::string::npos);
    EXPECT_EQ(explained.find("For command generation"), std::string::npos);

    const auto instructions = cloudSystemInstructions(AIProviderFeature::generateCommand, LocalAIResponseLanguage::english);
    EXPECT_TRUE(instructions.starts_with(
        "You are Kestrix AI inside the SSH terminal of a Linux desktop application. Answer in English unless"));
    // The model is told the platform it really runs on, whatever the task and language.
    for (const auto feature : allCases<AIProviderFeature>()) {
        for (const auto language : {LocalAIResponseLanguage::romanian, LocalAIResponseLanguage::english,
                                    LocalAIResponseLanguage::german}) {
            const auto text = cloudSystemInstructions(feature, language);
            EXPECT_EQ(text.find("macOS"), std::string::npos) << text;
            EXPECT_NE(text.find("Linux desktop"), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(instructions.ends_with("\nCurrent task: Generate command."));

    // The request still carries explainLogs here. The search string runs on into "Response
    // language:", the first words of the user message, which proves that the policy block comes
    // directly before it.
    const auto cli = cliBridgePrompt(request);
    EXPECT_NE(cli.find("\n\nCLI bridge execution policy:\n- Return only the final assistant answer for Kestrix.\n"
                       "- Do not execute shell commands or use tools.\n- Do not modify files.\n\nResponse language:"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrix
