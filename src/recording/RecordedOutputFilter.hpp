#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrix {

// Masks output chunks on their way into a recording. The masking rules see one chunk at a time, so a
// secret cut by a chunk boundary would slip through: the filter holds back the unfinished last line until
// it is complete (or grows past a cap), and a private-key block from its BEGIN line until its END line
// (or, past a cap, drops it).
class RecordedOutputFilter {
public:
    static constexpr std::size_t heldLineLimit = 4096;
    static constexpr std::size_t heldKeyBlockLimit = 64 * 1024;
    static constexpr std::string_view droppedKeyBlockText = "[PRIVATE KEY REDACTED]\n";

    // The text that can be stored now, masked when `mask` is true.
    std::string take(std::string_view chunk, bool mask);
    // Releases an unfinished last line with every appearance of `hidden` replaced by `marker`; an
    // unfinished key block stays held.
    std::string releaseLine(bool mask, std::string_view hidden = {}, std::string_view marker = {});
    // At the end of the recording: the unfinished line, masked; an unfinished key block is dropped.
    std::string finish(bool mask);

    const std::string& held() const { return held_; }

private:
    std::string held_;
};

}  // namespace kestrix
