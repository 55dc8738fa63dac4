#include "ui/recordings/RecordingExportDialog.hpp"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

namespace kestrix {

namespace {

// The panel's folder where it exists (a desktop folder often does not), else the home folder: never the
// process's working folder, where the dialog would open otherwise.
QString existingFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_directory(folder, error)) return QString::fromStdString(folder.string());
    return QDir::homePath();
}

}  // namespace

AppState::RecordingExportSavePanel recordingExportSaveDialog(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    return [owner](const AppState::RecordingExportPanel& panel) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(owner ? owner->window() : nullptr);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateFolders);
        dialog.setDirectory(existingFolder(panel.startingFolder));
        dialog.selectFile(QString::fromStdString(panel.proposedFileName));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const auto files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        return std::filesystem::path(files.first().toStdString());
    };
}

}  // namespace kestrix
