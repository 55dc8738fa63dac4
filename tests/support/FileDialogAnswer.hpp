#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <optional>

namespace kestrix::test {

// Answers the next file dialog once it shows: notes the folder it opened in, then picks the given path
// (accepting) or cancels.
struct FileDialogAnswer {
    std::optional<std::filesystem::path> pick;
    QString shownFolder;
    bool shown = false;

    void arm() { QTimer::singleShot(0, [this] { poll(); }); }

private:
    void poll() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            QTimer::singleShot(5, [this] { poll(); });
            return;
        }
        shown = true;
        shownFolder = dialog->directory().absolutePath();
        if (!pick) {
            dialog->reject();
            return;
        }
        dialog->selectFile(QString::fromStdString(pick->string()));
        static_cast<QDialog*>(dialog)->accept();
    }
};

}  // namespace kestrix::test
