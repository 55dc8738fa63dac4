#include "platform/qt/QtFilePicker.hpp"

#include <QDir>
#include <QFileDialog>
#include <QString>

namespace kestrix {

std::vector<std::filesystem::path> QtFilePicker::run(const FilePickerRequest& request, int fileMode, bool save) const {
    QFileDialog dialog(parent_ ? parent_() : nullptr);
    dialog.setFileMode(static_cast<QFileDialog::FileMode>(fileMode));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ShowDirsOnly, fileMode == QFileDialog::Directory);
    if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
    if (!request.confirmTitle.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.confirmTitle));
    if (request.showsHiddenFiles) dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (request.startFolder) dialog.setDirectory(QString::fromStdString(request.startFolder->string()));
    if (request.selectedName) dialog.selectFile(QString::fromStdString(*request.selectedName));
    std::vector<std::filesystem::path> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const auto& file : dialog.selectedFiles()) chosen.emplace_back(file.toStdString());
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
