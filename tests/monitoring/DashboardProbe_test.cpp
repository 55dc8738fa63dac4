/*
 * Checks the shell script that probes a host and the parser that reads its output back. The script
 * prints key=value lines between two markers, and the parser turns the lines between them into
 * telemetry. Some tests compare script text or hand the parser blocks written by hand; others run
 * the script in a local shell, with fake tools first on the search path. The same services and
 * checks go to both steps, because the parser takes the entries to report from those lists and
 * uses the output only for their states.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>
#include <string>
#include <vector>

#include "monitoring/DashboardProbe.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "ssh/core/SSHError.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::dashboardProbeTest {
namespace {

// Fixed, because the ID's digits become part of the here-document delimiter that the script tests
// compare. The parsed value is used unchecked, so the literal must stay a valid UUID.
const UUID ruleID = *UUID::parse("12345678-9ABC-DEF0-1234-56789ABCDEF0");

// The metric ID is the key under which the check's state is printed and looked up. Passing no name
// makes the metric's title, "Disk check", the name that is shown.
DashboardAlertRule customCheck(std::optional<DashboardCustomCheckLanguage> language, std::string body,
                               std::string metricID = "custom:disk-ok", std::optional<std::string> name = "disk ok") {
    DashboardAlertRule rule;
    rule.id = ruleID;
    rule.metric = {std::move(metricID), "Disk check", DashboardRuleMetricKind::customCheck};
    rule.customName = std::move(name);
    rule.customScriptLanguage = language;
    rule.customScriptBody = std::move(body);
    return rule;
}

// The part of a check block that is the same for every interpreter. The first output line, trimmed
// and lowercased, decides if it is one of the known words; otherwise the exit status does. So "
// OK  " with exit 3 is running, while "disk ok" with exit 10 is degraded. The text is compared in
// full, so a change to the generated script has to be made here too.
const std::string commonTail =
    "__kestrix_custom_line=$(printf '%s\\n' \"$__kestrix_custom_output\" | sed -n '1{s/^[[:space:]]*//;s/[[:space:]]*$//;p;}')\n"
    "__kestrix_custom_line=$(printf '%s' \"$__kestrix_custom_line\" | tr '[:upper:]' '[:lower:]')\n"
    "case \"$__kestrix_custom_line\" in\n"
    "  running|ok|healthy|success) __kestrix_custom_state=running ;;\n"
    "  degraded|warn|warning) __kestrix_custom_state=degraded ;;\n"
    "  stopped|stop|failed|fail|critical|crit|error) __kestrix_custom_state=stopped ;;\n"
    "  *)\n"
    "    case \"$__kestrix_custom_status\" in\n"
    "      0) __kestrix_custom_state=running ;;\n"
    "      10) __kestrix_custom_state=degraded ;;\n"
    "      *) __kestrix_custom_state=stopped ;;\n"
    "    esac\n"
    "  ;;\n"
    "esac\n";

TEST(DashboardProbe, InvocationLineQuotesEveryWord) {
    EXPECT_EQ(checkServiceInvocation({"nginx", "nginx", "nginx", {"nginx"}}), "check_service 'nginx' 'nginx' 'nginx'");
    // A single quote cannot stand inside single quotes, so it is written by closing them, adding a
    // double-quoted quote and opening them again. The unit names are joined with "|" into one word
    // before quoting: x'y and z become one argument.
    EXPECT_EQ(checkServiceInvocation({"o'neil", "a|b", "a|b", {"x'y", "z"}}),
              "check_service 'o'\"'\"'neil' 'a|b' 'x'\"'\"'y|z'");
}

TEST(DashboardProbe, CustomCheckBlocksFeedTheBodyToTheInterpreterUnchanged) {
    // The rule's ID with its dashes turned into underscores, which ties the delimiter to the rule
    // and makes it unlikely to occur as a line of the body.
    const std::string delimiter = "__KESTRIX_RULE_12345678_9ABC_DEF0_1234_56789ABCDEF0__";
    // Leading and trailing spaces, a tab, both kinds of quotes, a variable and backquotes:
    // trimming or shell expansion would change at least one of them.
    const std::string body = "  echo \"$HOME\" 'x'\n\techo `date`  ";
    // The state starts as stopped and the status as 1, so a check has to earn a better result.
    const std::string head = "__kestrix_custom_state=stopped\n__kestrix_custom_output=\"\"\n__kestrix_custom_status=1\n";
    // The delimiter is quoted, which keeps the shell from expanding the body. Each branch has its
    // own here-document, so the body appears twice although only one copy runs.
    EXPECT_EQ(customCheckScript(customCheck(std::nullopt, body)),
              head + "__kestrix_custom_output=$(if command -v bash >/dev/null 2>&1; then\n"
                     "  bash <<'" + delimiter + "' 2>/dev/null\n" + body + "\n" + delimiter + "\n"
                     "else\n"
                     "  sh <<'" + delimiter + "' 2>/dev/null\n" + body + "\n" + delimiter + "\n"
                     "fi)\n__kestrix_custom_status=$?\n" + commonTail +
                     "printf 'custom:%s=%s\\n' 'custom:disk-ok' \"$__kestrix_custom_state\"");
    // The exit 127 stands inside the command substitution and ends only that subshell. The probe
    // goes on with status 127, which the shared tail turns into stopped.
    EXPECT_EQ(customCheckScript(customCheck(DashboardCustomCheckLanguage::python, "print('ok')", "custom:it's")),
              head + "__kestrix_custom_output=$(if command -v python3 >/dev/null 2>&1; then\n"
                     "  python3 <<'" + delimiter + "' 2>/dev/null\nprint('ok')\n" + delimiter + "\n"
                     "elif command -v python >/dev/null 2>&1; then\n"
                     "  python <<'" + delimiter + "' 2>/dev/null\nprint('ok')\n" + delimiter + "\n"
                     "else\n  exit 127\nfi)\n__kestrix_custom_status=$?\n" + commonTail +
                     "printf 'custom:%s=%s\\n' 'custom:it'\"'\"'s' \"$__kestrix_custom_state\"");
}

TEST(DashboardProbe, ScriptFramesItsPartsBetweenTheMarkers) {
    const auto empty = dashboardProbeScript({}, {});
    EXPECT_TRUE(empty.starts_with(":\nprintf '__KESTRIX_DASH_BEGIN__\\n'\n"));
    // No services and no checks leave two empty lines before the end marker.
    EXPECT_TRUE(empty.ends_with("}\n\n\nprintf '__KESTRIX_DASH_END__\\n'"));
    const auto full = dashboardProbeScript({{"nginx", "nginx", "nginx", {"nginx"}}}, {customCheck(std::nullopt, "exit 0")});
    // The service line follows the closing brace of the script's shell code directly, and the
    // check block follows the service line, with one line break between parts.
    EXPECT_NE(full.find("}\ncheck_service 'nginx' 'nginx' 'nginx'\n__kestrix_custom_state=stopped\n"), std::string::npos);
    EXPECT_TRUE(full.ends_with("\"$__kestrix_custom_state\"\nprintf '__KESTRIX_DASH_END__\\n'"));
}

TEST(DashboardProbe, CustomNamesLoseLineBreaksAndEqualsSigns) {
    // Line breaks and equals signs carry meaning in key=value output, so they are dropped from
    // within the name, and the outer spaces are trimmed.
    EXPECT_EQ(sanitizedCustomName("  my=worker\nx\r\n "), "myworkerx");
    EXPECT_EQ(sanitizedCustomName("plain"), "plain");
}

// Wraps the lines in both markers, with a fixed time and duration. The block has to end in a line
// break, or the end marker would share its last line.
DashboardHostTelemetry parse(const std::string& block, const std::vector<DashboardServiceDefinition>& services = {},
                             const std::vector<DashboardAlertRule>& checks = {}, double duration = 0.1) {
    return parseDashboardProbeOutput("__KESTRIX_DASH_BEGIN__\n" + block + "__KESTRIX_DASH_END__\n", services, checks,
                                     Date{1000}, duration);
}

TEST(DashboardProbe, ParsesNumbersStrictlyAndClampsPercentages) {
    struct Row {
        const char* line;
        std::int64_t cpu;
        double uptime;
    };
    // A value counts only if all of it is an integer: "12.5" gives 0, not 12, while "+42" is
    // accepted. Percentages are then limited to 0 through 100, so 150 becomes 100 and -3 becomes
    // 0; uptime has no such upper limit. Of a repeated key the last line wins.
    const std::vector<Row> rows{{"cpu=150\n", 100, 0}, {"cpu=-3\n", 0, 0},       {"cpu=abc\n", 0, 0},
                                {"cpu=\n", 0, 0},      {"cpu=12.5\n", 0, 0},     {"cpu=+42\n", 42, 0},
                                {"uptime=3600\n", 0, 3600}, {"uptime=12.5\n", 0, 0}, {"cpu=10\ncpu=20\n", 20, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const auto telemetry = parse(row.line);
        EXPECT_EQ(telemetry.cpuPercent, row.cpu);
        EXPECT_EQ(telemetry.uptimeSeconds, row.uptime);
    }
}

TEST(DashboardProbe, ReachabilityFollowsTheHighestResource) {
    // The limits are inclusive: one value of 75 is already a warning and one of 90 already
    // critical, whatever the others say, while 74 everywhere is still online.
    EXPECT_EQ(parse("cpu=74\nram=75\ndisk=10\n").reachability, DashboardReachabilityState::warning);
    EXPECT_EQ(parse("disk=90\n").reachability, DashboardReachabilityState::critical);
    EXPECT_EQ(parse("cpu=74\nram=74\ndisk=74\n").reachability, DashboardReachabilityState::online);
}

TEST(DashboardProbe, ServiceAndCustomLines) {
    const std::vector<DashboardServiceDefinition> services{{"nginx", "nginx", "nginx", {"nginx"}},
                                                           {"redis", "redis", "redis-server", {"redis"}},
                                                           {"app", "custom app", "node", {"app"}}};
    struct Row {
        const char* line;
        DashboardServiceState nginx;
    };
    // Surrounding spaces and letter case do not matter to a state. Equals signs before the name
    // are skipped, but one inside the value stays part of it, so "stopped=x" is no known word and
    // gives unknown.
    const std::vector<Row> rows{
        {"service:nginx=Active  \n", DashboardServiceState::running},
        {"service:nginx\n", DashboardServiceState::unknown},
        {"service:nginx=\n", DashboardServiceState::unknown},
        {"service:nginx=stopped=x\n", DashboardServiceState::unknown},
        {"service:==nginx=reloading\n", DashboardServiceState::degraded},
        {"service:nginx=inactive\n", DashboardServiceState::stopped},
        {"service:other=running\n", DashboardServiceState::unknown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const auto telemetry = parse(row.line, services);
        // The list always follows the definitions, in their order: services without a line are
        // reported as unknown, and a line for an undefined service adds nothing.
        ASSERT_EQ(telemetry.services.size(), 3u);
        EXPECT_EQ(telemetry.services[0], (DashboardServiceStatus{"nginx", "nginx", row.nginx}));
        EXPECT_EQ(telemetry.services[2], (DashboardServiceStatus{"app", "custom app", DashboardServiceState::unknown}));
    }
    const auto unnamed = customCheck(std::nullopt, "true", "custom:x", std::nullopt);
    // The first "custom:" marks the kind of line and the second belongs to the metric ID
    // "custom:x".
    const auto telemetry = parse("custom:custom:x=degraded\n", {}, {unnamed});
    EXPECT_EQ(telemetry.customChecks,
              (std::vector<DashboardServiceStatus>{{"custom:x", "Disk check", DashboardServiceState::degraded}}));
}

TEST(DashboardProbe, BlockAfterTheLastBeginMarkerAndEveryFieldSet) {
    const auto telemetry = parseDashboardProbeOutput(
        "banner\n__KESTRIX_DASH_BEGIN__\ncpu=99\n__KESTRIX_DASH_BEGIN__\r\n  cpu=5 \n__KESTRIX_DASH_END__\ntrailer",
        {}, {}, Date{500}, 0.0004);
    // The 99 came from a block that was started over, so only what follows the last begin marker
    // counts. The carriage return and the spaces around the line do no harm.
    EXPECT_EQ(telemetry.cpuPercent, 5);
    // 0.4 ms is reported as 1, so a probe that succeeded never shows a latency of zero here;
    // below, 1.5 ms comes out as 2.
    EXPECT_EQ(telemetry.latencyMilliseconds, 1);
    EXPECT_EQ(telemetry.lastProbeAttemptAt, Date{500});
    EXPECT_EQ(telemetry.lastUpdatedAt, Date{500});
    EXPECT_EQ(telemetry.connectionStatus, DashboardConnectionStatus::connected);
    EXPECT_EQ(telemetry.probeStatus, DashboardProbeStatus::fresh);
    EXPECT_EQ(parse("", {}, {}, 0.0015).latencyMilliseconds, 2);
    // A block without lines is still a valid answer: the resources count as 0, which is online,
    // and the service has no known state.
    const auto empty = parse("", {{"nginx", "nginx", "nginx", {}}});
    EXPECT_EQ(empty.reachability, DashboardReachabilityState::online);
    EXPECT_EQ(empty.services[0].state, DashboardServiceState::unknown);
}

TEST(DashboardProbe, MissingMarkersFail) {
    // The last output holds both markers, but the end comes before the begin, so there is no block
    // between them.
    for (const char* output : {"", "cpu=1\n__KESTRIX_DASH_END__\n", "__KESTRIX_DASH_END__\n__KESTRIX_DASH_BEGIN__\ncpu=1\n"}) {
        SCOPED_TRACE(output);
        try {
            parseDashboardProbeOutput(output, {}, {}, Date{}, 0.1);
            ADD_FAILURE() << "parsed";
        } catch (const SSHError& error) {
            EXPECT_EQ(error.errorCase(), SSHError::Case::unknown);
            EXPECT_NE(error.description().find("Dashboard probe markers missing"), std::string::npos);
        }
    }
}

TEST(DashboardProbe, StateWords) {
    const std::vector<std::pair<const char*, DashboardServiceState>> rows{
        {"running", DashboardServiceState::running},   {"ACTIVE", DashboardServiceState::running},
        {"activating", DashboardServiceState::degraded}, {"Reloading", DashboardServiceState::degraded},
        {"deactivating", DashboardServiceState::stopped}, {"failed", DashboardServiceState::stopped},
        {" running", DashboardServiceState::unknown},   {"bogus", DashboardServiceState::unknown}};
    // Letter case is ignored but spaces are not: " running" is unknown. The parser has to trim a
    // line before it looks up the word.
    for (const auto& [word, state] : rows) EXPECT_EQ(dashboardServiceState(word), state) << word;
}

// The probe run by a local shell, with fake tools first on the search path.
class LocalProbe {
public:
    LocalProbe() { std::filesystem::create_directories(tools_.path()); }

    void tool(const std::string& name, const std::string& body) {
        const auto path = tools_.path() / name;
        test::writeFileText(path, "#!/bin/sh\n" + body + "\n");
        // Without the execute bit the shell would pass over this file and find the real tool
        // further along the search path.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // Builds the script, runs it and parses what it printed. Tools without a fake come from the
    // system folders at the end of the search path.
    DashboardHostTelemetry run(const std::vector<DashboardServiceDefinition>& services,
                               const std::vector<DashboardAlertRule>& checks = {}) {
        std::string output;
        // The script on the shell's command line, so its own process carries every pattern it checks.
        const int status = test::runToolWithEnvironment(
            "/bin/sh", {"-c", dashboardProbeScript(services, checks)},
            {"PATH=" + tools_.path().string() + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}, output);
        // This check does not stop the run. If the script broke off before its end marker, the
        // parser below throws as well.
        EXPECT_EQ(status, 0) << output;
        return parseDashboardProbeOutput(output, services, checks, Date::now(), 0.1);
    }

    const std::filesystem::path& toolsPath() const { return tools_.path(); }

private:
    test::TemporaryDirectory tools_{"probe-tools"};
};

TEST(DashboardProbe, UnitsSystemdDoesNotKnowGiveNoAnswer) {
    LocalProbe probe;
    // A systemd that knows only "present": it is inactive; every other unit is not found, yet answers inactive.
    probe.tool("systemctl",
               "if [ \"$1\" = show ]; then\n"
               "  if [ \"$5\" = present ]; then echo LoadState=loaded; else echo LoadState=not-found; fi\n"
               "  exit 0\n"
               "fi\n"
               "echo inactive; exit 3");
    // Taken at its word, "inactive" would make both services stopped. The load state shows that
    // "missing" is not a unit at all, so the first service gets no answer. The second one goes on
    // to its next unit name, finds "present" loaded and inactive, and is stopped.
    const auto telemetry = probe.run({{"missing", "missing", "kx-no-such-process-pattern", {"missing"}},
                                      {"present", "present", "", {"missing", "present"}}});
    EXPECT_EQ(telemetry.services[0].state, DashboardServiceState::unknown);
    EXPECT_EQ(telemetry.services[1].state, DashboardServiceState::stopped);
}

TEST(DashboardProbe, ProcessFallbackIgnoresTheProbeItself) {
    LocalProbe probe;
    probe.tool("systemctl", "exit 1");
    // With systemctl failing, only the search for a matching process is left. The pattern stands
    // in the probe's own command line, so a search that counted the probe itself would report
    // running.
    const auto telemetry = probe.run({{"self", "self", "kx-pattern-only-in-the-probe", {}}});
    EXPECT_EQ(telemetry.services[0].state, DashboardServiceState::unknown);
}

TEST(DashboardProbe, CpuIsTheLoadBetweenTwoSamples) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to show the probe its own /proc/stat";
    test::TemporaryDirectory folder{"probe-stat"};
    std::filesystem::create_directories(folder.path());
    const auto stat = folder.path() / "stat";
    // Between the samples 400 jiffies pass, 200 of them idle (idle and iowait); guest time is not counted twice.
    test::writeFileText(stat, "cpu  100 0 100 700 100 0 0 0 50 0\ncpu0 1 1 1 1\n");
    LocalProbe probe;
    // The fake sleep replaces the wait between the samples and writes the second one. User grows
    // by 150, system by 50, idle by 150 and iowait by 50: 200 busy out of 400, or 50 percent.
    // Adding the 40 of guest time again would give about 55. The redirection rewrites the same
    // file in place, which is why the bind mount shows the new content.
    probe.tool("sleep", "printf 'cpu  250 0 150 850 150 0 0 0 90 0\\n' > " + test::shellQuoted(stat.string()));
    // Whatever `ps` claims, the value comes from /proc/stat.
    probe.tool("ps", "echo 400");
    std::string output;
    const auto script = dashboardProbeScript({}, {});
    // The mount happens in a mount namespace of its own, so the machine's /proc/stat stays as it
    // is. The word "sh" fills $0, which makes the file $1 and the script $2, and neither needs
    // quoting inside the command.
    ASSERT_EQ(test::runToolWithEnvironment(
                  "/usr/bin/unshare",
                  {"-m", "/bin/sh", "-c", "mount --bind \"$1\" /proc/stat && exec /bin/sh -c \"$2\"", "sh", stat.string(), script},
                  {"PATH=" + probe.toolsPath().string() + ":/usr/bin:/bin:/usr/sbin:/sbin"}, output),
              0)
        << output;
    EXPECT_EQ(parseDashboardProbeOutput(output, {}, {}, Date::now(), 0.1).cpuPercent, 50) << output;
}

TEST(DashboardProbe, CustomCheckContract) {
    struct Row {
        const char* name;
        std::optional<DashboardCustomCheckLanguage> language;
        const char* body;
        DashboardServiceState state;
    };
    // Runs the rules of the shared tail in real shells: a known word beats the exit status, and
    // without one 0, 10 and any other status give running, degraded and stopped. The rows with
    // Python need an interpreter on the machine, since without one they would end as stopped.
    const std::vector<Row> rows{
        {"first line decides", std::nullopt, "echo '  OK  '\nexit 3", DashboardServiceState::running},
        {"exit 10 degrades", std::nullopt, "echo disk ok\nexit 10", DashboardServiceState::degraded},
        {"silent success", std::nullopt, "exit 0", DashboardServiceState::running},
        {"other exit stops", std::nullopt, "exit 2", DashboardServiceState::stopped},
        {"warning word", std::nullopt, "echo warning", DashboardServiceState::degraded},
        {"python", DashboardCustomCheckLanguage::python, "import sys\nprint('crit')", DashboardServiceState::stopped},
        {"python exit status", DashboardCustomCheckLanguage::python, "import sys\nsys.exit(10)", DashboardServiceState::degraded},
        {"body is not expanded", std::nullopt, "[ '$HOME' = \"\\$HOME\" ] && echo running || echo stopped",
         DashboardServiceState::running},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LocalProbe probe;
        const auto telemetry = probe.run({}, {customCheck(row.language, row.body)});
        ASSERT_EQ(telemetry.customChecks.size(), 1u);
        EXPECT_EQ(telemetry.customChecks[0].state, row.state);
    }
}

TEST(DashboardProbe, PythonCheckWithoutPythonStops) {
    std::string output;
    // Only the tools the probe's shell needs, and no python of any name.
    const auto script = dashboardProbeScript({}, {customCheck(DashboardCustomCheckLanguage::python, "print('ok')")});
    test::TemporaryDirectory bin{"probe-bin"};
    std::filesystem::create_directories(bin.path());
    // bash is left out as well, and the shell itself is started by its full path, so the script
    // finds nothing beyond these links.
    for (const char* name : {"sh", "awk", "sed", "tr", "printf", "cat", "df", "ps", "getconf", "sleep"}) {
        for (const char* folder : {"/usr/bin/", "/bin/"}) {
            const std::filesystem::path source = std::string(folder) + name;
            // /bin is often a link to /usr/bin, so a tool may turn up in both folders. Creating a
            // link that already exists would throw, so the first one found is kept.
            if (std::filesystem::exists(source) && !std::filesystem::exists(bin.path() / name)) {
                std::filesystem::create_symlink(source, bin.path() / name);
            }
        }
    }
    ASSERT_EQ(test::runToolWithEnvironment("/bin/sh", {"-c", script}, {"PATH=" + bin.path().string()}, output), 0) << output;
    // The parser needs the check only for its metric ID and name, so the body can stay empty here.
    const auto telemetry = parseDashboardProbeOutput(output, {}, {customCheck(DashboardCustomCheckLanguage::python, "")},
                                                     Date::now(), 0.1);
    EXPECT_EQ(telemetry.customChecks[0].state, DashboardServiceState::stopped);
}

}  // namespace
}  // namespace kestrix::dashboardProbeTest
