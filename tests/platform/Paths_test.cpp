/*
 * Sets HOME and checks that a leading tilde expands to it, while other tildes stay as typed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Paths.hpp"

namespace kestrix {
namespace {

TEST(PathsTest, ExpandingTildeReplacesOnlyTheUsersOwnHome) {
    ::setenv("HOME", "/home/ana/", 1);
    // HOME ends in a slash here, so the first three rows also require it to be dropped, not
    // doubled.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"~", "/home/ana"},
        {"~/", "/home/ana"},
        {"~/.ssh/id_ed25519", "/home/ana/.ssh/id_ed25519"},
        {"~bob/.ssh/id", "~bob/.ssh/id"},
        {"/etc/ssh/key~", "/etc/ssh/key~"},
        {"keys/~/id", "keys/~/id"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::expandingTilde(c.path), c.expected) << c.path;
    }
}

}  // namespace
}  // namespace kestrix
