/*
 * Checks how a free-text request, mostly Romanian, becomes a single drafted shell command or no
 * draft at all. Prompts go through routeIntent with an observation built by observationWith, and
 * the resulting command, and in places its explanation, is compared as exact text. Further tests
 * call the readers for ports, days, limits, paths and names directly, so a wrong route can be told
 * apart from a wrongly read value. Where a structured classifier is passed in, a counter shows
 * whether the router consulted it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"

namespace kestrix {
namespace {

using Engine = LocalAIEngine;

// With no arguments the observation names a host but no container tool and no last command, so
// whatever a draft contains must come from the prompt or from the engine's defaults.
Engine::Observation observationWith(std::optional<std::string> containerTool = std::nullopt,
                                    std::optional<std::string> command = std::nullopt) {
    Engine::Observation observation;
    observation.hostName = "web-1";
    observation.hostCapabilities.preferredContainerTool = std::move(containerTool);
    observation.command = std::move(command);
    return observation;
}

// Takes the expected text from the engine's own catalogue, so rows using it check only which
// recipe and parameters the router picked. The wording of the recipes is pinned separately in the
// catalogue tests.
std::string catalog(Engine::CommandRecipe recipe, Engine::RecipeParameters parameters = {}) {
    return Engine::catalogCommand(recipe, parameters).command;
}

TEST(LocalAIEngineRouterTest, DecisionOrderPicksOneReadOnlyDraft) {
    using R = Engine::CommandRecipe;
    Engine::RecipeParameters podman;
    podman.containerTool = "podman";
    // These values must be given in full, because the recipe's own default limit is 100: the
    // routed command has to end in `head -20`, not `head -100`.
    Engine::RecipeParameters topIPs;
    topIPs.path = "/var/log";
    topIPs.limit = 20;
    // Only the path comes from the prompt `cauta fisiere vechi in /srv`; 100 results and 30 days
    // are what the bare recipe uses too.
    Engine::RecipeParameters oldFiles;
    oldFiles.path = "/srv";
    oldFiles.limit = 100;
    oldFiles.days = 30;
    struct Case {
        std::string prompt;
        std::string command;
    };
    // Prompts that name two subjects pin the precedence between rules. `disc si systemctl failed`
    // joins both checks, while `disc si servicii cazute` yields the failed-services recipe alone.
    // Likewise `container` in a log request leads to `docker logs`, and the same words without it
    // lead to the journal. A new rule placed too early shows up here as a changed command.
    const std::vector<Case> cases{
        {"memorie disponibila cu awk", catalog(R::memoryAvailable)},
        {"memorie disponibila cu awk in procent", catalog(R::memoryAvailablePercent)},
        {"free cu awk", catalog(R::memoryAvailable)},
        {"free disk space", catalog(R::diskBasic)},
        {"certificat tls pentru example.org",
         "echo | openssl s_client -servername example.org -connect example.org:443 2>/dev/null | openssl x509 -noout -dates -subject"},
        {"tls example.org:8443",
         "echo | openssl s_client -servername example.org -connect example.org:8443 2>/dev/null | openssl x509 -noout -dates -subject"},
        {"tls", "echo | openssl s_client -servername <host> -connect <host>:443 2>/dev/null | openssl x509 -noout -dates -subject"},
        {"verifica conectivitatea la db.local:5432", "nc -vz db.local 5432"},
        {"status serviciu cron", "systemctl status cron --no-pager"},
        {"loguri serviciu nginx", "journalctl -u nginx -n 100 --no-pager"},
        {"loguri serviciu redis", "journalctl -u redis -n 100 --no-pager"},
        {"servicii cazute", catalog(R::systemFailedServices)},
        {"top ip-uri din access log", catalog(R::awkTopIPs, topIPs)},
        {"cauta fisiere vechi in /srv", catalog(R::findOldFiles, oldFiles)},
        {"arata podurile podman", catalog(R::podmanPodsActive)},
        {"arata podurile", catalog(R::podmanPodsActive)},
        {"arata toate podurile podman", catalog(R::podmanPodsAll)},
        {"arata podurile kubernetes", catalog(R::kubernetesPods)},
        {"evenimente k8s", "kubectl get events -A --sort-by=.lastTimestamp | tail -50"},
        {"arata containerele docker active", catalog(R::containersListActive)},
        {"arata toate containerele podman", catalog(R::containersListAll, podman)},
        {"loguri container api", "docker logs --tail 100 api"},
        {"arata loguri container pentru web api", "docker logs --tail 100 api"},
        {"arata loguri pentru web api", "journalctl -xe --no-pager | tail -80"},
        {"imagini docker", "docker images --format 'table {{.Repository}}\\t{{.Tag}}\\t{{.Size}}\\t{{.CreatedSince}}'"},
        {"volume podman", "podman volume ls"},
        {"nginx config domain", "nginx -T 2>/dev/null | grep -nE 'server_name|listen|root'"},
        {"testeaza nginx", "nginx -t"},
        {"permisiuni pe fisier", "ls -ld <path> && namei -l <path>"},
        {"permisiuni", "whoami && id && pwd"},
        {"disc si systemctl failed", "df -h && systemctl --failed --no-pager"},
        {"disc si servicii cazute", catalog(R::systemFailedServices)},
        {"health check", catalog(R::systemHealth)},
        {"memorie si disc", "free -h && df -h && ps aux --sort=-%mem | head"},
        {"procese cpu", "ps aux --sort=-%cpu | head"},
        {"inode disk", catalog(R::diskInodes)},
        {"dns", "resolvectl status 2>/dev/null || cat /etc/resolv.conf"},
        {"ruta retea", "ip route"},
        {"porturi 8080", "ss -ltnp | grep -E ':8080\\b' || true"},
        {"porturi", "ss -ltnp"},
        {"capabilitati host", catalog(R::systemCapabilities)},
        {"ce package manager am", catalog(R::systemPackageManagers)},
        {"salut", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.prompt + "]");
        const auto draft = Engine::routeIntent(c.prompt, observationWith());
        // An empty expected command means that no draft may be produced, as for the greeting
        // `salut`. The loop must move on here, since the assertion below demands a draft.
        if (c.command.empty()) {
            EXPECT_FALSE(draft);
            continue;
        }
        // Fatal on purpose, because the next line dereferences the draft. A missing draft
        // therefore ends the whole test and the later rows do not run.
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->command, c.command);
    }
}

TEST(LocalAIEngineRouterTest, DocumentedWrongResultsAreMended) {
    // The request's own verbs are not the unit.
    EXPECT_EQ(Engine::serviceUnitFromPrompt("arata status serviciu myapp"), "myapp");
    // The same prompt goes through the full router, to show that the unit found by the reader is
    // the one that reaches the command.
    const auto status = Engine::routeIntent("arata status serviciu myapp", observationWith());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->command, "systemctl status myapp --no-pager");

    // Hours are not days; "20 de zile" still is.
    const auto words = [](std::string_view text) { return Engine::commandWords(text); };
    EXPECT_EQ(Engine::daysFromWords(words("fisiere din ultimele 5 de ore")), std::nullopt);
    EXPECT_EQ(Engine::daysFromWords(words("fisiere din ultimele 20 de zile")), 20);

    // A result count is not a port.
    EXPECT_EQ(Engine::requestPortFromWords(words("porturi top 5")), std::nullopt);
    // With the 5 rejected as a port, the listing stays unfiltered; `porturi 8080` in the table
    // above gains a grep for its port instead.
    const auto ports = Engine::routeIntent("porturi top 5", observationWith());
    ASSERT_TRUE(ports);
    EXPECT_EQ(ports->command, "ss -ltnp");
    EXPECT_EQ(Engine::requestPortFromWords(words("porturi 8443")), 8443);
    EXPECT_EQ(Engine::requestPortFromWords(words("retea pe portul :5432")), 5432);
}

// Each explanation tells the user where the draft came from: a catalogue recipe, a missing
// container name, or the unit seen in the last command.
TEST(LocalAIEngineRouterTest, ExplanationsNameTheirSource) {
    const auto recipe = Engine::routeIntent("arata podurile kubernetes", observationWith());
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->explanation,
              "Catalog kubernetes.pods: Cererea cere podurile Kubernetes; comanda listeaza podurile din toate namespace-urile.");

    // The prompt names neither tool nor container. The tool comes from the observation, so both
    // the listing and the suggested follow-up say podman, and the listing is drafted because there
    // is no name to read logs for.
    const auto logs = Engine::routeIntent("arata loguri container", observationWith("podman"));
    ASSERT_TRUE(logs);
    EXPECT_EQ(logs->command, "podman ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'");
    EXPECT_EQ(logs->explanation,
              "Ai cerut loguri, dar nu vad un nume clar de container; intai listeaza containerele si apoi ruleaza "
              "`podman logs --tail 100 <container>`.");

    // Here the unit comes only from the last command, `systemctl status nginx.service`, and keeps
    // its `.service` suffix in the draft.
    const auto unit = Engine::routeIntent("arata loguri", observationWith(std::nullopt, "systemctl status nginx.service"));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->command, "journalctl -u nginx.service -n 100 --no-pager");
    EXPECT_EQ(unit->explanation, "Contextul are unitatea `nginx.service`, deci am propus logurile recente pentru acel serviciu.");
}

TEST(LocalAIEngineRouterTest, StructuredIntentComesFirstUnlessASpecialistWordIsNamed) {
    int asked = 0;
    // The classifier stub counts its calls and checks that it receives text already lower-cased
    // and without diacritics: `câtă memorie rămâne` arrives as `cata memorie ramane`.
    const Engine::IntentClassifier classifier = [&](std::string_view normalised, const LocalAIHostProfile&) {
        ++asked;
        EXPECT_EQ(normalised, "cata memorie ramane");
        // In order: command, explanation, intent identifier and match score. The last two are
        // appended to the explanation that the router returns.
        return std::optional<Engine::StructuredIntentDraft>({"free -h", "Memoria sistemului.", "system.memory", 7});
    };
    const auto draft = Engine::routeIntent("câtă memorie rămâne", observationWith(), classifier);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->command, "free -h");
    EXPECT_EQ(draft->explanation, "Memoria sistemului. Intent structurat: system.memory, match score 7.");

    const auto specialist = Engine::routeIntent("find /etc -name \"*.conf\"", observationWith(), classifier);
    // Still 1 after two requests, so the `find` prompt never reached the classifier. Without this
    // count, a router that asked it and then dropped its answer would pass unnoticed.
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(specialist);
    EXPECT_EQ(specialist->command, "find /etc -type f -name \"*.conf\" -print 2>/dev/null | head -100");
}

TEST(LocalAIEngineRouterTest, SlotReadersFindValuesOrDefaults) {
    // The second argument is the path to fall back on, and it is not used here because the prompt
    // names one. `7d` becomes 7 days and `500mb` becomes `+500M`, the form that find's -size takes
    // for larger than 500 MiB.
    const auto slots = Engine::extractPromptSlots("cauta \"segfault|panic\" in /var/log/app top 20 7d 500mb", "/var/log");
    EXPECT_EQ(slots.path, "/var/log/app");
    EXPECT_EQ(slots.pattern, "segfault|panic");
    EXPECT_EQ(slots.limit, 20);
    EXPECT_EQ(slots.days, 7);
    EXPECT_EQ(slots.size, "+500M");
    EXPECT_EQ(slots.fileName, "*.log");

    struct PatternCase {
        std::string prompt;
        std::string pattern;
    };
    // Quoted text containing a dollar sign or a backslash is not taken as the pattern; the general
    // error pattern is used instead. Known phrases widen to related wordings, so `erori oom` also
    // searches for `out of memory`.
    const std::vector<PatternCase> patterns{
        {"cauta \"a$b\" in loguri", "error|failed|denied|exception"},
        {"cauta 'x\\\\y'", "error|failed|denied|exception"},
        {"erori oom", "oom|out of memory|cannot allocate memory"},
        {"connection timed out", "timeout|timed out|connection timed out"},
        {"permission denied", "permission denied|denied|operation not permitted"},
    };
    for (const auto& c : patterns) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(Engine::searchPatternFromPrompt(c.prompt), c.pattern);
    }

    // A path with a wildcard is read as the file name pattern, so the directory stays at the
    // fallback `.`.
    EXPECT_EQ(Engine::extractPromptSlots("fisiere /var/log/*.log", ".").path, ".");
    EXPECT_EQ(Engine::extractPromptSlots("fisiere /var/log/*.log", ".").fileName, "/var/log/*.log");
    EXPECT_EQ(Engine::extractPromptSlots("mari in ./build", "/var/log").path, "./build");
    EXPECT_EQ(Engine::extractPromptSlots("mari in ~/x", "/var/log").path, "~/x");
    // The token `/etc;rm` is rejected as a whole rather than cut at the semicolon, which leaves
    // the fallback path.
    EXPECT_EQ(Engine::extractPromptSlots("cauta in /etc;rm", ".").path, ".");

    const auto words = [](std::string_view text) { return Engine::commandWords(text); };
    EXPECT_EQ(Engine::daysFromWords(words("fisiere modificate in ultimele 3 zile")), 3);
    EXPECT_EQ(Engine::daysFromWords(words("fisiere 10d")), 10);
    EXPECT_EQ(Engine::daysFromWords(words("fisiere 0d")), std::nullopt);
    // An oversized limit counts as no limit when it is read from words, whereas catalogCommand
    // lowers the same 5000 to 1000.
    EXPECT_EQ(Engine::limitFromWords(words("top 5000 ip")), std::nullopt);
    EXPECT_EQ(Engine::limitFromWords(words("head 50")), 50);
    EXPECT_EQ(Engine::objectNameFromPrompt("arata loguri pentru web api"), "api");
    EXPECT_EQ(Engine::objectNameFromPrompt("loguri docker"), std::nullopt);
    EXPECT_EQ(Engine::containerToolFromPrompt("podman sau docker"), "podman");
    // In free text a host needs the `host:port` form. The `/connect` command does accept
    // `localhost 5432` with a blank between them.
    EXPECT_EQ(Engine::connectTargetFromPrompt("conecteaza la localhost 22"), std::nullopt);
    EXPECT_EQ(Engine::connectTargetFromPrompt("check db.local:5432"), (Engine::HostTarget{"db.local", 5432}));
}

// The fallback carries no action, so there is nothing to insert in the terminal; the message is
// the entire result and is compared in full.
TEST(LocalAIEngineRouterTest, UnrecognisedRequestReport) {
    const auto response = Engine::unrecognisedIntentResponse();
    EXPECT_TRUE(response.isFallback);
    EXPECT_FALSE(response.action);
    EXPECT_EQ(response.message,
              "Comanda neidentificata\n"
              "Status: nu am generat draft\n"
              "Ce vad:\n"
              "- Cererea pare sa ceara o comanda, dar nu am detectat un intent local sigur.\n"
              "- Nu folosesc ultima comanda ca fallback, ca sa evit un raspuns legat de context vechi.\n"
              "Urmatorii pasi:\n"
              "1. Scrie explicit tinta: memorie, disc, servicii, loguri, docker containere, podman poduri.\n"
              "2. Exemplu: `arata podurile podman`, `arata containerele docker active`, `memorie disponibila cu awk`.\n"
              "3. Daca vrei analiza ultimei comenzi, foloseste `/explain`, `/suggest` sau `/fix`.");
}

}  // namespace
}  // namespace kestrix
