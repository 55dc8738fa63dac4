#pragma once

#include <functional>

#include "platform/FilePicker.hpp"

class QWidget;

namespace kestrix {

// A modal QFileDialog over the window the parent function gives (none: an application-modal dialog).
// A request without a start folder opens in the folder last chosen from, else in the home folder.
class QtFilePicker final : public FilePicker {
public:
    explicit QtFilePicker(std::function<QWidget*()> parent = {}) : parent_(std::move(parent)) {}
    std::optional<std::filesystem::path> chooseFile(const FilePickerRequest& request) override;
    std::vector<std::filesystem::path> chooseFiles(const FilePickerRequest& request) override;
    std::optional<std::filesystem::path> chooseSaveFile(const FilePickerRequest& request) override;
    std::optional<std::filesystem::path> chooseFolder(const FilePickerRequest& request) override;

private:
    // The dialog's answers; empty when cancelled.
    std::vector<std::filesystem::path> run(const FilePickerRequest& request, int fileMode, bool save);
    std::filesystem::path startFolder(const FilePickerRequest& request) const;

    std::function<QWidget*()> parent_;
    std::optional<std::filesystem::path> lastFolder_;
};

}  // namespace kestrix
