#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The application-wide debug log: the syslog socket always, plus a rotated file copy when KESTRIX_DEBUG_LOGGING=1.
namespace kestrix::RuntimeLog {

enum class Level { defaultLevel, info, debug, error, fault };

// Never fails, never blocks on file I/O; callable from any thread.
void write(Level level, std::string_view category, std::string_view message);

std::filesystem::path logFileURL();
bool isFileLoggingEnabled();
std::string_view levelLabel(Level level);

// Test hooks.
// Waits until every file line queued before the call has been handled; false when the wait timed out.
bool flushForTesting(std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Receives what would go to syslog (priority, logger category, text) instead of syslog; empty restores syslog.
using PlatformLogSink = std::function<void(int priority, std::string_view loggerCategory, std::string_view text)>;
void setPlatformLogSinkForTesting(PlatformLogSink sink);
// Points the syslog client at another socket (empty: /dev/log) and forgets its connection and tries.
void setPlatformLogSocketForTesting(std::filesystem::path socket);
// How often the syslog client tried to connect since the last reset.
std::uint64_t platformLogConnectAttemptsForTesting();

}  // namespace kestrix::RuntimeLog
