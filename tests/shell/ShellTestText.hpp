#pragma once

#include <string>

#include "platform/Date.hpp"

// Values the shell-integration tests share.
namespace kestrix {

inline const std::string ESC = "\x1b";
inline const std::string BEL = "\x07";
inline const Date kStart = Date::fromUnixSeconds(1'700'000'000);

}  // namespace kestrix
