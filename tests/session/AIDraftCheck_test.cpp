/*
 * Runs securityCheckTarget over a table of prompts and compares each result with the expected
 * command, where nullopt means that the prompt is not accepted as a security check.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "session/AIDraftCheck.hpp"

namespace kestrix {
namespace {

TEST(AIDraftCheck, SecurityCheckTargetNamesTheCommandAfterTheSlashWord) {
    struct Case {
        std::string name;
        std::string prompt;
        std::optional<std::string> target;
    };
    // A control character or line break refuses the whole prompt; it is not cut out. \xc2\x9b is
    // U+009B and \xe2\x80\xa8 is U+2028 in UTF-8. The literal before "1m" is split because a hex
    // escape would otherwise take in the 1 as another digit.
    const std::vector<Case> cases{
        {"plain", "/security-check rm -rf /tmp/x", "rm -rf /tmp/x"},
        {"capitals and surrounding blanks", "  /SECURITY-CHECK   ls -la  \n", "ls -la"},
        {"tab after the word", "/security-check\tuptime", "uptime"},
        {"letter right after the word", "/security-checkls", std::nullopt},
        {"word alone", "/security-check", std::nullopt},
        {"word and blanks only", "/security-check    ", std::nullopt},
        {"other prompt", "/explain ls", std::nullopt},
        {"not at the start", "please /security-check ls", std::nullopt},
        {"line break inside the command", "/security-check ls\nrm x", std::nullopt},
        {"escape inside the command", "/security-check ls \x1b[201~", std::nullopt},
        {"C1 control inside the command", "/security-check ls \xc2\x9b" "1m", std::nullopt},
        {"line separator inside the command", "/security-check ls \xe2\x80\xa8rm", std::nullopt},
        {"800 characters", "/security-check " + std::string(800, 'a'), std::string(800, 'a')},
        {"801 characters", "/security-check " + std::string(801, 'a'), std::nullopt},
        {"800 two-byte characters", "/security-check " + [] {
             std::string text;
             // Each \xc3\xa9 is one character of two bytes, so this accepted command has 1600
             // bytes: the limit of 800 counts characters.
             for (int i = 0; i < 800; ++i) text += "\xc3\xa9";
             return text;
         }(), [] {
             std::string text;
             for (int i = 0; i < 800; ++i) text += "\xc3\xa9";
             return std::optional<std::string>(text);
         }()},
        {"invalid UTF-8", "/security-check ls \xff", std::nullopt},
    };
    for (const auto& entry : cases) EXPECT_EQ(securityCheckTarget(entry.prompt), entry.target) << entry.name;
}

}  // namespace
}  // namespace kestrix
