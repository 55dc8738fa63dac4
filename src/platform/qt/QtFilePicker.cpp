#include "platform/qt/QtFilePicker.hpp"

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>

namespace kestrix {

namespace {

// Qt's own dialog for several files, whose Open also takes the folders selected or typed, instead of entering
// the one selected; a double click still enters a folder.
class FilesAndFoldersDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const auto chosen = selectedFiles();
        const bool allExist = !chosen.isEmpty() && std::all_of(chosen.begin(), chosen.end(), [this](const QString& path) {
            return QFileInfo::exists(path) && QFileInfo(path).absoluteFilePath() != directory().absolutePath();
        });
        if (!allExist) {
            QFileDialog::accept();
            return;
        }
        QDialog::accept();
    }
};

}  // namespace

std::filesystem::path QtFilePicker::startFolder(const FilePickerRequest& request) const {
    std::error_code error;
    if (request.startFolder && std::filesystem::is_directory(*request.startFolder, error)) return *request.startFolder;
    if (lastFolder_ && std::filesystem::is_directory(*lastFolder_, error)) return *lastFolder_;
    // Never the process's working folder, which the dialog would otherwise show.
    return QDir::homePath().toStdString();
}

std::vector<std::filesystem::path> QtFilePicker::run(const FilePickerRequest& request, int fileMode, bool save) {
    const bool withFolders = request.includesFolders && fileMode == QFileDialog::ExistingFiles;
    std::unique_ptr<QFileDialog> owned(withFolders ? new FilesAndFoldersDialog(parent_ ? parent_() : nullptr)
                                                   : new QFileDialog(parent_ ? parent_() : nullptr));
    QFileDialog& dialog = *owned;
    // Only Qt's own dialog can be told to take folders.
    if (withFolders) dialog.setOption(QFileDialog::DontUseNativeDialog);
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
