/*
 * Pins the exact Romanian text that LocalAIEngine builds from a command, its output and the host
 * state. The tests call the engine's static functions directly, except for one table that goes
 * through respond and then through the English translation. Most inputs are Observation values
 * from the helper below, so the host name web-1 in expected strings comes from there. Routing,
 * risk level, bullets and next steps are checked on their own and again inside finished reports,
 * so a change to one phrase or limit can fail several tests. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"

namespace kestrix {
namespace {

using Engine = LocalAIEngine;

// Builds the smallest consistent observation. Fields left out keep their defaults, so a test that
// needs a host capability, a package manager or a last error sets it on the returned value. A null
// command means no command is known, and a null exit code means the result is unknown, which is
// different from exit code 0.
Engine::Observation observationOf(std::optional<std::string> command, std::vector<std::string> output = {},
                                  std::optional<std::int64_t> exitCode = std::nullopt) {
    Engine::Observation observation;
    observation.hostName = "web-1";
    observation.command = std::move(command);
    observation.exitCode = exitCode;
    observation.outputLines = std::move(output);
    // The count is a separate field from the lines, so it is derived here to keep the two in step;
    // twelve lines give 12.
    observation.outputLineCount = static_cast<std::int64_t>(observation.outputLines.size());
    std::string joined;
    // The newline goes in front of a line once there is text before it, so {"a", "b"} becomes
    // "a\nb" without a leading newline.
    for (const auto& line : observation.outputLines) joined += (joined.empty() ? "" : "\n") + line;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    for (auto& c : joined) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    observation.lowercasedOutput = joined;
    return observation;
}

TEST(LocalAIEngineReportsTest, ReportLayout) {
    // With no command, status, bullets or steps, the headings disappear too and the title has no
    // trailing newline.
    EXPECT_EQ(Engine::formatReport("Titlu", std::nullopt, std::nullopt, {}, {}), "Titlu");
    // Empty strings count as absent, so no bare "Comanda:" or "Status:" line is printed.
    EXPECT_EQ(Engine::formatReport("Titlu", std::string(), std::string(), {}, {}), "Titlu");
    // 141 is the first length past the limit for a quoted command: 140 characters are kept and
    // "..." is added after them. The 140-character case below must come through uncut.
    const std::string long141(141, 'x');
    EXPECT_EQ(Engine::formatReport("T", long141, std::nullopt, {}, {}), "T\nComanda: `" + std::string(140, 'x') + "...`");
    EXPECT_EQ(Engine::formatReport("T", std::string(140, 'x'), std::nullopt, {}, {}), "T\nComanda: `" + std::string(140, 'x') + "`");
    // Six bullets go in and six come out, but the seven steps are cut to five. Bullets are dashed
    // while steps are numbered from 1, in the order given.
    EXPECT_EQ(Engine::formatReport("T", std::nullopt, std::string("s"), {"a", "b", "c", "d", "e", "f"}, {"1", "2", "3", "4", "5", "6", "7"}),
              "T\nStatus: s\nCe vad:\n- a\n- b\n- c\n- d\n- e\n- f\nUrmatorii pasi:\n1. 1\n2. 2\n3. 3\n4. 4\n5. 5");
}

TEST(LocalAIEngineReportsTest, RouteOfACommand) {
    Engine::Observation plain = observationOf(std::nullopt);
    // The copy is taken before the capability is set, so plain stays a host without kubectl.
    Engine::Observation kube = plain;
    kube.hostCapabilities.hasKubectl = true;
    struct Case {
        std::string command;
        std::string request;
        // Points at the locals above, which outlive the table, so rows can share an observation
        // without copying it.
        const Engine::Observation* observation;
        std::string intent;
        Engine::CommandPack pack;
        int confidence;
        std::size_t alternatives;
    };
    using P = Engine::CommandPack;
    // The first two rows differ only in the request: naming docker there lifts the confidence from
    // 76 to 92 while intent and pack stay the same. The status and journalctl rows share one
    // intent but land in different packs. The last row is the fallback for a command that fits no
    // topic: intent diagnostic, confidence 70 and no alternatives.
    const std::vector<Case> cases{
        {"docker ps", "arata containerele", &plain, "docker.containers", P::containers, 76, 3},
        {"docker ps", "arata containerele docker", &plain, "docker.containers", P::containers, 92, 3},
        {"df -h", "", &plain, "disk", P::disk, 90, 2},
        {"systemctl status nginx", "", &plain, "services.logs", P::system, 86, 3},
        {"journalctl -u nginx", "", &plain, "services.logs", P::logs, 86, 3},
        {"kubectl get pods", "", &kube, "kubernetes", P::kubernetes, 94, 3},
        {"podman pod ps", "podurile podman", &plain, "podman.pods", P::containers, 94, 3},
        {"find /srv -name x | grep -i y", "", &plain, "search.find-grep", P::search, 88, 3},
        {"echo hello", "", &plain, "diagnostic", P::system, 70, 0},
    };
    for (const auto& c : cases) {
        // Adds the command to a failure message, since the expectations below share the same line
        // numbers for each row.
        SCOPED_TRACE(c.command);
        const auto route = Engine::commandRoute(c.command, c.request, *c.observation);
        EXPECT_EQ(route.intent, c.intent);
        EXPECT_EQ(route.pack, c.pack);
        EXPECT_EQ(route.confidence, c.confidence);
        EXPECT_EQ(route.alternatives.size(), c.alternatives);
    }
    // The command itself is left out of its alternatives. The chained draft in the next test,
    // which is not equal to plain df -h, does list it.
    EXPECT_EQ(Engine::commandRoute("df -h", "", plain).alternatives,
              (std::vector<std::string>{"df -i", "du -xhd1 . 2>/dev/null | sort -h | tail -20"}));
    EXPECT_EQ(Engine::commandRoute("rm -rf /x", "", plain).safetyNote,
              "Safety: DESTRUCTIVE - cere confirmare explicita si verifica path-ul/targetul.");
    // Splitting needs spaces around the && operator. Without them the result is empty rather than
    // a single step holding the whole text.
    EXPECT_EQ(Engine::chainedSteps("apt update && apt upgrade -y"), (std::vector<std::string>{"apt update", "apt upgrade -y"}));
    EXPECT_TRUE(Engine::chainedSteps("a&&b").empty());
}

TEST(LocalAIEngineReportsTest, DraftPresentation) {
    auto observation = observationOf(std::nullopt);
    // This is the source of "pkg=apt" in the context bullet below.
    observation.hostCapabilities.packageManager = "apt";
    // The arguments are the command, its explanation, the user's request, the observation and the
    // title. The explanation is copied into the report as a bullet of its own.
    const auto response = Engine::draftPresentation("df -h && df -i", "Catalog disk.inodes: explicatie.", "disc", observation, "Comanda propusa");
    // The route gives the intent, the pack and the 90% seen in the routing test, and the && chain
    // gives the two-part local plan. Three alternatives are listed, but the first two alone become
    // steps; with the host, security check and edit steps that makes five, the most a report
    // prints.
    EXPECT_EQ(response.message,
              "Comanda propusa\n"
              "Comanda: `df -h && df -i`\n"
              "Status: draft, nu executie\n"
              "Ce vad:\n"
              "- Intent: disk, pack disk, confidence 90%.\n"
              "- Context host detectat: pkg=apt.\n"
              "- Catalog disk.inodes: explicatie.\n"
              "- Safety: SAFE probabil - comanda pare read-only dupa regulile locale.\n"
              "- Comanda este pregatita ca draft; foloseste Insert doar dupa verificare.\n"
              "- Plan local: 1. `df -h` 2. `df -i`\n"
              "- Alternative: `df -h`, `df -i`, `du -xhd1 . 2>/dev/null | sort -h | tail -20`\n"
              "Urmatorii pasi:\n"
              "1. Alternativa read-only: `df -h`.\n"
              "2. Alternativa read-only: `df -i`.\n"
              "3. Verifica hostul: web-1.\n"
              "4. Ruleaza `/security-check df -h && df -i` daca pare riscanta.\n"
              "5. Editeaza comanda in prompt inainte de Enter daca path-ul/serviciul nu se potriveste.");
    // The drafted action carries the whole chain, not its first step.
    EXPECT_EQ(response.action, LocalAIResponse::Action::draftCommand("df -h && df -i"));
    EXPECT_FALSE(response.isFallback);
    // A command routed to the diagnostic intent marks the response as a fallback, even though an
    // explanation was passed.
    EXPECT_TRUE(Engine::draftPresentation("echo hello", "x", "", observation, "Comanda locala").isFallback);
}

TEST(LocalAIEngineReportsTest, InsightsFromOutput) {
    // An AI slash command typed into the shell: bash looks for a file called /explain and exits
    // with 127.
    const auto misuse = observationOf("/explain", {"bash: /explain: No such file or directory"}, 127);
    // The output also contains "No such file", yet the bullets are exactly these two. The misuse
    // explanation takes the place of the missing-file advice, which would send the user looking
    // for a path that was not meant as one.
    EXPECT_EQ(Engine::observationBullets(misuse, true),
              (std::vector<std::string>{"`/explain` a fost interpretat de shell ca path/comanda Linux, nu ca cerere AI.",
                                        "Scrie comenzile AI in bara AI, nu direct in promptul SSH."}));
    EXPECT_EQ(Engine::nextSteps(misuse, Engine::AdviceKind::fix).front(), "Scrie `/explain` in bara AI de jos, nu in shell.");

    // Output and exit code both report success here, so the permission bullet can come only from
    // the command text.
    const auto sudo = observationOf("sudo cat /etc/x", {"ok"}, 0);
    EXPECT_EQ(Engine::observationBullets(sudo, true).front(),
              "Pare o problema de permisiuni: userul curent nu are dreptul necesar sau path-ul are owner/mod gresit.");

    const auto notFound = observationOf("foo", {"bash: foo: command not found"}, 127);
    const auto bullets = Engine::observationBullets(notFound, false);
    // Exit code 127 and the "command not found" text both point to a missing binary. Counting the
    // bullet shows that the two signals do not produce it twice.
    EXPECT_EQ(std::count(bullets.begin(), bullets.end(),
                         "Pare lipsa de fisier, director sau binar: verifica path-ul si daca pachetul exista pe host."),
              1);
    // The quoted fragment comes last and keeps the original letter case, although lowercasedOutput
    // holds a lowered copy of the text.
    EXPECT_EQ(bullets.back(), "Fragment relevant: `bash: foo: command not found`.");

    const auto quiet = observationOf("make", {"done"}, 0);
    // The second argument changes how a quiet result is told: with true a zero exit is reported as
    // success, with false the same observation is described by its number of relevant lines. With
    // no output at all, false gives the "not enough output" text.
    EXPECT_EQ(Engine::observationBullets(quiet, true).front(), "Comanda a terminat cu succes si nu vad erori evidente in output.");
    EXPECT_EQ(Engine::observationBullets(quiet, false).front(), "Am gasit 1 linii relevante in output, fara un pattern de eroare clar.");
    EXPECT_EQ(Engine::observationBullets(observationOf("make", {}, 0), false).front(),
              "Nu am suficient output relevant pentru o concluzie clara.");

    // The two literals join into one output line that holds seven failure phrases, yet five
    // bullets come back. That makes the cap, not the number of matches, decide the size.
    const auto everything = observationOf("x", {"permission denied no such file connection refused no space left on device "
                                                "read-only file system out of memory address already in use"}, 1);
    EXPECT_EQ(Engine::observationBullets(everything, false).size(), 5u);

    // Quoted fragments are cut at 160 characters, not at the 140 used for commands. The word that
    // makes this line relevant starts after 200 letters, so the line is chosen by its full text
    // and shortened afterwards.
    const auto longLine = observationOf("x", {std::string(200, 'e') + " error"}, 1);
    EXPECT_EQ(Engine::observationBullets(longLine, false).back(), "Fragment relevant: `" + std::string(160, 'e') + "...`.");

    // Here nginx after restart is not copied into the step, which keeps the <service> placeholder.
    // The next case, with nginx.service, does get its name filled in.
    EXPECT_EQ(Engine::nextSteps(observationOf("systemctl restart nginx"), Engine::AdviceKind::suggest).front(),
              "Ruleaza `systemctl status <service> --no-pager` pentru status complet.");
    EXPECT_EQ(Engine::nextSteps(observationOf("systemctl status nginx.service"), Engine::AdviceKind::suggest).front(),
              "Ruleaza `systemctl status nginx.service --no-pager` pentru status complet.");
    // The value of --tail has to be skipped along with the option. In the second call 50 is that
    // value, so there is no container name, and the step below falls back to the <container>
    // placeholder.
    EXPECT_EQ(Engine::commandContainerName("docker logs --tail 50 web"), "web");
    EXPECT_EQ(Engine::commandContainerName("docker logs --tail 50"), std::nullopt);
    EXPECT_EQ(Engine::nextSteps(observationOf("docker logs --tail 50"), Engine::AdviceKind::suggest).front(),
              "Limiteaza logurile cu `docker logs --tail 200 <container>`.");
    // A null exit code makes both the outcome and the exit value read "necunoscut", so an unknown
    // result is not shown as success or failure.
    EXPECT_EQ(Engine::statusLine(observationOf(std::nullopt)), "necunoscut, exit necunoscut, 0 linii output");
    EXPECT_EQ(Engine::statusLine(observationOf("ls", std::vector<std::string>(12, "f"), 0)), "succes, exit 0, 12 linii output");
}

TEST(LocalAIEngineReportsTest, FixAndExplainHandlers) {
    auto failedLogin = observationOf(std::nullopt);
    // A stored SSH error is enough to get a fix report when no command is known. It is cut at 120
    // characters, so 200 letters become 120 plus "...".
    failedLogin.lastError = std::string(200, 'z');
    EXPECT_NE(Engine::fixLastCommand(failedLogin).find("- Ultima eroare SSH este `" + std::string(120, 'z') + "...`."), std::string::npos);
    // With neither a command nor an error, each handler returns one plain sentence without the
    // report layout; the explain text also names the host.
    EXPECT_EQ(Engine::fixLastCommand(observationOf(std::nullopt)),
              "Nu am inca o eroare concreta de analizat. Ruleaza comanda care pica, apoi scrie `/fix` in bara AI.");
    EXPECT_EQ(Engine::explainLastCommand(observationOf(std::nullopt)),
              "Nu am inca o comanda completa de explicat pentru web-1. Ruleaza o comanda in terminal sau scrie intrebarea in bara AI.");
    // The same misuse as in the insights test, here worded by the fix handler itself, so the two
    // texts have to be kept up separately.
    const auto misuse = Engine::fixLastCommand(observationOf("/fix", {"bash: /fix: No such file or directory"}, 127));
    EXPECT_NE(misuse.find("- `/fix` a ajuns in bash ca path/comanda Linux, nu in AI."), std::string::npos);
}

TEST(LocalAIEngineReportsTest, SecurityCheck) {
    // Without specific findings the report has one reassuring bullet and the three general steps,
    // which also close the destructive report below.
    EXPECT_EQ(Engine::securityCheckReport(std::string("cat notes.txt")),
              "Security check\n"
              "Comanda: `cat notes.txt`\n"
              "Status: analiza locala\n"
              "Ce vad:\n"
              "- Nivel risc: SAFE (safe/read-only probabil).\n"
              "- Nu vad riscuri evidente in `cat notes.txt`, dar verificarea ramane locala si euristica.\n"
              "Urmatorii pasi:\n"
              "1. Confirma hostul si directorul curent cu `hostname` si `pwd`.\n"
              "2. Ruleaza mai intai varianta de inspectie: `ls`, `find`, `du`, `systemctl status` sau `--dry-run` cand exista.\n"
              "3. Evita copierea unei comenzi destructive fara sa verifici path-urile expandate.");
    // The outer spaces are trimmed before the command is quoted. Two reasons follow the level, one
    // for rm -rf and one for sudo. The rm step and the confirmation step come ahead of the three
    // general ones, filling the five step places exactly, so one more specific step would push a
    // general one out.
    EXPECT_EQ(Engine::securityCheckReport(std::string(" sudo rm -rf /srv/app ")),
              "Security check\n"
              "Comanda: `sudo rm -rf /srv/app`\n"
              "Status: analiza locala\n"
              "Ce vad:\n"
              "- Nivel risc: DESTRUCTIVE (destructive).\n"
              "- sterge recursiv si fortat; verifica path-ul si evita wildcard-uri.\n"
              "- ruleaza cu privilegii ridicate; confirma hostul si scopul comenzii.\n"
              "Urmatorii pasi:\n"
              "1. Inlocuieste temporar `rm` cu `printf '%s\\n' <path>` sau `find <path> -maxdepth ... -print` ca sa vezi tinta.\n"
              "2. Nu rula direct. Cere confirmare explicita si ruleaza intai o comanda read-only care listeaza exact targetul.\n"
              "3. Confirma hostul si directorul curent cu `hostname` si `pwd`.\n"
              "4. Ruleaza mai intai varianta de inspectie: `ls`, `find`, `du`, `systemctl status` sau `--dry-run` cand exista.\n"
              "5. Evita copierea unei comenzi destructive fara sa verifici path-urile expandate.");
    // A command of blanks alone counts as missing and gets the usage hint instead of a report.
    EXPECT_EQ(Engine::securityCheckReport(std::string("   ")),
              "Nu am o comanda de verificat. Scrie `/security-check <comanda>` in bara AI sau ruleaza intai o comanda in terminal.");
    // Everything after the slash word is the argument, trimmed on both sides. If nothing remains
    // the result is nullopt, not an empty string.
    EXPECT_EQ(Engine::slashArgument(LocalAICommand::securityCheck, "/security-check   ls -la "), "ls -la");
    EXPECT_EQ(Engine::slashArgument(LocalAICommand::securityCheck, "/security-check   "), std::nullopt);
}

// The observations under the level line agree with it: a risky or destructive command gets its reasons,
// never "no obvious risk"; asked in words or by slash command, and in English as well.
TEST(LocalAIEngineReportsTest, SecurityCheckNeverContradictsItsLevel) {
    // The reason must appear in the Romanian report and englishReason in its translation. Both are
    // searched for as substrings, so a row may give just the start of a bullet.
    struct Case {
        std::string prompt;
        std::string level;
        std::string reason;
        std::string englishReason;
    };
    // The first row is a question in plain words that must reach the same check as the slash form.
    // Some reasons contain Romanian letters with diacritics while the surrounding report text does
    // not, and the search compares bytes, so the spelling here has to match exactly.
    const std::vector<Case> cases{
        {"how do I delete the folder /srv/old with rm", "DESTRUCTIVE", "- comandă destructivă: rm.", "- destructive command: rm."},
        {"/security-check rm -r build", "DESTRUCTIVE", "- comandă destructivă: rm.", "- destructive command: rm."},
        {"/security-check shred secrets.txt", "DESTRUCTIVE", "- comandă destructivă: shred.", "- destructive command: shred."},
        {"/security-check systemctl restart nginx", "RISKY", "- operație de serviciu mutabilă.", "- mutating service operation."},
        {"/security-check kubectl delete pod web-1", "DESTRUCTIVE", "- ștergere sau evacuare Kubernetes.",
         "- Kubernetes deletion or eviction."},
        {"/security-check cat notes.txt", "SAFE", "- Nu vad riscuri evidente in `cat notes.txt`", "- I don't see obvious risks in"},
    };
    // The request goes through respond, so the engine is switched on and the security check listed
    // as an enabled command.
    LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    configuration.enabledCommands = {LocalAICommand::securityCheck};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        LocalAIRequestContext context;
        context.prompt = c.prompt;
        context.hostName = "web-1";
        const auto report = Engine::respond(context, configuration).message;
        EXPECT_NE(report.find("- Nivel risc: " + c.level + " ("), std::string::npos) << report;
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
        // Comparing two booleans checks both directions: the "no obvious risk" sentence must be
        // there for SAFE and must be missing for the other levels.
        EXPECT_EQ(report.find("Nu vad riscuri evidente") != std::string::npos, c.level == "SAFE") << report;
        // Translation works on the finished Romanian report through a phrase table, so rewording a
        // Romanian bullet can leave it untranslated unless its phrase is changed too.
        const auto english = Engine::translateMessage(Engine::translationPhrases(), report);
        EXPECT_NE(english.find(c.englishReason), std::string::npos) << english;
    }
}

TEST(LocalAIEngineReportsTest, Summary) {
    // Three error lines and one warning give the counts 3 and 1 out of 4 lines, and the first
    // error in output order is the one quoted.
    const auto observation = observationOf("make", {"Error: a", "Error: b", "Error: c", "warning: d"}, 2);
    EXPECT_EQ(Engine::summaryObservations(observation),
              (std::vector<std::string>{"Am analizat 4 linii relevante pentru web-1.", "Contextul vine din `make`.",
                                        "Am gasit 3 linii de eroare si 1 warning-uri.", "Prima eroare relevanta: `Error: a`."}));
    // One line can count in both groups: "failed" makes it an error and "warn" a warning. Index 2
    // relies on the counts being the third bullet.
    EXPECT_EQ(Engine::summaryObservations(observationOf("make", {"failed to warn"}))[2], "Am gasit 1 linii de eroare si 1 warning-uri.");
    // The cut is at 150 characters here: "error " takes 6, which leaves room for 144 of the 200
    // letters.
    EXPECT_EQ(Engine::summaryObservations(observationOf("make", {"error " + std::string(200, 'q')})).back(),
              "Prima eroare relevanta: `error " + std::string(144, 'q') + "...`.");
    EXPECT_EQ(Engine::summaryObservations(observationOf("make")).front(), "Nu am output relevant in contextul curent.");
    EXPECT_EQ(Engine::summaryReport(observationOf(std::nullopt)),
              "Nu am inca output de sumarizat pentru web-1. Ruleaza o comanda sau selecteaza un context, apoi foloseste `/summarize`.");
}

TEST(LocalAIEngineReportsTest, SnippetAndMacroDrafts) {
    struct SnippetCase {
        std::string command;
        std::string title;
        std::string category;
        std::string confirmation;
    };
    // Title and category are chosen separately. With sudo, df -h loses its own title and moves to
    // Security, and it needs confirmation; without sudo it is a System snippet that needs none.
    // podman ps shows that a read-only command may still get the generic title.
    const std::vector<SnippetCase> snippets{
        {"sudo df -h", "Terminal command", "Security", "Confirmare: da, sudo: da."},
        {"df -h", "Check disk usage", "System", "Confirmare: nu, sudo: nu."},
        // journalctl is unknown to the command risk analyser, so its draft asks for confirmation.
        {"journalctl -u nginx", "Read recent logs", "Logs", "Confirmare: da, sudo: nu."},
        {"podman ps", "Terminal command", "System", "Confirmare: nu, sudo: nu."},
        {"ls -la", "List current directory", "System", "Confirmare: nu, sudo: nu."},
    };
    for (const auto& c : snippets) {
        SCOPED_TRACE(c.command);
        const auto report = Engine::snippetDraftReport(observationOf(c.command));
        EXPECT_NE(report.find("- Titlu sugerat: `" + c.title + "`."), std::string::npos) << report;
        EXPECT_NE(report.find("- Categorie sugerata: " + c.category + "."), std::string::npos) << report;
        EXPECT_NE(report.find("- " + c.confirmation), std::string::npos) << report;
    }

    // The second step is the original command with a filter added. grep exits with 1 when nothing
    // matches, so "|| true" keeps a clean log from ending a macro that stops on error.
    EXPECT_EQ(Engine::macroDraftReport(observationOf("journalctl -u nginx -n 50")),
              "Macro propus\n"
              "Comanda: `journalctl -u nginx -n 50`\n"
              "Status: draft local\n"
              "Ce vad:\n"
              "- Macro draft pentru hostul curent, cu 3 pasi.\n"
              "- Stop on error: da.\n"
              "- Confirmare necesara: da.\n"
              "Urmatorii pasi:\n"
              "1. Pas 1 - Recent logs: `journalctl -u nginx -n 50`\n"
              "2. Pas 2 - Errors only: `journalctl -u nginx -n 50 | grep -Ei 'error|failed|denied' || true`\n"
              "3. Pas 3 - Disk check: `df -h`");
    // A pod name in the command is reused in the last step. In the next case json is the value of
    // --format, not a pod, so the step keeps <pod>.
    EXPECT_EQ(Engine::macroStepDrafts(observationOf("podman pod inspect web")).back().command, "podman pod inspect web");
    EXPECT_EQ(Engine::macroStepDrafts(observationOf("podman pod ps --format json")).back().command, "podman pod inspect <pod>");
    // A command without a macro of its own is placed between a context step and an exit marker.
    // The marker has to come directly after it, because $? holds the status of the last command
    // that ran.
    EXPECT_EQ(Engine::macroStepDrafts(observationOf("echo hi")),
              (std::vector<Engine::MacroStepDraft>{{"Context", "pwd && hostname"}, {"Original command", "echo hi"}, {"Exit marker", "echo exit:$?"}}));
    // The unit is recognised without a .service suffix, and --no-pager is added so that the step
    // does not stop in a pager.
    const auto systemd = Engine::macroDraftReport(observationOf("systemctl status cron"));
    EXPECT_NE(systemd.find("- Unitate systemd detectata: `cron`."), std::string::npos);
    EXPECT_NE(systemd.find("1. Pas 1 - Service status: `systemctl status cron --no-pager`"), std::string::npos);
}

}  // namespace
}  // namespace kestrix
