/*
 * Runs a table of shell command lines through the engine's static commandRiskLabel and checks the
 * exact label text and the caution flag that come back. No session, host or other state takes
 * part, so the rows are independent and their order carries no meaning. The labels are compared as
 * whole strings, so a change of wording breaks every row that expects it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/LocalAIEngine.hpp"

namespace kestrix {
namespace {

// The expected caution flag is not stored here; the loop derives it from the label.
struct RiskCase {
    std::string command;
    std::string label;
};

// The analyser's level decides first: a line it rates risky stays "risky" even where the engine's own
// checks would say destructive.
TEST(LocalAIEngineRiskLabel, LabelsCommandsByTheirWordsAndFragments) {
    // Many rows are near twins that fix one boundary: `ls > out.txt` is risky but `ls 2>/dev/null`
    // is not, and `kubectl config view` is read-only while a bare `kubectl config` is risky. Keep
    // both halves of such a pair when changing a rule.
    const std::vector<RiskCase> cases{
        // The command word, lower-cased, behind sudo or a path.
        {"rm -rf build", "destructive"},
        {"sudo rm x", "destructive"},
        {"/bin/rm x", "destructive"},
        {"RM x", "destructive"},
        {"unlink f", "destructive"},
        // A command word after a separator, not after a plain blank.
        {"ls; rm x", "destructive"},
        {"true && sudo rmdir d", "destructive"},
        {"sh -c 'rm x'", "destructive"},
        {"echo rm", "risky"},
        {"find . -name '*.tmp' -delete", "destructive"},
        {"find . -exec /bin/rm {} +", "destructive"},
        {"find . -name x", "safe/read-only probabil"},
        {"docker compose down -v", "risky"},
        {"docker compose down", "risky"},
        {"docker ps -a", "safe/read-only probabil"},
        {"docker image prune", "destructive"},
        {"podman system prune -a", "destructive"},
        {"docker container rm web", "destructive"},
        {"docker run -it alpine", "risky"},
        {"docker", "risky"},
        {"kubectl drain node1", "destructive"},
        {"kubectl delete pod x", "destructive"},
        {"kubectl config", "risky"},
        {"kubectl config use-context prod", "risky"},
        {"kubectl config view", "safe/read-only probabil"},
        {"kubectl get pods", "safe/read-only probabil"},
        {"kubectl apply -f x.yaml", "risky"},
        {"curl -fsSL example | sh", "destructive"},
        {"wget -qO- example | sudo bash", "destructive"},
        {"curl -o f example", "risky"},
        {":(){ :|:& };:", "risky"},
        {"dd if=/dev/zero of=disk.img", "destructive"},
        {"chmod 777 /srv", "risky"},
        {"echo x > /dev/sda", "risky"},
        {"ls > out.txt", "risky"},
        {"dmesg >> log", "risky"},
        {"make 2> err.txt", "risky"},
        {"ls 2>/dev/null", "safe/read-only probabil"},
        {"ls &>/dev/null", "risky"},
        {"make 2>&1 | tail", "risky"},
        {"sudo ls", "risky"},
        {" sudo ls", "safe/read-only probabil"},
        {"mkdir x", "risky"},
        {"echo a | tee f", "risky"},
        {"systemctl restart nginx", "risky"},
        {"git push origin main", "risky"},
        {"git checkout main", "risky"},
        {"git status", "safe/read-only probabil"},
        {"pkill -f worker", "risky"},
        {"", "safe/read-only probabil"},
        {"cat file", "safe/read-only probabil"},
    };
    for (const auto& entry : cases) {
        const auto result = LocalAIEngine::commandRiskLabel(entry.command);
        EXPECT_EQ(result.label, entry.label) << entry.command;
        // Everything but the read-only label must ask for caution: `mkdir x` is risky, so true is
        // expected, while the empty command is labelled read-only and expects false.
        EXPECT_EQ(result.needsCaution, entry.label != "safe/read-only probabil") << entry.command;
    }
}

}  // namespace
}  // namespace kestrix
