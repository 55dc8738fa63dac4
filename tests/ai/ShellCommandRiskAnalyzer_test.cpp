/*
 * Pins what ShellCommandRiskAnalyzer reports for a shell line, using tables whose rows hold an
 * input and the exact result. The first three tests go through analyze, which yields a level,
 * reasons in Romanian and command names. The next two call parseCommands and tokenize directly, so
 * a wrong split or word shows up apart from the rating. The last one compares the label of
 * LocalAIEngine with the analyser's level for the same command. Rows share no state and use
 * non-fatal checks, so one failing row leaves the others running.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"
#include "ai/ShellCommandRiskAnalyzer.hpp"

namespace kestrix {
namespace {

using Level = ShellCommandRiskAnalyzer::Level;

// One row of an analysis table: an input line with the complete assessment expected for it. Rows
// fill the fields by position, so inserting or reordering fields here shifts the meaning of the
// existing rows.
struct AnalysisCase {
    std::string line;
    Level level;
    // Compared as a list, so order and repeats matter. Rows with several reasons have them in
    // alphabetical order, not by place or nesting: with mkfs inside sh inside bash, the reason for
    // the innermost mkfs comes first.
    std::vector<std::string> reasons;
    // Names in line order, in lower case and without their folder, so /usr/bin/Shutdown is listed
    // as shutdown. Repeats stay, unlike in the reasons: rm a; rm b gives rm twice but one reason.
    // What xargs or sh -c starts adds reasons, not names.
    std::vector<std::string> commands;
};

void expectAnalysis(const std::vector<AnalysisCase>& cases) {
    for (const auto& row : cases) {
        const auto assessment = ShellCommandRiskAnalyzer::analyze(row.line);
        // The input line is printed with each check because a failure is reported at this shared
        // helper, which alone would not tell the row.
        EXPECT_EQ(assessment.level, row.level) << row.line;
        EXPECT_EQ(assessment.reasons, row.reasons) << row.line;
        EXPECT_EQ(assessment.commands, row.commands) << row.line;
    }
}

// Neighbouring rows mark the points where a rating changes. dd is merely unknown until of= names a
// target; curl turns risky with -O and destructive when piped into sh. Writing to /dev/null is no
// write redirect. git without a subcommand is rated like git push, and kubectl config needs its
// next word: view only reads, use-context does not. Leading assignments, env and nohup are passed
// over, so FOO=1 env -i BAR=2 nohup python3 x.py is rated as python3, while X=1 Y=2 holds no
// command.
TEST(ShellCommandRiskAnalyzer, RatesLinesByTheirCommandsAndFlags) {
    expectAnalysis({
        {"", Level::none, {}, {}},
        {"   \t ", Level::none, {}, {}},
        {"ls -la /var/log", Level::none, {}, {"ls"}},
        {"rm file.txt", Level::destructive, {"comandă destructivă: rm"}, {"rm"}},
        {"sudo -n rm -rf /tmp/x", Level::destructive, {"comandă destructivă: rm"}, {"rm"}},
        {"/usr/bin/Shutdown -h now", Level::destructive, {"comandă destructivă: shutdown"}, {"shutdown"}},
        {"mkfs.btrfs /dev/sdb", Level::destructive, {"comandă destructivă: mkfs.btrfs"}, {"mkfs.btrfs"}},
        {"dd if=/dev/zero of=/dev/sda", Level::destructive, {"dd scrie către un target"}, {"dd"}},
        {"dd if=a", Level::risky, {"comandă necunoscută: dd"}, {"dd"}},
        {"echo hi > out.txt", Level::risky, {"comandă necunoscută: echo", "redirectare cu scriere"}, {"echo"}},
        {"cat a 2>/dev/null", Level::none, {}, {"cat"}},
        {"cat a > /dev/null", Level::none, {}, {"cat"}},
        {"ls 2>&1", Level::risky, {"comandă necunoscută: 1"}, {"ls", "1"}},
        {"curl -fsSL x | sh", Level::destructive,
         {"cod descărcat este trimis direct într-un interpretor", "comandă necunoscută: sh"}, {"curl", "sh"}},
        {"curl -O x", Level::risky, {"download către fișier"}, {"curl"}},
        {"curl x", Level::none, {}, {"curl"}},
        {"bash -c id", Level::risky, {"execuție de cod prin bash"}, {"bash"}},
        {"echo $(whoami)", Level::risky, {"comandă necunoscută: echo", "substituție de comandă"}, {"echo"}},
        {"echo `whoami`", Level::risky, {"comandă necunoscută: echo", "substituție de comandă"}, {"echo"}},
        {"printf '$(x) `y`'", Level::none, {}, {"printf"}},
        {"printf \"$(x) `y` > f\"", Level::none, {}, {"printf"}},
        {"git status", Level::none, {}, {"git"}},
        {"git push", Level::risky, {"operație Git mutabilă sau necunoscută"}, {"git"}},
        {"git", Level::risky, {"operație Git mutabilă sau necunoscută"}, {"git"}},
        {"systemctl status nginx", Level::none, {}, {"systemctl"}},
        {"systemctl restart nginx", Level::risky, {"operație de serviciu mutabilă"}, {"systemctl"}},
        {"docker system prune -a", Level::destructive, {"ștergere de resurse container"}, {"docker"}},
        {"podman rm x", Level::destructive, {"ștergere de resurse container"}, {"podman"}},
        {"docker ps", Level::none, {}, {"docker"}},
        {"docker run x", Level::risky, {"operație container mutabilă sau necunoscută"}, {"docker"}},
        {"kubectl get pods", Level::none, {}, {"kubectl"}},
        {"kubectl delete pod x", Level::destructive, {"ștergere sau evacuare Kubernetes"}, {"kubectl"}},
        {"kubectl config view", Level::none, {}, {"kubectl"}},
        {"kubectl config use-context x", Level::risky, {"operație Kubernetes mutabilă sau necunoscută"}, {"kubectl"}},
        {"apt list --installed", Level::none, {}, {"apt"}},
        {"apt install x", Level::risky, {"operație package manager mutabilă"}, {"apt"}},
        {"find . -name x -delete", Level::destructive, {"find execută sau șterge targeturi"}, {"find"}},
        {"sed -i.bak s/a/b/ f", Level::risky, {"sed modifică fișierul in-place"}, {"sed"}},
        {"sed s/a/b/ f", Level::none, {}, {"sed"}},
        {"FOO=1 env -i BAR=2 nohup python3 x.py", Level::risky, {"comandă necunoscută: python3"}, {"python3"}},
        {"( cd /tmp && ls )", Level::risky, {"comandă necunoscută: cd"}, {"cd", "ls"}},
        {"chmod 600 key; chown a key", Level::risky, {"comandă mutabilă: chmod", "comandă mutabilă: chown"}, {"chmod", "chown"}},
        {"rm a; rm b", Level::destructive, {"comandă destructivă: rm"}, {"rm", "rm"}},
        {"X=1 Y=2", Level::none, {}, {}},
        {";;&&||", Level::none, {}, {}},
        {"\"ls\" 'a;b' x\\;y", Level::none, {}, {"ls"}},
    });
}

// Arguments decide here, so an option's value must not pass for an operand. In ip -n blue link
// show, blue belongs to -n and show decides; date -r /etc/passwd only reads, while the bare
// operand 010112002020 sets the clock. Short options can be joined: -Ei contains sed's i, but the
// i in -ne /i/p is script text. xargs options go with their values, then sudo, so xargs -0 -I {}
// -P 4 sudo shred {} is rated as shred. For chmod, destructive takes both recursion and a system
// folder: -R on /srv/app or 755 on / stays risky.
TEST(ShellCommandRiskAnalyzer, RatesCommandsByWhatTheyDo) {
    expectAnalysis({
        {"ip link set eth0 down", Level::risky, {"ip modifică configurația de rețea"}, {"ip"}},
        {"ip -4 addr add 10.0.0.2/24 dev eth0", Level::risky, {"ip modifică configurația de rețea"}, {"ip"}},
        {"ip route flush all", Level::risky, {"ip modifică configurația de rețea"}, {"ip"}},
        {"ip -batch cmds.txt", Level::risky, {"ip modifică configurația de rețea"}, {"ip"}},
        {"ip netns exec blue sh", Level::risky, {"ip modifică configurația de rețea"}, {"ip"}},
        {"ip a", Level::none, {}, {"ip"}},
        {"ip -br -c addr show", Level::none, {}, {"ip"}},
        {"ip -n blue link show dev eth0", Level::none, {}, {"ip"}},
        {"ip route get 1.1.1.1", Level::none, {}, {"ip"}},
        {"date -s '2020-01-01 00:00'", Level::risky, {"date setează ceasul sistemului"}, {"date"}},
        {"date --set=tomorrow", Level::risky, {"date setează ceasul sistemului"}, {"date"}},
        {"date 010112002020", Level::risky, {"date setează ceasul sistemului"}, {"date"}},
        {"date -us now", Level::risky, {"date setează ceasul sistemului"}, {"date"}},
        {"date", Level::none, {}, {"date"}},
        {"date -u +%F", Level::none, {}, {"date"}},
        {"date -d yesterday +%s", Level::none, {}, {"date"}},
        {"date -R -r /etc/passwd", Level::none, {}, {"date"}},
        {"hostname web2", Level::risky, {"hostname schimbă numele gazdei"}, {"hostname"}},
        {"hostname -F /etc/hostname", Level::risky, {"hostname schimbă numele gazdei"}, {"hostname"}},
        {"hostname --file=/etc/hostname", Level::risky, {"hostname schimbă numele gazdei"}, {"hostname"}},
        {"hostname", Level::none, {}, {"hostname"}},
        {"hostname -f", Level::none, {}, {"hostname"}},
        {"hostname -I", Level::none, {}, {"hostname"}},
        {"find . | xargs rm -rf", Level::destructive, {"comandă destructivă: rm"}, {"find", "xargs"}},
        {"find . -print0 | xargs -0 -I {} -P 4 sudo shred {}", Level::destructive, {"comandă destructivă: shred"}, {"find", "xargs"}},
        {"ls | xargs -n 1 chmod 600", Level::risky, {"comandă mutabilă: chmod"}, {"ls", "xargs"}},
        {"ls | xargs sh -c 'rm \"$1\"' _", Level::destructive, {"comandă destructivă: rm", "execuție de cod prin sh"}, {"ls", "xargs"}},
        {"ls | xargs", Level::none, {}, {"ls", "xargs"}},
        {"ls | xargs -I{} grep x {}", Level::none, {}, {"ls", "xargs"}},
        {"sed --in-place s/a/b/ f", Level::risky, {"sed modifică fișierul in-place"}, {"sed"}},
        {"sed --in-place=.bak s/a/b/ f", Level::risky, {"sed modifică fișierul in-place"}, {"sed"}},
        {"sed -Ei s/a/b/ f", Level::risky, {"sed modifică fișierul in-place"}, {"sed"}},
        {"sed -ni p f", Level::risky, {"sed modifică fișierul in-place"}, {"sed"}},
        {"sed -E -e s/i/j/ f", Level::none, {}, {"sed"}},
        {"sed -ne /i/p f", Level::none, {}, {"sed"}},
        {"find . -execdir rm {} +", Level::destructive, {"find execută sau șterge targeturi"}, {"find"}},
        {"find . -okdir mv {} x \\;", Level::destructive, {"find execută sau șterge targeturi"}, {"find"}},
        {"find / -fprint /tmp/list", Level::risky, {"find scrie într-un fișier"}, {"find"}},
        // Recursive permission or owner changes of the system's own folders leave it unusable.
        {"chmod -R 777 /", Level::destructive, {"schimbare recursivă de permisiuni sau proprietar în sistem: chmod"}, {"chmod"}},
        {"sudo chown -R nobody: /etc/", Level::destructive, {"schimbare recursivă de permisiuni sau proprietar în sistem: chown"}, {"chown"}},
        {"chgrp --recursive staff /usr/*", Level::destructive, {"schimbare recursivă de permisiuni sau proprietar în sistem: chgrp"}, {"chgrp"}},
        {"chmod -R 750 /srv/app", Level::risky, {"comandă mutabilă: chmod"}, {"chmod"}},
        {"chmod 755 /", Level::risky, {"comandă mutabilă: chmod"}, {"chmod"}},
    });
}

// Wrappers are peeled off in turn: sudo timeout 10 env A=b nohup tee loses four of them, along
// with the 10 and the assignment, and is rated as tee. Option values must go too, or postgres in
// sudo -u postgres rm would pass for the command. The text after -c is analysed as a line of its
// own, here up to two levels deep, and each shell adds its own reason. command -v rm looks up a
// name without running it, so it stays harmless. A wrapper with nothing behind it, such as timeout
// 5, yields no command.
TEST(ShellCommandRiskAnalyzer, LooksThroughWrappersAndQuotedScripts) {
    expectAnalysis({
        {"sudo -- sh -c 'rm -rf /srv/x'", Level::destructive, {"comandă destructivă: rm", "execuție de cod prin sh"}, {"sh"}},
        {"sudo sh -c 'ls; systemctl stop nginx'", Level::risky, {"execuție de cod prin sh", "operație de serviciu mutabilă"}, {"sh"}},
        {"bash -lc \"cat /etc/os-release\"", Level::risky, {"execuție de cod prin bash"}, {"bash"}},
        {"sudo -- bash -c \"sh -c 'mkfs /dev/sdb'\"", Level::destructive,
         {"comandă destructivă: mkfs", "execuție de cod prin bash", "execuție de cod prin sh"}, {"bash"}},
        {"sudo -u postgres rm -rf /var/lib/x", Level::destructive, {"comandă destructivă: rm"}, {"rm"}},
        {"sudo --user=postgres dropdb x", Level::risky, {"comandă necunoscută: dropdb"}, {"dropdb"}},
        {"env X=1 rm f", Level::destructive, {"comandă destructivă: rm"}, {"rm"}},
        {"env -u HOME -C /tmp ls", Level::none, {}, {"ls"}},
        {"env -S 'rm -f x'", Level::destructive, {"comandă destructivă: rm"}, {"rm"}},
        {"nohup ./backup.sh &", Level::risky, {"comandă necunoscută: backup.sh"}, {"backup.sh"}},
        {"nohup reboot", Level::destructive, {"comandă destructivă: reboot"}, {"reboot"}},
        {"timeout 5 ls /", Level::none, {}, {"ls"}},
        {"timeout -s KILL -k 2 30s rm -r x", Level::destructive, {"comandă destructivă: rm"}, {"rm"}},
        {"sudo timeout 10 env A=b nohup tee /etc/motd", Level::risky, {"comandă mutabilă: tee"}, {"tee"}},
        {"command -v rm", Level::none, {}, {"command"}},
        {"command rm x", Level::destructive, {"comandă destructivă: rm"}, {"rm"}},
        {"sudo", Level::none, {}, {}},
        {"timeout 5", Level::none, {}, {}},
    });
}

// Tests the split apart from the rating. Separators in quotes or behind a backslash stay in their
// segment, and the quotes and backslashes stay too, since removing them is the work of tokenize.
TEST(ShellCommandRiskAnalyzer, SegmenterSplitsOutsideQuotesAndReportsFlags) {
    struct Row {
        std::string line;
        std::vector<std::string> segments;
        // Flags not named in a row keep their defaults, so {} expects an untouched LineFlags.
        // Named ones must follow the order in which LineFlags declares them.
        ShellCommandRiskAnalyzer::LineFlags flags;
    };
    // A pipe at the end of a line sets hasPipe although no segment follows. In echo 'it\'s; x the
    // backslash is literal between single quotes, so the next quote closes the string and the
    // semicolon splits. Blank segments are dropped and blanks around the others trimmed: the last
    // row, with line breaks around a and a semicolon after it, leaves just a.
    const std::vector<Row> rows{
        {"a && b", {"a", "b"}, {}},
        {"a || b", {"a", "b"}, {}},
        {"a; b", {"a", "b"}, {}},
        {"a | b", {"a", "b"}, {.hasPipe = true}},
        {"a |", {"a"}, {.hasPipe = true}},
        {"echo 'a|b;c' \"d&e\"", {"echo 'a|b;c' \"d&e\""}, {}},
        {"echo a\\;b", {"echo a\\;b"}, {}},
        {"echo 'it\\'s; x", {"echo 'it\\'s", "x"}, {}},
        {"make &>log", {"make", ">log"}, {.hasWriteRedirect = true}},
        {"a >& 2", {"a >", "2"}, {}},
        {"a > /dev/null", {"a > /dev/null"}, {}},
        {"a >> log", {"a >> log"}, {.hasWriteRedirect = true}},
        {"echo $(id) `id`", {"echo $(id) `id`"}, {.hasDollarParen = true, .hasBacktick = true}},
        {"echo \"$(id)\" '`id`' \">x\"", {"echo \"$(id)\" '`id`' \">x\""}, {}},
        {"  \n a \n ;  ", {"a"}, {}},
    };
    for (const auto& row : rows) {
        const auto parsed = ShellCommandRiskAnalyzer::parseCommands(row.line);
        EXPECT_EQ(parsed.segments, row.segments) << row.line;
        // Compares the whole struct, so a flag set by mistake fails the row just as a missing one
        // does.
        EXPECT_EQ(parsed.flags, row.flags) << row.line;
    }
}

TEST(ShellCommandRiskAnalyzer, TokeniserDropsQuotesAndKeepsEscapedCharacters) {
    using Words = std::vector<std::string>;
    // Quoted and bare pieces that touch form one word, which turns "d e"f into d ef, and the
    // double space after a adds no empty word. The parentheses around Words{...} keep its commas
    // from splitting the macro's arguments.
    EXPECT_EQ(ShellCommandRiskAnalyzer::tokenize("a  'b c' \"d e\"f"), (Words{"a", "b c", "d ef"}));
    // Outside quotes a backslash makes the next character ordinary: the blank stays inside the
    // word a b, and the double quote opens nothing. Between single quotes the backslash itself is
    // kept.
    EXPECT_EQ(ShellCommandRiskAnalyzer::tokenize("a\\ b \\\"c 'x\\y'"), (Words{"a b", "\"c", "x\\y"}));
    EXPECT_EQ(ShellCommandRiskAnalyzer::tokenize("\"it's\" ''"), (Words{"its"}));
    EXPECT_EQ(ShellCommandRiskAnalyzer::tokenize(" \t "), Words{});
}

// Keeps the engine's label from being milder than the analyser's level; a stricter label is
// allowed.
TEST(ShellCommandRiskAnalyzer, EngineLabelFollowsTheAnalyser) {
    struct Row {
        std::string command;
        std::string label;
    };
    // In echo rm the risk comes from echo, a command the analyser does not know; rm as a mere
    // argument does not make the line destructive.
    const std::vector<Row> rows{
        {"ip link set eth0 down", "risky"},
        {"date -s 12:00", "risky"},
        {"find . | xargs rm -rf", "destructive"},
        {"sed -Ei s/a/b/ f", "risky"},
        {"find . -execdir rm {} +", "destructive"},
        {"sudo -- sh -c 'rm -rf /'", "destructive"},
        {"echo rm", "risky"},
        {"kubectl get pods", "safe/read-only probabil"},
        // Harmless to the analyser, caught by the engine's own checks.
        {"sudo ls", "risky"},
        {"chmod 777 /srv", "risky"},
    };
    for (const auto& row : rows) {
        const auto label = LocalAIEngine::commandRiskLabel(row.command);
        EXPECT_EQ(label.label, row.label) << row.command;
        // The level is worked out again here instead of being stored in the row, so a changed
        // analyser rating that the engine does not follow fails at once.
        const auto level = ShellCommandRiskAnalyzer::analyze(row.command).level;
        // Level none has no branch: there the engine may still answer risky through its own
        // checks, as for sudo ls, and the row's label is the sole expectation.
        if (level == Level::destructive) {
            EXPECT_EQ(label.label, "destructive") << row.command;
        } else if (level == Level::risky) {
            EXPECT_EQ(label.label, "risky") << row.command;
        }
    }
}

}  // namespace
}  // namespace kestrix
