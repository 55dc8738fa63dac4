#pragma once

#include <functional>

#include "platform/FilePicker.hpp"

class QWidget;

namespace kestrix {

// A modal QFileDialog over the window the parent function gives (none: an application-modal dialog).
class QtFilePicker final : public FilePicker {
public:
    explicit QtFilePicker(std::function<QWidget*()> parent = {}) : parent_(std::move(parent)) {}
    std::optional<std::filesystem::path> chooseFile(const FilePickerRequest& request) override;

private:
    std::function<QWidget*()> parent_;
};

}  // namespace kestrix
