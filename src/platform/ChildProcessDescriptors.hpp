#pragma once

#include <unistd.h>

namespace kestrix {

// For a child between fork and exec: closes every descriptor above the standard three except those in
// `keep` (a launcher's own). Only async-signal-safe calls.
template <typename Descriptors>
void closeDescriptorsExcept(const Descriptors& keep) {
    unsigned int next = 3;
    for (;;) {
        int kept = -1;
        for (int fd : keep) {
            if (fd >= static_cast<int>(next) && (kept < 0 || fd < kept)) kept = fd;
        }
        if (kept < 0) break;
        if (static_cast<unsigned int>(kept) > next) ::close_range(next, static_cast<unsigned int>(kept) - 1, 0);
        next = static_cast<unsigned int>(kept) + 1;
    }
    ::close_range(next, ~0U, 0);
}

}  // namespace kestrix
