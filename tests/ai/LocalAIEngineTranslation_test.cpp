#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"

namespace kestrix {
namespace {

using Engine = LocalAIEngine;

std::string english(std::string_view message) { return Engine::translateMessage(Engine::translationPhrases(), message); }

TEST(LocalAIEngineTranslationTest, Rows) {
    struct Case {
        std::string romanian;
        std::string english;
    };
    const std::vector<Case> cases{
        {"Hello there", "Hello there"},
        {Engine::commandHelp(),
         "Local AI commands: /explain, /fix, /suggest, /security-check, /optimize, /summarize, /snippet-from-this, "
         "/macro-from-this, /find, /ports, /services, /service <unit>, /journal <unit>, /memory, /cpu, /disk, "
         "/large-files [path] [size], /network, /dns, /containers, /docker-logs <name>, /podman-logs <name>, /copy-last, "
         "/copy-output, /rerun, /save-transcript, /stop."},
        {"Comanda propusa\nComanda: `comanda`", "Proposed command\nCommand: `comanda`"},
        {"Ruleaza `/explain` pentru sumarul ultimei comenzi.", "Run `/explain` for a summary of the last command."},
        {"comanda `unbalanced comanda", "command `unbalanced comanda"},
        {"COMANDA", "COMANDA"},
        {"Status: succes, exit 0, 3 linii output", "Status: success, exit 0, 3 output lines"},
        {"/fix este dezactivat in Settings.", "/fix is disabled in Settings."},
        // Phrases inside longer words stay as they are.
        {"directorul", "directorul"},
        {"subcomanda si directoare", "subcomanda si directories"},
        {"Pas 1 - Disk check: `df -h`", "Step 1 - Disk check: `df -h`"},
        {"Am gasit 3 fisiere.", "I found 3 files."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.romanian);
        EXPECT_EQ(english(c.romanian), c.english);
    }
}

TEST(LocalAIEngineTranslationTest, TableHasEveryPhraseOnce) {
    const auto phrases = Engine::translationPhrases();
    EXPECT_EQ(phrases.size(), 310u);
    std::map<std::string_view, std::string_view> seen;
    for (const auto& [romanian, replacement] : phrases) {
        EXPECT_FALSE(replacement.empty()) << romanian;
        const auto [at, inserted] = seen.emplace(romanian, replacement);
        if (!inserted) {
            EXPECT_EQ(at->second, replacement) << "the same phrase translates differently: " << romanian;
        }
    }
}

TEST(LocalAIEngineTranslationTest, WholeReportsComeOutInEnglish) {
    LocalAIRequestContext context;
    context.prompt = "/security-check cat notes.txt";
    context.hostName = "web-1";
    LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    configuration.enabledCommands = {LocalAICommand::securityCheck};
    EXPECT_EQ(english(Engine::respond(context, configuration).message),
              "Security check\n"
              "Command: `cat notes.txt`\n"
              "Status: local analysis\n"
              "What I see:\n"
              "- Risk level: SAFE (safe/read-only probabil).\n"
              "- I don't see obvious risks in `cat notes.txt`, but the check remains local and heuristic.\n"
              "Next steps:\n"
              "1. Confirm the host and current directory with `hostname` and `pwd`.\n"
              "2. Run the inspection variant first: `ls`, `find`, `du`, `systemctl status` sau `--dry-run` cand exista.\n"
              "3. Avoid copying a destructive command without checking the expanded paths.");
}

}  // namespace
}  // namespace kestrix
