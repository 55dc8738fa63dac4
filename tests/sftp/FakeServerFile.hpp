#pragma once

#include <cstdint>

namespace kestrix::test {

// The file the scripted server serves for downloads: an odd size, and no byte repeats at a 32 KiB step.
constexpr std::uint64_t kFakeServerFileSize = 300'007;

inline std::uint8_t fakeServerFileByte(std::uint64_t offset) { return static_cast<std::uint8_t>((offset * 131) ^ (offset >> 9)); }

}  // namespace kestrix::test
