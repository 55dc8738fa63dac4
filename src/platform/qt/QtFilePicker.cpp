#include "platform/qt/QtFilePicker.hpp"

#include <QDir>
#include <QFileDialog>
#include <QString>

namespace kestrix {

std::optional<std::filesystem::path> QtFilePicker::chooseFile(const FilePickerRequest& request) {
    QFileDialog dialog(parent_ ? parent_() : nullptr);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
    if (!request.confirmTitle.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.confirmTitle));
    if (request.showsHiddenFiles) dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (request.startFolder) dialog.setDirectory(QString::fromStdString(request.startFolder->string()));
    if (request.selectedName) dialog.selectFile(QString::fromStdString(*request.selectedName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const auto files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return std::filesystem::path(files.first().toStdString());
}

}  // namespace kestrix
