#pragma once

#include <string>
#include <vector>

namespace kestrix {

// One fixed Docker command of the more-actions menu; `title` is shown unchanged in every language.
struct DockerCommandPreset {
    std::string id;
    std::string title;
    std::string command;

    friend bool operator==(const DockerCommandPreset&, const DockerCommandPreset&) = default;
};

// The six presets in menu order. "\t" in a command is the two characters backslash and t, which Docker's
// output template reads as a tab.
const std::vector<DockerCommandPreset>& dockerCommandPresets();

}  // namespace kestrix
