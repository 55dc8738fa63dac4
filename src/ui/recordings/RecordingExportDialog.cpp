#include "ui/recordings/RecordingExportDialog.hpp"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

namespace kestrix {

AppState::RecordingExportSavePanel recordingExportSaveDialog(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    return [owner](const AppState::RecordingExportPanel& panel) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(owner ? owner->window() : nullptr);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateFolders);
        dialog.setDirectory(QString::fromStdString(panel.startingFolder.string()));
        dialog.selectFile(QString::fromStdString(panel.proposedFileName));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const auto files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        return std::filesystem::path(files.first().toStdString());
    };
}

}  // namespace kestrix
