#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// What a modal open dialog for one file shows.
struct FilePickerRequest {
    std::string title;
    std::string confirmTitle;
    std::optional<std::filesystem::path> startFolder;
    // The name filled in, in the start folder.
    std::optional<std::string> selectedName;
    bool showsHiddenFiles = false;
    // For several files: folders can be chosen beside them (Open takes a selected folder as it is).
    bool includesFolders = false;

    friend bool operator==(const FilePickerRequest&, const FilePickerRequest&) = default;
};

// Modal file dialogs; a cancelled dialog gives none.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // One existing file.
    virtual std::optional<std::filesystem::path> chooseFile(const FilePickerRequest& request) = 0;
    // Several existing files.
    virtual std::vector<std::filesystem::path> chooseFiles(const FilePickerRequest& request) = 0;
    // A file to write, existing or not, with `selectedName` proposed.
    virtual std::optional<std::filesystem::path> chooseSaveFile(const FilePickerRequest& request) = 0;
    // One existing folder; new folders can be made in the dialog.
    virtual std::optional<std::filesystem::path> chooseFolder(const FilePickerRequest& request) = 0;
};

}  // namespace kestrix
