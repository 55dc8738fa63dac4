/*
 * Checks which commands the engine may run again without asking, and what it offers when it
 * refuses. isSafeToRerun makes the decision, respond turns it into either a rerun action or a
 * draft with reasons, and rerunStillApplies repeats the check against the command that is last at
 * the moment of carrying it out. The table fixes the decision command by command, and the later
 * tests follow it through the whole request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"

namespace kestrix {
namespace {

// A wrong true in this table means a command runs without confirmation, while a wrong false merely
// asks the user first. That is why some harmless commands, such as helm list -A, are expected to
// be refused.
TEST(LocalAIEngineRerunTest, RerunsOnlyReadOnlyCommands) {
    struct Case {
        std::string command;
        bool safe;
    };
    // The early rows cover shell syntax. A pipe into grep passes but one into sort does not;
    // chaining with &&, a semicolon or a newline is refused, and so is command substitution.
    // Discarding stderr is the one redirection that passes here. Commands that keep running are
    // refused as well: tail -f, docker stats without --no-stream, and top unless it has both -b
    // and -n, so "top -n 1" fails.
    const std::vector<Case> cases{
        {"ps aux | grep nginx", true},
        {"ps aux | sort", false},
        {"sudo ls /root", false},
        {"cat a && cat b", false},
        {"echo $(date)", false},
        {"ls; pwd", false},
        {"ls\npwd", false},
        {"ls 2>/dev/null", true},
        {"ls 2> /dev/null", true},
        {"ls > out", false},
        {"cat < in", false},
        {"tail -n 50 app.log", true},
        {"journalctl -u nginx -n 100 --no-pager", false},
        {"tail -f app.log", false},
        {"journalctl --follow", false},
        {"top -b -n1", true},
        {"top -b -n 1", true},
        {"top", false},
        {"top -n 1", false},
        {"htop", false},
        {"find . -name x", true},
        {"find . -name x -delete", false},
        {"find . -execdir ls {} +", false},
        {"systemctl status nginx", true},
        {"systemctl --failed", true},
        {"systemctl restart nginx", false},
        {"docker ps -a", true},
        {"docker stats --no-stream", true},
        {"docker system df", true},
        {"docker volume ls", true},
        {"podman pod ps", true},
        {"docker compose logs --tail 20", true},
        {"docker stats", false},
        {"docker logs -f web", false},
        {"docker volume rm v", false},
        {"docker compose up", false},
        {"docker", false},
        {"kubectl get pods -A", true},
        {"kubectl config view", true},
        {"kubectl logs -f pod", false},
        {"kubectl config", false},
        {"helm list -A", false},
        {"helm install x", false},
        {"", false},
        {"   ", false},
        // Words that run or change things are no longer read-only.
        {"command rm -rf build", false},
        {"command -v docker", false},
        {"awk 'BEGIN{system(\"reboot\")}'", false},
        {"awk '{print $1}' access.log", false},
        // ip only in its show forms.
        {"ip link set eth0 down", false},
        {"ip addr add 10.0.0.1/24 dev eth0", false},
        {"ip route flush table main", false},
        {"ip netns exec blue ls", false},
        {"ip a", true},
        {"ip -br addr show", true},
        {"ip route", true},
        {"ip route get 1.1.1.1", true},
        {"ip -j link show dev eth0", true},
        {"ip --force link set eth0 down", false},
        // journalctl options are checked: the vacuum and rotate forms delete or move journal files. journalctl and
        // helm are unknown to the command risk analyser, so their risk label asks first and they are never rerun.
        {"journalctl --vacuum-time=1d", false},
        {"journalctl --vacuum-size 100M", false},
        {"journalctl --rotate", false},
        {"journalctl -xe", false},
        {"journalctl -xeu nginx", false},
        {"journalctl -n100 --since=-1h", false},
        {"journalctl -k --since -30m | grep -i oom", false},
        // The systemctl and helm sub-command is read at its position, and unknown options count as changes.
        {"systemctl poweroff --failed", false},
        {"systemctl isolate rescue.target status", false},
        {"systemctl --now status nginx", false},
        {"systemctl --no-pager --failed", true},
        {"systemctl -t service list-units", true},
        {"systemctl show -p ActiveState nginx", true},
        {"helm rollback app 1 status", false},
        {"helm -n prod status app", false},
        {"helm --set x=y list", false},
        // Read-only tools with options that write or kill.
        {"find . -name x -fprint out.txt", false},
        {"find / -ok rm {} ;", false},
        {"ss -K dst 10.0.0.1", false},
        {"ss -tlnp", true},
        {"hostname newname", false},
        {"hostname -f", true},
        {"hostname", true},
    };
    for (const auto& c : cases) {
        // The brackets make the empty and the blank command visible in a failure message.
        SCOPED_TRACE("[" + c.command + "]");
        EXPECT_EQ(LocalAIEngine::isSafeToRerun(c.command), c.safe);
    }
}

TEST(LocalAIEngineRerunTest, ReadOnlyCommandIgnoresSudoButRerunDoesNot) {
    // The read-only check looks past sudo at the command behind it, so it answers what the command
    // does, not whether it may run unasked. Bare sudo leaves nothing to judge and is refused. The
    // rerun check adds its own refusal of sudo, so the two functions cannot replace each other.
    EXPECT_TRUE(LocalAIEngine::isReadOnlyCommand("sudo ls /root"));
    EXPECT_FALSE(LocalAIEngine::isReadOnlyCommand("sudo"));
    EXPECT_FALSE(LocalAIEngine::isSafeToRerun("sudo ls /root"));
}

TEST(LocalAIEngineRerunTest, RerunActionAppliesOnlyToTheCommandItChecked) {
    LocalAIRequestContext context;
    context.prompt = "/rerun";
    context.hostName = "web-1";
    // The blanks are there to show that the action stores the trimmed text, "df -h".
    context.lastCommand = "  df -h ";
    LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    const auto response = LocalAIEngine::respond(context, configuration);
    // ASSERT ends the test here if there is no action, since the lines below dereference the
    // optional.
    ASSERT_TRUE(response.action);
    EXPECT_EQ(*response.action, LocalAIResponse::Action::rerunLastCommand("df -h"));
    EXPECT_EQ(response.message, "Rerulez ultima comanda disponibila.");

    // lastCommandNow stands for the terminal's last command when the action is carried out, which
    // may have changed since the request was answered.
    struct Case {
        std::optional<std::string> lastCommandNow;
        bool applies;
    };
    // Blanks and a final newline are ignored in the comparison. "df -i" is refused although it is
    // just as read-only, because the approval covers one exact command and not a kind of command.
    const std::vector<Case> cases{
        {"df -h", true},
        {" df -h\n", true},
        {"rm -rf build", false},
        {"df -i", false},
        {std::nullopt, false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastCommandNow.value_or("<none>"));
        // The view points into the string held by the row. c is a reference to that row, so the
        // text is still alive during the call.
        const auto now = c.lastCommandNow ? std::optional<std::string_view>(*c.lastCommandNow) : std::nullopt;
        EXPECT_EQ(LocalAIEngine::rerunStillApplies(*response.action, now), c.applies);
    }
    // The kind of action counts too: a draft is refused even when its text equals the last
    // command.
    EXPECT_FALSE(LocalAIEngine::rerunStillApplies(LocalAIResponse::Action::draftCommand("df -h"), "df -h"));
    // An action that names an unsafe command is never carried out, whoever built it.
    EXPECT_FALSE(LocalAIEngine::rerunStillApplies(LocalAIResponse::Action::rerunLastCommand("rm -rf x"), "rm -rf x"));
}

TEST(LocalAIEngineRerunTest, RefusedRerunDraftsTheCommandWithReasons) {
    LocalAIRequestContext context;
    // Upper case shows that the slash command is matched without regard to case.
    context.prompt = "/RERUN";
    context.hostName = "web-1";
    LocalAIConfiguration configuration;
    configuration.isEnabled = true;
    // This has to run before lastCommand is set, as it covers the request with no history.
    EXPECT_EQ(LocalAIEngine::respond(context, configuration).message, "Nu am inca o comanda de rerulat.");

    context.lastCommand = " rm -rf build ";
    auto response = LocalAIEngine::respond(context, configuration);
    // The risk label appears in the status line and again in the first bullet, and both must name
    // the same level. The quoted command is trimmed, also inside the suggested /security-check
    // step.
    EXPECT_EQ(response.message,
              "Rerun necesita confirmare\n"
              "Comanda: `rm -rf build`\n"
              "Status: draft, destructive\n"
              "Ce vad:\n"
              "- Ultima comanda este marcata destructive de regulile locale.\n"
              "- Nu o rerulez automat ca sa eviti modificari accidentale.\n"
              "Urmatorii pasi:\n"
              "1. Foloseste Insert doar dupa ce confirmi hostul si targetul.\n"
              "2. Ruleaza `/security-check rm -rf build` inainte de Enter.\n"
              "3. Editeaza comanda daca path-ul, namespace-ul sau serviciul nu se potriveste.");
    // A refusal still hands over the command, but as a draft to be confirmed and not as a rerun.
    EXPECT_EQ(response.action, LocalAIResponse::Action::draftCommand("rm -rf build"));

    // The label and the refusal agree: the analyser rates the link change risky.
    context.lastCommand = "ip link set eth0 down";
    // The same context is reused with just the last command replaced, so the different label comes
    // from that command alone.
    response = LocalAIEngine::respond(context, configuration);
    EXPECT_NE(response.message.find("Status: draft, risky"), std::string::npos) << response.message;
    EXPECT_NE(response.message.find("- Ultima comanda este marcata risky de regulile locale."), std::string::npos) << response.message;
    EXPECT_EQ(response.action, LocalAIResponse::Action::draftCommand("ip link set eth0 down"));
}

}  // namespace
}  // namespace kestrix
