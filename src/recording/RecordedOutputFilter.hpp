#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrix {

// Regroups output chunks on their way into a recording so that the masking rules, which see one piece at a
// time, never see a secret cut in two: the unfinished last line is held back until it is complete (or grows
// past a cap), and, with `guardKeys`, a private-key block from its BEGIN line until its END line (past a cap
// it is dropped).
class RecordedOutputFilter {
public:
    static constexpr std::size_t heldLineLimit = 4096;
    static constexpr std::size_t heldKeyBlockLimit = 64 * 1024;
    static constexpr std::string_view droppedKeyBlockText = "[PRIVATE KEY REDACTED]\n";

    // The text that can be masked and stored now.
    std::string take(std::string_view chunk, bool guardKeys);
    // Releases an unfinished last line; an unfinished key block stays held.
    std::string releaseLine(bool guardKeys);
    // At the end of the recording: the unfinished line; an unfinished key block is dropped.
    std::string finish(bool guardKeys);

    const std::string& held() const { return held_; }

private:
    std::string held_;
};

}  // namespace kestrix
