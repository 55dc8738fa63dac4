/*
 * Checks how a command and its output become short Romanian summary lines. Captured or typical
 * output goes through observe(), which wraps it in a transcript so that the prompt and cleaning
 * rules of makeObservation() apply as well; other tests fill an Observation by hand to reach one
 * summary or parser directly. The command selects the summary and the output supplies the numbers,
 * which is why some rows give the same output to different commands. Further down come the row
 * parsers, the thresholds and list caps, the choice of output lines and the cutting of long
 * quotes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CapturedOutput.hpp"
#include "ai/LocalAIEngine.hpp"

namespace kestrix {
namespace {

using Engine = LocalAIEngine;
namespace captured = test::captured;

// Splits at newlines and keeps empty lines in the middle, but a final newline adds no empty line:
// "a\n\nb\n" gives "a", "" and "b". Without any newline the whole text is one line.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// The observation the engine builds when the command and its output are the end of the transcript.
Engine::Observation observe(const std::string& command, std::string_view output) {
    LocalAIRequestContext context;
    context.prompt = "/summarize";
    context.hostName = "build-1";
    context.lastCommand = command;
    context.lastExitCode = 0;
    // The command must equal context.lastCommand, so that its prompt line can be found and the
    // output starts right after it.
    context.transcriptTail = "user@build-1:~$ " + command + "\n" + std::string(output);
    return Engine::makeObservation(context);
}

TEST(LocalAIEngineOutputTest, SummariesOfOutputCapturedOnThisMachine) {
    struct Case {
        std::string command;
        std::string_view output;
        std::vector<std::string> summary;
    };
    // Some numbers can be checked by hand. For memory, 580 of 24103 is 2.4 percent, reported as 2.
    // In the ps row head passes six lines and the header does not count, which leaves five. The
    // listing has nine directories but names five as candidates.
    const std::vector<Case> cases{
        {"df -h", captured::dfHuman,
         {"/ este cel mai incarcat filesystem: 71% folosit, 68G folosit, 29G liber.", "Spatiul pe disc nu pare blocajul principal acum."}},
        {"ls -la", captured::lsLongAll,
         {"Directorul are 13 intrari utile: 9 directoare, 4 fisiere, 0 symlink-uri.", "Intrari ascunse detectate: 3.",
          "Directoare candidate pentru verificare: `bench`, `build-test`, `cmake`, `fuzz`, `scripts`."}},
        {"free -m", captured::freeMebibytes,
         {"Memoria este folosita aproximativ 2%: 580 din 24103, cu 1198 liber si 23523 available.",
          "Memoria nu pare blocaj critic pe baza acestui output."}},
        {"ps aux | head -6", captured::psAux,
         {"Am gasit 5 randuri de procese; primele randuri sunt cele mai relevante pentru sortarea ceruta."}},
        {"ss -tlnp", captured::ssListening, {"Am gasit 1 randuri care par listener-e/socket-uri active.", "Porturi observate: `2024`."}},
        {"journalctl -n 20 --no-pager", captured::journalctlWithoutJournal,
         {"Output-ul de log nu contine un pattern evident `error`, `failed` sau `denied` in fragmentul analizat."}},
        {"systemctl --failed --no-pager", captured::systemctlWithoutSystemd,
         {"`systemctl --failed` nu arata unitati cazute in fragmentul analizat."}},
        {"systemctl --root=/ list-unit-files --no-pager", captured::systemctlUnitFiles,
         {"`systemctl` interogheaza sau modifica starea serviciilor systemd; nu am gasit linia `Active:` in output."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Engine::summarizeCommandOutput(observe(c.command, c.output)), c.summary);
    }
}

TEST(LocalAIEngineOutputTest, SummariesOfDocumentedShapes) {
    struct Case {
        std::string command;
        std::string_view output;
        std::vector<std::string> summary;
    };
    // The journalctl rows share one output: asked about nginx it gets the specific emerg hint,
    // asked about web the plain count of error lines. The prune row is given a container table and
    // must ignore it, since the warning concerns the command. In the docker ps row a container
    // that is up but unhealthy counts among the two problematic ones, so running is 1 and not 2.
    const std::vector<Case> cases{
        {"systemctl --failed", captured::systemctlFailedShape,
         {"Am detectat 2 unitati systemd failed: `nginx.service`, `php8.2-fpm.service`.",
          "Prima unitate failed are status failed/failed; verifica logurile cu `journalctl -u nginx.service -n 100 --no-pager`."}},
        {"systemctl status nginx", captured::systemctlStatusShape,
         {"Serviciul pare activ si ruleaza: `Active: active (running) since Tue 2026-12-15 09:12:03 UTC; 1 day 4h ago`."}},
        {"journalctl -u nginx -n 5 --no-pager", captured::journalctlShape,
         {"nginx raporteaza eroare `emerg`; verifica directiva si fisierul indicat in output."}},
        {"journalctl -u web -n 5 --no-pager", captured::journalctlShape, {"Am gasit 2 linii care par erori in fragmentul de log analizat."}},
        {"kubectl get pods -A", captured::kubectlPodsAllNamespacesShape,
         {"Am analizat 3 pod-uri Kubernetes; 1 par problematice.", "Primul pod problematic: `web-6b7f9c5d4-abcde` in status `CrashLoopBackOff`."}},
        {"kubectl get pods", captured::kubectlPodsShape,
         {"Am analizat 3 pod-uri Kubernetes si nu vad stari evidente `CrashLoop`, `ImagePull`, `Pending` sau `Failed`. "
          "Statusuri: Completed=1, Running=2."}},
        {"podman pod ps", captured::podmanPodPsShape,
         {"`podman pod ps` a returnat 3 pod-uri: 2 active/running si 1 oprite/problematic.",
          "Am vazut 1 pod-uri potential oprite/problematic: `9c8b7a6f5e4d  worker      Exited      3 days ago    f6e5d4c3b2a1  2`."}},
        {"docker ps -a", captured::dockerPsShape,
         {"`docker ps` a returnat 3 containere: 1 running/up, 2 oprite/problematic, 0 status necunoscut.",
          "Am vazut 2 containere cu status potential problematic: `8e7d6c5b4a3f   redis:7        \"docker-entrypoint.s\u2026\"   2 days ago     "
          "Up 5 minutes (unhealthy)    6379/tcp               cache`."}},
        {"docker system prune -a", captured::dockerPsShape,
         {"`docker system prune` poate sterge resurse locale nefolosite; trateaza-l ca actiune riscanta.",
          "Pentru inspectie foloseste intai `docker system df` si ruleaza prune fara `-f` cand ai nevoie de confirmare interactiva."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Engine::summarizeCommandOutput(observe(c.command, c.output)), c.summary);
    }
}

TEST(LocalAIEngineOutputTest, DispatchByCommand) {
    struct Case {
        std::string command;
        std::string firstLineStart;
    };
    // An empty start means that no summary line may come back. The nginx rows show the topic
    // winning over systemctl and ps. A leading sudo is accepted before docker, but not before df
    // or ls, nor when sudo has options of its own. "LL" shows that case is ignored, and "podman ps
    // --pod" must not be taken for the pod listing.
    const std::vector<Case> cases{
        {"sudo systemctl status nginx", "Comanda tine de nginx"},
        {"ps aux | grep nginx", "Comanda tine de nginx"},
        {"df", "`df` verifica"},
        {"free", "`free` verifica"},
        {"ss", ""},
        {"ps", ""},
        {"sudo df -h", ""},
        {"LL", "Comanda listeaza"},
        {"sudo ls", ""},
        {"podman ps --pod", "`podman ps` listeaza"},
        {"sudo docker ps -a", "`docker ps` listeaza"},
        {"sudo -u app docker ps", ""},
        {"grep -R foo /", "Cautarea recursiva"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Only the command is set, so these lines depend on it and not on parsed rows.
        Engine::Observation observation;
        observation.command = c.command;
        const auto lines = Engine::summarizeCommandOutput(observation);
        if (c.firstLineStart.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Has to stop the test here, because front() on an empty vector is undefined.
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(lines.front().starts_with(c.firstLineStart)) << lines.front();
        }
    }
}

TEST(LocalAIEngineOutputTest, Parsers) {
    // The bullet that systemctl prints before a failed unit must not become part of its name.
    EXPECT_EQ(Engine::parseFailedSystemdUnit("\u25CF nginx.service loaded failed failed web"),
              Engine::parseFailedSystemdUnit("nginx.service loaded failed failed web"));
    EXPECT_FALSE(Engine::parseFailedSystemdUnit("0 loaded units listed."));
    EXPECT_FALSE(Engine::parseFailedSystemdUnit("nginx.service loaded active running web"));
    // A name without a unit suffix is refused, even with failed in both state columns.
    EXPECT_FALSE(Engine::parseFailedSystemdUnit("nginx loaded failed failed web"));

    using Hint = Engine::ContainerStatusHint;
    EXPECT_FALSE(Engine::parseContainerRow("CONTAINER ID   IMAGE"));
    EXPECT_EQ(Engine::parseContainerRow("a nginx Up 2 hours web")->statusHint, Hint::running);
    EXPECT_EQ(Engine::parseContainerRow("a nginx Exited (0) 3 days ago web")->statusHint, Hint::stopped);
    // Unhealthy outweighs Up; the docker ps summary depends on this for its problematic count.
    EXPECT_EQ(Engine::parseContainerRow("a nginx Up 5 minutes (unhealthy) web")->statusHint, Hint::stopped);
    EXPECT_EQ(Engine::parseContainerRow("a nginx Paused web")->statusHint, Hint::unknown);

    // With a namespace in front the other fields move by one column; the next check has none and
    // leaves that field unset.
    EXPECT_EQ(Engine::parseKubernetesPodRow("default web-1 1/1 Running 0 5d"),
              (Engine::KubernetesPodRow{"default web-1 1/1 Running 0 5d", "default", "web-1", "Running"}));
    EXPECT_EQ(Engine::parseKubernetesPodRow("web-1 1/1 Running 0 5d"),
              (Engine::KubernetesPodRow{"web-1 1/1 Running 0 5d", std::nullopt, "web-1", "Running"}));

    // The header does contain a percent sign, but no number before it, so it is no filesystem row.
    EXPECT_FALSE(Engine::parseFilesystemRow("Filesystem Size Used Avail Use% Mounted on"));
    EXPECT_FALSE(Engine::parseFilesystemRow("/dev/x 1G 1G 0 - /"));
    EXPECT_EQ(Engine::parseFilesystemRow("/dev/x 1G 1G 0 +85% /")->usedPercent, 85);
    // A number too large for the type gives no value; it neither wraps nor is clamped.
    EXPECT_EQ(Engine::parsePercent("99999999999999999999%"), std::nullopt);

    // The name is the rest of the line after the date, with the link target here and with inner
    // blanks in the next check.
    EXPECT_EQ(Engine::parseListingEntry("lrwxrwxrwx   1 root root     7 Jan  1  2024 bin -> usr/bin")->name, "bin -> usr/bin");
    EXPECT_EQ(Engine::parseListingEntry("-rw-r--r-- 1 u g 4 Dec  1 00:00 my file.txt")->name, "my file.txt");
    EXPECT_FALSE(Engine::parseListingEntry("total 68"));

    const auto memory = Engine::parseMemoryRow({"Mem: 15Gi 7.5Gi 1.2Gi 300Mi 6.8Gi 7.6Gi"});
    ASSERT_TRUE(memory);
    // 7.5 of 15 is 50 percent; available is the sixth figure of the row.
    EXPECT_EQ(memory->usedPercent, 50);
    EXPECT_EQ(memory->available, "7.6Gi");
    // With three figures the row is still usable, only without the available value.
    EXPECT_EQ(Engine::parseMemoryRow({"Mem: 15Gi 7.5Gi 1.2Gi"})->available, std::nullopt);
    // A total of zero is refused, as no percentage can be formed from it.
    EXPECT_FALSE(Engine::parseMemoryRow({"Mem: 0 0 0"}));
    // The first Mem: row decides. Once it fails to parse, the good one after it is not tried.
    EXPECT_FALSE(Engine::parseMemoryRow({"Mem: x y z", "Mem: 2 1 1"}));
    // Units may differ within a row: 1.5Gi is 1536Mi, and 1536 of 2048 is 75 percent.
    EXPECT_EQ(Engine::parseMemoryRow({"Mem: 2048Mi 1.5Gi 0"})->usedPercent, 75);
    EXPECT_EQ(Engine::parseMemorySize("1.2.3"), std::nullopt);

    // Port 22 appears twice but is listed once, and the "*" in place of a port is skipped. IPv6
    // and wildcard addresses work as well.
    EXPECT_EQ(Engine::extractPorts({"0.0.0.0:22 0.0.0.0:*", "[::]:22 *:80"}), (std::vector<std::string>{"22", "80"}));
}

TEST(LocalAIEngineOutputTest, SummaryEdges) {
    const auto disk = [](std::string rows) {
        Engine::Observation observation;
        observation.command = "df -h";
        observation.outputLines = linesOf(rows);
        return Engine::summarizeDisk(observation);
    };
    // These four checks sit on both sides of the limits: critical starts at 90 and high at 75,
    // each inclusive.
    EXPECT_EQ(disk("/dev/a 1G 1G 0 90% /a\n")[1], "Nivel critic: risc de erori de scriere si servicii instabile.");
    EXPECT_EQ(disk("/dev/a 1G 1G 0 89% /a\n")[1], "Nivel ridicat: merita verificat ce directoare cresc.");
    EXPECT_EQ(disk("/dev/a 1G 1G 0 75% /a\n")[1], "Nivel ridicat: merita verificat ce directoare cresc.");
    EXPECT_EQ(disk("/dev/a 1G 1G 0 74% /a\n")[1], "Spatiul pe disc nu pare blocajul principal acum.");
    // On equal usage the earlier row is kept.
    EXPECT_TRUE(disk("/dev/a 1G 1G 0 95% /first\n/dev/b 1G 1G 0 95% /second\n")[0].starts_with("/first "));

    Engine::Observation listing;
    listing.command = "ls -la";
    // The "." and ".." rows do not count, so five rows give three entries. The .bak file is there
    // to show that the warning is about .bash_history itself, and .ssh is counted as a directory
    // without being proposed as a candidate.
    listing.outputLines = {"drwxr-xr-x 2 u g 4 Dec 1 00:00 .", "drwxr-xr-x 2 u g 4 Dec 1 00:00 ..",
                           "-rw------- 1 u g 4 Dec 1 00:00 .bash_history", "-rw------- 1 u g 4 Dec 1 00:00 .bash_history.bak",
                           "drwx------ 2 u g 4 Dec 1 00:00 .ssh"};
    EXPECT_EQ(Engine::summarizeListing(listing),
              (std::vector<std::string>{"Directorul are 3 intrari utile: 1 directoare, 2 fisiere, 0 symlink-uri.", "Intrari ascunse detectate: 3.",
                                        "Exista `.bash_history`; evita copierea sau expunerea lui in rapoarte/loguri."}));

    Engine::Observation failed;
    failed.command = "systemctl --failed";
    for (int i = 0; i < 5; ++i) failed.outputLines.push_back("u" + std::to_string(i) + ".service loaded failed failed x");
    // The count covers all five units, while the names stop after four.
    EXPECT_EQ(Engine::summarizeServices(failed)[0], "Am detectat 5 unitati systemd failed: `u0.service`, `u1.service`, `u2.service`, `u3.service`.");

    Engine::Observation ports;
    ports.command = "ss -ltn";
    // Ten rows with ten different ports: the count says 10, but the list ends at the eighth port.
    for (int i = 1; i <= 10; ++i) ports.outputLines.push_back("LISTEN 0 128 0.0.0.0:" + std::to_string(i));
    EXPECT_EQ(Engine::summarizePorts(ports),
              (std::vector<std::string>{"Am gasit 10 randuri care par listener-e/socket-uri active.",
                                        "Porturi observate: `1`, `2`, `3`, `4`, `5`, `6`, `7`, `8`."}));
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

TEST(LocalAIEngineOutputTest, OutputLinesOfTheCommand) {
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) lines.push_back("line " + std::to_string(i));
    // No prompt line for the command: the last 24 lines, up to the first prompt among them.
    lines[20] = "u@h:~$ uptime";
    // Of 30 lines the last 24 are numbers 6 to 29. The prompt at 20 ends the block, which leaves 6
    // to 19, that is 14 lines.
    EXPECT_EQ(LocalAIEngine::outputLines(std::string("df -h"), lines).size(), 14u);
    // The command's prompt line is the last line: the same fallback.
    lines.push_back("u@h:~$ df -h");
    // With 31 lines the window of 24 starts one later, at 7.
    EXPECT_EQ(LocalAIEngine::outputLines(std::string("df -h"), lines).front(), "line 7");
    // Without a last command the command comes from the last prompt line.
    LocalAIRequestContext context;
    // The lines "a" and "b" belong to ls and must not leak into the output of uptime. The blank
    // before "10:00" is trimmed.
    context.transcriptTail = "u@h:~$ ls\na\nb\nu@h:~$ uptime\n 10:00 up 1 day\n";
    const auto observation = LocalAIEngine::makeObservation(context);
    EXPECT_EQ(observation.command, "uptime");
    EXPECT_EQ(observation.outputLines, (std::vector<std::string>{"10:00 up 1 day"}));
}

TEST(LocalAIEngineOutputTest, QuotedLinesAreCut) {
    LocalAIEngine::Observation status;
    status.command = "systemctl status app";
    // The text before the x's has 25 characters, so with 115 of them the quote is cut at 140 and
    // "..." is added. The second line contains "failed" but must not override the Active: line.
    status.outputLines = {"Active: active (running) " + std::string(140, 'x'), "failed earlier"};
    EXPECT_EQ(LocalAIEngine::summarizeServices(status),
              (std::vector<std::string>{"Serviciul pare activ si ruleaza: `Active: active (running) " + std::string(115, 'x') + "...`."}));

    LocalAIEngine::Observation pods;
    pods.command = "podman pod ps";
    // The same limit of 140 applies: "b db Exited " has 12 characters and 128 y's remain.
    pods.outputLines = {"a web Running", "b db Exited " + std::string(200, 'y'), "c cache Running"};
    EXPECT_EQ(LocalAIEngine::summarizePodmanPods(pods)[1],
              "Am vazut 1 pod-uri potential oprite/problematic: `b db Exited " + std::string(128, 'y') + "...`.");

    LocalAIEngine::Observation logs;
    logs.command = "tail -n 50 app.log";
    // One line with two error words counts as one line, not two.
    logs.outputLines = {"permission denied and failed", "ok"};
    EXPECT_EQ(LocalAIEngine::summarizeLogs(logs), (std::vector<std::string>{"Am gasit 1 linii care par erori in fragmentul de log analizat."}));

    LocalAIEngine::Observation kube;
    kube.command = "kubectl get pods";
    // Two pods are in trouble, and the first in row order is quoted, whichever status is worse.
    kube.outputLines = {"web-1 1/1 Running 0 5d", "web-2 0/1 Pending 0 1m", "web-3 0/1 ImagePullBackOff 0 1m"};
    EXPECT_EQ(LocalAIEngine::summarizeKubernetes(kube)[1], "Primul pod problematic: `web-2` in status `Pending`.");
}

}  // namespace
}  // namespace kestrix
