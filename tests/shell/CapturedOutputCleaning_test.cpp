#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/CapturedOutputCleaning.hpp"

namespace kestrix {
namespace {

TEST(CapturedOutputCleaning, CleaningKeepsOnlyTheCommandsOwnLines) {
    const std::string command = "uptime";
    const std::string captured =
        "\x1b]0;deploy@web: ~\x07" "deploy@web:~$ uptime\r\n"
        "{ uptime; }; __kestrix_status=$?; printf '\\033]633;D;%s;%s\\007' 'x' \"$__kestrix_status\"\r\n"
        "\x1b[?2004l 10:01:02 up 3 days,  2 users,  load average: 0.00, 0.01, 0.05\r\n"
        "\x1b]633;D;x;0\x07\r\n"
        "\x1b[?2004hdeploy@web:~$ \r\n"
        "[root@web ~]# \r\n";
    EXPECT_EQ(cleanCapturedOutput(captured, command), "10:01:02 up 3 days,  2 users,  load average: 0.00, 0.01, 0.05");
}

TEST(CapturedOutputCleaning, CleaningStripsEscapeRemnantsButKeepsBracketedWords) {
    struct Row {
        std::string line;
        std::string cleaned;
    };
    const std::vector<Row> rows = {
        {"[ERROR] disk full", "[ERROR] disk full"},
        {"[INFO] done", "[INFO] done"},
        {"[E] short", "[E] short"},
        {"array[0] = 1", "array[0] = 1"},
        {"[01;32mgreen[0m text", "green text"},
        {"[?25lhidden", "hidden"},
        {"[K", ""},
        {"[Kdone", "[Kdone"},
        {"left [K", "left"},
        {"\x1b[1mbold\x1b[0m\x07", "bold"},
        {"\x1bPq#0;2;0;0;0\x1b\\sixel gone", "sixel gone"},
        {"]0;title\x07rest", "rest"},
        {"]633;E;echo\\after", "after"},
        {"tab\there", "tab\there"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(cleanCapturedOutput(row.line + "\nlast", "true"), row.cleaned.empty() ? "last" : row.cleaned + "\nlast");
    }
    // A command with metacharacters is matched literally in its echo.
    EXPECT_EQ(cleanCapturedOutput("me@h:/tmp$ ls -l (a|b)*.[ch]\nout", "ls -l (a|b)*.[ch]"), "out");
    // Without its echo, the output starts on the prompt's line; zsh marks an unterminated line with "%".
    EXPECT_EQ(cleanCapturedOutput("me@h:/tmp$ ls\nout", "ls -l"), "ls\nout");
    EXPECT_EQ(cleanCapturedOutput("kx@vm:~% it's 42\n%                \r \r\nkx@vm:~% ", "echo it"), "it's 42");
    EXPECT_EQ(cleanCapturedOutput("root@vm:/root# [ERROR] 50% done #3", "x"), "[ERROR] 50% done #3");
    EXPECT_EQ(cleanCapturedOutput("plain text with a@b: in it", "x"), "plain text with a@b: in it");
}

TEST(CapturedOutputCleaning, TheEchoedHookIsRemovedUnlessKept) {
    const std::string hook =
        "__kestrix_prompt() { __kestrix_status=$?; printf '\\033]633;A\\007'; }\r\n"
        "if [ -n \"${BASH_VERSION:-}\" ]; then\r\n"
        "  PROMPT_COMMAND=\"__kestrix_prompt\"\r\n"
        "elif [ -n \"${ZSH_VERSION:-}\" ]; then\r\n"
        "  precmd_functions+=(__kestrix_precmd_wrapper)\r\n"
        "fi\r\n"
        "printf '\\033]633;A\\007'\r\n"
        "printf '\\033]633;D;0\\007'\r\n"
        "me@h:~$ hostname\r\n"
        "web-1\r\n";
    EXPECT_EQ(cleanCapturedOutput(hook, "hostname"), "web-1");
    // Kept, the block's lines that name no hook function stay, as a macro step's output does.
    const auto kept = cleanCapturedOutput(hook, "hostname", HookEcho::kept);
    EXPECT_NE(kept.find("if [ -n \"${BASH_VERSION:-}\" ]; then"), std::string::npos);
    EXPECT_NE(kept.find("\nfi\n"), std::string::npos);
}

TEST(CapturedOutputCleaning, PromptsLineEndsAndRemnantsFollowTheOutputContract) {
    struct Row {
        const char* name;
        std::string captured;
        std::string command;
        std::string cleaned;
    };
    const std::vector<Row> rows = {
        {"empty", "", "df -h", ""},
        {"only prompts and escapes", "me@h:~$ \r\n\x1b[0m\r\n\r\n[root@h ~]# ", "df -h", ""},
        {"bash prompt echo", "me@web:/var/log$ df -h\r\n/dev/sda1 10G\r\n", "df -h", "/dev/sda1 10G"},
        {"bracketed prompt echo", "[root@web ~]# df -h\r\n/dev/sda1 10G", "df -h", "/dev/sda1 10G"},
        {"metacharacters", "me@h:~$ ls *.log | grep [0-9]\r\n{ ls *.log | grep [0-9]; }; __kestrix_status=$?; printf x\r\na.log",
         "ls *.log | grep [0-9]", "a.log"},
        {"wrapper with wide spaces", "{   uptime  ;  }; __kestrix_status=$?\nup", "uptime", "up"},
        {"blank lines and blanks", "  a  \n\nb", "x", "a\nb"},
        {"line ends", "a\r\nb\rc", "x", "a\nb\nc"},
        {"title remains", "0;me@h: ~\n[?2004l\nout", "x", "out"},
        {"marker remains", "]633;D;0\x07\nout", "x", "out"},
        {"command alone stays", "uptime\nup", "uptime", "uptime\nup"},
        {"wrapper echo cut at the wrapped row", "{ sudo -- sh -lc 'printf x 1 2 3; echo line 1\nline 2",
         "sudo -- sh -lc 'printf x 1 2 3; echo ready'", "line 1\nline 2"},
        {"prompt, then the wrapper echo cut short", "me@vm:~% { sudo -- sh -lc 'echo '\"'\"'[ERROR] x'\"'\"' |[ERROR] x",
         "sudo -- sh -lc 'echo '\"'\"'[ERROR] x'\"'\"' | tr -d y'", "[ERROR] x"},
        {"prompt, the whole command and the wrapper's tail cut short",
         "me@vm:~% { sudo -- sh -lc 'echo '\"'\"'[ERROR] x'\"'\"' | tr -d y'; }; [ERROR] x",
         "sudo -- sh -lc 'echo '\"'\"'[ERROR] x'\"'\"' | tr -d y'", "[ERROR] x"},
        {"prompt, the whole command and the wrapper's semicolon and space",
         "me@vm:~% { sudo -- sh -lc 'echo '\"'\"'[ERROR] x'\"'\"' | tr -d y'; [ERROR] x",
         "sudo -- sh -lc 'echo '\"'\"'[ERROR] x'\"'\"' | tr -d y'", "[ERROR] x"},
        {"prompt, the whole command and the wrapper's semicolon alone",
         "me@vm:~% { sudo -- sh -lc 'echo '\"'\"'[ERROR] x'\"'\"' | tr -d y';[ERROR] x",
         "sudo -- sh -lc 'echo '\"'\"'[ERROR] x'\"'\"' | tr -d y'", "[ERROR] x"},
        {"prompt, then the wrapper echo cut at its brace", "me@vm:~% { it's 42\r\nme@vm:~% ",
         "sudo -- sh -lc 'echo \"it'\"'\"'s $((6*7))\"'", "it's 42"},
        {"short command after a brace stays", "{ a }\nb", "a", "{ a }\nb"},
        // Prompts of other shells: the echo after any prompt opens the capture, the prompt drawn at the end closes it.
        {"dash's bare prompt", "$ cd /tmp && pwd\n/tmp\n$", "cd /tmp && pwd", "/tmp"},
        {"tcsh's host:folder prompt", "vm:~> cd /tmp && pwd\n/tmp\nvm:/tmp>", "cd /tmp && pwd", "/tmp"},
        {"fish's prompt and its mark of a line without a line feed", "/tmp\n⏎      \n⏎\nana@vm /tmp>", "cd /tmp", "/tmp"},
        {"output that only looks like the echo stays", "a\n$ uptime", "uptime", "a\n$ uptime"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cleanCapturedOutput(row.captured, row.command), row.cleaned);
    }
    // Backslashes, quotes and an OSC-looking text in the command: its echo and its wrapper's are recognised
    // as typed, before the remnants of escape sequences are taken out of the line.
    const std::string subshell = R"(( printf 'a\033]633;A\007b\n'; sleep 3; echo "it's the end" ))";
    const std::string fish = R"(fish -c 'printf \'a\\033]633;A\\007b\\n\'; sleep 3; echo "it\'s the end"')";
    const std::string marker = R"(; printf '\033]633;D;%s;%s\007' 'x' "$__kestrix_status")";
    const std::vector<Row> escaped = {
        {"prompt and the subshell", "me@h:~$ " + subshell + "\r\na\x1b]633;A\x07" "b\r\n", subshell, "ab"},
        {"the posix wrapper", "{ " + subshell + "; }; __kestrix_status=$?" + marker + "\r\nab\r\nit's the end", subshell,
         "ab\nit's the end"},
        {"the fish wrapper", "begin; " + fish + "; end; set __kestrix_status $status" + marker + "\r\nab\r\nit's the end", fish,
         "ab\nit's the end"},
        {"the fish wrapper cut at the row's end", "begin; " + fish + "; end;\r\nab", fish, "ab"},
        {"the csh wrapper", subshell + "; set __kestrix_status = $status" + marker + "\r\nab", subshell, "ab"},
    };
    for (const auto& row : escaped) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cleanCapturedOutput(row.captured, row.command), row.cleaned);
    }
    EXPECT_EQ(cleanCapturedOutput(subshell + "\nab", subshell, HookEcho::kept, CaptureStart::atTheCommand), "ab");
    // A capture that begins where the command was sent opens with its echo, with or without the prompt.
    EXPECT_EQ(cleanCapturedOutput("uptime\nup", "uptime", HookEcho::kept, CaptureStart::atTheCommand), "up");
    EXPECT_EQ(cleanCapturedOutput("up\nuptime", "uptime", HookEcho::kept, CaptureStart::atTheCommand), "up\nuptime");
}

}  // namespace
}  // namespace kestrix
