/*
 * Feeds captured shell screens to the functions that work out which typed-ahead lines a shell has
 * taken. The main test passes a queue and a screen to readTypedAheadLines, which shortens the
 * queue and reports the lines that ended, the one still running, and offsets into the written
 * text. The other two tests cover a line whose keys fall on both sides of a prompt, and the stem
 * by which a prompt is recognised after its folder changes. Each table row is one shell's
 * behaviour, named in its first field.
 */
#include "shell/TypedAheadReading.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {
namespace {

TypedAheadLine echoed(const char* line) { return {line, true}; }
// Used for a password, and also for a line such as pwd whose keys landed partly before and partly
// after the prompt.
TypedAheadLine hidden(const char* line) { return {line, false}; }

// Reduces the queue to its texts so it can be compared with Case::left; the echo flag is dropped
// and so goes unchecked.
std::vector<std::string> lines(const std::deque<TypedAheadLine>& queue) {
    std::vector<std::string> left;
    for (const auto& typed : queue) left.push_back(typed.line);
    return left;
}

// Screens as shells wrote them (sanitized, line edits kept) after lines were typed while a command ran.
TEST(TypedAheadReading, ListsTheLinesTheScreenShowsTheShellRan) {
    struct Case {
        const char* name;
        std::string written;
        // Stored without the trailing space. The folder in it may differ from the one on screen,
        // as with "vm:~>" against "vm:/tmp>", so a whole-text match would miss some prompts.
        std::string prompt;
        std::deque<TypedAheadLine> queue;
        // When true, a line counts as taken only if it is drawn after a prompt. When false, taken
        // lines are not redrawn and the prompts that follow have to be counted instead.
        bool lineEditorDraws = false;
        bool waitingAtPrompt = false;
        std::optional<std::string> draft;
        std::vector<std::string> ended;
        std::optional<std::string> running;
        std::vector<std::string> left;  // still waiting at a prompt
        const char* waitsAt = "";       // the last row of that prompt
    };
    // In the dash row with four queued lines, three prompts appear: the second ends date, the
    // third ends whoami, and the text after the third with no prompt behind it means cat is
    // running, so line-for-cat stays queued. In the bash row with "read x", hello is never drawn
    // between two drawn lines, so it was that command's input and appears in neither ended nor
    // left.
    const std::vector<Case> cases{
        {"a `read`'s answer, echoed on its empty row, is no line of bash's", "read x\r\nhello\r\nu@vm:~$ ", "u@vm:~$",
         {echoed("hello")}, true, false, std::nullopt, {}, std::nullopt, {"hello"}, "u@vm:~$ "},
        {"dash's neither: no prompt follows it and nothing is written after the prompt", "read x\r\nhello\r\nu@peer:$ ",
         "u@peer:$", {echoed("hello")}, false, false, std::nullopt, {}, std::nullopt, {"hello"}, "u@peer:$ "},
        {"bash draws each line it takes after its prompt", "started\r\ndate\r\nwhoami\r\nu@vm:~$ date\r\nTue Dec 29\r\nu@vm:~$ whoami\r\nu\r\nu@vm:~$ ",
         "u@vm:~$", {echoed("date"), echoed("whoami")}, true, false, std::nullopt, {"date", "whoami"}, std::nullopt, {}},
        {"a line bash does not draw was read by the line before it", "sleep 1\r\nread x\r\nhello\r\ndate\r\nu@vm:~$ read x\r\nu@vm:~$ date\r\nTue\r\nu@vm:~$ ",
         "u@vm:~$", {echoed("read x"), echoed("hello"), echoed("date")}, true, false, std::nullopt, {"read x", "date"}, std::nullopt, {}},
        {"the last line drawn runs on", "started\r\ncat\r\nu@vm:~$ cat\r\n", "u@vm:~$", {echoed("cat"), echoed("line-for-cat")}, true,
         false, std::nullopt, {}, "cat", {"line-for-cat"}},
        {"dash draws none: each prompt after one ends a line, and the last writes after its prompt",
         "started\r\ndate\r\nwhoami\r\ncat\r\nline-for-cat\r\nu@peer:$ Tue Dec 29\r\nu@peer:$ u\r\nu@peer:$ line-for-cat\r\n", "u@peer:$",
         {echoed("date"), echoed("whoami"), echoed("cat"), echoed("line-for-cat")}, false, false, std::nullopt, {"date", "whoami"}, "cat",
         {"line-for-cat"}},
        {"a password the terminal never echoed is run by no prompt", "u@peer:$ \r\nu@peer:$ ", "u@peer:$", {hidden("s3cret")}, false, false,
         std::nullopt, {}, std::nullopt, {"s3cret"}, "u@peer:$ "},
        {"keys echoed before dash drew its prompt, the rest after it", "pu@peer:$ wd\r\n/tmp\r\nu@peer:$ cd\r\n", "u@peer:$",
         {hidden("pwd"), echoed("cd")}, false, true, std::nullopt, {"pwd"}, "cd", {}},
        {"a key echoed before zsh's line editor drew the line", "u@vm:/tmp$ ppwd\r\n/tmp\r\nu@vm:/tmp$ ", "u@vm:~$", {echoed("pwd")}, true,
         true, std::nullopt, {"pwd"}, std::nullopt, {}},
        {"mksh's status mark and another folder keep the prompt the shell's", "1|u@vm:/tmp $ echo during-false\r\nduring-false\r\nu@vm:/tmp $ ",
         "u@vm:~ $", {echoed("echo during-false")}, false, true, std::nullopt, {"echo during-false"}, std::nullopt, {}},
        {"keys being typed at the prompt are no output of a line", "u@peer:$ ech", "u@peer:$", {echoed("hello")}, false, true,
         std::string("ech"), {}, std::nullopt, {"hello"}, "u@peer:$ ech"},
        {"fish's prompt row that drew none of them took none", "fish: Unknown command: nosuchcmd\r\nu@peer:$ echo during-false\r\nduring-false\r\nu@peer:$ cat\r\n",
         "u@peer:$", {echoed("echo during-false"), echoed("cat"), echoed("line-for-cat")}, true, true, std::nullopt, {"echo during-false"}, "cat",
         {"line-for-cat"}},
        {"tcsh's host:folder prompt in another folder", "vm:/tmp> pwd\r\n/tmp\r\nvm:/tmp> ", "vm:~>", {echoed("pwd")}, false, true,
         std::nullopt, {"pwd"}, std::nullopt, {}},
        {"busybox's bare prompt", "$ date\r\nTue Dec 29\r\n$ ", "$", {echoed("date")}, false, true, std::nullopt, {"date"}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call removes lines from the queue it is given, and the table is const, so each case
        // works on a copy.
        auto queue = c.queue;
        TypedAheadScreen screen;
        screen.written = c.written;
        screen.waitingAtPrompt = c.waitingAtPrompt;
        screen.startsOnPromptRow = true;
        screen.prompt = c.prompt;
        screen.lineEditorDraws = c.lineEditorDraws;
        if (c.draft) screen.draft = *c.draft;
        const auto run = readTypedAheadLines(queue, screen);
        EXPECT_EQ(run.ended, c.ended);
        EXPECT_EQ(run.running, c.running);
        EXPECT_EQ(lines(queue), c.left);
        // Lines left wait from the row of their prompt on; a line that runs on, from the row it was taken on.
        if (!c.left.empty() && !c.running) {
            ASSERT_TRUE(run.waitFrom);
            // Offsets count from the start of written: in the first case "read x" and "hello" with
            // their line ends take 8 + 7 characters, so the prompt row starts at 15. A case with
            // waiting lines and none running must set waitsAt, because searching for the default
            // empty text gives the end of the string.
            EXPECT_EQ(*run.waitFrom, c.written.rfind(c.waitsAt));
        }
        if (c.running) EXPECT_EQ(run.runFrom, c.written.rfind(c.prompt));
    }
}

// Rows as shells left them when a line's first keys were typed before the prompt came back and the rest after it.
TEST(TypedAheadReading, ALineBegunBeforeThePromptIsTheLineTheShellRan) {
    // "wh" before the prompt and "oami" after it join to "whoami". If a line editor has redrawn
    // the whole line, as with "echo x", the shown text is already complete and nothing is put in
    // front. "whatever" shows that a shared beginning does not prove a redraw: it equals the keys
    // typed after the prompt, so "wh" is still added.
    const struct {
        const char* name;
        const char* row;
        const char* stem;
        LineTypedAcrossPrompt typed;
        const char* shown;  // what the screen shows of the line after the prompt
        std::optional<std::string> ran;  // none: the row shows no keys ahead of the prompt
    } cases[] = {
        {"dash draws no line: the keys ahead of its prompt are the line's start", "whu@peer:$ oami", "u@peer", {"wh", "oami"}, "oami",
         "whoami"},
        {"the keys ahead and after begin alike", "whu@peer:$ whatever", "u@peer", {"wh", "whatever"}, "whatever", "whwhatever"},
        {"a line editor draws the keys after its prompt", "echu@vm:~$ echo x", "u@vm", {"ech", "o x"}, "echo x", "echo x"},
        {"busybox's bare prompt", "ech$ o x", "$", {"ech", "o x"}, "o x", "echo x"},
        {"a key a program took leaves no mark ahead of the prompt", "u@peer:$ seq 1 3", "u@peer", {"q", "seq 1 3"}, "seq 1 3",
         std::nullopt},
        {"keys ahead of another row's prompt", "echo started", "u@peer", {"ech", "o x"}, "o x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys must stand directly ahead of this prompt's stem; "echo started" begins with
        // "ech" but holds no prompt, so it does not count.
        const bool ahead = rowShowsKeysAheadOfPrompt(c.row, c.typed.keysAhead, c.stem);
        EXPECT_EQ(ahead, c.ran.has_value());
        if (ahead) EXPECT_EQ(lineRunAcrossPrompt(c.typed, c.shown), *c.ran);
    }
}

TEST(TypedAheadReading, PromptStemKeepsWhatStaysFromOnePromptToTheNext) {
    // With a user@host part the stem stops before the colon or space that leads to the folder.
    // With a bare host the colon is kept, giving "vm:", and a prompt that is a lone sign is its
    // own stem.
    const struct {
        const char* prompt;
        const char* stem;
    } cases[] = {
        {"u2ksh@vm:~ $ ", "u2ksh@vm"},
        {"[ana@db-2 tmp]$", "[ana@db-2"},
        {"ana@web1 ~> ", "ana@web1"},
        {"vm:~>", "vm:"},
        {"$ ", "$"},
        {"> ", ">"},
    };
    for (const auto& c : cases) EXPECT_EQ(promptStem(c.prompt), c.stem) << c.prompt;
    // An exit status and bar may precede the stem, and a carriage return restarts the row, so the
    // older text before it is ignored. A stem that merely occurs in a command's text is not a
    // prompt.
    EXPECT_TRUE(rowShowsPrompt("127|ana@web1:~$ ", "ana@web1"));
    EXPECT_TRUE(rowShowsPrompt("old text\rana@web1:~$ ", "ana@web1"));
    EXPECT_FALSE(rowShowsPrompt("echo ana@web1", "ana@web1"));
}

}  // namespace
}  // namespace kestrix
