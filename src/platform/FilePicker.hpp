#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrix {

// What a modal open dialog for one file shows.
struct FilePickerRequest {
    std::string title;
    std::string confirmTitle;
    std::optional<std::filesystem::path> startFolder;
    // The name filled in, in the start folder.
    std::optional<std::string> selectedName;
    bool showsHiddenFiles = false;

    friend bool operator==(const FilePickerRequest&, const FilePickerRequest&) = default;
};

// A modal dialog that chooses one existing file; none when cancelled.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual std::optional<std::filesystem::path> chooseFile(const FilePickerRequest& request) = 0;
};

}  // namespace kestrix
