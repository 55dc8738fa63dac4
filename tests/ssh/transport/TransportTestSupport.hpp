#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ssh/core/SSHError.hpp"

namespace kestrix::test {

// The detail of the socket-open failure that `action` throws, or "<no error>".
inline std::string socketDetail(const std::function<void()>& action) {
    try {
        action();
    } catch (const SSHError& error) {
        EXPECT_EQ(error.errorCase(), SSHError::Case::socketOpenFailed);
        return error.detail().value_or("");
    }
    return "<no error>";
}

}  // namespace kestrix::test
