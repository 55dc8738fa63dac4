#include <gtest/gtest.h>

#include "ssh/front/SSHSessionHandle.hpp"

namespace kestrix {
namespace {

TEST(SSHSessionHandleTest, FallbackDescriptionJoinsTheDisplayNames) {
    EXPECT_EQ(SSHSessionHandle::fallbackDescription(SSHTransportBackend::library, SSHTransportBackend::custom, "why"),
              "Library SSH -> Kestrix custom: why");
}

}  // namespace
}  // namespace kestrix
