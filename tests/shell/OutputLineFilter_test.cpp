#include "shell/OutputLineFilter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix {
namespace {

struct FilterCase {
    std::string name;
    std::vector<std::string> chunks;
    bool history = false;
    std::string shown;                  // everything the chunks let through, in order
    std::optional<std::string> flushed;  // released when the command ends
    bool integrationNames = true;        // the session sends the hook or wraps its commands
};

TEST(OutputLineFilter, LineFilterTable) {
    const std::string longEntry(40'000, 'x');
    const std::vector<FilterCase> cases{
        {"ordinary output in one piece", {"total 0\r\ndrwx a\r\n$ "}, false, "total 0\r\ndrwx a\r\n$ ", std::nullopt},
        {"dashboard framing lines dropped",
         {"before\r\n__KESTRIX_DASH_BEGIN__\r\ncpu=3\r\n__KESTRIX_DASH_END__\r\nafter\r\n"}, false,
         "before\r\ncpu=3\r\nafter\r\n", std::nullopt},
        {"integration line completed by the next chunk",
         {"ok\r\n__kestrix_status=0; printf", " x\r\nnext\r\n"}, false, "ok\r\nnext\r\n", std::nullopt},
        {"marker straddling a held line", {"__KESTRIX_DASH_END__\r\nx __KEST", "RIX_DASH_BEGIN__\r\nafter\r\n"},
         false, "after\r\n", std::nullopt},
        {"history switch-off line dropped", {"export HISTFILE=/dev/null\r\nls\r\n"}, false, "ls\r\n", std::nullopt},
        {"marker split across chunks with nothing else to filter", {"__KESTRIX_DA", "SH_BEGIN__\r\n"}, false, "",
         std::nullopt},
        {"echoed line split inside an integration name",
         {"elif-then> x precmd_functions+=(__", "kestrix_precmd_wrapper) ;;\r\nfi\r\n"}, false, "fi\r\n",
         std::nullopt},
        {"held start of a marker released by other text", {"echo HI", "\r\nHI\r\n"}, false, "echo HI\r\nHI\r\n",
         std::nullopt},
        {"held start of a marker released when the command ends", {"ok\r\n$ echo __"}, false, "ok\r\n",
         "$ echo __"},
        {"echo split right after the first character of a marker", {"*\";_", "_kestrix_prompt;\"*) ;;\r\n"}, false, "",
         std::nullopt},
        {"a key's echo alone is not held", {"$ ", "_", "H"}, false, "$ _H", std::nullopt},
        {"prompt after a framed chunk shows with the next text",
         {"__KESTRIX_DASH_END__\r\nana@web1:~$ ", "l"}, false, "ana@web1:~$ l", std::nullopt},
        {"prompt after a framed chunk shown at once",
         {"cpu=1\r\n__KESTRIX_DASH_END__\r\nana@web1:~$ "}, false, "cpu=1\r\nana@web1:~$ ", std::nullopt},
        {"line end that may grow into a marker waits for the next chunk",
         {"cpu=1\r\n__KESTRIX_DASH_END__\r\nok __KES", "TRIX_DASH_BEGIN__\r\nload=1\r\n"}, false,
         "cpu=1\r\nload=1\r\n", std::nullopt},
        {"history entries with secrets dropped",
         {"  1  ls\r\n  2  mysql --password=x\r\n", "  3  curl -H 'Authorization: Bearer abc'\r\n  4  df -h\r\n\r\n"},
         true, "  1  ls\r\n  4  df -h\r\n\r\n", std::nullopt},
        {"overlong history entry dropped whole", {"  1  " + longEntry.substr(0, 20'000), longEntry + "\r\n  2  w\r\n"},
         true, "  2  w\r\n", std::nullopt},
        {"held prompt released after history", {"  1  ls\r\nana@web1:~$ "}, true, "  1  ls\r\n", "ana@web1:~$ "},
        {"held secret entry discarded after history", {"  1  ls\r\n  2  export TOKEN=abc"}, true, "  1  ls\r\n",
         std::nullopt},
        {"held marker line never released", {"ok\r\n__kestrix_prompt"}, false, "ok\r\n", std::nullopt},
        {"a marker line after a prompt on screen keeps its line break",
         {"ana@web1:~$ ", "{ echo hi; }; __kestrix_status=$? \r\x1b[Ks\r\r\nhi\r\n"}, false, "ana@web1:~$ \r\nhi\r\n",
         std::nullopt},
        // Where the session sends none of its own names, a line naming them is the user's shell's.
        {"the user's line naming the integration kept",
         {"$ echo __kestrix_prompt; echo next\r\n__kestrix_prompt\r\nnext\r\n$ "}, false,
         "$ echo __kestrix_prompt; echo next\r\n__kestrix_prompt\r\nnext\r\n$ ", std::nullopt, false},
        {"the user's variable split across chunks kept",
         {"declare -- PROMPT_COMMAND=\"__", "kestrix_prompt;x\"\r\nexport HISTFILE=/dev/null\r\n"}, false,
         "declare -- PROMPT_COMMAND=\"__kestrix_prompt;x\"\r\nexport HISTFILE=/dev/null\r\n", std::nullopt, false},
        {"dashboard framing dropped all the same",
         {"a\r\n__KESTRIX_DASH_BEGIN__\r\nb\r\n"}, false, "a\r\nb\r\n", std::nullopt, false},
    };
    for (const FilterCase& c : cases) {
        OutputLineFilter filter;
        filter.filtersIntegrationNames = c.integrationNames;
        std::string shown;
        for (const std::string& chunk : c.chunks) shown += filter.sanitizedTranscriptText(chunk, c.history);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(filter.flushRemoteHistoryFilterLine(c.history), c.flushed) << c.name;
        EXPECT_TRUE(filter.pendingRemoteHistoryFilterLine.empty()) << c.name;
        EXPECT_FALSE(filter.remoteHistoryFilterDroppingLine) << c.name;
    }
}

TEST(OutputLineFilter, OrdinaryOutputHoldsNothing) {
    OutputLineFilter filter;
    EXPECT_EQ(filter.sanitizedTranscriptText("partial line", false), "partial line");
    EXPECT_TRUE(filter.pendingRemoteHistoryFilterLine.empty());
    EXPECT_TRUE(containsSessionOutputMarker("x HISTFILE=/dev/null"));
    EXPECT_FALSE(containsSessionOutputMarker("__KESTRIX_DASH"));
}

}  // namespace
}  // namespace kestrix
