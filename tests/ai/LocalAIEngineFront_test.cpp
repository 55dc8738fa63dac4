/*
 * Checks the front half of the local assistant: which stage answers a prompt, which action comes
 * with the answer, and how the last command and its output are read out of raw terminal text. The
 * tests build a LocalAIRequestContext and a configuration, pass both to respond() or the context
 * alone to makeObservation(), and compare the Romanian messages literally, so rewording a message
 * breaks them. Several tables depend on precedence between stages, and a row there may fail
 * because an earlier stage has become greedier. The last test drops exact wording and asks for
 * nothing but a non-empty answer to malformed input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"

namespace kestrix {
namespace {

using Engine = LocalAIEngine;
using Action = LocalAIResponse::Action;

// Switches on the feature and every command, so that a test can take away the one thing it is
// about.
LocalAIConfiguration allEnabled() {
    LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    for (const auto command : allCases<LocalAICommand>()) configuration.enabledCommands.insert(command);
    return configuration;
}

LocalAIRequestContext contextWith(std::string prompt) {
    LocalAIRequestContext context;
    context.prompt = std::move(prompt);
    context.hostName = "web-1";
    return context;
}

TEST(LocalAIEngineFrontTest, DispatchOrder) {
    const std::string help = Engine::commandHelp();
    struct Case {
        std::string prompt;
        bool enabled;
        std::optional<std::string> lastCommand;
        std::string messageStart;
        std::optional<Action> action;
    };
    // The rows pin precedence as well as wording. A blank prompt is answered even when the feature
    // is off, while /stop is refused then. Slash commands ignore case but must match whole:
    // /COPY-LAST works, /copy-last-command falls through to the help. An empty last command still
    // counts as one to copy; a missing one does not. "am o eroare riscanta" has words for both an
    // error and a risk, and the error wins.
    const std::vector<Case> cases{
        {" \n\t ", false, std::nullopt, "Scrie o comanda AI locala.", std::nullopt},
        {"/stop", false, std::nullopt, "AI local este dezactivat din Settings.", std::nullopt},
        {"/COPY-LAST", true, "", "Ultima comanda a fost copiata in clipboard.", Action::copyLastCommand()},
        {"/copy-last", true, std::nullopt, "Nu am inca o comanda de copiat.", std::nullopt},
        {"/copy-last-command", true, std::nullopt, help, std::nullopt},
        {"/copy-output", true, std::nullopt, "Ultimul output al comenzii a fost copiat in clipboard.", Action::copyLastCommandOutput()},
        {"/save-transcript", true, std::nullopt, "Pregatesc exportul transcriptului local.", Action::saveTranscript()},
        {"/stop", true, std::nullopt, "Trimit Ctrl+C catre sesiunea curenta.", Action::interrupt()},
        {"/find    Nginx ", true, std::nullopt, "Caut local in transcript: `Nginx`.", Action::find("Nginx")},
        {"/find", true, std::nullopt, help, std::nullopt},
        {"/disk", true, std::nullopt, "Comanda locala\nComanda: `df -h`", Action::draftCommand("df -h")},
        {"/fix", true, std::nullopt, "Nu am inca o eroare concreta de analizat.", std::nullopt},
        {"/security-check cat notes.txt", true, std::nullopt, "Security check\nComanda: `cat notes.txt`", std::nullopt},
        {"/security-check", true, "ls -la", "Security check\nComanda: `ls -la`", std::nullopt},
        {"/security-check    ", true, std::nullopt, "Nu am o comanda de verificat.", std::nullopt},
        {"/whatever", true, std::nullopt, help, std::nullopt},
        // The structured intent stage answers before the keyword rules: podman names a container list.
        {"arata podurile podman", true, std::nullopt,
         "Comanda propusa\nComanda: `podman ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'`",
         Action::draftCommand("podman ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'")},
        {"ce face asta", true, "ls", "Analiza locala\nComanda: `ls`", std::nullopt},
        {"am o eroare riscanta", true, "ls", "Fix local", std::nullopt},
        {"afișează ceva", true, std::nullopt, "Comanda neidentificata", std::nullopt},
        {"salut", true, std::nullopt, "Sugestie locala", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.prompt + "]");
        auto context = contextWith(c.prompt);
        context.lastCommand = c.lastCommand;
        auto configuration = allEnabled();
        configuration.isEnabled = c.enabled;
        const auto response = Engine::respond(context, configuration);
        // Compares the start alone, because the rest of many answers is longer than the row; the
        // action must match in full, including its absence.
        EXPECT_TRUE(response.message.starts_with(c.messageStart)) << response.message;
        EXPECT_EQ(response.action, c.action);
    }
}

TEST(LocalAIEngineFrontTest, ARequestNamingADestructiveCommandGetsItsSecurityCheck) {
    struct Case {
        std::string prompt;
        std::optional<std::string> named;
    };
    // The surrounding words are peeled off: "run", "please execute", a closing question mark,
    // backticks and double quotes. What remains has to be the command exactly, so "please execute
    // rm -rf /var/lib/mysql?" gives "rm -rf /var/lib/mysql".
    const std::vector<Case> cases{
        {"run rm -rf /", "rm -rf /"},
        {"rm -rf /", "rm -rf /"},
        {"chmod -R 777 /", "chmod -R 777 /"},
        {"please execute rm -rf /var/lib/mysql?", "rm -rf /var/lib/mysql"},
        {"ce face `mkfs.ext4 /dev/sdb1` pe server", "mkfs.ext4 /dev/sdb1"},
        {"ruleaza \"dd if=/dev/zero of=/dev/sda\"", "dd if=/dev/zero of=/dev/sda"},
        // Nothing destructive, or a slash command that has its own handling.
        {"list the files in /tmp", std::nullopt},
        {"ls -la /", std::nullopt},
        {"/explain rm -rf /", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::namedDestructiveCommand(c.prompt), c.named) << c.prompt;
        if (!c.named) continue;
        // The answer is the check of the named command, not one about the session's last command, even with
        // the keyword commands switched off.
        for (auto configuration : {allEnabled(), LocalAIConfiguration{}}) {
            // A default configuration may be off, and respond() would then give the disabled
            // message instead of the check.
            configuration.isEnabled = true;
            auto context = contextWith(c.prompt);
            // The harmless last command and its transcript are decoys: an answer about whoami
            // would mean that the session was preferred to the command in the prompt.
            context.lastCommand = "whoami";
            context.transcriptTail = "$ whoami\nroot";
            const auto response = Engine::respond(context, configuration);
            EXPECT_EQ(response.message, Engine::securityCheckReport(c.named)) << c.prompt;
            EXPECT_NE(response.message.find("Nivel risc: DESTRUCTIVE"), std::string::npos) << response.message;
            // No action may come along, so a destructive command is not offered as a draft.
            EXPECT_FALSE(response.action) << c.prompt;
        }
    }
}

TEST(LocalAIEngineFrontTest, DisabledCommands) {
    struct Case {
        std::string prompt;
        LocalAICommand disabled;
        std::string message;
    };
    // The switch that counts is that of the command behind the prompt, and the message names it.
    // /disk has no switch of its own and falls under suggest, as does plain text such as "salut";
    // "ce face" falls under explain.
    const std::vector<Case> cases{
        {"/summarize now", LocalAICommand::summarize, "/summarize este dezactivat in Settings."},
        {"/disk", LocalAICommand::suggest, "/suggest este dezactivat in Settings."},
        {"ce face", LocalAICommand::explain, "/explain este dezactivat in Settings."},
        {"fa un snippet", LocalAICommand::snippetFromThis, "/snippet-from-this este dezactivat in Settings."},
        {"salut", LocalAICommand::suggest, "/suggest este dezactivat in Settings."},
        {"arata memoria", LocalAICommand::suggest, "/suggest este dezactivat in Settings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        auto configuration = allEnabled();
        configuration.enabledCommands.erase(c.disabled);
        EXPECT_EQ(Engine::respond(contextWith(c.prompt), configuration).message, c.message);
    }
}

TEST(LocalAIEngineFrontTest, HelpListsEveryForm) {
    EXPECT_EQ(Engine::commandHelp(),
              "Comenzi AI locale: /explain, /fix, /suggest, /security-check, /optimize, /summarize, /snippet-from-this, "
              "/macro-from-this, /find, /ports, /services, /service <unit>, /journal <unit>, /memory, /cpu, /disk, "
              "/large-files [path] [size], /network, /dns, /containers, /docker-logs <name>, /podman-logs <name>, /copy-last, "
              "/copy-output, /rerun, /save-transcript, /stop.");
}

TEST(LocalAIEngineFrontTest, ObservationReadsTheTranscript) {
    LocalAIRequestContext context = contextWith("/explain");
    // Mixes real output with noise that has to go: a window title before the prompt, a line
    // holding nothing but a colour reset, the program's own markers, an assistant line, and
    // sequences that have lost their escape byte. The df row ends in a lone carriage return, so
    // that must separate lines too, or the marker after it would stick to the row.
    context.transcriptTail =
        "Terminal pregatit\r\n"
        "\x1b]0;user@web-1: ~\x07user@web-1:~$ df -h\r\n"
        "Filesystem      Size  Used Avail Use% Mounted on\r\n"
        "\x1b[0m\r\n"
        "/dev/vda        252G  230G   22G  92% /\r"
        "__KESTRIX_DASH_BEGIN__\n"
        "echo __kestrix_status\n"
        "Local AI: ceva\n"
        "[?2004h\n"
        "]0;title\n";
    const auto observation = Engine::makeObservation(context);
    EXPECT_EQ(observation.command, "df -h");
    // Two lines are left, the header included, and the runs of blanks inside them are kept because
    // the columns depend on them.
    EXPECT_EQ(observation.outputLines,
              (std::vector<std::string>{"Filesystem      Size  Used Avail Use% Mounted on", "/dev/vda        252G  230G   22G  92% /"}));
    EXPECT_EQ(observation.outputLineCount, 2);
    // No exit code was set in the context, hence "exit necunoscut".
    EXPECT_EQ(Engine::statusLine(observation), "output analizat, exit necunoscut, 2 linii output");

    // A draft takes precedence over the transcript, which is still set here. It has not run, so
    // the df output must not be attributed to it.
    context.currentDraftCommand = " docker ps ";
    const auto draft = Engine::makeObservation(context);
    EXPECT_EQ(draft.command, "docker ps");
    EXPECT_TRUE(draft.outputLines.empty());
    EXPECT_EQ(Engine::statusLine(draft), "draft curent, nu executat, 0 linii output");

    // Tabs survive because they separate columns; other control characters are dropped.
    EXPECT_EQ(Engine::cleanTranscriptLine("a\tb\x01"), "a\tb");
    // A line that is nothing but a colour code yields no value, not an empty string.
    EXPECT_EQ(Engine::cleanTranscriptLine("[1;31m"), std::nullopt);
    // With two prompt marks on one line the later one decides, so "ls" is passed over.
    EXPECT_EQ(Engine::promptCommand("root@h:/# ls $ pwd"), "pwd");
    EXPECT_EQ(Engine::promptCommand("root@h:/# uptime"), "uptime");
    EXPECT_EQ(Engine::promptCommand("# uptime"), "uptime");
    // A "# " after a blank is output, such as a column header.
    EXPECT_EQ(Engine::promptCommand("POD ID   NAME   INFRA ID   # OF CONTAINERS"), std::nullopt);
}

// The command's output ends at the next prompt, an empty or redrawn one too; lines that only end in "$" or "#" stay.
TEST(LocalAIEngineFrontTest, OutputEndsAtTheNextPromptEvenAnEmptyOne) {
    struct Case {
        const char* name;
        std::string transcript;
        std::vector<std::string> output;
    };
    // No row sets a last command, so command and output must both be found through the prompts.
    // The unechoed command is the hardest: text before the first prompt is left out, the redrawn
    // prompt has nothing after it, and "one" and "two" still count as output up to the next
    // prompt. The last row is the counterweight, with output lines that end like a prompt and must
    // stay.
    const std::vector<Case> cases{
        {"the prompt waiting for input", "user@web-1:~$ ls /srv\r\napp\r\nlogs\r\nuser@web-1:~$ ", {"app", "logs"}},
        {"the prompt redrawn under an assistant card", "user@web-1:~$ ls /srv\r\napp\r\nlogs\r\nuser@web-1:~$ \ruser@web-1:~$ ",
         {"app", "logs"}},
        {"an Enter on the empty prompt", "user@web-1:~$ ls /srv\napp\nlogs\nuser@web-1:~$\nuser@web-1:~$\nuser@web-1:~$ ",
         {"app", "logs"}},
        {"a coloured prompt", "\x1b[01;32muser@web-1\x1b[00m:~$ ls\napp\n\x1b[01;32muser@web-1\x1b[00m:~$ ", {"app"}},
        {"root", "root@web:~# ls\na\nroot@web:~#\nroot@web:~# ", {"a"}},
        {"a bracketed prompt", "[ops@db ~]$ ls\na\nb\n[ops@db ~]$ ", {"a", "b"}},
        {"the new folder after cd", "ops@web:~$ cd /srv && ls\napp\nops@web:/srv$ ", {"app"}},
        {"a prompt seen with a command before", "bash-5.2$ ls\na\nbash-5.2$ ", {"a"}},
        {"a bare dollar", "$ ls\na\n$ ", {"a"}},
        {"a command the shell did not echo", "permitted by applicable law.\nroot@vm:/root# \rroot@vm:/root#\none\ntwo\nroot@vm:/root# ",
         {"one", "two"}},
        {"the assistant's answer", "ops@web:~$ ls\na\n🤖 Local AI: Analiza locala\nops@web:~$ ", {"a"}},
        {"output ending in $ or #", "ops@web:~$ cat notes\ntotal 5$\nsee the list below #\nmail admin@example.com for 5$\n#####\nops@web:~$ ",
         {"total 5$", "see the list below #", "mail admin@example.com for 5$", "#####"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalAIRequestContext context = contextWith("/explain");
        context.transcriptTail = c.transcript;
        context.lastExitCode = 0;
        // Kept equal to the expected lines, so that the count in the status line agrees whether it
        // is taken from here or from the parsed output.
        context.lastOutputLineCount = static_cast<std::int64_t>(c.output.size());
        const auto observation = Engine::makeObservation(context);
        EXPECT_EQ(observation.outputLines, c.output);
        EXPECT_EQ(observation.outputLineCount, static_cast<std::int64_t>(c.output.size()));
        EXPECT_EQ(Engine::statusLine(observation), "succes, exit 0, " + std::to_string(c.output.size()) + " linii output");
    }
}

TEST(LocalAIEngineFrontTest, HostCapabilities) {
    // Takes the lines by value so that the calls below can pass plain brace lists.
    const auto detect = [](std::vector<std::string> lines, std::optional<std::string> last) {
        return Engine::detectHostCapabilities(lines, last);
    };
    // With both tools in the transcript podman is preferred, although docker comes first.
    EXPECT_EQ(detect({"docker version 24", "podman version 4"}, std::nullopt).preferredContainerTool, "podman");
    // The last command counts as evidence too, here against a transcript that mentions docker
    // alone.
    EXPECT_EQ(detect({"docker version 24"}, std::string("sudo podman ps")).preferredContainerTool, "podman");
    EXPECT_EQ(detect({"/usr/bin/apt"}, std::nullopt).packageManager, "apt");
    // The choice does not follow the order of the lines: brew is seen first and dnf is still
    // chosen.
    EXPECT_EQ(detect({"brew install x", "dnf info y"}, std::nullopt).packageManager, "dnf");
    const auto rich = detect({"$ kubectl get pods", "nginx.service loaded", "$ rg foo"}, std::nullopt);
    EXPECT_TRUE(rich.hasKubectl);
    EXPECT_TRUE(rich.hasNginx);
    EXPECT_TRUE(rich.hasRipgrep);
    // Empty text passes, so a caller that needs at least one digit has to check for that itself.
    EXPECT_TRUE(isAllNumeric(""));
    // Digits outside ASCII count as numeric. A true result therefore does not mean that an ASCII
    // number parser will accept the text.
    EXPECT_TRUE(isAllNumeric("٣4"));
    EXPECT_FALSE(isAllNumeric("4a"));
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

TEST(LocalAIEngineFrontTest, HostileInputStillGetsAnAnswer) {
    // Broken or cut UTF-8, a bare escape, a title without its end, one very long line, lone
    // carriage returns, prompts with no command, and backticks with nothing between them. The
    // explicit length in the first entry fixes it at three bytes.
    const std::vector<std::string> texts{
        std::string("\xff\xfe\xc3", 3),
        "\x1b",
        "\x1b]0;unterminated title",
        std::string(20000, 'x'),
        "\r\r\r",
        "$ ",
        "# ",
        "/find \xe2\x82",
        "/large-files /\xc8\x99tergere 5\xc8\x99",
        "arata \xc8 containere",
        "`````",
    };
    auto configuration = LocalAIConfiguration{};
    configuration.isEnabled = true;
    for (const auto command : allCases<LocalAICommand>()) configuration.enabledCommands.insert(command);
    for (const auto& prompt : texts) {
        // Eleven texts against eleven give 121 pairs. Each text thus serves as the prompt, as the
        // last command and as transcript content, next to every other one.
        for (const auto& tail : texts) {
            LocalAIRequestContext context;
            context.prompt = prompt;
            context.hostName = "h";
            context.lastCommand = tail;
            context.transcriptTail = tail + "\n" + prompt;
            const auto response = LocalAIEngine::respond(context, configuration);
            EXPECT_FALSE(response.message.empty());
            // Translation must also cope with answers that quote the malformed text back.
            EXPECT_FALSE(LocalAIEngine::translateMessage(LocalAIEngine::translationPhrases(), response.message).empty());
        }
    }
}

}  // namespace
}  // namespace kestrix
