#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

using ProcessEnvironment = std::map<std::string, std::string>;

// The located `codex` and `claude` executables, each as a standardised path.
struct AICLIAvailability {
    std::optional<std::string> codexPath;
    std::optional<std::string> claudePath;

    // Whether a standardised candidate path may be run.
    using ExecutableTest = std::function<bool(const std::string& path)>;

    // Fixed installation places first, then PATH and the usual bin folders. Without a test, a
    // candidate counts when it is a regular file this user may execute. Nothing is run.
    static AICLIAvailability detect(const ProcessEnvironment& environment, const ExecutableTest& isExecutable = {});
    static AICLIAvailability detect(const ProcessEnvironment& environment, const std::string& homeDirectory,
                                    const ExecutableTest& isExecutable);

    // The first candidate that passes the test: the fixed ones in order, then every search folder
    // followed by "/" and the name. A path already tried in its standardised form is not tried again.
    static std::optional<std::string> locateExecutable(std::string_view name, const std::vector<std::string>& fixedCandidates,
                                                       const ProcessEnvironment& environment,
                                                       const std::string& homeDirectory, const ExecutableTest& isExecutable);

    friend bool operator==(const AICLIAvailability&, const AICLIAvailability&) = default;
};

// The password database's home folder, else the trimmed HOME of the environment, else "/".
std::string userHomeDirectory(const ProcessEnvironment& environment);

// This process's environment.
ProcessEnvironment currentProcessEnvironment();

// A regular file (symbolic links followed) that this user may execute.
bool isExecutableFile(const std::string& path);

// A leading "~" or "~/" expanded to `homeDirectory`; "." and ".." resolved; repeated and trailing
// slashes removed. Symbolic links are left alone.
std::string standardizedPath(std::string_view path, const std::string& homeDirectory);

}  // namespace kestrix
