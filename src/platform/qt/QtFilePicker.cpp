#include "platform/qt/QtFilePicker.hpp"

#include <QDir>
#include <QFileDialog>
#include <QString>

namespace kestrix {

std::filesystem::path QtFilePicker::startFolder(const FilePickerRequest& request) const {
    std::error_code error;
    if (request.startFolder && std::filesystem::is_directory(*request.startFolder, error)) return *request.startFolder;
    if (lastFolder_ && std::filesystem::is_directory(*lastFolder_, error)) return *lastFolder_;
    // Never the process's working folder, which the dialog would otherwise show.
    return QDir::homePath().toStdString();
}

std::vector<std::filesystem::path> QtFilePicker::run(const FilePickerRequest& request, int fileMode, bool save) {
    QFileDialog dialog(parent_ ? parent_() : nullptr);
    dialog.setFileMode(static_cast<QFileDialog::FileMode>(fileMode));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ShowDirsOnly, fileMode == QFileDialog::Directory);
    if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
    if (!request.confirmTitle.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.confirmTitle));
    if (request.showsHiddenFiles) dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog.setDirectory(QString::fromStdString(startFolder(request).string()));
    if (request.selectedName) dialog.selectFile(QString::fromStdString(*request.selectedName));
    std::vector<std::filesystem::path> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const auto& file : dialog.selectedFiles()) chosen.emplace_back(file.toStdString());
    if (!chosen.empty()) {
        lastFolder_ = fileMode == QFileDialog::Directory ? chosen.front() : chosen.front().parent_path();
    }
    return chosen;
}

std::optional<std::filesystem::path> QtFilePicker::chooseFile(const FilePickerRequest& request) {
    auto chosen = run(request, QFileDialog::ExistingFile, false);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

std::vector<std::filesystem::path> QtFilePicker::chooseFiles(const FilePickerRequest& request) {
    return run(request, QFileDialog::ExistingFiles, false);
}

std::optional<std::filesystem::path> QtFilePicker::chooseSaveFile(const FilePickerRequest& request) {
    auto chosen = run(request, QFileDialog::AnyFile, true);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

std::optional<std::filesystem::path> QtFilePicker::chooseFolder(const FilePickerRequest& request) {
    auto chosen = run(request, QFileDialog::Directory, false);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

}  // namespace kestrix
